// Effect loading: coordinate-system texts, version tolerance, header and
// file checks, path loads and what stays loaded.
#include "effect_file_helpers.h"
#include "ps_test_scope.h"

#include "qw_test_env.h"
#include "kr_file.h"
#include "kr_resources.h"
#include "kr_mem.h"
#include "hbo_fake_file_system.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Looks for a substring, so a caller can give just the stable part of a message. One matching
	// text is enough, and an empty capture gives false.
	bool	HasMessage(const QwTest::CScopedCapture &capture, const std::string &part)
	{
		for (const std::string &text : capture->Texts())
		{
			if (text.find(part) != std::string::npos)
				return true;
		}
		return false;
	}

	// Spells the version as four dotted numbers, the form the loader's messages use, so that the
	// tests can build the full text they expect.
	std::string	VersionText(u32 v)
	{
		return std::to_string(Kernel::VersionMajor(v)) + "." + std::to_string(Kernel::VersionMinor(v)) + "." +
			   std::to_string(Kernel::VersionPatch(v)) + "." + std::to_string(Kernel::VersionBuild(v));
	}

	// Fields not named here keep the defaults of SEffectLoadCtl. As the tables below show,
	// encoding 0 accepts text and binary alike, while 1 accepts text and refuses binary.
	SEffectLoadCtl	Ctl(bool unbaked, bool version, bool patch, bool build, s32 encoding)
	{
		SEffectLoadCtl	ctl;
		ctl.m_AllowUnbaked = unbaked;
		ctl.m_AllowOtherVersion = version;
		ctl.m_AllowOtherPatch = patch;
		ctl.m_AllowOtherBuild = build;
		ctl.m_ExpectedEncoding = encoding;
		return ctl;
	}

	TEST(EffectLoading, CoordinateSystemStrings)
	{
		// The rows give the axis numbers as 0 L, 1 R, 2 D, 3 U, 4 B, 5 F, so 0/1, 2/3 and 4/5 are
		// opposite ends of one axis. A number above 5 prints '?'. Two ends of one axis are
		// invalid: { 1, 3, 2 } reads RUD, where U and D share an axis. LUB and RDB are valid yet
		// carry no handedness suffix.
		const struct { u32 s, u, d; const char *text; } rows[] = {
			{ 1, 3, 4, "RUB|rhyup" }, { 1, 3, 5, "RUF|lhyup" }, { 1, 5, 3, "RFU|rhzup" }, { 1, 4, 3, "RBU|lhzup" },
			{ 0, 3, 4, "LUB" }, { 1, 2, 4, "RDB" }, { 6, 3, 4, "?UB (invalid)" }, { 1, 3, 9, "RU? (invalid)" },
			{ 1, 0, 4, "RLB (invalid)" }, { 1, 3, 2, "RUD (invalid)" }, { 4, 3, 5, "BUF (invalid)" },
		};
		for (const auto &row : rows)
			EXPECT_STREQ(CParticleEffect::_CoordinateSystemToString(row.s, row.u, row.d).Data(), row.text) << row.s << row.u << row.d;
	}

	TEST(EffectLoading, VersionTolerance)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		const u32	r = Kernel::BuildVersion().m_Version;
		// The build number fills the low 18 bits, so its largest value is 0x3FFFF. Adding 1 there
		// would carry into the patch number and the row would test the wrong field, hence the step
		// down in that case.
		const u32	build = Kernel::VersionBuild(r) == 0x3FFFF ? r - 1 : r + 1;
		// Flipping a single bit inside a field changes that field alone, with no carry or borrow,
		// whatever the current version is. The result may be higher or lower than r, and the rows
		// must hold either way.
		const u32	patch = r ^ (1u << 18);
		const u32	minor = r ^ (1u << 24);
		const u32	major = r ^ (1u << 29);
		// The columns are the version, patch and build flags, then the file's version and the
		// verdict. A wider flag counts only together with the narrower ones: build alone admits
		// another build, patch and build admit another patch, and another major version needs all
		// three. So { true, false, true } still refuses another patch, and { true, true, false }
		// refuses even another build.
		const struct { bool v, p, b; u32 file; bool ok; } rows[] = {
			{ false, false, false, r, true },		{ false, false, false, build, false },
			{ false, false, true, build, true },	{ false, false, true, patch, false },
			{ false, true, false, build, false },	// the patch flag alone compares all four
			{ false, true, true, patch, true },		{ false, true, true, minor, false },
			{ true, false, true, patch, false },	{ true, true, false, build, false },
			{ true, true, true, major, true },
		};
		for (const auto &row : rows)
		{
			// A fresh capture for each row keeps a message logged by an earlier row from
			// satisfying this one.
			QwTest::CScopedCapture	capture;
			EXPECT_EQ(CParticleEffect::_CheckEffectFileVersion(row.file, Ctl(false, row.v, row.p, row.b, 0), CStringView("fx/a.qwfx")), row.ok)
				<< row.v << row.p << row.b << " " << VersionText(row.file);
			if (!row.ok)
			{
				EXPECT_TRUE(HasMessage(capture, "Loading an older effect file. Effect files must be upgraded before they can be loaded by the runtime. (Asset \"fx/a.qwfx\", Asset version: " +
												VersionText(row.file) + ", SDK version: " + VersionText(r) + ")"));
			}
		}
		// An empty path must still give a readable message, with a placeholder where the asset
		// name would stand.
		QwTest::CScopedCapture	capture;
		EXPECT_FALSE(CParticleEffect::_CheckEffectFileVersion(build, Ctl(false, false, false, false, 0), CStringView()));
		EXPECT_TRUE(HasMessage(capture, "(Asset \"<no_path>\""));
	}

	TEST(EffectLoading, FailureTableFromMemory)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		const u32	r = Kernel::BuildVersion().m_Version;
		std::vector<u8>	newerMinor = EffectFileBytes(kTagBake, true);
		PatchBinaryVersion(newerMinor, r ^ (1u << 24));
		std::vector<u8>	otherBuild = EffectFileBytes(kTagBake, true);
		// The mirror of the carry problem: subtracting 1 from build 0 would borrow from the patch
		// number, and the runtime settings would then refuse the file for its patch instead of
		// accepting it as another build.
		PatchBinaryVersion(otherBuild, Kernel::VersionBuild(r) == 0 ? r + 1 : r - 1);
		// Two unparsable inputs, 8 and 1100 bytes long, must end in the same message, so that
		// neither a very short nor a longer stream takes a different way out.
		const std::vector<u8>	shortGarbage = { 'n', 'o', 't', ' ', '{', '{', ';', 0x01 };
		std::vector<u8>			garbage(1100, '{');
		// A small text file as written, without the helper's blank padding.
		std::vector<u8>			smallText = EffectFileBytes(kTagBake, false);
		// The empty test has to come first, since back() on an empty vector is undefined.
		while (!smallText.empty() && smallText.back() == '\n')
			smallText.pop_back();
		// The binary magic and format with only part of the header after it.
		std::vector<u8>			truncatedBinary = EffectFileBytes(kTagBake, true);
		truncatedBinary.resize(10);
		const SEffectLoadCtl	runtime = SEffectLoadCtl::Runtime();
		const SEffectLoadCtl	textOnly = Ctl(false, false, true, true, 1);
		const SEffectLoadCtl	anyBaked = Ctl(false, false, true, true, 0);
		const SEffectLoadCtl	permissive = Ctl(true, true, true, true, 0);
		const struct
		{
			const char		*m_Name;
			std::vector<u8>	m_Bytes;
			SEffectLoadCtl	m_Ctl;
			bool			m_Loads;
			// Kept apart from m_Loads because a refusal can come at two stages. A binary editor
			// file is refused on its header and never registered, whereas a text editor file is
			// checked after parsing and so stays registered although the load returns null. A file
			// without an effect object also fails only after parsing.
			bool			m_Parsed;		// the file is registered afterwards
			const char		*m_Message;		// null: no message
		} rows[] = {
			{ "binary expected, text file", EffectFileBytes(kTagEdit, false), runtime, false, false, "Loading a text effect file, while expecting binary effect files. (Asset \"tests/fx.qwfx\")" },
			{ "text expected, binary file", EffectFileBytes(kTagBake, true), textOnly, false, false, "Loading a binary effect file, while expecting text effect files. (Asset \"tests/fx.qwfx\")" },
			{ "binary editor file", EffectFileBytes(kTagEdit, true), runtime, false, false, "Loading an unbaked effect file. Effect files must be baked before they can be loaded by the runtime. (Asset \"tests/fx.qwfx\")" },
			{ "text editor file, any encoding", EffectFileBytes(kTagEdit, false), anyBaked, false, true, "Loading an unbaked effect file." },
			{ "text baked file passes the bake check", EffectFileBytes(kTagBake, false), anyBaked, true, true, nullptr },
			{ "other minor", newerMinor, runtime, false, false, "Loading an older effect file." },
			{ "other build", otherBuild, runtime, true, true, nullptr },
			{ "permissive skips every check", newerMinor, permissive, true, true, nullptr },
			{ "no effect object", EffectFileBytes(kTagBake, true, false), runtime, false, true, nullptr },
			{ "small text file", smallText, anyBaked, true, true, nullptr },
			{ "truncated binary header", truncatedBinary, anyBaked, false, false, "its header is missing, truncated or of an unsupported format. (Asset \"tests/fx.qwfx\")" },
			{ "short text that does not parse", shortGarbage, anyBaked, false, false, "Could not load effect file from raw memory stream." },
			{ "unparsable stream", garbage, anyBaked, false, false, "Could not load effect file from raw memory stream. (Asset \"tests/fx.qwfx\")" },
		};
		for (const auto &row : rows)
		{
			ASSERT_FALSE(row.m_Bytes.empty()) << row.m_Name;
			QwTest::CScopedCapture	capture;
			CConstMemoryStream		stream(row.m_Bytes.data(), u32(row.m_Bytes.size()));
			PParticleEffect			effect = CParticleEffect::Load(stream, CString("tests/fx.qwfx"), row.m_Ctl, nullptr, CStringView());
			EXPECT_EQ(effect != nullptr, row.m_Loads) << row.m_Name;
			PBaseObjectFile			file = HBO::DefaultContext()->FindFile(CString("tests/fx.qwfx"));
			EXPECT_EQ(file != nullptr, row.m_Parsed) << row.m_Name;
			if (row.m_Message != nullptr)
			{
				EXPECT_TRUE(HasMessage(capture, row.m_Message)) << row.m_Name;
			}
			else
			{
				// Without an expected message the row still tolerates warnings and lower levels;
				// only errors fail it. The baked text file needs this, since loading one without a
				// cache can log a warning.
				for (const auto &m : capture->Messages())
					EXPECT_LT(m.m_Level, s32(LogLevel_Error)) << row.m_Name << ": " << m.m_Text;
			}
			// The effect goes before its file, as a binary file's objects lie in the file's block.
			// The unload then frees the path: all rows share it, and a file left registered would
			// be handed back to the next row in place of its own bytes.
			effect = nullptr;
			if (file != nullptr)
				file->Unload();
		}
	}

	// The natural sequence: load, unload through the effect, drop the
	// reference. A binary file's effect lies in the file's block, which the
	// reference keeps until it goes.
	TEST(EffectLoading, UnloadThenReleaseTheEffect)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// Both encodings run because the effect's memory is held differently: the binary one lies
		// inside the file's block. The control settings therefore accept any encoding.
		for (bool binary : { true, false })
		{
			SCOPED_TRACE(binary ? "binary" : "text");
			const std::vector<u8>	bytes = EffectFileBytes(kTagBake, binary);
			CConstMemoryStream		stream(bytes.data(), u32(bytes.size()));
			PParticleEffect			fx = CParticleEffect::Load(stream, CString("tests/fx.qwfx"), Ctl(false, false, true, true, 0), nullptr, CStringView());
			ASSERT_NE(fx, nullptr);
			// The unload must cut both links while fx is still held: the context no longer finds
			// the path, and the effect no longer names a file. The release afterwards has to work
			// on an effect that is already detached.
			fx->Unload();
			EXPECT_EQ(HBO::DefaultContext()->FindFile(CString("tests/fx.qwfx")), nullptr);
			EXPECT_EQ(fx->File(), nullptr);
			fx = nullptr;
		}
	}

	TEST(EffectLoading, HeaderCheckRestoresTheStreamPosition)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		const std::vector<u8>	bytes = EffectFileBytes(kTagBake, true);
		CConstMemoryStream		stream(bytes.data(), u32(bytes.size()));
		bool					checked = false;
		EXPECT_TRUE(CParticleEffect::_CheckEffectFileHeader(stream, SEffectLoadCtl::Runtime(), CStringView("a"), checked));
		EXPECT_TRUE(checked);
		// The load goes on to parse the same stream, so a position left after the header would
		// make the parser start in the middle of the file.
		EXPECT_EQ(stream.Position(), 0u);
		// A text file leaves the checks to the parsed file.
		const std::vector<u8>	text = EffectFileBytes(kTagEdit, false);
		CConstMemoryStream		textStream(text.data(), u32(text.size()));
		// The flag still holds true from the binary call above, so the false expected below proves
		// that the function writes it itself on the text path and does not merely leave it alone.
		EXPECT_TRUE(CParticleEffect::_CheckEffectFileHeader(textStream, Ctl(false, false, true, true, 0), CStringView("a"), checked));
		EXPECT_FALSE(checked);
		EXPECT_EQ(textStream.Position(), 0u);
	}

	TEST(EffectLoading, PathLoads)
	{
		CParticlesScope		scope;
		ASSERT_TRUE(scope.m_Ok);
		// The file system, manager and context refer to each other by pointer, in this order. A
		// context of its own keeps these files out of the default one, and it is deleted by hand
		// at the end, before the manager and file system go out of scope.
		QwHboTest::CFakeFileSystem	fs;
		CResourceManager	manager(&fs);
		HBO::CContext		*context = Mem::New<HBO::CContext>(&manager);
		{
			QwTest::CScopedCapture	capture;
			EXPECT_EQ(CParticleEffect::Load(CString("tests/does/not/exist.qwfx"), SEffectLoadCtl::Runtime(), context, CStringView()), nullptr);
			EXPECT_TRUE(HasMessage(capture, "Could not load effect file \"tests/does/not/exist.qwfx\""));
		}
		// A registered file is used as it is: nothing on disk is read, and a
		// refusal leaves it loaded.
		PBaseObjectFile	registered = context->FindOrCreateFile(CString("tests/registered.qwfx"));
		// These bytes could not load as an effect, so a load that did read them would fail. The
		// open count taken next also catches a read whose result was thrown away.
		fs.Put("tests/registered.qwfx", "not an effect file");
		const unsigned	opens = fs.m_Opens;
		PParticleEffect	effect = HBO::CContext::NewObject<CParticleEffect>(registered.Get());
		// For a registered file the checks use what the file records about itself. Generator,
		// encoding and version are set here to values the runtime settings accept, so that
		// changing the generator later is the single cause of the refusal.
		registered->SetGenerator(kTagBake);
		registered->SetLoadedFromBinary(true);
		registered->SetFormatVersion(Kernel::BuildVersion().m_Version);
		// The doubled slash is deliberate: the path must be normalized before the lookup, or the
		// registered file would be missed and the disk read.
		EXPECT_EQ(CParticleEffect::Load(CString("tests//registered.qwfx"), SEffectLoadCtl::Runtime(), context, CStringView()), effect);
		EXPECT_EQ(fs.m_Opens, opens);
		registered->SetGenerator(kTagEdit);
		EXPECT_EQ(CParticleEffect::Load(CString("tests/registered.qwfx"), SEffectLoadCtl::Runtime(), context, CStringView()), nullptr);
		EXPECT_NE(context->FindFile(CString("tests/registered.qwfx")), nullptr);
		effect = nullptr;
		registered->Unload();
		registered = nullptr;

		// A file this load read itself is unloaded when refused after parsing.
		const std::vector<u8>	noEffect = EffectFileBytes(kTagBake, true, false);
		const std::vector<u8>	good = EffectFileBytes(kTagBake, true);
		// The loop walks over pointers, which avoids copying the byte vectors and lets the address
		// tell below which of the two is being loaded.
		for (const auto *bytes : { &noEffect, &good })
		{
			fs.Put("tests_effect_loading.qwfx", std::string(bytes->begin(), bytes->end()));
			PParticleEffect	loaded = CParticleEffect::Load(CString("tests_effect_loading.qwfx"), SEffectLoadCtl::Runtime(), context, CStringView());
			const bool		expectLoaded = bytes == &good;
			EXPECT_EQ(loaded != nullptr, expectLoaded);
			PBaseObjectFile	file = context->FindFile(CString("tests_effect_loading.qwfx"));
			// A refused path load leaves nothing registered. This differs from a memory load,
			// where a file refused after parsing stays and the caller has to unload it.
			EXPECT_EQ(file != nullptr, expectLoaded);
			loaded = nullptr;
			if (file != nullptr)
				file->Unload();
		}
		Mem::Delete(context);
	}
}

namespace
{
	using namespace Flarewisp;

	// Scores every stream the same and reports a fixed header; its probe
	// moves the stream to show the check puts it back.
	class CFixedSerializer : public HBO::ISerializer
	{
	public:
		CFixedSerializer(const char *name, u32 score, bool readable, bool binary, u32 generator)
		:	ISerializer(name), m_Score(score), m_Readable(readable), m_Binary(binary), m_Generator(generator) {}

		// Moves by 1 here and by 2 in ReadHeader, so a check that forgot to rewind after either
		// call would end at a position other than 0.
		u32		Probe(CConstMemoryStream &stream) override { stream.Seek(1, SeekCur); return m_Score; }
		u32		WriteScore(const CBaseObjectFile *, CStringView) override { return 0; }
		bool	ReadHeader(CConstMemoryStream &stream, bool &outBinary, u32 &outFormat, u32 &outVersion, u32 &outGenerator) override
		{
			stream.Seek(2, SeekCur);
			outBinary = m_Binary;
			outFormat = 0;
			outVersion = Kernel::BuildVersion().m_Version;
			outGenerator = m_Generator;
			// Counted before the result is returned, so a header read that fails still shows up as
			// one read.
			++m_HeaderReads;
			return m_Readable;
		}
		// Reading and writing whole files fail outright, as these objects serve the header check
		// alone.
		bool	ReadFile(HBO::SReadRawFile &, const SReadLocalContext &, CConstMemoryStream &, CMessageStream &) override { return false; }
		bool	WriteFile(CStream &, const CBaseObjectFile *, CMessageStream &, bool) override { return false; }

		u32		m_Score;
		bool	m_Readable, m_Binary;
		u32		m_Generator;
		u32		m_HeaderReads = 0;
	};

	// A memory load under a registered path gets that file back unread: the
	// stream's header passing says nothing about it, so the file is checked.
	TEST(EffectLoading, MemoryLoadOverARegisteredFileChecksThatFile)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// Taken by itself this stream would pass all the runtime checks, so a refusal below can
		// come only from the state of the registered file.
		const std::vector<u8>	good = EffectFileBytes(kTagBake, true);
		PBaseObjectFile	registered = HBO::DefaultContext()->FindOrCreateFile(CString("tests/fx.qwfx"));
		PParticleEffect	effect = HBO::CContext::NewObject<CParticleEffect>(registered.Get());
		registered->SetGenerator(kTagEdit);
		registered->SetFormatVersion(Kernel::BuildVersion().m_Version);
		for (const bool binary : { false, true })
		{
			// With false the file is both text and unbaked, and the encoding message is the one
			// expected, so encoding is checked before baking. With true the encoding passes and
			// the missing bake is reported.
			registered->SetLoadedFromBinary(binary);
			QwTest::CScopedCapture	capture;
			CConstMemoryStream		stream(good.data(), u32(good.size()));
			EXPECT_EQ(CParticleEffect::Load(stream, CString("tests/fx.qwfx"), SEffectLoadCtl::Runtime(), nullptr, CStringView()), nullptr) << binary;
			EXPECT_TRUE(HasMessage(capture, binary ? "Loading an unbaked effect file." : "Loading a text effect file, while expecting binary")) << binary;
		}
		registered->SetGenerator(kTagBake);
		CConstMemoryStream	stream(good.data(), u32(good.size()));
		// The file is still marked as binary from the last pass of the loop, so the new generator
		// alone makes it acceptable. The result is the effect already registered, not one read
		// from the stream.
		EXPECT_EQ(CParticleEffect::Load(stream, CString("tests/fx.qwfx"), SEffectLoadCtl::Runtime(), nullptr, CStringView()), effect);
		effect = nullptr;
		registered->Unload();
	}

	// A memory load with m_Reload reads the stream over a registered file and
	// replaces it, the old effect unlinked; one whose bytes do not parse
	// fails and keeps the registered file, whose effect is not handed back
	// as if it were the stream's.
	TEST(EffectLoading, MemoryReloadReadsTheStreamAnewOrFails)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		const std::vector<u8>	first = EffectFileBytes(kTagBake, true);
		// The second file is text while the first is binary, so LoadedFromBinary() later tells
		// which bytes the registered file came from. Both must pass, hence the expected encoding
		// of 0 below.
		const std::vector<u8>	second = EffectFileBytes(kTagBake, false);
		const std::vector<u8>	garbage(1100, '{');
		SEffectLoadCtl			ctl = SEffectLoadCtl::Runtime();
		ctl.m_LoadConnectionMap = false;
		ctl.m_ExpectedEncoding = 0;
		const auto	load = [&ctl](const std::vector<u8> &bytes, bool reload)
		{
			// Works on a copy so that the reload flag of one call does not carry over into the
			// next.
			SEffectLoadCtl		local = ctl;
			local.m_Reload = reload;
			CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
			return CParticleEffect::Load(stream, CString("tests/fx.qwfx"), local, nullptr, CStringView());
		};
		QwTest::CScopedCapture	capture;
		const PParticleEffect	a = load(first, false);
		ASSERT_NE(a, nullptr);
		EXPECT_EQ(load(second, false), a) << "the registered file, unread";
		const PParticleEffect	b = load(second, true);
		ASSERT_NE(b, nullptr);
		// The old effect is still referenced by a, so its memory cannot have been reused and a
		// different address does prove a new object.
		EXPECT_NE(b, a);
		EXPECT_EQ(a->File(), nullptr);
		PBaseObjectFile	registered = HBO::DefaultContext()->FindFile(CString("tests/fx.qwfx"));
		EXPECT_EQ(registered.Get(), b->File());
		EXPECT_FALSE(registered->LoadedFromBinary());
		EXPECT_EQ(load(garbage, true), nullptr);
		EXPECT_TRUE(HasMessage(capture, "Could not load effect file from raw memory stream. (Asset \"tests/fx.qwfx\")"));
		// The failed reload must leave the earlier state whole: the same file object under the
		// path, with b still linked to it.
		EXPECT_EQ(HBO::DefaultContext()->FindFile(CString("tests/fx.qwfx")), registered);
		EXPECT_EQ(b->File(), registered.Get());
		registered->Unload();
	}

	TEST(EffectLoading, HeaderCheckTakesTheStrictlyBestSerializer)
	{
		using QwParticlesTest::kTagBake;
		using QwParticlesTest::kTagEdit;
		// The digit in a name is its score. The one called broken scores highest at 9 but cannot
		// read its header, which tests what happens when the winner fails.
		CFixedSerializer	text5("text5", 5, true, false, kTagBake);
		CFixedSerializer	edit5("edit5", 5, true, true, kTagEdit);
		CFixedSerializer	bake6("bake6", 6, true, true, kTagBake);
		CFixedSerializer	zero("zero", 0, true, true, kTagBake);
		CFixedSerializer	broken("broken", 9, false, true, kTagBake);
		const struct
		{
			std::vector<HBO::ISerializer*>	m_List;
			bool							m_Result;
			CFixedSerializer				*m_Reader;
			const char						*m_Message;
		} rows[] = {
			{ { &text5, &edit5 }, false, &text5, "Loading a text effect file, while expecting binary" },	// a tie keeps the first
			{ { &edit5, &bake6 }, true, &bake6, nullptr },
			{ { &bake6, &edit5 }, true, &bake6, nullptr },
			{ { &zero }, false, nullptr, "no serializer recognizes it" },							// 0 never wins
			{ { &zero, &edit5 }, false, &edit5, "Loading an unbaked effect file." },
			{ { &broken, &bake6 }, false, &broken, "its header is missing, truncated" },			// its header fails
		};
		// The content does not matter, since the serializers below ignore it and report fixed
		// values.
		const u8	bytes[8] = {};
		for (const auto &row : rows)
		{
			// The serializers are shared by all rows, so the counts start from zero each time.
			for (CFixedSerializer *s : { &text5, &edit5, &bake6, &zero, &broken })
				s->m_HeaderReads = 0;
			CQWBaseObject::Config	config;
			// The configuration gets a view into the row's vector, not a copy. The vector must
			// stay unchanged until the shutdown at the end of the pass, which holds because the
			// table outlives the loop.
			config.m_Serializers = TMemoryView<HBO::ISerializer* const>(row.m_List.data(), u32(row.m_List.size()));
			ASSERT_TRUE(BaseObject::Startup(config));
			ASSERT_TRUE(CQWParticles::Startup(CQWParticlesBase::Config()));
			{
				QwTest::CScopedCapture	capture;
				CConstMemoryStream		stream(bytes, sizeof(bytes));
				bool					checked = false;
				EXPECT_EQ(CParticleEffect::_CheckEffectFileHeader(stream, SEffectLoadCtl::Runtime(), CStringView("a.qwfx"), checked), row.m_Result);
				EXPECT_EQ(stream.Position(), 0u);
				// Exactly the chosen serializer has its header read, once. In the row where none
				// is chosen m_Reader is null, so all five counts must be 0.
				for (CFixedSerializer *s : { &text5, &edit5, &bake6, &zero, &broken })
					EXPECT_EQ(s->m_HeaderReads, s == row.m_Reader ? 1u : 0u) << s->Name();
				if (row.m_Message != nullptr)
					EXPECT_TRUE(HasMessage(capture, row.m_Message));
				else
					EXPECT_TRUE(capture->Texts().empty());
			}
			// Shut down in the reverse order of startup, after the inner block has released the
			// stream and the capture.
			CQWParticles::Shutdown();
			BaseObject::Shutdown();
		}
	}
}

#include "ge_coordinate_frame.h"

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	TEST(EffectLoading, BuildVersionsAndCoordinateSystems)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// The frame is global to the process, so it is saved here and put back at the end for the
		// tests that follow.
		const ECoordinateFrame	saved = CCoordinateFrame::GlobalFrame();
		CCoordinateFrame::SetGlobalFrame(Left_Handed_Y_Up);		// right, up, forward
		// Cache A has the axes of the current frame, 1 3 5 (RUF). B differs in the last one, 4
		// instead of 5 (RUB), so it fails unless the coordinate system is ignored.
		const std::vector<u8>	twoCaches = EffectWithCachesBytes({ { "A", { 1, 3, 5 } }, { "B", { 1, 3, 4 } } });
		// A binary header check makes the rest of a memory load permissive:
		// the warning about a missing cache shows on text files.
		const std::vector<u8>	noCache = EffectFileBytes(kTagBake, false);
		SEffectLoadCtl			strict = SEffectLoadCtl::Runtime();
		strict.m_LoadConnectionMap = false;
		SEffectLoadCtl			ignoreAxes = strict;
		ignoreAxes.m_IgnoreCoordinateSystem = true;
		SEffectLoadCtl			anyEncoding = strict;
		anyEncoding.m_ExpectedEncoding = 0;
		SEffectLoadCtl			unbaked = anyEncoding;
		unbaked.m_AllowUnbaked = true;
		const struct
		{
			const std::vector<u8>	*m_Bytes;
			SEffectLoadCtl			m_Ctl;
			const char				*m_Version;
			bool					m_Loads;
			const char				*m_Message;
			s32						m_Level;
		} rows[] = {
			{ &twoCaches, strict, "C", false, "Couldn't load effect with build version name 'C'. The effect only contains the following build versions: \"A\", \"B\". (Asset \"tests/fx.qwfx\")", LogLevel_Error },
			{ &twoCaches, strict, "", true, nullptr, 0 },			// the first cache, A
			{ &twoCaches, strict, "A", true, nullptr, 0 },
			{ &twoCaches, strict, "B", false, "Loading an effect file baked for a different coordinate system. Current coordinate system: RUF|lhyup, Effect coordinate system: RUB|rhyup (Asset \"tests/fx.qwfx\")", LogLevel_Error },
			{ &twoCaches, ignoreAxes, "B", true, nullptr, 0 },
			{ &noCache, anyEncoding, "Default", true, "Loading a baked effect file which contains an unbaked layer-graph. Will cause expensive runtime recompilations. (Asset \"tests/fx.qwfx\")", LogLevel_Warning },
			{ &noCache, unbaked, "Default", true, nullptr, 0 },
		};
		for (const auto &row : rows)
		{
			QwTest::CScopedCapture	capture;
			CConstMemoryStream		stream(row.m_Bytes->data(), u32(row.m_Bytes->size()));
			// What differs of a refused file is told to a host that asks.
			SEffectLoadRefusal		refusal;
			// The row is const, so its settings are copied before the pointer is added. The
			// refusal record is a local that outlives the load writing to it.
			SEffectLoadCtl			ctl = row.m_Ctl;
			ctl.m_Refusal = &refusal;
			PParticleEffect			effect = CParticleEffect::Load(stream, CString("tests/fx.qwfx"), ctl, nullptr, CStringView(row.m_Version));
			EXPECT_EQ(effect != nullptr, row.m_Loads) << row.m_Version;
			// Derived from the expected message, so the table needs no extra column: the flag must
			// be set in the row about axes and stay false for any other refusal, such as an
			// unknown build version.
			const bool	otherAxes = row.m_Message != nullptr && std::string(row.m_Message).find("coordinate system") != std::string::npos;
			EXPECT_EQ(refusal.m_OtherCoordinateSystem, otherAxes) << row.m_Version;
			if (otherAxes)
			{
				EXPECT_EQ(std::vector<u32>(refusal.m_CurrentAxes, refusal.m_CurrentAxes + 3), (std::vector<u32>{ 1, 3, 5 }));
				EXPECT_EQ(std::vector<u32>(refusal.m_EffectAxes, refusal.m_EffectAxes + 3), (std::vector<u32>{ 1, 3, 4 }));
			}
			bool	found = false;
			// Checks both ways: the expected text must appear at its exact level, and any other
			// message must stay below warning, so an extra complaint fails the row too.
			for (const auto &m : capture->Messages())
			{
				if (row.m_Message != nullptr && m.m_Text.find(row.m_Message) != std::string::npos)
				{
					found = true;
					EXPECT_EQ(m.m_Level, row.m_Level);
				}
				else
					EXPECT_LT(m.m_Level, s32(LogLevel_Warning)) << row.m_Version << ": " << m.m_Text;
			}
			EXPECT_EQ(found, row.m_Message != nullptr) << row.m_Version;
			// A refused memory load leaves the file loaded.
			PBaseObjectFile	file = HBO::DefaultContext()->FindFile(CString("tests/fx.qwfx"));
			EXPECT_NE(file, nullptr);
			effect = nullptr;
			if (file != nullptr)
				file->Unload();
		}
		CCoordinateFrame::SetGlobalFrame(saved);
	}
}

#include "ps_effect_instance.h"
#include "ps_mediums.h"

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	TEST(EffectLoading, BakedEffectLoadsItsMapAndRuns)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// Three layers, the number that comes back as layer slots in the map and as mediums in the
		// collection.
		const std::vector<u8>	bytes = BakedEffectBytes(3);
		CConstMemoryStream		stream(bytes.data(), u32(bytes.size()));
		PParticleEffect			effect = CParticleEffect::Load(stream, CString("tests/baked.qwfx"), SEffectLoadCtl::Runtime(), nullptr, CStringView("Default"));
		ASSERT_NE(effect, nullptr);
		TRefPtr<CEventConnectionMap>	map = effect->ConnectionMap();
		ASSERT_NE(map, nullptr);
		EXPECT_EQ(map->m_LayerSlots.Count(), 3u);
		PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
		ASSERT_TRUE(effect->InstallInMediumCollection(collection.Get(), false));
		EXPECT_EQ(collection->MediumCount(), 3u);
		PParticleEffectInstance	instance = effect->Instantiate(collection.Get());
		SEffectStartArgs		args;
		ASSERT_TRUE(instance->Start(args));
		EXPECT_EQ(instance->Refs(), 3u);
		instance->KillImmediate();
		// The kill alone is not taken as the end: the instance is expected to be unregistered only
		// after an update has been started and its fence waited for.
		collection->UpdateDt(0.0f);
		EXPECT_FALSE(collection->UpdateFence(CEvent::Infinite));
		EXPECT_FALSE(instance->IsRegistered());
		map = nullptr;
		// Objects of a read file live in its pool: drop them before the file.
		PBaseObjectFile	file = effect->File();
		effect = nullptr;
		file->Unload();
		EXPECT_EQ(collection->MediumCount(), 0u);		// the unlink took the effect's mediums
	}
}
