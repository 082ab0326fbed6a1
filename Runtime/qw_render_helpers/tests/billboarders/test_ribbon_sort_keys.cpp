// The ribbon sort keys: the key layout and what it groups, locating drawn
// particles in the pages, building entries for any split (and on several
// threads at once), publishing the sorted views; and one ribbon billboarder
// shared by several threads.
#include "ribbon_scene.h"

#include <thread>

using namespace Flarewisp;
using namespace Flarewisp::Drawers;
using namespace RhTest;

namespace
{
	// Pages of particles with self and parent ids and enabled flags.
	class CSortPages
	{
	public:
		struct SPage
		{
			std::vector<CInt2>	m_Self;
			std::vector<CInt2>	m_Parent;
			std::vector<u8>		m_Enabled;
			bool				m_SharedIds = false;		// one self and parent id for the page, stride 0
			u32					m_DrawnCount = ~0u;			// the page's drawn count when not its flags' count
		};

		explicit CSortPages(std::vector<SPage> pages) : m_Pages(std::move(pages))
		{
			for (const SPage &p : m_Pages)
			{
				SRibbonPageStreams	r = SRibbonPageStreams();
				const u32	n = u32(p.m_Enabled.size());
				r.m_SelfIds = TStridedMemoryView<const CInt2>(p.m_Self.data(), n, p.m_SharedIds ? 0 : 8);
				r.m_ParentIds = TStridedMemoryView<const CInt2>(p.m_Parent.data(), n, p.m_SharedIds ? 0 : 8);
				r.m_Enabled = TStridedMemoryView<const u8>(p.m_Enabled.data(), n);
				r.m_DrawnCount = p.m_DrawnCount != ~0u ? p.m_DrawnCount : u32(std::count_if(p.m_Enabled.begin(), p.m_Enabled.end(), [](u8 e) { return e != 0; }));
				m_Records.push_back(r);
				m_Drawn += r.m_DrawnCount;
			}
		}

		CRibbon_ThreadSort_Policy	Policy() const
		{
			CRibbon_ThreadSort_Policy	p;
			const SRibbonPageStreams	*r = m_Records.data();
			const u32	n = u32(m_Records.size());
			p.m_ParticleCount = m_Drawn;
			p.m_ParentIds = SRibbonPageStreams::Table(r, n, &SRibbonPageStreams::m_ParentIds);
			p.m_SelfIds = SRibbonPageStreams::Table(r, n, &SRibbonPageStreams::m_SelfIds);
			p.m_Enabled = SRibbonPageStreams::Table(r, n, &SRibbonPageStreams::m_Enabled);
			p.m_DrawnCounts = TStridedMemoryView<const u32>(n != 0 ? &r->m_DrawnCount : nullptr, n, sizeof(SRibbonPageStreams));
			return p;
		}

		u32		Drawn() const { return m_Drawn; }

		// Random pages: ribbons of a few parents, some particles not drawn.
		static std::vector<SPage>	Random(u32 seed, u32 pages)
		{
			std::mt19937	rng(seed);
			std::vector<SPage>	out(pages);
			for (SPage &p : out)
			{
				const u32	n = 1 + rng() % 40;
				for (u32 j = 0; j < n; ++j)
				{
					p.m_Self.push_back(CInt2(int(rng() % 1000), int(rng() % 3)));
					p.m_Parent.push_back(CInt2(int(rng() % 4), int(rng() % 2)));
					p.m_Enabled.push_back(u8(rng() % 4 != 0 ? 1 + rng() % 200 : 0));
				}
			}
			out[pages / 2].m_Enabled.assign(out[pages / 2].m_Enabled.size(), 0);		// a page with nothing drawn
			return out;
		}

	private:
		std::vector<SPage>				m_Pages;
		std::vector<SRibbonPageStreams>	m_Records;
		u32								m_Drawn = 0;
	};

	std::vector<u8>	EntryBytes(const std::vector<SRibbonSortEntry> &v) { std::vector<u8> b(v.size() * 16); memcpy(b.data(), v.data(), b.size()); return b; }

	constexpr u32	kThreads = 4;

	template<typename F>
	void	OnThreads(F &&work)
	{
		std::vector<std::thread>	threads;
		for (u32 t = 0; t < kThreads; ++t)
			threads.emplace_back([&work, t]() { work(t); });
		for (std::thread &thread : threads)
			thread.join();
	}
}

TEST(RibbonSortKeys, KeyLayout)
{
	struct SCase
	{
		CInt2	m_Self;
		CInt2	m_Parent;
		u64		m_Key;
	};
	const SCase	cases[] =
	{
		{ CInt2(0, 0), CInt2(0, 0), 0x0000003FF3FFFFFFull },
		{ CInt2(5, 0), CInt2(0, 0), 0x0000003FF3FFFFFAull },
		{ CInt2(0x4000000, 0), CInt2(0, 0), 0x0000003FF3FFFFFFull },		// self[0] keeps 26 bits
		{ CInt2(0, 1), CInt2(0, 0), 0x0000003FE3FFFFFFull },
		{ CInt2(0, 1024), CInt2(0, 0), 0x0000003FF3FFFFFFull },			// self[1] keeps 10 bits
		{ CInt2(0, 0), CInt2(1, 0), 0x0000007FF3FFFFFFull },
		{ CInt2(0, 0), CInt2(0x40000, 0), 0x0000003FF3FFFFFFull },		// parent[0] keeps 18 bits
		{ CInt2(0, 0), CInt2(0, 0x1FF), 0xFF00003FF3FFFFFFull },			// parent[1] keeps 8 bits
		{ CInt2(-1, -1), CInt2(-1, -1), 0xFFFFFFC000000000ull },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(RibbonSortKey(c.m_Self, c.m_Parent), c.m_Key) << std::hex << c.m_Key;
	EXPECT_EQ(kRibbonSortKeyMask, 0xFFFFFFFFFC000000ull);
}

TEST(RibbonSortKeys, WhatTheMaskGroupsAndHowItOrders)
{
	auto	sameRibbon = [](CInt2 selfA, CInt2 parentA, CInt2 selfB, CInt2 parentB)
	{
		return ((RibbonSortKey(selfA, parentA) ^ RibbonSortKey(selfB, parentB)) & kRibbonSortKeyMask) == 0;
	};
	const CInt2	parent(3, 1);
	EXPECT_TRUE(sameRibbon(CInt2(5, 0), parent, CInt2(9, 0), parent));
	EXPECT_LT(RibbonSortKey(CInt2(9, 0), parent), RibbonSortKey(CInt2(5, 0), parent));		// self 9 comes first
	EXPECT_FALSE(sameRibbon(CInt2(5, 1), parent, CInt2(5, 2), parent));
	EXPECT_TRUE(sameRibbon(CInt2(5, 1), parent, CInt2(5, 1025), parent));
	EXPECT_TRUE(sameRibbon(CInt2(5, 0), CInt2(1, 0), CInt2(6, 0), CInt2(1, 256)));
	EXPECT_FALSE(sameRibbon(CInt2(5, 0), CInt2(1, 0), CInt2(5, 0), CInt2(2, 0)));
}

TEST(RibbonSortKeys, FindAndBuildInPages)
{
	// Page 0: four particles, all drawn (the flags count the drawn ones: no
	// walk). Page 1: flags 1, 0, 1, 1, 0.
	CSortPages::SPage	all, some;
	all.m_Enabled = { 1, 1, 1, 1 };
	some.m_Enabled = { 1, 0, 1, 1, 0 };
	for (CSortPages::SPage *p : { &all, &some })
		for (size_t j = 0; j < p->m_Enabled.size(); ++j)
		{
			p->m_Self.push_back(CInt2(int(j), 0));
			p->m_Parent.push_back(CInt2(p == &all ? 1 : 2, 0));
		}
	const CSortPages	pages({ all, some });
	const CRibbon_ThreadSort_Policy	policy = pages.Policy();
	struct SCase
	{
		u32		m_Running;
		u32		m_Page, m_Raw, m_Skip;
	};
	const SCase	cases[] =
	{
		{ 0, 0, 0, 0 }, { 2, 0, 2, 2 }, { 4, 1, 0, 0 }, { 5, 1, 1, 1 }, { 6, 1, 3, 2 },
		{ 7, 2, 0, 0 }, { 1000, 2, 0, 0 },		// past the last drawn particle
	};
	for (const SCase &c : cases)
	{
		u32	page = 99, raw = 99, skip = 99;
		_FindParticleInPages(policy, c.m_Running, &page, &raw, &skip);
		EXPECT_EQ(page, c.m_Page) << c.m_Running;
		EXPECT_EQ(raw, c.m_Raw) << c.m_Running;
		EXPECT_EQ(skip, c.m_Skip) << c.m_Running;
	}

	// From running index 5: page 1's particles 2 and 3.
	std::vector<SRibbonSortEntry>	out(4);
	memset(out.data(), 0xCD, out.size() * sizeof(SRibbonSortEntry));
	_BuildParticleSortKeys(policy, 5, 2, out.data());
	EXPECT_EQ(out[0].m_Page, 1);
	EXPECT_EQ(out[0].m_Particle, 2);
	EXPECT_EQ(out[0].m_Running, 5u);
	EXPECT_EQ(out[0].m_Key, RibbonSortKey(CInt2(2, 0), CInt2(2, 0)));
	EXPECT_EQ(out[1].m_Particle, 3);
	EXPECT_EQ(out[1].m_Running, 6u);
	EXPECT_EQ(out[2].m_Key, 0xCDCDCDCDCDCDCDCDull);

	// A range past the end stops at the last drawn particle; count 0 and a
	// null output write nothing.
	std::vector<SRibbonSortEntry>	tail(4);
	memset(tail.data(), 0xCD, tail.size() * sizeof(SRibbonSortEntry));
	_BuildParticleSortKeys(policy, 6, 4, tail.data());
	EXPECT_EQ(tail[0].m_Particle, 3);
	EXPECT_EQ(tail[1].m_Key, 0xCDCDCDCDCDCDCDCDull);
	_BuildParticleSortKeys(policy, 0, 0, tail.data() + 1);
	_BuildParticleSortKeys(policy, 0, 3, nullptr);
	EXPECT_EQ(tail[1].m_Key, 0xCDCDCDCDCDCDCDCDull);

	// Shared ids repeat for every particle of a page.
	CSortPages::SPage	shared;
	shared.m_Enabled = { 0, 1, 1 };
	shared.m_Self = { CInt2(7, 0) };
	shared.m_Parent = { CInt2(4, 0) };
	shared.m_SharedIds = true;
	const CSortPages	sharedPages({ shared });
	std::vector<SRibbonSortEntry>	two(2);
	_BuildParticleSortKeys(sharedPages.Policy(), 0, 2, two.data());
	EXPECT_EQ(two[0].m_Particle, 1);
	EXPECT_EQ(two[1].m_Particle, 2);
	EXPECT_EQ(two[1].m_Key, RibbonSortKey(CInt2(7, 0), CInt2(4, 0)));
}

// A page whose drawn count promises more particles than its flags mark (the
// simulation counted them otherwise): the entries written follow each other
// whole, and every promised entry left over names a particle that is there,
// with a key of its own above every particle's, so that it sorts last, a
// ribbon of its own.
TEST(RibbonSortKeys, DrawnCountsAboveTheFlagsLeaveNoEntryUnwritten)
{
	CSortPages::SPage	claims, exact;
	claims.m_Enabled = { 1, 0, 1 };
	claims.m_DrawnCount = 3;
	exact.m_Enabled = { 1, 1 };
	for (CSortPages::SPage *p : { &claims, &exact })
		for (size_t j = 0; j < p->m_Enabled.size(); ++j)
		{
			p->m_Self.push_back(CInt2(int(j), 0));
			p->m_Parent.push_back(CInt2(p == &claims ? 1 : 2, 0));
		}
	const CSortPages	pages({ claims, exact });
	std::vector<SRibbonSortEntry>	out(6);
	memset(out.data(), 0xCD, out.size() * sizeof(SRibbonSortEntry));
	_BuildParticleSortKeys(pages.Policy(), 0, 5, out.data());
	struct SWritten { u16 m_Page, m_Particle; };
	const SWritten	written[] = { { 0, 0 }, { 0, 2 }, { 1, 0 }, { 1, 1 } };
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_EQ(out[i].m_Page, written[i].m_Page) << i;
		EXPECT_EQ(out[i].m_Particle, written[i].m_Particle) << i;
		EXPECT_EQ(out[i].m_Running, i);
		EXPECT_LT(out[i].m_Key, out[4].m_Key) << i;
	}
	EXPECT_EQ(out[4].m_Page, 0);
	EXPECT_EQ(out[4].m_Particle, 0);
	EXPECT_EQ(out[4].m_Running, 4u);
	EXPECT_EQ(out[5].m_Key, 0xCDCDCDCDCDCDCDCDull) << "nothing past the promised entries";
}

TEST(RibbonSortKeys, EverySplitAndThreadsBuildTheSameEntries)
{
	const CSortPages	pages(CSortPages::Random(11, 9));
	const CRibbon_ThreadSort_Policy	policy = pages.Policy();
	const u32	n = pages.Drawn();
	ASSERT_GT(n, 40u);
	std::vector<SRibbonSortEntry>	whole(n);
	_BuildParticleSortKeys(policy, 0, n, whole.data());
	for (u32 i = 0; i < n; ++i)
		ASSERT_EQ(whole[i].m_Running, i);
	for (u32 size : { 1u, 2u, 3u, 7u, 16u, 33u, n - 1 })
	{
		std::vector<SRibbonSortEntry>	split(n);
		for (u32 first = 0; first < n; first += size)
			_BuildParticleSortKeys(policy, first, std::min(size, n - first), split.data() + first);
		EXPECT_EQ(EntryBytes(split), EntryBytes(whole)) << "slices of " << size;
	}
	// Slices of one request built on several threads at once.
	std::vector<SRibbonSortEntry>	threaded(n);
	const u32	slice = (n + kThreads - 1) / kThreads;
	OnThreads([&](u32 t)
	{
		const u32	first = std::min(t * slice, n);
		_BuildParticleSortKeys(policy, first, std::min(slice, n - first), threaded.data() + first);
	});
	EXPECT_EQ(EntryBytes(threaded), EntryBytes(whole));
}

TEST(RibbonSortKeys, SortedViewsVertexOffsetsAndTheCounter)
{
	const CSortPages	pages(CSortPages::Random(5, 4));
	CRibbon_ThreadSort_Policy	policy = pages.Policy();
	const u32	n = pages.Drawn();
	std::vector<SRibbonSortEntry>	entries(n);
	_BuildParticleSortKeys(policy, 0, n, entries.data());
	std::stable_sort(entries.begin(), entries.end(), [](const SRibbonSortEntry &a, const SRibbonSortEntry &b) { return a.m_Key < b.m_Key; });

	u32								counter = 0;
	TStridedMemoryView<const u64>	keys;
	TRibbonIndexView				indices;
	std::vector<u32>				offsets(n + 1, 0xDEADu);
	policy.m_CompletionCounter = &counter;
	policy.m_SortedKeys = &keys;
	policy.m_SortedIndices = &indices;
	policy.m_VertexOffsets = TMemoryView<u32>(offsets.data(), n);
	policy.m_VerticesPerParticle = 4;
	policy.m_BaseParticle = 10;
	_SetupSortKeyViews(policy, TMemoryView<SRibbonSortEntry>(entries.data(), n));
	EXPECT_EQ(counter, 1u);
	ASSERT_EQ(keys.Count(), n);
	ASSERT_EQ(indices.Count(), n);
	EXPECT_EQ(keys.Stride(), 16u);
	EXPECT_EQ(indices.Stride(), 16u);
	for (u32 i = 0; i < n; ++i)
	{
		EXPECT_EQ(keys[i], entries[i].m_Key);
		EXPECT_EQ(indices[i].m_Page, entries[i].m_Page);
		EXPECT_EQ(indices[i].m_Particle, entries[i].m_Particle);
		EXPECT_EQ(offsets[entries[i].m_Running], (10 + i) * 4);
		if (i > 0)
		{
			EXPECT_LE(keys[i - 1], keys[i]);
		}
	}
	EXPECT_EQ(offsets[n], 0xDEADu);

	// Without a table or view pointers only the counter moves; several sorts
	// finishing at once count each.
	CRibbon_ThreadSort_Policy	bare = pages.Policy();
	u32		shared = 0;
	bare.m_CompletionCounter = &shared;
	OnThreads([&](u32) { _SetupSortKeyViews(bare, TMemoryView<SRibbonSortEntry>(entries.data(), n)); });
	EXPECT_EQ(shared, kThreads);
}

TEST(RibbonThreads, DisjointSlicesOnOneObject)
{
	SRibbonSceneDesc	desc;
	desc.m_Ribbons = { 40, 1, 90, 7, 64, 30 };
	desc.m_Normals = desc.m_Tangents = true;
	desc.m_TextureU = true;
	desc.m_UVFactors = 2;
	desc.m_Bend = 0.5f;
	for (u32 mode : { 0u, 1u, 2u })
	{
		SCOPED_TRACE(mode);
		PRibbonBillboarder	b = MakeRibbon(mode);
		CRibbonScene	single(desc), shared(desc);
		b->BillboardAll(single.m_View, single.Args());
		const u32	n = shared.Count();
		const u32	slice = (n + kThreads - 1) / kThreads;
		const SRibbonBillboardingArgs	args = shared.Args();
		OnThreads([&](u32 t)
		{
			const u32	first = std::min(t * slice, n);
			b->Billboard(shared.m_View, args, first, std::min(slice, n - first));
		});
		EXPECT_EQ(shared.Written(), single.Written());
	}
}
