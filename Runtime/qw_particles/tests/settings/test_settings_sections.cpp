// Behaviour of the General, Features, Assets, Baking, Budgets, Editor and
// Rendering sections: path purification, states, bounds, the ignore list,
// the platform list and the build versions, their change chains and what a
// dependency scan collects.
#include "settings_test_support.h"
#include "ps_effect.h"

#include "kr_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QwSettingsTest;

namespace
{
	// Passes the address of the value without any conversion, so T has to be exactly the type the
	// field stores. That is why callers wrap literals in CString: a bare literal would hand over
	// the address of a character array. The result is SetField's own answer, false for a refused
	// value.
	template<typename T>
	bool	Set(CBaseObject *object, const char *field, const T &value)
	{
		return object->SetField(object->FindFieldIndex(CStringView(field)), &value);
	}

	// Copies the strings into standard ones so that a whole list can be compared, order included,
	// and printed on failure.
	std::vector<std::string>	Texts(TMemoryView<const CString> view)
	{
		std::vector<std::string>	out;
		for (const CString &s : view)
			out.push_back(s.Empty() ? std::string() : std::string(s.Data()));
		return out;
	}

	HBO::TFieldArray<CString>	List(std::initializer_list<const char*> items)
	{
		HBO::TFieldArray<CString>	list;
		for (const char *item : items)
			list.PushBack(CString(item));
		return list;
	}

	// Counts the assertions raised while it lives (the handler skips them).
	struct SAssertCount
	{
		// Remembers the current handler and clears the counters, so a new scope starts from zero.
		// The counters are static because the handler is a plain function with no object to reach;
		// a nested instance would reset the counts of the outer one.
		SAssertCount() : m_Previous(Assert::Handler()) { s_Count = 0; s_Last.clear(); Assert::SetHandler(&Handle); }
		// Puts the earlier handler back even when a fatal expectation leaves the scope early.
		~SAssertCount() { Assert::SetHandler(m_Previous); }
		static int	Handle(const char *, const char *, u32, const char *failed, const char *, const char *)
		{
			++s_Count;
			// Keeps the text of the failed expression, so a test can tell which assertion fired
			// and not just that one did.
			s_Last = failed;
			return 2;
		}
		Assert::FHandler			m_Previous;
		static inline u32			s_Count = 0;
		static inline std::string	s_Last;
	};

	// Stands in for a listener on a change chain. It counts its calls and ignores the section
	// passed to it.
	struct SChainProbe
	{
		void	OnChanged(CProjectSettingsAssets *) { ++m_Calls; }
		u32		m_Calls = 0;
	};

	// Loads a project from text in memory, without putting a file into the world's file system.
	// The tests use it to show what loading does to a section, as opposed to setting its fields
	// one by one.
	PProjectSettings	LoadText(CSettingsWorld &world, const std::string &text)
	{
		CConstMemoryStream	stream(text.data(), u32(text.size()));
		return CProjectSettings::LoadFromStream(stream, world.m_Context, CString("project/FlarewispProject.qwproj"));
	}
}

TEST(ProjectSettingsSections, GeneralPathsAndVersion)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/general.qwproj");
	const TRefPtr<CProjectSettingsGeneral>	general = HBO::CContext::NewObject<CProjectSettingsGeneral>(file.Get());
	EXPECT_STREQ(general->m_ProjectVersion.Data(), "1.0.0.0");
	// The second template argument is the state given while the switch is off. It is 2 here and
	// drops to 0 once the version is enabled.
	EXPECT_EQ((general->_SwitchState<&CProjectSettingsGeneral::m_EnableProjectVersion, 2>()), 2u);
	ASSERT_TRUE(Set(general.Get(), "EnableProjectVersion", true));
	EXPECT_EQ((general->_SwitchState<&CProjectSettingsGeneral::m_EnableProjectVersion, 2>()), 0u);

	// Each hook purifies its own field only; an empty path stays empty.
	CString CProjectSettingsGeneral::*const	paths[] =
	{
		&CProjectSettingsGeneral::m_RootDir, &CProjectSettingsGeneral::m_PresetsDir, &CProjectSettingsGeneral::m_AnimationTracksDir,
		&CProjectSettingsGeneral::m_ThumbnailsDir, &CProjectSettingsGeneral::m_LibraryDir, &CProjectSettingsGeneral::m_RuntimeConfigsDir,
		&CProjectSettingsGeneral::m_DocumentationDir, &CProjectSettingsGeneral::m_EditorCacheDir,
	};
	// Runs parallel to the array of members above: entry i of both must mean the same path, and
	// the loops count on eight entries.
	const char	*names[] = { "RootDir", "PresetsDir", "AnimationTracksDir", "ThumbnailsDir", "LibraryDir", "RuntimeConfigsDir", "DocumentationDir", "EditorCacheDir" };
	for (u32 i = 0; i < 8; ++i)
	{
		// Assigning to the members directly bypasses SetField, so no hook runs and all eight paths
		// start out raw again for each i.
		for (u32 j = 0; j < 8; ++j)
			general.Get()->*paths[j] = CString("raw\\dir//x/");
		// Goes through SetField, so the hook of this one field runs. "Content\a/./b//" must become
		// "Content/a/b", while the seven others keep their backslash, double slash and trailing
		// slash.
		ASSERT_TRUE(Set(general.Get(), names[i], CString("Content\\a/./b//")));
		for (u32 j = 0; j < 8; ++j)
			EXPECT_STREQ((general.Get()->*paths[j]).Data(), i == j ? "Content/a/b" : "raw\\dir//x/") << names[i] << " " << names[j];
		ASSERT_TRUE(Set(general.Get(), names[i], CString()));
		EXPECT_TRUE((general.Get()->*paths[i]).Empty()) << names[i];
	}

	// Loading purifies five of the paths; the others stay as the file has them.
	const PProjectSettings	root = LoadText(world,
		"Version = 2.0.0.1;\n"
		"CProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n}\n"
		"CProjectSettingsGeneral\t$00000002\n{\n"
		"\tRootDir = \"a\\\\b/\";\n\tEditorCacheDir = \"c//d\";\n\tPresetsDir = \"e/./f\";\n\tThumbnailsDir = \"g/h/\";\n\tRuntimeConfigsDir = \"i\\\\j\";\n"
		"\tAnimationTracksDir = \"k//l\";\n\tLibraryDir = \"m/./n\";\n\tDocumentationDir = \"o/p/\";\n}\n");
	ASSERT_NE(root, nullptr);
	// In the text above a backslash is escaped once for C++ and once for the file, so RootDir is
	// read as "a\b/" and purified to "a/b".
	const CProjectSettingsGeneral	&loaded = *root->m_General.Get();
	EXPECT_STREQ(loaded.m_RootDir.Data(), "a/b");
	EXPECT_STREQ(loaded.m_EditorCacheDir.Data(), "c/d");
	EXPECT_STREQ(loaded.m_PresetsDir.Data(), "e/f");
	EXPECT_STREQ(loaded.m_ThumbnailsDir.Data(), "g/h");
	EXPECT_STREQ(loaded.m_RuntimeConfigsDir.Data(), "i/j");
	// From here on the values still hold their double slash, dot segment and trailing slash: these
	// three fields are purified when they are set but not when they are loaded.
	EXPECT_STREQ(loaded.m_AnimationTracksDir.Data(), "k//l");
	EXPECT_STREQ(loaded.m_LibraryDir.Data(), "m/./n");
	EXPECT_STREQ(loaded.m_DocumentationDir.Data(), "o/p/");
}

TEST(ProjectSettingsSections, FeaturesSwitchesStatesAndDependencies)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/features.qwproj");
	const TRefPtr<CProjectSettingsFeatures>	features = HBO::CContext::NewObject<CProjectSettingsFeatures>(file.Get());
	u32	switches = 0, paths = 0;
	// Counts the switches that are on and the strings that are empty in a new object. A new switch
	// that defaults to on, or a new empty path, changes the totals below, and so does a default
	// that is flipped.
	for (u32 i = 0; i < features->FieldCount(); ++i)
	{
		const HBO::CFieldType	type(features->FieldTypeCode(i));
		if (type.Word() == HBO::GenericType_Bool)
			switches += *static_cast<const bool*>(features->FieldData(i)) ? 1 : 0;
		else if (type.Word() == HBO::GenericType_String)
			paths += static_cast<const CString*>(features->FieldData(i))->Empty() ? 1 : 0;
	}
	EXPECT_EQ(switches, 35u);
	EXPECT_EQ(paths, 7u);

	// An attribute sampler follows its sampler; the stored value stays.
	const HBO::CFieldDefinition	*text = features->GetFieldDefinition(features->FindFieldIndex("EnableAttributeSamplerText"));
	const HBO::CFieldDefinition	*events = features->GetFieldDefinition(features->FindFieldIndex("EnableAttributeSamplerEventStream"));
	// Zero means the field is active. The sampler switch is on by default, so the text attribute
	// sampler starts active.
	EXPECT_EQ(text->InvokeCallback(features.Get()), 0u);
	EXPECT_NE(events->InvokeCallback(features.Get()), 0u);		// whatever its sampler holds
	ASSERT_TRUE(Set(features.Get(), "EnableSamplerText", false));
	EXPECT_NE(text->InvokeCallback(features.Get()), 0u);
	// Only the state has changed: the attribute sampler's own flag is still true, so it takes
	// effect again once the sampler is switched back on.
	EXPECT_TRUE(features->m_EnableAttributeSamplerText);
	// This group passes 1 as its state for off, where the project version passes 2.
	EXPECT_EQ((features->_SwitchState<&CProjectSettingsFeatures::m_EnableSamplerText, 1>()), 1u);

	// A dependency scan of the file skips the material of a renderer kind
	// that is switched off.
	ASSERT_TRUE(Set(features.Get(), "DefaultMaterialMesh", CString("Materials/Mesh.qwma")));
	ASSERT_TRUE(Set(features.Get(), "DefaultMaterialBillboard", CString("Materials/Billboard.qwma")));
	// The effect is created in the same file as the Features section, which is what brings the
	// section's materials into its scan.
	const TRefPtr<CParticleEffect>	scanner = HBO::CContext::NewObject<CParticleEffect>(file.Get());
	ASSERT_NE(scanner, nullptr);
	// The first pass shows that the mesh material is collected at all; without it, its absence in
	// the second pass would prove nothing. The billboard material is expected both times.
	for (bool meshOn : { true, false })
	{
		ASSERT_TRUE(Set(features.Get(), "EnableRendererMesh", meshOn));
		CResourceDependencyList	list;
		ASSERT_TRUE(scanner->CollectSourceResourceDependencies(list, TResourceObjectFilter()));
		std::vector<std::string>	found;
		for (const SResourceDependency &d : list)
		{
			EXPECT_EQ(d.m_Type, u32(SResourceDependency::Type_Material));
			found.push_back(d.m_Path.Data());
		}
		// The comparison depends on order: Billboard is expected before Mesh although the mesh
		// material was set first.
		const std::vector<std::string>	expected = meshOn ? std::vector<std::string>{ "Materials/Billboard.qwma", "Materials/Mesh.qwma" }
															: std::vector<std::string>{ "Materials/Billboard.qwma" };
		EXPECT_EQ(found, expected) << meshOn;
	}
	// Switching the renderer off filters the scan but leaves the stored path in place.
	EXPECT_STREQ(features->m_DefaultMaterialMesh.Data(), "Materials/Mesh.qwma");
	scanner->Unlink();
	features->Unlink();
}

TEST(ProjectSettingsSections, SpatialLayersSwitchIsPublishedByApply)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	EXPECT_TRUE(CProjectSettings::EnableSpatialLayers()) << "no project: the section's default";
	// The project has no Features section in its text, so the value that the first Apply publishes
	// has to come from a default.
	const std::string	on = "Version = 2.0.0.1;\nCProjectSettings\t$00000001\n{\n}\n";
	const PProjectSettings	root = LoadText(world, on);
	ASSERT_NE(root, nullptr);
	root->Apply();
	EXPECT_TRUE(CProjectSettings::EnableSpatialLayers());		// the section's default
	ASSERT_TRUE(Set(root->m_Features.Get(), "EnableSpatialLayers", false));
	// The static answer is published by Apply, so the changed section is applied once more before
	// the value is read.
	root->Apply();
	EXPECT_FALSE(CProjectSettings::EnableSpatialLayers());
	// The published value is global and outlives the project object. Resetting it also keeps the
	// switched-off state from leaking into tests that run later in the same process.
	CProjectSettings::ResetGlobals();
	EXPECT_TRUE(CProjectSettings::EnableSpatialLayers()) << "back to the default";
}

TEST(ProjectSettingsSections, AssetsIgnoreList)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/assets.qwproj");
	const TRefPtr<CProjectSettingsAssets>	assets = HBO::CContext::NewObject<CProjectSettingsAssets>(file.Get());
	// One ignore text with the prefixes it must parse into, and paths with the expected answer.
	// Newlines, a typed backslash followed by n, and semicolons all act as separators in the
	// cases; empty pieces vanish, and the entries come out as purified paths.
	struct SCase
	{
		const char					*m_Text;
		std::vector<std::string>	m_Entries;
		std::vector<std::pair<const char*, bool>>	m_Paths;
	};
	// The match is a plain text prefix that ignores case. "Editor" therefore also covers
	// "EditorStuff/x.qwfx", but not "Content/Editor/x.png", where it is not at the start, nor
	// "Edito", which is shorter. The last case changes one letter in the last, middle and first
	// segment in turn.
	const SCase	cases[] =
	{
		{ "", {}, { { "Editor/x.png", false }, { "", false } } },
		{ "/Editor", { "Editor" }, { { "editor/cache/x.png", true }, { "EDITOR", true }, { "EditorStuff/x.qwfx", true }, { "Content/Editor/x.png", false }, { "Edito", false } } },
		{ "Temp\\nBuild", { "Temp", "Build" }, { { "build/out.qwb", true }, { "temp", true } } },
		{ "Temp\nBuild", { "Temp", "Build" }, {} },
		{ ";;Temp;;Build;", { "Temp", "Build" }, {} },
		{ "\n\nTemp\n", { "Temp" }, {} },
		{ "a\nb;c\nd", { "a\nb", "c", "d" }, { { "c/x", true }, { "a", false } } },
		{ "Dir\\Sub/;./Other//Deep", { "Dir/Sub", "Other/Deep" }, { { "dir/sub/f.png", true }, { "Other/Deep", true }, { "Dir", false } } },
		{ "/;.", { "/", "." }, {} },		// purified to nothing: kept as typed
		{ "Content/Textures/Cache", { "Content/Textures/Cache" },
		  { { "content/TEXTURES/cache/a.png", true }, { "Content/Textures/Cach", false }, { "Content/Textures/Cachx/a", false },
			{ "Content/Texturez/Cache/a", false }, { "Kontent/Textures/Cache/a", false } } },
	};
	for (const SCase &c : cases)
	{
		// Setting the field runs the parser, and the new list replaces that of the previous case,
		// so the cases can share one object.
		ASSERT_TRUE(Set(assets.Get(), "IgnoredPaths", CString(c.m_Text)));
		EXPECT_EQ(Texts(assets->IgnoredPathPrefixes()), c.m_Entries) << c.m_Text;
		for (const auto &p : c.m_Paths)
			EXPECT_EQ(assets->IsPathIgnored(CStringView(p.first)), p.second) << c.m_Text << " / " << p.first;
	}

	// A path that is not pure asserts, then is tested all the same.
	ASSERT_TRUE(Set(assets.Get(), "IgnoredPaths", CString("Editor")));
	{
		// The backslash makes the first path impure, so it raises one assertion and is still
		// recognised as ignored. The second path is pure, and the count has to stay at 1.
		SAssertCount	asserts;
		EXPECT_TRUE(assets->IsPathIgnored(CStringView("Editor\\x.png")));
		EXPECT_EQ(SAssertCount::s_Count, 1u);
		// Compares the source text of the asserted condition, so rewording that condition in
		// IsPathIgnored means changing this line too.
		EXPECT_EQ(SAssertCount::s_Last, "CFilePath::IsPure(path)");
		EXPECT_FALSE(assets->IsPathIgnored(CStringView("Content/x.png")));
		EXPECT_EQ(SAssertCount::s_Count, 1u);
	}

	// The chains: one call per change of an extension list or of the ignore
	// list; the picker's list tells nobody.
	SChainProbe	extensions, ignored;
	// The chain calls back into the probe through the pointer given here, so the probe has to live
	// for as long as the section's fields are being set.
	ASSERT_TRUE(assets->m_OnExtensionsChanged.Add(CProjectSettingsAssets::CChangeChain::Make<SChainProbe, &SChainProbe::OnChanged>(&extensions)));
	ASSERT_TRUE(assets->m_OnIgnoredPathsChanged.Add(CProjectSettingsAssets::CChangeChain::Make<SChainProbe, &SChainProbe::OnChanged>(&ignored)));
	ASSERT_TRUE(Set(assets.Get(), "EffectExtensions", List({ "qwfx" })));
	EXPECT_EQ(extensions.m_Calls, 1u);
	// Both extension lists report to the same chain, so its count goes from 1 to 2.
	ASSERT_TRUE(Set(assets.Get(), "RendererInterfaceExtensions", List({ "qwri" })));
	EXPECT_EQ(extensions.m_Calls, 2u);
	ASSERT_TRUE(Set(assets.Get(), "AssetPickerIgnoredPaths", List({ "Temp" })));
	EXPECT_EQ(extensions.m_Calls, 2u);
	EXPECT_EQ(ignored.m_Calls, 0u);
	ASSERT_TRUE(Set(assets.Get(), "IgnoredPaths", CString("Temp")));
	EXPECT_EQ(ignored.m_Calls, 1u);
	EXPECT_EQ(extensions.m_Calls, 2u);
	assets->Unlink();

	// A loaded section has its list parsed.
	const PProjectSettings	root = LoadText(world,
		"Version = 2.0.0.1;\nCProjectSettings\t$00000001\n{\n\tAssets = \"$00000002\";\n}\n"
		"CProjectSettingsAssets\t$00000002\n{\n\tIgnoredPaths = \"/Temp;Editor/Cache\";\n}\n");
	ASSERT_NE(root, nullptr);
	// The leading slash of "/Temp" is gone, so loading parses the list in the same way as setting
	// the field.
	EXPECT_EQ(Texts(root->m_Assets->IgnoredPathPrefixes()), (std::vector<std::string>{ "Temp", "Editor/Cache" }));
	EXPECT_TRUE(root->m_Assets->IsPathIgnored(CStringView("editor/cache/a.qwim")));
}

TEST(ProjectSettingsSections, BakingPlatforms)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/baking.qwproj");
	const TRefPtr<CProjectSettingsBaking>	baking = HBO::CContext::NewObject<CProjectSettingsBaking>(file.Get());
	// Must exist before the list is set, because the parser runs inside SetField and logs its
	// errors there.
	CLogScope	log;
	// Empty pieces between colons are skipped, so "x64::out" and ":Mobile:Bake/Mobile:" are
	// accepted. An entry must leave exactly a name and a path: "x64:" has one piece, and
	// "x64:C:/out" has three because of the drive's colon.
	ASSERT_TRUE(Set(baking.Get(), "PlatformSettingsList", List({ "x64:../../Build_Desktop", "x64::out", "x64:", "x64:C:/out", ":Mobile:Bake/Mobile:", "" })));
	std::vector<std::string>	parsed;
	for (const SProjectPlatform &p : baking->ParsedPlatforms())
		parsed.push_back(std::string(p.m_Name.Data()) + "|" + p.m_BakePath.Data());
	// The same platform name may appear more than once; both x64 entries are kept, in the order of
	// the list.
	EXPECT_EQ(parsed, (std::vector<std::string>{ "x64|../../Build_Desktop", "x64|out", "Mobile|Bake/Mobile" }));
	const std::vector<std::string>	errors = log->At(LogLevel_Error);
	ASSERT_EQ(errors.size(), 3u);		// "x64:", "x64:C:/out" and the empty entry
	for (const std::string &e : errors)
		EXPECT_EQ(e, "Unexpected format in platform string: must be of the form \"platform_name:baking_path\"");
	// The text list is stored as typed.
	EXPECT_EQ(baking->m_PlatformSettingsList.Count(), 6u);
	// Unlike the build versions, the platform list is not normalised: all six entries stay, the
	// refused ones included, and the double colon is still there.
	EXPECT_STREQ(baking->m_PlatformSettingsList[1].Data(), "x64::out");
	baking->Unlink();
}

TEST(ProjectSettingsSections, BakingBuildVersions)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/versions.qwproj");
	const TRefPtr<CProjectSettingsBaking>	baking = HBO::CContext::NewObject<CProjectSettingsBaking>(file.Get());
	// Tags are split at commas, trimmed and stripped of exact duplicates, so "ios" and "iOS" both
	// stay. Inner blanks and a leading digit become underscores, which turns "5G" into "_G". A
	// bare name becomes its own tag, and pieces after a second colon are dropped, so "Trail:a:b"
	// keeps only a.
	ASSERT_TRUE(Set(baking.Get(), "BuildVersions", List({
		"Mobile : android , ios,android, ,iOS", "Release", "Fast Build", "Only:,,,", "::", "Release:other",
		"Console: Play Station 5 , 5G", ":", "Trail:a:b", "Empty: , ,, ," })));
	// Rewritten in place (the hook does not run again), empty entries removed.
	EXPECT_EQ(Texts(baking->m_BuildVersions.View()), (std::vector<std::string>{
		"Mobile : android, ios, iOS", "Release: Release", "Fast Build: Fast_Build", "Only", "Release: other",
		"Console: Play_Station_5, _G", "Trail: a", "Empty" }));
	// Flattens each record to its name, a bar and its tags. The ten entries leave eight texts, as
	// "::" and ":" have no name, and seven records, as the second Release entry adds none.
	std::vector<std::string>	records;
	for (const SProjectBuildVersion &v : baking->ParsedBuildVersions())
	{
		std::string	r = std::string(v.m_Name.Data()) + "|";
		for (const CString &tag : v.m_Tags)
			r += std::string(tag.Data()) + ",";
		records.push_back(r);
	}
	// One record per name, the first entry's tags; the name as typed.
	EXPECT_EQ(records, (std::vector<std::string>{ "Mobile |android,ios,iOS,", "Release|Release,", "Fast Build|Fast_Build,", "Only|",
												   "Console|Play_Station_5,_G,", "Trail|a,", "Empty|" }));
	// Parsing again keeps the normal form, except that a name left without
	// tags is a bare name again, which is its own tag.
	EXPECT_TRUE(baking->ParseBuildVersions());
	EXPECT_EQ(Texts(baking->m_BuildVersions.View()), (std::vector<std::string>{
		"Mobile : android, ios, iOS", "Release: Release", "Fast Build: Fast_Build", "Only: Only", "Release: other",
		"Console: Play_Station_5, _G", "Trail: a", "Empty: Empty" }));
	// The second parse has to rebuild the records rather than append to them, so their number
	// stays at seven.
	EXPECT_EQ(baking->ParsedBuildVersions().Count(), records.size());
	baking->Unlink();

	// A loaded section is parsed (and normalised) before the loader returns.
	const PProjectSettings	root = LoadText(world,
		"Version = 2.0.0.1;\nCProjectSettings\t$00000001\n{\n\tBaking = \"$00000002\";\n}\n"
		"CProjectSettingsBaking\t$00000002\n{\n\tPlatformSettingsList = { \"x64:Build\" };\n\tBuildVersions = { \"Fast Build\", \"::\" };\n}\n");
	ASSERT_NE(root, nullptr);
	// The platforms are there without any field being set by hand, so they can only come from
	// parsing during the load.
	ASSERT_EQ(root->m_Baking->ParsedPlatforms().Count(), 1u);
	EXPECT_STREQ(root->m_Baking->ParsedPlatforms()[0].m_BakePath.Data(), "Build");
	EXPECT_EQ(Texts(root->m_Baking->m_BuildVersions.View()), (std::vector<std::string>{ "Fast Build: Fast_Build" }));
}

TEST(ProjectSettingsSections, BoundsAndStates)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/bounds.qwproj");
	const TRefPtr<CProjectSettingsBudgets>		budgets = HBO::CContext::NewObject<CProjectSettingsBudgets>(file.Get());
	const TRefPtr<CProjectSettingsEditor>		editor = HBO::CContext::NewObject<CProjectSettingsEditor>(file.Get());
	const TRefPtr<CProjectSettingsRendering>	rendering = HBO::CContext::NewObject<CProjectSettingsRendering>(file.Get());
	struct SFloatCase { CBaseObject *m_Object; const char *m_Field; float m_Value; bool m_Accepted; };
	// The rows run in order on shared objects, and an accepted value stays for the rows that
	// follow. When 5.5 is refused for ExposureValue, the field must still hold the -5.0 of the row
	// before it.
	const SFloatCase	floats[] =
	{
		{ budgets.Get(), "TextureBudget_MemoryHigh", -1.0f, false }, { budgets.Get(), "TextureBudget_MemoryHigh", 0.0f, true },
		{ budgets.Get(), "EffectBudget_MemoryMed", 100.0f, true },		// above its high threshold: nothing orders them
		{ rendering.Get(), "ExposureValue", 5.0f, true }, { rendering.Get(), "ExposureValue", -5.0f, true }, { rendering.Get(), "ExposureValue", 5.5f, false },
		{ rendering.Get(), "DistortionIntensity", 0.05f, false }, { rendering.Get(), "DistortionIntensity", 0.1f, true },
		{ rendering.Get(), "BloomIntensity", 1000.0f, true }, { rendering.Get(), "BloomIntensity", -0.5f, false },
		{ editor.Get(), "WindScale", -3.0f, true },
	};
	for (const SFloatCase &c : floats)
	{
		const u32	index = c.m_Object->FindFieldIndex(CStringView(c.m_Field));
		// Read before the attempt, so that a refused value can be shown to leave the field
		// unchanged instead of being clamped to the bound.
		const float	before = *static_cast<const float*>(c.m_Object->FieldData(index));
		EXPECT_EQ(c.m_Object->SetField(index, &c.m_Value), c.m_Accepted) << c.m_Field << " " << c.m_Value;
		EXPECT_EQ(*static_cast<const float*>(c.m_Object->FieldData(index)), c.m_Accepted ? c.m_Value : before) << c.m_Field << " " << c.m_Value;
	}
	struct SUintCase { CBaseObject *m_Object; const char *m_Field; u32 m_Value; bool m_Accepted; };
	// OverdrawUpperRange has a lower bound of 1, so 0 is refused and 1 accepted, while
	// BloomRenderPassCount and AudioSampleCount do accept 0.
	const SUintCase	uints[] =
	{
		{ budgets.Get(), "MeshBudget_TrianglesMed", 0, true }, { rendering.Get(), "OverdrawUpperRange", 0, false },
		{ rendering.Get(), "OverdrawUpperRange", 1, true }, { rendering.Get(), "BloomRenderPassCount", 0, true },
		{ editor.Get(), "AudioSpectrumMinFreq", 50000, true }, { editor.Get(), "AudioSampleCount", 0, true },
	};
	for (const SUintCase &c : uints)
	{
		const u32	index = c.m_Object->FindFieldIndex(CStringView(c.m_Field));
		const u32	before = *static_cast<const u32*>(c.m_Object->FieldData(index));
		EXPECT_EQ(c.m_Object->SetField(index, &c.m_Value), c.m_Accepted) << c.m_Field;
		EXPECT_EQ(*static_cast<const u32*>(c.m_Object->FieldData(index)), c.m_Accepted ? c.m_Value : before) << c.m_Field;
	}
	// Depends on the row above that set the minimum to 50000: the minimum may exceed the maximum,
	// as neither field is checked against the other.
	EXPECT_GT(editor->m_AudioSpectrumMinFreq, editor->m_AudioSpectrumMaxFreq);
	EXPECT_EQ(budgets->m_VectorFieldBudget_ResolutionMed, CInt4(32, 32, 32, 16));
	EXPECT_EQ(budgets->m_VectorFieldBudget_ResolutionHigh, CInt4(65, 65, 65, 32));

	// Budget thresholds: state 2 while their group is off, 0 once it is on.
	EXPECT_EQ((budgets->_SwitchState<&CProjectSettingsBudgets::m_MeshBudgetsEnabled, 2>()), 2u);
	const HBO::CFieldDefinition	*flag = budgets->GetFieldDefinition(budgets->FindFieldIndex("MeshBudgetsEnabled"));
	// The switch itself has no state callback, so it stays editable while its group is off;
	// otherwise the group could not be turned on again.
	EXPECT_FALSE(flag->Properties().m_IsIgnored.Present());
	ASSERT_TRUE(Set(budgets.Get(), "MeshBudgetsEnabled", true));
	EXPECT_EQ((budgets->_SwitchState<&CProjectSettingsBudgets::m_MeshBudgetsEnabled, 2>()), 0u);
	// Asks the thresholds through their own callbacks, which shows that each is really tied to
	// this switch and not just that the state function works.
	for (const char *field : { "MeshBudget_TrianglesMed", "MeshBudget_TrianglesHigh", "MeshBudget_MemoryMed", "MeshBudget_MemoryHigh" })
		EXPECT_EQ(budgets->GetFieldDefinition(budgets->FindFieldIndex(CStringView(field)))->InvokeCallback(budgets.Get()), 0u) << field;

	// Tone-mapped and ACES fields by tone-mapping type.
	struct SToneCase { s32 m_Type; u32 m_Tone, m_ACES; };
	// Type 0 makes both groups inactive, with state 1 for the tone-mapped fields and 2 for the
	// ACES ones. Type 1 activates the tone-mapped fields alone, and type 2 activates both.
	for (const SToneCase &c : { SToneCase{ 0, 1, 2 }, SToneCase{ 1, 0, 2 }, SToneCase{ 2, 0, 0 } })
	{
		ASSERT_TRUE(Set(rendering.Get(), "ToneMappingType", c.m_Type));
		EXPECT_EQ(rendering->_ToneMappedState(), c.m_Tone) << c.m_Type;
		EXPECT_EQ(rendering->_ACESState(), c.m_ACES) << c.m_Type;
	}
	budgets->Unlink();
	editor->Unlink();
	rendering->Unlink();
}
