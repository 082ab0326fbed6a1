// The font oven: the ".qwfm" text of the DejaVu faces (read back through the
// runtime's reader), the kerning from the face's table against the walk over
// every pair, the output name, and every failure of the production step,
// which leaves no file behind.
#include "baker_test_world.h"

#include "RivudIrede_Oven_Font.h"

#include "ps_resource_font_metrics.h"

#include <cstring>
#include <sstream>

using namespace QwBakerTest;

namespace
{
	// Runs the production text builder over a font file and hands back the text as a std::string.
	// The helper returns a value, so it uses EXPECT rather than ASSERT: a missing font is
	// reported, and the builder still runs on zero bytes.
	std::string	Bake(const std::string &fontPath, FontMetricsBake::EKerningWalk walk, std::vector<std::string> *outMessages = nullptr)
	{
		const std::string	font = ReadFile(fontPath);
		EXPECT_FALSE(font.empty()) << fontPath << " (Debian's fonts-dejavu-core)";
		TArray<char>	text;
		CMessageStream	messages;
		const bool		ok = FontMetricsBake::BuildText(reinterpret_cast<const u8*>(font.data()), u32(font.size()), CString(fontPath.c_str()), text, messages, walk);
		if (outMessages != nullptr)
			*outMessages = Messages(messages);
		// Success and silence have to agree: a message of whatever severity with a true result, or
		// a false result without one, fails the test.
		EXPECT_EQ(ok, messages.Count() == 0);
		// An empty array may have a null data pointer, which std::string must not be given. The
		// length is passed explicitly, so the result does not depend on a terminating zero.
		return std::string(text.Data() != nullptr ? text.Data() : "", text.Count());
	}

	std::vector<std::string>	Lines(const std::string &text)
	{
		// getline drops each '\n' and yields no extra entry after a final one, so "a\nb\n" gives
		// two lines. CheckFile relies on this when it compares its index with the number of lines.
		std::vector<std::string>	lines;
		std::istringstream			in(text);
		for (std::string line; std::getline(in, line); )
			lines.push_back(line);
		return lines;
	}

	// Every line of the text, checked: the layout, the code order, the pairs'
	// order and their values; the reader's tables against the numbers.
	void	CheckFile(const std::string &text, bool kerned)
	{
		// back() on an empty string is undefined, so this check has to end the function before the
		// next line.
		ASSERT_FALSE(text.empty());
		EXPECT_EQ(text.back(), '\n');
		// No two newlines in a row means no empty line after the first, which lets the loops below
		// read the first character of a line as its kind.
		EXPECT_EQ(text.find("\n\n"), std::string::npos);
		const std::vector<std::string>	lines = Lines(text);
		ASSERT_GT(lines.size(), 8u);
		EXPECT_EQ(lines[0], "#QWFM");
		EXPECT_EQ(lines[1], "1.0");
		EXPECT_EQ(lines[2], "#NAME");
		EXPECT_EQ(lines[4], "#HEIGHT");
		EXPECT_EQ(lines[6], "#WIDTH");
		// rfind with position 0 is a "starts with" test. The entry for code 0 carries the nominal
		// width, and its three-character prefix is what the next line skips.
		ASSERT_EQ(lines[7].rfind("/0 ", 0), 0u);
		// Every number in the file is scaled by this one. With a nominal width of 1088, an advance
		// of 896 reads back as about 0.82.
		const long	nominal = atol(lines[7].c_str() + 3);
		ASSERT_GT(nominal, 0);

		CFontMetrics	metrics;
		CMessageStream	messages;
		ASSERT_TRUE(metrics.LoadFromText(text.c_str(), u32(text.size()), messages));
		EXPECT_EQ(messages.Count(), 0u);
		// The comparison is exact, so the expected value is a product with the reciprocal. A plain
		// division could round differently in the last bit and fail.
		EXPECT_EQ(metrics.GetLineHeight(), float(atol(lines[5].c_str())) * (1.0f / float(nominal)));

		size_t			i = 8;
		// Starting at 0 with a strict comparison also rules out a second entry for code 0 and
		// repeated codes.
		unsigned long	previous = 0;
		for (; i < lines.size() && lines[i][0] == '/'; ++i)
		{
			unsigned long	code = 0;
			long			advance = 0;
			ASSERT_EQ(sscanf(lines[i].c_str(), "/%lu %ld", &code, &advance), 2) << lines[i];
			EXPECT_GT(code, previous) << lines[i];
			previous = code;
			if (code < 256)
			{
				EXPECT_EQ(metrics.GetCharAdvance(u32(code)), float(advance) * (1.0f / float(nominal))) << lines[i];
			}
		}
		if (!kerned)
		{
			// Without kerning the character lines have to run right to the end of the file: the
			// loop stops early at a line that does not start with '/'.
			EXPECT_EQ(i, lines.size());
			EXPECT_EQ(text.find("#KERNING"), std::string::npos);
			return;
		}
		ASSERT_LT(i, lines.size());
		EXPECT_EQ(lines[i++], "#KERNING");
		// Pairs compare by left code first, then by right: after (45, 65) may come (45, 66) or
		// (46, 1), but neither (45, 65) again nor (45, 64).
		std::pair<unsigned long, unsigned long>	previousPair(0, 0);
		for (; i < lines.size(); ++i)
		{
			unsigned long	left = 0, right = 0;
			long			kerning = 0;
			ASSERT_EQ(sscanf(lines[i].c_str(), "/%lu /%lu %ld", &left, &right, &kerning), 3) << lines[i];
			// A pair that does not move the glyphs must be left out, not written with a zero.
			EXPECT_NE(kerning, 0) << lines[i];
			EXPECT_GT(std::make_pair(left, right), previousPair) << lines[i];
			previousPair = std::make_pair(left, right);
			// The reader looks pairs up by both codes' low 8 bits, and finds those below 256.
			if (left < 256 && right < 256)
			{
				EXPECT_EQ(metrics.GetKerning(u32(left), u32(right)), float(kerning) * (1.0f / float(nominal))) << lines[i];
			}
		}
	}

	// Writes through it fail: refused at the open, or cut short.
	class CFailingWrites : public CFileSystem_LibC
	{
	public:
		using CFileSystem_LibC::OpenStream;

		// Refuse gives the caller no stream at all; Short gives it a stream that stores half of
		// what it is handed.
		enum EMode { Refuse, Short };
		explicit CFailingWrites(EMode mode) : m_Mode(mode) {}

		// Only plain writes are intercepted. Reads pass through, so the oven still loads its font
		// and the failure comes from the output alone. The path goes to fopen as it stands,
		// whatever the physical flag says.
		PFileStream	OpenStream(const CString &path, EOpenMode mode, bool physical) override
		{
			if (mode != Open_Write)
				return CFileSystem_LibC::OpenStream(path, mode, physical);
			// Opening with "wb" already empties an existing file, so in Short mode the older
			// content is lost before the first write. In Refuse mode this class does not touch the
			// file.
			FILE	*file = m_Mode == Short ? fopen(path.Str(), "wb") : nullptr;
			return file != nullptr ? PFileStream(Mem::New<CHalfWriter>(this, path, file)) : PFileStream();
		}

	private:
		class CHalfWriter : public CFileStreamFS_LibC
		{
		public:
			// Counted as the file system's own streams are (their end uncounts it).
			CHalfWriter(IFileSystem *fileSystem, const CString &path, FILE *file) : CFileStreamFS_LibC(fileSystem, PFilePack(), path, Open_Write, file) { CFileStats::FileOpened(); }
			// Asked for 1000 bytes, it writes 500 and returns the base's count, so a caller that
			// compares the result with its request sees a short write.
			u64	Write(const void *source, u64 byteCount) override { return CFileStreamFS_LibC::Write(source, byteCount / 2); }
		};

		EMode	m_Mode;
	};

	// Members are destroyed in reverse order, so the libraries declared first outlive the world
	// that is used while they are loaded. Keep that order.
	class FontOven : public testing::Test
	{
	protected:
		// The font and the target are in place before Start. The static_cast holds because "font"
		// is the only oven named, which makes it number 0. A failed start is only recorded here,
		// so callers check the pointer themselves.
		COven_Font	*StartWithFont(const char *virtualPath, const std::string &fontFile)
		{
			m_World.Write(virtualPath, ReadFile(fontFile));
			m_World.AddTarget("A");
			EXPECT_TRUE(m_World.Start({ "font" }));
			return static_cast<COven_Font*>(m_World.Cookery().Oven(0));
		}

		CBakerLibraries	m_Libraries;
		CBakeWorld		m_World;
	};
}

// The full face, once: its kerning walk over every ordered pair of its 5918
// codes (35 million queries) is the reference for the table's pairs.
TEST(FontMetricsText, DejaVuSans)
{
	const std::string	text = Bake(SystemFont("DejaVuSans.ttf"), FontMetricsBake::Kerning_TablePairs);
	// The prefix pins the whole header: line height 1472 over nominal width 1088. It also shows
	// that the first character after code 0 is 32, with no control codes between.
	EXPECT_EQ(text.rfind("#QWFM\n1.0\n#NAME\nDejaVu Sans|Book\n#HEIGHT\n1472\n#WIDTH\n/0 1088\n/32 ", 0), 0u);
	EXPECT_NE(text.find("\n/65 896\n"), std::string::npos);
	// The pair 'A' and 'V' is drawn together by 82 units, about 0.075 of the nominal width.
	EXPECT_NE(text.find("\n/65 /86 -82\n"), std::string::npos);
	// The match starts at the section's title, so this pair is also the first in the file.
	EXPECT_NE(text.find("\n#KERNING\n/45 /65 -28\n"), std::string::npos);
	EXPECT_NE(text.find("\n/8364 "), std::string::npos);		// codes above 255 are written too
	CheckFile(text, true);
	// Both walks must give the same text byte for byte: a pair the table walk missed, or one it
	// invented, shows up here.
	EXPECT_EQ(Bake(SystemFont("DejaVuSans.ttf"), FontMetricsBake::Kerning_AllPairs), text);
}

TEST(FontMetricsText, MonoAndSubsets)
{
	const std::string	mono = Bake(SystemFont("DejaVuSansMono.ttf"), FontMetricsBake::Kerning_TablePairs);
	EXPECT_EQ(mono.rfind("#QWFM\n1.0\n#NAME\nDejaVu Sans Mono|Book\n", 0), 0u);
	// The monospaced face must have no kerning section at all, not an empty one.
	CheckFile(mono, false);
	// The cut faces keep the full face's numbers for the codes they hold.
	const std::string	sans512 = Bake(FixtureFont("DejaVuSans-512.ttf"), FontMetricsBake::Kerning_TablePairs);
	CheckFile(sans512, true);
	// The same -82 as in the full face.
	EXPECT_NE(sans512.find("\n/65 /86 -82\n"), std::string::npos);
	EXPECT_EQ(Bake(FixtureFont("DejaVuSans-512.ttf"), FontMetricsBake::Kerning_AllPairs), sans512);
}

TEST(FontMetricsText, FacesFreeTypeRefusesOrCannotSize)
{
	// A bitmap face with a single 10-pixel strike cannot be set to 20 pixels.
	const std::string	bdf =
		"STARTFONT 2.1\nFONT -qw-tiny-medium-r-normal--10-100-75-75-c-60-iso10646-1\nSIZE 10 75 75\n"
		"FONTBOUNDINGBOX 6 10 0 -2\nSTARTPROPERTIES 2\nFONT_ASCENT 8\nFONT_DESCENT 2\nENDPROPERTIES\nCHARS 1\n"
		"STARTCHAR m\nENCODING 109\nSWIDTH 600 0\nDWIDTH 6 0\nBBX 6 10 0 -2\nBITMAP\n00\n00\n00\n00\n00\n00\n00\n00\n00\n00\nENDCHAR\nENDFONT\n";
	// The messages are compared in full, letter for letter. The two that fail at the open quote
	// the name given to the builder; the one for the size carries no name.
	const struct { const char *m_Name; std::string m_Bytes; const char *m_Message; } cases[] =
	{
		{ "garbage", std::string(300, 'x'), "E:[Font] freetype library failed to open the font \"garbage\"" },
		{ "empty", std::string(), "E:[Font] freetype library failed to open the font \"empty\"" },
		{ "bitmap", bdf, "E:[Font] freetyoe library failed to setsize" },
	};
	for (const auto &c : cases)
	{
		TArray<char>	text;
		CMessageStream	messages;
		// No walk is named, so the default one is used. For the empty case data() is still a valid
		// pointer, with a size of 0.
		EXPECT_FALSE(FontMetricsBake::BuildText(reinterpret_cast<const u8*>(c.m_Bytes.data()), u32(c.m_Bytes.size()), CString(c.m_Name), text, messages));
		EXPECT_EQ(Messages(messages), std::vector<std::string>{ c.m_Message }) << c.m_Name;
		// A failed build must hand back no partial text, or a caller could write it out.
		EXPECT_EQ(text.Count(), 0u);
	}
}

TEST_F(FontOven, BakesAlongTheRoadAndRemovesWhatFails)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	COven_Font	*oven = StartWithFont("Fonts/Mono.ttf", CorpusFont("DejaVuSansMono-ascii.ttf"));
	ASSERT_NE(oven, nullptr);
	// Only the last extension is replaced, so "a.b.otf" keeps its "a.b"; a name without an
	// extension just gains ".qwfm".
	const struct { const char *m_Source, *m_Output; } names[] = { { "title.ttf", "title.qwfm" }, { "title", "title.qwfm" }, { "a.b.otf", "a.b.qwfm" } };
	for (const auto &n : names)
		EXPECT_STREQ(oven->GetOutputPath(CString(n.m_Source)).Str(), n.m_Output);

	CMessageStream	messages;
	// This goes through the whole bake of the world, while the failures below call the production
	// step directly with the output path.
	EXPECT_TRUE(m_World.Bake("Fonts/Mono.ttf", messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{});
	const std::string	output = m_World.OutPath("A", "Fonts/Mono.qwfm");
	CheckFile(ReadFile(output), false);

	// A corrupt font in its place: no metrics stay, the older ones included.
	m_World.Write("Fonts/Mono.ttf", std::string(1000, '\x7f'));
	CMessageStream	corrupt;
	// The output of the successful bake is still on disk at this point, so its absence afterwards
	// shows that the failing step removed it.
	EXPECT_FALSE(oven->ProduceFontMetrics(CString("Fonts/Mono.ttf"), CString(output.c_str()), corrupt));
	EXPECT_EQ(Messages(corrupt), std::vector<std::string>{ "E:[Font] freetype library failed to open the font \"Fonts/Mono.ttf\"" });
	EXPECT_FALSE(FileExists(output));

	CMessageStream	missing;
	// The step above deleted the file, so a new one is put there; otherwise the last check would
	// pass without anything having been removed.
	WriteFile(output, "older");
	EXPECT_FALSE(oven->ProduceFontMetrics(CString("Fonts/None.ttf"), CString(output.c_str()), missing));
	EXPECT_EQ(Messages(missing), std::vector<std::string>{ "E:[Font] couldn't load font file \"Fonts/None.ttf\"" });
	EXPECT_FALSE(FileExists(output));
}

TEST(FontOvenWrites, FailuresRemoveTheOutput)
{
	// Declared outside the loop, so the libraries are loaded once and outlive both worlds.
	CBakerLibraries	libraries;
	ASSERT_TRUE(libraries.m_Ok);
	// The %s is filled with the output's path below, because that path is known only once the
	// world exists.
	const struct { CFailingWrites::EMode m_Mode; const char *m_Message; } cases[] =
	{
		{ CFailingWrites::Refuse, "E:[Font] couldn't open qwfm font file for writing: \"%s\"" },
		{ CFailingWrites::Short, "E:[Font] couldn't write to \"%s\"" },
	};
	for (const auto &c : cases)
	{
		// The world takes ownership of its file system when it is constructed, so each failure
		// mode needs a world of its own.
		CBakeWorld	world(std::make_unique<CFailingWrites>(c.m_Mode));
		world.Write("Fonts/Mono.ttf", ReadFile(CorpusFont("DejaVuSansMono-ascii.ttf")));
		world.AddTarget("A");
		ASSERT_TRUE(world.Start({ "font" }));
		const std::string	output = world.OutPath("A", "Fonts/Mono.qwfm");
		// In Refuse mode nothing else creates the output, so this older file is what makes the
		// removal visible.
		WriteFile(output, "older");
		SetFileTime(output, 1000);		// older than the font: out of date
		CMessageStream	messages;
		EXPECT_FALSE(world.Bake("Fonts/Mono.ttf", messages));
		char	expected[512];
		// snprintf cuts an overlong path instead of running past the buffer; the comparison below
		// would then fail.
		snprintf(expected, sizeof(expected), c.m_Message, output.c_str());
		EXPECT_EQ(Messages(messages), std::vector<std::string>{ expected });
		EXPECT_FALSE(FileExists(output));
	}
}
