// The font-metrics resource: the ".qwfm" reader's worked file, its scaling,
// versions, sections and truncation, every message of its failures, and the
// lookups, swap and copy.
#include "resource_files_test.h"
#include "qw_failing_alloc.h"

#include <cmath>
#include <limits>

using namespace QwResourceFilesTest;

namespace
{
	// Feeds small ".qwfm" texts to the reader and compares the advances, kerning, line height and
	// messages that come out. Read does this from memory and returns the outcome, the messages and
	// the metrics together, so a test can also look at what a failed load leaves behind. Numbers
	// in the text are truncated to whole units and scaled by the width of code 0, so the expected
	// values are ratios of the numbers in the text. The later tests use the object directly for
	// copying, swapping, clearing, files and failed allocations.
	struct SRead
	{
		bool						m_Ok = false;
		std::vector<std::string>	m_Messages;
		PFontMetrics				m_Metrics;
	};

	// The length leaves out the terminating zero. The metrics are returned even when loading
	// fails, since failed loads must leave them empty.
	SRead	Read(const std::string &text)
	{
		SRead			r;
		CMessageStream	messages;
		r.m_Metrics = Mem::New<CFontMetrics>();
		r.m_Ok = r.m_Metrics->LoadFromText(text.c_str(), u32(text.size()), messages);
		r.m_Messages = Messages(messages);
		return r;
	}
}

TEST(FontMetrics, TheWorkedFile)
{
	for (const char *header : { "#QWFM", "#qwfm", "  #QwFm" })
	{
		// Swaps only the five characters of the keyword, so letter case and leading blanks are all
		// that differ between the rounds.
		const SRead	r = Read(std::string(kSmallQwfm).replace(0, 5, header));
		ASSERT_TRUE(r.m_Ok) << header;
		EXPECT_TRUE(r.m_Messages.empty());
		const CFontMetrics	&m = *r.m_Metrics;
		EXPECT_FALSE(m.Empty());
		// Code 0 is 32 wide, so 'A' advances 16 / 32 = 0.5 and the pair kerns by -4 / 32 = -0.125.
		// The kerned advance is their sum, 0.375.
		EXPECT_EQ(m.GetCharAdvance('A'), 0.5f);
		EXPECT_EQ(m.GetKerning('A', 'V'), -0.125f);
		EXPECT_EQ(m.GetCharAdvanceKerned('A', 'V'), 0.375f);
		// Pairs are ordered: A before V says nothing about V before A.
		EXPECT_EQ(m.GetKerning('V', 'A'), 0.0f);
		EXPECT_EQ(m.GetLineHeight(), 1.0f);
		EXPECT_EQ(m.GetCharAdvance(0), 1.0f);
		// In loaded metrics a code without a width advances by 0, while an empty object gives 1.0
		// for every code.
		EXPECT_EQ(m.GetCharAdvance('B'), 0.0f);
		// Codes are taken as their low 8 bits.
		EXPECT_EQ(m.GetCharAdvance(0x141), 0.5f);
		EXPECT_EQ(m.GetKerning(0x141, 0x356), -0.125f);
		EXPECT_EQ(m.m_CharAdvances.Count(), 256u);
		EXPECT_EQ(m.m_Kerning.Count(), 256u);
	}
}

TEST(FontMetrics, ScalingSectionsAndTruncation)
{
	struct SCase
	{
		const char	*m_Name;
		std::string	m_Text;
		u32			m_Char;
		float		m_Advance;
		float		m_Height;
	};
	const std::string	v = "#QWFM\n1.0\n";
	// Without a width for code 0 the factor is 0.002, so 500 gives 1.0 and 1000 gives 2.0. With
	// "/0 10" a width of 5 gives 0.5, and -2.7 is first cut to -2 and gives -0.2. A height of 3.0
	// means that none was read or that it came to 0. Code 321 has the low byte of 'A', so the 0.0
	// expected there shows that the reader drops such codes where the lookups would mask them.
	const SCase	cases[] =
	{
		{ "no width for code 0: scale 0.002", v + "#WIDTH\n/65 500\n#HEIGHT\n1000\n", 'A', 1.0f, 2.0f },
		{ "widths before any section line", "/0 10\n/66 5\n" + v, 'B', 0.5f, 3.0f },
		{ "12.9 is stored as 12", v + "#WIDTH\n/0 100\n/67 12.9\n", 'C', 0.12f, 3.0f },
		{ "negative values truncate toward zero", v + "#WIDTH\n/0 10\n/68 -2.7\n", 'D', -0.2f, 3.0f },
		{ "a height scaling to 0 becomes 3.0", v + "#HEIGHT\n0.5\n#WIDTH\n/0 10\n", 0, 1.0f, 3.0f },
		{ "a later height wins", v + "#HEIGHT\n10\n#HEIGHT\n20\n#WIDTH\n/0 10\n", 0, 1.0f, 2.0f },
		{ "a blank after the keyword is no section", v + "#WIDTH\n#HEIGHT \n/0 10\n/69 5\n", 'E', 0.5f, 3.0f },
		{ "other # lines keep the section", v + "#WIDTH\n#comment\n/0 10\n/70 5\n", 'F', 0.5f, 3.0f },
		{ "codes from 256 are ignored", v + "#WIDTH\n/0 10\n/321 5\n", 'A', 0.0f, 3.0f },
		{ "a bare number in the width section is ignored", v + "#WIDTH\n/0 10\n42\n", 0, 1.0f, 3.0f },
		{ "CR, CR LF and blank lines", "#QWFM\r\n1.0\r\r#WIDTH\r\n   \r\n/0 8\r/71 4\r\n", 'G', 0.5f, 3.0f },
		{ "the name section is skipped", v + "#NAME\nnot a number\n#WIDTH\n/0 10\n", 0, 1.0f, 3.0f },
		// Values no 32-bit integer holds truncate to -2^31, never to what a plain cast gives.
		{ "inf", v + "#WIDTH\n/0 1\n/72 inf\n", 'H', -2147483648.0f, 3.0f },
		{ "huge", v + "#WIDTH\n/0 1\n/73 1e20\n", 'I', -2147483648.0f, 3.0f },
	};
	for (const SCase &k : cases)
	{
		const SRead	r = Read(k.m_Text);
		ASSERT_TRUE(r.m_Ok) << k.m_Name;
		EXPECT_TRUE(r.m_Messages.empty()) << k.m_Name;
		// Factors such as 1 / 10 and 0.002 aren't exact in binary, so these two checks allow for
		// rounding.
		EXPECT_FLOAT_EQ(r.m_Metrics->GetCharAdvance(k.m_Char), k.m_Advance) << k.m_Name;
		EXPECT_FLOAT_EQ(r.m_Metrics->GetLineHeight(), k.m_Height) << k.m_Name;
	}

	// A nominal size that truncates to -2^31 reads as 2^31 (unsigned).
	const SRead	r = Read(v + "#WIDTH\n/0 -1e30\n/65 1073741824\n");
	ASSERT_TRUE(r.m_Ok);
	// 2^30 over a nominal size of 2^31 is 0.5. Read as signed, the size would turn the result
	// negative.
	EXPECT_EQ(r.m_Metrics->GetCharAdvance('A'), 0.5f);
	EXPECT_EQ(FontMetrics::TruncateToInt(std::numeric_limits<float>::quiet_NaN()), std::numeric_limits<s32>::min());
	// This is 2^31 - 128, the largest float below 2^31, and it must come through unchanged. The
	// next float up no longer fits and gives the minimum.
	EXPECT_EQ(FontMetrics::TruncateToInt(2147483520.0f), 2147483520);
	EXPECT_EQ(FontMetrics::TruncateToInt(2147483648.0f), std::numeric_limits<s32>::min());
	EXPECT_EQ(FontMetrics::TruncateToInt(-2147483648.0f), std::numeric_limits<s32>::min());
}

TEST(FontMetrics, KerningLines)
{
	// The nominal size is 4, so -4 kerns by -1.0 and 2 by 0.5.
	const SRead	r = Read("#QWFM\n1.0\n#WIDTH\n/0 4\n#KERNING\n/65 /86 -4\n/65 /86 8\n65 /87 -4\n/65 87 4\n/300 /86 4\n/66 /65 2\n");
	ASSERT_TRUE(r.m_Ok);
	const CFontMetrics	&m = *r.m_Metrics;
	// Duplicates are kept; the first one wins.
	EXPECT_EQ(m.m_Kerning['A'].Count(), 3u);
	EXPECT_EQ(m.GetKerning('A', 'V'), -1.0f);
	// Without the first '/' the line is read and ignored; without the second
	// the pair's second code is all bits set, which no byte matches.
	EXPECT_EQ(m.GetKerning('A', 'W'), 0.0f);
	EXPECT_EQ(m.m_Kerning['A'][2].m_NextChar, 0xFFFFFFFFu);
	EXPECT_EQ(m.GetKerning('B', 'A'), 0.5f);
	// 300 has 44 as its low byte. A first code above 255 must be dropped, not filed under 44.
	EXPECT_EQ(m.GetKerning(44, 'V'), 0.0f);
}

TEST(FontMetrics, VersionsAndFailures)
{
	struct SCase
	{
		const char					*m_Name;
		std::string					m_Text;
		bool						m_Ok;
		std::vector<std::string>	m_Messages;
	};
	// A valid width section, so a case that adds it fails only for the fault it names.
	const std::string	w = "#WIDTH\n/0 10\n";
	// The version is judged even after the parse has stopped. A bad line after a good version
	// gives one message, while a bad line before it, or in the version itself, gives "corrupt
	// file" followed by the version error.
	const SCase	cases[] =
	{
		{ "1.1 is known", "#QWFM\n1.1\n" + w, true, {} },
		{ "1.2 warns", "#QWFM\n1.2\n" + w, true, { "W:unknown QWFM version key" } },
		{ "0.9 fails", "#QWFM\n0.9\n" + w, false, { "E:incorrect QWFM version key" } },
		{ "no version line fails", w, false, { "E:incorrect QWFM version key" } },
		{ "no line at all", "\n\r\n", false, { "E:incorrect QWFM version key" } },
		{ "an empty file", "", false, { "E:incorrect QWFM version key" } },
		{ "a version without minor", "#QWFM\n1\n" + w, false, { "E:corrupt file", "E:incorrect QWFM version key" } },
		{ "a height that is no number", "#QWFM\n1.0\n#HEIGHT\nbig\n" + w, false, { "E:corrupt file" } },
		{ "a width without value", "#QWFM\n1.0\n#WIDTH\n/0\n", false, { "E:corrupt file" } },
		{ "a width line that is no number", "#QWFM\n1.0\n#WIDTH\nwide\n", false, { "E:corrupt file" } },
		{ "a kerning line without offset", "#QWFM\n1.0\n" + w + "#KERNING\n/65 /86\n", false, { "E:corrupt file" } },
		// The parse stops at the first bad line: the version after it is never read.
		{ "a bad line before the version", "#HEIGHT\nx\n#QWFM\n1.0\n" + w, false, { "E:corrupt file", "E:incorrect QWFM version key" } },
	};
	for (const SCase &k : cases)
	{
		const SRead	r = Read(k.m_Text);
		EXPECT_EQ(r.m_Ok, k.m_Ok) << k.m_Name;
		EXPECT_EQ(r.m_Messages, k.m_Messages) << k.m_Name;
		EXPECT_EQ(r.m_Metrics->Empty(), !k.m_Ok) << k.m_Name;
		if (!k.m_Ok)
		{
			// Kerning has to be dropped along with the widths, so a failed file can't leave half
			// of its tables in use.
			EXPECT_EQ(r.m_Metrics->m_Kerning.Count(), 0u) << k.m_Name;
		}
	}
}

TEST(FontMetrics, EmptyObjectsSwapAndCopy)
{
	// An empty object advances every code by 1.0 and kerns nothing.
	CFontMetrics	empty;
	EXPECT_TRUE(empty.Empty());
	for (u32 c : { 0u, 65u, 255u })
	{
		EXPECT_EQ(empty.GetCharAdvance(c), 1.0f);
		EXPECT_EQ(empty.GetKerning(c, 'V'), 0.0f);
	}

	const SRead	r = Read(kSmallQwfm);
	ASSERT_TRUE(r.m_Ok);
	CFontMetrics	copy;
	ASSERT_TRUE(copy.CopyFrom(*r.m_Metrics));
	EXPECT_EQ(copy.GetKerning('A', 'V'), -0.125f);
	// 'A' has a single pair, so the copied list is allocated to its exact size.
	EXPECT_EQ(copy.m_Kerning['A'].Capacity(), 1u);
	EXPECT_EQ(copy.GetLineHeight(), 1.0f);

	// A swap moves the tables, never the listeners.
	struct SListener { int m_Calls = 0; void On(CFontMetrics *) { ++m_Calls; } } listener;
	copy.m_OnReloaded.Add(CFontMetrics::CListenerChain::Make<SListener, &SListener::On>(&listener));
	// The loaded tables move to `empty`, and `copy` is left with none. The listener stays with
	// `copy`, so whoever registered on an object keeps watching that object.
	copy.Swap(empty);
	EXPECT_TRUE(copy.Empty());
	EXPECT_EQ(empty.GetCharAdvance('A'), 0.5f);
	EXPECT_EQ(copy.m_OnReloaded.Count(), 1u);
	EXPECT_EQ(empty.m_OnReloaded.Count(), 0u);

	// Clear keeps the capacities.
	const u32	capacity = empty.m_CharAdvances.Capacity();
	empty.Clear();
	EXPECT_TRUE(empty.Empty());
	// Clear leaves a height of 0, not the 3.0 that the reader puts in when a file has none.
	EXPECT_EQ(empty.GetLineHeight(), 0.0f);
	EXPECT_EQ(empty.m_CharAdvances.Capacity(), capacity);
}

TEST_F(ResourceFilesTest, FontMetricsFromFiles)
{
	Write("sans.qwfm", kSmallQwfm);
	CFontMetrics	m;
	CMessageStream	messages;
	ASSERT_TRUE(m.LoadFromFile(&m_FileSystem, PackPath("sans.qwfm"), messages));
	EXPECT_EQ(m.GetCharAdvance('A'), 0.5f);
	// The object held "sans.qwfm" until here. A failed load drops the earlier metrics and doesn't
	// keep them as a fallback.
	EXPECT_FALSE(m.LoadFromFile(&m_FileSystem, PackPath("missing.qwfm"), messages));
	EXPECT_TRUE(m.Empty());
	EXPECT_EQ(Messages(messages), std::vector<std::string>{ "E:failed loading file" });
	// No relative path: nothing read, nothing said.
	EXPECT_FALSE(m.LoadFromFile(&m_FileSystem, SFilePackPath(), messages));
	// The stream still holds the message of the missing file, so a count of 1 means that this call
	// added nothing.
	EXPECT_EQ(messages.Count(), 1u);
}

TEST(FontMetrics, TablesThatCannotBeAllocated)
{
	const std::string	text = kSmallQwfm;
	CFontMetrics		m;
	CMessageStream		messages;
	{
		// The tables are the only blocks of 1 KiB and more.
		CScopedFailingAlloc	failing(0, 1024);
		EXPECT_FALSE(m.LoadFromText(text.c_str(), u32(text.size()), messages));
	}
	EXPECT_TRUE(m.Empty());
	EXPECT_EQ(m.m_Kerning.Count(), 0u);
	EXPECT_EQ(Messages(messages), std::vector<std::string>{ "E:out of memory" });
	// The same object loads the same text once memory is available, so the failure left no state
	// behind that blocks a retry.
	EXPECT_TRUE(m.LoadFromText(text.c_str(), u32(text.size()), messages));
}
