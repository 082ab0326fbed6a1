// The object-file oven: encodings and copies, the up-to-date test with the
// files' own dependencies, commands in place of the production, path remaps,
// editor-object stripping, configurations per target, failures, and the
// dependencies it reports.
#include "baker_test_objects.h"

#include "RivudIrede_ObjectFiles.h"
#include "RivudIrede_Oven_HBO.h"

#include "hbo_serializer_binary.h"
#include "ps_annotation.h"
#include "kr_stream.h"
#include "kr_string_utils.h"

#include <filesystem>

using namespace QwBakerTest;

namespace
{
	const char	kSource[] = "Anims/walk.qwan";

	// Fixture around one world, which holds the pack's sources and an output tree for each target.
	// A test writes its sources, then calls Start for the global configuration, the targets and
	// the ovens, then bakes through m_World and checks the result with Output and ReadBack. Tests
	// that need a fresh world for each case build their own CBakeWorld and share just the classes
	// and the reader.
	class HBOOven : public testing::Test
	{
	protected:
		// A fatal assertion in SetUp keeps GoogleTest from running the test body, so no test goes
		// on when the classes failed to register.
		void	SetUp() override { ASSERT_TRUE(m_Classes.m_Ok); }

		void	WriteSource(const char *path, bool binary, const FBuildObjects &build)
		{
			// The assertion returns from this helper and not from the calling test, which goes on;
			// the streamed path tells which source could not be written.
			ASSERT_TRUE(WriteObjectFile(m_World.PackPath(path), binary, build)) << path;
		}
		// One plain object with a texture path.
		static void	OneObject(CBaseObjectFile &file)
		{
			SetText(*NewTestObject(file, "walk"), "Texture", "Textures/walk.png");
		}

		// The global file of `configs` ("COvenBakeConfig_HBO" objects'
		// fields), the targets, the ovens; commands allowed.
		void	Start(const std::vector<std::string> &configs, std::initializer_list<const char*> targets = { "A" }, std::initializer_list<const char*> ovens = { "hbo" })
		{
			std::vector<std::pair<std::string, std::string>>	objects;
			for (const std::string &fields : configs)
				objects.push_back({ "COvenBakeConfig_HBO", fields });
			m_World.WriteConfigs("Config/RivudIrede.qwcf", objects);
			for (const char *t : targets)
				m_World.AddTarget(t);
			// The configuration file and the targets are in place before the ovens start. On
			// failure the assertion leaves the helper here, before bake commands are allowed.
			ASSERT_TRUE(m_World.Start(ovens));
			m_World.Cookery().SetBakeCommandsAllowed(true);
		}

		PBaseObjectFile	ReadBack(const std::string &physicalPath) { return m_Reader.Read(physicalPath); }
		std::string	Output(const char *target = "A", const char *relative = kSource) const { return m_World.OutPath(target, relative); }

		// The length 4 is passed because the third byte is zero: built from the bare literal, the
		// string would end after two bytes and no file would compare equal. The size check comes
		// first, so an output shorter than four bytes counts as not binary.
		static bool	IsBinary(const std::string &bytes) { return bytes.size() >= 4 && bytes.compare(0, 4, std::string("\x11\x0B\x00\xCA", 4)) == 0; }

		// Declared before the world and the reader, so it is constructed before them and destroyed
		// after them; objects they still hold at the end of a test never outlive their classes.
		CBakerTestClasses		m_Classes;
		CBakeWorld				m_World;
		CObjectFileReader		m_Reader;
	};
}

// Bakes the same one-object file under a different configuration in each case and judges the
// output in separate ways: its bytes against the source, its leading bytes for the encoding, and
// its objects and generator once read back.
TEST_F(HBOOven, EncodingsAndCopies)
{
	struct SCase
	{
		const char	*m_Name;
		bool		m_SourceBinary;
		std::string	m_Fields;
		// Added to BakeFlag_Quiet when the case runs.
		u32			m_Flags;
		bool		m_Copied;		// byte for byte
		bool		m_Binary;
	};
	// A case that leaves out a field tests its default. The first names no BakeMode and a text
	// source comes out binary. "stripping rewrites" names no RemoveEditorNodes, so stripping is
	// on: the file is written anew although it holds no editor object, and LeaveAsIs then just
	// means that it stays text.
	const SCase	cases[] =
	{
		{ "text to binary, nothing stripped", false, "\tRemoveEditorNodes = false;\n", 0, false, true },
		{ "binary left as is", true, "\tBakeMode = LeaveAsIs;\n\tRemoveEditorNodes = false;\n", 0, true, true },
		{ "text left as is", false, "\tBakeMode = LeaveAsIs;\n\tRemoveEditorNodes = false;\n", 0, true, false },
		{ "always rewritten", true, "\tBakeMode = LeaveAsIs;\n\tRemoveEditorNodes = false;\n", BakeFlag_RewriteObjectFiles, false, true },
		{ "binary to text", true, "\tBakeMode = Text;\n\tRemoveEditorNodes = false;\n", 0, false, false },
		{ "stripping rewrites", false, "\tBakeMode = LeaveAsIs;\n", 0, false, false },
		// A processed file is never copied: the copy would lose what changed.
		{ "remapping rewrites", true, "\tBakeMode = LeaveAsIs;\n\tRemoveEditorNodes = false;\n\tExtensionsRemap = {\n\t\t\"png=dds\",\n\t};\n", 0, false, true },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// A new world for each case, so that an output of the case before can't pass for one that
		// is up to date.
		CBakeWorld			world;
		ASSERT_TRUE(WriteObjectFile(world.PackPath(kSource), c.m_SourceBinary, &OneObject));
		world.WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_HBO", c.m_Fields } });
		world.AddTarget("A");
		ASSERT_TRUE(world.Start({ "hbo" }));
		world.Cookery().SetFlags(BakeFlag_Quiet | c.m_Flags);
		CMessageStream	messages;
		EXPECT_TRUE(world.Bake(kSource, messages));
		EXPECT_EQ(Messages(messages), std::vector<std::string>{});
		const std::string	source = ReadFile(world.PackPath(kSource)), output = ReadFile(world.OutPath("A", kSource));
		// Compared in both directions: a case that expects a rewrite fails when the output equals
		// the source byte for byte.
		EXPECT_EQ(output == source, c.m_Copied);
		EXPECT_EQ(IsBinary(output), c.m_Binary);
		const PBaseObjectFile	file = ReadBack(world.OutPath("A", kSource));
		ASSERT_NE(file, nullptr);
		EXPECT_EQ(ObjectNames(*file), std::vector<std::string>{ "walk" });
		// A rewritten file says the baker made it.
		EXPECT_EQ(file->Generator() == HBO::CSerializerBinary::kGeneratorBake, !c.m_Copied);
		// Reached by "binary to text" and "stripping rewrites", the two cases that write new text.
		// There the generator must also be readable in the file itself, not just through the
		// loader.
		if (!c.m_Binary && !c.m_Copied)
		{
			EXPECT_NE(output.find("Generator = BAKER;\n"), std::string::npos);
		}
		// The reader belongs to the fixture and outlives this case's world, so it lets go of the
		// files it read before the next case starts.
		m_Reader.Clear();
	}
}

// Bakes once for two targets, then runs steps that each shift file times or flags and bake again.
// The messages tell what happened: a skip reports how many of the two configurations it left
// alone, and a bake of both reports nothing.
TEST_F(HBOOven, UpToDateWithTheFilesDependencies)
{
	WriteSource(kSource, false, &OneObject);
	// OneObject names this path in its Texture field, which makes the file a dependency of the
	// source.
	m_World.Write("Textures/walk.png", "png");
	Start({ "" }, { "A", "B" });
	CCookery	&cookery = m_World.Cookery();
	// The sources in the past; the outputs and what changes after them in
	// the future, each step's later than the one before.
	const long long	old = time(nullptr) + 1000;
	// With `old` 1000 seconds ahead of the clock, this puts both files 99000 seconds in the past,
	// so the outputs of the first bake, stamped with the current time, are newer than what they
	// were made from.
	for (const char *path : { kSource, "Textures/walk.png" })
		SetFileTime(m_World.PackPath(path), old - 100000);
	CMessageStream	messages;
	// Fatal, because the steps below change the times of the outputs this bake writes.
	ASSERT_TRUE(m_World.Bake(kSource, messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{});
	const std::string	skipped = "I:[BaseObject] Skipped bake for %d/2 configurations: Output already up to date";
	// Uses the text above as the format, so skip(1) expects "1/2 configurations". The total of 2
	// is fixed in the text and matches the two targets given to Start.
	const auto	skip = [&](int n) { char t[256]; snprintf(t, sizeof(t), skipped.c_str(), n); return std::vector<std::string>{ t }; };
	const auto	outputsAt = [&](long long t) { for (const char *target : { "A", "B" }) SetFileTime(Output(target), t); };
	struct SStep
	{
		const char				*m_Name;
		std::function<void()>	m_Change;
		std::vector<std::string>	m_Messages;
	};
	// The order matters, as each step starts from the files the last one left. Outputs at old + 10
	// are skipped; with B removed, A is still skipped and B is baked. The configuration at old +
	// 20 beats outputs at old + 10, and loses to outputs at old + 25. The texture at old + 40
	// beats outputs at old + 30. At old + 50 the outputs are newest again, so without
	// BakeFlag_Force the last step would skip both.
	const SStep	steps[] =
	{
		{ "nothing changed", [&] { outputsAt(old + 10); }, skip(2) },
		{ "one output gone", [&] { std::filesystem::remove(Output("B")); }, skip(1) },
		// The texture's own configuration file is newer than the outputs.
		{ "a dependency's configuration", [&] { outputsAt(old + 10); m_World.Write("Textures/walk.qwcf", "Version = 2.0.0.1;\n"); SetFileTime(m_World.PackPath("Textures/walk.qwcf"), old + 20); }, {} },
		{ "outputs newer again", [&] { outputsAt(old + 25); }, skip(2) },
		{ "a newer dependency", [&] { outputsAt(old + 30); SetFileTime(m_World.PackPath("Textures/walk.png"), old + 40); }, {} },
		{ "forced", [&] { outputsAt(old + 50); cookery.SetFlags(BakeFlag_Quiet | BakeFlag_Force); }, {} },
	};
	for (const SStep &step : steps)
	{
		SCOPED_TRACE(step.m_Name);
		step.m_Change();
		CMessageStream	again;
		EXPECT_TRUE(m_World.Bake(kSource, again));
		EXPECT_EQ(Messages(again), step.m_Messages);
		EXPECT_TRUE(FileExists(Output("A")) && FileExists(Output("B")));
	}
	// The forced bake wrote both outputs again.
	struct stat	st;
	ASSERT_EQ(stat(Output("A").c_str(), &st), 0);
	// A rewritten output carries the current time, about 1000 seconds before `old`; one left alone
	// would still show the old + 50 that the last step gave it.
	EXPECT_LT(st.st_mtime, old + 50);
}

// The commands run `true`, which ignores its arguments, writes nothing and succeeds. With the
// production replaced, the bake therefore succeeds without an output, and the log is the evidence
// that both commands ran.
TEST_F(HBOOven, CommandsInPlaceOfTheProduction)
{
	WriteSource(kSource, false, &OneObject);
	Start({ "\tOverrideDefaultBakeWithCmdline = true;\n\tCommandLine_PreBake_Linux = \"true pre $(TargetPath)\";\n\tCommandLine_Linux = \"true post\";\n" });
	CBakeLogFile	log;
	CMessageStream	messages;
	EXPECT_TRUE(m_World.Bake(kSource, messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{});
	EXPECT_FALSE(FileExists(Output()));
	// Not even the output's folder is made when commands take the place of the production.
	EXPECT_FALSE(FileExists(m_World.OutPath("A", "Anims")));
	const std::string	trace = log.Text();
	// $(TargetPath) must have been expanded to the full output path before the command was logged.
	EXPECT_NE(trace.find("-> \"true pre " + Output() + "\"\n"), std::string::npos) << trace;
	EXPECT_NE(trace.find("-> \"true post\"\n"), std::string::npos);
	EXPECT_EQ(trace.find("FAILED"), std::string::npos);
}

// Puts one value of each kind into the source's fields, bakes with two ovens and a path callback,
// and compares every field after reading the output back.
TEST_F(HBOOven, RemapsThePathsInside)
{
	WriteSource(kSource, false, [](CBaseObjectFile &file)
	{
		CBakeTestObject	*o = NewTestObject(file, "walk");
		SetText(*o, "Texture", "Textures/Walk.PNG");
		// A null link among the fields, which the walk over the object has to pass without
		// failing.
		AddLink(*o, "Links", nullptr);
		SetText(*o, "Label", "Textures/label.png");
		// Looks like a path but is the object's name. It has to stay as it is, and the lookup
		// after the bake finds the object by it.
		SetText(*o, "Name", "walk.png");
		HBO::TFieldArray<CString>	paths;
		paths.PushBack(CString("Fonts/Sans.ttf"));
		paths.PushBack(CString("Textures/a.tga"));
		// An empty entry and, after it, a path without extension: both must come through unchanged
		// and keep their places in the array.
		paths.PushBack(CString());
		paths.PushBack(CString("Textures/noext"));
		paths.PushBack(CString("Textures/b.PnG"));
		ASSERT_TRUE(o->SetField(o->FindFieldIndex("Textures"), &paths));
	});
	// "tga" has no "=": it remaps nothing. The font oven names its outputs.
	Start({ "\tExtensionsRemap = {\n\t\t\"tga\",\n\t\t\"png=dds\",\n\t\t\"PNG=never\",\n\t};\n" }, { "A" }, { "hbo", "font" });
	// The cast relies on the order given to Start: "hbo" is first in that list, so oven 0 is the
	// object-file oven.
	COven_HBO	*oven = static_cast<COven_HBO*>(m_World.Cookery().Oven(0));
	// Returns false to leave a path alone and true once it has changed it. Here just paths under
	// "Fonts/" get a new prefix; the others go on to the extension rules unchanged.
	oven->m_PathRemap.m_Function = [](void *, CString &path)
	{
		if (!Strings::StartsWith(path.View(), CStringView("Fonts/")))
			return false;
		path = CString("Shared/") + path;
		return true;
	};
	CMessageStream	messages;
	EXPECT_TRUE(m_World.Bake(kSource, messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{});
	const PBaseObjectFile	file = ReadBack(Output());
	ASSERT_NE(file, nullptr);
	const CBakeTestObject	*o = FindTestObject(*file, "walk.png");
	ASSERT_NE(o, nullptr);
	// "PNG" matches "png=dds" whatever its case, and the first matching entry wins, so "PNG=never"
	// has no effect.
	EXPECT_EQ(Text(o->m_Texture.View()), "Textures/Walk.dds");
	std::vector<std::string>	paths;
	for (const CString &p : o->m_Textures)
		paths.push_back(Text(p.View()));
	// The first entry shows both remaps on one path: the callback puts "Shared/" in front, and the
	// font oven turns "ttf" into "qwfm".
	EXPECT_EQ(paths, (std::vector<std::string>{ "Shared/Fonts/Sans.qwfm", "Textures/a.tga", "", "Textures/noext", "Textures/b.dds" }));
	EXPECT_EQ(Text(o->m_Label.View()), "Textures/label.png");		// no path semantic
}

TEST_F(HBOOven, StripsEditorObjectsAndWhatOnlyTheyHold)
{
	// keep -> shared <- note1 -> own1 -> own2 -> note1 (a cycle back);
	// note2 -> held <- keep2; an annotation; note3 -> note3's own, which the
	// later note4 also links: by then note3 is gone, so it goes with note4.
	const FBuildObjects	build = [](CBaseObjectFile &file)
	{
		// Objects are created in the order in which the survivors are expected below; the third
		// argument marks an editor object.
		CBakeTestObject	*keep = NewTestObject(file, "keep"), *shared = NewTestObject(file, "shared");
		CBakeTestObject	*note1 = NewTestObject(file, "note1", true), *own1 = NewTestObject(file, "own1"), *own2 = NewTestObject(file, "own2");
		CBakeTestObject	*note2 = NewTestObject(file, "note2", true), *held = NewTestObject(file, "held"), *keep2 = NewTestObject(file, "keep2");
		HBO::CContext::NewObjectFromHandler(CAnnotation::m_Handler, nullptr, &file);
		CBakeTestObject	*note3 = NewTestObject(file, "note3", true), *both = NewTestObject(file, "both"), *note4 = NewTestObject(file, "note4", true);
		SetLink(*keep, "Link", shared);
		AddLink(*note1, "Links", shared);
		AddLink(*note1, "Links", own1);
		SetLink(*own1, "Link", own2);
		// This link back comes from an object that is itself to go, so it must not keep note1, nor
		// through it own1 and own2, in the file.
		SetLink(*own2, "Link", note1);
		SetLink(*note2, "Link", held);
		AddLink(*keep2, "Links", held);
		SetLink(*note3, "Link", both);
		SetLink(*note4, "Link", both);
	};
	WriteSource(kSource, true, build);
	WriteSource("Anims/kept.qwan", true, build);
	// A configuration beside the asset switches stripping off for this copy alone, which gives an
	// unstripped bake of the same objects to compare with.
	m_World.WriteConfigs("Anims/kept.qwcf", { { "COvenBakeConfig_HBO", "\tRemoveEditorNodes = false;\n" } });
	Start({ "" });
	CMessageStream	messages;
	EXPECT_TRUE(m_World.Bake(kSource, messages));
	EXPECT_TRUE(m_World.Bake("Anims/kept.qwan", messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>{});
	const PBaseObjectFile	stripped = ReadBack(Output());
	ASSERT_NE(stripped, nullptr);
	EXPECT_EQ(ObjectNames(*stripped), (std::vector<std::string>{ "keep", "shared", "held", "keep2" }));
	// Compares pointers within the loaded file: after its neighbours are gone, keep2's link must
	// still lead to the surviving held.
	EXPECT_EQ(FindTestObject(*stripped, "keep2")->m_Links[0].Get(), FindTestObject(*stripped, "held"));
	const PBaseObjectFile	kept = ReadBack(Output("A", "Anims/kept.qwan"));
	ASSERT_NE(kept, nullptr);
	// Eleven test objects and the annotation. Stripping removes eight of them, which leaves the
	// four named above.
	EXPECT_EQ(kept->ObjectCount(), 12u);

	// The same file as removing the objects one by one from a fresh load.
	const PBaseObjectFile	one = ReadBack(m_World.PackPath(kSource));
	ASSERT_NE(one, nullptr);
	for (const char *name : { "own1", "own2", "note1", "note2", "note3", "both", "note4" })
		FindTestObject(*one, name)->RemoveFromFile();
	one->FindFirstObjectOfClass(CAnnotation::m_Handler)->RemoveFromFile();
	// The baked file names the baker as its generator, so the file made by hand needs the same
	// mark or the bytes would differ.
	one->SetGenerator(HBO::CSerializerBinary::kGeneratorBake);
	const std::string	byHand = m_World.Root() + "/by_hand.qwan";
	ASSERT_TRUE(one->Write(CString(byHand.c_str()), true));
	// Equality byte for byte checks more than the names: order, links and field values must also
	// come out the same as with single removals.
	EXPECT_EQ(ReadFile(byHand), ReadFile(Output()));
}

// Checks which configuration a target gets when the global file and the asset's own file both
// offer some. The encoding of each output gives the answer away.
TEST_F(HBOOven, ConfigurationsPerTarget)
{
	// Global: one per target name and a default, all binary; the asset's
	// file: Text for "mobile" (its case differs from the target's), and in
	// the first case a default leaving the text source as it is.
	struct SCase
	{
		const char	*m_Name;
		std::vector<std::pair<std::string, std::string>>	m_AssetConfigs;
		bool		m_OtherBinary;		// target "Other": the asset default (a copy), else the global default
	};
	// In the first case "Other" takes the asset's default although the global file has one with
	// that very name: the asset's file goes first. In the second the asset offers "Other" nothing,
	// so it falls back to the global file, whose configurations all bake to binary.
	const SCase	cases[] =
	{
		{ "with an asset default", { { "COvenBakeConfig_HBO", "\tBakeTarget = \"mobile\";\n\tBakeMode = Text;\n" },
									 { "COvenBakeConfig_HBO", "\tBakeMode = LeaveAsIs;\n\tRemoveEditorNodes = false;\n" } }, false },
		{ "without", { { "COvenBakeConfig_HBO", "\tBakeTarget = \"mobile\";\n\tBakeMode = Text;\n" } }, true },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		CBakeWorld			world;
		ASSERT_TRUE(WriteObjectFile(world.PackPath(kSource), false, &OneObject));
		world.WriteConfigs("Config/RivudIrede.qwcf", { { "COvenBakeConfig_HBO", "\tBakeTarget = \"Mobile\";\n" }, { "COvenBakeConfig_HBO", "" },
														 { "COvenBakeConfig_HBO", "\tBakeTarget = \"Other\";\n" } });
		world.WriteConfigs("Anims/walk.qwcf", c.m_AssetConfigs);
		world.AddTarget("Mobile");
		world.AddTarget("Other");
		ASSERT_TRUE(world.Start({ "hbo" }));
		CMessageStream	messages;
		EXPECT_TRUE(world.Bake(kSource, messages));
		EXPECT_EQ(Messages(messages), std::vector<std::string>{});
		const std::string	mobile = ReadFile(world.OutPath("Mobile", kSource)), other = ReadFile(world.OutPath("Other", kSource));
		// The ten characters that open a text object file, so "Mobile" took the asset's Text
		// configuration in both cases.
		EXPECT_EQ(mobile.compare(0, 10, "Version = "), 0);
		EXPECT_EQ(IsBinary(other), c.m_OtherBinary);
		EXPECT_EQ(other == ReadFile(world.PackPath(kSource)), !c.m_OtherBinary);
	}
}

// Runs through bakes that must fail, each with its own message stream so that its errors can be
// compared alone.
TEST_F(HBOOven, Failures)
{
	WriteSource(kSource, false, &OneObject);
	m_World.Write("Anims/broken.qwan", "Version = 2.0.0.1;\nCBakeTestObject\t$00000001\n{\n\tName = \"unterminated;\n");
	WriteSource("Anims/escape.qwsa", false, &OneObject);
	Start({ "" }, { "A" });
	CCookery	&cookery = m_World.Cookery();
	// A stale output of a source that no longer loads goes.
	WriteFile(Output("A", "Anims/broken.qwan"), "stale");
	// Older than the source just written, so the bake can't skip the file as up to date and has to
	// try to load it.
	SetFileTime(Output("A", "Anims/broken.qwan"), 1000000000);
	CMessageStream	broken;
	EXPECT_FALSE(m_World.Bake("Anims/broken.qwan", broken));
	// Loading may report errors of its own first, so the oven's message is looked for at the end
	// of the list.
	ASSERT_GE(broken.Count(), 1u);
	EXPECT_EQ(Messages(broken).back(), "E:[BaseObject] error loading source asset file");
	EXPECT_FALSE(FileExists(Output("A", "Anims/broken.qwan")));

	CMessageStream	missing, noConfig, nullConfig, outside;
	EXPECT_FALSE(m_World.Bake("Anims/none.qwan", missing));
	EXPECT_EQ(Messages(missing), std::vector<std::string>{ "E:[BaseObject] could not find source asset" });
	EXPECT_FALSE(cookery.BakeAsset(CString(kSource), PBaseObjectFile(), nullConfig, SBakeDependencyDelegate()));
	EXPECT_EQ(Messages(nullConfig), std::vector<std::string>{ "E:[BaseObject] null configuration file: cannot bake asset" });
	// Configurations for other targets only.
	COvenBakeConfig_Base	*global = static_cast<COvenBakeConfig_Base*>(cookery.ConfigFile()->FindFirstObjectOfClass(COvenBakeConfig_HBO::m_Handler).Get());
	// Changes the loaded configuration in memory. It is the only one, so target A is left with
	// none that fits.
	global->m_BakeTarget = CString("Elsewhere");
	EXPECT_FALSE(m_World.Bake(kSource, noConfig));
	EXPECT_EQ(Messages(noConfig), std::vector<std::string>{ "E:[BaseObject] unable to resolve config file: cannot bake asset" });
	// Undone so that the bake below finds its configuration again and fails for its path instead.
	global->m_BakeTarget = CString();
	// An output name climbing out of the target's folder is refused.
	SOutputPathRemap	climb;
	// Gives the same climbing name for any source, whatever path it is handed.
	climb.m_Function = [](void *, const CString &) { return CString("../../escape.qwsa"); };
	ASSERT_TRUE(cookery.AddExtension(CString("qwsa"), 0, climb, true));
	EXPECT_FALSE(m_World.Bake("Anims/escape.qwsa", outside));
	ASSERT_EQ(outside.Count(), 1u);
	// rfind from position 0 tests whether the message starts with this text; the path that follows
	// is not compared. The target's name is padded to eight characters.
	EXPECT_EQ(Messages(outside)[0].rfind("E:[BaseObject][       A] output path \"", 0), 0u);
	EXPECT_FALSE(FileExists(m_World.Root() + "/escape.qwsa"));
	EXPECT_FALSE(FileExists(m_World.Root() + "/out/escape.qwsa"));
}

// Follows dependencies through files on disk, then within a file in memory, then as a bake reports
// them.
TEST_F(HBOOven, DependenciesOfObjectFiles)
{
	// a -> b (through Texture) -> c (through a 16-bit path); the editor note
	// and the transient field name files that are no dependencies.
	WriteSource("Anims/a.qwan", false, [](CBaseObjectFile &file)
	{
		CBakeTestObject	*o = NewTestObject(file, "a");
		SetText(*o, "Texture", "Anims/b.qwsa");
		SetText(*o, "Label", "Anims/label.qwan");
		SetText(*NewTestObject(file, "note", true), "Texture", "Anims/note.qwan");
	});
	WriteSource("Anims/b.qwsa", true, [](CBaseObjectFile &file)
	{
		CBakeTestObject	*o = NewTestObject(file, "b");
		SetText(*o, "Sound", "Sounds/c.qwan");
		HBO::TFieldArray<CString>	paths;
		// Names the file the search starts from, so the references form a circle that the search
		// has to end by itself.
		paths.PushBack(CString("Anims/a.qwan"));
		paths.PushBack(CString("/abs/x.png"));
		ASSERT_TRUE(o->SetField(o->FindFieldIndex("Textures"), &paths));
	});
	WriteSource("Sounds/c.qwan", false, &OneObject);
	Start({ "" });
	CCookery		&cookery = m_World.Cookery();
	TArray<CString>	dependencies;
	CBakeLogFile	log;
	EXPECT_TRUE(cookery.GetAssetDependencies(CString("Anims/a.qwan"), dependencies));
	std::vector<std::string>	found;
	for (const CString &d : dependencies)
		found.push_back(Text(d.View()));
	// b comes from a, then a and c from b, then the texture from c. Each path appears once, a is
	// listed because b names it, and the texture is reported although no such file was written.
	EXPECT_EQ(found, (std::vector<std::string>{ "Anims/b.qwsa", "Anims/a.qwan", "Sounds/c.qwan", "Textures/walk.png" }));
	EXPECT_EQ(log.Text(), "[Cookery] dependency \"/abs/x.png\" lies outside the pack root: ignored\n");
	// Nothing stays loaded in the cookery's context.
	EXPECT_EQ(m_World.Context().FindFile(CString("Anims/b.qwsa")), nullptr);
	TArray<CString>	none;
	EXPECT_FALSE(cookery.GetAssetDependencies(CString("Anims/none.qwan"), none));

	// In memory: the editor object counts only with BakeFlag_EditorObjects;
	// the transient field never.
	const PBaseObjectFile	file = m_World.Context().FindOrCreateFile(CString("Anims/memory.qwan"));
	CBakeTestObject	*o = NewTestObject(*file, "o");
	SetText(*o, "Origin", "Anims/origin.png");
	SetText(*o, "Texture", "Anims/t.png");
	SetText(*NewTestObject(*file, "n", true), "Texture", "Anims/n.png");
	// Without the flag just t.png counts; with it the editor object's n.png makes two. The first
	// entry is t.png both times.
	for (const u32 flags : { 0u, u32(BakeFlag_EditorObjects) })
	{
		cookery.SetFlags(BakeFlag_Quiet | flags);
		TArray<CString>	paths;
		EXPECT_TRUE(cookery.GatherFileDependencies(*file, paths));
		EXPECT_EQ(paths.Count(), flags != 0 ? 2u : 1u);
		EXPECT_EQ(Text(paths[0].View()), "Anims/t.png");
	}
	// Takes the file out of memory again before the bake below uses the same context.
	file->Unload();

	// A processed file tells the bake's delegate its (remapped) dependencies.
	std::vector<std::string>	told;
	SBakeDependencyDelegate		delegate;
	delegate.m_Object = &told;
	// The delegate hands m_Object back as the first argument, so `told` has to live until the bake
	// has returned.
	delegate.m_Function = [](void *object, const CString &path) { static_cast<std::vector<std::string>*>(object)->push_back(Text(path.View())); };
	CMessageStream	messages;
	// Drops BakeFlag_EditorObjects, which the last round of the loop left set; otherwise the
	// editor note's path could be reported too.
	cookery.SetFlags(BakeFlag_Quiet);
	EXPECT_TRUE(cookery.BakeAsset(CString("Anims/a.qwan"), cookery.ConfigFile(), messages, delegate));
	EXPECT_EQ(told, (std::vector<std::string>{ "Anims/b.qwsa", "Anims/a.qwan", "Sounds/c.qwan", "Textures/walk.png" }));
}
