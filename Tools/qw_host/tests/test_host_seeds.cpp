// What rand() draws in a deterministic layer, played as the host plays it
// from a sample's source and from its bake. scatter.qwfx spawns 16
// particles at its start, each at its instance's position moved by
// float3(rand(-1, 1), rand(-1, 1), 0), in a layer with Determinism Enabled
// and RandomSeedModifier 9: where they land follows from the layer's seed
// modifier and the instance's seed alone, whatever the workers and the run.
#include "host_drawn_quads.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"
#include "host_workers.h"

#include "ps_effect.h"
#include "ps_effect_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	constexpr u32	kParticlesPerInstance = 16;

	struct SPoint
	{
		float	m_X, m_Y;
	};
	typedef std::vector<SPoint>	CDraws;		// one instance's particles from its position, in x order

	struct SSeededInstance
	{
		float	m_X;		// on the x axis
		u32		m_Seed;
	};

	bool	SameDraws(const CDraws &a, const CDraws &b)
	{
		if (a.size() != b.size())
			return false;
		for (size_t i = 0; i < a.size(); ++i)
		{
			if (std::fabs(a[i].m_X - b[i].m_X) > 1e-5f || std::fabs(a[i].m_Y - b[i].m_Y) > 1e-5f)
				return false;
		}
		return true;
	}

	// Plays `path` for three frames on the default pool: the scene's own
	// instance (at the origin, seed 0) when `instances` is empty, else only
	// the given ones. What each instance drew, in the order given.
	std::vector<CDraws>	Play(const std::string &path, const std::vector<SSeededInstance> &instances = {})
	{
		CHostScene	scene;
		EXPECT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr)) << path;
		if (scene.Instance() == nullptr)
			return {};
		std::vector<SSeededInstance>	placed = instances;
		std::vector<PParticleEffectInstance>	started;
		if (placed.empty())
			placed.push_back({ 0.0f, scene.Instance()->m_Seed });
		else
		{
			scene.Instance()->KillImmediate();
			for (const SSeededInstance &p : placed)
			{
				PParticleEffectInstance	instance = scene.Effect()->Instantiate(&scene.Collection());
				EXPECT_NE(instance, nullptr);
				if (instance == nullptr)
					return {};
				instance->m_Seed = p.m_Seed;
				SEffectStartArgs	start;
				start.m_Position = CFloat3(p.m_X, 0.0f, 0.0f);
				EXPECT_TRUE(instance->Start(start));
				started.push_back(instance);
			}
		}
		AdvanceFrames(scene, 3);
		// The draws of an instance lie within one unit of it: the instances
		// are placed further apart than that.
		std::vector<CDraws>	draws(placed.size());
		for (const SQuad &q : DrawnQuads(scene))
		{
			for (size_t i = 0; i < placed.size(); ++i)
			{
				if (std::fabs(q.m_X - placed[i].m_X) <= 1.0f)
					draws[i].push_back({ q.m_X - placed[i].m_X, q.m_Y });
			}
		}
		for (CDraws &d : draws)
		{
			EXPECT_EQ(d.size(), kParticlesPerInstance);
			std::sort(d.begin(), d.end(), [](const SPoint &a, const SPoint &b) { return a.m_X < b.m_X || (a.m_X == b.m_X && a.m_Y < b.m_Y); });
		}
		for (const PParticleEffectInstance &instance : started)
			instance->KillImmediate();
		return draws;
	}

	class HostSeeds : public ::testing::Test
	{
	protected:
		// The sample with the layer's seed modifier replaced, written into the
		// test's folder.
		std::string	WithModifier(u32 modifier)
		{
			std::string	text = ReadText(SamplePath("scatter"));
			const std::string	from = "RandomSeedModifier = 9;";
			const size_t	at = text.find(from);
			EXPECT_NE(at, std::string::npos);
			if (at != std::string::npos)
				text.replace(at, from.size(), "RandomSeedModifier = " + std::to_string(modifier) + ";");
			const std::string	path = m_Root + "/scatter_" + std::to_string(modifier) + ".qwfx";
			EXPECT_TRUE(WriteText(path, text));
			// Its material, which the bake needs.
			EXPECT_TRUE(WriteText(m_Root + "/billboard.qwma", ReadText(std::string(QW_HOST_SAMPLES_DIR) + "/billboard.qwma")));
			return path;
		}

		// The source baked into the test's folder, under its own name.
		std::string	Baked(const std::string &source)
		{
			const std::string	name = source.substr(source.rfind('/') + 1);
			const std::string	baked = m_Root + "/" + name.substr(0, name.rfind('.')) + ".qwb";
			BakeSample(source, baked);
			return baked;
		}

		const CTestFolder	m_Folder{"qw_host_seeds"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

// Two layers that differ only in their seed modifier draw differently; each
// draws the same from its source and from its bake.
TEST_F(HostSeeds, TheLayersSeedModifierChangesWhatRandDraws)
{
	CHostWorkers	workers;		// outlives the scenes
	ASSERT_TRUE(workers.Setup(1, stderr));
	std::vector<CDraws>	byModifier;
	for (u32 modifier : { 9u, 23u })
	{
		SCOPED_TRACE(modifier);
		const std::string	source = WithModifier(modifier);
		const std::vector<CDraws>	fromSource = Play(source);
		const std::vector<CDraws>	fromBake = Play(Baked(source));
		ASSERT_EQ(fromSource.size(), 1u);
		ASSERT_EQ(fromBake.size(), 1u);
		EXPECT_TRUE(SameDraws(fromSource[0], fromBake[0])) << "the bake draws otherwise than its source";
		for (const SPoint &p : fromSource[0])
		{
			EXPECT_LE(std::fabs(p.m_X), 1.0f);
			EXPECT_LE(std::fabs(p.m_Y), 1.0f);
		}
		byModifier.push_back(fromSource[0]);
	}
	EXPECT_FALSE(SameDraws(byModifier[0], byModifier[1])) << "seed modifiers 9 and 23 draw the same";
}

// Run after run on the same workers, one of them or eight, from the source
// or the bake: the same draws.
TEST_F(HostSeeds, ADeterministicLayerDrawsTheSameOnAnyWorkerCount)
{
	const std::string	source = SamplePath("scatter");
	const std::string	baked = Baked(source);
	CDraws	reference;
	for (u32 count : { 1u, 8u })
	{
		CHostWorkers	workers;
		ASSERT_TRUE(workers.Setup(count, stderr));
		for (u32 run = 0; run < 3; ++run)
		{
			for (const std::string &path : { source, baked })
			{
				SCOPED_TRACE(path + " on " + std::to_string(count) + " workers, run " + std::to_string(run));
				const std::vector<CDraws>	draws = Play(path);
				ASSERT_EQ(draws.size(), 1u);
				if (reference.empty())
					reference = draws[0];
				else
					EXPECT_TRUE(SameDraws(draws[0], reference));
			}
		}
	}
}

// An instance's seed reaches what its particles draw: two instances of one
// seed draw the same, one of another seed otherwise.
TEST_F(HostSeeds, TheInstancesSeedChangesWhatRandDraws)
{
	CHostWorkers	workers;
	ASSERT_TRUE(workers.Setup(8, stderr));
	const std::string	source = SamplePath("scatter");
	for (const std::string &path : { source, Baked(source) })
	{
		SCOPED_TRACE(path);
		const std::vector<CDraws>	draws = Play(path, { { -3.0f, 5 }, { 0.0f, 77 }, { 3.0f, 5 } });
		ASSERT_EQ(draws.size(), 3u);
		EXPECT_TRUE(SameDraws(draws[0], draws[2])) << "two instances of seed 5 draw otherwise";
		EXPECT_FALSE(SameDraws(draws[0], draws[1])) << "seeds 5 and 77 draw the same";
	}
}
