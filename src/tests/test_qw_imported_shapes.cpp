// Godot shapes and meshes given to an imported effect, as its particles read
// them: a mesh of two surfaces, and cylinders and capsules in a pack whose up
// axis is Z, through the probes of shape_probe (qw_shape_probes.h).
#include "qw_box_mesh.h"
#include "qw_imported_effect_helpers.h"
#include "qw_shape_probes.h"

#include "core/qw_attribute_list.h"
#include "core/samplers/qw_attribute_sampler_shape.h"

#include "standin/meshes.hpp"

#include <cmath>
#include <map>
#include <set>

namespace
{
	using QwGodotTest::Probes;

	// `emitter`'s "Shape" given a sampler of `shape` that follows it, or none.
	godot::Ref<Flarewisp::QWAttributeSamplerShape>	GiveShape(godot::QWEmitter3D *emitter, const godot::Ref<godot::Resource> &shape, Flarewisp::QWAttributeSamplerShape::TransformMode mode)
	{
		const godot::Ref<Flarewisp::QWAttributeSamplerShape>	sampler = QwImportedEffects::ShapeSampler(shape);
		sampler->set_transform_mode(mode);
		const godot::Ref<godot::QWAttributeList>	list = emitter->_get_property_list();
		EXPECT_TRUE(list.is_valid() && list->set_attribute_sampler("Shape", godot::Ref<godot::QWAttributeSampler>(sampler.ptr())));
		return sampler;
	}
}

// A Godot ArrayMesh of two surfaces (the box [-1, 1]^3: four faces indexed
// with UVs and red, two faces without index array and green) on an emitter
// stretched twice along x: the particles find every surface with its
// normals, UVs and colours, the normals at unit length and perpendicular to
// the stretched faces; the ray hits the outer side of the top face, the
// projection reaches the nearest face and the distance field is negative
// inside.
TEST_F(ImportedEffectTest, AGodotMeshIsSampledWholeWithItsAttributesUnderAScaledEmitter)
{
	const godot::Ref<godot::QWEffect>	effect = Import("shape_probe.qwfx", PluginEffect("shape_probe.qwfx"));
	ASSERT_TRUE(effect.is_valid());
	godot::QWEmitter3D	*emitter = Emitter(effect);
	Engine(emitter)->set_transform(standin::Transform3D{ standin::Basis{ { { 2, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } } }, standin::Vector3{ 0, 0, 0 } });
	GiveShape(emitter, QwGodotTest::TwoSurfaceBox(), Flarewisp::QWAttributeSamplerShape::TRANSFORM_PARENT);
	Frames(2);
	QwGodotTest::ExpectTheStretchedBox(Billboards());
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

namespace
{
	// A source pack whose up axis is Z.
	class ZUpImportedEffectTest : public ImportedEffectTest
	{
	protected:
		std::string	ProjectFile() const override
		{
			return QwGodotTest::ProjectText("CoordinateFrame = Right_Handed_Z_Up;");
		}
	};
}

// Under a Z-up pack a Godot cylinder and capsule (radius 0.5) stand along
// their node's Y, as Godot's do, for every query: following the emitter, or
// no transform at all (then about the world's origin). Their surface points
// lie at the radius from that axis, within the shape's height, and their
// normals are horizontal. The ray cast down Z from (0.25, -0.5, 5) off the
// effect meets the side of a shape about the effect at z = sqrt(0.5^2 -
// 0.25^2), its normal (0.5, 0, 0.866) (a shape along Z would be parallel to
// it, and missed); the point 5 above the effect projects 4 down onto the
// top rim or cap, and 0.5 above the centre the distance field is -0.5.
TEST_F(ZUpImportedEffectTest, GodotCylindersAndCapsulesStandAlongTheirNodesY)
{
	const godot::Ref<godot::QWEffect>	effect = Import("shape_probe.qwfx", PluginEffect("shape_probe.qwfx"));
	ASSERT_TRUE(effect.is_valid());
	const standin::Ref<standin::CylinderShape3D>	cylinder(standin::create<standin::CylinderShape3D>());
	cylinder->set_radius(0.5);
	cylinder->set_height(2.0);
	const standin::Ref<standin::CapsuleShape3D>	capsule(standin::create<standin::CapsuleShape3D>());
	capsule->set_radius(0.5);
	capsule->set_height(2.0);
	struct SCase
	{
		const char	*m_Name;
		const standin::Object	*m_Shape;
		Flarewisp::QWAttributeSamplerShape::TransformMode	m_Mode;
		float		m_X;		// the emitter's
		float		m_AxisX;	// the shape's axis
		bool		m_Body;		// every surface point at the radius
	};
	const SCase	cases[] =
	{
		{ "cylinder following its emitter", cylinder.ptr(), Flarewisp::QWAttributeSamplerShape::TRANSFORM_PARENT, 5.0f, 5.0f, true },
		{ "cylinder without transform", cylinder.ptr(), Flarewisp::QWAttributeSamplerShape::TRANSFORM_NONE, 20.0f, 0.0f, true },
		{ "capsule following its emitter", capsule.ptr(), Flarewisp::QWAttributeSamplerShape::TRANSFORM_PARENT, 10.0f, 10.0f, false },
		{ "capsule without transform", capsule.ptr(), Flarewisp::QWAttributeSamplerShape::TRANSFORM_NONE, 0.0f, 0.0f, false },
	};
	const float	side = std::sqrt(0.25f - 0.0625f);
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		godot::QWEmitter3D	*emitter = Emitter(effect, nullptr, { c.m_X, 0, 0 });
		const auto	sampler = GiveShape(emitter, QwImportedEffects::Wrap<godot::Resource>(c.m_Shape), c.m_Mode);
		Frames(2);
		std::map<int, std::vector<SPoint>>	probes = Probes(Billboards());
		ASSERT_EQ(probes[0].size(), 16u);
		for (const SPoint &p : probes[0])
		{
			const float	r = std::sqrt((p.x - c.m_AxisX) * (p.x - c.m_AxisX) + p.z * p.z);
			if (c.m_Body)
			{
				EXPECT_NEAR(r, 0.5f, 2e-3f) << ::testing::PrintToString(p);
				EXPECT_LE(std::fabs(p.y), 1.001f) << ::testing::PrintToString(p);
			}
			else
			{
				EXPECT_LE(r, 0.502f) << "within the radius of the Y axis: " << ::testing::PrintToString(p);
			}
		}
		if (c.m_Body)
		{
			for (const SPoint &p : probes[1])
			{
				EXPECT_NEAR(p.y, 0.0f, 1e-3f) << ::testing::PrintToString(p);
				EXPECT_NEAR(std::sqrt((p.x - 100.0f) * (p.x - 100.0f) + p.z * p.z), 1.0f, 2e-3f) << ::testing::PrintToString(p);
			}
		}
		// Every particle casts the same ray and projects the same point.
		const std::set<SPoint>	ray(probes[4].begin(), probes[4].end()), projection(probes[5].begin(), probes[5].end());
		ASSERT_EQ(probes[4].size(), 16u);
		ASSERT_EQ(ray.size(), 1u) << ::testing::PrintToString(ray);
		ASSERT_EQ(projection.size(), 1u) << ::testing::PrintToString(projection);
		if (c.m_AxisX != c.m_X)
		{
			EXPECT_FALSE(std::isfinite(ray.begin()->z)) << "a miss, the shape at the origin: " << ::testing::PrintToString(ray);
		}
		else
		{
			EXPECT_NEAR(ray.begin()->y, side / 0.5f, 2e-3f) << "the side's normal: " << ::testing::PrintToString(ray);
			EXPECT_NEAR(ray.begin()->z, 5.0f - side, 2e-3f) << "the side's distance: " << ::testing::PrintToString(ray);
			EXPECT_NEAR(projection.begin()->y, -4.0f, 2e-3f) << "projected down the axis: " << ::testing::PrintToString(projection);
			EXPECT_NEAR(projection.begin()->z, -0.5f, 2e-3f) << "the distance field by the axis: " << ::testing::PrintToString(projection);
		}
		standin::destroy(Engine(emitter));
		Frames(1);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// An effect's own cylinder (radius 1, height 10) under a Z-up pack stands
// along the pack's up axis for every query: its surface points lie at the
// radius from world Z, the distance field 0.5 off that axis is -0.5, and the
// ray cast down Z from (0.25, -0.5, 5), inside the tube and along its axis,
// meets no wall (a cylinder that rays read along Y would be met at 5 -
// sqrt(1 - 0.0625) from its origin).
TEST_F(ZUpImportedEffectTest, AnEffectsOwnCylinderMeetsRaysWhereItsSamplesStand)
{
	std::string	source = PluginEffect("shape_probe.qwfx");
	const std::string	sphere = "ShapeType = SPHERE;\n\tRadius = 1.0000000e+00;";
	ASSERT_NE(source.find(sphere), std::string::npos);
	source.replace(source.find(sphere), sphere.size(), "ShapeType = CYLINDER;\n\tRadius = 1.0000000e+00;\n\tHeight = 1.0000000e+01;");
	const godot::Ref<godot::QWEffect>	effect = Import("cylinder_probe.qwfx", source);
	ASSERT_TRUE(effect.is_valid());
	Emitter(effect);
	Frames(2);
	std::map<int, std::vector<SPoint>>	probes = Probes(Billboards());
	ASSERT_EQ(probes[0].size(), 16u);
	for (const SPoint &p : probes[0])
	{
		EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 1.0f, 2e-3f) << ::testing::PrintToString(p);
		EXPECT_LE(std::fabs(p.z), 5.001f) << ::testing::PrintToString(p);
	}
	ASSERT_EQ(probes[4].size(), 16u);
	for (const SPoint &p : probes[4])
		EXPECT_FALSE(std::isfinite(p.z)) << "a ray along the axis, inside the tube: " << ::testing::PrintToString(p);
	for (const SPoint &p : probes[5])
		EXPECT_NEAR(p.z, -0.5f, 2e-3f) << "the distance field 0.5 off the axis: " << ::testing::PrintToString(p);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}
