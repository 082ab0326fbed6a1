// The CPU billboard drawer: request order and totals, page offsets, the
// launch states, the buffers against a single-threaded reference (worker
// pool or inline, sorted or not, both index widths), and launches under
// memory exhaustion.
#include "rh_billboard_scene.h"
#include "qw_failing_alloc.h"

#include "kr_scheduler.h"

namespace RhBillboardTest
{
	namespace
	{
		// Adds nothing to the world fixture. It names the suite, and BillboardExecs below derives
		// from it to add a scene and a drawer.
		class BillboardDrawer : public CBillboardWorldTest {};

		// The view spans the vector's pointer array without copying it. The drawer's m_Requests
		// holds pointers as well, so the requests themselves must stay alive and in place for as
		// long as the drawer reads them.
		bool	Prepare(Drawers::CBillboard_CPU &drawer, const std::vector<const SBillboard_DrawRequest*> &requests)
		{
			return drawer.Prepare(TMemoryView<const SBillboard_DrawRequest* const>(requests.data(), u32(requests.size())));
		}

		// Records every page record a pages batch hands over.
		struct SPageRecorder
		{
			struct SRange { u32 m_Particle, m_Vertex, m_Index, m_Count; };
			std::vector<SRange>	m_Ranges;
			// When set, each page blocks on this event before it is recorded, which lets a test
			// hold a launch in its running state. Null means that pages are recorded at once.
			CEvent				*m_Gate = nullptr;
			std::mutex			m_Lock;		// pages run on several workers at once

			void	OnPage(SBillboard_ExecPage *page)
			{
				// The wait comes before the lock. A page that blocked while holding m_Lock would
				// also stall each other page at the lock instead of at the gate.
				if (m_Gate != nullptr)
					m_Gate->Wait();
				std::lock_guard<std::mutex>	lock(m_Lock);
				m_Ranges.push_back(SRange{ page->m_ParticleOffset, page->m_VertexOffset, page->m_IndexOffset, page->m_Page->m_RenderedCount });
			}
			void	Register(Drawers::CBillboard_CPU &drawer)
			{
				// The callback keeps a pointer to this recorder, so the recorder must neither move
				// nor go out of scope before the launch has been waited for.
				drawer.m_ExecPage.Add(TCallbackList<SBillboard_ExecPage*>::SExecCallback::Make<SPageRecorder, &SPageRecorder::OnPage>(this));
			}
		};

		// The execs of one batch over host-like buffers.
		struct SExecs
		{
			Drawers::CBillboard_Exec_Geometry	m_Geometry;
			Drawers::CBillboard_Exec_Texcoords	m_Texcoords;
			Drawers::CBillboard_Exec_Indices	m_Indices;
			// Backs the sort keys of m_Indices. That exec keeps a raw pointer into this vector, so
			// the vector must not be resized or destroyed until the tasks are done.
			std::vector<u8>						m_Scratch;

			// Sizes the buffers from the drawer's totals and registers all three execs, so it has
			// to run after a successful Prepare and before LaunchTasks. The callbacks point at the
			// members of this object, which must stay where it is until the launch ends.
			void	Register(Drawers::CBillboard_CPU &drawer, SBuffers &buffers, const CFloat4x4 &matrix, s32 sortMode, const CFloat3 &origin)
			{
				buffers.Allocate(drawer.m_TotalVertices, drawer.m_TotalIndices, m_Wide);
				m_Geometry.Reset();
				m_Geometry.m_ViewMatrix = matrix;
				m_Geometry.m_Positions.m_Data = buffers.m_Positions.data();
				m_Geometry.m_Positions.m_Count = drawer.m_TotalVertices;
				m_Texcoords.Reset();
				m_Texcoords.m_Texcoords.m_Data = buffers.m_Texcoords.data();
				m_Texcoords.m_Texcoords.m_Count = drawer.m_TotalVertices;
				m_Indices.Reset();
				m_Indices.m_SortMode = sortMode;
				m_Indices.m_SortOrigin = origin;
				m_Indices.m_Indices32 = m_Wide;
				// The exec takes an untyped pointer, and m_Indices32 tells it the element width.
				// Both come from m_Wide here, since a mismatch would make it write 32-bit values
				// into a 16-bit buffer or the reverse.
				m_Indices.m_Indices = m_Wide ? static_cast<void*>(buffers.m_Indices32.data()) : static_cast<void*>(buffers.m_Indices16.data());
				m_Indices.m_IndexCount = drawer.m_TotalIndices;
				drawer.m_ExecPage.Add(TCallbackList<SBillboard_ExecPage*>::SExecCallback::Make<Drawers::CBillboard_Exec_Geometry, &Drawers::CBillboard_Exec_Geometry::operator()>(&m_Geometry));
				drawer.m_ExecPage.Add(TCallbackList<SBillboard_ExecPage*>::SExecCallback::Make<Drawers::CBillboard_Exec_Texcoords, &Drawers::CBillboard_Exec_Texcoords::operator()>(&m_Texcoords));
				// The size depends on the sort mode and on the drawer's totals, so it is asked for
				// after m_SortMode is set. It is 0 when the batch is not sorted, and the exec then
				// gets a null scratch pointer.
				const u32	scratch = Drawers::IndicesScratchSize(m_Indices, drawer);
				// The 16 extra bytes leave room for the alignment step below, which moves the
				// start forward by 15 bytes at most. A block starting at an address that ends in
				// 0x8 moves by 8, and the full scratch size still fits behind it.
				m_Scratch.assign(scratch + 16, 0);
				void	*aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(m_Scratch.data()) + 15) & ~uintptr_t(15));
				EXPECT_TRUE(Drawers::AddIndicesExec(m_Indices, drawer, scratch != 0 ? aligned : nullptr, scratch));
			}
			// Selects 32-bit indices. Register reads it both to allocate the buffers and to set up
			// the index exec, so a test that wants 16 bits must change it before that call.
			bool	m_Wide = true;
		};

		// Identity axes with the translation (1, 2, 30) in the fourth row. The tests pass the same
		// point as the sort origin, so billboarding and sorting agree on where the camera is.
		CFloat4x4	CameraMatrix()
		{
			CFloat4x4	m = CFloat4x4::Identity();
			m[3] = CFloat4(1.0f, 2.0f, 30.0f, 1.0f);
			return m;
		}
	}

	// Request i gets i + 1 particles, so a request that is counted twice or left out changes the
	// sums. The totals are computed here independently of the drawer and compared after Prepare
	// has reordered the requests.
	TEST_F(BillboardDrawer, PrepareOrdersQuadsFirstAndSumsTotals)
	{
		struct SCase
		{
			std::vector<u32>	m_Modes;
			std::vector<float>	m_Bounds;
			std::vector<u32>	m_Order;
			u32					m_Quads;
			bool				m_Mixed;
			float				m_MinBound;
		};
		// In the first case the quads 2 and 0 move ahead of the two capsules and keep their
		// relative order. Its counts 1, 2, 3, 4 give 10 particles, 6 + 8 + 18 + 16 = 48 vertices
		// and 12 + 12 + 36 + 24 = 84 indices. The smallest bound is 0.25 because -1 is skipped;
		// the third case skips 0 in the same way and gives 3.
		const SCase	cases[] = {
			{ { 4, 2, 4, 0 }, { 0.5f, 0.25f, -1.0f, 2.0f }, { 2, 0, 4, 4 }, 2, true, 0.25f },
			{ { 4, 4 }, { 0.0f, 0.0f }, { 4, 4 }, 0, false, 0.0f },
			{ { 5, 1, 3 }, { 3.0f, INFINITY, 0.0f }, { 5, 1, 3 }, 3, false, 3.0f },
		};
		for (const SCase &c : cases)
		{
			std::vector<SBillboard_DrawRequest>	requests(c.m_Modes.size());
			std::vector<const SBillboard_DrawRequest*>	pointers;
			u32	particles = 0, vertices = 0, indices = 0;
			for (u32 i = 0; i < requests.size(); ++i)
			{
				requests[i].m_Mode = c.m_Modes[i];
				requests[i].m_EnabledParticleCount = i + 1;
				requests[i].m_MaxSize = c.m_Bounds[i];
				pointers.push_back(&requests[i]);
				const bool	capsule = c.m_Modes[i] == 4;
				particles += i + 1;
				vertices += (i + 1) * (capsule ? 6 : 4);
				indices += (i + 1) * (capsule ? 12 : 6);
			}
			Drawers::CBillboard_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, pointers));
			std::vector<u32>	order;
			for (u32 i = 0; i < drawer.m_Requests.Count(); ++i)
				order.push_back(drawer.m_Requests[i]->m_Mode);
			EXPECT_EQ(order, c.m_Order);
			EXPECT_EQ(drawer.m_QuadRequestCount, c.m_Quads);
			EXPECT_EQ(drawer.m_MixedIndexCounts, c.m_Mixed);
			// One billboarder can serve the whole batch exactly when the requests share an index
			// count. Two capsule requests therefore still have one, while capsules mixed with
			// quads leave the pointer null.
			EXPECT_EQ(drawer.m_UniformBillboarder != nullptr, !c.m_Mixed);
			EXPECT_EQ(drawer.m_MinSizeBound, c.m_MinBound);
			EXPECT_EQ(drawer.m_TotalParticles, particles);
			EXPECT_EQ(drawer.m_TotalVertices, vertices);
			EXPECT_EQ(drawer.m_TotalIndices, indices);
		}
	}

	TEST_F(BillboardDrawer, PrepareFailsWithoutParticlesOrBeyond32Bits)
	{
		SBillboard_DrawRequest	a, b;
		std::vector<const SBillboard_DrawRequest*>	pointers = { &a, &b };
		Drawers::CBillboard_CPU	drawer;
		EXPECT_FALSE(Prepare(drawer, pointers));
		// After a failed Prepare there is nothing to run. The launch must leave the drawer idle
		// and the wait must return, so callers need no special path for an empty batch.
		drawer.LaunchTasks(nullptr, true);
		EXPECT_FALSE(drawer.Busy());
		drawer.WaitTasks(true);
		// Two capsule requests of 2^31 particles: 2^32 particles overflow.
		a.m_Mode = b.m_Mode = 4;
		a.m_EnabledParticleCount = b.m_EnabledParticleCount = 0x80000000u;
		EXPECT_FALSE(Prepare(drawer, pointers));
		// A failed Prepare leaves the total at zero and not at a partial or wrapped sum, so a
		// caller that sizes a buffer from it gets an empty one.
		EXPECT_EQ(drawer.m_TotalVertices, 0u);
		a.m_Mode = 9;
		a.m_EnabledParticleCount = 1;
		EXPECT_FALSE(Prepare(drawer, pointers));
	}

	TEST_F(BillboardDrawer, PagesGetRunningOffsetsAcrossRequests)
	{
		std::mt19937	rng(3);
		SScene	scene(*m_World);
		scene.Add(0, { 10 }, rng);
		scene.Add(0, { 5 }, rng);
		scene.Add(4, { 3 }, rng);
		scene.Acquire();
		for (bool pool : { false, true })
		{
			Drawers::CBillboard_CPU	drawer;
			drawer.m_UseWorkerPool = pool;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			SPageRecorder	recorder;
			recorder.Register(drawer);
			drawer.LaunchTasks(nullptr, true);
			drawer.WaitTasks(false);
			// On the worker pool the pages can finish in any order, so the records are sorted by
			// particle offset before they are compared by position.
			std::sort(recorder.m_Ranges.begin(), recorder.m_Ranges.end(), [](const auto &x, const auto &y) { return x.m_Particle < y.m_Particle; });
			ASSERT_EQ(recorder.m_Ranges.size(), 3u) << pool;
			// Each row holds particle, vertex and index offset, then the count. The first 10 quads
			// take 40 vertices and 60 indices, so the second request starts there. After 15 quads
			// the capsules start at vertex 60 and index 90, and their 3 particles add 18 and 36.
			const u32	expected[3][4] = { { 0, 0, 0, 10 }, { 10, 40, 60, 5 }, { 15, 60, 90, 3 } };
			for (u32 i = 0; i < 3; ++i)
			{
				EXPECT_EQ(recorder.m_Ranges[i].m_Particle, expected[i][0]);
				EXPECT_EQ(recorder.m_Ranges[i].m_Vertex, expected[i][1]);
				EXPECT_EQ(recorder.m_Ranges[i].m_Index, expected[i][2]);
				EXPECT_EQ(recorder.m_Ranges[i].m_Count, expected[i][3]);
			}
			EXPECT_EQ(drawer.m_TotalVertices, 60u + 18u);
			EXPECT_EQ(drawer.m_TotalIndices, 90u + 36u);
		}
	}

	TEST_F(BillboardDrawer, LaunchStatesAndWaits)
	{
		std::mt19937	rng(5);
		SScene	scene(*m_World);
		scene.Add(0, { 8 }, rng);
		scene.Acquire();
		Drawers::CBillboard_CPU	drawer;
		EXPECT_FALSE(drawer.TryWaitTasksAndClear(false));		// idle
		ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
		// The gate starts untriggered, so the single page blocks on its worker and the launch is
		// certain to be running when Busy is checked. This needs the worker pool: an inline launch
		// would wait inside LaunchTasks, before Trigger could be reached.
		CEvent			gate(false);
		SPageRecorder	recorder;
		recorder.m_Gate = &gate;
		recorder.Register(drawer);
		drawer.LaunchTasks(nullptr, true);
		EXPECT_TRUE(drawer.Busy());
		// The result tells whether tasks are still running. The call returns true without blocking
		// here, since blocking would keep the gate from ever being opened.
		EXPECT_TRUE(drawer.TryWaitTasksAndClear(false));		// running
		gate.Trigger();
		drawer.WaitTasks(false);
		EXPECT_FALSE(drawer.Busy());
		drawer.WaitTasks(false);								// returns at once
		EXPECT_EQ(recorder.m_Ranges.size(), 1u);

		// Inline: everything has run on return; the finished launch is found.
		ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
		drawer.m_UseWorkerPool = false;
		SPageRecorder	inlineRecorder;
		inlineRecorder.Register(drawer);
		drawer.LaunchTasks(nullptr, true);
		EXPECT_EQ(inlineRecorder.m_Ranges.size(), 1u);
		// Nothing is left to wait for after an inline launch, so the call returns false. Its
		// argument true also asks for the batch to be cleared, which the empty request list below
		// confirms.
		EXPECT_FALSE(drawer.TryWaitTasksAndClear(true));
		EXPECT_FALSE(drawer.Busy());
		EXPECT_TRUE(drawer.m_Requests.Empty());
	}

	// Random batches against the reference, byte for byte.
	TEST_F(BillboardDrawer, BuffersEqualSingleThreadedReference)
	{
		const CFloat4x4	matrix = CameraMatrix();
		const CFloat3	origin(1.0f, 2.0f, 30.0f);
		// The seed picks the configuration: bit 0 turns on sorting, bit 1 selects 32-bit indices,
		// and the remainder by 3 gives one to three requests. Seeds 4 and 9 run inline, the other
		// ten on the worker pool.
		for (u32 seed = 0; seed < 12; ++seed)
		{
			std::mt19937	rng(seed);
			SScene	scene(*m_World);
			const u32	requests = 1 + seed % 3;
			const bool	sorted = (seed & 1) != 0;
			const bool	wide = (seed & 2) != 0;
			const bool	pool = seed % 5 != 4;
			const u32	modes[4] = { 0, 1, 2, 5 };
			for (u32 r = 0; r < requests; ++r)
			{
				std::uniform_int_distribution<u32>	count(1, 32);
				// Capsules join as the second request of an unsorted batch when the seed is a
				// multiple of 4. Seed 0 has a single request, so this happens for seeds 4 and 8.
				// The modes drawn at random are all quads, which keeps the sorted batches at one
				// index count.
				const u32	mode = (!sorted && seed % 4 == 0 && r == 1) ? 4u : modes[rng() % 4];
				scene.Add(mode, { count(rng), count(rng), count(rng) }, rng, 2 + rng() % 4);
			}
			scene.Acquire();
			Drawers::CBillboard_CPU	drawer;
			drawer.m_UseWorkerPool = pool;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			SExecs	execs;
			execs.m_Wide = wide;
			SBuffers	buffers, reference;
			execs.Register(drawer, buffers, matrix, sorted ? 1 : 0, origin);
			drawer.LaunchTasks(nullptr, true);
			// The reference is filled after the wait, because it starts from the drawer's totals.
			// Passing false leaves the batch in place for it.
			drawer.WaitTasks(false);
			reference.Allocate(drawer.m_TotalVertices, drawer.m_TotalIndices, wide);
			ReferenceFill(drawer, reference, matrix, sorted, origin);
			SCOPED_TRACE(testing::Message() << "seed " << seed);
			// The comparison is on raw bytes with no tolerance, so the threaded path must do the
			// same float operations as the reference. Even 0.0 against -0.0 would count as a
			// difference.
			EXPECT_EQ(0, memcmp(buffers.m_Positions.data(), reference.m_Positions.data(), buffers.m_Positions.size() * sizeof(CFloat3)));
			EXPECT_EQ(0, memcmp(buffers.m_Texcoords.data(), reference.m_Texcoords.data(), buffers.m_Texcoords.size() * sizeof(CFloat2)));
			EXPECT_EQ(buffers.m_Indices32, reference.m_Indices32);
			EXPECT_EQ(buffers.m_Indices16, reference.m_Indices16);
		}
	}

	// Every allocation failing in turn: a launch never hangs; a failure before
	// it fails Prepare, one inside it still writes the same buffers.
	TEST_F(BillboardDrawer, FailingAllocationsNeverHangOrLoseBuffers)
	{
		std::mt19937	rng(11);
		SScene	scene(*m_World);
		scene.Add(0, { 20, 7 }, rng, 3);
		scene.Add(2, { 9 }, rng);
		scene.Acquire();
		const CFloat4x4	matrix = CameraMatrix();
		const CFloat3	origin(1.0f, 2.0f, 30.0f);
		// Sorted, or in drawing order when the sort inputs could not be had.
		SBuffers	reference, unsorted;
		{
			// The two references are built before any allocation is made to fail, so they describe
			// the complete batch in both index orders.
			Drawers::CBillboard_CPU	drawer;
			ASSERT_TRUE(Prepare(drawer, scene.Pointers()));
			reference.Allocate(drawer.m_TotalVertices, drawer.m_TotalIndices, true);
			unsorted.Allocate(drawer.m_TotalVertices, drawer.m_TotalIndices, true);
			ReferenceFill(drawer, reference, matrix, true, origin);
			ReferenceFill(drawer, unsorted, matrix, false, origin);
		}
		// Each round moves the failure point one allocation further on. The loop ends at the first
		// prepared round that saw no failure, as later values of after would behave the same; 400
		// is just an upper bound.
		for (u32 after = 0; after < 400; ++after)
		{
			Drawers::CBillboard_CPU	drawer;
			SExecs		execs;
			SBuffers	buffers;
			bool		prepared;
			u32			failures;
			{
				CScopedFailingAlloc	failing(after);
				prepared = Prepare(drawer, scene.Pointers());
				if (prepared)
				{
					buffers.Allocate(drawer.m_TotalVertices, drawer.m_TotalIndices, true);
					execs.Register(drawer, buffers, matrix, 1, origin);
					drawer.LaunchTasks(nullptr, true);
				}
				// The wait stays inside the failing scope so that allocations made by running
				// tasks can fail too, and are counted before Failures is read. It also runs when
				// Prepare failed and must then return without hanging.
				drawer.WaitTasks(false);
				failures = CScopedFailingAlloc::Failures();
			}
			if (!prepared)
				continue;
			// Registration itself may have lost execs; only a full set must match.
			if (drawer.m_ExecPage.Count() == 2 && drawer.m_SortedIndicesExecs.Count() == 1)
			{
				EXPECT_EQ(0, memcmp(buffers.m_Positions.data(), reference.m_Positions.data(), buffers.m_Positions.size() * sizeof(CFloat3))) << after;
				// The whole buffer must equal one of the two orders. A buffer that is sorted in
				// one part and in drawing order in another matches neither and fails.
				EXPECT_TRUE(buffers.m_Indices32 == reference.m_Indices32 || buffers.m_Indices32 == unsorted.m_Indices32) << after;
			}
			if (failures == 0)
				break;
		}
	}
}

namespace RhBillboardTest
{
	namespace
	{
		// Keeps the batch each position-kernel call receives.
		class CRecordingBillboarder : public CBillboarder
		{
		public:
			CRecordingBillboarder() : CBillboarder(BillboarderFamily_Point, 4, 6) {}
			// Writes no vertices and just stores the batch. Its views still point at the real
			// streams and at the output buffer, so a test can check addresses, counts and strides.
			// The method is const, hence the mutable list.
			void	Billboard(const SBillboardingView &, const SBillboardingBatch &batch) const override { m_Batches.push_back(batch); }
			mutable std::vector<SBillboardingBatch>	m_Batches;
		};

		class BillboardExecs : public BillboardDrawer
		{
		public:
			// One request of `count` particles; a page record at the given offsets.
			void	Scene(u32 count)
			{
				std::mt19937	rng(1);
				m_Scene = std::make_unique<SScene>(*m_World);
				m_Scene->Add(0, { count }, rng);
				m_Scene->Acquire();
			}
			// Builds by hand the record that a launch would pass to an exec, so one exec can be
			// called directly at any offset. Scene must have run first, since the request and its
			// page 0 come from m_Scene.
			SBillboard_ExecPage	Page(const CBillboarder *bb, u32 particle, u32 vertex, u32 index)
			{
				SBillboard_ExecPage	page;
				page.m_Request = &m_Scene->m_Requests[0];
				page.m_Billboarder = bb;
				page.m_Page = m_Scene->m_Requests[0].StreamToRender_MainMemory()->Page(0);
				page.m_ParticleOffset = particle;
				page.m_VertexOffset = vertex;
				page.m_IndexOffset = index;
				page.m_Drawer = &m_Drawer;
				return page;
			}

			std::unique_ptr<SScene>		m_Scene;
			Drawers::CBillboard_CPU		m_Drawer;
		};
	}

	// Output windows: nothing at the end, whole particles on overflow; an
	// unbound size gives the zero constant.
	TEST_F(BillboardExecs, GeometryWindowAndInputs)
	{
		Scene(10);
		struct SCase { u32 m_Count, m_Vertex, m_Written; };
		// With 40 vertices of room and a start at 30, 10 are left; they hold two whole quads, so 8
		// are written. A start at 40 leaves none and the billboarder is not called. The last case
		// has room for 80, and the page needs 40.
		const SCase	cases[] = { { 40, 40, 0 }, { 40, 30, 8 }, { 40, 0, 40 }, { 100, 20, 40 } };
		std::vector<CFloat3>	out(100);
		for (const SCase &c : cases)
		{
			CRecordingBillboarder	bb;
			Drawers::CBillboard_Exec_Geometry	exec;
			exec.m_Positions.m_Data = out.data();
			exec.m_Positions.m_Count = c.m_Count;
			m_Scene->m_Requests[0].m_SizeStreamId = c.m_Count == 100 ? kInvalidIndex : u32(S_Size);
			SBillboard_ExecPage	page = Page(&bb, 0, c.m_Vertex, 0);
			exec(&page);
			ASSERT_EQ(bb.m_Batches.size(), c.m_Written != 0 ? 1u : 0u);
			if (c.m_Written == 0)
				continue;
			const SBillboardingBatch	&b = bb.m_Batches[0];
			EXPECT_EQ(b.m_OutPositions.Count(), c.m_Written);
			EXPECT_EQ(b.m_OutPositions.Data(), out.data() + c.m_Vertex);
			// All 10 particles are passed even when the output holds two quads. The cut shows in
			// the output view and not in the inputs.
			EXPECT_EQ(b.m_Positions.Count(), 10u);
			EXPECT_EQ(b.m_Axis0.Stride(), 0u);
			EXPECT_TRUE(b.m_Rotations.Empty());
			if (c.m_Count == 100)
			{
				// A stride of 0 makes each particle read the same element, so a count of 10 needs
				// a single stored zero.
				EXPECT_EQ(b.m_Sizes.Stride(), 0u);
				EXPECT_EQ(b.m_Sizes.Count(), 10u);
				EXPECT_EQ(b.m_Sizes[3], 0.0f);
			}
			else
				EXPECT_EQ(b.m_Sizes.Stride(), 4u);
		}
	}

	// 16-bit indices stop at vertex 65536: a page from vertex 65532 writes one
	// quad and degenerate zeros after it, whatever the exec's own limit.
	TEST_F(BillboardExecs, SixteenBitIndicesNeverWrap)
	{
		Scene(5);
		const CBillboarder	*bb = m_Drawer.GetBillboarder(0);
		for (u32 limit : { 65536u, 0xFFFFFFFFu })
		{
			// Five quads need 30 indices. The fill value differs from both the expected indices
			// and zero, so a slot that the exec skipped would show up.
			std::vector<u16>	indices(30, 0xBEEF);
			Drawers::CBillboard_Exec_Indices	exec;
			exec.m_Indices = indices.data();
			exec.m_IndexCount = 30;
			exec.m_VertexLimit = limit;
			SBillboard_ExecPage	page = Page(bb, 0, 65532, 0);
			exec(&page);
			// Vertices 65532 to 65535 are the last four that 16 bits can address. The next quad
			// would start at 65536, which wraps to 0 and would join vertices of an unrelated
			// particle.
			const std::vector<u16>	first = { 65532, 65533, 65534, 65534, 65535, 65532 };
			EXPECT_EQ(std::vector<u16>(indices.begin(), indices.begin() + 6), first);
			EXPECT_EQ(std::vector<u16>(indices.begin() + 6, indices.end()), std::vector<u16>(24, 0));
		}
	}

	// Sort modes against the drawer's auto-sort, and where each exec lands.
	TEST_F(BillboardExecs, SortModesAndRegistration)
	{
		struct SCase { s32 m_Mode; bool m_AutoSort; bool m_Mixed; bool m_Sorted; };
		// Mode -1 follows the drawer's auto-sort flag, while 0 and 1 override it, as the third
		// case shows with auto-sort on and no sorting. The last case sorts a batch with mixed
		// index counts.
		const SCase	cases[] = {
			{ -1, false, false, false }, { -1, true, false, true }, { 0, true, false, false },
			{ 1, false, false, true }, { 1, false, true, true },
		};
		for (const SCase &c : cases)
		{
			Drawers::CBillboard_CPU	drawer;
			drawer.m_AutoSort = c.m_AutoSort;
			drawer.m_MixedIndexCounts = c.m_Mixed;
			drawer.m_TotalParticles = 10;
			drawer.m_TotalIndices = 90;
			Drawers::CBillboard_Exec_Indices	exec;
			exec.m_SortMode = c.m_Mode;
			exec.m_Scratch = &exec;		// cleared by the registration
			alignas(16) u8	scratch[2048];
			const u32	need = Drawers::IndicesScratchSize(exec, drawer);
			// A uniform batch is sorted with one key for each of its 10 particles. A mixed one is
			// sorted by triangle, so its scratch is sized from the 90 indices, which make the 30
			// triangle keys checked below.
			EXPECT_EQ(need, !c.m_Sorted ? 0u : c.m_Mixed ? CTriangleSorter::ScratchBufferSize(90) : CTriangleSorter::KeyBufferSize(10));
			EXPECT_TRUE(Drawers::AddIndicesExec(exec, drawer, need != 0 ? scratch : nullptr, need));
			EXPECT_EQ(exec.m_Scratch, need != 0 ? static_cast<void*>(scratch) : nullptr);
			EXPECT_EQ(drawer.m_ExecPage.Count(), c.m_Sorted ? 0u : 1u);
			EXPECT_EQ(drawer.m_SortedIndicesExecs.Count(), c.m_Sorted && !c.m_Mixed ? 1u : 0u);
			EXPECT_EQ(drawer.m_ExecIndicesMixed.Count(), c.m_Sorted && c.m_Mixed ? 1u : 0u);
			EXPECT_EQ(Drawers::ParticleKeysView(exec, drawer).Count(), c.m_Sorted && !c.m_Mixed ? 10u : 0u);
			EXPECT_EQ(Drawers::TriangleKeysView(exec, drawer).Count(), c.m_Sorted && c.m_Mixed ? 30u : 0u);
		}
	}

	// Plain texture coordinates zero the second set; a per-particle copy of a
	// float; an element of 6 bytes asserts and leaves its output alone.
	TEST_F(BillboardExecs, TexcoordsAndFieldCopies)
	{
		Scene(6);
		const CBillboarder	*bb = m_Drawer.GetBillboarder(0);
		std::vector<CFloat2>	uv(24, CFloat2(5.0f)), uv2(24, CFloat2(5.0f));
		Drawers::CBillboard_Exec_Texcoords	tex;
		tex.m_Texcoords.m_Data = uv.data();
		tex.m_Texcoords.m_Count = 24;
		tex.m_Texcoords2.m_Data = uv2.data();
		tex.m_Texcoords2.m_Count = 24;
		SBillboard_ExecPage	page = Page(bb, 0, 0, 0);
		tex(&page);
		EXPECT_EQ(uv[0], CFloat2(0.0f, 1.0f));
		EXPECT_EQ(uv2, std::vector<CFloat2>(24, CFloat2(0.0f)));

		SBillboard_DrawRequest	&request = m_Scene->m_Requests[0];
		request.m_AdditionalInputs.Clear();
		request.m_AdditionalInputs.PushBack(SAdditionalInput{ u32(BaseType_Float), S_Size, 0 });
		// Both inputs read the same size stream but declare different types. BaseType_UWord3 gives
		// the 6-byte element that the copy has to refuse, and the float input next to it must
		// still be copied.
		request.m_AdditionalInputs.PushBack(SAdditionalInput{ u32(BaseType_UWord3), S_Size, 0 });
		std::vector<float>	sizes(8, -1.0f);
		std::vector<u16>	words(24, 7);
		Drawers::CBillboard_Exec_CopyField::SField	fields[2];
		fields[0].m_AdditionalInputIndex = 0;
		fields[0].m_Output = Drawers::TOutputView<u8>{ reinterpret_cast<u8*>(sizes.data()), 8, 4 };
		fields[1].m_AdditionalInputIndex = 1;
		fields[1].m_Output = Drawers::TOutputView<u8>{ reinterpret_cast<u8*>(words.data()), 8, 6 };
		Drawers::CBillboard_Exec_CopyField	copy;
		copy.m_Fields = TStridedMemoryView<const Drawers::CBillboard_Exec_CopyField::SField>(fields, 2);
		copy.m_PerVertex = false;
		// The copy is per particle, so output starts at particle offset 2 and not at vertex offset
		// 8. Entries 0 and 1 keep their -1, and the page's 6 particles fill entries 2 to 7, the
		// end of the 8-element view.
		SBillboard_ExecPage	second = Page(bb, 2, 8, 12);
		CAssertRecorder	asserts;
		copy(&second);
		// One assert for the page means that the type is rejected once for the field and not again
		// for each of the 6 particles.
		EXPECT_EQ(CAssertRecorder::s_Count, 1u);
		EXPECT_NE(CAssertRecorder::s_Function.find("_IsAdditionalInputTypeSizeSupported"), std::string::npos);
		EXPECT_EQ(words, std::vector<u16>(24, 7));
		const float	*source = reinterpret_cast<const float*>(second.m_Page->m_Owner->StreamView(*second.m_Page, S_Size).Data());
		EXPECT_EQ(sizes[0], -1.0f);
		EXPECT_EQ(sizes[1], -1.0f);
		for (u32 k = 0; k < 6; ++k)
			EXPECT_EQ(sizes[2 + k], source[k]);
	}
}
