// Imported samples of the host played by emitters in the editor, checked on
// what is drawn: the emitter's velocity that particles inherit, the
// visibility in the tree that a renderer's enabled input follows, an
// attribute set in the inspector while the effect plays, Godot's samplers
// (a surround output's audio among them), a texture of a non-ASCII name and
// an effect's own mesh shape. The effects under other project settings are
// in test_qw_imported_projects.cpp, re-imports, reloads and scene instances
// in test_qw_imported_reloads.cpp, attribute lists as scenes, presets, tool
// scripts and the editor's edit states give them in
// test_qw_imported_scenes.cpp.
//
// inherit spawns a particle every 0.1 s for 1 s at its effect's position,
// which then goes on at the effect's velocity of its spawn; shown draws four
// particles in a row at its effect, enabled while the effect's rendering is;
// lift spawns a particle every 0.1 s for 1 s, each living 0.3 s, at its
// effect plus its float3 attribute "Lift", default (0, 2, 0); meshes and
// sampled are told below, and shape_mesh at its test.
#include "qw_imported_effect_helpers.h"

#include "core/qw_attribute_list.h"
#include "core/qw_audio_effect_capture.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "core/samplers/qw_attribute_sampler_image.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "internal/editor/qw_emitter_properties_editor.h"

#include "standin/audio.hpp"
#include "standin/images.hpp"
#include "standin/meshes.hpp"

#include "cp_value_types.h"
#include "ps_effect_instance.h"

#include <godot/classes/image.hpp>

#include <cmath>

using Flarewisp::QWEmitterPropertiesEditor;
using namespace QwImportedEffects;

// An emitter moving at 6 units a second along x, the other standing: the
// moving one's particles keep up with it, since the velocity they inherit
// is the emitter's per second; the standing one's stay where they were born.
TEST_F(ImportedEffectTest, ParticlesInheritTheEmittersVelocityPerSecond)
{
	const godot::Ref<godot::QWEffect>	effect = Import("inherit.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*moving = Emitter(effect);
	Emitter(effect, nullptr, { 0, 10, 0 });
	for (int frame = 1; frame <= 60; ++frame)
	{
		MoveTo(Engine(moving), 0.1f * float(frame), 0, 0);
		Frames(1);
	}
	const std::multiset<SPoint>	drawn = Billboards();
	ASSERT_EQ(drawn.size(), 20u) << ::testing::PrintToString(drawn);
	EXPECT_EQ(drawn.count(Rounded(0, 10, 0)), 10u);
	// The first was born at the start of the first frame, before the emitter
	// moved: at rest where it stood.
	EXPECT_EQ(drawn.count(Rounded(0, 0, 0)), 1u);
	size_t	withTheEmitter = 0;
	for (const SPoint &p : drawn)
		withTheEmitter += std::fabs(p.x - 6.0f) < 0.05f && p.y == 0.0f && p.z == 0.0f;
	EXPECT_EQ(withTheEmitter, 9u) << ::testing::PrintToString(drawn);
}

// Hiding an emitter's parent hides what it draws, and only its; showing the
// parent again draws it again. An emitter that enters under a hidden parent
// draws nothing until the parent shows.
TEST_F(ImportedEffectTest, HidingTheEmittersParentHidesItsParticles)
{
	const godot::Ref<godot::QWEffect>	effect = Import("shown.qwfx");
	ASSERT_TRUE(effect.is_valid());
	standin::Node3D	*character = Parent({ 0, 0, 0 });
	Emitter(effect, character);
	Emitter(effect, nullptr, { 0, 5, 0 });
	const std::multiset<SPoint>	row = { Rounded(-1.5f, 0, 0), Rounded(-0.5f, 0, 0), Rounded(0.5f, 0, 0), Rounded(1.5f, 0, 0) };
	const std::multiset<SPoint>	other = { Rounded(-1.5f, 5, 0), Rounded(-0.5f, 5, 0), Rounded(0.5f, 5, 0), Rounded(1.5f, 5, 0) };
	std::multiset<SPoint>		both = row;
	both.insert(other.begin(), other.end());
	Frames(3);
	EXPECT_EQ(Billboards(), both);

	character->set_visible(false);
	Frames(2);
	EXPECT_EQ(Billboards(), other);
	character->set_visible(true);
	Frames(2);
	EXPECT_EQ(Billboards(), both);

	standin::Node3D	*hidden = Parent({ 0, -5, 0 });
	hidden->set_visible(false);
	Emitter(effect, hidden);
	Frames(2);
	EXPECT_EQ(Billboards(), both);
	hidden->set_visible(true);
	Frames(2);
	EXPECT_EQ(Billboards().size(), 12u);
}

// A value set in the inspector while the effect plays reaches its running
// instance: the particles spawned after it stand at the new value, those born
// before stay where they were, and the other emitter's are untouched. The
// instance is not restarted.
TEST_F(ImportedEffectTest, AnAttributeSetInTheInspectorWhileTheEffectPlaysMovesTheParticlesSpawnedAfter)
{
	const godot::Ref<godot::QWEffect>	effect = Import("lift.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*first = Emitter(effect);
	Emitter(effect, nullptr, { 10, 0, 0 });
	Frames(3);
	EXPECT_EQ(Billboards(), (std::multiset<SPoint>{ Rounded(0, 2, 0), Rounded(10, 2, 0) }));
	const Flarewisp::CParticleEffectInstance	*instance = first->effect_instance();

	QWEmitterPropertiesEditor	*inspector = memnew(QWEmitterPropertiesEditor(first));
	inspector->set_attribute_by_name(5.0, "Lift", Flarewisp::BaseType_Float3, 1);
	std::set<SPoint>	seen;
	for (int frame = 0; frame < 20; ++frame)
	{
		Frames(1);
		const std::multiset<SPoint>	drawn = Billboards();
		seen.insert(drawn.begin(), drawn.end());
	}
	EXPECT_EQ(seen, (std::set<SPoint>{ Rounded(0, 2, 0), Rounded(0, 5, 0), Rounded(10, 2, 0) }));
	// 0.38 s in, the first ones have died: only the new value is drawn.
	const std::multiset<SPoint>	now = Billboards();
	EXPECT_EQ(now.count(Rounded(0, 2, 0)), 0u);
	EXPECT_GE(now.count(Rounded(0, 5, 0)), 1u);
	EXPECT_GE(now.count(Rounded(10, 2, 0)), 1u);
	EXPECT_EQ(first->effect_instance(), instance);
	memdelete(inspector);
}

// meshes (in the plug-in's own effects/: the host draws no meshes, and the
// mesh is one Godot imports) draws three meshes of "cube.fbx" at its effect
// plus (2 i, 1, -3), scaled (1 + i, 0.5, 2), turned a quarter more about y
// each and coloured (0.25 i, 0.5, 1, 1): each particle is one MultiMesh
// instance whose basis columns are its axes times its scale, whose origin is
// its position, and whose colour the mesh shader finds at its index.
TEST_F(ImportedEffectTest, MeshParticlesReachTheMultiMeshWithTheirTransformsAndColours)
{
	m_Folder.Write("res://fx/mesh.qwma", PluginEffect("mesh.qwma"));
	m_Folder.Write("res://fx/cube.fbx", "");
	QwGodotTest::RegisterTriangleMesh("res://fx/cube.fbx");
	const godot::Ref<godot::QWEffect>	effect = Import("meshes.qwfx", PluginEffect("meshes.qwfx"));
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect, nullptr, { 10, 0, 0 });
	Frames(3);
	const std::vector<QwGodotTest::SMeshInstance>	instances = MeshInstances();
	ASSERT_EQ(instances.size(), 3u);
	std::set<int>	seen;
	for (const QwGodotTest::SMeshInstance &m : instances)
	{
		const int	i = int(std::lround((m.m_Origin.x - 10.0f) / 2.0f));
		ASSERT_TRUE(i >= 0 && i < 3) << ::testing::PrintToString(m.m_Origin);
		seen.insert(i);
		SCOPED_TRACE(i);
		EXPECT_EQ(m.m_Origin, Rounded(10.0f + 2.0f * float(i), 1, -3));
		const float	angle = 1.5707963f * float(i);
		const float	axes[3][3] = { { std::cos(angle), 0.0f, -std::sin(angle) }, { 0.0f, 1.0f, 0.0f }, { std::sin(angle), 0.0f, std::cos(angle) } };
		const float	scale[3] = { 1.0f + float(i), 0.5f, 2.0f };
		for (int a = 0; a < 3; ++a)
			for (int r = 0; r < 3; ++r)
				EXPECT_NEAR(m.m_Rows[r][a], axes[a][r] * scale[a], 1e-4f) << "axis " << a << ", row " << r;
		ASSERT_TRUE(m.m_HasColor);
		const float	colour[4] = { 0.25f * float(i), 0.5f, 1.0f, 1.0f };
		for (int c = 0; c < 4; ++c)
			EXPECT_FLOAT_EQ(m.m_Color[c], colour[c]) << c;
	}
	EXPECT_EQ(seen.size(), 3u);
	standin::GLTFDocument::unregister_scene("res://fx/cube.fbx");
}

// sampled's three layers spawn a particle every 0.1 s for 1 s, each living
// 0.3 s: "Shaped" on its shape attribute sampler "Shape" (pinned to a box of
// 0.5) at one parametric coordinate a particle, "Imaged" at (4 r, 5 + 4 g, 0)
// of the colour at the centre of its image attribute sampler "Image" (none
// pinned), "Heard" at (0, 10 + 4 a, 0) of the waveform level its audio
// attribute sampler "Audio" reads in the channel group "Music".
//
// One emitter is given Godot samplers (a box of 6 x 0.2 x 0.2, a texture of
// one colour, the capture of a bus playing at a level of 0.5); the other
// keeps the defaults. The particles of each layer stand where the sampler
// they were spawned with puts them. The channel group is the scene's, so
// both emitters hear it.
TEST_F(ImportedEffectTest, GodotSamplersOfAnImportedEffectMoveItsParticles)
{
	const godot::Ref<godot::QWEffect>	effect = Import("sampled.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*given = Emitter(effect, nullptr, { 20, 0, 0 });
	Emitter(effect);
	const godot::Ref<godot::QWAttributeList>	list = given->_get_property_list();
	ASSERT_TRUE(list.is_valid());

	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape = BoxSampler();
	EXPECT_TRUE(list->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(shape.ptr())));

	standin::PackedByteArray	texels;
	for (int i = 0; i < 4 * 4; ++i)
		texels.push_back(uint8_t(i % 4 == 0 ? 128 : i % 4 == 1 ? 64 : i % 4 == 2 ? 0 : 255));
	standin::Ref<standin::ImageTexture>	texture = standin::ImageTexture::create_from_image(standin::Image::create(2, 2, false, godot::Image::FORMAT_RGBA8, texels));
	texture->set_path("res://fx/colour.png");
	godot::Ref<Flarewisp::QWAttributeSamplerImage>	image;
	image.instantiate();
	image->set_image_resource(Wrap<godot::Resource>(texture.ptr()));
	EXPECT_TRUE(list->set_attribute_sampler("Image", godot::Ref<godot::QWAttributeSampler>(image.ptr())));

	standin::AudioServer	*server = standin::AudioServer::get();
	server->clear_buses();
	const int64_t			bus = HearTheMusicBus(list);
	server->mix(bus, std::vector<standin::AudioFrame>(4096, standin::AudioFrame{ 0.5f, 0.5f }));

	// The level is the frame's two channels summed (1.0); the particles
	// spawned in the first frame, before the first refresh of the captured
	// sound, heard silence.
	std::set<SPoint>	seen;
	for (int frame = 0; frame < 20; ++frame)
	{
		Frames(1);
		const std::multiset<SPoint>	now = Billboards();
		seen.insert(now.begin(), now.end());
	}
	const SPoint	coloured = Rounded(20.0f + 4.0f * 128.0f / 255.0f, 5.0f + 4.0f * 64.0f / 255.0f, 0);
	EXPECT_EQ(seen, (std::set<SPoint>{ Rounded(23, 0, 0), coloured, Rounded(20, 10, 0), Rounded(20, 14, 0),
									   Rounded(0.25f, 0, 0), Rounded(0, 5, 0), Rounded(0, 10, 0), Rounded(0, 14, 0) }));
	const std::multiset<SPoint>	last = Billboards();
	EXPECT_EQ(last.count(Rounded(0, 10, 0)) + last.count(Rounded(20, 10, 0)), 0u);
	EXPECT_GE(last.count(Rounded(20, 14, 0)), 1u);
	EXPECT_GE(last.count(coloured), 1u);
	EXPECT_GE(last.count(Rounded(23, 0, 0)), 1u);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	server->clear_buses();
}

// A 5.1 output: Godot runs the bus's capture once per channel pair (front,
// centre and LFE, rear), each on its own speakers' sound. The audio sampler
// hears the front pair alone, as on a stereo output: sampled's "Heard"
// particles stand at (0, 10 + 4 a, 0), a = 1 for the front's level of 0.5 a
// channel, and none at the centre's (a = 0.25) or the rear's (a = 0.5).
TEST_F(ImportedEffectTest, OnASurroundOutputTheAudioSamplerHearsTheFrontSpeakers)
{
	const godot::Ref<godot::QWEffect>	effect = Import("sampled.qwfx");
	ASSERT_TRUE(effect.is_valid());
	const godot::Ref<godot::QWAttributeList>	list = Emitter(effect)->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	standin::AudioServer	*server = standin::AudioServer::get();
	server->clear_buses();
	server->set_speaker_mode(2);
	const int64_t	bus = HearTheMusicBus(list);
	// 800 frames of sound a frame, as the bus plays while the game runs.
	const auto		level = [](float a) { return std::vector<standin::AudioFrame>(800, standin::AudioFrame{ a, a }); };

	// The first frame's particles heard silence (the capture held too little).
	std::set<float>	heard;
	for (int frame = 0; frame < 20; ++frame)
	{
		server->mix_pairs(bus, { level(0.5f), level(0.125f), level(0.25f) });
		Frames(1);
		for (const SPoint &p : Billboards())
			if (p.y >= 10.0f)
				heard.insert(p.y);
	}
	EXPECT_EQ(heard, (std::set<float>{ 10.0f, 14.0f }));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	server->clear_buses();
}

namespace
{
	// grid16 drawn with a diffuse texture: its billboard renderer given the
	// property "Diffuse.DiffuseMap" (texture), through the host's billboard
	// material that exports it, as "textured.qwma".
	std::string	TexturedGrid(const std::string &grid, const std::string &texture)
	{
		return Edited(grid, { { "\t\t\"$00000123\",\n\t};\n\tMaterial = \"billboard.qwma\";",
								"\t\t\"$00000123\",\n\t\t\"$00000124\",\n\t};\n\tMaterial = \"textured.qwma\";" } }) +
			   "CParticleNodePinIn\t$00000124\n{\n\tSelfName = \"Diffuse.DiffuseMap\";\n\tType = dataImage;\n\tOwner = \"$00000102\";\n"
			   "\tBaseType = dataImage;\n\tValueD = \"" + texture + "\";\n}\n";
	}

	std::string	TexturedMaterial(const std::string &billboard)
	{
		const std::string	diffuse = "FeatureName = \"Diffuse\";\n\tProperties = {\n\t\t\"$00000023\",\n";
		return DerivedMaterial(billboard, "billboard.qwma", "textured.qwma", { { diffuse, diffuse + "\t\t\"$00000025\",\n" } },
							   MaterialExport("$00000025", "Diffuse.DiffuseMap", "dataImage", "Diffuse"));
	}
}

// A texture whose name is not ASCII reaches Godot by that name: the
// billboards draw with it, and the effect's dependencies name it, so that the
// export carries it.
TEST_F(ImportedEffectTest, ATextureWithANonAsciiNameIsDrawnAndIsADependency)
{
	const char	*texture = "res://fx/textures/\xC3\xA9toile.png";		// "étoile.png"
	m_Folder.Write(texture, "");
	const standin::Ref<standin::ImageTexture>	image = standin::ImageTexture::create_from_image(standin::Ref<standin::Image>());
	standin::ResourceLoader::get()->provide(texture, image);
	m_Folder.Write("res://fx/textured.qwma", TexturedMaterial(Sample("billboard.qwma")));
	const godot::Ref<godot::QWEffect>	effect = Import("textured.qwfx", TexturedGrid(Sample("grid16.qwfx"), "textures/\xC3\xA9toile.png"));
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect);
	Frames(3);
	const std::vector<standin::MeshRecord>	drawn = QwDrawnFrames::DrawnMeshes(m_Scenario);
	ASSERT_EQ(drawn.size(), 1u);
	const standin::Object	*shader = standin::Recorder::material(drawn[0].surfaces[0].material);
	EXPECT_EQ(standin::Recorder::shader_parameter(shader, "in_tex_diffuse").get_object(), image.ptr());

	const godot::PackedStringArray	dependencies = godot::ResourceLoader::get_singleton()->get_dependencies("res://.godot/imported/textured.qwfx-0123abcd.qwb");
	std::vector<std::string>		paths;
	for (int64_t i = 0; i < dependencies.size(); ++i)
		paths.push_back(dependencies[i].utf8().get_data());
	EXPECT_EQ(paths, (std::vector<std::string>{ "res://addons/flarewisp/flarewisp.gdextension", texture }));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
	standin::ResourceLoader::get()->withdraw(texture);
}

// shape_mesh (a host sample) spawns 16 particles on the surface of its own
// mesh shape, named by its source: the geometry generator
// shape_mesh/box.qwgo of the pack, a box of 4 x 2 x 2. The import bakes the
// mesh beside its source, in the pack the runtime reads it from; the export
// carries it with the effect.
TEST_F(ImportedEffectTest, AnEffectsOwnMeshShapeIsBakedIntoThePackAndSampled)
{
	m_Folder.Write("res://fx/shape_mesh/box.qwgo", Sample("shape_mesh/box.qwgo"));
	const godot::Ref<godot::QWEffect>	effect = Import("shape_mesh.qwfx");
	ASSERT_TRUE(effect.is_valid());
	EXPECT_TRUE(std::filesystem::is_regular_file(m_Folder.Path("res://fx/shape_mesh/box.qwgo.ruvo")));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>()) << "the mesh loads in the bake and in the editor";
	Emitter(effect, nullptr, { 10, 0, 0 });
	Frames(3);
	const std::multiset<SPoint>	drawn = Billboards();
	ASSERT_EQ(drawn.size(), 16u);
	for (const SPoint &p : drawn)
	{
		SCOPED_TRACE(::testing::PrintToString(p));
		const float	d[3] = { std::fabs(p.x - 10.0f) / 2.0f, std::fabs(p.y), std::fabs(p.z) };
		EXPECT_LE(std::max({ d[0], d[1], d[2] }), 1.001f);
		EXPECT_GE(std::max({ d[0], d[1], d[2] }), 0.999f) << "on a face of the box, not at its centre";
	}

	EXPECT_TRUE(ExportCarries(effect, m_Folder.Path("res://game.pck"), "res://fx/shape_mesh/box.qwgo.ruvo"));
}

// echo (src/tests/effects): every particle of its one layer pings, every
// frame, a new particle of that layer, which pings within the update that
// bore it; each update evolves 16 generations of them, and the next waits
// for the next update. Its emitter freed while newborns wait, the runtime
// holds the instance, reading the transforms the emitter handed it, until
// the update after the kill has taken every particle of it, the waiting
// ones included: the transforms stay the emitter's last ones all that time,
// in memory that lives until the runtime lets the instance go (the
// sanitizer build reports a read of freed memory otherwise).
TEST_F(ImportedEffectTest, AFreedEmittersTransformsLiveUntilTheRuntimeLetsItsInstanceGo)
{
	const godot::Ref<godot::QWEffect>	effect = Import("echo.qwfx", PluginEffect("echo.qwfx"));
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect, nullptr, { 3, 4, 5 });
	Frames(3);
	const Flarewisp::PParticleEffectInstance	instance = emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	ASSERT_TRUE(instance->IsRegistered());
	standin::destroy(Engine(emitter));
	int	held = 0;
	for (; held < 10 && instance->IsRegistered(); ++held)
	{
		SCOPED_TRACE(held);
		const Flarewisp::CFloat4x4	*current = instance->Transforms().m_WorldTransforms;
		ASSERT_NE(current, nullptr);
		EXPECT_EQ((*current)[3].x(), 3.0f);
		EXPECT_EQ((*current)[3].y(), 4.0f);
		EXPECT_EQ((*current)[3].z(), 5.0f);
		Frames(1);
	}
	EXPECT_EQ(held, 1);
	EXPECT_FALSE(instance->IsRegistered());
}
