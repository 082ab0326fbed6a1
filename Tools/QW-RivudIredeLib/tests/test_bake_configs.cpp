// Bake configurations: the base fields, the classes and their registration,
// the extension filter, the gathering of one file's configurations, the
// choice per target, the per-asset file's name, and the prepared command
// lines following the fields.
#include "baker_test_world.h"

#include "RivudIrede_Oven_Font.h"
#include "RivudIrede_Oven_StraightCopy.h"

#include "hbo_class_definition.h"
#include "hbo_internals.h"

using namespace QwBakerTest;

namespace
{
	class BakeConfigs_ : public testing::Test
	{
	protected:
		// A failed load is recorded here without stopping the test, and the null handle is
		// returned. Object() dereferences the file it is given, so each test asserts its handles
		// are not null before calling it.
		PBaseObjectFile	Load(const char *path)
		{
			PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString(path));
			EXPECT_NE(file, nullptr) << path;
			return file;
		}
		// The index is the object's place in the file, which the tests take to be its place in the
		// list given to WriteConfigs. The cast is unchecked, so this serves only files that hold
		// bake configurations. The result is a plain pointer, so the caller keeps the file handle
		// alive while using it.
		COvenBakeConfig_Base	*Object(const PBaseObjectFile &file, u32 index) { return static_cast<COvenBakeConfig_Base*>(file->Objects()[index].Get()); }

		// Declared before the world, so it is constructed first and destroyed last: the world and
		// its context are gone before the class registrations end.
		CBakerLibraries	m_Libraries;
		CBakeWorld		m_World;
	};
}

TEST_F(BakeConfigs_, TheBaseFieldsInEveryClass)
{
	struct SField { const char *m_Name; u32 m_Type; const char *m_Category; const char *m_Help; };
	const char	*kNoOverride = "The other configurations which inherit from this one do not override this command line?";
	// The order is part of the test: row i is compared with Field(i), so a field added, removed or
	// moved in the base class has to be changed here at the same place.
	const SField	fields[] =
	{
		{ "UsePerAssetCommandLine_PreBake", HBO::GenericType_Bool, "Internal", kNoOverride },
		{ "UsePerAssetCommandLine", HBO::GenericType_Bool, "Internal", kNoOverride },
		{ "OverrideDefaultBakeWithCmdline", HBO::GenericType_Bool, "Internal", "Do not execute default baking, only the CommandLine_* commands" },
		{ "ExtensionFilter", HBO::GenericType_String, "Internal", "Only choose this config if asset matches the filter" },
		{ "BakeTarget", HBO::GenericType_String, "Bake", "Contains the name of the build target this config applies to. An empty string means all build targets" },
		{ "CommandLine_PreBake_Windows", HBO::GenericType_String, "Bake.Advanced", "On Windows, Pre-bake command line" },
		{ "CommandLine_PreBake_Linux", HBO::GenericType_String, "Bake.Advanced", "On Linux, Pre-bake command line" },
		{ "CommandLine_PreBake_MacOsX", HBO::GenericType_String, "Bake.Advanced", "On Macosx, Pre-bake command line" },
		{ "CommandLine_Windows", HBO::GenericType_String, "Bake.Advanced", "On Windows, Post-bake command line" },
		{ "CommandLine_Linux", HBO::GenericType_String, "Bake.Advanced", "On Linux, Post-bake command line" },
		{ "CommandLine_MacOsX", HBO::GenericType_String, "Bake.Advanced", "On Macosx, Post-bake command line" },
		{ "AlwaysMkdirTarget", HBO::GenericType_Bool, "Bake.Advanced", "Always create the $(TargetDir) directory chain just after CommandLine_PreBake, even if OverrideDefaultBakeWithCmdline" },
		{ "Description", HBO::GenericType_StringLocalized, "General", "Asset description" },
	};
	// Fatal, because without the registration the handlers and definitions read just below would
	// be of no use.
	ASSERT_TRUE(m_Libraries.m_Ok);
	// The handler and definition pointers are copied while the classes are registered. After
	// UnregisterBakerClasses the copies are stale, so the loop that follows it reads m_Name alone.
	const struct { const char *m_Name; HBO::CHandler *m_Handler; HBO::CClassDefinition *m_Def; } classes[] =
	{
		{ "COvenBakeConfig_Base", COvenBakeConfig_Base::m_Handler, COvenBakeConfig_Base::m_ClassDefinition },
		{ "COvenBakeConfig_StraightCopy", COvenBakeConfig_StraightCopy::m_Handler, COvenBakeConfig_StraightCopy::m_ClassDefinition },
		{ "COvenBakeConfig_Audio", COvenBakeConfig_Audio::m_Handler, COvenBakeConfig_Audio::m_ClassDefinition },
		{ "COvenBakeConfig_Font", COvenBakeConfig_Font::m_Handler, COvenBakeConfig_Font::m_ClassDefinition },
	};
	for (const auto &c : classes)
	{
		SCOPED_TRACE(c.m_Name);
		ASSERT_NE(c.m_Def, nullptr);
		EXPECT_EQ(HBO::CInternals::FindHandler(CStringView(c.m_Name)), c.m_Handler);
		// The same thirteen fields are expected of the derived classes as of the base: they
		// inherit them and add none. The check is fatal because the loop below indexes up to 12.
		ASSERT_EQ(c.m_Def->FieldCount(), 13u);
		for (u32 i = 0; i < 13; ++i)
		{
			const HBO::CFieldDefinition	*f = c.m_Def->Field(i);
			EXPECT_STREQ(f->Name(), fields[i].m_Name);
			EXPECT_EQ(f->Type().SubType(), fields[i].m_Type) << fields[i].m_Name;
			EXPECT_STREQ(f->Category(), fields[i].m_Category) << fields[i].m_Name;
			EXPECT_STREQ(f->Properties().m_Description, fields[i].m_Help) << fields[i].m_Name;
		}
		// Declared defaults: both "use per-asset" switches on, the rest off or empty.
		const PBaseObject	object = HBO::CContext::NewObjectFromHandler(c.m_Handler, nullptr, nullptr);
		ASSERT_NE(object, nullptr);
		const COvenBakeConfig_Base	*config = static_cast<const COvenBakeConfig_Base*>(object.Get());
		// Read through the base pointer, so the same members are checked in each of the four
		// classes, and a derived class that changed an inherited default would fail here.
		EXPECT_TRUE(config->m_UsePerAssetCommandLine_PreBake && config->m_UsePerAssetCommandLine);
		EXPECT_FALSE(config->m_OverrideDefaultBakeWithCmdline || config->m_AlwaysMkdirTarget);
		EXPECT_TRUE(config->m_ExtensionFilter.Empty() && config->m_BakeTarget.Empty() && config->m_CommandLine_Linux.Empty());
	}
	// Audio is a StraightCopy, which is itself a Base. This is why gathering has to compare exact
	// classes: a kind-of test would let the copy oven pick up audio configurations too.
	PBaseObject	audio = HBO::CContext::NewObjectFromHandler(COvenBakeConfig_Audio::m_Handler, nullptr, nullptr);
	EXPECT_TRUE(HBO::IsKindOf(COvenBakeConfig_StraightCopy::m_Handler, audio.Get()));
	EXPECT_TRUE(HBO::IsKindOf(COvenBakeConfig_Base::m_Handler, audio.Get()));
	// The last live object is released before its class is withdrawn. Those of the loop above
	// already went at the end of each round.
	audio = nullptr;

	// Withdrawn at shutdown, derived classes first; registered again for the scope's end.
	UnregisterBakerClasses();
	for (const auto &c : classes)
		EXPECT_EQ(HBO::CInternals::FindHandler(CStringView(c.m_Name)), nullptr) << c.m_Name;
	EXPECT_EQ(COvenBakeConfig_Base::m_Handler, nullptr);
	EXPECT_TRUE(RegisterBakerClasses());
	EXPECT_NE(COvenBakeConfig_Audio::m_Handler, nullptr);
}

TEST(BakeConfigsPaths, ExtensionsAndPerAssetFiles)
{
	// Only a dot in the last path component counts, and the last one there: "archive.tar.gz" gives
	// "gz", while "dir.v2/noext" has no extension. The per-asset name replaces a non-empty
	// extension and otherwise appends ".qwcf" to the whole name, so "trailing." keeps its dot and
	// becomes "trailing..qwcf".
	const struct { const char *m_Source, *m_Extension, *m_PerAsset; } cases[] =
	{
		{ "Textures/fire.png", "png", "Textures/fire.qwcf" },
		{ "archive.tar.gz", "gz", "archive.tar.qwcf" },
		{ "fonts/title", "", "fonts/title.qwcf" },
		{ "dir.v2/noext", "", "dir.v2/noext.qwcf" },
		{ "Sounds/.hidden", "hidden", "Sounds/.qwcf" },
		{ "trailing.", "", "trailing..qwcf" },
	};
	for (const auto &c : cases)
	{
		EXPECT_EQ(Text(BakeConfigs::AssetExtension(CStringView(c.m_Source))), c.m_Extension) << c.m_Source;
		EXPECT_STREQ(BakeConfigs::PerAssetConfigPath(CString(c.m_Source)).Str(), c.m_PerAsset) << c.m_Source;
	}
}

TEST_F(BakeConfigs_, MatchesExtension)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	const PBaseObject	object = HBO::CContext::NewObjectFromHandler(COvenBakeConfig_StraightCopy::m_Handler, nullptr, nullptr);
	COvenBakeConfig_Base	*config = static_cast<COvenBakeConfig_Base*>(object.Get());
	// An empty filter accepts everything, even an asset without extension. Any other filter must
	// equal the extension exactly: case counts, a leading dot is not dropped, and "png" does not
	// accept "pngx".
	const struct { const char *m_Filter, *m_Extension; bool m_Match; } cases[] =
	{
		{ "", "png", true }, { "", "", true },
		{ "png", "png", true }, { "PNG", "png", false }, { ".png", "png", false },
		{ "png", "", false }, { "png", "pngx", false }, { "gz", "gz", true },
	};
	for (const auto &c : cases)
	{
		// Assigned straight to the member, without SetField: the filter is read at each call and
		// needs no preparation, unlike the command lines.
		config->m_ExtensionFilter = CString(c.m_Filter);
		EXPECT_EQ(config->MatchesExtension(CStringView(c.m_Extension)), c.m_Match) << c.m_Filter << " / " << c.m_Extension;
		EXPECT_EQ(config->MatchesExtension(CString(c.m_Extension)), c.m_Match);
	}
}

TEST_F(BakeConfigs_, GatheringAndTheChoiceOfEachTarget)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	// The trailing numbers are the indices passed to Object() below, so a configuration inserted
	// in the middle shifts the expectations after it.
	m_World.WriteConfigs("Config/global.qwcf", {
		{ "COvenBakeConfig_StraightCopy", "\tBakeTarget = \"godot_generic\";\n" },		// 0
		{ "COvenBakeConfig_Audio", "" },												// 1 derived class: never gathered here
		{ "COvenBakeConfig_Base", "" },													// 2 base class: neither
		{ "COvenBakeConfig_StraightCopy", "\tExtensionFilter = \"PNG\";\n" },			// 3 filtered out
		{ "COvenBakeConfig_StraightCopy", "\tExtensionFilter = \"png\";\n" },			// 4 the default
		{ "COvenBakeConfig_StraightCopy", "" },											// 5 gathered, never chosen
		{ "COvenBakeConfig_StraightCopy", "\tBakeTarget = \"Mobile\";\n" },				// 6
	});
	m_World.WriteConfigs("Textures/fire.qwcf", {
		{ "COvenBakeConfig_StraightCopy", "\tBakeTarget = \"mobile\";\n" },				// 0
	});
	m_World.WriteConfigs("Textures/smoke.qwcf", {
		{ "COvenBakeConfig_StraightCopy", "\tBakeTarget = \"other\";\n" },				// 0
		{ "COvenBakeConfig_StraightCopy", "" },											// 1 per-asset default
	});
	const PBaseObjectFile	global = Load("Config/global.qwcf");
	const PBaseObjectFile	fire = Load("Textures/fire.qwcf");
	const PBaseObjectFile	smoke = Load("Textures/smoke.qwcf");
	ASSERT_TRUE(global != nullptr && fire != nullptr && smoke != nullptr);

	CBakeConfigList			globals;
	// For a "png" asset, entries 1 and 2 fall out by class and 3 by its filter, as "PNG" is not
	// "png". Of the four left, 4 and 5 name no target; the first of them in file order becomes the
	// default.
	COvenBakeConfig_Base	*globalDefault = BakeConfigs::GatherConfigs<COvenBakeConfig_StraightCopy>(global, CString("Textures/fire.png"), globals);
	EXPECT_EQ(globalDefault, Object(global, 4));
	// The gathered list keeps the file's order and includes the default itself as well as the
	// configurations naming a target.
	const std::vector<COvenBakeConfig_Base*>	expected = { Object(global, 0), Object(global, 4), Object(global, 5), Object(global, 6) };
	EXPECT_EQ(std::vector<COvenBakeConfig_Base*>(globals.begin(), globals.end()), expected);
	CBakeConfigList	audio;
	// The same file seen by the audio oven: only the exact Audio class is taken, and having
	// neither filter nor target it is the default too.
	EXPECT_EQ(BakeConfigs::GatherConfigs<COvenBakeConfig_Audio>(global, CString("a.wav"), audio), Object(global, 1));
	EXPECT_EQ(audio.Count(), 1u);

	CBakeConfigList			fireList, smokeList;
	COvenBakeConfig_Base	*fireDefault = BakeConfigs::GatherConfigs<COvenBakeConfig_StraightCopy>(fire, CString("Textures/fire.png"), fireList);
	COvenBakeConfig_Base	*smokeDefault = BakeConfigs::GatherConfigs<COvenBakeConfig_StraightCopy>(smoke, CString("Textures/smoke.png"), smokeList);
	// The only configuration beside fire.png names a target, so there is no per-asset default, and
	// ChooseConfig has to accept null for it.
	EXPECT_EQ(fireDefault, nullptr);
	EXPECT_EQ(smokeDefault, Object(smoke, 1));
	// Four steps, the first hit winning: per-asset configuration of the target, per-asset default,
	// global configuration of the target, global default. "MOBILE" matches both fire's entry 0 and
	// global entry 6, and the per-asset one is taken; "Desktop" matches nothing and falls through
	// to global entry 4.
	const struct { const char *m_Target; bool m_Smoke; COvenBakeConfig_Base *m_Chosen; } cases[] =
	{
		{ "Godot_Generic", false, Object(global, 0) },	// the global one of that target, names compared without case
		{ "MOBILE", false, Object(fire, 0) },			// the per-asset one first
		{ "Desktop", false, Object(global, 4) },		// only configurations with other targets: the global default serves
		{ "Godot_Generic", true, Object(smoke, 1) },	// a per-asset default beats a global configuration of that very target
		{ "Other", true, Object(smoke, 0) },
	};
	for (const auto &c : cases)
	{
		const CBakeConfigList	&assets = c.m_Smoke ? smokeList : fireList;
		EXPECT_EQ(BakeConfigs::ChooseConfig(CString(c.m_Target), assets.View(), c.m_Smoke ? smokeDefault : fireDefault, globals.View(), globalDefault), c.m_Chosen)
			<< c.m_Target << (c.m_Smoke ? " smoke" : " fire");
	}
	// An oven's default is created only when its exact class is missing.
	const u32	count = global->ObjectCount();
	// True means that the file now has such a configuration, not that one was created: the object
	// count stays as it was.
	EXPECT_TRUE(BakeConfigs::CreateDefaultConfigIFN(COvenBakeConfig_StraightCopy::m_Handler, global));
	EXPECT_EQ(global->ObjectCount(), count);
	// No Font object is in the file yet, so one is appended at index count, after the existing
	// objects, whose indices do not move.
	EXPECT_TRUE(BakeConfigs::CreateDefaultConfigIFN(COvenBakeConfig_Font::m_Handler, global));
	ASSERT_EQ(global->ObjectCount(), count + 1);
	EXPECT_EQ(global->Objects()[count]->GetHandler(), COvenBakeConfig_Font::m_Handler);
	EXPECT_FALSE(BakeConfigs::CreateDefaultConfigIFN(COvenBakeConfig_Font::m_Handler, PBaseObjectFile()));
}

TEST_F(BakeConfigs_, PreparedLinesFollowTheFields)
{
	ASSERT_TRUE(m_Libraries.m_Ok);
	// The doubled backslash puts a tab escape into the configuration file itself, so the loaded
	// value starts with a real tab. Together with the spaces around the Windows line this shows
	// that preparing trims both kinds of blank.
	m_World.WriteConfigs("Config/lines.qwcf", {
		{ "COvenBakeConfig_StraightCopy",
		  "\tCommandLine_PreBake_Windows = \"  win.exe $(InputPath) \";\n"
		  "\tCommandLine_PreBake_Linux = \"\\ttrue $(BakeKey)\";\n"
		  "\tCommandLine_MacOsX = \"mac $(TargetDir)\";\n" },
	});
	const PBaseObjectFile	file = Load("Config/lines.qwcf");
	ASSERT_NE(file, nullptr);
	COvenBakeConfig_Base	*config = Object(file, 0);
	typedef COvenBakeConfig_Base	C;
	// Prepared when the object linked.
	EXPECT_STREQ(config->PreparedCommandLine(C::System_Windows, true).m_Text.Str(), "win.exe $(InputPath)");
	// One bit per macro, at the position given by the macro's enumerator. The text keeps its
	// macros unexpanded, since their values are known only when an asset is baked.
	EXPECT_EQ(config->PreparedCommandLine(C::System_Windows, true).m_UsedMacros, 1u << BakeCommands::Macro_InputPath);
	// Without arguments the line of the running system is returned; the Linux text expected here
	// ties this test to Linux.
	EXPECT_STREQ(config->PreBakeCommandLine().m_Text.Str(), "true $(BakeKey)");
	EXPECT_EQ(config->PreBakeCommandLine().m_UsedMacros, 1u << BakeCommands::Macro_BakeKey);
	EXPECT_STREQ(config->PreparedCommandLine(C::System_MacOsX, false).m_Text.Str(), "mac $(TargetDir)");
	// CommandLine_Linux was not given in the file, and an unset field prepares to an empty line.
	EXPECT_TRUE(config->PostBakeCommandLine().Empty());

	// Members changed behind the object model's back stay unprepared until a
	// field of their system is assigned: then both lines of that system follow.
	config->m_CommandLine_PreBake_Linux = CString("linux-pre");
	config->m_CommandLine_PreBake_Windows = CString("windows-pre");
	const CString	post("linux-post $(SelfDir)");
	// SetField takes a pointer to the new value. Assigning the post-bake field prepares the
	// pre-bake line of Linux as well, so the direct change to "linux-pre" becomes visible now.
	ASSERT_TRUE(config->SetField(config->FindFieldIndex(CStringView("CommandLine_Linux")), &post));
	EXPECT_STREQ(config->PreBakeCommandLine().m_Text.Str(), "linux-pre");
	EXPECT_STREQ(config->PostBakeCommandLine().m_Text.Str(), "linux-post $(SelfDir)");
	EXPECT_EQ(config->PostBakeCommandLine().m_UsedMacros, 1u << BakeCommands::Macro_SelfDir);
	// The Windows member already reads "windows-pre", but no Windows field was assigned, so the
	// line prepared at load is still returned.
	EXPECT_STREQ(config->PreparedCommandLine(C::System_Windows, true).m_Text.Str(), "win.exe $(InputPath)");
	EXPECT_STREQ(config->PreparedCommandLine(C::System_MacOsX, false).m_Text.Str(), "mac $(TargetDir)");
	// Position 9 is the row of CommandLine_Linux in the table of base fields, counted from zero.
	EXPECT_EQ(COvenBakeConfig_Base::FindFieldIndex(CStringView("CommandLine_Linux")), 9u);
}
