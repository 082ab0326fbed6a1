// How often a layer is simulated per frame, played from its source as the
// host plays it. A layer splits its update into micro-updates only when its
// `MicroUpdates` is on; off (the default), its record still carries the
// node's `MicroUpdatesMaxCount` (4) with no target step, and that must not
// make every frame evolve the layer 4 times over a quarter of its step.
#include "host_scene.h"
#include "host_test_files.h"

#include "ps_mediums.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	// The collection's count of micro-updates run (the CPU updater's statistics).
	constexpr u32	kMicroUpdates = 6;

	// The micro-updates per frame of 1/60 s over 10 frames, once the effect's
	// start has spawned its one particle (and its start layer has no particle
	// left to update).
	double	MicroUpdatesPerFrame(const std::string &path)
	{
		CHostScene	scene;
		EXPECT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr)) << path;
		for (u32 frame = 0; frame < 2; ++frame)
		{
			scene.Collection().UpdateDt(1.0f / 60.0f);
			scene.Collection().UpdateFence(CEvent::Infinite);
		}
		EXPECT_EQ(scene.ParticleCount(), 1u);
		const u32	before = scene.Collection().StatsCounter(kMicroUpdates);
		for (u32 frame = 0; frame < 10; ++frame)
		{
			scene.Collection().UpdateDt(1.0f / 60.0f);
			scene.Collection().UpdateFence(CEvent::Infinite);
		}
		return double(scene.Collection().StatsCounter(kMicroUpdates) - before) / 10.0;
	}
}

// drift.qwfx as it stands (micro-updates off) and with its layer's
// micro-updates on at a target of 120 and of 600 updates per second (the
// second clamped by the default maximum, 4).
TEST(HostMicroUpdates, ALayerIsSplitOnlyWhenItsMicroUpdatesAreOn)
{
	const std::string	samples = QW_HOST_SAMPLES_DIR;
	EXPECT_EQ(MicroUpdatesPerFrame(samples + "/drift.qwfx"), 1.0);

	const CTestFolder	folder("qw_host_micro_updates");
	const std::string	source = ReadText(samples + "/drift.qwfx");
	const std::string	layer = "\tNodeGraph = \"$00000100\";\n";
	const size_t		at = source.find(layer);
	ASSERT_NE(at, std::string::npos);
	ASSERT_TRUE(WriteText(folder.Path() + "/billboard.qwma", ReadText(samples + "/billboard.qwma")));
	const struct { const char *m_FPS; double m_PerFrame; }	cases[] = { { "1.2000000e+02", 2.0 }, { "6.0000000e+02", 4.0 } };
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_FPS);
		std::string	split = source;
		split.insert(at + layer.size(), std::string("\tMicroUpdates = true;\n\tMicroUpdatesTargetFPS = ") + c.m_FPS + ";\n");
		const std::string	path = folder.Path() + "/drift_split.qwfx";
		ASSERT_TRUE(WriteText(path, split));
		EXPECT_EQ(MicroUpdatesPerFrame(path), c.m_PerFrame);
	}
}
