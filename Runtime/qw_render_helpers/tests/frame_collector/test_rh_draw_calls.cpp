// Draw calls: gathered per view, sorted by override and distance, merged when
// neighbouring slices of one drawer join, and handed back to their drawers.
#include "rh_frame_test_world.h"

#include <algorithm>

using namespace RhFrameTest;

namespace
{
	class DrawCalls : public ::testing::Test
	{
	public:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			for (CCountingDrawer *&d : m_Drawers)
			{
				d = Mem::New<CCountingDrawer>();
				d->_AddRef();
				d->m_Log = &m_Log;
			}
		}
		void	TearDown() override
		{
			for (CCountingDrawer *d : m_Drawers)
				d->_RemoveRef();
		}

		// A draw call of drawer d with its first request's override and merge
		// bit, an index slice, centred at z on the view axis; the tag rides in
		// the vertex count.
		SDrawCallDesc	&Add(u32 d, s32 sortOverride, bool merge, u32 start, u32 count, float z, u32 tag)
		{
			m_Requests.push_back(std::make_unique<SBillboard_DrawRequest>());
			SBillboard_DrawRequest	&r = *m_Requests.back();
			r.m_GlobalSortOverride = sortOverride;
			r.m_Flags = merge ? 2 : 0;
			m_RequestPointers.push_back(std::make_unique<const SBase_DrawRequest*>(&r));
			const u32	i = PushBackDrawCall(m_Fc._DrawCalls());
			EXPECT_NE(i, kInvalidIndex);
			SDrawCallDesc	&dc = m_Fc._DrawCalls()[i];
			dc.m_BatchDrawer = m_Drawers[d];
			dc.m_RendererClass = RendererKind_Billboard;
			dc.m_DrawRequests = TMemoryView<const SBase_DrawRequest* const>(m_RequestPointers.back().get(), 1);
			dc.m_IndexStart = start;
			dc.m_IndexCount = count;
			dc.m_VertexCount = tag;
			dc.m_ParticleCount = 1;
			dc.m_Bounds = CAABB(CFloat3(0.0f, 0.0f, z - 1.0f), CFloat3(0.0f, 0.0f, z + 1.0f));
			return dc;
		}

		std::vector<u32>	Tags() const
		{
			std::vector<u32>	tags;
			for (const CCountingDrawer::SEmitted &e : m_Log)
				tags.push_back(e.m_Tag);
			return tags;
		}

		// The context of n views at the origin looking along +z.
		SRenderContext	&Views(u32 n, bool sort = true, u32 slices = 5)
		{
			for (u32 v = 0; v < n; ++v)
			{
				m_Views[v].m_InvViewMatrix = CFloat4x4::Identity();
				m_Views[v].m_SortDrawCalls = sort;
				m_Views[v].m_MaxSliceCount = slices;
			}
			m_Ctx.m_Views = TStridedMemoryView<const SRenderViewDesc>(m_Views, n);
			return m_Ctx;
		}

		// Sort mode through a lock step of a published empty frame.
		void	SortMode(u32 mode)
		{
			m_Fc.~CTestCollector();
			new (&m_Fc) CTestCollector();
			CFactories	*f = &m_Factories;
			CFrameCollector::SFrameCollectorInit	init;
			init.m_SortMode = mode;
			init.m_BatchDrawerFactory = CFrameCollector::FBatchDrawerFactory::Make<CFactories, &CFactories::MakeDrawer>(f);
			init.m_RendererCacheFactory = CFrameCollector::FRendererCacheFactory::Make<CFactories, &CFactories::MakeCache>(f);
			ASSERT_TRUE(m_Fc.Initialize(init));
			ASSERT_TRUE(m_Fc.CollectFrame());
			m_Fc.BuildNewFrame(m_Fc.TakeCollectedFrame(), true);
			ASSERT_TRUE(m_Fc.Render(Views(1), false, CFrameCollector::Step_Lock | CFrameCollector::Step_Unlock));
		}

		CLibraries	m_Libraries;
		CFactories	m_Factories;
		CTestCollector	m_Fc;
		CCountingDrawer	*m_Drawers[2] = {};
		std::vector<CCountingDrawer::SEmitted>	m_Log;
		std::vector<std::unique_ptr<SBillboard_DrawRequest>>	m_Requests;
		std::vector<std::unique_ptr<const SBase_DrawRequest*>>	m_RequestPointers;
		SRenderViewDesc	m_Views[40];
		SRenderContext	m_Ctx;
	};
}

TEST_F(DrawCalls, NoneEmitsNothing)
{
	EXPECT_TRUE(m_Fc.SortAndEmitDrawCalls(Views(2)));
	EXPECT_TRUE(m_Log.empty());
}

// Without masks every call goes to every view, in array order under sort
// mode 0, its view index written each time.
TEST_F(DrawCalls, SharedCallsGoToEveryView)
{
	SortMode(CFrameCollector::SortMode_None);
	Add(0, 0, false, 0, 6, 1.0f, 1);
	Add(1, 0, false, 0, 6, 9.0f, 2);
	ASSERT_TRUE(m_Fc.SortAndEmitDrawCalls(Views(2)));
	ASSERT_EQ(m_Log.size(), 4u);
	EXPECT_EQ(Tags(), (std::vector<u32>{ 1, 2, 1, 2 }));
	EXPECT_EQ(m_Log[0].m_ViewIndex, 0u);
	EXPECT_EQ(m_Log[3].m_ViewIndex, 1u);
	EXPECT_EQ(m_Fc.DrawCalls()[0].m_SortKey, 0u) << "keys untouched without sorting";
}

// Per-view masks: a view takes the calls whose mask has bit (view mod 32).
TEST_F(DrawCalls, MasksSelectTheCallsOfAView)
{
	Add(0, 0, false, 0, 6, 1.0f, 1);
	Add(0, 0, false, 0, 6, 1.0f, 2);
	m_Fc._ViewMasks().PushBack(1u << 1);
	m_Fc._ViewMasks().PushBack(1u << 2);
	ASSERT_TRUE(m_Fc.SortAndEmitDrawCalls(Views(35, false)));
	// Views 1 and 33 take call 1, views 2 and 34 call 2.
	ASSERT_EQ(m_Log.size(), 4u);
	EXPECT_EQ(Tags(), (std::vector<u32>{ 1, 2, 1, 2 }));
	EXPECT_EQ(m_Log[2].m_ViewIndex, 33u);
	EXPECT_EQ(m_Log[3].m_ViewIndex, 34u);
}

// Lower overrides first (-1 wraps to the largest high word), then back to
// front; 12 calls sort by selection, 13 by partition, alike.
TEST_F(DrawCalls, SortByOverrideThenDistance)
{
	SortMode(CFrameCollector::SortMode_PerView);
	Add(0, 5, false, 0, 6, 4.0f, 5);
	Add(0, 0, false, 0, 6, 4.0f, 0);
	Add(0, -1, false, 0, 6, 4.0f, 1);
	ASSERT_TRUE(m_Fc.SortAndEmitDrawCalls(Views(1)));
	EXPECT_EQ(Tags(), (std::vector<u32>{ 1, 0, 5 }));
	EXPECT_EQ(m_Fc.DrawCalls()[2].m_SortKey >> 32, 0x80000000ull);

	for (u32 n : { 12u, 13u, 40u })
	{
		m_Fc._DrawCalls().Clear();
		m_Log.clear();
		// Distances d = -z: a scrambled order with ties.
		for (u32 i = 0; i < n; ++i)
			Add(i % 2, 0, false, 0, 6, float((i * 7) % 11), i);
		ASSERT_TRUE(m_Fc.SortAndEmitDrawCalls(Views(1)));
		ASSERT_EQ(m_Log.size(), n);
		std::vector<float>	z;
		for (const CCountingDrawer::SEmitted &e : m_Log)
			z.push_back(float((e.m_Tag * 7) % 11));
		EXPECT_TRUE(std::is_sorted(z.begin(), z.end())) << n << " calls: nearest z (farthest back along -z) first";
	}
}

// The key: centre (min + max) x 0.5, the distance in this evaluation order,
// the order-preserving bits.
TEST_F(DrawCalls, SortKeyFormula)
{
	EXPECT_EQ(CFrameCollector::MakeDrawCallSortKey(1.0f, 0), (u64(0x7FFFFFFF) << 32) | 0xBF800000u);
	EXPECT_EQ(CFrameCollector::MakeDrawCallSortKey(-1.0f, 0), (u64(0x7FFFFFFF) << 32) | 0x407FFFFFu);
	EXPECT_EQ(CFrameCollector::MakeDrawCallSortKey(0.0f, 7) >> 32, u64(0x7FFFFFF8));
	EXPECT_GT(CFrameCollector::MakeDrawCallSortKey(2.0f, 0), CFrameCollector::MakeDrawCallSortKey(1.0f, 0));
	EXPECT_GT(CFrameCollector::MakeDrawCallSortKey(-1.0f, 0), CFrameCollector::MakeDrawCallSortKey(-2.0f, 0));

	SortMode(CFrameCollector::SortMode_PerView);
	SDrawCallDesc	&dc = Add(0, 0, false, 0, 6, 0.0f, 0);
	dc.m_Bounds = CAABB(CFloat3(1.0e8f, 0.1f, 0.3f), CFloat3(1.0f, 0.2f, 0.6f));
	m_Views[0].m_InvViewMatrix[2] = CFloat4(1.0f, 3.0f, -0.5f, 0.0f);
	m_Views[0].m_InvViewMatrix[3] = CFloat4(0.7f, 0.25f, 0.1f, 1.0f);
	m_Ctx.m_Views = TStridedMemoryView<const SRenderViewDesc>(m_Views, 1);
	SDrawCallDesc	*list[1] = { &dc };
	m_Fc.BuildDrawCallsSortKeys(m_Ctx, 0, TMemoryView<SDrawCallDesc* const>(list, 1));
	volatile float	cx = (1.0e8f + 1.0f) * 0.5f, cy = (0.1f + 0.2f) * 0.5f, cz = (0.3f + 0.6f) * 0.5f;
	volatile float	d = (0.7f - cx) * 1.0f;
	d = d + 0.0f;
	d = d + (0.25f - cy) * 3.0f;
	d = d + (0.1f - cz) * -0.5f;
	EXPECT_EQ(dc.m_SortKey, CFrameCollector::MakeDrawCallSortKey(d, 0));
}

// Slices of one drawer merge when their index ranges join exactly; merged
// calls are not emitted; a call without the merge bit is passed over.
TEST_F(DrawCalls, MergeJoinsNeighbouringSlices)
{
	SortMode(CFrameCollector::SortMode_PerViewDrawCalls);
	// Equal distances keep the keys equal: the order is the merge's concern only.
	Add(0, 0, true, 0, 10, 1.0f, 1);
	Add(0, 0, true, 10, 20, 1.0f, 2);
	for (u32 i = 0; i < 2; ++i)
		m_Fc._ViewMasks().PushBack(1);
	ASSERT_TRUE(m_Fc.SortAndEmitDrawCalls(Views(1)));
	ASSERT_EQ(m_Log.size(), 1u);
	EXPECT_EQ(m_Log[0].m_IndexStart, 0u);
	const SDrawCallDesc	*merged = m_Fc.DrawCalls()[0].m_SortKey == ~u64(0) ? &m_Fc.DrawCalls()[1] : &m_Fc.DrawCalls()[0];
	EXPECT_EQ(merged->m_IndexCount, 30u);
	EXPECT_EQ(merged->m_ParticleCount, 2u);
	EXPECT_EQ(merged->m_VertexCount, 3u);

	const struct { u32 m_Start2; bool m_Merge2; u32 m_Drawer2; u32 m_Emitted; } cases[] =
	{
		{ 12, true, 0, 2 },		// a gap
		{ 5, true, 0, 2 },		// an overlap
		{ 10, false, 0, 2 },	// no merge bit
		{ 10, true, 1, 2 },		// another drawer
	};
	for (const auto &c : cases)
	{
		m_Fc._DrawCalls().Clear();
		m_Fc._ViewMasks().Clear();
		m_Log.clear();
		Add(0, 0, true, 0, 10, 1.0f, 1);
		Add(c.m_Drawer2, 0, c.m_Merge2, c.m_Start2, 20, 1.0f, 2);
		for (u32 i = 0; i < 2; ++i)
			m_Fc._ViewMasks().PushBack(1);
		ASSERT_TRUE(m_Fc.SortAndEmitDrawCalls(Views(1)));
		EXPECT_EQ(m_Log.size(), c.m_Emitted) << c.m_Start2;
	}

	// A merged-away call keeps its view index.
	m_Fc._DrawCalls().Clear();
	m_Fc._ViewMasks().Clear();
	m_Log.clear();
	Add(0, 0, true, 10, 20, 1.0f, 1).m_ViewIndex = 9;
	Add(0, 0, true, 0, 10, 1.0f, 2).m_ViewIndex = 9;
	for (u32 i = 0; i < 2; ++i)
		m_Fc._ViewMasks().PushBack(1);
	ASSERT_TRUE(m_Fc.SortAndEmitDrawCalls(Views(1)));
	ASSERT_EQ(m_Log.size(), 1u);
	const u32	away = m_Fc.DrawCalls()[0].m_SortKey == ~u64(0) ? 0 : 1;
	EXPECT_EQ(m_Fc.DrawCalls()[away].m_ViewIndex, 9u);
	EXPECT_EQ(m_Fc.DrawCalls()[1 - away].m_IndexStart, 0u);
}
