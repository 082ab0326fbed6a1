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

#include "core/qw_attribute_desc.h"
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
#include "standin/packed_scene.hpp"

#include "cp_value_types.h"
#include "ps_attributes.h"
#include "ps_effect.h"

#include <godot/classes/image.hpp>

#include <cmath>
#include <thread>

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
	// The text with each edit made once.
	std::string	Edited(std::string text, const std::vector<std::pair<std::string, std::string>> &edits)
	{
		for (const auto &[from, to] : edits)
		{
			const size_t	at = text.find(from);
			EXPECT_NE(at, std::string::npos) << from;
			if (at != std::string::npos)
				text.replace(at, from.size(), to);
		}
		return text;
	}

	// The text without the objects of those UIDs.
	std::string	Without(std::string text, const std::vector<std::string> &uids)
	{
		for (const std::string &uid : uids)
		{
			const size_t	header = text.find("\t$" + uid + "\n{");
			const size_t	end = header != std::string::npos ? text.find("\n}\n", header) : std::string::npos;
			EXPECT_NE(end, std::string::npos) << uid;
			if (end == std::string::npos)
				continue;
			const size_t	begin = text.rfind('\n', header) + 1;
			text.erase(begin, end + 3 - begin);
		}
		return text;
	}

	using SRaw = std::array<uint8_t, 16>;

	// A raw attribute value, its components packed from byte 0 (bools one
	// byte each).
	template<typename T>
	SRaw	Raw(std::initializer_list<T> components)
	{
		SRaw	raw = {};
		size_t	at = 0;
		for (const T &c : components)
		{
			std::memcpy(raw.data() + at, &c, sizeof(T));
			at += sizeof(T);
		}
		return raw;
	}

	bool	SetValue(godot::QWAttributeList &list, const char *name, const SRaw &value)
	{
		uint8_t	in[16];
		std::memcpy(in, value.data(), 16);
		return list.set_attribute(godot::String(name), in);
	}

	// The value the emitter's running instance holds, its first `used` bytes.
	SRaw	Value(godot::QWAttributeList &list, const char *name, size_t used = 16)
	{
		uint8_t	out[16] = {};
		EXPECT_TRUE(list.get_attribute(godot::String(name), out)) << name;
		SRaw	raw = {};
		std::memcpy(raw.data(), out, used);
		return raw;
	}

	template<class T>
	godot::Ref<T>	Wrap(const standin::Object *object)
	{
		return godot::Ref<T>(godot::Object::cast_to<T>(godot::ObjectDB::get_instance(object->get_instance_id())));
	}

	// The buses "Master" and "Music", a capture on "Music", and the list's
	// audio sampler "Audio" reading its waveform into the channel group
	// "Music"; the bus.
	int64_t	HearTheMusicBus(const godot::Ref<godot::QWAttributeList> &list)
	{
		standin::AudioServer	*server = standin::AudioServer::get();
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
		return bus;
	}

	// A shape sampler given a Godot shape.
	godot::Ref<Flarewisp::QWAttributeSamplerShape>	ShapeSampler(const standin::Object *shape)
	{
		godot::Ref<Flarewisp::QWAttributeSamplerShape>	sampler;
		sampler.instantiate();
		sampler->set_shape(Wrap<godot::Resource>(shape));
		return sampler;
	}

	// One on a box of 6 x 0.2 x 0.2.
	godot::Ref<Flarewisp::QWAttributeSamplerShape>	BoxSampler()
	{
		const standin::Ref<standin::BoxShape3D>	box(standin::create<standin::BoxShape3D>());
		box->set_size(standin::Vector3{ 6, 0.2f, 0.2f });
		return ShapeSampler(box.ptr());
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

namespace
{
	// Under a project whose LOD distances are 1 and 9 with a near distance
	// of 0.5, and whose teleport distance is 5 (metres, Y-up).
	class ImportedEffectUnderItsProject : public QwGodotTest::CImportedEffectTest
	{
	protected:
		std::string	ProjectFile() const override
		{
			return "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n\tScene = \"$00000003\";\n\tLOD = \"$00000004\";\n}\n"
				   "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"fx\";\n}\n"
				   "CProjectSettingsScene\t$00000003\n{\n\tMaxDistanceBeforeTeleport = 5.0000000e+00;\n}\n"
				   "CProjectSettingsLOD\t$00000004\n{\n\tMinDistance = 1.0000000e+00;\n\tMaxDistance = 9.0000000e+00;\n\tMinMinDistance = 5.0000000e-01;\n}\n";
		}

		// Half the side of each billboard drawn, seen from the camera on +z.
		std::vector<float>	Halves() const
		{
			std::vector<float>	halves;
			for (const QwDrawnFrames::SDrawnSurface &surface : QwDrawnFrames::DrawnSurfaces(m_Scenario))
			{
				for (const auto &quad : surface.m_Quads)
				{
					float	lo = quad[0].x, hi = quad[0].x;
					for (const SPoint &p : quad)
					{
						lo = std::min(lo, p.x);
						hi = std::max(hi, p.x);
					}
					halves.push_back(0.5f * (hi - lo));
				}
			}
			return halves;
		}
	};
}

// view_lod draws one particle at the origin sized 0.1 plus the level of
// detail of the origin, seen from the editor's camera: the level follows the
// pack's distances (the distance term grows with the square root of the
// distance, from 0 at 1 to 1 at 9), not the runtime's defaults (5 and 200).
TEST_F(ImportedEffectUnderItsProject, TheLevelOfDetailFollowsThePacksDistances)
{
	const godot::Ref<godot::QWEffect>	effect = Import("view_lod.qwfx");
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect);
	const struct { float m_Distance; float m_Level; } cases[] = { { 0.4f, 0.0f }, { 2.25f, 0.25f }, { 4.0f, 0.5f }, { 30.0f, 1.0f } };
	for (const auto &c : cases)
	{
		SCOPED_TRACE(::testing::Message() << "at " << c.m_Distance);
		MoveTo(m_Camera, 0, 0, c.m_Distance);
		Frames(2);
		const std::vector<float>	halves = Halves();
		ASSERT_EQ(halves.size(), 1u);
		EXPECT_NEAR(halves[0], 0.1f + c.m_Level, 2e-3f);
	}
}

// jump draws one particle at its effect, one unit higher in an update where
// the effect teleports: a move of the emitter of at least the pack's
// teleport distance in one physics tick is one, a shorter one is not.
TEST_F(ImportedEffectUnderItsProject, AJumpPastThePacksTeleportDistanceTeleportsTheEffect)
{
	const godot::Ref<godot::QWEffect>	effect = Import("jump.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	MoveTo(m_Camera, 0, 0, 10);
	const struct { float m_X; bool m_Teleport; } moves[] = { { 0, false }, { 10, true }, { 10, false }, { 11, false }, { 16, true }, { 1016, true }, { 1012, false } };
	for (const auto &move : moves)
	{
		SCOPED_TRACE(::testing::Message() << "at x " << move.m_X);
		MoveTo(Engine(emitter), move.m_X, 0, 0);
		Frames(1);
		EXPECT_EQ(Billboards(), (std::multiset<SPoint>{ Rounded(move.m_X, move.m_Teleport ? 1.0f : 0.0f, 0) }));
	}
}

namespace
{
	// The project of the host's Z-up centimetre pack (samples/zup_pack, whose
	// root "fx" is the fixture's pack), and the host's bake of its fx/up.qwfx
	// made in that pack (qw_host.zup_pack_bakes_play_their_source_frames).
	class HostBakeUnderItsPack : public QwGodotTest::CImportedEffectTest
	{
	protected:
		static std::string	Environment(const char *name)
		{
			const char	*value = std::getenv(name);
			return value != nullptr ? value : "";
		}
		std::string	ProjectFile() const override
		{
			const std::string	pack = Environment("QW_HOST_ZUP_PACK");
			return pack.empty() ? CImportedEffectTest::ProjectFile() : ReadText(pack + "/FlarewispProject.qwproj");
		}
	};
}

// The host bakes under the pack's project as the editor does: the plug-in
// under that pack accepts the bake (baked for its Z-up frame) and plays it
// as it plays its own import of the source: the particle at the scene's up
// axis times the project's constant 2, wherever the emitter stands.
TEST_F(HostBakeUnderItsPack, ThePluginPlaysTheHostsBake)
{
	const std::string	bake = Environment("QW_HOST_ZUP_BAKE");
	if (bake.empty() || Environment("QW_HOST_ZUP_PACK").empty())
		GTEST_SKIP() << "QW_HOST_ZUP_BAKE and QW_HOST_ZUP_PACK are not set";
	const std::string	bytes = ReadText(bake);
	ASSERT_FALSE(bytes.empty()) << bake;
	m_Folder.Write("res://.godot/imported/up.qwb", bytes);
	const godot::Ref<godot::QWEffect>	hosts = godot::ResourceLoader::get_singleton()->load("res://.godot/imported/up.qwb");
	ASSERT_TRUE(hosts.is_valid() && hosts->get_effect() != nullptr) << ::testing::PrintToString(QwGodotTest::TakeErrors());
	const godot::Ref<godot::QWEffect>	own = Import("up.qwfx", ReadText(Environment("QW_HOST_ZUP_PACK") + "/fx/up.qwfx"));
	ASSERT_TRUE(own.is_valid());
	MoveTo(m_Camera, 0, 0, 10);
	Emitter(hosts);
	Frames(2);
	EXPECT_EQ(Billboards(), (std::multiset<SPoint>{ Rounded(0, 0, 2) }));
	Emitter(own);
	Frames(2);
	EXPECT_EQ(Billboards(), (std::multiset<SPoint>{ Rounded(0, 0, 2), Rounded(0, 0, 2) }));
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
	// property "Diffuse.DiffuseMap" (texture), through a copy of its material
	// that declares it, "textured.qwma".
	std::string	TexturedGrid(const std::string &grid, const std::string &texture)
	{
		std::string	source = grid;
		const std::string	pins = "\t\t\"$00000123\",\n\t};\n\tMaterial = \"billboard.qwma\";";
		const size_t		at = source.find(pins);
		if (at == std::string::npos)
			return std::string();
		source.replace(at, pins.size(), "\t\t\"$00000123\",\n\t\t\"$00000124\",\n\t};\n\tMaterial = \"textured.qwma\";");
		return source + "CParticleNodePinIn\t$00000124\n{\n\tSelfName = \"Diffuse.DiffuseMap\";\n\tType = dataImage;\n\tOwner = \"$00000102\";\n"
						"\tBaseType = dataImage;\n\tValueD = \"" + texture + "\";\n}\n";
	}

	std::string	TexturedMaterial(const std::string &billboard)
	{
		std::string	material = billboard;
		for (size_t at = material.find("\"billboard.qwma\""); at != std::string::npos; at = material.find("\"billboard.qwma\"", at))
			material.replace(at, 16, "\"textured.qwma\"");
		const std::string	diffuse = "FeatureName = \"Diffuse\";\n\tProperties = {\n\t\t\"$00000023\",\n";
		const size_t		at = material.find(diffuse);
		if (at == std::string::npos)
			return std::string();
		material.insert(at + diffuse.size(), "\t\t\"$00000025\",\n");
		return material + "CParticleNodeTemplateExport\t$00000025\n{\n\tExportedName = \"Diffuse.DiffuseMap\";\n\tExportedType = dataImage;\n"
						  "\tType = Input;\n\tInputType = Property;\n\tCategoryName = {\n\t\t\"@eng:Diffuse\",\n\t};\n}\n";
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
	const std::string	material = TexturedMaterial(Sample("billboard.qwma"));
	const std::string	source = TexturedGrid(Sample("grid16.qwfx"), "textures/\xC3\xA9toile.png");
	ASSERT_FALSE(material.empty() || source.empty());
	m_Folder.Write("res://fx/textured.qwma", material);
	const godot::Ref<godot::QWEffect>	effect = Import("textured.qwfx", source);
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

namespace
{
	// A pack that works in a coordinate frame of its own, as its project
	// file's Scene section says: the plug-in applies it at start-up, so the
	// import bakes under it and the inspector reads the bake's attribute
	// declarations under it.
	class ImportedEffectInFrame : public QwGodotTest::CImportedEffectTest, public ::testing::WithParamInterface<const char*>
	{
	protected:
		std::string	ProjectFile() const override
		{
			return std::string("Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n\tScene = \"$00000003\";\n}\n"
							   "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"fx\";\n}\n"
							   "CProjectSettingsScene\t$00000003\n{\n\tCoordinateFrame = ") + GetParam() + ";\n}\n";
		}

		// 0 right-handed Y up (the frame values are stored in), 1 right-handed
		// Z up, 2 left-handed Y up.
		static size_t	FrameIndex() { return std::string(GetParam()) == "Right_Handed_Y_Up" ? 0 : std::string(GetParam()) == "Right_Handed_Z_Up" ? 1 : 2; }

		static SPoint	Lanes(const Flarewisp::u8 (&v)[16])
		{
			float	f[3];
			std::memcpy(f, v, sizeof(f));
			return Rounded(f[0], f[1], f[2]);
		}
		static SPoint	Lanes(const Flarewisp::SAttributeValue &v) { return { v.m_Float[0], v.m_Float[1], v.m_Float[2] }; }
	};
}

// offsets (a host sample) exports four float3 attributes: Offset (a 3D
// coordinate (1, 2, 3) within [(-1, -2, -3), (10, 20, 30)]), Scale (a 3D
// scale (1, 2, 3)), Floor (a coordinate (1, -2, -3) with only a minimum,
// 0.5 a component) and Ceiling (a coordinate (-1, 2, 3) with only a maximum,
// -0.5 a component), and draws a particle at each. The inspector's defaults
// and ranges are the stored ones converted once into the pack's frame, a
// lone bound of a negated component on its other side, and the particles
// stand at the defaults.
TEST_P(ImportedEffectInFrame, TheInspectorShowsAndKeepsToTheStoredCoordinatesInThePacksFrame)
{
	using Flarewisp::SAttributeValue;
	const float	inf = INFINITY;
	struct SExpected
	{
		SPoint	m_Offset, m_Scale, m_Floor, m_Ceiling;
		SPoint	m_OffsetMin, m_OffsetMax, m_FloorMin, m_FloorMax, m_CeilingMin, m_CeilingMax;
		SPoint	m_FloorSet, m_CeilingSet;
	};
	const SExpected	expected[] =
	{
		{ { 1, 2, 3 }, { 1, 2, 3 }, { 1, 0.5f, 0.5f }, { -1, -0.5f, -0.5f },
		  { -1, -2, -3 }, { 10, 20, 30 }, { 0.5f, 0.5f, 0.5f }, { inf, inf, inf }, { -inf, -inf, -inf }, { -0.5f, -0.5f, -0.5f },
		  { 0.5f, 0.5f, 0.5f }, { -0.5f, -0.5f, -0.5f } },
		{ { 1, -3, 2 }, { 1, 3, 2 }, { 1, -0.5f, 0.5f }, { -1, 0.5f, -0.5f },
		  { -1, -30, -2 }, { 10, 3, 20 }, { 0.5f, -inf, 0.5f }, { inf, -0.5f, inf }, { -inf, 0.5f, -inf }, { -0.5f, inf, -0.5f },
		  { 0.5f, -0.5f, 0.5f }, { -0.5f, 0.5f, -0.5f } },
		{ { 1, 2, -3 }, { 1, 2, 3 }, { 1, 0.5f, -0.5f }, { -1, -0.5f, 0.5f },
		  { -1, -2, -30 }, { 10, 20, 3 }, { 0.5f, 0.5f, -inf }, { inf, inf, -0.5f }, { -inf, -inf, 0.5f }, { -0.5f, -0.5f, inf },
		  { 0.5f, 0.5f, -0.5f }, { -0.5f, -0.5f, 0.5f } },
	};
	const SExpected	&e = expected[FrameIndex()];
	const godot::Ref<godot::QWEffect>	effect = Import("offsets.qwfx");
	ASSERT_TRUE(effect.is_valid() && effect->get_effect() != nullptr);
	const Flarewisp::CParticleEffect	*fx = effect->get_effect().Get();
	const auto	declaration = [fx](const char *name) { return fx->AttributeDeclaration(fx->FindAttributeId(name)); };
	const struct { const char *m_Name; SPoint m_Default; }	defaults[] =
	{
		{ "Offset", e.m_Offset }, { "Scale", e.m_Scale }, { "Floor", e.m_Floor }, { "Ceiling", e.m_Ceiling },
	};
	for (const auto &d : defaults)
	{
		SCOPED_TRACE(d.m_Name);
		const Flarewisp::CParticleAttributeDeclaration	*decl = declaration(d.m_Name);
		ASSERT_NE(decl, nullptr);
		Flarewisp::u8	value[16];
		godot::QWAttributeDesc::from_declaration(*decl, 0)->raw_default_value(value);
		EXPECT_EQ(Lanes(value), d.m_Default);
	}
	EXPECT_EQ(Lanes(declaration("Offset")->GetMinValue()), e.m_OffsetMin);
	EXPECT_EQ(Lanes(declaration("Offset")->GetMaxValue()), e.m_OffsetMax);
	EXPECT_EQ(Lanes(declaration("Floor")->GetMinValue()), e.m_FloorMin);
	EXPECT_EQ(Lanes(declaration("Floor")->GetMaxValue()), e.m_FloorMax);
	EXPECT_EQ(Lanes(declaration("Ceiling")->GetMinValue()), e.m_CeilingMin);
	EXPECT_EQ(Lanes(declaration("Ceiling")->GetMaxValue()), e.m_CeilingMax);
	// A slider of the Offset would run over its component's converted range.
	for (Flarewisp::u32 k = 0; k < 3; ++k)
	{
		const QWEmitterPropertiesEditor::SRange	r = QWEmitterPropertiesEditor::number_range(*declaration("Offset"), k, true, true);
		EXPECT_EQ(float(r.m_Min), (&e.m_OffsetMin.x)[k]) << k;
		EXPECT_EQ(float(r.m_Max), (&e.m_OffsetMax.x)[k]) << k;
	}

	godot::QWEmitter3D	*emitter = Emitter(effect);
	Frames(3);
	EXPECT_EQ(Billboards(), (std::multiset<SPoint>{ Rounded(e.m_Offset.x, e.m_Offset.y, e.m_Offset.z), Rounded(e.m_Scale.x, e.m_Scale.y, e.m_Scale.z),
													 Rounded(e.m_Floor.x, e.m_Floor.y, e.m_Floor.z), Rounded(e.m_Ceiling.x, e.m_Ceiling.y, e.m_Ceiling.z) }));
	// A zero set in the inspector is clamped to the lone bound, on its side.
	const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	for (const auto &c : { std::make_pair("Floor", e.m_FloorSet), std::make_pair("Ceiling", e.m_CeilingSet) })
	{
		SCOPED_TRACE(c.first);
		const Flarewisp::u8	zero[16] = {};
		Flarewisp::u8		back[16] = {};
		EXPECT_TRUE(list->set_attribute(godot::String(c.first), zero));
		EXPECT_TRUE(list->get_attribute(godot::String(c.first), back));
		EXPECT_EQ(Lanes(back), c.second);
	}
}

// turned (a host sample) draws (2, 0, 0) turned by its orientation
// attributes Quarter (0, 0, 90 degrees) and Half (0, 0, 180 degrees): about
// the storage frame's Z, a quarter turn takes it to that frame's Y (up) and
// a half to -X, wherever the pack's frame puts those axes.
TEST_P(ImportedEffectInFrame, OrientationAttributesTurnAsStored)
{
	const SPoint	quarter[] = { Rounded(0, 2, 0), Rounded(0, 0, 2), Rounded(0, 2, 0) };
	const godot::Ref<godot::QWEffect>	effect = Import("turned.qwfx");
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect);
	Frames(3);
	EXPECT_EQ(Billboards(), (std::multiset<SPoint>{ quarter[FrameIndex()], Rounded(-2, 0, 0) }));
}

INSTANTIATE_TEST_SUITE_P(Packs, ImportedEffectInFrame, ::testing::Values("Right_Handed_Y_Up", "Right_Handed_Z_Up", "Left_Handed_Y_Up"));

// A Godot capsule's height spans its caps. "Shaped" edited to stand its
// ten particles on the capsule's axis, at y from -1.5 to 1.5, each moved
// along x by the capsule's distance field there: for radius 0.5 and height 2
// the surface is at |y| = 1, and inside the body the axis lies 0.5 deep.
TEST_F(ImportedEffectTest, AGodotCapsuleIsSampledAtItsOwnLength)
{
	const std::string	source = Edited(Sample("sampled.qwfx"), { {
		"float u = float(sim.selfId().x % 10) / 10.0;\\np = effect.position() + shape.samplePosition(float3(u, 0.5, 0.5));",
		"float y = float(sim.selfId().x % 10) / 3.0 - 1.5;\\np = effect.position() + float3(shape.sampleDistanceField(float3(0.0, y, 0.0)), y, 0.0);" } });
	const godot::Ref<godot::QWEffect>	effect = Import("sampled.qwfx", source);
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	const standin::Ref<standin::CapsuleShape3D>	capsule(standin::create<standin::CapsuleShape3D>());
	capsule->set_radius(0.5);
	capsule->set_height(2.0);
	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape = ShapeSampler(capsule.ptr());
	ASSERT_TRUE(emitter->_get_property_list()->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(shape.ptr())));
	std::set<SPoint>	shaped;
	for (int frame = 0; frame < 60; ++frame)
	{
		Frames(1);
		for (const SPoint &p : Billboards())
			if (p.y < 4.0f)
				shaped.insert(p);
	}
	std::set<SPoint>	expected;
	for (int i = 0; i < 10; ++i)
	{
		const float	y = float(i) / 3.0f - 1.5f;
		expected.insert(Rounded(std::max(std::fabs(y), 0.5f) - 1.0f, y, 0));
	}
	EXPECT_EQ(shaped, expected);
}

// bounded's four attributes (Lift float3, Size float, Steps int, Tint float4)
// set on an emitter, then its source edited and imported again three times:
// a float "Boost" added, the script's pins reversed (which reverses the
// bake's attributes), and Size removed. Every value stays with its attribute,
// in the emitter's list and where the particles are drawn (the effect plus
// Lift, plus Tint's alpha along x); an attribute the bake gains starts at its
// default.
TEST_F(ImportedEffectTest, AReimportThatAddsRemovesOrReordersAttributesKeepsEachValueWithItsAttribute)
{
	const std::string	bounded = Sample("bounded.qwfx");
	const std::string	boosted = Edited(bounded, {
		{ "\t\t\"$00000107\",\n\t};", "\t\t\"$00000107\",\n\t\t\"$00000108\",\n\t};" },
		{ "\t\t\"$00000118\",\n\t};", "\t\t\"$00000118\",\n\t\t\"$00000119\",\n\t};" },
		{ "l = 0.3;", "l = 0.3 + boost;" },
		{ "CParticleNodePinOut\t$00000111\n",
		  "CParticleNodePinIn\t$00000119\n{\n\tSelfName = \"boost\";\n\tType = float;\n\tOwner = \"$00000101\";\n\tBaseType = float;\n\tConnectedPins = {\n\t\t\"$00000182\",\n\t};\n}\n"
		  "CParticleNodeTemplateExport\t$00000108\n{\n\tInputPins = {\n\t\t\"$00000181\",\n\t};\n\tOutputPins = {\n\t\t\"$00000182\",\n\t};\n"
		  "\tExportedName = \"Boost\";\n\tExportedType = float;\n\tType = Input;\n\tInputType = Attribute;\n}\n"
		  "CParticleNodePinIn\t$00000181\n{\n\tSelfName = \"DefaultValue\";\n\tVisible = false;\n\tOwner = \"$00000108\";\n}\n"
		  "CParticleNodePinOut\t$00000182\n{\n\tSelfName = \"Value\";\n\tType = float;\n\tOwner = \"$00000108\";\n\tBaseType = float;\n\tConnectedPins = {\n\t\t\"$00000119\",\n\t};\n}\n"
		  "CParticleNodePinOut\t$00000111\n" } });
	const std::string	reversed = Edited(bounded, { {
		"\t\t\"$00000115\",\n\t\t\"$00000116\",\n\t\t\"$00000117\",\n\t\t\"$00000118\",\n",
		"\t\t\"$00000118\",\n\t\t\"$00000117\",\n\t\t\"$00000116\",\n\t\t\"$00000115\",\n" } });
	const std::string	sizeless = Without(Edited(bounded, {
		{ "\t\t\"$00000105\",\n", "" }, { "\t\t\"$00000116\",\n", "" }, { "s = size * float(steps);", "s = 0.1 * float(steps);" } }),
		{ "00000105", "00000116", "00000151", "00000152" });

	const godot::Ref<godot::QWEffect>	effect = Import("bounded.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	const std::pair<const char*, SRaw>	values[4] = {
		{ "Lift", Raw<float>({ 0.0f, 0.5f, 0.25f }) }, { "Size", Raw<float>({ 0.5f }) },
		{ "Steps", Raw<int32_t>({ 3 }) }, { "Tint", Raw<float>({ 0.1f, 0.2f, 0.3f, 0.5f }) } };
	for (const auto &[name, value] : values)
		EXPECT_TRUE(SetValue(*list.ptr(), name, value)) << name;

	struct SBake { const char *m_Name; const std::string &m_Source; const char *m_Gone; const char *m_New; };
	for (const SBake &bake : { SBake{ "Boost added", boosted, nullptr, "Boost" }, SBake{ "pins reversed", reversed, "Boost", nullptr },
							   SBake{ "Size removed", sizeless, "Size", nullptr } })
	{
		SCOPED_TRACE(bake.m_Name);
		Reimport(effect, "bounded.qwfx", bake.m_Source);
		ASSERT_EQ(emitter->_get_property_list(), list);
		for (const auto &[name, value] : values)
		{
			if (bake.m_Gone == nullptr || std::string(name) != bake.m_Gone)
			{
				EXPECT_EQ(Value(*list.ptr(), name), value) << name;
			}
		}
		if (bake.m_Gone != nullptr)
		{
			EXPECT_TRUE(list->_find_attribute_desc(bake.m_Gone).is_null());
		}
		if (bake.m_New != nullptr)
		{
			EXPECT_EQ(Value(*list.ptr(), bake.m_New), Raw<float>({ 0.0f }));
		}
		Frames(3);
		EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0.5f, 0.5f, 0.25f) });
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// sampled given a box for "Shape" and a sampler of its own for "Audio", then
// imported again without its "Imaged" layer, whose "Image" sampler goes:
// the other two keep their sampler objects, and "Shaped" still stands on the
// box (its +x face, 3 from the emitter).
TEST_F(ImportedEffectTest, AReimportThatRemovesASamplerKeepsTheOthersInTheirSlots)
{
	const godot::Ref<godot::QWEffect>	effect = Import("sampled.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect, nullptr, { 20, 0, 0 });
	const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape = BoxSampler();
	godot::Ref<Flarewisp::QWAttributeSamplerAudio>	audio;
	audio.instantiate();
	audio->_set_target_flarewisp_channel_group_string("Music");
	ASSERT_TRUE(list->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(shape.ptr())));
	ASSERT_TRUE(list->set_attribute_sampler("Audio", godot::Ref<godot::QWAttributeSampler>(audio.ptr())));

	Reimport(effect, "sampled.qwfx", Edited(Sample("sampled.qwfx"), { { "\t\t\"$00000140\",\n", "" }, { "\t\t\"$00000141\",\n", "" } }));
	ASSERT_EQ(list->_get_attribute_sampler_descs().size(), 2);
	EXPECT_TRUE(list->_find_attribute_sampler_desc("Image").is_null());
	const auto	slot = [&](const char *name) { return list->get_attribute_sampler(uint32_t(list->_find_attribute_sampler_desc(name)->_get_index())); };
	EXPECT_EQ(slot("Shape").ptr(), shape.ptr());
	EXPECT_EQ(slot("Audio").ptr(), audio.ptr());
	Frames(3);
	const std::multiset<SPoint>	drawn = Billboards();
	EXPECT_GE(drawn.count(Rounded(23, 0, 0)), 1u) << ::testing::PrintToString(drawn);
	EXPECT_EQ(drawn.count(Rounded(20.25f, 0, 0)), 0u);
}

// lift with its "Lift" made a bool2 that moves the particles by 1 and 2
// along x and y, set to (true, true), then imported again as a bool4 whose
// new z and w (defaults true) move them by 4 and 8 along z: x and y carry
// over, z and w keep the new defaults.
TEST_F(ImportedEffectTest, ABoolAttributeRetypedKeepsTheNewDefaultsOfTheComponentsItGains)
{
	const auto	retyped = [this](const char *type, const char *defaults, const char *position)
	{
		// The attribute's export and its two pins; the renderer's position stays.
		const std::string	typed = std::string(" = ") + type + ";";
		return Edited(Sample("lift.qwfx"), { { "ExportedType = float3;", "ExportedType" + typed },
							  { "\tType = float3;", "\tType" + typed }, { "\tType = float3;", "\tType" + typed },
							  { "\tBaseType = float3;", "\tBaseType" + typed }, { "\tBaseType = float3;", "\tBaseType" + typed },
							  { "p = effect.position() + lift;", position },
							  { "DefaultValueF4 = float4(0.0000000e+00, 2.0000000e+00, 0.0000000e+00, 0.0000000e+00);", defaults } });
	};
	const std::string	xy = "p = effect.position() + float3(select(0.0, 1.0, lift.x), select(0.0, 2.0, lift.y), 0.0);";
	const std::string	xyzw = "p = effect.position() + float3(select(0.0, 1.0, lift.x), select(0.0, 2.0, lift.y), select(0.0, 4.0, lift.z) + select(0.0, 8.0, lift.w));";
	const godot::Ref<godot::QWEffect>	effect = Import("lift.qwfx", retyped("bool2", "DefaultValueB4 = bool4(false, false, false, false);", xy.c_str()));
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
	ASSERT_TRUE(list.is_valid());
	ASSERT_TRUE(SetValue(*list.ptr(), "Lift", Raw<uint8_t>({ 1, 1 })));
	Frames(3);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(1, 2, 0) });

	Reimport(effect, "lift.qwfx", retyped("bool4", "DefaultValueB4 = bool4(false, false, true, true);", xyzw.c_str()));
	EXPECT_EQ(Value(*list.ptr(), "Lift", 4), Raw<uint8_t>({ 1, 1, 1, 1 }));
	Frames(3);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(1, 2, 12) });
}

namespace
{
	godot::QWEmitter3D	*EmitterOf(standin::Node *node)
	{
		return godot::Object::cast_to<godot::QWEmitter3D>(godot::ObjectDB::get_instance(node->get_instance_id()));
	}
}

// A packed scene of a character with two emitters: lift, its Lift set to
// (0, 5, 0), and sampled at z 10, whose "Shape" is a box of 6 following the
// emitter. Godot hands every instance of the scene the same sub-resources;
// each instance's emitters still have lists of their own: they start with
// the values saved, a value set on one instance moves only its particles,
// each box follows its own emitter ("Shaped" at twice the emitter plus the
// box's +x face), and once one instance is freed the other's lists still
// work.
TEST_F(ImportedEffectTest, EveryInstanceOfAPackedSceneHasAttributeListsOfItsOwn)
{
	const godot::Ref<godot::QWEffect>	lift = Import("lift.qwfx");
	const godot::Ref<godot::QWEffect>	sampled = Import("sampled.qwfx");
	ASSERT_TRUE(lift.is_valid() && sampled.is_valid());
	const standin::Ref<standin::PackedScene>	scene(standin::create<standin::PackedScene>());
	{
		standin::Node3D		*character = standin::create<standin::Node3D>();
		godot::QWEmitter3D	*lifted = memnew(godot::QWEmitter3D);
		lifted->set_effect(lift);
		ASSERT_TRUE(SetValue(*lifted->_get_property_list().ptr(), "Lift", Raw<float>({ 0.0f, 5.0f, 0.0f })));
		godot::QWEmitter3D	*shaped = memnew(godot::QWEmitter3D);
		MoveTo(Engine(shaped), 0, 0, 10);
		shaped->set_effect(sampled);
		const godot::Ref<Flarewisp::QWAttributeSamplerShape>	shape = BoxSampler();
		shape->set_transform_mode(Flarewisp::QWAttributeSamplerShape::TRANSFORM_PARENT);
		ASSERT_TRUE(shaped->_get_property_list()->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(shape.ptr())));
		character->add_child(Engine(lifted), false, 0);
		character->add_child(Engine(shaped), false, 0);
		ASSERT_EQ(scene->pack(character), 0);
		standin::destroy(character);
	}
	standin::Node3D	*instances[2] = {};
	for (int i = 0; i < 2; ++i)
	{
		instances[i] = Keep(static_cast<standin::Node3D*>(scene->instantiate()));
		ASSERT_NE(instances[i], nullptr);
		MoveTo(instances[i], 10.0f * float(i), 0, 0);
		standin::SceneTree::get()->get_root()->add_child(instances[i], false, 0);
	}
	godot::QWEmitter3D	*lifted[2] = { EmitterOf(instances[0]->get_child(0, false)), EmitterOf(instances[1]->get_child(0, false)) };
	godot::QWEmitter3D	*shaped[2] = { EmitterOf(instances[0]->get_child(1, false)), EmitterOf(instances[1]->get_child(1, false)) };
	for (int i = 0; i < 2; ++i)
	{
		ASSERT_TRUE(lifted[i] != nullptr && shaped[i] != nullptr);
		EXPECT_EQ(lifted[i]->_get_property_list()->get_emitter(), lifted[i]) << i;
		const godot::Ref<godot::QWAttributeList>	list = shaped[i]->_get_property_list();
		EXPECT_EQ(list->get_emitter(), shaped[i]) << i;
		EXPECT_EQ(list->get_attribute_sampler(uint32_t(list->_find_attribute_sampler_desc("Shape")->_get_index()))->get_emitter(), shaped[i]) << i;
	}
	EXPECT_NE(lifted[0]->_get_property_list(), lifted[1]->_get_property_list());
	EXPECT_NE(shaped[0]->_get_property_list(), shaped[1]->_get_property_list());
	// lift's particles are drawn at z 0, "Shaped" at z 20.
	const auto	at = [this](float z)
	{
		std::set<SPoint>	out;
		for (const SPoint &p : Billboards())
			if (p.z == z && p.y < 9.0f)
				out.insert(p);
		return out;
	};
	Frames(3);
	EXPECT_EQ(at(0), (std::set<SPoint>{ Rounded(0, 5, 0), Rounded(10, 5, 0) }));
	EXPECT_EQ(at(20), (std::set<SPoint>{ Rounded(3, 0, 20), Rounded(23, 0, 20) }));

	EXPECT_TRUE(SetValue(*lifted[0]->_get_property_list().ptr(), "Lift", Raw<float>({ 0.0f, 7.0f, 0.0f })));
	Frames(25);
	EXPECT_EQ(at(0), (std::set<SPoint>{ Rounded(0, 7, 0), Rounded(10, 5, 0) }));

	standin::destroy(instances[0]);
	EXPECT_TRUE(SetValue(*lifted[1]->_get_property_list().ptr(), "Lift", Raw<float>({ 0.0f, 8.0f, 0.0f })));
	Frames(25);
	EXPECT_EQ(at(0), (std::set<SPoint>{ Rounded(10, 8, 0) }));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// lift played by an emitter, then reloaded in place as the editor does
// (reload_from_file), its bake unchanged on disk, and imported again from its
// unchanged source: nothing the emitter plays changed, so it plays on, the
// same instance, its particles undisturbed.
TEST_F(ImportedEffectTest, AReloadOrAReimportThatChangesNothingLeavesTheEmittersPlaying)
{
	const godot::Ref<godot::QWEffect>	effect = Import("lift.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	Frames(3);
	// Held, so that no later instance can take its address.
	const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	instance = emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	const Flarewisp::PParticleEffect	played = effect->get_effect();

	static_cast<standin::Resource*>(effect->_get_owner())->reload_from_file();
	EXPECT_EQ(emitter->effect_instance(), instance.Get()) << "reloaded";
	Reimport(effect, "lift.qwfx", Sample("lift.qwfx"));
	EXPECT_EQ(emitter->effect_instance(), instance.Get()) << "imported again";
	EXPECT_EQ(effect->get_effect(), played);
	Frames(3);
	EXPECT_EQ(emitter->effect_instance(), instance.Get());
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 2, 0) });
}

// lift imported and played, then its bake replaced on disk by another one
// (lift with Lift's default at (0, 3, 0), baked under another name), not
// through the importer, and the resource reloaded in place: it reads the
// new bytes, and the emitter restarts with them.
TEST_F(ImportedEffectTest, AReloadOfABakeReplacedOnDiskPlaysTheNewBake)
{
	const godot::Ref<godot::QWEffect>	effect = Import("lift.qwfx");
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	Frames(3);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 2, 0) });
	// Held, so that no later instance can take its address.
	const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	instance = emitter->effect_instance();

	const std::string	raised = Edited(Sample("lift.qwfx"), { { "DefaultValueF4 = float4(0.0000000e+00, 2.0000000e+00", "DefaultValueF4 = float4(0.0000000e+00, 3.0000000e+00" } });
	ASSERT_TRUE(Import("raised.qwfx", raised).is_valid());
	const std::string	bake = ReadText(m_Folder.Path("res://.godot/imported/raised.qwfx-0123abcd.qwb"));
	ASSERT_FALSE(bake.empty());
	m_Folder.Write("res://.godot/imported/lift.qwfx-0123abcd.qwb", bake);
	static_cast<standin::Resource*>(effect->_get_owner())->reload_from_file();
	EXPECT_NE(emitter->effect_instance(), instance.Get());
	Frames(20);
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 3, 0) });
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// lift imported, then loaded on a loader thread (as ResourceLoader's
// threaded loads do) and given to an emitter before the load's queued
// finish ran on the main thread: the emitter was handed the effect the
// resource holds, and the finish neither restarts it nor kills the
// particles of its first frame.
TEST_F(ImportedEffectTest, AnEffectLoadedOnALoaderThreadAndPlayedAtOnceIsNotRestarted)
{
	m_Folder.Write(std::string(kPack) + "lift.qwfx", Sample("lift.qwfx"));
	const std::string	save = "res://.godot/imported/lift.qwfx-0123abcd";
	ASSERT_TRUE(QwDrawnFrames::EditorImport(std::string(kPack) + "lift.qwfx", save));
	godot::Ref<godot::QWEffect>	effect;
	std::thread([&] { effect = godot::Ref<godot::QWEffect>(godot::ResourceLoader::get_singleton()->load((save + ".qwb").c_str())); }).join();
	ASSERT_TRUE(effect.is_valid());
	ASSERT_TRUE(effect->install_pending());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	// Held, so that no later instance can take its address.
	const Flarewisp::TRefPtr<Flarewisp::CParticleEffectInstance>	instance = emitter->effect_instance();
	ASSERT_NE(instance, nullptr);
	Frames(3);
	EXPECT_FALSE(effect->install_pending());
	EXPECT_EQ(emitter->effect_instance(), instance.Get());
	EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 2, 0) });
	effect = godot::Ref<godot::QWEffect>();
}

// lift imported and played under the pack's frame (Y up), then the pack's
// project file switched to Z up and the editor started again: the bake is
// refused, and the refusal says which frames differ and that a re-import
// mends it. Imported again, it loads and plays.
TEST_F(ImportedEffectTest, AnEffectBakedUnderOtherPackSettingsIsRefusedUntilImportedAgain)
{
	const std::string	bake = "res://.godot/imported/lift.qwfx-0123abcd.qwb";
	{
		const godot::Ref<godot::QWEffect>	effect = Import("lift.qwfx");
		ASSERT_TRUE(effect.is_valid());
		Emitter(effect);
		Frames(3);
		EXPECT_EQ(Drawn(), std::set<SPoint>{ Rounded(0, 2, 0) });
	}
	for (standin::Node *node : m_Nodes)
		standin::destroy(node);
	m_Nodes.clear();
	m_Ids.clear();
	m_Effects.clear();
	Frames(1);
	QwGodotTest::LeavePlugin();
	m_Folder.Write("res://FlarewispProject.qwproj", "Version = 2.24.0.1;\nCProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n\tScene = \"$00000003\";\n}\n"
				   "CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"fx\";\n}\n"
				   "CProjectSettingsScene\t$00000003\n{\n\tCoordinateFrame = Right_Handed_Z_Up;\n}\n");
	ASSERT_TRUE(QwGodotTest::EnterPlugin(true, true));
	standin::MessageQueue::flush();
	Frames(1);
	QwGodotTest::TakeErrors();

	EXPECT_TRUE(godot::Ref<godot::QWEffect>(godot::ResourceLoader::get_singleton()->load(bake.c_str())).is_null());
	const std::vector<std::string>	errors = QwGodotTest::TakeErrors();
	EXPECT_TRUE(QwGodotTest::Contains(errors, "Failed to load the Flarewisp effect " + bake)) << ::testing::PrintToString(errors);
	EXPECT_TRUE(QwGodotTest::Contains(errors, "Flarewisp effect " + bake + ": baked for the coordinate frame Right_Handed_Y_Up, but the source pack's project sets "
										"Right_Handed_Z_Up; re-import it (and export again) to bake it for the current settings")) << ::testing::PrintToString(errors);

	const godot::Ref<godot::QWEffect>	effect = Import("lift.qwfx");
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect);
	Frames(3);
	EXPECT_EQ(Billboards().size(), 1u);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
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
	EXPECT_FALSE(exporter.export_file(effect->get_path().utf8().get_data(), "QWEffect", standin::PackedStringArray()));
	bool	carried = false;
	for (const standin::EditorExportPlugin::AddedFile &file : exporter.added_files())
		carried |= file.path.utf8() == "res://fx/shape_mesh/box.ruvo" && file.data.size() > 8;
	EXPECT_TRUE(carried);
}
