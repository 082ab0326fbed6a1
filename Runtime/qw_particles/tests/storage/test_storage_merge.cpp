// Merging newborns into the main stream (plain, nearest page centre, hash
// grid), the render ids that follow them, and the localized defragmentation.
#include "storage_test_world.h"

#include "qw_failing_alloc.h"

#include <algorithm>

using namespace QwStorageTest;

namespace
{
	class Merge : public StorageTest
	{
	public:
		CParticleStorage_MainMemory	&Make(u32 hint)
		{
			PositionsDef(m_Def);
			CParticleStorage_MainMemory	&storage = Bind(m_Def, hint);
			const u32	pos = 1;
			storage.SetLocalizationStreams(TMemoryView<const u32>(&pos, 1));
			return storage;
		}

		// `pages` main pages of `count` particles each, page p spanning `box(p)`
		// with its particles spread over the box's x.
		template<typename F>
		void	MainPages(u32 pages, u32 count, F box)
		{
			CParticleStream_MainMemory	&main = *m_Storage->MainStream();
			for (u32 p = 0; p < pages; ++p)
			{
				// A whole page each time, trimmed to the count.
				SParticleRange	r;
				main.AllocateParticlesIFP(r, main.PageSize(), 0);
				ASSERT_EQ(r.m_Count, main.PageSize());
				r.m_Page->TrashFrom(count);
				main._AddParticleCount(s64(count) - main.PageSize());
				const CAABB	b = box(p);
				r.m_Page->SetBounds(b);
				for (u32 i = 0; i < count; ++i)
				{
					const CFloat3	position(b.m_Min.x() + (b.m_Max.x() - b.m_Min.x()) * float(i) / float(count), b.m_Min.y(), b.m_Min.z());
					memcpy(r.m_Page->StreamData(1) + 12 * (r.m_FirstIndex + i), &position, 12);
				}
			}
		}

		void	Newborns(std::initializer_list<CFloat3> positions)
		{
			const std::vector<CFloat3>	list(positions);
			Fill(m_Storage->SpawnStream(0), u32(list.size()), [&](u32 k) { return list[k]; });
		}

		u32	PageCount()
		{
			CParticleStream_MainMemory	&main = *m_Storage->MainStream();
			main.LockPages();
			const u32	n = main.PageCount();
			main.UnlockPages();
			return n;
		}
		u32	CountOf(u32 page)
		{
			CParticleStream_MainMemory	&main = *m_Storage->MainStream();
			main.LockPages();
			const u32	n = main.Page(page)->Count();
			main.UnlockPages();
			return n;
		}
	};

	CAABB	Box(float x0, float x1) { return CAABB(CFloat3(x0, 0.0f, 0.0f), CFloat3(x1, 1.0f, 1.0f)); }
}

// Into an empty main stream a merge is plain, localized or not: pages of the
// page size in list order, the source emptied, bounds grown when enabled.
TEST_F(Merge, IntoAnEmptyMainStreamIsPlain)
{
	CParticleStorage_MainMemory	&storage = Make(CParticleStorage_MainMemory::SizeHint_Auto);
	storage.SetEnableBounds(true);
	CParticleStream_MainMemory	&spawn = storage.SpawnStream(0);
	ASSERT_EQ(Fill(spawn, 1500, [](u32 i) { return CFloat3(float(i), 0.0f, 0.0f); }), 1500u);
	spawn.LockPages();
	spawn.Page(0)->SetBounds(Box(0.0f, 1023.0f));
	spawn.Page(1)->SetBounds(Box(1024.0f, 1499.0f));
	spawn.UnlockPages();
	EXPECT_TRUE(storage.MergeStream(spawn, true));
	EXPECT_EQ(spawn.ParticleCount(), 0u);
	EXPECT_EQ(storage.ParticleCount(), 1500u);
	ASSERT_EQ(PageCount(), 2u);
	EXPECT_EQ(CountOf(0), 1024u);
	EXPECT_EQ(CountOf(1), 476u);
	const std::vector<float>	w = Values(*storage.MainStream());
	for (u32 i = 0; i < 1500; ++i)
		ASSERT_EQ(w[i], float(i)) << "list order";
	EXPECT_EQ(storage.Bounds().m_Min.x(), 0.0f);
	EXPECT_EQ(storage.Bounds().m_Max.x(), 1499.0f);
	storage.MainStream()->_DEBUG_CheckParticleCountConsistency();
}

// Nearest page centre: a newborn 7 cells from every centre joins the nearest
// page while the pages are half full (7 x 0.5^2 < 2), and starts a page when
// they are nearly full.
TEST_F(Merge, NearestCentreWeighsDistanceByFill)
{
	const struct { u32 m_PerPage, m_Page, m_Pages; }	cases[] = { { 16, 0, 4 }, { 31, 4, 5 } };
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_PerPage);
		m_Storage = nullptr;
		Make(CParticleStorage_MainMemory::SizeHint_Tiny);
		MainPages(4, c.m_PerPage, [](u32 p) { return Box(float(p), float(p + 1)); });
		Newborns({ CFloat3(2.0f, 7.5f, 0.5f) });
		EXPECT_TRUE(m_Storage->MergeStream(m_Storage->SpawnStream(0), true));
		ASSERT_EQ(PageCount(), c.m_Pages);
		EXPECT_EQ(CountOf(c.m_Page), c.m_Page < 4 ? c.m_PerPage + 1 : 1u);
		EXPECT_EQ(m_Storage->ParticleCount(), 4 * c.m_PerPage + 1);
	}
}

// From 64 pages on the hash grid places even one newborn: in a cell no page
// with room overlaps it starts a page, where the nearest centre (63 pages)
// joins one.
TEST_F(Merge, HashGridFromSixtyFourPages)
{
	for (const u32 pages : { 63u, 64u })
	{
		SCOPED_TRACE(pages);
		m_Storage = nullptr;
		Make(CParticleStorage_MainMemory::SizeHint_Tiny);
		MainPages(pages, 16, [pages](u32 p) { return p < pages / 2 ? Box(0.0f, 1.0f) : Box(9.0f, 10.0f); });
		Newborns({ CFloat3(1.5f, 0.5f, 0.5f) });
		EXPECT_TRUE(m_Storage->MergeStream(m_Storage->SpawnStream(0), true));
		EXPECT_EQ(PageCount(), pages == 64 ? 65u : 63u);
		EXPECT_EQ(m_Storage->ParticleCount(), pages * 16 + 1);
	}
}

// A localized merge whose positions come from no usable stream is plain, and
// says so once.
TEST_F(Merge, LocalizedWithoutPositionsIsPlain)
{
	CParticleStorage_MainMemory	&storage = Make(CParticleStorage_MainMemory::SizeHint_Tiny);
	MainPages(4, 16, [](u32 p) { return Box(float(p), float(p + 1)); });
	const u32	w = 2;		// a float stream: 4 bytes a particle
	storage.SetLocalizationStreams(TMemoryView<const u32>(&w, 1));
	CSlowPaths	notes;
	for (u32 round = 0; round < 2; ++round)
	{
		Newborns({ CFloat3(0.0f) });
		EXPECT_TRUE(storage.MergeStream(storage.SpawnStream(0), true));
	}
	EXPECT_EQ(notes.Count("Localized merge without usable localization streams: merged plainly"), 1u);
	EXPECT_EQ(CountOf(0), 18u) << "plain: the first page with room";
}

// The render copies of a spawn page follow its particles into the main stream.
TEST_F(Merge, RenderIdsFollowTheMerge)
{
	CParticleStorage_MainMemory	&storage = Make(CParticleStorage_MainMemory::SizeHint_Tiny);
	const u8	flags[] = { 1, 1, 1 };
	ASSERT_TRUE(storage.SetRenderStreams(TMemoryView<const u8>(flags, 3)));
	MainPages(1, 28, [](u32) { return Box(0.0f, 1.0f); });
	CParticleStream_MainMemory	&spawn = storage.SpawnStream(0);
	ASSERT_EQ(Fill(spawn, 10, [](u32) { return CFloat3(0.0f); }), 10u);
	spawn.LockPages();
	CParticlePage	*page = spawn.Page(0);
	spawn.UnlockPages();
	CParticleStream_MainMemory	&render = storage.CurrentRenderStream();
	ASSERT_TRUE(storage.CollectPageToRenderStream(nullptr, CParticlePageView(page, 0, 10), render, 1));
	EXPECT_TRUE(storage.MergeStream(spawn, false));
	// Four fill main page 0 (28 + 4), six start page 1.
	render.LockPages();
	const CParticlePage	&copy = *render.Page(0);
	render.UnlockPages();
	for (u32 i = 0; i < 10; ++i)
	{
		const u32	expected = i < 4 ? 28 + i : (1u << 15) | (i - 4);
		EXPECT_EQ(Read<u32>(copy, 4, i), expected) << i;
	}
}

// Without memory for new main pages a merge moves each spawn page whole or
// not at all: it stops at the first page that cannot move, which keeps its
// particles (and its render copy its ids), and reports it. Plain and
// localized: 28 main particles leave 4 slots; the spawn pages hold `first`
// then 32 particles.
TEST_F(Merge, WithoutPagesNothingIsLost)
{
	const struct { bool m_Localized; u32 m_First; u32 m_Main, m_Spawn; }	cases[] =
	{
		{ false, 32, 28, 64 },		// the first page needs a new main page
		{ true, 32, 28, 64 },
		{ false, 4, 32, 32 },		// the first fits in the free slots, the second stays
		{ true, 4, 32, 32 },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.m_Localized << " " << c.m_First);
		m_Storage = nullptr;
		CParticleStorage_MainMemory	&storage = Make(CParticleStorage_MainMemory::SizeHint_Tiny);
		const u8	flags[] = { 1, 1, 1 };
		ASSERT_TRUE(storage.SetRenderStreams(TMemoryView<const u8>(flags, 3)));
		MainPages(1, 28, [](u32) { return Box(0.0f, 1.0f); });
		CParticleStream_MainMemory	&spawn = storage.SpawnStream(0);
		ASSERT_EQ(Fill(spawn, c.m_First, [](u32 i) { return CFloat3(float(i) / 32.0f, 0.5f, 0.5f); }), c.m_First);
		ASSERT_EQ(Fill(spawn, 32, [](u32 i) { return CFloat3(float(i) / 32.0f, 0.5f, 0.5f); }, 32), 32u);
		spawn.LockPages();
		ASSERT_EQ(spawn.PageCount(), 2u);
		CParticlePage	*second = spawn.Page(1);
		spawn.UnlockPages();
		CParticleStream_MainMemory	&render = storage.CurrentRenderStream();
		ASSERT_TRUE(storage.CollectPageToRenderStream(nullptr, CParticlePageView(second, 0, 32), render, 1));
		const std::vector<float>	before = Values(*second->Stream());
		bool	merged;
		{
			// Page blocks are refused: none cached, none from the kernel.
			CParticleRawPagePool::Global()->Purge();
			CScopedFailingAlloc	failing(0, storage.MainStream()->PageSizeInBytes());
			merged = storage.MergeStream(spawn, c.m_Localized);
		}
		EXPECT_FALSE(merged);
		EXPECT_EQ(storage.ParticleCount(), c.m_Main);
		EXPECT_EQ(spawn.ParticleCount(), c.m_Spawn);
		EXPECT_EQ(PageCount(), 1u);
		storage.MainStream()->_DEBUG_CheckParticleCountConsistency();
		spawn._DEBUG_CheckParticleCountConsistency();
		// What stayed is what was there, in place.
		const std::vector<float>	after = Values(spawn);
		EXPECT_EQ(std::vector<float>(after.end() - 32, after.end()), std::vector<float>(before.end() - 32, before.end()));
		if (c.m_Spawn == 64)
		{
			EXPECT_EQ(after, before);
		}
		render.LockPages();
		const CParticlePage	&copy = *render.Page(0);
		render.UnlockPages();
		for (u32 i = 0; i < 32; ++i)
			ASSERT_EQ(Read<u32>(copy, 4, i), 0x80000000u | (1u << 15) | i) << i;
		// With memory back, the next merge takes the rest.
		EXPECT_TRUE(storage.MergeStream(spawn, c.m_Localized));
		EXPECT_EQ(storage.ParticleCount(), 28 + c.m_First + 32);
		EXPECT_EQ(spawn.ParticleCount(), 0u);
	}
}

// The sparse-page step: a page below 3/4 of its capacity whose box lies 70%
// inside a fuller page's moves its last particles there (768 of 1024 is not
// sparse).
TEST_F(Merge, SparsePagesMoveIntoFullerNeighbours)
{
	const struct { u32 m_Sparse, m_After[2]; }	cases[] = { { 768, { 900, 768 } }, { 512, { 1024, 388 } } };
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Sparse);
		m_Storage = nullptr;
		Make(CParticleStorage_MainMemory::SizeHint_Auto);
		MainPages(1, 900, [](u32) { return CAABB(CFloat3(0.0f), CFloat3(10.0f)); });
		MainPages(1, c.m_Sparse, [](u32) { return CAABB(CFloat3(1.0f, 0.0f, 0.0f), CFloat3(9.0f, 10.0f, 10.0f)); });
		m_Storage->CollectPages(true);
		ASSERT_EQ(PageCount(), 2u);
		EXPECT_EQ(CountOf(0), c.m_After[0]);
		EXPECT_EQ(CountOf(1), c.m_After[1]);
		m_Storage->MainStream()->_DEBUG_CheckParticleCountConsistency();
	}
}

// The split step exchanges the particles of a page stretched over more than
// two cells with the page it overlaps most; pages within two cells stay.
TEST_F(Merge, StretchedPagesSplit)
{
	const struct { float m_Width; bool m_Split; }	cases[] = { { 8.0f, true }, { 3.0f, false } };
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Width);
		m_Storage = nullptr;
		Make(CParticleStorage_MainMemory::SizeHint_Auto);
		const float	width = c.m_Width;
		MainPages(2, 800, [width](u32) { return Box(0.0f, width); });
		MainPages(1, 800, [](u32) { return Box(6.0f, 8.0f); });
		const std::vector<float>	before = Values(*m_Storage->MainStream(), "pos");
		m_Storage->CollectPages(true);
		const std::vector<float>	after = Values(*m_Storage->MainStream(), "pos");
		EXPECT_EQ(after.size(), before.size());
		EXPECT_EQ(after != before, c.m_Split);
		if (!c.m_Split)
			continue;
		// Each of the two pages now lies on one side of the middle.
		CParticleStream_MainMemory	&main = *m_Storage->MainStream();
		main.LockPages();
		for (u32 p = 0; p < 2; ++p)
		{
			const CParticlePage	&page = *main.Page(p);
			u32	high = 0;
			for (u32 i = 0; i < page.Count(); ++i)
				high += Read<CFloat3>(page, 1, i).x() > 4.0f ? 1 : 0;
			EXPECT_TRUE(high == 0 || high == page.Count()) << p << ": " << high << " of " << page.Count();
		}
		main.UnlockPages();
	}
}

// With render copies carrying particle ids the localized defragmentation
// leaves the pages alone, and says so once.
TEST_F(Merge, DefragmentationSkippedUnderRenderIds)
{
	CParticleStorage_MainMemory	&storage = Make(CParticleStorage_MainMemory::SizeHint_Auto);
	const u8	flags[] = { 1, 1, 1 };
	ASSERT_TRUE(storage.SetRenderStreams(TMemoryView<const u8>(flags, 3)));
	MainPages(1, 900, [](u32) { return CAABB(CFloat3(0.0f), CFloat3(10.0f)); });
	MainPages(1, 512, [](u32) { return CAABB(CFloat3(1.0f, 0.0f, 0.0f), CFloat3(9.0f, 10.0f, 10.0f)); });
	CParticleStream_MainMemory	&main = *storage.MainStream();
	main.LockPages();
	CParticlePage	*page = main.Page(1);
	main.UnlockPages();
	ASSERT_TRUE(storage.CollectPageToRenderStream(nullptr, CParticlePageView(page, 0, 512), storage.CurrentRenderStream(), 0));
	CSlowPaths	notes;
	storage.CollectPages(true);
	storage.CollectPages(true);
	EXPECT_EQ(notes.Count("Localized-pages, copy-on-collect and editor-debugger are all active. Skip a part of the page-defragmentation process"), 1u);
	EXPECT_EQ(CountOf(1), 512u);
}

// The exchange keeps the side that moves fewer particles in page A, swaps
// pairs, then moves what is left into the page with room.
TEST_F(Merge, ExchangeAlongAxis)
{
	CParticleStorage_MainMemory	&storage = Make(CParticleStorage_MainMemory::SizeHint_Tiny);
	const float	ax[] = { 0, 1, 2, 3, 8, 9 };
	const float	bx[] = { 7, 8, 9, 1 };
	MainPages(1, 6, [](u32) { return Box(0.0f, 9.0f); });
	MainPages(1, 4, [](u32) { return Box(1.0f, 9.0f); });
	CParticleStream_MainMemory	&main = *storage.MainStream();
	main.LockPages();
	CParticlePage	&a = *main.Page(0);
	CParticlePage	&b = *main.Page(1);
	main.UnlockPages();
	for (u32 i = 0; i < 6; ++i)
		memcpy(a.StreamData(1) + 12 * i, &ax[i], 4);
	for (u32 i = 0; i < 4; ++i)
		memcpy(b.StreamData(1) + 12 * i, &bx[i], 4);
	const u32	pos = 1;
	CParticleStorage_MainMemory::ExchangeAlongAxis(a, b, TMemoryView<const u32>(&pos, 1), 0);
	std::vector<float>	low, high;
	for (u32 i = 0; i < a.Count(); ++i)
		low.push_back(Read<float>(a, 1, i));
	for (u32 i = 0; i < b.Count(); ++i)
		high.push_back(Read<float>(b, 1, i));
	std::sort(low.begin(), low.end());
	std::sort(high.begin(), high.end());
	EXPECT_EQ(low, (std::vector<float>{ 0, 1, 1, 2, 3 }));
	EXPECT_EQ(high, (std::vector<float>{ 7, 8, 8, 9, 9 }));
}
