// Medium statistics: per-thread reports, timers, sums with the renderer
// caches' reports, resets and allocation failures.
#include "storage_test_world.h"
#include "ps_stats.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_particles.h"

#include "containers_failing_alloc.h"

#include <chrono>
#include <thread>

using namespace QwStorageTest;

namespace
{
	void	AddEvents(SEvolveStatsReport &report, std::initializer_list<u32> counts)
	{
		ASSERT_TRUE(report.ResizeEvents(u32(counts.size())));
		u32	i = 0;
		for (u32 c : counts)
			report.m_EventCounts[i++] = c;
	}
}

// Reports by thread slot (ids of 256 and more share slot 0), timings with at
// least one cycle each, sums of the touched reports with the longer event
// list, and an unused report that adds nothing.
TEST(MediumStats, ReportsAndSums)
{
	CMediumTimingStats	stats;
	ASSERT_TRUE(stats.Setup());
	SEvolveStatsReport	out;
	stats.ComputeGlobalStats(out);
	EXPECT_EQ(out.m_Used, 0u) << "no update: a cleared report";
	EXPECT_EQ(SEvolveStatsReport::kEntryCount, 38u);

	SEvolveStatsReport	*slot0 = stats.ThreadLocalStatsForWriting(CThreadID(300));
	ASSERT_NE(slot0, nullptr);
	EXPECT_EQ(stats.ThreadLocalStatsForWriting(CThreadID(0)), slot0);
	EXPECT_TRUE(stats.Updated());
	slot0->AddTiming(5, 1.0, 1.25, 1000, 1000, 3.0f);		// no cycles
	slot0->AddTiming(5, 2.0, 2.5, 2000, 1500, 1.0f);		// fewer cycles at the end
	slot0->AddTiming(SEvolveStatsReport::kNoEntry, 0.0, 1.0, 0, 10, 1.0f);
	slot0->m_ParticleCounts[1] = 7;
	AddEvents(*slot0, { 1, 2, 3 });
	SEvolveStatsReport	*slot4 = stats.ThreadLocalStatsForWriting(CThreadID(4));
	ASSERT_NE(slot4, nullptr);
	slot4->AddTiming(5, 0.0, 1.0, 0, 10, 2.0f);
	slot4->m_ParticleCounts[1] = 5;
	AddEvents(*slot4, { 10, 20, 30, 40, 50 });
	EXPECT_EQ(&stats.ThreadLocalStats(CThreadID(4)), slot4);
	EXPECT_EQ(stats.ThreadLocalStats(CThreadID(9)).m_Used, 0u) << "the embedded report";

	stats.ComputeGlobalStats(out);
	EXPECT_EQ(out.m_Used, 1u);
	EXPECT_EQ(out.m_ParticleCounts[1], 12u);
	EXPECT_FLOAT_EQ(out.m_Entries[5].m_Seconds, 1.75f);
	EXPECT_FLOAT_EQ(out.m_Entries[5].m_Cycles, 1.0f + 1.0f + 10.0f);
	EXPECT_FLOAT_EQ(out.m_Entries[5].m_Count, 6.0f);
	ASSERT_EQ(out.m_EventCount, 5u);
	const u32	events[] = { 11, 22, 33, 40, 50 };
	for (u32 e = 0; e < 5; ++e)
		EXPECT_EQ(out.m_EventCounts[e], events[e]) << e;

	SEvolveStatsReport	unused;
	unused.m_Entries[0].m_Seconds = 9.0f;
	unused.m_ParticleCounts[0] = 9;
	out += unused;
	EXPECT_EQ(out.m_ParticleCounts[0], 0u);
	EXPECT_FLOAT_EQ(out.m_Entries[0].m_Seconds, 0.0f);

	// A reset clears the written reports in place.
	stats.Reset();
	EXPECT_FALSE(stats.Updated());
	EXPECT_EQ(slot4->m_Used, 0u);
	EXPECT_EQ(slot4->m_EventCount, 0u);
	stats.ComputeGlobalStats(out);
	EXPECT_EQ(out.m_Used, 0u);
	EXPECT_GT(stats.MemoryFootprint(), 256u * sizeof(void*));

	// A timer without a report still measures, and adds nothing.
	CMediumStatsTimer	timer;
	timer.Stop(nullptr, 3, 1.0f);
	timer.Stop(slot4, 3, 1.0f);
	EXPECT_GE(slot4->m_Entries[3].m_Cycles, 1.0f);

	// Its seconds are wall-clock seconds (counter ticks at the measured rate
	// where the counter is invariant): 20 ms of sleep read as 20 ms or a
	// little more, in both entries of a two-entry stop.
	slot4->Clear();
	CMediumStatsTimer	slept;
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	slept.Stop(slot4, 5, 6, 2.0f);
	for (u32 entry = 5; entry <= 6; ++entry)
	{
		EXPECT_GE(slot4->m_Entries[entry].m_Seconds, 0.0199f) << entry;
		EXPECT_LT(slot4->m_Entries[entry].m_Seconds, 1.0f) << entry;
		EXPECT_FLOAT_EQ(slot4->m_Entries[entry].m_Count, 2.0f) << entry;
	}
	EXPECT_EQ(slot4->m_Entries[5].m_Cycles, slot4->m_Entries[6].m_Cycles);
	// A step that ends and restarts: the sleep in the first, the next from
	// that reading on.
	CMediumStatsTimer	steps;
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	steps.StopAndRestart(slot4, 7, 1.0f);
	steps.StopAndRestart(slot4, 8, 1.0f);
	EXPECT_GE(slot4->m_Entries[7].m_Seconds, 0.0199f);
	EXPECT_LT(slot4->m_Entries[8].m_Seconds, 0.0199f);
}

// A thread whose report cannot be allocated gets none (the writer skips its
// additions), with one failed assertion; the shared embedded report stays
// unwritten and the next write tries again.
TEST(MediumStats, ReportAllocationFailure)
{
	CMediumTimingStats	stats;
	ASSERT_TRUE(stats.Setup());
	{
		CAssertCount		asserts;
		CScopedFailingAlloc	failing;
		EXPECT_EQ(stats.ThreadLocalStatsForWriting(CThreadID(7)), nullptr);
		EXPECT_EQ(asserts.Count(), 1u);
	}
	EXPECT_EQ(stats.ThreadLocalStats(CThreadID(7)).m_Used, 0u);
	EXPECT_NE(stats.ThreadLocalStatsForWriting(CThreadID(7)), nullptr);
	CMediumTimingStats	refused;
	CScopedFailingAlloc	failing;
	EXPECT_FALSE(refused.Setup());
}

// The medium's sum adds each renderer cache's report when the library runs
// with renderer statistics; the collection's switch creates and drops the
// mediums' statistics.
TEST(MediumStats, MediumSumsRendererCaches)
{
	ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
	CQWParticlesBase::Config	config;
	config.m_RendererStatistics = true;
	ASSERT_TRUE(CQWParticles::Startup(config));
	{
		class CCache : public IRendererCacheBase
		{
		public:
			void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &) override {}
			bool	UpdateAtlas(const CRendererDataBase &, CResourceManager *) override { return true; }
			CAABB	ComputeBounds(const CRendererDataBase &, const CParticlePageView &) override { return CParticleStorageBounds::Degenerate(); }
		};
		SRendererDeclaration	declaration;
		TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>();
		descriptor->m_State = CParticleDescriptor::State_Built;
		descriptor->m_Usable = true;
		descriptor->m_RendererDatas.PushBack(CRendererDataBase::Create(0, declaration));
		TRefPtr<CCache>	cache = Mem::New<CCache>();
		descriptor->m_RendererDatas[0]->m_RendererCache = cache;
		// What the render pipeline's tasks write into entries 30 to 32.
		ASSERT_NE(cache->m_Stats, nullptr);
		cache->m_Stats->m_Used = 1;
		cache->m_Stats->m_Entries[31].m_Seconds = 0.5f;
		cache->m_Stats->m_Entries[31].m_Count = 4.0f;

		PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
		CParticleMedium	*medium = collection->FindOrCreateCompatibleMedium(descriptor.Get());
		ASSERT_NE(medium, nullptr);
		ASSERT_NE(medium->Stats(), nullptr);
		EXPECT_EQ(medium->Stats()->Medium(), medium);
		SEvolveStatsReport	*mine = medium->Stats()->ThreadLocalStatsForWriting(CThreadID(1));
		ASSERT_NE(mine, nullptr);
		mine->m_Entries[31].m_Seconds = 0.25f;
		SEvolveStatsReport	out;
		medium->Stats()->ComputeMediumGlobalStats(out);
		EXPECT_FLOAT_EQ(out.m_Entries[31].m_Seconds, 0.75f);
		EXPECT_FLOAT_EQ(out.m_Entries[31].m_Count, 4.0f);
		medium->Stats()->ComputeGlobalStats(out);
		EXPECT_FLOAT_EQ(out.m_Entries[31].m_Seconds, 0.25f);

		collection->SetEnableStats(false);
		EXPECT_EQ(medium->Stats(), nullptr);
		collection->SetEnableStats(true);
		EXPECT_NE(medium->Stats(), nullptr);
		collection = nullptr;
		descriptor->m_RendererDatas.Clean();
	}
	CQWParticles::Shutdown();
	BaseObject::Shutdown();
}
