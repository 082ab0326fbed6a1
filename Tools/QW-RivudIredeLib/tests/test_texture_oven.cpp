// The texture oven: what each target does, the configuration it takes, the
// names it writes, its up-to-date tests, the codec failures it reports, and
// a pack of real images baked for the editor's two targets and read back
// through the codecs.
#include "texture_test_world.h"

#include "RivudIrede_Oven_Texture.h"

#include "qwim_codec.h"
#include "tiff_codec.h"

#include "im_test_env.h"
#include "kr_plugins.h"

#include <filesystem>

using namespace QwBakerTest;

namespace
{
	typedef COvenBakeConfig_Texture	C;

	// Fills up to three %s places; arguments beyond those the format uses are ignored. Text past
	// 2047 characters would be cut off, so an expected message with very long paths would no
	// longer match.
	std::string	Format(const char *format, const std::string &a = std::string(), const std::string &b = std::string(), const std::string &c = std::string())
	{
		char	text[2048];
		snprintf(text, sizeof(text), format, a.c_str(), b.c_str(), c.c_str());
		return text;
	}

	// A codec of its own extension whose saves write a partial file and then
	// end as scripted.
	class CScriptedCodec : public QwImagingTest::CTestCodec
	{
	public:
		// Each value pairs what the save says with what it returns, as the oven has to judge the
		// two separately.
		enum EScript { WarnAndFail, FailSilently, ErrorsAndFail, WarnAndSucceed };
		CScriptedCodec(const char *name, const char *extension, EScript script) : QwImagingTest::CTestCodec(name, extension), m_Script(script) {}

		bool	FileSave(IFileSystem *, const CImage &, const CString &path, bool, const SImageSaveRange &, CMessageStream &messages) override
		{
			// The file is written before the outcome is chosen, so that a failing save also leaves
			// something on disk for the oven to remove.
			WriteFile(path.Str(), "partial");
			switch (m_Script)
			{
			case WarnAndFail:		messages.Warning("scripted warning"); return false;
			case FailSilently:		return false;
			case ErrorsAndFail:		messages.Error("first error"); messages.Warning("a warning"); messages.Error("second error"); return false;
			case WarnAndSucceed:	messages.Warning("scripted warning"); return true;
			}
			// Reached only by a value outside the enum; the four cases return on their own.
			return false;
		}

	private:
		EScript	m_Script;
	};

	class TextureOven : public CTextureBakeTest
	{
	protected:
		// An empty relative path gives the target's own directory, which the tests use to ask
		// whether it was created at all.
		std::string	Out(const char *target, const std::string &relative) const { return m_World.OutPath(target, relative); }
		void		WritePng(const std::string &path, u32 seed = 1) { WritePackImage(path, *NewImage(CImage::Format_BGRA8, 16, 8, 1, seed)); }
		void		Global(const std::vector<std::pair<std::string, std::string>> &objects) { m_World.WriteConfigs("Config/RivudIrede.qwcf", objects); }
		// Lists the regular files below a target's directory as relative paths. A directory that
		// was never made gives an empty list, and empty directories do not show, so tests that
		// care about those ask FileExists.
		std::vector<std::string>	OutputFiles(const char *target)
		{
			std::vector<std::string>	files;
			std::error_code	ec;
			if (std::filesystem::exists(Out(target, ""), ec))
				for (const auto &entry : std::filesystem::recursive_directory_iterator(Out(target, "")))
					if (entry.is_regular_file())
						files.push_back(std::filesystem::relative(entry.path(), Out(target, "")).string());
			// Directory iteration has no fixed order; sorting lets the tests compare with a
			// literal list.
			std::sort(files.begin(), files.end());
			return files;
		}
	};
}

TEST_F(TextureOven, DecisionTable)
{
	// The object owns the configuration that the reference below points into, so it has to live as
	// long as the loop uses config.
	const PBaseObject	object = HBO::CContext::NewObjectFromHandler(C::m_Handler, nullptr, nullptr);
	C	&config = *HBO::Cast<C>(object.Get());
	const struct
	{
		bool		m_Override;
		const char	*m_Target;
		bool		m_Generator, m_Unlisted, m_Commands;
		u32			m_Format;
		bool		m_AlsoCopy;
		bool		m_Export;
		u32			m_Exported;
		bool		m_Copy;
	} rows[] =
	{
		{ true, "Editor cache", true, false, false, C::Export_DDS, true, false, 0, false },
		{ false, "EDITOR Cache", false, true, true, C::Export_DDS, true, true, C::Export_QWIM, false },
		{ false, "A", true, false, false, C::Export_None, true, true, C::Export_QWIM, false },
		{ false, "A", true, false, false, C::Export_BestFit, true, true, C::Export_QWIM, false },
		{ false, "A", true, false, false, C::Export_TGA, true, true, C::Export_TGA, false },
		{ false, "A", false, true, true, C::Export_None, false, false, 0, true },
		{ false, "A", false, false, false, C::Export_None, false, false, 0, true },
		{ false, "A", false, false, true, C::Export_None, false, false, 0, false },
		{ false, "A", false, false, true, C::Export_None, true, false, 0, true },
		{ false, "A", false, true, false, C::Export_PNG, false, true, C::Export_PNG, true },
		{ false, "A", false, false, false, C::Export_PNG, false, true, C::Export_PNG, false },
		{ false, "A", false, false, false, 7, true, true, 7, true },
	};
	u32	row = 0;
	for (const auto &r : rows)
	{
		config.m_OverrideDefaultBakeWithCmdline = r.m_Override;
		config.m_ExportFormat = r.m_Format;
		config.m_AlsoCopyOriginalFile = r.m_AlsoCopy;
		// Decide takes its facts as arguments and needs no file or running baker, so the rows can
		// combine them freely.
		const COven_Texture::SDecision	d = COven_Texture::Decide(config, CString(r.m_Target), r.m_Generator, r.m_Unlisted, r.m_Commands);
		EXPECT_EQ(d.m_Export, r.m_Export) << row;
		// The format is compared only when something is exported; the 0 in the other rows is a
		// filler, not an expected value.
		if (r.m_Export)
		{
			EXPECT_EQ(d.m_ExportFormat, r.m_Exported) << row;
		}
		EXPECT_EQ(d.m_Copy, r.m_Copy) << row;
		++row;
	}
	// Case does not matter, but the whole extension has to match: "jp" and "pngx" below are
	// unlisted although they resemble listed ones. An empty extension is unlisted too.
	for (const char *listed : { "qwim", "JPEG", "tga", "tif", "Tiff", "exr", "hdr", "pkm", "pvr", "qwtx", "dds", "PNG", "jpg" })
		EXPECT_FALSE(COven_Texture::IsUnlistedExtension(CStringView(listed))) << listed;
	for (const char *unlisted : { "bmp", "", "pngx", "jp" })
		EXPECT_TRUE(COven_Texture::IsUnlistedExtension(CStringView(unlisted))) << unlisted;
	EXPECT_TRUE(COven_Texture::IsGeneratorExtension(CStringView("QwTx")));
}

TEST_F(TextureOven, DefaultsCopyAndNoTargetsWriteNothing)
{
	WritePng("Textures/fire.png");
	StartBaker({ "A" });
	// The oven put its default into the global file.
	EXPECT_NE(m_World.Cookery().ConfigFile()->FindFirstObjectOfClass(C::m_Handler), nullptr);
	std::vector<std::string>	messages;
	EXPECT_TRUE(Bake("Textures/fire.png", messages));
	EXPECT_EQ(messages, std::vector<std::string>{});
	// With the default configuration the source is copied unchanged under its own name, which the
	// byte comparison below confirms.
	EXPECT_EQ(OutputFiles("A"), std::vector<std::string>{ "Textures/fire.png" });
	EXPECT_EQ(ReadFile(Out("A", "Textures/fire.png")), ReadFile(m_World.PackPath("Textures/fire.png")));

	CMessageStream	none;
	// The oven is found by the extension of the path; no file "a.png" needs to exist.
	COven	*oven = m_World.Cookery().FindOven(CString("a.png"));
	// Having no targets is a success with nothing to do, not an error.
	EXPECT_TRUE(oven->Bake(CBakeTargets(), CString("Textures/fire.png"), m_World.Cookery().ConfigFile(), 0, SBakeFolders(), none, SBakeDependencyDelegate()));
	EXPECT_EQ(none.Count(), 0u);
	// Without a configuration of the class anywhere, nothing bakes.
	const PBaseObjectFile	empty = m_World.Context().FindOrCreateFile(CString("Config/empty.qwcf"));
	EXPECT_FALSE(oven->Bake(m_World.Cookery().Targets(), CString("Textures/fire.png"), empty, 0, SBakeFolders(), none, SBakeDependencyDelegate()));
	// The per-asset file holds a section for target B alone. The baker runs for A, so this section
	// does not stand in for the missing default and the bake still fails.
	m_World.WriteConfigs("Textures/fire.qwcf", { { "COvenBakeConfig_Texture", "\tBakeTarget = \"B\";\n" } });
	EXPECT_FALSE(oven->Bake(m_World.Cookery().Targets(), CString("Textures/fire.png"), empty, 0, SBakeFolders(), none, SBakeDependencyDelegate()));
	// Both failed calls wrote to the same stream, so the message appears twice, once for each
	// call.
	EXPECT_EQ(Messages(none), (std::vector<std::string>{ "E:[Texture] could not find default asset config", "E:[Texture] could not find default asset config" }));
}

TEST_F(TextureOven, ConfigurationChoiceAndOutputNames)
{
	for (const char *path : { "a/b.png", "a/c.png", "a/d.png", "fx/smoke.png" })
		WritePng(path);
	// For target A and a ".png" source, the section filtered on "PNG" does not match and the one
	// filtered on "png" does, so the export is JPEG. The two differ in format so that the output's
	// extension tells which one was chosen.
	Global({
		{ "COvenBakeConfig_Texture", "\tAlsoCopyOriginalFile = false;\n" },
		// A filter compares the extension as it is.
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"A\";\n\tExtensionFilter = \"PNG\";\n\tExportFormat = PNG;\n" },
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"A\";\n\tExtensionFilter = \"png\";\n\tExportFormat = JPEG;\n\tAlsoCopyOriginalFile = false;\n" },
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"editor CACHE\";\n\tExportFormat = JPEG;\n\tAppendExportExtToOriginalExt = true;\n" },
	});
	// Appending keeps the source's extension in the name: a/c.png becomes a/c.png.jpg instead of
	// a/c.jpg.
	m_World.WriteConfigs("a/c.qwcf", { { "COvenBakeConfig_Texture", "\tExportFormat = JPEG;\n\tAppendExportExtToOriginalExt = true;\n\tAlsoCopyOriginalFile = false;\n" } });
	// A per-asset default wins over the global configuration of the target.
	m_World.WriteConfigs("a/d.qwcf", { { "COvenBakeConfig_Texture", "\tExportFormat = TGA;\n\tAlsoCopyOriginalFile = false;\n" } });
	StartBaker({ "A", "Editor cache" });
	std::vector<std::string>	messages;
	for (const char *path : { "a/b.png", "a/c.png", "a/d.png", "fx/smoke.png" })
	{
		EXPECT_TRUE(Bake(path, messages)) << path;
		EXPECT_EQ(messages, std::vector<std::string>{}) << path;
	}
	// b and smoke follow the global section for A, c and d their own files. No source shows up
	// beside its export, as the sections chosen here turn the copy off.
	EXPECT_EQ(OutputFiles("A"), (std::vector<std::string>{ "a/b.jpg", "a/c.png.jpg", "a/d.tga", "fx/smoke.jpg" }));
	// The editor's cache always gets the runtime's own container, its extension replaced.
	EXPECT_EQ(OutputFiles("Editor cache"), (std::vector<std::string>{ "a/b.qwim", "a/c.qwim", "a/d.qwim", "fx/smoke.qwim" }));
	const PImage	back = LoadImageFile(Out("Editor cache", "fx/smoke.qwim"));
	ASSERT_NE(back, nullptr);
	const PImage	source = LoadImageFile(m_World.PackPath("fx/smoke.png"));
	// The container stores the pixels without loss, so the first map can be compared byte for byte
	// with the decoded source.
	EXPECT_EQ(QwImagingTest::MapBytes(back->m_Frames[0].m_Maps[0]), QwImagingTest::MapBytes(source->m_Frames[0].m_Maps[0]));
	const PImage	jpeg = LoadImageFile(Out("A", "a/b.jpg"));
	ASSERT_NE(jpeg, nullptr);
	// JPEG is lossy, so the size is checked and not the pixels.
	EXPECT_EQ(MapSizes(*jpeg), std::vector<std::string>{ "16x8x1" });
}

TEST_F(TextureOven, CommandsWithoutExport)
{
	WritePng("Textures/fire.png");
	// The sections have no export and switch the copy off, so whatever appears comes from a
	// command. A falls back to the first section, which has no target. B needs AlwaysMkdirTarget:
	// touch does not create directories, and its file would have nowhere to go. The commands are
	// set for Linux only.
	Global({
		{ "COvenBakeConfig_Texture", "\tAlsoCopyOriginalFile = false;\n\tCommandLine_Linux = \"touch $(InputPath).ran\";\n" },
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"B\";\n\tAlsoCopyOriginalFile = false;\n\tAlwaysMkdirTarget = true;\n\tCommandLine_Linux = \"touch $(TargetPath).post\";\n" },
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"C\";\n\tOverrideDefaultBakeWithCmdline = true;\n\tExportFormat = DDS;\n" },
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"Editor cache\";\n\tOverrideDefaultBakeWithCmdline = true;\n" },
	});
	StartBaker({ "A", "B", "C", "Editor cache" });
	std::vector<std::string>	messages;
	EXPECT_TRUE(Bake("Textures/fire.png", messages));
	EXPECT_EQ(messages, std::vector<std::string>{});
	// A: only the command ran, no directory; B: the directory and the command's file.
	EXPECT_TRUE(FileExists(m_World.PackPath("Textures/fire.png.ran")));
	// The command for A writes beside the source, so the target's directory has no reason to
	// exist, and the oven must not create it in passing.
	EXPECT_FALSE(FileExists(Out("A", "")));
	EXPECT_EQ(OutputFiles("B"), std::vector<std::string>{ "Textures/fire.png.post" });
	// An override exports and copies nothing, not even for the editor's cache.
	EXPECT_FALSE(FileExists(Out("C", "")));
	EXPECT_FALSE(FileExists(Out("Editor cache", "")));
}

TEST_F(TextureOven, UpToDateTests)
{
	WritePng("Textures/fire.png");
	WritePng("Textures/a.png", 2);
	m_World.Write("Textures/atlas.qwtx", "Version = 2.0.0.1;\n" + ObjectText("CAssetGeneratorTexture_Atlas", 1,
		"\tDimensions = uint3(16, 16, 1);\n\tSourceTextures = {\n\t\t\"Textures/a.png\",\n\t};\n"));
	Global({ { "COvenBakeConfig_Texture", "\tExportFormat = DDS;\n\tAlsoCopyOriginalFile = false;\n" } });
	// The sources and the global configuration get one old, known time, so that outputs can be
	// placed exactly before, at or after it.
	for (const char *path : { "Textures/fire.png", "Textures/a.png", "Textures/atlas.qwtx", "Config/RivudIrede.qwcf" })
		SetFileTime(m_World.PackPath(path), 1000000);
	StartBaker({ "A", "B" });
	std::vector<std::string>	messages;
	// The up-to-date test looks at what the target writes: here its export.
	const std::string	a = Out("A", "Textures/fire.dds");
	// The text is not an image: if it is still there the bake was skipped, and if the file loads
	// as an image it was baked.
	WriteFile(a, "kept");
	SetFileTime(a, 2000000);
	EXPECT_TRUE(Bake("Textures/fire.png", messages));
	// A has a newer output and is skipped, while B has none and is baked, hence 1/2.
	EXPECT_EQ(messages, std::vector<std::string>{ "I:[Texture] Skipped bake for 1/2 configurations: Output already up to date" });
	EXPECT_EQ(ReadFile(a), "kept");
	EXPECT_NE(LoadImageFile(Out("B", "Textures/fire.dds")), nullptr);
	// Force bakes although the output for A is newer, and the skip message goes away with it.
	m_World.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
	EXPECT_TRUE(Bake("Textures/fire.png", messages));
	EXPECT_EQ(messages, std::vector<std::string>{});
	EXPECT_NE(LoadImageFile(a), nullptr);
	m_World.Cookery().SetFlags(BakeFlag_Quiet);

	// A generator's output is as old as what it reads: written in the same
	// second as its texture, it is baked again; strictly newer, it is not.
	const struct { long long m_Output; bool m_Skipped; } cases[] = { { 1000000, false }, { 1000001, true } };
	for (const auto &c : cases)
	{
		for (const char *target : { "A", "B" })
		{
			// Both targets get the same earlier file, so they are skipped or baked together and
			// the count is 2/2.
			WriteFile(Out(target, "Textures/atlas.dds"), "earlier bake");
			SetFileTime(Out(target, "Textures/atlas.dds"), c.m_Output);
		}
		EXPECT_TRUE(Bake("Textures/atlas.qwtx", messages)) << c.m_Output;
		EXPECT_EQ(messages, c.m_Skipped ? std::vector<std::string>{ "I:[Texture] Skipped bake for 2/2 configurations: Output already up to date" }
										: std::vector<std::string>{}) << c.m_Output;
		EXPECT_EQ(ReadFile(Out("A", "Textures/atlas.dds")) == "earlier bake", c.m_Skipped) << c.m_Output;
	}
	// The dependency's own configuration file counts too.
	m_World.WriteConfigs("Textures/a.qwcf", {});
	// The outputs are still at 1000001 from the last case. Giving the dependency's configuration
	// the same second is enough to make them stale, as the output must be strictly newer.
	SetFileTime(m_World.PackPath("Textures/a.qwcf"), 1000001);
	EXPECT_TRUE(Bake("Textures/atlas.qwtx", messages));
	EXPECT_EQ(messages, std::vector<std::string>{});
	const PImage	generated = LoadImageFile(Out("B", "Textures/atlas.dds"));
	ASSERT_NE(generated, nullptr);
	EXPECT_EQ(MapSizes(*generated), std::vector<std::string>{ "16x16x1" });
	// The bake loads the generator file into the context to read it. It must be released
	// afterwards, or a later bake could find the old objects instead of reading the file again.
	EXPECT_EQ(m_World.Context().FindFile(CString("Textures/atlas.qwtx")), nullptr) << "the generator file is not left loaded";
}

TEST_F(TextureOven, CodecFailures)
{
	// The codecs are declared before the scopes that refer to them. Locals are destroyed in
	// reverse order, so the scopes end while the codecs still exist.
	CScriptedCodec	warn("Flarewisp-Image codec warn", "qwarn", CScriptedCodec::WarnAndFail);
	CScriptedCodec	mute("Flarewisp-Image codec mute", "qmute", CScriptedCodec::FailSilently);
	CScriptedCodec	errors("Flarewisp-Image codec errors", "qerrs", CScriptedCodec::ErrorsAndFail);
	CScriptedCodec	fine("Flarewisp-Image codec fine", "qfine", CScriptedCodec::WarnAndSucceed);
	QwImagingTest::CScopedCodec	scopes[] = { QwImagingTest::CScopedCodec(warn), QwImagingTest::CScopedCodec(mute), QwImagingTest::CScopedCodec(errors), QwImagingTest::CScopedCodec(fine) };
	for (const char *name : { "warn", "mute", "errs", "fine" })
		WritePng(std::string("Textures/") + name + ".png");
	// The custom extension is "q" and the texture's name, which must equal the extension given to
	// the matching codec above: "warn" is exported as ".qwarn" and so reaches the codec that warns
	// and fails.
	for (const char *name : { "warn", "mute", "errs", "fine" })
		m_World.WriteConfigs(std::string("Textures/") + name + ".qwcf", { { "COvenBakeConfig_Texture",
			std::string("\tExportFormat = Custom;\n\tExportFormatCustomExtension = \"q") + name + "\";\n\tAlsoCopyOriginalFile = false;\n" } });
	StartBaker({ "A" });
	// Errors of a codec are passed on and its warnings are not. The closing "export failed" line
	// appears when the codec said anything, even only a warning; a silent failure stays silent,
	// and just the result tells. A warning on a successful save leaves no trace.
	const struct { const char *m_Name; bool m_Ok; std::vector<std::string> m_Codec; bool m_ExportFailed; } cases[] =
	{
		{ "warn", false, {}, true },
		{ "mute", false, {}, false },
		{ "errs", false, { "first error", "second error" }, true },
		{ "fine", true, {}, false },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	source = std::string("Textures/") + c.m_Name + ".png";
		std::vector<std::string>	messages;
		EXPECT_EQ(Bake(source, messages), c.m_Ok);
		std::vector<std::string>	expected;
		// The target's name is padded to eight characters in the prefix, seven spaces and "A"
		// here.
		for (const std::string &text : c.m_Codec)
			expected.push_back("E:[Texture][       A] " + text);
		// The second path is the output under the source's own name, ending in ".png", and not the
		// ".q" file the codec was writing.
		if (c.m_ExportFailed)
			expected.push_back(Format("E:[Texture][       A] export failed \"%s\" \"%s\"", m_World.PackPath(source), Out("A", source)));
		EXPECT_EQ(messages, expected);
		// What a failed save left is removed.
		EXPECT_EQ(FileExists(Out("A", std::string("Textures/") + c.m_Name + ".q" + c.m_Name)), c.m_Ok);
	}
}

TEST_F(TextureOven, SourceFailures)
{
	m_World.Write("Textures/broken.png", "not a PNG at all");
	WritePng("Textures/fire.png");
	WritePackImage("Textures/spark.tif", *NewImage(CImage::Format_BGRA8, 8, 8));
	// A and A2 share the section without a target. BestFit for C follows the source: a TIFF is
	// exported as ".tif" here, and a PNG as ".png" further down.
	Global({
		{ "COvenBakeConfig_Texture", "\tExportFormat = DDS;\n\tAlsoCopyOriginalFile = false;\n" },
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"B\";\n\tExportFormat = TIFF;\n\tAlsoCopyOriginalFile = false;\n" },
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"C\";\n\tExportFormat = BestFit;\n\tAlsoCopyOriginalFile = false;\n" },
	});
	StartBaker({ "A", "A2", "B", "C" });
	std::vector<std::string>	messages;
	// Said once for the whole bake, though three targets wanted the image.
	EXPECT_FALSE(Bake("Textures/broken.png", messages));
	// The message carries the name of the first target, A, because the source is loaded once and
	// its failure is not repeated for the others.
	EXPECT_EQ(messages, std::vector<std::string>{ Format("E:[Texture][       A] failed loading source image \"%s\"", m_World.PackPath("Textures/broken.png")) });
	EXPECT_EQ(OutputFiles("A").size() + OutputFiles("A2").size() + OutputFiles("B").size() + OutputFiles("C").size(), 0u);

	// TIFF sources bake while the codec runs; without it, no codec takes a
	// TIFF export or a ".tif" source, and nothing is said.
	EXPECT_TRUE(Bake("Textures/spark.tif", messages));
	EXPECT_EQ(messages, std::vector<std::string>{});
	EXPECT_EQ(OutputFiles("B"), std::vector<std::string>{ "Textures/spark.tif" });
	EXPECT_EQ(OutputFiles("C"), std::vector<std::string>{ "Textures/spark.tif" });
	// From here on the test runs without TIFF support. The plugin is unloaded before its shutdown
	// function is called.
	CPluginsInternals::UnloadPlugin(GetPlugin_image_codec_tiff());
	ShutdownPlugin_image_codec_tiff();
	std::filesystem::remove_all(m_World.OutPath("B"));
	// Force keeps the up-to-date test from skipping a target, so a missing file below means that
	// nothing was written.
	m_World.Cookery().SetFlags(BakeFlag_Quiet | BakeFlag_Force);
	EXPECT_TRUE(Bake("Textures/fire.png", messages));
	EXPECT_EQ(messages, std::vector<std::string>{});
	EXPECT_TRUE(FileExists(Out("A", "Textures/fire.dds")));
	EXPECT_TRUE(FileExists(Out("C", "Textures/fire.png")));
	// B wanted a TIFF and got no file, yet the bake succeeded without a message: an export that no
	// codec takes is passed over, unlike a codec that fails.
	EXPECT_FALSE(FileExists(Out("B", "Textures/fire.tif")));
	// Clears the ".tif" from the earlier bake, which would otherwise be listed at the end.
	std::filesystem::remove_all(m_World.OutPath("C"));
	CMessageStream	onlyC;
	// Index 3 is C in the order given to StartBaker; the view of one target leaves A, A2 and B out
	// of this bake.
	EXPECT_TRUE(m_World.Cookery().BakeAssetForTargets(CString("Textures/spark.tif"), m_World.Cookery().ConfigFile(), onlyC,
													   CBakeTargets(&m_World.Cookery().Targets()[3], 1), SBakeDependencyDelegate()));
	EXPECT_EQ(onlyC.Count(), 0u);
	EXPECT_EQ(OutputFiles("C"), std::vector<std::string>{});
}

// A per-asset configuration that lost what its reader could not read, a
// value or a section it names (its class misspelt, which the reader drops),
// would bake the texture other than it says: the texture is not baked, and
// the bake says what the file lost. With both read, it bakes.
TEST_F(TextureOven, APerAssetConfigurationThatLostAValueOrASectionIsNotBaked)
{
	WritePng("Textures/fire.png");
	StartBaker({ "A" });
	// The link names the lookup section, the second object in the list given to WriteConfigs. The
	// pack test links its third object as "$00000102", so the number goes with the position, and
	// reordering the objects breaks the link.
	const std::string	config = "\tExportFormat = DDS;\n\tAlsoCopyOriginalFile = false;\n\tLookupConfigs = {\n\t\t\"$00000101\",\n\t};\n";
	const std::string	lookup = "\tName = \"Glow\";\n\tDensitySrc = Alpha;\n";
	// A wrong enum name loses a value and a misspelt class loses the linked section. The third row
	// has both and expects them joined in one message; the last has neither and must bake, which
	// shows that the shared text is valid.
	const struct
	{
		const char	*m_Name;
		std::string	m_Config;
		const char	*m_Lookup;		// the section's class
		const char	*m_Lost;		// what is said of the file, null: it bakes
	}	cases[] =
	{
		{ "a value", config + "\tMipmapMode = Nope;\n", "COvenBakeConfig_TextureLookup", "has values it cannot read" },
		{ "a section", config, "COvenBakeConfig_TextureLookp", "lost links to objects its reader did not keep" },
		{ "both", config + "\tMipmapMode = Nope;\n", "COvenBakeConfig_TextureLookp", "has values it cannot read and lost links to objects its reader did not keep" },
		{ "neither", config, "COvenBakeConfig_TextureLookup", nullptr },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// Without this, an output from an earlier case could pass for one of this case or cause
		// its bake to be skipped.
		std::filesystem::remove_all(m_World.OutPath("A"));
		m_World.WriteConfigs("Textures/fire.qwcf", { { "COvenBakeConfig_Texture", c.m_Config }, { c.m_Lookup, lookup } });
		std::vector<std::string>	messages;
		EXPECT_EQ(Bake("Textures/fire.png", messages), c.m_Lost == nullptr);
		EXPECT_EQ(FileExists(Out("A", "Textures/fire.dds")), c.m_Lost == nullptr);
		if (c.m_Lost != nullptr)
		{
			// Guards the back() below, which is undefined on an empty vector.
			ASSERT_FALSE(messages.empty());
			// Only the last message is compared, so the reader may report the details of what it
			// could not read before it.
			EXPECT_EQ(messages.back(), std::string("E:[Texture] the asset config \"Textures/fire.qwcf\" ") + c.m_Lost + ": not baked");
		}
	}
}

TEST_F(TextureOven, OutputsStayInsideTheirTargets)
{
	WritePng("Textures/fire.png");
	StartBaker({ "A" });
	// The remap ignores its input and returns a fixed path. The lambda captures nothing, as it has
	// to convert to a plain function pointer.
	const SOutputPathRemap	escape = { nullptr, [](void *, const CString &) { return CString("../../escaped.png"); } };
	ASSERT_TRUE(m_World.Cookery().AddExtension(CString("png"), 0, escape, true));
	std::vector<std::string>	messages;
	EXPECT_FALSE(Bake("Textures/fire.png", messages));
	// The remapped path is taken relative to the source's folder: from "Textures", the first ".."
	// reaches the directory of A and the second leaves it. The message shows the path as it was
	// joined, with the dots still in it.
	EXPECT_EQ(messages, std::vector<std::string>{ Format("E:[Texture][       A] output path \"%s\" lies outside the output directory \"%s\"",
														 Out("A", "Textures/../../escaped.png"), Out("A", "")) });
	EXPECT_FALSE(FileExists(m_World.Root() + "/escaped.png"));
}

// The editor's bake of a small pack: PNG, TGA, TIFF, HDR and DDS sources for
// the targets "Godot_Generic" and "Editor cache", read back through the
// codecs, the density lookups sampling as a fresh build does; a second run
// bakes nothing.
TEST_F(TextureOven, PackForTheEditorTargets)
{
	WritePackImage("Textures/fire.png", *NewImage(CImage::Format_BGRA8, 64, 32, 1, 11));
	WritePackImage("Textures/smoke.tga", *NewImage(CImage::Format_BGR8, 32, 32, 1, 12));
	WritePackImage("Textures/spark.tif", *NewImage(CImage::Format_BGRA8, 16, 16, 1, 13));
	{
		// Red climbs to 31/8 = 3.875 and green to 15/4 = 3.75, beyond what an 8-bit format holds,
		// so the HDR source carries values above 1.
		std::vector<CFloat4>	sky(32 * 16);
		for (u32 i = 0; i < sky.size(); ++i)
			sky[i] = CFloat4(float(i % 32) / 8.0f, float(i / 32) / 4.0f, 0.5f, 1.0f);
		const PImage	image = NewImage(CImage::Format_Fp32RGBA, 32, 16);
		memcpy(image->m_Frames[0].m_Maps[0].m_RawData->Data(), static_cast<const void*>(sky.data()), sky.size() * sizeof(CFloat4));
		WritePackImage("Textures/sky.hdr", *image);
	}
	WritePackImage("Textures/noise.dds", *QwImagingTest::MakeImage(CImage::Format_BGRA8, CUint3(32, 32, 1), 3, 1, 14));
	// The lookup is the third object, hence the link "$00000102". The section for the editor's
	// cache sets no export format, since that target gets QWIM anyway; the one without a target
	// serves "Godot_Generic".
	Global({
		{ "COvenBakeConfig_Texture", "\tExportFormat = DDS;\n\tMipmapMode = All;\n\tExportPixelFormatStrategy = BestFitCompressed_BCn;\n\tAlsoCopyOriginalFile = false;\n" },
		{ "COvenBakeConfig_Texture", "\tBakeTarget = \"Editor cache\";\n\tMipmapMode = All;\n\tLookupConfigs = {\n\t\t\"$00000102\",\n\t};\n" },
		{ "COvenBakeConfig_TextureLookup", "\tName = \"Density\";\n\tDensitySrc = RGBA_Average;\n" },
	});
	// Written for one target only, so the fire changes to a plain PNG there while the editor's
	// cache still follows the global section.
	m_World.WriteConfigs("Textures/fire.qwcf", { { "COvenBakeConfig_Texture", "\tBakeTarget = \"Godot_Generic\";\n\tExportFormat = PNG;\n\tAlsoCopyOriginalFile = false;\n" } });
	StartBaker({ "Godot_Generic", "Editor cache" });
	const char	*sources[] = { "Textures/fire.png", "Textures/smoke.tga", "Textures/spark.tif", "Textures/sky.hdr", "Textures/noise.dds" };
	for (const char *source : sources)
	{
		std::vector<std::string>	messages;
		EXPECT_TRUE(Bake(source, messages)) << source;
		// The sky is the one source that cannot be compressed to BCn, and it warns once: the
		// section for the editor's cache asks for no compression.
		const std::vector<std::string>	expected = std::string(source) != "Textures/sky.hdr" ? std::vector<std::string>{} : std::vector<std::string>{
			"W:cannot convert convert texture from 'Fp16RGBA' to 'BCn': formats are incompatible, will keep source format." };
		EXPECT_EQ(messages, expected) << source;
	}
	EXPECT_EQ(OutputFiles("Godot_Generic"), (std::vector<std::string>{ "Textures/fire.png", "Textures/noise.dds", "Textures/sky.dds", "Textures/smoke.dds", "Textures/spark.dds" }));
	EXPECT_EQ(OutputFiles("Editor cache"), (std::vector<std::string>{ "Textures/fire.qwim", "Textures/noise.qwim", "Textures/sky.qwim", "Textures/smoke.qwim", "Textures/spark.qwim" }));

	// A full chain has floor(log2(larger side)) + 1 levels: 6 for 32, 5 for 16. The fire has a
	// single level because its own section does not ask for mipmaps. Among the compressed outputs,
	// the BGR8 smoke becomes BC1 and the BGRA8 sources BC3.
	const struct { const char *m_Output; u32 m_Format; u32 m_Levels; } generic[] =
	{
		{ "Textures/fire.png", CImage::Format_BGRA8, 1 },
		{ "Textures/smoke.dds", CImage::Format_BC1, 6 },
		{ "Textures/spark.dds", CImage::Format_BC3, 5 },
		{ "Textures/sky.dds", CImage::Format_Fp16RGBA, 6 },
		{ "Textures/noise.dds", CImage::Format_BC3, 6 },
	};
	for (const auto &g : generic)
	{
		const PImage	image = LoadImageFile(Out("Godot_Generic", g.m_Output));
		ASSERT_NE(image, nullptr) << g.m_Output;
		EXPECT_EQ(image->m_Format, g.m_Format) << g.m_Output;
		EXPECT_EQ(image->m_Frames[0].m_Maps.Count(), g.m_Levels) << g.m_Output;
	}
	// The fire keeps its pixels; the cache holds each source's own pixels, all
	// levels and one lookup that samples like one built from the source now.
	EXPECT_EQ(QwImagingTest::MapBytes(LoadImageFile(Out("Godot_Generic", "Textures/fire.png"))->m_Frames[0].m_Maps[0]),
			  QwImagingTest::MapBytes(LoadImageFile(m_World.PackPath("Textures/fire.png"))->m_Frames[0].m_Maps[0]));
	for (const char *source : sources)
	{
		SCOPED_TRACE(source);
		const PImage	original = LoadImageFile(m_World.PackPath(source));
		// The stripped view points into the longer path and is not terminated at its end, so the
		// string is built from pointer and length.
		const PImage	cached = LoadImageFile(Out("Editor cache", std::string(CFilePath::StripExtensionView(CStringView(source)).Data(),
																				   CFilePath::StripExtensionView(CStringView(source)).Length()) + ".qwim"));
		ASSERT_NE(original, nullptr);
		ASSERT_NE(cached, nullptr);
		EXPECT_EQ(cached->m_Format, original->m_Format);
		const CUint3	size = original->m_Frames[0].m_Maps[0].m_Size;
		// 31 minus the leading zeros is the floor of log2: for the fire's 64 it is 31 - 25 = 6,
		// plus the base level makes 7. The side must not be 0, for which __builtin_clz is
		// undefined.
		EXPECT_EQ(cached->m_Frames[0].m_Maps.Count(), 1 + (31u - u32(__builtin_clz(std::max(size.x(), size.y())))));
		EXPECT_EQ(QwImagingTest::MapBytes(cached->m_Frames[0].m_Maps[0]), QwImagingTest::MapBytes(original->m_Frames[0].m_Maps[0]));
		ASSERT_NE(cached->m_DensityRecords, nullptr);
		ASSERT_EQ(cached->m_DensityRecords->m_Records.Count(), 1u);
		const CImageDensityData	&baked = cached->m_DensityRecords->m_Records[0];
		EXPECT_EQ(Text(baked.m_Name.ToStringView()), "Density");
		CImageDensityData		fresh;
		SImageDensitySettings	settings;
		// These settings must describe the same density as the section's DensitySrc, RGBA_Average.
		// If one is changed without the other, the samples below drift apart.
		settings.m_Convert.m_Channel = 4;
		ASSERT_TRUE(fresh.Build(CImageSurface(original->m_Frames[0].m_Maps[0], original->m_Format), settings));
		ASSERT_EQ(baked.m_Size, fresh.m_Size);
		for (u32 i = 0; i < 64; ++i)
		{
			// The 64 points are the centres of an 8x8 grid and stay clear of 0 and 1. For i = 10,
			// u0 is 2.5/8 = 0.3125 and u1 is 1.5/8 = 0.1875.
			const float	u0 = (float(i % 8) + 0.5f) / 8.0f, u1 = (float(i / 8) + 0.5f) / 8.0f;
			// The two pairs start out different, so a Sample that returned true without writing
			// its results would fail the comparison.
			u32	bx = 0, by = 0, fx = 1, fy = 1;
			ASSERT_TRUE(baked.m_PDF.Sample(u0, u1, bx, by));
			ASSERT_TRUE(fresh.m_PDF.Sample(u0, u1, fx, fy));
			EXPECT_EQ(bx, fx);
			EXPECT_EQ(by, fy);
		}
	}

	// Everything is up to date now.
	for (const char *source : sources)
	{
		std::vector<std::string>	messages;
		EXPECT_TRUE(Bake(source, messages));
		// Both targets are skipped for each source, including the sky, whose warning does not come
		// back because nothing is converted.
		EXPECT_EQ(messages, std::vector<std::string>{ "I:[Texture] Skipped bake for 2/2 configurations: Output already up to date" }) << source;
	}
}
