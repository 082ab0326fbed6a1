// The CPU mesh drawer: buckets and output positions, page offsets and launch
// states, random batches against a single-threaded reference (worker pool or
// inline, every output form), and launches under memory exhaustion.
#include "rh_mesh_scene.h"
#include "qw_failing_alloc.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

namespace RhMeshTest
{
	namespace
	{
		class MeshDrawer : public CWorldTest {};


		// Fills from per-particle tables (missing entries keep the defaults).
		FFill	Tables(std::vector<float> ids, std::vector<s32> lods = {}, std::vector<u8> enabled = {})
		{
			// The tables are captured by value because the returned function is used after this
			// call's arguments are gone.
			return [=](u32 k, SParticle &v) {
				if (k < ids.size())
					v.m_MeshId = ids[k];
				if (k < lods.size())
					v.m_Lod = lods[k];
				if (k < enabled.size())
					v.m_Enabled = enabled[k];
			};
		}
	}

	TEST_F(MeshDrawer, BucketsCountsOffsetsAndOutputPositions)
	{
		struct SCase
		{
			const char				*m_Name;
			std::vector<u32>		m_Levels;
			std::vector<float>		m_Ids;		// empty: no mesh-id stream
			std::vector<s32>		m_Lods;		// empty: no LOD stream
			std::vector<u8>			m_Enabled;
			// One value per bucket. A bucket is a submesh of a level, numbered level after level,
			// so levels { 2, 3 } give buckets 0 to 4. Without mesh ids each bucket of a level
			// carries the count of the whole level.
			std::vector<u32>		m_Counts;
			std::vector<u32>		m_Offsets;
			// The output position of each enabled particle, in particle order. Disabled particles
			// have no entry, so six particles with two disabled give four values.
			std::vector<u32>		m_Indices;
		};
		// In "mesh ids" the ids are cut to whole numbers and clamped to 0..2, giving buckets 0, 2,
		// 2, 0, 1. The counts are { 2, 1, 2 }, the buckets start at 0, 2 and 3, and the particles
		// land at 0, 3, 4, 1, 2. Particles of one bucket keep their order. In the last case level
		// 0 has no submesh, so its particle falls into bucket 0, which belongs to level 1.
		const SCase	cases[] = {
			{ "mesh ids", { 3 }, { 0.7f, 2.9f, 5.0f, -1.0f, 1.2f }, {}, {}, { 2, 1, 2 }, { 0, 2, 3 }, { 0, 3, 4, 1, 2 } },
			{ "LODs shared by submeshes", { 2, 3 }, {}, { -4, 0, 1, 7 }, {}, { 2, 2, 2, 2, 2 }, { 0, 0, 2, 2, 2 }, { 0, 1, 2, 3 } },
			{ "id past the level", { 4 }, { 10.0f, 0.0f }, {}, {}, { 1, 0, 0, 1 }, { 0, 1, 1, 1 }, { 1, 0 } },
			{ "ids and LODs", { 2, 2 }, { 1.0f, 0.0f, 1.5f, 0.0f }, { 1, 0, 0, 5 }, {}, { 1, 1, 1, 1 }, { 0, 1, 2, 3 }, { 3, 0, 1, 2 } },
			{ "disabled particles", { 2 }, { 1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f }, {}, { 1, 0, 1, 1, 0, 1 }, { 2, 2 }, { 0, 2 }, { 2, 3, 0, 1 } },
			{ "level without submeshes", { 0, 2 }, { 0.0f, 1.0f }, { 0, 1 }, {}, { 1, 1 }, { 0, 1 }, { 0, 1 } },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			SMeshScene	scene(*m_World);
			const u32	n = u32(std::max({ c.m_Ids.size(), c.m_Lods.size(), c.m_Enabled.size() }));
			Drawers::SMesh_DrawRequest	&r = scene.Add({ n }, Tables(c.m_Ids, c.m_Lods, c.m_Enabled));
			// The scene's levels are replaced by those of the case, and the total has to be kept
			// equal to the sum of the levels.
			r.m_MeshLODCounts.Clear();
			r.m_TotalLODCount = 0;
			for (u32 s : c.m_Levels)
			{
				r.m_MeshLODCounts.PushBack(s);
				r.m_TotalLODCount += s;
			}
			r.m_MeshIDStreamId = c.m_Ids.empty() ? kInvalidIndex : M_MeshId;
			r.m_LODStreamId = c.m_Lods.empty() ? kInvalidIndex : M_Lod;
			scene.Acquire();
			Drawers::CMesh_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			EXPECT_EQ(drawer.m_HasMeshIDs, !c.m_Ids.empty());
			EXPECT_EQ(drawer.m_HasMeshLODs, !c.m_Lods.empty());
			EXPECT_EQ(drawer.TotalParticleCount(), u32(c.m_Indices.size()));
			EXPECT_EQ(Vec(drawer.m_PerMeshParticleCount), c.m_Counts);
			EXPECT_EQ(Vec(drawer.m_PerMeshBufferOffset), c.m_Offsets);
			EXPECT_EQ(Vec(drawer.m_Indices), c.m_Indices);
		}
	}

	TEST_F(MeshDrawer, ResizeCountsGrowsExactlyFirstThenByHalf)
	{
		TArray<u32>	a;
		ASSERT_TRUE(Drawers::ResizeCounts(a, 10));
		EXPECT_EQ(a.Count(), 10u);
		EXPECT_EQ(a.Capacity(), 10u);
		ASSERT_TRUE(Drawers::ResizeCounts(a, 11));
		EXPECT_EQ(a.Capacity(), 24u);
		ASSERT_TRUE(Drawers::ResizeCounts(a, 3));
		EXPECT_EQ(a.Capacity(), 24u);		// shrinking keeps the storage
		// A refused size returns false and leaves the array as it was, so the caller can go on
		// with the old count.
		EXPECT_FALSE(Drawers::ResizeCounts(a, 0xF0000000u));
		EXPECT_EQ(a.Count(), 3u);
	}

	TEST_F(MeshDrawer, PagesGetRunningOffsetsAndLaunchStates)
	{
		SMeshScene	scene(*m_World);
		scene.Add({ 10, 5 }, [](u32, SParticle &) {}, 10);		// pages of 10 and 5
		scene.Add({ 7 }, [](u32, SParticle &) {});
		scene.Acquire();
		struct SRecorder
		{
			// Page callbacks may run on several workers at once and push into the same vector.
			std::mutex			m_Lock;
			std::vector<u32>	m_Offsets;
			u32					m_AfterAll = 0;
			// While closed, the page callbacks spin. This keeps the drawer busy for as long as the
			// test needs to look at its running state.
			std::atomic<bool>	m_Open{ true };		// pages wait while closed
			void	OnPage(Drawers::SMesh_ExecPage *page)
			{
				while (!m_Open.load())
					std::this_thread::yield();
				std::lock_guard<std::mutex>	lock(m_Lock);
				m_Offsets.push_back(page->m_ParticleOffset);
			}
			void	OnAll(Drawers::CMesh_CPU *) { ++m_AfterAll; }
		};
		for (const bool pool : { true, false })
		{
			SCOPED_TRACE(pool ? "worker pool" : "inline");
			SRecorder	recorder;
			Drawers::CMesh_CPU	drawer;
			drawer.m_UseWorkerPool = pool;
			EXPECT_FALSE(drawer.AddExecPage(nullptr));		// no request yet
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			EXPECT_EQ(drawer.TotalParticleCount(), 22u);
			drawer.m_ExecPage.Add(Drawers::CMesh_CPU::CPageCallbacks::SExecCallback::Make<SRecorder, &SRecorder::OnPage>(&recorder));
			drawer.m_ExecAfterAllPages.Add(Drawers::CMesh_CPU::CDrawerCallbacks::SExecCallback::Make<SRecorder, &SRecorder::OnAll>(&recorder));
			PPostRenderJob	post = CRenderHelpersInternals::m_TaskPools->m_PostRenderTasks.Take();
			ASSERT_NE(post, nullptr);
			CEvent	postDone(false);
			post->m_Event = &postDone;
			post->m_CallbackA = TBoundCallback<void*>();
			post->m_CallbackB = TBoundCallback<void*>();
			// Closed only for the worker pool. Inline, the pages run on this thread inside
			// LaunchTasks, and a closed gate would never be opened.
			recorder.m_Open = !pool;
			drawer.LaunchTasks(post.Get(), true);
			// The post-render job waits for the drawer's last task (inline: for nothing).
			const Threads::PAbstractPool	workers = Scheduler::DefaultPool();
			// Submitted after LaunchTasks, which was given the job to make it wait for the
			// drawer's work. Submitted earlier, it could run before the pages.
			post->RemoveDependentRefAndSubmit(workers);
			workers->WakeIfPending();
			post = nullptr;
			// Holds for the inline launch too, although its pages have already run: the drawer
			// stays busy until its tasks are waited for and cleared.
			EXPECT_TRUE(drawer.Busy());
			if (pool)
			{
				EXPECT_TRUE(drawer.TryWaitTasksAndClear(false));		// still running
				EXPECT_FALSE(postDone.TimedWait(20));
				// Has to come before the blocking wait below, which would otherwise wait for pages
				// that cannot finish.
				recorder.m_Open = true;
			}
			drawer.WaitTasksAndClear(false);
			EXPECT_FALSE(drawer.Busy());
			EXPECT_FALSE(drawer.TryWaitTasksAndClear(false));
			// The job signals an event on this stack frame, so the loop body must not end before
			// that has happened.
			postDone.Wait();
			// Workers may finish the pages in any order. Sorted, the offsets are the running sums
			// of the page sizes 10, 5 and 7: 0, 10 and 15, with 22 as the total.
			std::sort(recorder.m_Offsets.begin(), recorder.m_Offsets.end());
			EXPECT_EQ(recorder.m_Offsets, (std::vector<u32>{ 0, 10, 15 }));
			EXPECT_EQ(recorder.m_AfterAll, 1u);
			EXPECT_EQ(drawer.m_TotalParticles, 22u);		// not cleared
		}
		// No enabled particle: nothing prepared, nothing launched.
		SMeshScene	empty(*m_World);
		empty.Add({ 6 }, [](u32, SParticle &v) { v.m_Enabled = 0; });
		empty.Acquire();
		Drawers::CMesh_CPU	drawer;
		EXPECT_FALSE(Prepare(drawer, empty.Pointers()));
		drawer.LaunchTasks(nullptr, true);
		EXPECT_FALSE(drawer.Busy());
		drawer.WaitTasksAndClear(true);
	}

	namespace
	{
		// A random batch over several requests; LOD and id streams on the
		// requests that ask for them.
		void	AddRandomBatch(SMeshScene &scene, std::mt19937 &rng)
		{
			// The random values all come from the caller's generator, so the seed printed by the
			// trace is enough to build the same batch again.
			std::uniform_int_distribution<u32>	requests(1, 3), pages(1, 4), count(1, 32), every(0, 4);
			const u32	R = requests(rng);
			for (u32 r = 0; r < R; ++r)
			{
				const u32	P = pages(rng);
				std::vector<u32>	counts;
				for (u32 p = 0; p < P; ++p)
					counts.push_back(count(rng));
				Drawers::SMesh_DrawRequest	*request = nullptr;
				// Add takes its page sizes as a braced list, whose length is fixed when the code
				// is compiled, so each page count needs its own call.
				switch (P)
				{
				case 1:		request = &scene.Add({ counts[0] }, RandomFill(rng, every(rng))); break;
				case 2:		request = &scene.Add({ counts[0], counts[1] }, RandomFill(rng, every(rng))); break;
				case 3:		request = &scene.Add({ counts[0], counts[1], counts[2] }, RandomFill(rng, every(rng))); break;
				default:	request = &scene.Add({ counts[0], counts[1], counts[2], counts[3] }, RandomFill(rng, every(rng))); break;
				}
				// Each request gets the same levels because the bucket rule reads those of the
				// first request for the whole batch.
				SMeshScene::SetLevels(*request, { 2, 3, 1 });
				request->m_MeshIDStreamId = (rng() & 1) ? M_MeshId : kInvalidIndex;
				request->m_LODStreamId = (rng() & 1) ? M_Lod : kInvalidIndex;
				request->m_MeshFlags = u8(rng() & 1);
				// The scale stream has to match the flag just drawn: with bit 0 set the request
				// reads M_Scale3, otherwise M_Scale.
				request->m_ScaleStreamId = (request->m_MeshFlags & 1) ? M_Scale3 : M_Scale;
			}
		}

		enum EOutput { Output_4x4, Output_PerMesh, Output_4x3 };

		// Runs one launch with one output form and gives the transforms back
		// as 4x4 by output position (4x3: last column (0, 0, 0, 1)).
		std::vector<CFloat4x4>	RunLaunch(Drawers::CMesh_CPU &drawer, EOutput output)
		{
			const u32	n = drawer.m_TotalParticles;
			// Filled with -7 so that a position no task has written differs from the reference
			// instead of passing as zero.
			std::vector<CFloat4x4>			m4(n, CFloat4x4(-7.0f));
			std::vector<CMeshTransform4x3>	m3(n, CMeshTransform4x3(-7.0f));
			std::vector<TStridedMemoryView<CFloat4x4>>	perMesh;
			Drawers::CMesh_Exec_Matrices	exec;
			switch (output)
			{
			case Output_4x4:
				exec.m_Matrices = TStridedMemoryView<CFloat4x4>(m4.data(), n);
				break;
			case Output_PerMesh:
				// The bucket views point into the same array at their bucket offsets, so this form
				// fills m4 in the same order as the single-view form.
				for (u32 b = 0; b < drawer.m_PerMeshBufferOffset.Count(); ++b)
					perMesh.push_back(TStridedMemoryView<CFloat4x4>(m4.data() + drawer.m_PerMeshBufferOffset[b], drawer.m_PerMeshParticleCount[b]));
				exec.m_PerMeshMatrices = TStridedMemoryView<TStridedMemoryView<CFloat4x4>>(perMesh.data(), u32(perMesh.size()));
				break;
			case Output_4x3:
				exec.m_Matrices4x3 = TStridedMemoryView<CMeshTransform4x3>(m3.data(), n);
				break;
			}
			EXPECT_TRUE(drawer.AddExecPage(&exec));
			drawer.LaunchTasks(nullptr, true);
			// Passing false keeps the prepared batch, so the caller can launch the same drawer
			// again with the next output form.
			drawer.WaitTasksAndClear(false);
			if (output == Output_4x3)
			{
				for (u32 i = 0; i < n; ++i)
				{
					for (u32 r = 0; r < 4; ++r)
						m4[i][r] = CFloat4(m3[i][r].x(), m3[i][r].y(), m3[i][r].z(), r == 3 ? 1.0f : 0.0f);
				}
			}
			return m4;
		}
	}

	TEST_F(MeshDrawer, RandomBatchesEqualTheReferenceByteForByte)
	{
		for (u32 seed = 1; seed <= 12; ++seed)
		{
			SCOPED_TRACE(testing::Message() << "seed " << seed);
			std::mt19937	rng(seed);
			SMeshScene	scene(*m_World);
			AddRandomBatch(scene, rng);
			scene.Acquire();
			Drawers::CMesh_CPU	drawer;
			// Seeds 4, 8 and 12 run inline, the others on the worker pool.
			drawer.m_UseWorkerPool = seed % 4 != 0;
			if (!Prepare(drawer, scene.Pointers()))
				continue;		// every particle disabled
			const std::vector<CFloat4x4>	reference = ReferenceTransforms(drawer);
			for (const EOutput output : { Output_4x4, Output_PerMesh, Output_4x3 })
			{
				// Without mesh ids the bucket views of a level share its range.
				const std::vector<CFloat4x4>	got = RunLaunch(drawer, output);
				// The drawer was given the address of a local of RunLaunch that no longer exists,
				// so it has to be dropped before the next launch.
				drawer.ClearExecs();
				EXPECT_EQ(0, memcmp(got.data(), reference.data(), reference.size() * sizeof(CFloat4x4))) << output;
			}
		}
	}

	namespace
	{
		// The output positions of a prepared batch by the bucket rule, one
		// particle at a time: the bucket of each enabled particle (first
		// request's levels), then a stable counting sort.
		std::vector<u32>	ReferencePositions(const Drawers::CMesh_CPU &drawer)
		{
			const Drawers::SMesh_DrawRequest	&first = *drawer.m_Requests[0];
			std::vector<u32>	base, levels;
			u32	total = 0;
			// Builds the first bucket of each level: levels { 2, 3, 1 } give { 0, 2, 5 } and 6
			// buckets in total.
			for (u32 l = 0; l < first.m_MeshLODCounts.Count(); ++l)
			{
				base.push_back(total);
				levels.push_back(first.m_MeshLODCounts[l]);
				total += first.m_MeshLODCounts[l];
			}
			std::vector<u32>	buckets;
			ForEachDrawnParticle(drawer, [&](const Drawers::SMesh_DrawRequest &request, const Drawers::SPageEntry &page, u32 i) {
				const auto	ids = Drawers::PageStream<float>(page, M_MeshId, BaseType_Float);
				const auto	lods = Drawers::PageStream<s32>(page, M_Lod, BaseType_Int);
				const s32	v = request.m_LODStreamId != kInvalidIndex ? lods[i] : 0;
				const u32	lod = u32(std::clamp(v, 0, s32(levels.size()) - 1));
				const float	id = request.m_MeshIDStreamId != kInvalidIndex ? ids[i] : 0.0f;
				const u32	last = levels[lod] != 0 ? levels[lod] - 1 : 0;
				// The order of the tests matters. NaN and negative ids fail the first comparison
				// and give 0, and huge ids take the last submesh before they could reach the cast,
				// which is undefined for values outside u32. With last = 2, 0.999 gives 0 and 1e30
				// gives 2.
				const u32	sub = id >= 1.0f ? (id >= float(last) ? last : u32(id)) : 0;
				// A level without submeshes at the end of the list has its base at total, one past
				// the last bucket, so the result is held to total - 1.
				buckets.push_back(std::min(base[lod] + sub, total - 1));
			});
			std::vector<u32>	next(total, 0), out;
			for (u32 b : buckets)
				++next[b];
			// Turns the counts into start positions in place: { 2, 1, 2 } becomes { 0, 2, 3 }. The
			// loop after it hands them out in particle order, which keeps the sort stable.
			for (u32 b = 0, start = 0; b < total; ++b)
			{
				const u32	c = next[b];
				next[b] = start;
				start += c;
			}
			for (u32 b : buckets)
				out.push_back(next[b]++);
			return out;
		}
	}

	// Pages of every size and enabled pattern, ids and levels past every
	// clamp (NaN, negative, huge), with and without each stream.
	TEST_F(MeshDrawer, OutputPositionsFollowTheBucketRule)
	{
		for (u32 seed = 1; seed <= 40; ++seed)
		{
			SCOPED_TRACE(testing::Message() << "seed " << seed);
			std::mt19937	rng(seed);
			SMeshScene	scene(*m_World);
			AddRandomBatch(scene, rng);
			if (seed % 5 == 0)
			{
				const float	odd[] = { std::numeric_limits<float>::quiet_NaN(), -0.0f, 0.999f, 1.0f, 2.0f, 1e30f, -1e30f, 3.99f };
				const s32	oddLods[] = { std::numeric_limits<s32>::min(), -1, 0, 1, 2, 3, 1000, std::numeric_limits<s32>::max() };
				// The steps 3 and 5 share no factor with 8, so any eight particles in a row go
				// through each odd id and each odd level once, paired differently from the table
				// order.
				Drawers::SMesh_DrawRequest	&r = scene.Add({ 29, 32 }, [&](u32 k, SParticle &v) { v.m_MeshId = odd[(k * 3) % 8]; v.m_Lod = oddLods[(k * 5) % 8]; });
				SMeshScene::SetLevels(r, { 2, 3, 1 });
				r.m_MeshIDStreamId = M_MeshId;
				r.m_LODStreamId = M_Lod;
			}
			scene.Acquire();
			Drawers::CMesh_CPU	drawer;
			if (!Prepare(drawer, scene.Pointers()))
				continue;		// every particle disabled
			EXPECT_EQ(Vec(drawer.m_Indices), ReferencePositions(drawer));
		}
	}

	TEST_F(MeshDrawer, FailingAllocationsNeverHangAndLaunchesGiveTheReference)
	{
		std::mt19937	rng(5);
		SMeshScene	scene(*m_World);
		scene.Add({ 20, 7 }, RandomFill(rng, 3));
		scene.Add({ 9 }, RandomFill(rng));
		for (Drawers::SMesh_DrawRequest &r : scene.m_Requests)
		{
			SMeshScene::SetLevels(r, { 2, 2 });
			r.m_MeshIDStreamId = M_MeshId;
			r.m_LODStreamId = M_Lod;
		}
		scene.Acquire();
		std::vector<CFloat4x4>	reference;
		{
			// The reference is made before any allocation is made to fail, with a drawer of its
			// own.
			Drawers::CMesh_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			reference = ReferenceTransforms(drawer);
		}
		// Each round lets the failures begin later, so they move through the preparation and then
		// the launch. The loop stops at the first round in which nothing failed, since later
		// rounds would only repeat it.
		for (u32 after = 0; after < 400; ++after)
		{
			Drawers::CMesh_CPU	drawer;
			Drawers::CMesh_Exec_Matrices	exec;
			std::vector<CFloat4x4>	out(reference.size(), CFloat4x4(-7.0f));
			bool	prepared, registered = false;
			u32		failures;
			{
				CScopedFailingAlloc	failing(after);
				prepared = Prepare(drawer, scene.Pointers());
				if (prepared)
				{
					exec.m_Matrices = TStridedMemoryView<CFloat4x4>(out.data(), u32(out.size()));
					drawer.AddExecPage(&exec);
					// Adding the callback may itself run out of memory. Without it no task writes
					// to out, so the comparison is skipped, but the launch and the wait must still
					// end.
					registered = drawer.m_ExecPage.Count() == 1;
					drawer.LaunchTasks(nullptr, true);
				}
				// Called even when Prepare failed, and still inside the failing scope, so the
				// tasks do their work while allocations are refused.
				drawer.WaitTasksAndClear(false);
				failures = CScopedFailingAlloc::Failures();
			}
			if (prepared && registered)
			{
				// Once the batch is prepared and the callback registered, a failure during the
				// launch may change how the work is run but not a byte of the result.
				EXPECT_EQ(0, memcmp(out.data(), reference.data(), reference.size() * sizeof(CFloat4x4))) << after;
			}
			if (failures == 0)
				break;
		}
	}
}
