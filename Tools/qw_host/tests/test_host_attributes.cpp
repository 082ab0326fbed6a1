// An effect's attributes and attribute samplers as its particles read them,
// played as the host plays a sample's source and its bake.
// - bounded.qwfx draws one particle at lift + float3(tint.w, 0, 0), of size
//   size * steps, from four attributes whose defaults lie outside their
//   ranges: Lift (0.5, 2, 0) with a maximum of 1, Tint (0.25, 0.5, 1, 3) a
//   colour (alpha at most 1), Size 0.01 with a minimum of 0.04, Steps 7 with
//   a maximum of 5.
// - shape_override.qwfx draws one particle at its instance's position moved
//   to the point of its Shape attribute sampler nearest (0, 5, 0) (the
//   sampler's projection); the default shape is a sphere of radius 1.
#include "host_drawn_quads.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"

#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_samplers_shape.h"
#include "ge_shape_sphere.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	class HostAttributes : public ::testing::Test
	{
	protected:
		// The sample's source, then its bake as the host bakes it.
		std::vector<std::string>	SourceAndBake(const char *name)
		{
			const std::string	source = SamplePath(name);
			const std::string	baked = m_Root + "/" + name + ".qwb";
			BakeSample(source, baked);
			return { source, baked };
		}

		const CTestFolder	m_Folder{"qw_host_attributes"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

// A bake plays like its source: each default starts clamped to its range,
// as the attribute's declaration bounds it.
TEST_F(HostAttributes, DefaultsOutsideTheirRangesStartClampedFromSourceAndBake)
{
	for (const std::string &path : SourceAndBake("bounded"))
	{
		SCOPED_TRACE(path);
		CHostScene	scene;
		ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
		AdvanceFrames(scene, 2);
		const std::vector<SQuad>	quads = DrawnQuads(scene);
		ASSERT_EQ(quads.size(), 1u);
		EXPECT_NEAR(quads[0].m_X, 0.5f + 1.0f, 1e-4f) << "Tint's alpha past 1";
		EXPECT_NEAR(quads[0].m_Y, 1.0f, 1e-4f) << "Lift past its maximum";
		EXPECT_NEAR(quads[0].m_Half, 0.04f * 5.0f, 1e-4f) << "Size below its minimum or Steps past its maximum";
	}
}

// SetAttributeSampler on one instance changes what that instance's particles
// sample, and only theirs; an override taken back (null) leaves the default.
TEST_F(HostAttributes, AnInstancesSamplerOverrideReachesItsParticles)
{
	const TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(2.0f, 0.0f);
	ASSERT_NE(sphere, nullptr);
	const PParticleSamplerDescriptor	larger = Mem::New<CParticleSamplerDescriptor_Shape_Default>(sphere.Get());
	ASSERT_NE(larger, nullptr);
	// Only the bake carries the attribute list an override goes through.
	const std::string	baked = SourceAndBake("shape_override")[1];
	CHostScene	scene;
	ASSERT_TRUE(scene.Read(baked.c_str(), stderr) && scene.Start(stderr));
	// Beside the scene's own instance (at the origin, the default sphere):
	// the larger sphere set before the instance starts, set once it runs
	// (before its first update), and set then taken back.
	enum EWhen { Before, AfterStart, TakenBack };
	const struct { float m_X; EWhen m_When; float m_Y; }	cases[] =
	{
		{ 2.0f, Before, 2.0f },
		{ 4.0f, AfterStart, 2.0f },
		{ -2.0f, TakenBack, 1.0f },
	};
	std::vector<PParticleEffectInstance>	instances;
	for (const auto &c : cases)
	{
		PParticleEffectInstance	instance = scene.Effect()->Instantiate(&scene.Collection());
		ASSERT_NE(instance, nullptr);
		if (c.m_When != AfterStart)
		{
			EXPECT_TRUE(instance->SetAttributeSampler(0, larger));
		}
		if (c.m_When == TakenBack)
		{
			EXPECT_TRUE(instance->SetAttributeSampler(0, nullptr));
		}
		SEffectStartArgs	start;
		start.m_Position = CFloat3(c.m_X, 0.0f, 0.0f);
		EXPECT_TRUE(instance->Start(start));
		if (c.m_When == AfterStart)
		{
			EXPECT_TRUE(instance->SetAttributeSampler(0, larger));
		}
		instances.push_back(instance);
	}
	AdvanceFrames(scene, 2);
	std::vector<SQuad>	quads = DrawnQuads(scene);
	ASSERT_EQ(quads.size(), 4u);
	auto	at = [&quads](float x) -> const SQuad*
	{
		for (const SQuad &q : quads)
		{
			if (std::fabs(q.m_X - x) < 1e-4f)
				return &q;
		}
		return nullptr;
	};
	const SQuad	*own = at(0.0f);
	ASSERT_NE(own, nullptr);
	EXPECT_NEAR(own->m_Y, 1.0f, 1e-4f);
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_X);
		const SQuad	*q = at(c.m_X);
		ASSERT_NE(q, nullptr);
		EXPECT_NEAR(q->m_Y, c.m_Y, 1e-4f);
	}
	for (const PParticleEffectInstance &instance : instances)
		instance->KillImmediate();
}
