// Eight threads insert into one spatial layer at once, each with its own
// evaluation context: every slot is taken once and holds its own lane's
// position and payloads.
#include "spatial_layer_fixture.h"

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
	ASSERT_EQ(access.m_Database->m_EntryCount, kThreads * kRounds * kLanes);
	std::set<s32>	seen;
	for (u32 e = 0; e < access.m_Database->m_EntryCount; ++e)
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
