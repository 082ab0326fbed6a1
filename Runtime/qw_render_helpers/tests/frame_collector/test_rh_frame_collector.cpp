// The frame collector's frame pool and hand-over, its render steps with the
// post-render job, and the batch drawer base they drive.
#include "rh_frame_test_world.h"

#include "kr_mem.h"
#include "containers_failing_alloc.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

using namespace RhFrameTest;

namespace
{
	// Counts the system allocations made while in scope.
	class CAllocCounter
	{
	public:
		CAllocCounter()
		{
			s_Count = 0;
			Mem::SHooks	hooks;
			hooks.m_SysMalloc = [](u64 size, u32) -> void * { s_Count.fetch_add(1); return std::malloc(size); };
			hooks.m_SysRealloc = [](void *p, u64 size, u32) -> void * { s_Count.fetch_add(1); return std::realloc(p, size); };
			hooks.m_SysFree = [](void *p, u32) { std::free(p); };
			Mem::InstallHooks(hooks);
		}
		~CAllocCounter() { Mem::ResetHooks(); }
		u32	Count() const { return s_Count.load(); }

	private:
		static inline std::atomic<u32>	s_Count{ 0 };
	};

	u32	SlotOf(CFrameCollector &fc, const SFrameData *frame)
	{
		return frame != nullptr ? u32(frame - fc.Frames().Data()) : kInvalidIndex;
	}

	void	AddProperty(SRendererDeclaration &d, const char *name, const void *value, u32 bytes)
	{
		SRendererProperty	p;
		p.m_Name = CStringId(name);
		memcpy(p.m_Value, value, bytes);
		d.m_Properties.PushBack(std::move(p));
	}

	class FrameCollector : public CWorldTest
	{
	public:

		// A billboard medium of `count` particles, installed.
		CCountingDrawer	*OneBillboardMedium(u32 count = 10)
		{
			CParticleDescriptor	*layer = m_World->Layer({ { 0, &m_World->m_Billboard } });
			m_World->Medium(layer, count);
			m_World->Install();
			return m_World->Drawer(0);
		}

		SRenderContext	&Ctx() { return m_World->m_Context; }
	};
}

// Collect, publish, render and release: the pool's slots are reused, nothing
// is allocated once the first frames have been drawn, and every render runs
// its post-render job.
TEST_F(FrameCollector, SteadyFramesReuseTheirSlotsWithoutAllocating)
{
	CCountingDrawer	*drawer = OneBillboardMedium();
	ASSERT_NE(drawer, nullptr);
	std::vector<u32>	slots;
	u32	allocations = 0;
	for (u32 frame = 0; frame < 8; ++frame)
	{
		std::unique_ptr<CAllocCounter>	counter;
		if (frame >= 3)
			counter = std::make_unique<CAllocCounter>();
		SFrameData	*f = m_World->CollectAndPublish();
		ASSERT_NE(f, nullptr);
		slots.push_back(SlotOf(Fc(), f));
		ASSERT_TRUE(Fc().BeginCollectingDrawCalls(Ctx()));
		ASSERT_TRUE(Fc().EndCollectingDrawCalls(Ctx(), true));
		ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));
		if (counter != nullptr)
			allocations += counter->Count();
	}
	for (u32 slot : slots)
		EXPECT_LT(slot, 2u);
	EXPECT_FALSE(Fc().FrameInUse(0));
	EXPECT_FALSE(Fc().FrameInUse(1));
	EXPECT_EQ(allocations, 0u);
	EXPECT_EQ(drawer->m_Emitted.size(), 8u);
	EXPECT_EQ(__atomic_load_n(&m_World->m_Collector->m_PostRenders, __ATOMIC_ACQUIRE), 8u);
}

// Untaken frames are recycled by the next collection; with every slot held
// the collection still succeeds, with no frame.
TEST_F(FrameCollector, CollectRecyclesAnUntakenFrameAndSurvivesAFullPool)
{
	ASSERT_TRUE(Fc().CollectFrame());
	SFrameData	*first = Fc().CollectedFrame();
	ASSERT_NE(first, nullptr);
	ASSERT_TRUE(Fc().CollectFrame());
	EXPECT_NE(Fc().CollectedFrame(), first);
	EXPECT_FALSE(Fc().FrameInUse(SlotOf(Fc(), first)));

	// Slot A new and current, slot B collected: nothing free.
	SFrameData	*b = Fc().TakeCollectedFrame();
	EXPECT_EQ(Fc().BuildNewFrame(b, true), nullptr);
	ASSERT_TRUE(Fc().Render(Ctx(), false, CFrameCollector::Step_Lock));
	ASSERT_TRUE(Fc().CollectFrame());
	SFrameData	*c = Fc().CollectedFrame();
	ASSERT_NE(c, nullptr);
	ASSERT_TRUE(Fc().CollectFrame());
	EXPECT_EQ(Fc().CollectedFrame(), nullptr);
	EXPECT_FALSE(Fc().FrameInUse(SlotOf(Fc(), c)));
	EXPECT_TRUE(Fc().FrameInUse(SlotOf(Fc(), b)));
	EXPECT_TRUE(Fc().Render(Ctx(), true, CFrameCollector::Step_Unlock));
}

// The frame a publication replaces: handed back, recycled, or left alone
// while it is rendered.
TEST_F(FrameCollector, BuildNewFrameHandsBackOrRecyclesTheReplacedFrame)
{
	ASSERT_TRUE(Fc().CollectFrame());
	SFrameData	*a = Fc().TakeCollectedFrame();
	EXPECT_EQ(Fc().BuildNewFrame(a, false), nullptr);
	EXPECT_TRUE(a->m_Published);
	EXPECT_EQ(Fc().FrameCounter(), 1u);
	ASSERT_TRUE(Fc().CollectFrame());
	SFrameData	*b = Fc().TakeCollectedFrame();
	EXPECT_EQ(Fc().BuildNewFrame(b, false), a);				// the caller's to release
	EXPECT_TRUE(Fc().FrameInUse(SlotOf(Fc(), a)));
	Fc().ReleaseFrame(a);
	EXPECT_FALSE(Fc().FrameInUse(SlotOf(Fc(), a)));
	EXPECT_FALSE(a->m_Published);

	ASSERT_TRUE(Fc().CollectFrame());
	SFrameData	*c = Fc().TakeCollectedFrame();
	EXPECT_EQ(Fc().BuildNewFrame(c, true), nullptr);		// b recycled
	EXPECT_FALSE(Fc().FrameInUse(SlotOf(Fc(), b)));

	// c is rendered: publishing d neither returns nor recycles it.
	ASSERT_TRUE(Fc().Render(Ctx(), false, CFrameCollector::Step_Lock));
	ASSERT_TRUE(Fc().CollectFrame());
	SFrameData	*d = Fc().TakeCollectedFrame();
	EXPECT_EQ(Fc().BuildNewFrame(d, false), nullptr);
	EXPECT_TRUE(Fc().FrameInUse(SlotOf(Fc(), c)));
	EXPECT_EQ(Fc().FrameCounter(), 4u);
	EXPECT_EQ(Fc().BuildNewFrame(nullptr, true), nullptr);
	// The unlock without releaseFrames gives back the frame left behind.
	EXPECT_TRUE(Fc().Render(Ctx(), false, CFrameCollector::Step_Unlock));
	EXPECT_FALSE(Fc().FrameInUse(SlotOf(Fc(), c)));
	EXPECT_EQ(Fc().NewFrame(), d);
}

// The step machine: no frame, the accumulated steps, rendering again without
// releasing, releasing a newer frame too, step 0x002 alone, batch steps
// without a lock.
TEST_F(FrameCollector, RenderSteps)
{
	CCountingDrawer	*drawer = OneBillboardMedium();
	ASSERT_NE(drawer, nullptr);
	EXPECT_FALSE(Fc().BeginCollectingDrawCalls(Ctx()));
	EXPECT_EQ(Fc().AccumulatedSteps(), 0u);
	EXPECT_EQ(drawer->m_Allocs, 0u);
	EXPECT_FALSE(Fc().Render(Ctx(), false, CFrameCollector::Step_Map));		// no locked frame: refused

	SFrameData	*a = m_World->CollectAndPublish();
	ASSERT_TRUE(Fc().BeginCollectingDrawCalls(Ctx()));
	EXPECT_EQ(Fc().AccumulatedSteps(), 0x01Fu);
	EXPECT_EQ(Fc().CurrentFrame(), a);
	ASSERT_TRUE(Fc().EndCollectingDrawCalls(Ctx(), false));
	EXPECT_EQ(Fc().AccumulatedSteps(), 0u);
	EXPECT_EQ(drawer->m_Allocs, 1u);
	EXPECT_EQ(drawer->m_Unmaps, 1u);
	EXPECT_EQ(drawer->m_EmittedBeforeUnmap, 1u) << "emission runs before unmapping";
	EXPECT_EQ(Fc().CurrentFrame(), nullptr);
	EXPECT_EQ(Fc().NewFrame(), a);

	// Rendered again; the frame counter is the same, so no new frame.
	ASSERT_TRUE(Fc().CollectDrawCalls(Ctx(), false));
	EXPECT_EQ(a->m_RenderCount, 4u);
	EXPECT_EQ(drawer->m_Allocs, 2u);
	EXPECT_EQ(drawer->m_NewFrames, 1u);
	ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));
	ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));

	// Step 0x002 alone after a lock: one more render, no drawer step.
	ASSERT_TRUE(Fc().Render(Ctx(), false, CFrameCollector::Step_Lock));
	ASSERT_TRUE(Fc().Render(Ctx(), false, CFrameCollector::Step_NoWork));
	EXPECT_EQ(a->m_RenderCount, 5u);
	EXPECT_EQ(drawer->m_Allocs, 2u);
	ASSERT_TRUE(Fc().Render(Ctx(), false, CFrameCollector::Step_Unlock));

	// A frame published during the render goes with it when releasing.
	ASSERT_TRUE(Fc().BeginCollectingDrawCalls(Ctx()));
	SFrameData	*b = m_World->CollectAndPublish();
	ASSERT_NE(b, a);
	ASSERT_TRUE(Fc().EndCollectingDrawCalls(Ctx(), true));
	ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));
	EXPECT_EQ(Fc().NewFrame(), nullptr);
	EXPECT_FALSE(Fc().FrameInUse(0));
	EXPECT_FALSE(Fc().FrameInUse(1));
}

// With no post-render job to be had (every pooled one held, no memory for
// another page), a frame still renders, runs the hook once and signals its
// waiter once; the next frame, with a job, signals as before.
TEST_F(FrameCollector, ALaunchWithoutAPostRenderJobStillSignalsItsWaiterOnce)
{
	CCountingDrawer	*drawer = OneBillboardMedium();
	ASSERT_NE(drawer, nullptr);
	m_World->CollectAndPublish();
	ASSERT_TRUE(Fc().CollectDrawCalls(Ctx(), true));
	ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));
	const u32	before = __atomic_load_n(&m_World->m_Collector->m_PostRenders, __ATOMIC_ACQUIRE);

	std::vector<PPostRenderJob>	held;
	{
		CScopedFailingAlloc	failing;
		while (PPostRenderJob job = CRenderHelpersInternals::m_TaskPools->m_PostRenderTasks.Take())
			held.push_back(job);
		m_World->CollectAndPublish();
		ASSERT_TRUE(Fc().BeginCollectingDrawCalls(Ctx()));
		ASSERT_TRUE(Fc().EndCollectingDrawCalls(Ctx(), true));
	}
	EXPECT_TRUE(Fc().WaitForPostRenderTasks(2000)) << "the waiter of a launch without a job is never signalled";
	EXPECT_FALSE(Fc().WaitForPostRenderTasks(0)) << "signalled once";
	EXPECT_EQ(__atomic_load_n(&m_World->m_Collector->m_PostRenders, __ATOMIC_ACQUIRE), before + 1);
	EXPECT_EQ(drawer->m_EmitSteps, 2u);

	held.clear();
	m_World->CollectAndPublish();
	ASSERT_TRUE(Fc().CollectDrawCalls(Ctx(), true));
	EXPECT_TRUE(Fc().WaitForPostRenderTasks(10000));
	EXPECT_FALSE(Fc().WaitForPostRenderTasks(0));
	EXPECT_EQ(__atomic_load_n(&m_World->m_Collector->m_PostRenders, __ATOMIC_ACQUIRE), before + 2);
}

// A frame whose records cannot be reserved goes back to the pool.
TEST_F(FrameCollector, UnreservedFrameGoesBackToThePool)
{
	OneBillboardMedium();
	{
		CScopedFailingAlloc	failing(0, sizeof(SMediumFrameData) * SFrameData::kRecordsPerPage);
		EXPECT_FALSE(Fc().CollectFrame());
		EXPECT_GE(CScopedFailingAlloc::Failures(), 1u);
	}
	EXPECT_EQ(Fc().CollectedFrame(), nullptr);
	EXPECT_FALSE(Fc().FrameInUse(0));
	EXPECT_FALSE(Fc().FrameInUse(1));
	ASSERT_TRUE(Fc().CollectFrame());
	ASSERT_NE(Fc().CollectedFrame(), nullptr);
	EXPECT_EQ(Fc().CollectedFrame()->Record(0).m_Billboards.m_Count, 1u);
}

// Empty views reach the assertion handler at the site hosts know; the call
// goes on.
TEST_F(FrameCollector, EmptyViewsAssert)
{
	CAssertRecorder	recorder;
	SRenderContext	empty;
	EXPECT_FALSE(Fc().Render(empty, false, CFrameCollector::Steps_Begin));
	EXPECT_EQ(CAssertRecorder::s_Count, 1u);
	EXPECT_EQ(CAssertRecorder::s_File, "rh_frame_collector");
	EXPECT_EQ(CAssertRecorder::s_Line, 592u);
	EXPECT_EQ(CAssertRecorder::s_Function, "bool Flarewisp::CFrameCollector::Render(Flarewisp::SRenderContext&, bool, Flarewisp::u32)");
	EXPECT_EQ(CAssertRecorder::s_Failed, "!ctx.m_Views.Empty()");
}

// Records stay where they are when the page table grows; a frame whose pages
// are freed can be reserved again.
TEST(FrameData, RecordsKeepTheirAddresses)
{
	CLibraries	libraries;
	ASSERT_TRUE(libraries.m_Ok);
	SFrameData	frame;
	ASSERT_TRUE(frame.ReserveMediums(1));
	EXPECT_EQ(frame.m_PageCount, 1u);
	SMediumFrameData	*first = &frame.Record(0);
	ASSERT_TRUE(frame.ReserveMediums(64 * 64 + 1));			// past the first table of 64 pages
	EXPECT_EQ(frame.m_PageCount, 65u);
	EXPECT_EQ(frame.m_PageTableCapacity, 128u);
	EXPECT_NE(frame.m_RetiredPageTable, nullptr);
	EXPECT_EQ(&frame.Record(0), first);
	EXPECT_EQ(&frame.Record(64 * 64), &frame.m_PageTable[64][0]);
	frame.FreePages();
	EXPECT_EQ(frame.m_PageCount, 0u);
	EXPECT_TRUE(frame.ReserveMediums(0));
	EXPECT_TRUE(frame.ReserveMediums(65));
	EXPECT_EQ(frame.m_PageCount, 2u);
}

//----------------------------------------------------------------------------
// The batch drawer base

// Late-culled requests leave an empty pass; a failed map step silences the
// rest of that render; a new frame counter is seen once.
TEST_F(FrameCollector, DrawerStepsSkipEmptyAndFailedPasses)
{
	CCountingDrawer	*drawer = OneBillboardMedium();
	ASSERT_NE(drawer, nullptr);
	m_World->m_Collector->m_LateCullBeyondX = -1.0f;		// every stream culled
	m_World->CollectAndPublish();
	ASSERT_TRUE(Fc().CollectDrawCalls(Ctx(), true));
	EXPECT_TRUE(drawer->IsEmpty());
	EXPECT_EQ(drawer->m_Allocs, 0u);
	EXPECT_EQ(drawer->m_EmitSteps, 0u);
	EXPECT_TRUE(Fc().DrawCalls().Empty());
	ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));

	m_World->m_Collector->m_LateCullBeyondX = 3.4028235e38f;
	drawer->m_FailMap = true;
	m_World->CollectAndPublish();
	ASSERT_TRUE(Fc().BeginCollectingDrawCalls(Ctx()));
	EXPECT_TRUE(drawer->Failed());
	EXPECT_EQ(drawer->m_Maps, 1u);
	EXPECT_EQ(drawer->m_Launches, 0u);
	ASSERT_TRUE(Fc().EndCollectingDrawCalls(Ctx(), true));
	EXPECT_EQ(drawer->m_Waits, 0u);
	EXPECT_EQ(drawer->m_EmitSteps, 0u);
	EXPECT_EQ(drawer->m_Unmaps, 0u);
	ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));

	drawer->m_FailMap = false;
	m_World->CollectAndPublish();
	ASSERT_TRUE(Fc().CollectDrawCalls(Ctx(), true));
	EXPECT_FALSE(drawer->Failed());
	EXPECT_EQ(drawer->m_EmitSteps, 1u);
	EXPECT_EQ(drawer->m_NewFrames, 2u);		// frame counters 2 and 3 (the culled render allocated nothing)
	ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));
}

// The camera sort offset moves the emitted bounds back along the view's z
// axis; NaN counts as an offset.
TEST_F(FrameCollector, CameraSortOffsetMovesTheBounds)
{
	const float	offsets[] = { 2.0f, 0.0f, std::nanf("") };
	for (float offset : offsets)
	{
		TearDown();
		SetUp();
		AddProperty(m_World->m_Billboard, "Transparent.CameraSortOffset", &offset, 4);
		OneBillboardMedium();
		m_World->CollectAndPublish();
		ASSERT_TRUE(Fc().BeginCollectingDrawCalls(Ctx()));
		const CAABB	pass = m_World->Drawer(0)->DrawPass()->m_Bounds;
		ASSERT_TRUE(Fc().EndCollectingDrawCalls(Ctx(), false));
		ASSERT_EQ(Fc().DrawCalls().Count(), 1u);
		const CAABB	&dc = Fc().DrawCalls()[0].m_Bounds;
		if (std::isnan(offset))
		{
			EXPECT_TRUE(std::isnan(dc.m_Min.z()) && std::isnan(dc.m_Max.z()));
			EXPECT_TRUE(std::isnan(dc.m_Min.x())) << "NaN x 0 is NaN";
		}
		else
		{
			EXPECT_EQ(dc.m_Min.z(), pass.m_Min.z() - offset);
			EXPECT_EQ(dc.m_Max.z(), pass.m_Max.z() - offset);
			EXPECT_EQ(dc.m_Min.x(), pass.m_Min.x());
		}
		ASSERT_TRUE(Fc().WaitForPostRenderTasks(10000));
		ASSERT_TRUE(Fc().Render(Ctx(), true, CFrameCollector::Step_Lock | CFrameCollector::Step_Unlock));
	}
}

// A pass of no renderer class starts empty; the drawer's collector counts it.
TEST_F(FrameCollector, PassOfNoClassStartsEmpty)
{
	TRefPtr<CCountingDrawer>	drawer = Mem::New<CCountingDrawer>();
	ASSERT_TRUE(drawer->Setup(nullptr, nullptr, &Fc(), CParticleStorage_MainMemory::StaticStorageClass()));
	EXPECT_EQ(Fc().DrawerUserCount(), 1u);
	EXPECT_EQ(drawer->DrawPass()->m_RendererClass, u32(RendererKind__Count));
	EXPECT_FALSE(drawer->DrawPass()->m_GPUStorage);
	SMediumFrameData	record;
	EXPECT_TRUE(drawer->StartRenderPass(record, Ctx()));
	EXPECT_TRUE(drawer->IsEmpty());
	EXPECT_EQ(drawer->DrawPass()->m_ToGenerate.m_PerViewGeneratedInputs.Count(), 1u);
	drawer = nullptr;
	EXPECT_EQ(Fc().DrawerUserCount(), 0u);
}

// With renderer statistics on, the unlock step sums every cache's thread
// reports into its record, then resets them.
TEST(FrameCollectorStatistics, UnlockComputesThenResetsCacheStatistics)
{
	CLibraries	libraries(true);
	ASSERT_TRUE(libraries.m_Ok);
	CWorld	world;
	CParticleMedium	*medium = world.Medium(world.Layer({ { 0, &world.m_Billboard } }), 5);
	world.Install();
	(void)medium;
	IRendererCacheBase	*cache = world.m_Descriptors[0]->m_RendererDatas[0]->m_RendererCache.Get();
	ASSERT_NE(cache, nullptr);
	ASSERT_NE(cache->m_ThreadStats, nullptr);
	ASSERT_NE(cache->m_Stats, nullptr);
	world.CollectAndPublish();
	ASSERT_TRUE(world.m_Collector->BeginCollectingDrawCalls(world.m_Context));
	SEvolveStatsReport	*report = cache->m_ThreadStats->ThreadLocalStatsForWriting();
	ASSERT_NE(report, nullptr);
	report->m_Entries[30].m_Seconds = 1.5f;
	ASSERT_TRUE(world.m_Collector->EndCollectingDrawCalls(world.m_Context, true));
	ASSERT_TRUE(world.m_Collector->WaitForPostRenderTasks(10000));
	EXPECT_EQ(cache->m_Stats->m_Entries[30].m_Seconds, 1.5f);
	EXPECT_EQ(cache->m_ThreadStats->ThreadLocalStats().m_Entries[30].m_Seconds, 0.0f);
}
