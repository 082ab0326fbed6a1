// Eight threads insert into one spatial layer at once, each with its own
// evaluation context: every slot is taken once and holds its own lane's
// position and payloads. Eight threads query one layer at once.
#include "spatial_layer_fixture.h"
#include "scripts_cpu_spatial_layers_neighbors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace SpatialTest;

TEST(SpatialLayerThreads, EightThreadsInsertIntoOneLayer)
{
	constexpr u32	kThreads = 8, kRounds = 4, kLanes = 300;
	SLayer	layer(256);		// ranges cross pages
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&layer, t]
		{
			SEval	eval(kLanes);
			for (u32 round = 0; round < kRounds; ++round)
			{
				eval.Setup();
				std::vector<float>	xyz;
				std::vector<s32>	tags;
				for (u32 k = 0; k < kLanes; ++k)
				{
					const s32	tag = s32((t * kRounds + round) * kLanes + k);
					tags.push_back(tag);
					xyz.insert(xyz.end(), { float(tag), float(t), float(round) });
				}
				const s32	key = eval.Allocate(layer);
				eval.Append(layer, key, tags.data(), 4, Payload_I, 4);
				eval.Insert(layer, key, xyz);
			}
		});
	}
	for (std::thread &t : threads)
		t.join();

	layer.Publish();
	CPUFn::SSpatialLayerAccess	access;
	ASSERT_TRUE(CPUFn::SpatialUsableLayer(&layer.m_Record, kInvalidIndex, access));
	ASSERT_EQ(access.m_Database->m_LiveEntryCount, kThreads * kRounds * kLanes);
	std::set<s32>	seen;
	for (u32 e = 0; e < access.m_Database->m_LiveEntryCount; ++e)
	{
		u32	tag, key[3];
		CPUFn::SpatialReadPayload(access, Stream_I, s32(e), 1, false, &tag);
		CPUFn::SpatialReadPayload(access, Stream_Key, s32(e), 3, true, key);
		float	x;
		memcpy(&x, &key[0], 4);
		ASSERT_EQ(x, float(s32(tag))) << e;
		seen.insert(s32(tag));
	}
	EXPECT_EQ(seen.size(), size_t(kThreads * kRounds * kLanes));
}

// Eight threads query one layer at once, each with its own evaluation
// context and rank cache: every thread's answers equal the single-threaded
// ones.
TEST(SpatialLayerThreads, EightThreadsQueryOneLayer)
{
	constexpr u32	kThreads = 8, kLanes = 64, kPoints = 400;
	SLayer	layer;
	{
		SEval	eval(kPoints);
		std::vector<float>	xyz;
		std::vector<s32>	ids;
		for (u32 k = 0; k < kPoints; ++k)
		{
			ids.push_back(s32(k));
			xyz.insert(xyz.end(), { float(k % 20) * 0.37f, float(k / 20) * 0.41f, float(k % 7) * 0.29f });
		}
		const s32	key = eval.Allocate(layer);
		eval.Append(layer, key, ids.data(), 4, Payload_I, 4);
		eval.Insert(layer, key, xyz);
	}
	layer.Publish();

	std::vector<float>	q;
	for (u32 k = 0; k < kLanes; ++k)
		q.insert(q.end(), { float(k % 8) * 0.9f, float(k / 8) * 1.1f, 0.8f });
	const float	r = 1.2f;
	const TStridedMemoryView<const float>	pos(q.data(), kLanes, 12), radius(&r, 1, 0);
	// Counts, the nearest and the ranks 0 to 3 through the rank cache.
	auto	run = [&](CParticleEvaluationContext *context)
	{
		CParticleContextScene	scene;
		scene.m_EvalContext = context;
		std::vector<s32>	out(kLanes * 6);
		CPUFn::_FnSpatialLayer_NeighborCount(TStridedMemoryView<s32>(out.data(), kLanes, 4), &layer.m_Record, pos, radius);
		CPUFn::_FnSpatialLayer_Closest<false, 1>(TStridedMemoryView<s32>(out.data() + kLanes, kLanes, 4), &layer.m_Record, pos, radius, Payload_I, &scene);
		for (u32 n = 0; n < 4; ++n)
			CPUFn::_FnSpatialLayer_ClosestNth_Impl<false, 1>(TStridedMemoryView<s32>(out.data() + (2 + n) * kLanes, kLanes, 4), &layer.m_Record, pos, radius,
															 n, 0, 3, Payload_I, &scene);
		return out;
	};
	SEval	single(1);
	const std::vector<s32>	expected = run(single.m_Context.get());
	std::vector<std::vector<s32>>	results(kThreads);
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t]
		{
			SEval	eval(1);
			for (u32 round = 0; round < 3; ++round)
			{
				eval.Setup();
				results[t] = run(eval.m_Context.get());
			}
		});
	for (std::thread &t : threads)
		t.join();
	for (u32 t = 0; t < kThreads; ++t)
		EXPECT_EQ(results[t], expected) << t;
}
