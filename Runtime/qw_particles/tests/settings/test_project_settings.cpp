// The project settings root and its sections: loading (missing sections,
// files without a root), saving, resetting, names, applying the Scene
// section, the LOD parameters, the scene parameters medium collections take,
// and the written form of a default Scene.
#include "settings_test_support.h"
#include "ps_units.h"
#include "ps_global_constants.h"
#include "ps_mediums.h"

#include "kr_message_stream.h"
#include "kr_stream.h"

#include <gtest/gtest.h>

using namespace QwSettingsTest;

namespace
{
	// SetField reads its value through an untyped pointer, so the named field must be a link
	// field. The result is passed on for the caller to check.
	bool	Link(CBaseObject *object, const char *field, CBaseObject *target)
	{
		const HBO::PLinkValue	link(target);
		return object->SetField(object->FindFieldIndex(CStringView(field)), &link);
	}

	// A project file made in the default context: a root linking a Scene
	// (custom frame, centimetres) and a Constants section with two items.
	std::vector<u8>	PartialProject(bool binary, bool withRoot = true)
	{
		// The file belongs to the scratch object and is only borrowed here. The bytes are returned
		// by value, so they outlive both.
		QwParticlesTest::CScratchFile	scratch("tests/partial.qwproj");
		CBaseObjectFile	*file = scratch.Get();
		const TRefPtr<CProjectSettingsScene>	scene = HBO::CContext::NewObject<CProjectSettingsScene>(file);
		// Frame 4 selects the custom frame, which Apply turns into User_Frame_0.
		scene->m_CoordinateFrame = 4;
		scene->m_CoordinateFrameAxisX = Axis_Forward;
		scene->m_DistanceUnits = Units::Distance_Centimeter;
		const TRefPtr<CProjectSettingsConstants>	constants = HBO::CContext::NewObject<CProjectSettingsConstants>(file);
		HBO::TFieldArray<HBO::PLinkValue>	items;
		// The second name breaks the identifier rule on purpose: the section then has two items
		// but a table of one, and tests below check both counts.
		for (const char *name : { "gameplay.lives", "bad..name" })
		{
			const TRefPtr<CProjectSettingsConstantItem>	item = HBO::CContext::NewObject<CProjectSettingsConstantItem>(file);
			item->m_Name = CString(name);
			item->m_Value = 3;
			items.PushBack(HBO::PLinkValue(item.Get()));
		}
		constants->SetField(CProjectSettingsConstants::FindFieldIndex("Constants"), &items);
		// Without a root the same sections are written but nothing links them, which is the
		// readable but unusable project LoadFailures needs.
		if (withRoot)
		{
			const TRefPtr<CProjectSettings>	root = HBO::CContext::NewObject<CProjectSettings>(file);
			EXPECT_TRUE(Link(root.Get(), "Scene", scene.Get()) && Link(root.Get(), "Constants", constants.Get()));
		}
		// Setting the Constants field above registered "gameplay.lives" in the process-wide lists.
		// Without this reset a test could not tell what Apply registers from what building the
		// file left behind.
		CProjectSettings::ResetGlobals();
		return QwParticlesTest::WriteFile(file, binary);
	}

	// The stream reads straight from the caller's bytes, which have to last only for the call. The
	// path names the file in the context and turns up in the loader's messages.
	PProjectSettings	Load(CSettingsWorld &world, const std::vector<u8> &bytes, const char *path = "project/FlarewispProject.qwproj")
	{
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		return CProjectSettings::LoadFromStream(stream, world.m_Context, CString(path));
	}
}

TEST(ProjectSettings, LoadCreatesTheMissingSectionsInOrder)
{
	for (bool binary : { false, true })
	{
		// A new world for each written form: its destructor unloads the files and resets the
		// globals, so the binary pass starts from the same state as the text pass.
		CSettingsWorld	world;
		ASSERT_TRUE(world.m_Scope.m_Ok);
		const PProjectSettings	root = Load(world, PartialProject(binary));
		ASSERT_NE(root, nullptr) << binary;
		EXPECT_TRUE(root->HasAllSections());
		// Kept from the file.
		EXPECT_EQ(root->m_Scene->m_CoordinateFrame, 4);
		EXPECT_EQ(root->m_Scene->m_CoordinateFrameAxisX, s32(Axis_Forward));
		EXPECT_EQ(root->m_Scene->m_DistanceUnits, s32(Units::Distance_Centimeter));
		EXPECT_EQ(root->m_Constants->ConstantTable().Count(), 1u);			// rebuilt after loading
		EXPECT_EQ(GlobalConstants::All().Count(), 0u);						// loading registers nothing
		// Created with their defaults, appended to the file in declaration order.
		EXPECT_FLOAT_EQ(root->m_LOD->m_MinDistance, 5.0f);
		EXPECT_FLOAT_EQ(root->m_LOD->m_MaxDistance, 200.0f);
		EXPECT_FLOAT_EQ(root->m_LOD->m_MinMinDistance, 2.0f);
		const TArray<PBaseObject>	&objects = root->File()->Objects();
		// Of the eleven sections, Scene and Constants came from the file, which leaves these nine
		// to create.
		const HBO::CHandler	*created[] = { CProjectSettingsGeneral::m_Handler, CProjectSettingsLOD::m_Handler, CProjectSettingsFeatures::m_Handler,
										   CProjectSettingsAssets::m_Handler, CProjectSettingsBudgets::m_Handler, CProjectSettingsBaking::m_Handler,
										   CProjectSettingsEditor::m_Handler, CProjectSettingsRendering::m_Handler, CProjectSettingsDocumentation::m_Handler };
		// The loop counts back from the end with unsigned arithmetic, so fewer than nine objects
		// would wrap the index around.
		ASSERT_GE(objects.Count(), 9u);
		for (u32 i = 0; i < 9; ++i)
			EXPECT_EQ(objects[objects.Count() - 9 + i]->GetHandler(), created[i]) << i;

		// Applying sets the frame, the unit and the constants; the reset undoes it.
		root->Apply();
		EXPECT_EQ(CCoordinateFrame::GlobalFrame(), User_Frame_0);
		EXPECT_EQ(Units::GlobalDistanceUnit(), u32(Units::Distance_Centimeter));
		ASSERT_EQ(GlobalConstants::All().Count(), 1u);
		EXPECT_STREQ(GlobalConstants::All()[0].m_Name.Data(), "gameplay.lives");
		CProjectSettings::ResetGlobals();
		EXPECT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Y_Up);
		EXPECT_EQ(Units::GlobalDistanceUnit(), 0u);
		EXPECT_EQ(GlobalConstants::All().Count(), 0u);
		// ResetGlobals selects the default frame again but leaves the definition of the user frame
		// alone. That definition is process-wide, so it is put back by hand for the tests that
		// follow.
		CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, Axis_Backward);
	}
}

TEST(ProjectSettings, FieldsOfLaterSectionsAreSkipped)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	// A project written by a tool that knows more fields than this runtime.
	const std::string	text =
		"Version = 2.0.0.1;\n"
		"CProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n\tLOD = \"$00000003\";\n}\n"
		"CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"Content/\";\n}\n"
		"CProjectSettingsLOD\t$00000003\n{\n\tMinDistance = -7.0;\n\tMaxDistance = 40.0;\n\tLODCurve = 3;\n}\n";
	const PProjectSettings	root = Load(world, std::vector<u8>(text.begin(), text.end()));
	ASSERT_NE(root, nullptr);
	EXPECT_TRUE(root->HasAllSections());
	EXPECT_FLOAT_EQ(root->m_LOD->m_MaxDistance, 40.0f);
	SLODSettings	lod;
	// The clamp is part of this conversion: the section's fields hold distances as given, and
	// FillLODSettings turns the -7 into 0. With metres as the unit, 40 passes through unchanged.
	root->m_LOD->FillLODSettings(lod);
	EXPECT_FLOAT_EQ(lod.m_MinDistance, 0.0f);			// a negative distance from a file clamps at 0
	EXPECT_FLOAT_EQ(lod.m_MaxDistance, 40.0f);
}

// A value the reader cannot read keeps the object (its field at the
// default); the caller that asks for the reader's messages gets them, and
// the log none, in LoadAndApply's check too, before anything applies.
TEST(ProjectSettings, TheReadersMessagesGoWhereTheCallerAsks)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	// Declared after the world, so it is destroyed first and its listener is gone before the
	// library shuts down.
	CLogScope	log;
	// The Scene has a frame name the reader does not know next to a good unit, which shows that
	// one bad field does not cost the object its other fields.
	const std::string	text =
		"Version = 2.0.0.1;\n"
		"CProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n\tScene = \"$00000003\";\n}\n"
		"CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"\";\n\tLater = 1;\n}\n"
		"CProjectSettingsScene\t$00000003\n{\n\tCoordinateFrame = Right_Handed_Q_Up;\n\tDistanceUnits = Centimeter;\n}\n";
	CMessageStream		messages;
	CConstMemoryStream	stream(text.data(), u32(text.size()));
	const PProjectSettings	root = CProjectSettings::LoadFromStream(stream, world.m_Context, CString("project/FlarewispProject.qwproj"), &messages);
	ASSERT_NE(root, nullptr);
	EXPECT_EQ(root->m_Scene->m_CoordinateFrame, 0);
	EXPECT_EQ(root->m_Scene->m_DistanceUnits, s32(Units::Distance_Centimeter));
	EXPECT_TRUE(messages.HasErrors());
	EXPECT_TRUE(messages.HasWarnings());
	// The text is looked for among all the messages, so the test does not depend on their order or
	// number. It names the file, the class, the object and the value as written, enough to find
	// the spot in the file.
	bool	named = false;
	for (u32 i = 0; i < messages.Count(); ++i)
		named |= messages[i].m_Text == CString("Text loader: Failed parsing field \"CoordinateFrame\"... in \"project/FlarewispProject.qwproj\", "
												"CProjectSettingsScene $00000003: CoordinateFrame = Right_Handed_Q_Up (the field keeps its default)");
	EXPECT_TRUE(named);
	EXPECT_TRUE(log->At(LogLevel_Warning).empty());
	EXPECT_TRUE(log->At(LogLevel_Error).empty());

	// The check receives its state through an untyped user pointer, so this struct carries the
	// stream in and the finding out.
	struct SSeen { const CMessageStream *m_Messages; bool m_Errors = false; };
	SSeen			seen{ &messages };
	// Without this the errors of the first load would still be in the stream, and the check would
	// see them even if LoadAndApply reported none.
	messages.Clear();
	// Returning false declines the project, which LoadAndApply reports as its own result and not
	// as a failed load.
	const auto		check = [](void *user, const CProjectSettings &) { SSeen &s = *static_cast<SSeen*>(user); s.m_Errors = s.m_Messages->HasErrors(); return false; };
	EXPECT_EQ(CProjectSettings::LoadAndApply(text.data(), u32(text.size()), check, &seen, &messages), CProjectSettings::LoadAndApply_Declined);
	EXPECT_TRUE(seen.m_Errors) << "the check sees the reader's errors";
	// The text asks for centimetres, so a unit still in metres shows that the check runs before
	// any setting takes effect.
	EXPECT_EQ(Units::GlobalDistanceUnit(), u32(Units::Distance_Meter)) << "declined: nothing applied";
	EXPECT_TRUE(log->At(LogLevel_Error).empty());
}

TEST(ProjectSettings, LoadFailures)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	CLogScope	log;
	// Not an object file at all: null, and the caller reports it.
	const std::vector<u8>	garbage = { 0x11, 0x0B, 0x00, 0xCA, 0xFF, 0xFF };
	EXPECT_EQ(Load(world, garbage), nullptr);
	EXPECT_TRUE(log->At(LogLevel_Error).empty());
	// An object file without a root.
	EXPECT_EQ(Load(world, PartialProject(false, false), "project/NoRoot.qwproj"), nullptr);
	// Bytes that cannot be read as an object file return null silently, while a readable file
	// without a root logs one error. Asserting the count first also keeps the index below in
	// range.
	ASSERT_EQ(log->At(LogLevel_Error).size(), 1u);
	EXPECT_EQ(log->At(LogLevel_Error)[0], "Failed to load project settings \"project/NoRoot.qwproj\".");
	// By path: the message names the file only.
	const std::vector<u8>	bytes = PartialProject(false, false);
	world.m_Fs.Put("packs/game/NoRoot2.qwproj", std::string(bytes.begin(), bytes.end()));
	EXPECT_EQ(CProjectSettings::LoadFromPath(CString("packs/game/NoRoot2.qwproj"), world.m_Context), nullptr);
	ASSERT_EQ(log->At(LogLevel_Error).size(), 2u);
	// Loading by path drops "packs/game/" from the message, whereas LoadFromStream above printed
	// the path just as it was given.
	EXPECT_EQ(log->At(LogLevel_Error)[1], "Failed to load project settings \"NoRoot2.qwproj\".");
	EXPECT_EQ(CProjectSettings::LoadFromPath(CString("packs/game/Missing.qwproj"), world.m_Context), nullptr);
	// A missing file is silent as well, so the count stays at 2 and the null result is the
	// caller's sole sign of failure.
	EXPECT_EQ(log->At(LogLevel_Error).size(), 2u);
}

TEST(ProjectSettings, SaveWritesOnlyWhenAsked)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const std::vector<u8>	bytes = PartialProject(false);
	world.m_Fs.Put("project/Game.qwproj", std::string(bytes.begin(), bytes.end()));
	const PProjectSettings	root = CProjectSettings::LoadFromPath(CString("project/Game.qwproj"), world.m_Context);
	ASSERT_NE(root, nullptr);
	// Clears the modified marks, so that Save(false) finds nothing to write.
	root->File()->SetObjectsModified(false);
	// With the file gone, any write would show up as the file coming back.
	world.m_Fs.FileDelete(CString("project/Game.qwproj"), false);
	// Saving can start from a section as well as from the root. Having nothing to write counts as
	// success.
	EXPECT_TRUE(root->m_Scene->Save(false));
	EXPECT_FALSE(world.m_Fs.Has("project/Game.qwproj"));
	// The argument forces the write although no object is marked as modified.
	EXPECT_TRUE(root->Save(true));
	ASSERT_TRUE(world.m_Fs.Has("project/Game.qwproj"));
	// The written file loads back with every section.
	const std::string	written = world.m_Fs.Get("project/Game.qwproj");
	// A different path makes the copy a file of its own in the context, beside the one that root
	// still uses.
	const PProjectSettings	again = Load(world, std::vector<u8>(written.begin(), written.end()), "project/Again.qwproj");
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(again->m_Scene->m_DistanceUnits, s32(Units::Distance_Centimeter));

	// A write that fails warns and keeps the marks.
	CLogScope	log;
	world.m_Fs.m_RefuseWrite = "project/Game.qwproj";
	// Save(false) skips an unmarked file, so the objects are marked to make it reach the refused
	// write.
	root->File()->SetObjectsModified(true);
	EXPECT_FALSE(root->Save(false));
	// The log was opened after the project was built and loaded; building it sets the "bad..name"
	// item, which logs an identifier warning and would spoil this count.
	ASSERT_EQ(log->At(LogLevel_Warning).size(), 1u);
	EXPECT_EQ(log->At(LogLevel_Warning)[0], "Could not write settings file: project/Game.qwproj");
	// Because the marks survive a failed write, a later Save(false) tries again instead of taking
	// the file as up to date.
	EXPECT_NE(root->File()->CountModifiedObjects(), 0u);
}

TEST(ProjectSettings, NamesAndDescriptions)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const std::vector<u8>	bytes = PartialProject(true);
	const PProjectSettings	root = Load(world, bytes);
	ASSERT_NE(root, nullptr);
	struct SCase { const CBaseSettings *m_Section; const char *m_Name; const char *m_Description; };
	// Three sections share the name "General", so a name cannot serve as a key. The root has no
	// description: EXPECT_STREQ takes two null pointers as equal, and a null and an empty string
	// as different.
	const SCase	cases[] =
	{
		{ root.Get(), "Project Settings", nullptr },
		{ root->m_General.Get(), "General", "General project properties & paths" },
		{ root->m_Scene.Get(), "Scene", "Configuration of the project coordinate-system" },
		{ root->m_LOD.Get(), "LOD", "General LOD configuration" },
		{ root->m_Constants.Get(), "Constants", "Global project constants, accessible inside graphs" },
		{ root->m_Assets.Get(), "General", "Asset setup, allowed extensions & ignored folders" },
		{ root->m_Budgets.Get(), "Budgets", "Asset budgets configuration" },
		{ root->m_Baking.Get(), "Baking", "Bake configuration, list of platforms & baking paths" },
		{ root->m_Editor.Get(), "General", "Editor-specific settings" },
		{ root->m_Rendering.Get(), "Rendering", "Editor rendering settings" },
		{ root->m_Documentation.Get(), "Documentation", "Documentation settings" },
	};
	for (const SCase &c : cases)
	{
		ASSERT_NE(c.m_Section, nullptr) << c.m_Name;
		EXPECT_STREQ(c.m_Section->GetName(), c.m_Name);
		EXPECT_STREQ(c.m_Section->GetDescription(), c.m_Description);
	}
	EXPECT_EQ(std::string(root->m_Features->GetName()), "Features");
	// A position of 0 means that the description starts with this text; what follows it is left
	// open.
	EXPECT_EQ(std::string(root->m_Features->GetDescription()).find("Accessible features."), 0u);
}

TEST(ProjectSettings, ResetToDefaultsDropsUnreferencedItems)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PProjectSettings	root = Load(world, PartialProject(false));
	ASSERT_NE(root, nullptr);
	CProjectSettingsConstants	*constants = root->m_Constants.Get();
	// Both items are linked, the one with the invalid name included, although the table holds just
	// one.
	ASSERT_EQ(constants->m_Constants.Count(), 2u);
	// A second section linking the first item keeps it alive.
	const TRefPtr<CProjectSettingsConstants>	other = HBO::CContext::NewObject<CProjectSettingsConstants>(root->File());
	HBO::TFieldArray<HBO::PLinkValue>	shared;
	shared.PushBack(HBO::PLinkValue(constants->m_Constants[0].Get()));
	ASSERT_TRUE(other->SetField(CProjectSettingsConstants::FindFieldIndex("Constants"), &shared));
	// Counted after the second section was made, so the difference below comes from the reset
	// alone.
	const u32	objects = root->File()->ObjectCount();
	constants->ResetToDefaults();
	EXPECT_EQ(constants->m_Constants.Count(), 0u);
	EXPECT_EQ(constants->ConstantTable().Count(), 0u);
	// Both items are unlinked, but just one leaves the file: the first is still held by the other
	// section, while nothing else refers to the second.
	EXPECT_EQ(root->File()->ObjectCount(), objects - 1);
	EXPECT_NE(other->m_Constants[0]->File(), nullptr);

	// The file had set frame 4 and centimetres, so both zeros are the work of the reset.
	root->m_Scene->ResetToDefaults();
	EXPECT_EQ(root->m_Scene->m_CoordinateFrame, 0);
	EXPECT_EQ(root->m_Scene->m_DistanceUnits, 0);
	EXPECT_EQ(root->m_Scene->m_CoordinateFrameAxisZ, s32(Axis_Backward));
}

TEST(ProjectSettings, SceneApplyAndAxisStates)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/scene.qwproj");
	const TRefPtr<CProjectSettingsScene>	scene = HBO::CContext::NewObject<CProjectSettingsScene>(file.Get());
	// A new Scene: the declared defaults.
	EXPECT_EQ(scene->m_CoordinateFrame, 0);
	EXPECT_EQ(scene->m_CoordinateFrameAxisX, s32(Axis_Right));
	EXPECT_EQ(scene->m_CoordinateFrameAxisY, s32(Axis_Up));
	EXPECT_EQ(scene->m_CoordinateFrameAxisZ, s32(Axis_Backward));
	EXPECT_EQ(scene->m_DistanceUnits, 0);
	// Infinity stands for no teleport distance, since no finite movement exceeds it.
	EXPECT_EQ(scene->m_MaxDistanceBeforeTeleport, __builtin_huge_valf());

	// A starting definition whose X axis is Left, which no valid custom row below uses, so any
	// change to the user frame shows.
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Left, Axis_Down, Axis_Forward);
	struct SCase { s32 m_Frame; s32 m_X, m_Y, m_Z; ECoordinateFrame m_Global; EAxis m_UserX; u32 m_State; };
	// The rows depend on their order. The third defines the user frame with X as Up, and the last
	// two expect to find it still there. In the fourth, Left and Right lie on the same line and
	// cannot both be axes, so the old definition stays but is selected all the same. The state is
	// 0 when the custom frame is chosen and 2 otherwise.
	const SCase	cases[] =
	{
		{ 0, Axis_Up, Axis_Right, Axis_Forward, Right_Handed_Y_Up, Axis_Left, 2 },			// named frames keep the user frame
		{ 3, Axis_Up, Axis_Right, Axis_Forward, Left_Handed_Z_Up, Axis_Left, 2 },
		{ 4, Axis_Up, Axis_Right, Axis_Forward, User_Frame_0, Axis_Up, 0 },					// defined, then selected
		{ 4, Axis_Left, Axis_Right, Axis_Up, User_Frame_0, Axis_Up, 0 },					// an invalid triple keeps the old one
		{ -1, Axis_Up, Axis_Right, Axis_Forward, Right_Handed_Y_Up, Axis_Up, 2 },			// not a frame: the frame stays
	};
	for (const SCase &c : cases)
	{
		scene->m_CoordinateFrame = c.m_Frame;
		scene->m_CoordinateFrameAxisX = c.m_X;
		scene->m_CoordinateFrameAxisY = c.m_Y;
		scene->m_CoordinateFrameAxisZ = c.m_Z;
		// The unit is applied in every row, including those whose frame or axes are refused.
		scene->m_DistanceUnits = Units::Distance_Foot;
		scene->Apply();
		EXPECT_EQ(CCoordinateFrame::GlobalFrame(), c.m_Global) << c.m_Frame;
		EXPECT_EQ(CCoordinateFrame::AxisSystem(User_Frame_0)[0], c.m_UserX) << c.m_Frame;
		EXPECT_EQ(scene->_CustomAxisState(), c.m_State) << c.m_Frame;
		EXPECT_EQ(Units::GlobalDistanceUnit(), u32(Units::Distance_Foot));
		// Puts the unit and the selected frame back before the next row. The last row needs this:
		// frame -1 changes nothing, so it finds the Right_Handed_Y_Up that this call selected.
		CProjectSettingsScene::ResetGlobals();
		EXPECT_EQ(Units::GlobalDistanceUnit(), 0u);
	}
	// The user frame outlives ResetGlobals and the world, so its usual definition is restored
	// here.
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, Axis_Backward);
}

TEST(ProjectSettings, LODParameters)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const PBaseObjectFile	file = world.NewFile("project/lod.qwproj");
	const TRefPtr<CProjectSettingsLOD>	lod = HBO::CContext::NewObject<CProjectSettingsLOD>(file.Get());
	struct SCase { u32 m_Unit; float m_MinMin, m_Min, m_Max; float m_Near, m_OutMin, m_OutMax; };
	// The fields are in metres and the results in the global unit, so with kilometres 5 becomes
	// 0.005 and 200 becomes 0.2. A minimum of 300 with a maximum of 100 comes out swapped, and
	// negative distances become 0.
	const SCase	cases[] =
	{
		{ Units::Distance_Meter, 2.0f, 5.0f, 200.0f, 2.0f, 5.0f, 200.0f },
		{ Units::Distance_Meter, 2.0f, 300.0f, 100.0f, 2.0f, 100.0f, 300.0f },		// ordered
		{ Units::Distance_Meter, -4.0f, -1.0f, 50.0f, 0.0f, 0.0f, 50.0f },			// clamped at 0
		{ Units::Distance_Kilometer, 2.0f, 5.0f, 200.0f, 0.002f, 0.005f, 0.2f },	// read as metres
	};
	for (const SCase &c : cases)
	{
		// The unit has to be set first, because the distances are converted when the settings are
		// created.
		Units::SetGlobalDistanceUnit(c.m_Unit);
		lod->m_MinMinDistance = c.m_MinMin;
		lod->m_MinDistance = c.m_Min;
		lod->m_MaxDistance = c.m_Max;
		// Returns a new object that the caller owns, hence the Mem::Delete at the end of each
		// pass.
		SLODSettings	*settings = lod->CreateLODSettings();
		ASSERT_NE(settings, nullptr);
		EXPECT_FLOAT_EQ(settings->m_NearDistance, c.m_Near) << c.m_Min;
		EXPECT_FLOAT_EQ(settings->m_MinDistance, c.m_OutMin) << c.m_Min;
		EXPECT_FLOAT_EQ(settings->m_MaxDistance, c.m_OutMax) << c.m_Min;
		// The bias and the update rate levels are the same in all rows: neither depends on the
		// unit or on the section's distances.
		EXPECT_FLOAT_EQ(settings->m_BehindCameraBias, 0.7f);
		EXPECT_EQ(settings->m_UpdateRateLevels, Particles::DefaultLODSettings().m_UpdateRateLevels);
		EXPECT_TRUE(settings->IsValid());
		Mem::Delete(settings);
	}
	Units::SetGlobalDistanceUnit(Units::Distance_Meter);
}

// Apply records the scene parameters a host hands to its collections: the
// LOD section's parameters in the unit the Scene section sets, and its
// teleport distance (a negative or NaN one from a file is none); a
// collection takes them once per Apply or ResetGlobals, which gives the
// runtime's defaults back.
TEST(ProjectSettings, ApplyRecordsTheSceneParametersCollectionsTake)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	const float	kNone = __builtin_huge_valf();
	// The distance is given as file text so that the reader takes part as well; the empty one
	// leaves the field out. Zero is a real distance and is kept, while a negative or NaN one
	// becomes none.
	const struct { const char *m_Teleport; float m_Distance; } cases[] =
	{
		{ "", kNone }, { "5.0000000e+00", 5.0f }, { "0.0000000e+00", 0.0f }, { "-1.0000000e+00", kNone }, { "nan", kNone },
	};
	// One collection serves all passes, so each pass must replace the 7 that the previous one left
	// in it.
	const PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
	ASSERT_NE(collection, nullptr);
	// Remembers which generation of the scene parameters the collection has taken. The invalid
	// index matches none yet, so the first ConfigureCollection call applies them.
	u32	applied = kInvalidIndex;
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Teleport);
		std::string	text = "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tScene = \"$00000002\";\n\tLOD = \"$00000003\";\n}\n"
						   "CProjectSettingsScene\t$00000002\n{\n\tDistanceUnits = Centimeter;\n";
		if (*c.m_Teleport != '\0')
			text += std::string("\tMaxDistanceBeforeTeleport = ") + c.m_Teleport + ";\n";
		// The minimum and maximum are in the wrong order on purpose. They are sorted to 1 and 9
		// metres and, with centimetres as the unit, arrive as 100 and 900; the near distance of
		// 0.5 becomes 50.
		text += "}\nCProjectSettingsLOD\t$00000003\n{\n\tMinDistance = 9.0000000e+00;\n\tMaxDistance = 1.0000000e+00;\n\tMinMinDistance = 5.0000000e-01;\n}\n";
		const PProjectSettings	root = Load(world, std::vector<u8>(text.begin(), text.end()));
		ASSERT_NE(root, nullptr);
		root->Apply();
		CProjectSettings::ConfigureCollection(*collection, applied);
		// ConfigureCollection updates the caller's variable, which is how the next call knows that
		// there is nothing new to take.
		EXPECT_EQ(applied, CProjectSettings::SceneGeneration());
		EXPECT_FLOAT_EQ(collection->LODSettings().m_NearDistance, 50.0f);
		EXPECT_FLOAT_EQ(collection->LODSettings().m_MinDistance, 100.0f);
		EXPECT_FLOAT_EQ(collection->LODSettings().m_MaxDistance, 900.0f);
		EXPECT_EQ(collection->TeleportDistance(), c.m_Distance);
		// Taken once: what the host changes since stays.
		collection->SetTeleportDistance(7.0f);
		// The generation is unchanged, so the host's 7 is left alone.
		CProjectSettings::ConfigureCollection(*collection, applied);
		EXPECT_EQ(collection->TeleportDistance(), 7.0f);
	}
	// A reset starts a new generation too. Otherwise the collection would keep the last project's
	// distances and the host's 7.
	CProjectSettings::ResetGlobals();
	CProjectSettings::ConfigureCollection(*collection, applied);
	// Compares addresses: the collection refers to the shared default settings again, not to a
	// copy with equal values.
	EXPECT_EQ(&collection->LODSettings(), &Particles::DefaultLODSettings());
	EXPECT_FLOAT_EQ(collection->LODSettings().m_MinDistance, 5.0f);
	EXPECT_EQ(collection->TeleportDistance(), kNone);
}

TEST(ProjectSettings, DefaultSceneWritesEveryField)
{
	CSettingsWorld	world;
	ASSERT_TRUE(world.m_Scope.m_Ok);
	QwParticlesTest::CScratchFile	scratch("tests/scene_defaults.qwproj");
	// No field is set on either object, so what the text contains depends on how each class writes
	// its defaults.
	const TRefPtr<CProjectSettingsScene>	scene = HBO::CContext::NewObject<CProjectSettingsScene>(scratch.Get());
	const TRefPtr<CProjectSettingsLOD>		lod = HBO::CContext::NewObject<CProjectSettingsLOD>(scratch.Get());
	// The false selects the text form, which can be searched for field names.
	const std::vector<u8>	bytes = QwParticlesTest::WriteFile(scratch.Get(), false);
	const std::string		text(bytes.begin(), bytes.end());
	// "MaxDistanceBeforeTeleport" contains "MaxDistance", so the LOD check at the end looks for
	// "MinDistance" instead. No Scene field contains that, and it would match "MinMinDistance"
	// too.
	for (const char *field : { "CoordinateFrame", "CoordinateFrameAxisX", "CoordinateFrameAxisY", "CoordinateFrameAxisZ", "DistanceUnits", "MaxDistanceBeforeTeleport" })
		EXPECT_NE(text.find(field), std::string::npos) << field;
	// The search for "CoordinateFrame" would also match the axis fields. Finding the value shows
	// that the frame itself was written, and by name rather than as 0.
	EXPECT_NE(text.find("Right_Handed_Y_Up"), std::string::npos);
	// The LOD fields at their defaults are left out.
	EXPECT_EQ(text.find("MinDistance"), std::string::npos);
}
