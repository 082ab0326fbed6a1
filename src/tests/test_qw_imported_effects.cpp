// Imported samples of the host played by emitters in the editor, checked on
// what is drawn: the emitter's velocity that particles inherit, the
// visibility in the tree that a renderer's enabled input follows, an
// attribute set in the inspector while the effect plays.
//
// inherit spawns a particle every 0.1 s for 1 s at its effect's position,
// which then goes on at the effect's velocity of its spawn; shown draws four
// particles in a row at its effect, enabled while the effect's rendering is;
// lift spawns a particle every 0.1 s for 1 s, each living 0.3 s, at its
// effect plus its float3 attribute "Lift", default (0, 2, 0); meshes and
// sampled are told below, and shape_mesh at its test.
#include "qw_imported_effect_test.h"

#include "core/qw_attribute_list.h"
#include "core/qw_audio_effect_capture.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "core/samplers/qw_attribute_sampler_image.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "internal/editor/qw_emitter_properties_editor.h"
#include "internal/editor/qw_export_plugin.h"

#include "qw_render_world.h"

#include "standin/audio.hpp"
#include "standin/editor.hpp"
#include "standin/images.hpp"
#include "standin/meshes.hpp"

#include "cp_value_types.h"

#include <godot/classes/image.hpp>

using QwDrawnFrames::Rounded;
using QwDrawnFrames::SPoint;
using Flarewisp::QWEmitterPropertiesEditor;

namespace
{
	using ImportedEffectTest = QwGodotTest::CImportedEffectTest;
}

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
	QwRenderTest::RegisterTriangleMesh("res://fx/cube.fbx");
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

namespace
{
	template<class T>
	godot::Ref<T>	Wrap(const standin::Object *object)
	{
		return godot::Ref<T>(godot::Object::cast_to<T>(godot::ObjectDB::get_instance(object->get_instance_id())));
	}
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

	godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape;
	shape.instantiate();
	const standin::Ref<standin::BoxShape3D>	box(standin::create<standin::BoxShape3D>());
	box->set_size(standin::Vector3{ 6, 0.2f, 0.2f });
	shape->set_shape(Wrap<godot::Resource>(box.ptr()));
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
	server->add_bus("Master");
	const int64_t	bus = server->add_bus("Music");
	godot::Ref<Flarewisp::QWAudioEffectCapture>	capture;
	capture.instantiate();
	server->add_bus_effect(bus, standin::Ref<standin::AudioEffect>(static_cast<standin::AudioEffect*>(capture->_get_owner())));
	godot::Ref<Flarewisp::QWAttributeSamplerAudio>	audio;
	audio.instantiate();
	audio->_set_target_flarewisp_channel_group_string("Music");
	audio->_set_is_spectrum(false);
	audio->_set_bus_name("Music");
	audio->_set_effect_index(0);
	EXPECT_TRUE(list->set_attribute_sampler("Audio", godot::Ref<godot::QWAttributeSampler>(audio.ptr())));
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
	EXPECT_TRUE(std::filesystem::is_regular_file(m_Folder.Path("res://fx/shape_mesh/box.ruvo")));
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

	godot::Ref<Flarewisp::QWExportPlugin>	plugin;
	plugin.instantiate();
	standin::EditorExportPlugin	&exporter = *static_cast<standin::EditorExportPlugin*>(plugin->_get_owner());
	exporter.export_begin(standin::PackedStringArray(), false, m_Folder.Path("res://game.pck").c_str(), 0);
	ASSERT_TRUE(exporter.begin_customize_resources(standin::PackedStringArray()));
	exporter.customize_resource(standin::Ref<standin::Resource>(static_cast<standin::Resource*>(effect->_get_owner())), effect->get_path().utf8().get_data());
	bool	carried = false;
	for (const standin::EditorExportPlugin::AddedFile &file : exporter.added_files())
		carried |= file.path.utf8() == "res://fx/shape_mesh/box.ruvo" && file.data.size() > 8;
	EXPECT_TRUE(carried);
}
