// Imported effects under the source pack's project settings: the levels of
// detail and teleports that follow the pack's distances, the host's bake of
// a Z-up pack played by the plug-in, attributes and their ranges in each
// coordinate frame a pack can choose, and an effect baked under settings
// the pack no longer has.
#include "qw_imported_effect_helpers.h"

#include "core/qw_attribute_desc.h"
#include "core/qw_attribute_list.h"
#include "internal/editor/qw_emitter_properties_editor.h"

#include "ps_attributes.h"
#include "ps_effect.h"

#include <cmath>

using Flarewisp::QWEmitterPropertiesEditor;
using namespace QwImportedEffects;

namespace
{
	// Under a project whose LOD distances are 1 and 9 with a near distance
	// of 0.5, and whose teleport distance is 5 (metres, Y-up).
	class ImportedEffectUnderItsProject : public QwGodotTest::CImportedEffectTest
	{
	protected:
		std::string	ProjectFile() const override
		{
			return QwGodotTest::ProjectText("MaxDistanceBeforeTeleport = 5.0000000e+00;", "MinDistance = 1.0000000e+00;\nMaxDistance = 9.0000000e+00;\nMinMinDistance = 5.0000000e-01;");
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
			return QwGodotTest::ProjectText(std::string("CoordinateFrame = ") + GetParam() + ";");
		}

		// 0 right-handed Y up (the frame values are stored in), 1 right-handed
		// Z up, 2 left-handed Y up.
		static size_t	FrameIndex() { return std::string(GetParam()) == "Right_Handed_Y_Up" ? 0 : std::string(GetParam()) == "Right_Handed_Z_Up" ? 1 : 2; }

		static SPoint	Lanes(const Flarewisp::u8 *v)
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
	// The Offset's number widgets run over their component's converted range.
	for (Flarewisp::u32 k = 0; k < 3; ++k)
	{
		const QWEmitterPropertiesEditor::SRange	r = QWEmitterPropertiesEditor::number_range(*declaration("Offset"), k, true);
		EXPECT_EQ(float(r.m_Min), (&e.m_OffsetMin.x)[k]) << k;
		EXPECT_EQ(float(r.m_Max), (&e.m_OffsetMax.x)[k]) << k;
	}
	// The spin boxes of Floor and Ceiling keep each component's lone bound
	// on the side it lands on, the other side the widest a spin box takes:
	// a negated floor component is bounded from above only.
	const struct { const char *m_Name; SPoint m_Min, m_Max; }	lone[] =
	{
		{ "Floor", e.m_FloorMin, e.m_FloorMax }, { "Ceiling", e.m_CeilingMin, e.m_CeilingMax },
	};
	for (const auto &c : lone)
	{
		for (Flarewisp::u32 k = 0; k < 3; ++k)
		{
			SCOPED_TRACE(::testing::Message() << c.m_Name << " component " << k);
			const float	lo = (&c.m_Min.x)[k];
			const float	hi = (&c.m_Max.x)[k];
			const QWEmitterPropertiesEditor::SRange	r = QWEmitterPropertiesEditor::number_range(*declaration(c.m_Name), k, true);
			EXPECT_EQ(r.m_Min, std::isinf(lo) ? -1000000000.0 : double(lo));
			EXPECT_EQ(r.m_Max, std::isinf(hi) ? 1000000000.0 : double(hi));
		}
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
		EXPECT_TRUE(SetValue(*list, c.first, SRaw{}));
		EXPECT_EQ(Lanes(Value(*list, c.first).data()), c.second);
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
	RestartPlugin(true, QwGodotTest::ProjectText("CoordinateFrame = Right_Handed_Z_Up;"));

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
