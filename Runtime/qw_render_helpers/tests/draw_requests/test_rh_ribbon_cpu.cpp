// The CPU ribbon drawer: totals, runs of 4096 in slices of 256, the billboarder cache, the
// launch states and the order of its task graph, random batches against a
// single-threaded reference (worker pool or inline, 1 to 3 views, sorted or
// not, both index widths), what a sorted view is ordered by (the key or the
// distance), and launches under memory exhaustion.
#include "rh_ribbon_scene.h"
#include "qw_failing_alloc.h"

#include "kr_scheduler.h"

#include <cmath>
#include <mutex>

namespace RhRibbonTest
{
	namespace
	{
		class RibbonDrawer : public CWorldTest {};

		// Records every work record the drawer's tasks hand over, and the order
		// of the graph's lists.
		struct SRecorder
		{
			struct SRun { u32 m_Particle, m_Vertex, m_Index, m_Count; bool m_Sorted; u32 m_RunEnd, m_Batch; };
			std::vector<SRun>	m_Runs;
			std::vector<char>	m_Order;
			std::mutex			m_Lock;		// runs happen on several workers at once

			void	OnWork(Drawers::SRibbon_WorkRecord *w)
			{
				const bool	sorted = w->m_Batch->m_Sorter->m_SortedEntries.Count() == w->m_Batch->m_Request->m_EnabledParticleCount;
				std::lock_guard<std::mutex>	lock(m_Lock);
				m_Runs.push_back(SRun{ w->m_ParticleStart, w->m_VertexStart, w->m_IndexStart, w->m_ParticleCount, sorted, w->m_RunEnd, w->m_Batch->m_ParticleOffset });
				m_Order.push_back('W');
			}
			void	OnAfterSort(Drawers::CRibbon_CPU *drawer)
			{
				bool	sorted = true;
				for (const Drawers::SRibbon_Batch &b : drawer->Batches())
					sorted &= b.m_Sorter->m_SortedEntries.Count() == b.m_Request->m_EnabledParticleCount;
				std::lock_guard<std::mutex>	lock(m_Lock);
				m_Order.push_back(sorted ? 'A' : 'a');
			}
			void	OnFinish(Drawers::CRibbon_CPU *)
			{
				std::lock_guard<std::mutex>	lock(m_Lock);
				m_Order.push_back('F');
			}
			void	Register(Drawers::CRibbon_CPU &drawer)
			{
				drawer.m_ExecBatch.Add(Drawers::CRibbon_CPU::CWorkCallbacks::SExecCallback::Make<SRecorder, &SRecorder::OnWork>(this));
				drawer.m_ExecAfterSort.Add(Drawers::CRibbon_CPU::CDrawerCallbacks::SExecCallback::Make<SRecorder, &SRecorder::OnAfterSort>(this));
				drawer.m_ExecFinish.Add(Drawers::CRibbon_CPU::CDrawerCallbacks::SExecCallback::Make<SRecorder, &SRecorder::OnFinish>(this));
			}
		};
	}

	TEST_F(RibbonDrawer, PrepareTotalsRunsAndScratch)
	{
		std::mt19937	rng(3);
		SScene	scene(*m_World);
		scene.Add(std::vector<u32>(100, 100), 1024, rng);		// 10 000 particles
		scene.Add({ 3 }, 64, rng);
		scene.Acquire();
		Drawers::CRibbon_CPU	drawer;
		ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
		EXPECT_EQ(drawer.TotalParticleCount(), 10003u);
		EXPECT_EQ(drawer.TotalVertexCount(), 4u * 10003);
		EXPECT_EQ(drawer.TotalIndexCount(), 6u * 10003);
		EXPECT_EQ(drawer.MinSizeBound(), 0.5f);
		// 2 x even(n) entries of 16 bytes per request.
		EXPECT_EQ(drawer.m_SortScratchSize, 16u * (20000 + 8));
		const Drawers::SRibbon_Batch	&second = drawer.Batches()[1];
		EXPECT_EQ(second.m_ParticleOffset, 10000u);
		EXPECT_EQ(second.m_VertexOffset, 40000u);
		EXPECT_EQ(second.m_IndexOffset, 60000u);

		SSortScratch	scratch;
		scratch.Give(drawer);
		SRecorder	recorder;
		recorder.Register(drawer);
		// A whole-request callback runs once per request over all its particles.
		SRecorder	whole;
		drawer.m_ExecWholeRequest.PushBack(Drawers::CRibbon_CPU::CWorkCallbacks::SExecCallback::Make<SRecorder, &SRecorder::OnWork>(&whole));
		drawer.LaunchTasks(nullptr, true);
		drawer.WaitTasks(false);
		EXPECT_EQ(drawer.TotalParticleCount(), 10003u);		// readable until the next Prepare
		ASSERT_EQ(whole.m_Runs.size(), 2u);
		EXPECT_EQ(whole.m_Runs[0].m_Count + whole.m_Runs[1].m_Count, 10003u);
		EXPECT_EQ(whole.m_Runs[0].m_Particle + whole.m_Runs[1].m_Particle, 0u);
		// Runs of 4096 cut into slices of 256, one record each, knowing its
		// run's end: 16 + 16 + 8 slices (the last of 16), then the 3 of the
		// second request.
		std::sort(recorder.m_Runs.begin(), recorder.m_Runs.end(), [](const SRecorder::SRun &a, const SRecorder::SRun &b) { return a.m_Batch != b.m_Batch ? a.m_Batch < b.m_Batch : a.m_Particle < b.m_Particle; });
		struct SSlice { u32 m_Batch, m_Start, m_Count, m_RunEnd; };
		std::vector<SSlice>	slices;
		for (u32 p = 0; p < 10000; p += 256)
			slices.push_back(SSlice{ 0, p, std::min(256u, 10000 - p), std::min(p / 4096 * 4096 + 4096, 10000u) });
		slices.push_back(SSlice{ 10000, 0, 3, 3 });
		ASSERT_EQ(slices.size(), 41u);
		EXPECT_EQ(slices[39].m_Count, 16u);
		ASSERT_EQ(recorder.m_Runs.size(), slices.size());
		for (u32 k = 0; k < slices.size(); ++k)
		{
			const SRecorder::SRun	&r = recorder.m_Runs[k];
			EXPECT_EQ(r.m_Batch, slices[k].m_Batch) << k;
			EXPECT_EQ(r.m_Particle, slices[k].m_Start) << k;
			EXPECT_EQ(r.m_Vertex, slices[k].m_Start * 4) << k;
			EXPECT_EQ(r.m_Index, slices[k].m_Start * 6) << k;
			EXPECT_EQ(r.m_Count, slices[k].m_Count) << k;
			EXPECT_EQ(r.m_RunEnd, slices[k].m_RunEnd) << k;
			EXPECT_TRUE(r.m_Sorted) << k;
		}

		const std::pair<u32, u32>	entries[] = { { 0, 0 }, { 1, 4 }, { 2, 4 }, { 3, 8 } };
		Drawers::CRibbonSorter	sorter;
		for (const auto &c : entries)
		{
			SRibbon_DrawRequest	r;
			r.m_EnabledParticleCount = c.first;
			EXPECT_EQ(sorter.ScratchEntryCount(r), c.second) << c.first;
		}
	}

	TEST_F(RibbonDrawer, PrepareFailuresAndShapes)
	{
		std::mt19937	rng(4);
		SScene	scene(*m_World);
		SRibbon_DrawRequest	&none = scene.Add({ 5 }, 64, rng);
		scene.Acquire();
		Drawers::CRibbon_CPU	drawer;
		none.m_EnabledParticleCount = 0;
		EXPECT_FALSE(Prepare(drawer, scene.Pointers()));
		SSortScratch	scratch;
		scratch.Give(drawer);
		drawer.LaunchTasks(nullptr, true);
		EXPECT_FALSE(drawer.Busy());		// nothing launched
		none.m_EnabledParticleCount = 0x40000000;	// 2^32 vertices: never a wrapped size
		EXPECT_FALSE(Prepare(drawer, scene.Pointers()));
		EXPECT_EQ(drawer.TotalVertexCount(), 0u);
		none.m_EnabledParticleCount = 5;
		none.m_Mode = 7;					// no such shape
		EXPECT_FALSE(Prepare(drawer, scene.Pointers()));

		// A tube of one segment needs no quad centres; one of 8 does when sorting.
		none.m_Mode = RibbonMode_Tube;
		none.m_Flags = 1;
		none.m_Count = 1;
		ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
		EXPECT_FALSE(drawer.m_NeedsTubePlaneOffsets);
		none.m_Count = 8;
		ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
		EXPECT_TRUE(drawer.m_NeedsTubePlaneOffsets);
	}

	// A request lacking a stream its particles are read from (unbound, of
	// another type, or stored narrower than its type, which leaves its page
	// views empty) refuses the batch before anything reads it; an axis only
	// matters to the modes laid out around one.
	TEST_F(RibbonDrawer, MissingReadStreamsRefuseTheBatch)
	{
		struct SCase { const char *m_Name; u32 SRibbon_DrawRequest::*m_Stream; u32 m_Id; u32 m_Mode; bool m_Draws; u32 m_Narrowed = kInvalidIndex; };
		const SCase	cases[] =
		{
			{ "no self ids", &SRibbon_DrawRequest::m_SelfIDStreamId, kInvalidIndex, RibbonMode_WideLinesQuad, false },
			{ "no parent ids", &SRibbon_DrawRequest::m_ParentIDStreamId, kInvalidIndex, RibbonMode_WideLinesQuad, false },
			{ "self ids of float3", &SRibbon_DrawRequest::m_SelfIDStreamId, R_Position, RibbonMode_WideLinesQuad, false },
			{ "no positions", &SRibbon_DrawRequest::m_PositionStreamId, kInvalidIndex, RibbonMode_WideLinesQuad, false },
			{ "no sizes", &SRibbon_DrawRequest::m_SizeStreamId, kInvalidIndex, RibbonMode_WideLinesQuad, false },
			{ "tube without axis", &SRibbon_DrawRequest::m_AxisStreamId, kInvalidIndex, RibbonMode_Tube, false },
			{ "planes without axis", &SRibbon_DrawRequest::m_AxisStreamId, kInvalidIndex, RibbonMode_MultiPlane, false },
			{ "axis strip of float", &SRibbon_DrawRequest::m_AxisStreamId, R_Size, RibbonMode_WideLinesQuadAxis, false },
			{ "camera strip without axis", &SRibbon_DrawRequest::m_AxisStreamId, kInvalidIndex, RibbonMode_WideLinesQuad, true },
			{ "positions 4 bytes apart", &SRibbon_DrawRequest::m_PositionStreamId, R_Position, RibbonMode_WideLinesQuad, false, R_Position },
			{ "self ids 4 bytes apart", &SRibbon_DrawRequest::m_SelfIDStreamId, R_Self, RibbonMode_WideLinesQuad, false, R_Self },
			{ "axes 4 bytes apart", &SRibbon_DrawRequest::m_AxisStreamId, R_Axis, RibbonMode_WideLinesQuadAxis, false, R_Axis },
		};
		for (const SCase &c : cases)
		{
			std::mt19937	rng(5);
			SScene	scene(*m_World);
			scene.Add({ 40, 7 }, 16, rng, 5);
			SRibbon_DrawRequest	&request = scene.Add({ 30, 2 }, 16, rng, 5);
			scene.Acquire();
			if (c.m_Narrowed != kInvalidIndex)
			{
				const TMemoryView<const SParticleStreamDef::SStream>	defs = request.StreamToRender_MainMemory()->StreamDefs();
				const_cast<SParticleStreamDef::SStream&>(defs[c.m_Narrowed]).m_StorageSize = 4;
			}
			request.m_Mode = c.m_Mode;
			request.m_Count = c.m_Mode == RibbonMode_WideLinesQuad ? 1 : 3;
			request.*c.m_Stream = c.m_Id;
			for (SRibbon_DrawRequest &r : scene.m_Requests)
				r.m_Mode = request.m_Mode, r.m_Count = request.m_Count;
			for (u32 pool = 0; pool < 2; ++pool)
			{
				Drawers::CRibbon_CPU	drawer;
				drawer.m_UseWorkerPool = pool != 0;
				EXPECT_EQ(Prepare(drawer, scene.Pointers()), c.m_Draws) << c.m_Name;
				EXPECT_EQ(drawer.TotalVertexCount() != 0, c.m_Draws) << c.m_Name;
				SSortScratch	scratch;
				scratch.Give(drawer);
				SBuffers	buffers;
				SViewExecs	execs;
				execs.Register(drawer, buffers, SView(CFloat3(0.0f, 4.0f, 10.0f), true), true, true);
				drawer.LaunchTasks(nullptr, true);
				drawer.WaitTasks(false);
				for (const CFloat3 &p : buffers.m_Positions)
					ASSERT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z())) << c.m_Name;
				EXPECT_EQ(std::count(buffers.m_Indices32.begin(), buffers.m_Indices32.end(), 0xDEADBEEFu), 0) << c.m_Name;
			}
		}
	}

	// The cache is keyed by (mode, count): pairs that would share an entry of a
	// mode-and-count formula still get their own billboarders.
	TEST_F(RibbonDrawer, BillboarderCacheKeysModeAndCount)
	{
		Drawers::CRibbon_CPU	drawer;
		const std::pair<u32, u32>	pairs[] = { { 3, 3 }, { 4, 2 }, { 3, 10 }, { 0, 1 }, { 3, 1 }, { 4, 20 }, { 1, 1 }, { 3, 4 } };
		std::vector<const CRibbonBillboarder*>	made;
		for (const auto &p : pairs)
		{
			const CRibbonBillboarder	*bb = drawer.GetBillboarder(p.first, p.second);
			ASSERT_NE(bb, nullptr) << p.first << " " << p.second;
			EXPECT_EQ(drawer.GetBillboarder(p.first, p.second), bb);
			EXPECT_EQ(std::count(made.begin(), made.end(), bb), 0) << p.first << " " << p.second;
			made.push_back(bb);
		}
		CRibbonBillboarder	*tube3 = CreateRibbonBillboarder(3, 3);
		EXPECT_EQ(drawer.GetBillboarder(3, 3)->VerticesPerParticle(), tube3->VerticesPerParticle());
		Mem::Delete(tube3);
		EXPECT_EQ(drawer.GetBillboarder(9, 1), nullptr);
	}

	// Sorts before their work, A after every sort, F after every work task and
	// A, the post-render job after F; inline, all of it before LaunchTasks returns.
	TEST_F(RibbonDrawer, GraphOrderAndInlineLaunch)
	{
		std::mt19937	rng(8);
		SScene	scene(*m_World);
		scene.Add(std::vector<u32>(80, 150), 512, rng, 4);
		scene.Add({ 1, 2, 300 }, 64, rng);
		scene.Acquire();
		for (const bool pool : { true, false })
		{
			SCOPED_TRACE(pool ? "worker pool" : "inline");
			Drawers::CRibbon_CPU	drawer;
			drawer.m_UseWorkerPool = pool;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			SSortScratch	scratch;
			scratch.Give(drawer);
			SRecorder	recorder;
			recorder.Register(drawer);
			CEvent	done(false);
			TRefPtr<Drawers::CAsynchronousJob_PostRenderTasks>	post = CRenderHelpersInternals::m_TaskPools->m_PostRenderTasks.Take();
			ASSERT_NE(post, nullptr);
			post->m_Event = &done;
			post->m_CallbackA = TBoundCallback<void*>::Make(&recorder, [](void *o, void *) { SRecorder *r = static_cast<SRecorder*>(o); std::lock_guard<std::mutex> lock(r->m_Lock); r->m_Order.push_back('P'); });
			drawer.LaunchTasks(post.Get(), true);
			if (!pool)
			{
				EXPECT_FALSE(drawer.TryWaitTasksAndClear(false));		// finished before returning
				EXPECT_EQ(recorder.m_Order.back(), 'F');
			}
			drawer.WaitTasks(false);
			post->RemoveDependentRefAndSubmit(Scheduler::DefaultPool());
			Scheduler::DefaultPool()->WakeIfPending();
			done.Wait();
			const std::vector<char>	&o = recorder.m_Order;
			u32	runs = 0;
			for (const SRibbon_DrawRequest *r : scene.Pointers())
			{
				const u32	e = r->m_EnabledParticleCount;
				runs += (e / 4096) * 16 + (e % 4096 + 255) / 256;		// slices
			}
			EXPECT_GT(runs, 2u);
			EXPECT_EQ(u32(std::count(o.begin(), o.end(), 'W')), runs);
			EXPECT_EQ(std::count(o.begin(), o.end(), 'A'), 1);		// not 'a': every sort had run
			for (const SRecorder::SRun &r : recorder.m_Runs)
				EXPECT_TRUE(r.m_Sorted);
			ASSERT_EQ(o.size(), runs + 3);
			EXPECT_EQ(o[runs + 1], 'F');
			EXPECT_EQ(o[runs + 2], 'P');
		}
	}

	// Random batches against the reference, byte for byte: chains of 1 to 300
	// particles shuffled over masked pages, 1 to 3 views each with its own
	// geometry and indices, sorted or not.
	TEST_F(RibbonDrawer, BuffersEqualSingleThreadedReference)
	{
		for (u32 seed = 0; seed < 10; ++seed)
		{
			std::mt19937	rng(seed);
			SScene	scene(*m_World);
			const u32	requests = 1 + seed % 3;
			for (u32 r = 0; r < requests; ++r)
			{
				std::vector<u32>	chains(1 + rng() % 12);
				for (u32 &c : chains)
					c = 1 + rng() % 300;
				// Sorting renderers without a sort-key stream sort by distance too.
				scene.Add(chains, 32u << (rng() % 4), rng, 2 + rng() % 5).m_Unsorted = u8(r & 1);
			}
			scene.Acquire();
			const bool	wide = (seed & 2) != 0;
			const bool	pool = seed % 4 != 3;
			std::vector<SView>	views;
			for (u32 v = 0; v < 1 + seed % 3; ++v)
				views.emplace_back(CFloat3(float(v) * 7.0f - 5.0f, 4.0f, 30.0f - float(v) * 20.0f), ((seed + v) & 1) != 0);
			SCOPED_TRACE(testing::Message() << "seed " << seed << (pool ? ", pool" : ", inline") << ", views " << views.size());
			Drawers::CRibbon_CPU	drawer;
			drawer.m_UseWorkerPool = pool;
			const std::vector<const SRibbon_DrawRequest*>	pointers = scene.Pointers();
			ASSERT_TRUE(Prepare(drawer, pointers));
			SSortScratch	scratch;
			scratch.Give(drawer);
			std::vector<SBuffers>	buffers(views.size());
			std::vector<SViewExecs>	execs(views.size());
			for (u32 v = 0; v < views.size(); ++v)
				execs[v].Register(drawer, buffers[v], views[v], wide, v == 0);
			drawer.LaunchTasks(nullptr, true);
			drawer.WaitTasks(false);
			for (u32 v = 0; v < views.size(); ++v)
			{
				SBuffers	reference;
				reference.Allocate(drawer.m_TotalVertices, drawer.m_TotalIndices, wide);
				if (v != 0)
				{
					reference.m_Texcoords = buffers[v].m_Texcoords;
					reference.m_Sizes = buffers[v].m_Sizes;
				}
				ReferenceFill(pointers, reference, views[v], v == 0);
				EXPECT_TRUE(buffers[v] == reference) << "view " << v;
			}
		}
	}

	// What orders a sorted view: the distance from its origin, unless the
	// renderer's sort mode asks for its key ("Transparent.SortMode" not 0,
	// m_Unsorted 0) and binds one (the widths here, whose order is not the
	// distance's).
	TEST_F(RibbonDrawer, SortModeChoosesTheKeyOrTheDistance)
	{
		const struct { u8 m_Unsorted; bool m_Key; bool m_ByKey; } cases[] =
		{
			{ 1, true, false },		// sort mode 0: by distance, its key bound or not
			{ 0, true, true },		// another mode with a key: by the key
			{ 0, false, false },	// another mode without one: by distance
		};
		for (const auto &c : cases)
		{
			SCOPED_TRACE(testing::Message() << "unsorted " << u32(c.m_Unsorted) << (c.m_Key ? ", key" : ", no key"));
			std::mt19937	rng(7);
			SScene	scene(*m_World);
			SRibbon_DrawRequest	&request = scene.Add({ 30, 17, 9 }, 32, rng, 6);
			request.m_Unsorted = c.m_Unsorted;
			request.m_SortKeyStreamId = c.m_Key ? u32(R_Size) : kInvalidIndex;
			request.m_Flags = 1;		// the host sorts this renderer
			scene.Acquire();
			const std::vector<const SRibbon_DrawRequest*>	pointers = scene.Pointers();
			Drawers::CRibbon_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, pointers));
			EXPECT_EQ(drawer.m_SortByPosition, !c.m_ByKey);
			SSortScratch	scratch;
			scratch.Give(drawer);
			const SView	view(CFloat3(2.0f, 30.0f, 10.0f), true);
			SBuffers	buffers;
			SViewExecs	execs;
			execs.Register(drawer, buffers, view, true, true);
			drawer.LaunchTasks(nullptr, true);
			drawer.WaitTasks(false);
			SBuffers	byKey, byDistance;
			for (SBuffers *b : { &byKey, &byDistance })
				b->Allocate(drawer.m_TotalVertices, drawer.m_TotalIndices, true);
			// The key order is the widths' whether or not the drawer was given them.
			request.m_SortKeyStreamId = R_Size;
			ReferenceFill(pointers, byKey, view, true, true);
			ReferenceFill(pointers, byDistance, view, true, false);
			ASSERT_NE(byKey.m_Indices32, byDistance.m_Indices32) << "the case cannot tell the orders apart";
			EXPECT_TRUE(buffers == (c.m_ByKey ? byKey : byDistance));
		}
	}

	// Sorted tubes write their quad centres before the index sort reads them:
	// the pooled graph gives the inline launch's bytes.
	TEST_F(RibbonDrawer, SortedTubesPooledEqualInline)
	{
		std::mt19937	rng(17);
		SScene	scene(*m_World);
		for (u32 r = 0; r < 2; ++r)
		{
			SRibbon_DrawRequest	&request = scene.Add({ 150, 3, 1, 90 }, 64, rng, 4);
			request.m_Mode = RibbonMode_Tube;
			request.m_Count = 4;
			request.m_Flags = 1;
		}
		scene.Acquire();
		const std::vector<const SRibbon_DrawRequest*>	pointers = scene.Pointers();
		const SView	view(CFloat3(3.0f, 20.0f, 25.0f), true);
		SBuffers	results[2];
		for (u32 pool = 0; pool < 2; ++pool)
		{
			Drawers::CRibbon_CPU	drawer;
			drawer.m_UseWorkerPool = pool != 0;
			ASSERT_TRUE(Prepare(drawer, pointers));
			EXPECT_TRUE(drawer.m_NeedsTubePlaneOffsets);
			SSortScratch	scratch;
			scratch.Give(drawer);
			SViewExecs	execs;
			execs.Register(drawer, results[pool], view, true, true);
			drawer.LaunchTasks(nullptr, true);
			drawer.WaitTasks(false);
			EXPECT_EQ(drawer.m_TubePlaneOffsets.Count(), 16u * drawer.m_TotalParticles);
		}
		EXPECT_TRUE(results[0] == results[1]);
		EXPECT_EQ(std::count(results[1].m_Indices32.begin(), results[1].m_Indices32.end(), 0xDEADBEEFu), 0);
		for (const CFloat3 &p : results[1].m_Positions)
			ASSERT_TRUE(std::isfinite(p.x()) && std::isfinite(p.y()) && std::isfinite(p.z()));
	}

	// Every allocation failing in turn: a launch never hangs; a failure before
	// it fails Prepare, one inside it still writes the reference buffers.
	TEST_F(RibbonDrawer, FailingAllocationsNeverHangOrLoseBuffers)
	{
		std::mt19937	rng(11);
		SScene	scene(*m_World);
		scene.Add({ 40, 7, 120 }, 32, rng, 3);
		scene.Add({ 9 }, 64, rng);
		scene.Acquire();
		const std::vector<const SRibbon_DrawRequest*>	pointers = scene.Pointers();
		const SView	view(CFloat3(1.0f, 2.0f, 30.0f), true);
		SBuffers	reference;
		{
			Drawers::CRibbon_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, pointers));
			reference.Allocate(drawer.m_TotalVertices, drawer.m_TotalIndices, true);
			ReferenceFill(pointers, reference, view, true);
		}
		u32	launched = 0;
		for (u32 after = 0; after < 400; ++after)
		{
			Drawers::CRibbon_CPU	drawer;
			SViewExecs		execs;
			SBuffers		buffers;
			SSortScratch	scratch;
			bool	prepared;
			u32		failures;
			{
				CScopedFailingAlloc	failing(after);
				prepared = Prepare(drawer, pointers);
				if (prepared)
				{
					scratch.Give(drawer);
					execs.Register(drawer, buffers, view, true, true);
					drawer.LaunchTasks(nullptr, true);
				}
				drawer.WaitTasks(false);
				failures = CScopedFailingAlloc::Failures();
			}
			// A launch that started, with every exec registered, writes everything.
			if (prepared && drawer.m_ExecBatch.Count() == 3 && drawer.m_SortedIndicesExecs.Count() == 1 && !drawer.m_ParticleVertexOffsets.Empty())
			{
				++launched;
				EXPECT_TRUE(buffers == reference) << after;
			}
			if (failures == 0)
				break;
		}
		EXPECT_GT(launched, 1u);
	}
}
