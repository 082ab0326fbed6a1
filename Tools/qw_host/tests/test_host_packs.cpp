// Effects played and baked under their source pack's project file
// (host_effect_file.h), each pack written into a folder of the test's own:
// - samples/zup_pack: a right-handed Z-up centimetre pack whose up.qwfx
//   draws one particle at `scene.axisUp() * constants.Strength`, the
//   project's constant 2: at (0, 0, 2), from its source and from its bake;
// - view_lod.qwfx (one particle at the origin sized 0.1 plus the level of
//   detail of the origin, red the level of its page) under a project with
//   LOD distances: its levels follow the project's distances, in its unit;
// - jump.qwfx (one particle at the effect, one unit higher while the effect
//   is teleporting) under a project with a teleport distance: a move of at
//   least that distance in one update is a teleport;
// - shape_heights.qwfx (32 particles, each at x = 3 where the point its own
//   shape samples has z above 1, at x = -3 below -1, else at 0, coloured by
//   the shape's boundsMax()) under a right-handed Z-up metre pack, with its
//   cylinder and with a capsule and a cone in its place;
// - which project file is an effect's, and what is not one;
// - a per-asset bake configuration that replaces the host's says so;
// - a value that does not read (a statement without its ';' among them), in
//   a source, its bake configuration, the mesh generator its shape names or
//   the pack's project file, fails the play and the bake, and so does a
//   link the reader leaves empty in a source, but for the empty entries a
//   graph copes with (an editor's node among its nodes, a stale
//   connection), which warn, the source playing as it compiles.
#include "host_bake.h"
#include "host_drawn_quads.h"
#include "host_effect_file.h"
#include "host_messages.h"
#include "host_player.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include "ps_effect_instance.h"
#include "kr_mem.h"
#include "ps_units.h"
#include "ge_coordinate_frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	namespace fs = std::filesystem;

	constexpr float	kDt = 1.0f / 60.0f;
	const std::string	kSamples = QW_HOST_SAMPLES_DIR;

	// A project file: its root folder, then the fields of its Scene and LOD
	// sections (text lines, each ending in ";"), none when empty.
	std::string	ProjectText(const std::string &rootDir, const std::string &scene = std::string(), const std::string &lod = std::string())
	{
		std::string	text = "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n";
		if (!scene.empty())
			text += "\tScene = \"$00000003\";\n";
		if (!lod.empty())
			text += "\tLOD = \"$00000004\";\n";
		text += "}\nCProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"" + rootDir + "\";\n}\n";
		if (!scene.empty())
			text += "CProjectSettingsScene\t$00000003\n{\n" + scene + "}\n";
		if (!lod.empty())
			text += "CProjectSettingsLOD\t$00000004\n{\n" + lod + "}\n";
		return text;
	}

	class HostPacks : public ::testing::Test
	{
	protected:
		void	TearDown() override
		{
			// Every pack applied its project only while it was open.
			EXPECT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Y_Up);
			EXPECT_EQ(Units::GlobalDistanceUnit(), u32(Units::Distance_Meter));
		}

		// `text` written at `relative` below the test's folder (its folders
		// made); the absolute path.
		std::string	Write(const std::string &relative, const std::string &text)
		{
			const fs::path	path = fs::path(m_Folder.Path()) / relative;
			std::error_code	ec;
			fs::create_directories(path.parent_path(), ec);
			EXPECT_TRUE(WriteText(path.string(), text)) << path;
			return path.string();
		}
		// A sample and the billboard material copied into `folder` (below the
		// test's folder); the effect's path.
		std::string	Sample(const std::string &folder, const char *name)
		{
			Write(folder + "/billboard.qwma", ReadText(kSamples + "/billboard.qwma"));
			return Write(folder + "/" + name, ReadText(kSamples + "/" + name));
		}

		const CTestFolder	m_Folder{"qw_host_packs"};
	};

	std::vector<SQuad>	Frame(CHostScene &scene, const CFloat3 &camera = CFloat3(0.0f, 0.0f, 10.0f))
	{
		SCamera	c;
		EXPECT_TRUE(BuildCamera(camera, CFloat3(0.0f), 60.0f, 64, 64, c));
		EXPECT_TRUE(scene.Update(c, kDt));
		return DrawnQuads(scene);
	}
}

// The Z-up pack's source and its bake (made in the pack, where a runtime
// loads it) play under the pack's settings: the scene's up axis is +z, the
// project's constant resolves, and the bake loads under the frame it was
// baked for.
TEST_F(HostPacks, AZUpCentimetrePackPlaysAndBakesUnderItsProject)
{
	std::error_code	ec;
	fs::copy(kSamples + "/zup_pack", m_Folder.Path(), fs::copy_options::recursive, ec);
	ASSERT_FALSE(ec) << ec.message();
	const std::string	source = m_Folder.Path() + "/fx/up.qwfx";
	const std::string	baked = m_Folder.Path() + "/fx/up.qwb";
	ASSERT_TRUE(BakeSample(source, baked));
	for (const std::string &path : { source, baked })
	{
		SCOPED_TRACE(path);
		CHostScene				scene;
		QwTest::CCapturedStream	errors;
		ASSERT_TRUE(scene.Read(path.c_str(), errors.File()) && scene.Start(errors.File())) << errors.Text();
		EXPECT_EQ(errors.Text(), "");
		EXPECT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Z_Up);
		EXPECT_EQ(Units::GlobalDistanceUnit(), u32(Units::Distance_Centimeter));
		std::vector<SQuad>	quads;
		for (u32 frame = 0; frame < 2; ++frame)
			quads = Frame(scene);
		ASSERT_EQ(quads.size(), 1u);
		EXPECT_NEAR(quads[0].m_X, 0.0f, 1e-5f);
		EXPECT_NEAR(quads[0].m_Y, 0.0f, 1e-5f);
		EXPECT_NEAR(quads[0].m_Z, 2.0f, 1e-5f);
	}
}

// view_lod.qwfx's levels from several distances, under the LOD distances
// 1 and 9 and a near distance 0.5 (metres: the first case's pack is in
// metres, the second's in centimetres, where they are 100, 900 and 50).
// The distance term grows with the square root of the distance.
TEST_F(HostPacks, ThePacksLODDistancesSetTheLevelOfDetail)
{
	const std::string	lod = "\tMinDistance = 1.0000000e+00;\n\tMaxDistance = 9.0000000e+00;\n\tMinMinDistance = 5.0000000e-01;\n";
	const struct { const char *m_Unit; float m_Scale; } packs[] = { { "Meter", 1.0f }, { "Centimeter", 100.0f } };
	const struct { float m_Distance; float m_Level; } cases[] =
	{
		{ 0.4f, 0.0f },		// nearer than the near distance
		{ 1.0f, 0.0f },		// at the min distance
		{ 2.25f, 0.25f },
		{ 4.0f, 0.5f },
		{ 30.0f, 1.0f },	// beyond the max distance
	};
	for (const auto &pack : packs)
	{
		const std::string	folder = std::string("lod_") + pack.m_Unit;
		Write(folder + "/FlarewispProject.qwproj", ProjectText("", std::string("\tDistanceUnits = ") + pack.m_Unit + ";\n", lod));
		const std::string	source = Sample(folder, "view_lod.qwfx");
		const std::string	baked = m_Folder.Path() + "/" + folder + "/view_lod.qwb";
		ASSERT_TRUE(BakeSample(source, baked));
		for (const std::string &path : { source, baked })
		{
			for (const auto &c : cases)
			{
				SCOPED_TRACE(::testing::Message() << path << ", at " << c.m_Distance);
				CHostScene	scene;
				ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
				// A page's level is computed at the end of an update and read by the next.
				std::vector<SQuad>	quads;
				for (u32 frame = 0; frame < 3; ++frame)
					quads = Frame(scene, CFloat3(0.0f, 0.0f, c.m_Distance * pack.m_Scale));
				ASSERT_EQ(quads.size(), 1u);
				EXPECT_NEAR(quads[0].m_Half, 0.1f + c.m_Level, 2e-3f) << "sim.lodQueryPoint";
				// A page's bounds take in its particle, whose size is the
				// point's level: their nearest corner is √2 times the size nearer.
				const float	box = c.m_Distance - std::sqrt(2.0f) * (0.1f + c.m_Level) / pack.m_Scale;
				const float	pageLevel = box <= 0.5f ? 0.0f : std::clamp((std::sqrt(box) - 1.0f) / 2.0f, 0.0f, 1.0f);
				EXPECT_NEAR(quads[0].m_Color.x(), pageLevel, 1e-2f) << "sim.lod";
			}
		}
	}
}

// jump.qwfx moved by an instance of the test between updates, under a
// project whose teleport distance is 5, and under none (no teleport).
TEST_F(HostPacks, AMoveOfThePacksTeleportDistanceInOneUpdateIsATeleport)
{
	Write("jump/FlarewispProject.qwproj", ProjectText("", "\tMaxDistanceBeforeTeleport = 5.0000000e+00;\n"));
	const std::string	source = Sample("jump", "jump.qwfx");
	const std::string	baked = m_Folder.Path() + "/jump/jump.qwb";
	ASSERT_TRUE(BakeSample(source, baked));
	const std::string	unpacked = Sample("alone", "jump.qwfx");
	// Where the effect is at each update, and whether it teleported there.
	const struct { float m_X; bool m_Teleport; bool m_TeleportWithoutProject; } moves[] =
	{
		{ 0.0f, false, false }, { 10.0f, true, false }, { 10.0f, false, false }, { 11.0f, false, false },
		{ 16.0f, true, false }, { 1016.0f, true, false }, { 1012.0f, false, false },
	};
	for (const std::string &path : { source, baked, unpacked })
	{
		SCOPED_TRACE(path);
		CHostScene	scene;
		ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
		scene.Instance()->KillImmediate();
		CFloat4x4	current = CFloat4x4::Identity(), previous = CFloat4x4::Identity();
		CFloat3		velocity(0.0f), previousVelocity(0.0f);
		SEffectStartArgs	start;
		start.m_WorldTransforms = &current;
		start.m_WorldTransformsPrevious = &previous;
		start.m_WorldVelocity = &velocity;
		start.m_WorldVelocityPrevious = &previousVelocity;
		const PParticleEffectInstance	instance = scene.Effect()->Instantiate(&scene.Collection());
		ASSERT_TRUE(instance != nullptr && instance->Start(start));
		for (const auto &move : moves)
		{
			SCOPED_TRACE(::testing::Message() << "at x " << move.m_X);
			previous = current;
			current[3][0] = move.m_X;
			const std::vector<SQuad>	quads = Frame(scene);
			ASSERT_EQ(quads.size(), 1u);
			const bool	teleport = path == unpacked ? move.m_TeleportWithoutProject : move.m_Teleport;
			EXPECT_NEAR(quads[0].m_X, move.m_X, 1e-3f);
			EXPECT_NEAR(quads[0].m_Y, teleport ? 1.0f : 0.0f, 1e-5f);
		}
		instance->KillImmediate();
	}
}

// An effect's own cylinder, capsule and cone stand along a Z-up pack's Up,
// and so do their bounds: the shape is a plain sampler node, which the
// compile binds to the layer and folds what its bounds allow, and the samples
// above and below the middle reach both sides (the cone, from its base at the
// effect, only the upper one), from the source and from its bake. Bounds that
// kept the height on Y put the shape within z of +-0.5, where the compile
// folded both comparisons to false: every particle at 0. A shape placed where
// its samples are not taken (its resource takes no translation) is bounded
// where they are: about the effect, not about its placement.
TEST_F(HostPacks, AnEffectsOwnAxisShapesAreBoundedAlongAZUpPacksUp)
{
	const std::string	cylinder = "ShapeType = CYLINDER;\n\tRadius = 5.0000000e-01;\n\tHeight = 4.0000000e+00;";
	const struct
	{
		const char	*m_Name;
		const char	*m_Shape;		// the shape's fields in the effect
		bool		m_Below;		// particles at x = -3
		float		m_Top;			// boundsMax().z; x and y are the radius
	}	cases[] =
	{
		{ "cylinder", nullptr, true, 2.0f },
		{ "capsule", "ShapeType = CAPSULE;\n\tRadius = 5.0000000e-01;\n\tHeight = 3.0000000e+00;", true, 2.0f },
		// Placed 10 up, which its samples do not take: they stay about the effect.
		{ "cylinder placed where it does not sample", "ShapeType = CYLINDER;\n\tRadius = 5.0000000e-01;\n\tHeight = 4.0000000e+00;\n\tTransformTranslate = false;\n"
													  "\tPosition = float3(0.0000000e+00, 1.0000000e+01, 0.0000000e+00);", true, 2.0f },
		{ "cone", "ShapeType = CONE;\n\tRadius = 5.0000000e-01;\n\tHeight = 4.0000000e+00;", false, 4.0f },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	folder = "zup_metres_" + std::to_string(&c - cases);
		Write(folder + "/FlarewispProject.qwproj", ProjectText("", "\tCoordinateFrame = Right_Handed_Z_Up;\n\tDistanceUnits = Meter;\n"));
		const std::string	source = Sample(folder, "shape_heights.qwfx");
		if (c.m_Shape != nullptr)
		{
			std::string	text = ReadText(source);
			ASSERT_NE(text.find(cylinder), std::string::npos);
			text.replace(text.find(cylinder), cylinder.size(), c.m_Shape);
			Write(folder + "/shape_heights.qwfx", text);
		}
		const std::string	baked = m_Folder.Path() + "/" + folder + "/shape_heights.qwb";
		ASSERT_TRUE(BakeSample(source, baked));
		for (const std::string &path : { source, baked })
		{
			SCOPED_TRACE(path);
			CHostScene	scene;
			ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
			ASSERT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Z_Up);
			std::vector<SQuad>	quads;
			for (u32 frame = 0; frame < 2; ++frame)
				quads = Frame(scene);
			ASSERT_EQ(quads.size(), 32u);
			u32	above = 0, below = 0, bounded = 0;
			for (const SQuad &q : quads)
			{
				above += std::fabs(q.m_X - 3.0f) < 1e-4f;
				below += std::fabs(q.m_X + 3.0f) < 1e-4f;
				bounded += q.m_Color.x() == 0.5f && q.m_Color.y() == 0.5f && q.m_Color.z() == c.m_Top;
			}
			EXPECT_EQ(bounded, 32u) << "boundsMax() (0.5, 0.5, " << c.m_Top << "), the first particle's (" << quads[0].m_Color.x() << ", "
									<< quads[0].m_Color.y() << ", " << quads[0].m_Color.z() << ")";
			EXPECT_GT(above, 0u) << "samples above z = 1";
			if (c.m_Below)
			{
				EXPECT_GT(below, 0u) << "samples below z = -1";
			}
			else
			{
				EXPECT_EQ(below, 0u) << "a cone on its base";
			}
		}
	}
}

// The project file of an effect is the nearest one, in its folder or above,
// whose root holds it; a project file on the way that does not load, or the
// effect's own that loads with a value it cannot read or a link to an
// object it does not hold, fails the open, naming the file and the value;
// one whose root does not hold the effect (absolute, above its folder,
// missing, or elsewhere) is passed over with a warning, and nothing else of
// it is said.
TEST_F(HostPacks, TheNearestProjectWhoseRootHoldsTheEffectIsItsPack)
{
	const std::string	zUp = "\tCoordinateFrame = Right_Handed_Z_Up;\n";
	const std::string	leftY = "\tCoordinateFrame = Left_Handed_Y_Up;\n";
	const std::string	effect = ReadText(kSamples + "/grid16.qwfx");
	std::string			misspelt = ProjectText("", zUp);
	misspelt.replace(misspelt.find("CProjectSettingsScene\t"), 21, "CProjectSettingsScen");
	const struct SCase
	{
		const char	*m_Name;
		std::vector<std::pair<std::string, std::string>>	m_Files;	// path, text
		const char	*m_Effect;
		const char	*m_Project;		// the project applied, "" for none, null when the open fails
		const char	*m_Pack;		// the pack's folder, below the case's
		const char	*m_InPack;		// the effect's path in the pack
		ECoordinateFrame	m_Frame;
		const char	*m_PassedOver = nullptr;	// the warning's project file (below the case's folder) and reason
		const char	*m_Failure = "FlarewispProject.qwproj\" is not a readable project file";	// when the open fails
	}	cases[] =
	{
		{ "beside", { { "FlarewispProject.qwproj", ProjectText("", zUp) } }, "a.qwfx", "FlarewispProject.qwproj", "", "a.qwfx", Right_Handed_Z_Up },
		{ "above", { { "FlarewispProject.qwproj", ProjectText("fx", zUp) } }, "fx/sub/a.qwfx", "FlarewispProject.qwproj", "fx", "sub/a.qwfx", Right_Handed_Z_Up },
		{ "root elsewhere", { { "FlarewispProject.qwproj", ProjectText("fx", zUp) }, { "fx/b.qwfx", effect } }, "a.qwfx", "", "", "a.qwfx", Right_Handed_Y_Up,
		  "FlarewispProject.qwproj\" is passed over: its root \"fx\" does not hold the effect" },
		{ "root above its folder", { { "p/FlarewispProject.qwproj", ProjectText("..", zUp) } }, "p/a.qwfx", "", "p", "a.qwfx", Right_Handed_Y_Up,
		  "p/FlarewispProject.qwproj\" is passed over: its root \"..\" leads above the project's folder" },
		{ "absolute root", { { "FlarewispProject.qwproj", ProjectText("/", zUp) } }, "a.qwfx", "", "", "a.qwfx", Right_Handed_Y_Up,
		  "FlarewispProject.qwproj\" is passed over: its root \"/\" is absolute" },
		{ "missing root", { { "FlarewispProject.qwproj", ProjectText("fx", zUp) } }, "a.qwfx", "", "", "a.qwfx", Right_Handed_Y_Up,
		  "FlarewispProject.qwproj\" is passed over: its root \"fx\" does not exist" },
		{ "nearer one passed over", { { "FlarewispProject.qwproj", ProjectText("", leftY) }, { "sub/FlarewispProject.qwproj", ProjectText("assets", zUp) },
									  { "sub/assets/b.qwfx", effect } },
		  "sub/a.qwfx", "FlarewispProject.qwproj", "", "sub/a.qwfx", Left_Handed_Y_Up,
		  "sub/FlarewispProject.qwproj\" is passed over: its root \"assets\" does not hold the effect" },
		{ "nearer one taken", { { "FlarewispProject.qwproj", ProjectText("", leftY) }, { "sub/FlarewispProject.qwproj", ProjectText("", zUp) } },
		  "sub/a.qwfx", "sub/FlarewispProject.qwproj", "sub", "a.qwfx", Right_Handed_Z_Up },
		{ "not a project file", { { "FlarewispProject.qwproj", "Version = 2.24.0.1;\nCProjectSettings\t$0000" } }, "a.qwfx", nullptr, "", "", Right_Handed_Y_Up },
		// The text loader keeps an object whose value it cannot read, the
		// field at its default: the settings would not be the pack's.
		{ "a frame it does not know", { { "FlarewispProject.qwproj", ProjectText("", "\tCoordinateFrame = Right_Handed_Q_Up;\n") } }, "a.qwfx", nullptr, "", "",
		  Right_Handed_Y_Up, nullptr, "FlarewispProject.qwproj\" has values it cannot read: CoordinateFrame = Right_Handed_Q_Up" },
		{ "a unit it does not know", { { "FlarewispProject.qwproj", ProjectText("", zUp + "\tDistanceUnits = Furlong;\n") } }, "a.qwfx", nullptr, "", "",
		  Right_Handed_Y_Up, nullptr, "FlarewispProject.qwproj\" has values it cannot read: DistanceUnits = Furlong" },
		// A section whose class is misspelt is dropped by the reader, and the
		// root's link to it is left empty: the section would be a default one.
		{ "a misspelt section class", { { "FlarewispProject.qwproj", misspelt } }, "a.qwfx", nullptr, "", "", Right_Handed_Y_Up, nullptr,
		  "FlarewispProject.qwproj\" has values it cannot read: Scene = \"$00000003\"" },
		// Only the pack's own project fails the open: one passed over is said
		// as that alone, whatever it could not read.
		{ "a project passed over with a unit it does not know", { { "FlarewispProject.qwproj", ProjectText("fx", "\tDistanceUnits = Furlong;\n") },
																  { "fx/b.qwfx", effect } },
		  "other/a.qwfx", "", "other", "a.qwfx", Right_Handed_Y_Up, "FlarewispProject.qwproj\" is passed over: its root \"fx\" does not hold the effect" },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	base = std::string("nearest_") + std::to_string(&c - cases) + "/";
		for (const auto &file : c.m_Files)
			Write(base + file.first, file.second);
		const std::string	path = Write(base + c.m_Effect, effect);
		const std::string	folder = fs::canonical(m_Folder.Path()).string() + "/" + base;
		CEffectFolder			pack;
		QwTest::CCapturedStream	errors;
		const bool	opened = pack.Open(path.c_str(), errors.File());
		ASSERT_EQ(opened, c.m_Project != nullptr) << errors.Text();
		if (!opened)
		{
			EXPECT_NE(errors.Text().find(c.m_Failure), std::string::npos) << errors.Text();
			EXPECT_EQ(CCoordinateFrame::GlobalFrame(), c.m_Frame) << "nothing applied";
			continue;
		}
		EXPECT_EQ(errors.Text(), c.m_PassedOver != nullptr ? "qw_host: warning: the project \"" + folder + c.m_PassedOver + "\n" : std::string());
		EXPECT_EQ(std::string(pack.m_ProjectFile.Str()), *c.m_Project != '\0' ? folder + c.m_Project : std::string());
		EXPECT_EQ(std::string(pack.m_Folder.Str()) + "/", folder + c.m_Pack + (*c.m_Pack != '\0' ? "/" : ""));
		EXPECT_EQ(std::string(pack.m_Name.Str()), c.m_InPack);
		EXPECT_EQ(CCoordinateFrame::GlobalFrame(), c.m_Frame);
		pack.Close();
		EXPECT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Y_Up);
	}
}

// A source with a bake configuration of its own (its .qwcf) bakes as that
// file says: the host's --keep-source does not reach it, and the bake says
// so; without one, the host's configuration is the bake's and nothing is said.
TEST_F(HostPacks, APerAssetConfigurationThatReplacesTheHostsSaysSo)
{
	const std::string	configured = Sample("configured", "grid16.qwfx");
	Write("configured/grid16.qwcf", "Version = 2.24.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n\tBuildVersions = {\n\t\t\"Default: editor\",\n\t};\n}\n");
	const std::string	plain = Sample("plain", "grid16.qwfx");
	const struct { const std::string *m_Source; bool m_KeepSource; const char *m_Said; } cases[] =
	{
		{ &configured, true, "qw_host: warning: --keep-source does not apply: \"grid16.qwcf\" replaces the host's bake configuration (its SourceConfig decides)\n" },
		{ &configured, false, "qw_host: info: \"grid16.qwcf\" replaces the host's bake configuration\n" },
		{ &plain, true, "" },
		{ &plain, false, "" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(::testing::Message() << *c.m_Source << (c.m_KeepSource ? ", --keep-source" : ""));
		const std::string	baked = *c.m_Source + ".qwb";
		SBakeOptions	options;
		options.m_SourcePath = c.m_Source->c_str();
		options.m_OutPath = baked.c_str();
		options.m_KeepSource = c.m_KeepSource;
		QwTest::CCapturedStream	out, errors;
		ASSERT_EQ(BakeEffect(options, out.File(), errors.File()), 0) << errors.Text();
		EXPECT_EQ(errors.Text(), c.m_Said);
		// The configuration's own default keeps no source; the host's keeps it when asked.
		const bool	keptSource = ReadText(baked).find("CParticleNodeScript") != std::string::npos;
		EXPECT_EQ(keptSource, c.m_KeepSource && c.m_Source == &plain);
	}
}

// A value its reader cannot read, in the effect's source, in its bake
// configuration (.qwcf) or in the mesh generator (.qwgo) its shape names,
// leaves that field at its default: the play and the bake fail, as a
// project file's does, the reader saying the file, the object, the field
// and the value, and nothing is written (an earlier bake stays, byte for
// byte). A statement whose ';' is missing, which takes the next one in (and
// in the pack's project file too), is such a value: the reader says its
// line and what is lost. So is a link its reader leaves empty in the source
// (an object dropped for its misspelt class: a node, a pin, a timeline, its
// track or event stream, a template's export node), said as an error with
// the file, the object holding the link and its field, and as a lost link.
// Only the empty entries a graph copes with are not: an editor's comment
// node listed among a graph's nodes (a class the runtime does not know,
// which the reader drops), or a connection to a pin the file does not hold
// beside a live one. The play and the bake warn of it once, naming the
// file, the object and the field, and nothing else; they play as the
// source compiles, grid16's frames, from the source and from the bake. A
// graph that needed what the link named (a pin's only connection) still
// does not compile, and says so.
TEST_F(HostPacks, AValueThatDoesNotReadOrALinkLostFailsThePlayAndTheBakeAnEmptyEntryAGraphCopesWithWarns)
{
	const std::string	grid = ReadText(kSamples + "/grid16.qwfx");
	const std::string	config = "Version = 2.24.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n\tBakeMode = Txet;\n"
								 "\tBuildVersions = {\n\t\t\"Default: editor, desktop, windows, macos, linux\",\n\t};\n}\n";
	const std::string	unread = "qw_host: error: Text loader: Failed parsing field ";
	const std::string	leftEmpty = "qw_host: warning: Unresolved object UID=";
	const std::string	lost = "qw_host: error: Unresolved object UID=";
	const std::string	noSemicolon = "qw_host: error: Text loader: missing ';' after field ";
	const std::string	project = ReadText(kSamples + "/zup_pack/FlarewispProject.qwproj");
	// The script's stage before its expression, as a user may order them.
	const std::string	stageFirst = Replaced(Replaced(grid, "\tExecStage = Spawn;\n", ""), "\tExpression = ", "\tExecStage = Spawn;\n\tExpression = ");
	const struct
	{
		const char	*m_Folder;
		const char	*m_Effect;
		const char	*m_File;		// below the folder
		std::string	m_Text;
		std::string	m_Said;			// a line of the play's and the bake's errors
		int			m_Code;			// their exit code; 0: the line is all they say
		const char	*m_Pack = nullptr;	// a sample folder copied whole, holding the effect
		std::string	m_Named = std::string();	// also said, when not empty
	}	cases[] =
	{
		{ "source", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "ExecStage = Spawn;", "ExecStage = Spwan;"),
		  unread + "\"ExecStage\"... in \"grid16.qwfx\", CParticleNodeScript $00000101: ExecStage = Spwan (the field keeps its default)\n", 1 },
		{ "config", "grid16.qwfx", "grid16.qwcf", config,
		  unread + "\"BakeMode\"... in \"grid16.qwcf\", COvenBakeConfig_Particle $00000001: BakeMode = Txet (the field keeps its default)\n", 1 },
		{ "mesh", "shape_mesh.qwfx", "shape_mesh/box.qwgo", Replaced(ReadText(kSamples + "/shape_mesh/box.qwgo"), "SourceType = Cube;", "SourceType = Cuboid;"),
		  unread + "\"SourceType\"... in \"shape_mesh/box.qwgo\", CAssetGeneratorGeometry_Graph $00000001: SourceType = Cuboid (the field keeps its default)\n", 1 },
		{ "comment", "grid16.qwfx", "grid16.qwfx",
		  Replaced(grid, "\t\t\"$00000103\",\n\t};\n}\n",
				   "\t\t\"$00000103\",\n\t\t\"$0000ABCD\",\n\t};\n}\nCEditorNodeComment\t$0000ABCD\n{\n\tText = \"spawns the grid\";\n}\n"),
		  leftEmpty + "0000ABCD: field \"Nodes\" of CParticleNodeGraph $00000100 in \"grid16.qwfx\" links no object of the file (the link is left empty)\n", 0 },
		{ "connection", "grid16.qwfx", "grid16.qwfx",
		  Replaced(grid, "\tConnectedPins = {\n\t\t\"$00000121\",\n", "\tConnectedPins = {\n\t\t\"$00000121\",\n\t\t\"$00000999\",\n"),
		  leftEmpty + "00000999: field \"ConnectedPins\" of CParticleNodePinOut $00000111 in \"grid16.qwfx\" links no object of the file (the link is left empty)\n", 0 },
		// A statement without its ';' takes the next one in as text its value
		// ignores: the next value is lost, said as a value that does not read
		// (its line, and what is lost), the host naming both.
		{ "mesh_semicolon", "shape_mesh.qwfx", "shape_mesh/box.qwgo", Replaced(ReadText(kSamples + "/shape_mesh/box.qwgo"), "SourceType = Cube;", "SourceType = Cube"),
		  noSemicolon + "\"SourceType\" in \"shape_mesh/box.qwgo\" line 4, CAssetGeneratorGeometry_Graph $00000001: SourceType = Cube without ';' "
						"before \"Scale = float3(4, 2, 2)\", which is lost (the field keeps its default)\n", 1, nullptr,
		  "qw_host: error: [Mesh][Godot_Generic] \"shape_mesh/box.qwgo\" has values it cannot read\n" },
		{ "project_semicolon", "zup_pack/fx/up.qwfx", "zup_pack/FlarewispProject.qwproj",
		  Replaced(project, "CoordinateFrame = Right_Handed_Z_Up;", "CoordinateFrame = Right_Handed_Z_Up"),
		  "FlarewispProject.qwproj\": Text loader: missing ';' after field \"CoordinateFrame\" in \"FlarewispProject.qwproj\" line 15, CProjectSettingsScene $00000003: "
		  "CoordinateFrame = Right_Handed_Z_Up without ';' before \"DistanceUnits = Centimeter\", which is lost (the field keeps its default)\n", 1, "zup_pack",
		  "FlarewispProject.qwproj\" has values it cannot read: CoordinateFrame = Right_Handed_Z_Up without ';' before \"DistanceUnits = Centimeter\", which is lost (" },
		{ "script_semicolon", "grid16.qwfx", "grid16.qwfx", Replaced(stageFirst, "ExecStage = Spawn;", "ExecStage = Spawn"),
		  noSemicolon + "\"ExecStage\" in \"grid16.qwfx\" line 20, CParticleNodeScript $00000101: ExecStage = Spawn without ';' "
						"before \"Expression = \"int i = sim.selfId().x % 16;\\np = float3(float(i %...\", which is lost (the field keeps its default)\n", 1, nullptr,
		  "grid16.qwfx\" has values it cannot read: " },
		{ "config_semicolon", "grid16.qwfx", "grid16.qwcf", Replaced(config, "BakeMode = Txet;", "BakeMode = Text\n\tSourceConfig = KeepSource;"),
		  noSemicolon + "\"BakeMode\" in \"grid16.qwcf\" line 4, COvenBakeConfig_Particle $00000001: BakeMode = Text without ';' "
						"before \"SourceConfig = KeepSource\", which is lost (the field keeps its default)\n", 1, nullptr,
		  "qw_host: error: [Effect] the asset config \"grid16.qwcf\" has values it cannot read: not baked\n" },
		// With its ';', the stage before the expression plays as grid16 does.
		{ "stage_first", "grid16.qwfx", "grid16.qwfx", stageFirst, "", 0 },
		// A field the graph does not know, its value split inside its
		// parentheses: skipped, warned of once, the rest read.
		{ "unknown_split", "grid16.qwfx", "grid16.qwfx",
		  Replaced(grid, "\tCustomName = \"Grid16\";\n", "\tCustomName = \"Grid16\";\n\tObsoleteOffset = float3(1,\n\t\t2, 3);\n"),
		  "qw_host: warning: Text loader: Skipping unknown field \"ObsoleteOffset\"...\n", 0 },
		// The position's input names a pin the file does not hold in place of
		// the script's output, which still lists it.
		{ "needed", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "\tConnectedPins = {\n\t\t\"$00000111\",\n", "\tConnectedPins = {\n\t\t\"$00000999\",\n"),
		  leftEmpty + "00000999: field \"ConnectedPins\" of CParticleNodePinIn $00000121 in \"grid16.qwfx\" links no object of the file (the link is left empty)\n", 1 },
		// A node the graph is wired to, dropped for its misspelt class: its
		// entry in Nodes is one a graph copes with, but its pins lost their
		// Owner, which the reader says first.
		{ "renderer", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CParticleNodeRendererBillboard\t", "CParticleNodeRendererBilboard\t"),
		  lost + "00000102: field \"Owner\" of CParticleNodePinIn $00000121 in \"grid16.qwfx\" links no object of the file (the link is left empty)\n", 1, nullptr,
		  "grid16.qwfx\" lost links to objects its reader did not keep: " },
		{ "life", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CParticleNodeSetLife\t", "CParticleNodeSetLive\t"),
		  lost + "00000103: field \"Owner\" of CParticleNodePinIn $00000131 in \"grid16.qwfx\"", 1 },
		{ "script", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CParticleNodeScript\t", "CParticleNodeScrpit\t"),
		  lost + "00000101: field \"Owner\" of CParticleNodePinOut $00000111 in \"grid16.qwfx\"", 1 },
		{ "layer", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CParticleNodeLayer\t", "CParticleNodeLayr\t"),
		  lost + "00000202: field \"Owner\" of CParticleNodePinIn $00000221 in \"grid16.qwfx\"", 1 },
		{ "event", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CParticleNodeEventStart\t", "CParticleNodeEvnetStart\t"),
		  lost + "00000201: field \"Owner\" of CParticleNodePinOut $00000211 in \"grid16.qwfx\"", 1 },
		// A pin, a timeline, its track or its event stream dropped for its
		// misspelt class: no graph lists them, and the object that links one
		// lost it. So does a pin of a template's graph, whose export node is
		// dropped.
		{ "position_pin", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CParticleNodePinIn\t$00000121", "CParticleNodePinInn\t$00000121"),
		  lost + "00000121: field \"InputPins\" of CParticleNodeRendererBillboard $00000102 in \"grid16.qwfx\" links no object of the file (the link is left empty)\n", 1,
		  nullptr, "grid16.qwfx\" lost links to objects its reader did not keep: " },
		{ "color_pin", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CParticleNodePinIn\t$00000123", "CParticleNodePinInn\t$00000123"),
		  lost + "00000123: field \"InputPins\" of CParticleNodeRendererBillboard $00000102 in \"grid16.qwfx\"", 1 },
		{ "track", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CParticleTimelineTrack\t", "CParticleTimelineTrak\t"),
		  lost + "00000232: field \"Tracks\" of CParticleTimeline $00000230 in \"grid16.qwfx\"", 1 },
		{ "timeline", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CParticleTimeline\t", "CParticleTimelin\t"),
		  lost + "00000230: field \"Timeline\" of CParticleNodeGraph $00000200 in \"grid16.qwfx\"", 1 },
		{ "event_stream", "grid16.qwfx", "grid16.qwfx", Replaced(grid, "CResourceDescriptor_EventStream\t", "CResourceDescriptor_EvntStream\t"),
		  lost + "00000231: field \"EventStream\" of CParticleTimelineTrack $00000232 in \"grid16.qwfx\"", 1 },
		{ "template_export", "pulled.qwfx", "pulled.qwfx", Replaced(ReadText(kSamples + "/pulled.qwfx"), "CParticleNodeTemplateExport\t$00000402", "CParticleNodeTemplateExprot\t$00000402"),
		  lost + "00000402: field \"Owner\" of CParticleNodePinIn $00000421 in \"pulled.qwfx\"", 1, nullptr,
		  "pulled.qwfx\" lost links to objects its reader did not keep: " },
	};
	constexpr u32	kFrames = 3;
	// What the runs write, and what each says on the log as an error (the
	// program says the log's on its standard error): a run that succeeds
	// logs none.
	TRefPtr<CLoggedErrors>	logged;
	const auto	run = [&](const auto &call, std::string &errors)
	{
		QwTest::CCapturedStream		out, err;
		logged = Mem::New<CLoggedErrors>();
		CLog::AddListener(logged);
		const int	code = call(out.File(), err.File());
		CLog::RemoveListener(logged);
		errors = err.Text();
		if (code == 0)
		{
			EXPECT_EQ(logged->Count(), 0u) << errors;
		}
		return code;
	};
	const auto	play = [&](const std::string &effect, const std::string &frames, std::string &errors)
	{
		SPlayOptions	options;
		options.m_EffectPath = effect.c_str();
		options.m_OutFolder = frames.c_str();
		options.m_Frames = kFrames;
		return run([&](FILE *out, FILE *err) { return PlayEffect(options, out, err); }, errors);
	};
	const auto	bake = [&](const std::string &source, const std::string &baked, std::string &errors)
	{
		SBakeOptions	options;
		options.m_SourcePath = source.c_str();
		options.m_OutPath = baked.c_str();
		return run([&](FILE *out, FILE *err) { return BakeEffect(options, out, err); }, errors);
	};
	const auto	sameFrames = [&](const std::string &reference, const std::string &frames)
	{
		for (u32 i = 0; i < kFrames; ++i)
		{
			char	name[32];
			snprintf(name, sizeof(name), "/frame_%04u.png", unsigned(i));
			const std::string	expected = ReadText(reference + name);
			EXPECT_FALSE(expected.empty()) << reference << name;
			EXPECT_TRUE(ReadText(frames + name) == expected) << frames << name << " differs from the sample's";
		}
	};
	// The files below a folder, each with its bytes.
	const auto	contents = [](const std::string &folder)
	{
		std::vector<std::pair<std::string, std::string>>	files;
		for (const fs::directory_entry &e : fs::recursive_directory_iterator(folder))
			files.emplace_back(e.path().string(), e.is_regular_file() ? ReadText(e.path().string()) : std::string());
		std::sort(files.begin(), files.end());
		return files;
	};
	std::string			said;
	const std::string	plainFrames = m_Folder.Path() + "/plain/frames";
	ASSERT_EQ(play(Sample("plain", "grid16.qwfx"), plainFrames, said), 0) << said;
	// A bake that is refused leaves what was there: an earlier bake, byte
	// for byte, and nothing beside it.
	const std::string	plainBaked = m_Folder.Path() + "/plain/baked.qwb";
	ASSERT_EQ(bake(m_Folder.Path() + "/plain/grid16.qwfx", plainBaked, said), 0) << said;
	const std::string	earlier = ReadText(plainBaked);
	ASSERT_FALSE(earlier.empty());
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Folder);
		std::string	source;
		if (c.m_Pack != nullptr)
		{
			std::error_code	ec;
			fs::create_directories(m_Folder.Path() + "/" + c.m_Folder, ec);
			fs::copy(kSamples + "/" + c.m_Pack, m_Folder.Path() + "/" + c.m_Folder + "/" + c.m_Pack, fs::copy_options::recursive, ec);
			ASSERT_FALSE(ec) << ec.message();
			source = m_Folder.Path() + "/" + c.m_Folder + "/" + c.m_Effect;
		}
		else
			source = Sample(c.m_Folder, c.m_Effect);
		Write(std::string(c.m_Folder) + "/" + c.m_File, c.m_Text);
		const std::string	frames = m_Folder.Path() + "/" + c.m_Folder + "/frames";
		EXPECT_EQ(play(source, frames, said), c.m_Code);
		if (c.m_Code == 0)
		{
			EXPECT_EQ(said, c.m_Said);
			sameFrames(plainFrames, frames);
		}
		else
		{
			EXPECT_TRUE(said.find(c.m_Said) != std::string::npos || logged->Said(CString(c.m_Said.c_str()))) << said;
			EXPECT_NE(said.find(c.m_Named), std::string::npos) << said;
			EXPECT_FALSE(fs::exists(frames + "/frame_0000.png"));
		}
		const std::string	baked = m_Folder.Path() + "/" + c.m_Folder + "/baked.qwb";
		if (c.m_Code != 0)
		{
			ASSERT_TRUE(WriteText(baked, earlier));
			const auto	before = contents(m_Folder.Path() + "/" + c.m_Folder);
			EXPECT_EQ(bake(source, baked, said), c.m_Code);
			EXPECT_TRUE(said.find(c.m_Said) != std::string::npos || logged->Said(CString(c.m_Said.c_str()))) << said;
			EXPECT_NE(said.find(c.m_Named), std::string::npos) << said;
			EXPECT_TRUE(contents(m_Folder.Path() + "/" + c.m_Folder) == before) << "the earlier bake, and nothing else";
			continue;
		}
		EXPECT_EQ(bake(source, baked, said), c.m_Code);
		EXPECT_EQ(said, c.m_Said);
		const std::string	bakeFrames = m_Folder.Path() + "/" + c.m_Folder + "/baked_frames";
		EXPECT_EQ(play(baked, bakeFrames, said), 0);
		EXPECT_EQ(said, "");
		sameFrames(plainFrames, bakeFrames);
	}
}
