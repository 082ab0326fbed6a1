// Eight threads sampling one anim-track descriptor at once, through every
// path (single track, uniform cursors, bucketed with heap scratch): the
// descriptor is only read, and every thread gets the answers one thread
// alone gets.
#include "animtrack_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace QwAnimTrackTest;

TEST(AnimTrackThreads, EightThreadsSampleOneDescriptor)
{
	STrackWorld	w;
	for (u32 k = 0; k < 3; ++k)
		w.AddTrack(w.NewCurve({ { 0.0f, float(k), 0.0f, 0.0f }, { 2.0f, float(k) + 1.0f, 1.0f, 0.0f } }),
				   w.NewCurve({ { 0.0f, 0.0f, 0.0f, 0.0f }, { 2.0f, 0.0f, 0.0f, 90.0f * float(k) } }), w.NewConstant(CFloat3(float(k + 1))));
	// Recording writes to the curve at each evaluation. With eight threads on the same curves that
	// would be a data race, so it is off before they start.
	for (CRecordingCurve &curve : w.m_Curves)
		curve.m_Record = false;
	w.m_Transform[3] = CFloat4(1.0f, 2.0f, 3.0f, 1.0f);
	w.m_TransformNoScale = w.m_Transform;
	w.Place();

	constexpr u32	n = 600;	// the bucketed scratch comes from the heap
	std::vector<float>		cursors(n);
	std::vector<s32>		indices(n);
	std::vector<CFloat3>	points(n);
	for (u32 i = 0; i < n; ++i)
	{
		cursors[i] = float(i % 17) / 16.0f;
		// Runs from -1 to 3 over three tracks, so both clamps are used.
		indices[i] = s32(i % 5) - 1;
		points[i] = CFloat3(float(i % 3), 1.0f, float(i % 7));
	}
	const s32	one = 1;
	// The inputs are shared and only read, while the outputs belong to the caller, so threads may
	// run this together as long as each passes its own vectors.
	auto	sampleAll = [&](std::vector<CFloat3> &pos, std::vector<CFloat3> &carried, std::vector<CQuaternion> &rot, std::vector<CFloat3> &uniform)
	{
		w.m_Desc->SamplePosition(ViewOf(pos), In(cursors), In(indices));
		w.m_Desc->Transform(ViewOf(carried), In(points), In(cursors), In(indices), CTrackDefault::Transform_All);
		w.m_Desc->SampleOrientation(ViewOf(rot), In(cursors), Uniform(one, n));
		w.m_Desc->SampleScale(ViewOf(uniform), Uniform(cursors[3], n), Uniform(one, n));
	};
	std::vector<CFloat3>		refPos(n), refCarried(n), refUniform(n);
	std::vector<CQuaternion>	refRot(n);
	// The reference is made before any thread starts, by the same code the threads run.
	sampleAll(refPos, refCarried, refRot, refUniform);

	std::atomic<u32>	bad{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 8; ++t)
	{
		threads.emplace_back([&]()
		{
			std::vector<CFloat3>		pos(n), carried(n), uniform(n);
			std::vector<CQuaternion>	rot(n);
			for (u32 round = 0; round < 20; ++round)
			{
				// The results are compared exactly, without a tolerance: equal inputs through the
				// same path must give equal bits. Mismatches are counted in an atomic and checked
				// once after the join.
				sampleAll(pos, carried, rot, uniform);
				if (pos != refPos || carried != refCarried || uniform != refUniform ||
					memcmp(rot.data(), refRot.data(), n * sizeof(CQuaternion)) != 0)
					bad.fetch_add(1);
			}
		});
	}
	// The threads use locals of this test by reference, so they must end before it returns.
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(bad.load(), 0u);
}
