// The storage of spatial layers: room taken in a page stream, the cells of
// positions, the proximity build over the back storage and the exchange of
// the two sides.
#include "ps_storage_spatial.h"
#include "ps_mediums_spatial.h"

#include "kr_mem.h"
#include "mt_vector.h"
#include "ps_test_spatial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr float	kNaN = std::numeric_limits<float>::quiet_NaN();
	constexpr s32	kIntMin = s32(0x80000000u);

	void	SetLayout(CParticleStream_MainMemory &stream, u32 capacity)
	{
		const u32		sizes[] = { 12, 4 };
		const CStringId	names[] = { CStringId("SpatialKey"), CStringId("w") };
		ASSERT_TRUE(stream.SetPageLayout(TMemoryView<const u32>(sizes, 2), TMemoryView<const CStringId>(names, 2), capacity));
	}

	// Takes room in the back storage and writes the positions there.
	void	Insert(CParticleSpatialStorage_MainMemory &storage, const std::vector<CFloat3> &points)
	{
		u32	done = 0;
		while (done < points.size())
		{
			SParticleRange	range;
			storage.BackStream().AllocateParticlesIFP(range, u32(points.size()) - done, 1);
			ASSERT_NE(range.m_Count, 0u);
			u8	*keys = range.m_Page->StreamData(0);
			for (u32 i = 0; i < range.m_Count; ++i)
				memcpy(keys + 12u * (range.m_FirstIndex + i), &points[done + i], 12);
			done += range.m_Count;
		}
	}
}

// Room is taken from the first page that holds the minimum (or everything
// wanted), else from a new page; nothing without a layout or a wanted count.
TEST(SpatialStorage, AllocateParticlesIFP)
{
	CParticleStream_MainMemory	stream;
	SParticleRange	r;
	stream.AllocateParticlesIFP(r, 10, 1);
	EXPECT_EQ(r.m_Count, 0u) << "no layout";
	EXPECT_EQ(r.m_Page, nullptr);
	{
		const u32	sizes[] = { 4 };
		EXPECT_FALSE(stream.SetPageLayout(TMemoryView<const u32>(sizes, 1), TMemoryView<const CStringId>(), 65537)) << "ids keep 16 bits of index";
		EXPECT_FALSE(stream.SetPageLayout(TMemoryView<const u32>(sizes, 1), TMemoryView<const CStringId>(), 0));
	}
	SetLayout(stream, 100);

	struct SCase { u32 m_Wanted, m_Minimum, m_Page, m_First, m_Count; };
	const SCase	cases[] =
	{
		{ 0, 1, 0, 0, 0 },			// nothing wanted
		{ 70, 0, 0, 0, 70 },		// a new page
		{ 50, 0, 1, 0, 50 },		// 50 do not fit in page 0's 30: a new page
		{ 50, 1, 0, 70, 30 },		// the minimum fits page 0: the room it has
		{ 60, 60, 2, 0, 60 },		// page 1 holds 50 more, not 60
		{ 40, 1, 1, 50, 40 },
		{ 250, 1, 1, 90, 10 },		// never more than one page's room
	};
	for (const SCase &c : cases)
	{
		stream.AllocateParticlesIFP(r, c.m_Wanted, c.m_Minimum);
		EXPECT_EQ(r.m_Count, c.m_Count) << c.m_Wanted << "/" << c.m_Minimum;
		if (c.m_Count == 0)
		{
			EXPECT_EQ(r.m_Page, nullptr);
			continue;
		}
		stream.LockPages();
		ASSERT_LT(c.m_Page, stream.PageCount());
		EXPECT_EQ(r.m_Page.Get(), stream.Pages()[c.m_Page].Get()) << c.m_Wanted;
		stream.UnlockPages();
		EXPECT_EQ(r.m_FirstIndex, c.m_First) << c.m_Wanted;
	}
	EXPECT_EQ(stream.ParticleCount(), 70u + 50 + 30 + 60 + 40 + 10);

	// A cleared stream releases its pages; new particles start zeroed.
	memset(r.m_Page->StreamData(0), 0xAB, 12 * 100);
	r = SParticleRange();
	stream.Clear();
	EXPECT_EQ(stream.ParticleCount(), 0u);
	stream.AllocateParticlesIFP(r, 100, 1);
	ASSERT_EQ(r.m_Count, 100u);
	stream.LockPages();
	EXPECT_EQ(stream.PageCount(), 1u);
	stream.UnlockPages();
	for (u32 i = 0; i < 12 * 100; ++i)
		ASSERT_EQ(r.m_Page->StreamData(0)[i], 0u) << i;
}

// floor in cell units, with the VM's rule for what no int holds.
TEST(SpatialStorage, CellCoordinates)
{
	const struct { float m_In; s32 m_Out; }	cases[] =
	{
		{ 2.0f, 2 }, { -0.5f, -1 }, { 0.0f, 0 }, { -0.0f, 0 }, { 1.999f, 1 }, { -1.0f, -1 }, { -1.001f, -2 },
		{ 16777216.0f, 16777216 }, { -2147483648.0f, kIntMin }, { 2147483648.0f, kIntMin }, { -3e9f, kIntMin }, { 3e9f, kIntMin },
		{ kNaN, kIntMin }, { std::numeric_limits<float>::infinity(), kIntMin }, { -std::numeric_limits<float>::infinity(), kIntMin },
	};
	for (const auto &c : cases)
		EXPECT_EQ(SProximityDatabase::CellCoord(c.m_In), c.m_Out) << c.m_In;
}

// The definition, the manager's class and the sides.
TEST(SpatialStorage, StreamsAndManager)
{
	const CParticleSpatialStorage_MainMemory::SStreamDef	payloads[] = { { CStringId("w"), 31, 4 }, { CStringId("v"), 33, 12 } };
	PParticleSpatialStorage_MainMemory	s = CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(payloads, 2), 64);
	ASSERT_NE(s, nullptr);
	ASSERT_EQ(s->StreamDefinition().Count(), 3u);
	EXPECT_EQ(s->StreamDefinition()[0].m_NameId, CStringId("SpatialKey"));
	EXPECT_EQ(s->StreamDefinition()[0].m_ElementSize, 12u);
	EXPECT_EQ(s->StreamIdFromName(CStringId("v")), 2u);
	EXPECT_EQ(s->StreamIdFromName(CStringId()), kInvalidIndex);
	EXPECT_EQ(s->StreamIdFromName(CStringId("nope")), kInvalidIndex);
	EXPECT_TRUE(s->IsMainMemory());
	ASSERT_NE(s->ProximityDatabase(), nullptr);
	EXPECT_EQ(s->ProximityDatabase()->m_BucketCount, 0u);
	EXPECT_NE(s->FrontStorage(), s->BackStorage());
	EXPECT_EQ(&s->FrontStream(), s->FrontStorage()->MainStream());
	EXPECT_FALSE(s->SetCellSize(0.0f));
	EXPECT_FALSE(s->SetCellSize(kNaN));
	EXPECT_FALSE(s->SetCellSize(-1.0f));
	EXPECT_FLOAT_EQ(s->CellSize(), 1.0f);

	EXPECT_FALSE(QwParticlesTest::NewForeignSpatialStorage()->IsMainMemory());
	QwParticlesTest::CForeignSpatialStorage	none{ PParticleSpatialStorageManager() };
	EXPECT_FALSE(none.IsMainMemory());
	EXPECT_EQ(CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(), 0), nullptr);
}

// Rebinding a storage's own definition keeps one key stream; a storage that
// was never set up has nothing to swap, clear, count or index.
TEST(SpatialStorage, RebindAndStorageWithoutParts)
{
	const CParticleSpatialStorage_MainMemory::SStreamDef	payloads[] = { { CStringId("w"), 31, 4 } };
	PParticleSpatialStorage_MainMemory	s = CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(payloads, 1), 64);
	ASSERT_NE(s, nullptr);
	ASSERT_TRUE(s->BindPayloads(s->StreamDefinition()));
	ASSERT_EQ(s->StreamDefinition().Count(), 2u);
	EXPECT_EQ(s->StreamDefinition()[1].m_NameId, CStringId("w"));
	ASSERT_TRUE(s->BindPayloads(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>()));
	EXPECT_EQ(s->StreamDefinition().Count(), 1u);

	CParticleSpatialStorage_MainMemory	bare{ PParticleSpatialStorageManager(Mem::New<CParticleSpatialStorageManager_MainMemory>()) };
	bare.SwapStorages();
	bare.Reset();
	EXPECT_EQ(bare.ParticleCount(), 0u);
	EXPECT_TRUE(bare.ComputeProximityDatabase());
	EXPECT_EQ(bare.FrontStorage(), nullptr);
	EXPECT_EQ(bare.BackStorage(), nullptr);
	EXPECT_FALSE(bare.Setup(nullptr));
}

// The build reads the "SpatialKey" stream of each page by name, as packed
// float3 values; pages without it, or with another stride where particles
// follow each other, are left out.
TEST(SpatialStorage, ProximityBuildChecksTheKeyStreamOfEachPage)
{
	const struct { const char *m_Names[2]; u32 m_Sizes[2]; u32 m_Particles, m_Indexed; const char *m_What; }	cases[] =
	{
		{ { "SpatialKey", nullptr }, { 12, 0 }, 3, 3, "packed float3" },
		{ { "w", "SpatialKey" }, { 4, 12 }, 3, 3, "found by name" },
		{ { "w", nullptr }, { 12, 0 }, 3, 0, "no key stream" },
		{ { "SpatialKey", nullptr }, { 4, 0 }, 3, 0, "stride below 12" },
		{ { "SpatialKey", nullptr }, { 16, 0 }, 3, 0, "stride 16 over several particles" },
		{ { "SpatialKey", nullptr }, { 16, 0 }, 1, 1, "stride 16, one particle" },
	};
	for (const auto &c : cases)
	{
		PParticleSpatialStorage_MainMemory	s = CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(), 8);
		ASSERT_NE(s, nullptr);
		const u32	count = c.m_Names[1] != nullptr ? 2 : 1;
		const CStringId	names[2] = { CStringId(c.m_Names[0]), CStringId(c.m_Names[1] != nullptr ? c.m_Names[1] : "") };
		ASSERT_TRUE(s->BackStream().SetPageLayout(TMemoryView<const u32>(c.m_Sizes, count), TMemoryView<const CStringId>(names, count), 8));
		SParticleRange	range;
		s->BackStream().AllocateParticlesIFP(range, c.m_Particles, 1);		// zeroed: every position is (0, 0, 0)
		ASSERT_EQ(range.m_Count, c.m_Particles);
		range = SParticleRange();
		ASSERT_TRUE(s->ComputeProximityDatabase());
		EXPECT_EQ(s->ProximityDatabase()->m_LiveEntryCount, c.m_Indexed) << c.m_What;
	}
}

// The build indexes the back storage in page and particle order (NaN x
// skipped), the exchange makes it the front storage and empties the other.
TEST(SpatialStorage, ProximityBuildAndSwap)
{
	PParticleSpatialStorage_MainMemory	s = CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(), 4);
	ASSERT_NE(s, nullptr);
	ASSERT_TRUE(s->SetCellSize(2.0f));
	const std::vector<CFloat3>	points =
	{
		CFloat3(0.5f, 0.5f, 0.5f), CFloat3(kNaN, 0, 0), CFloat3(1.5f, 1.0f, 0.0f), CFloat3(-0.5f, 0.0f, 0.0f),
		CFloat3(0.1f, 1.9f, 0.2f), CFloat3(4.0f, -4.0f, 8.0f), CFloat3(0.5f, kNaN, 0.5f),
	};
	Insert(*s, points);
	ASSERT_TRUE(s->ComputeProximityDatabase());
	const SProximityDatabase	*db = s->ProximityDatabase();
	ASSERT_NE(db, nullptr);
	EXPECT_FLOAT_EQ(db->m_CellSize, 2.0f);
	EXPECT_FLOAT_EQ(db->m_InvCellSize, 0.5f);
	ASSERT_EQ(db->m_LiveEntryCount, 5u);
	// Particle ids: 4 to a page.
	const u32	ids[] = { 0, 2, 3, 1u << 16, (1u << 16) | 1 };
	for (u32 e = 0; e < 5; ++e)
		EXPECT_EQ(db->Entry(e).m_ParticleId, ids[e]) << e;
	EXPECT_EQ(db->m_UsedBuckets, 3u);		// (0,0,0) x3, (-1,0,0), (2,-2,4)
	const SProximityCell	*c0 = db->FindCell(0, 0, 0);
	ASSERT_NE(c0, nullptr);
	ASSERT_EQ(c0->m_Count, 3u);
	EXPECT_EQ(c0->m_Items[0].m_EntryIndex, 0);
	EXPECT_EQ(c0->m_Items[1].m_EntryIndex, 1);
	EXPECT_EQ(c0->m_Items[2].m_EntryIndex, 3);
	EXPECT_FLOAT_EQ(c0->m_Items[2].m_Y, 1.9f);
	ASSERT_NE(db->FindCell(-1, 0, 0), nullptr);
	EXPECT_EQ(db->FindCell(-1, 0, 0)->m_Count, 1u);
	ASSERT_NE(db->FindCell(2, -2, 4), nullptr);
	EXPECT_EQ(db->FindCell(1, 0, 0), nullptr);
	// Bounds in cell units: (p -/+ c) / c.
	EXPECT_FLOAT_EQ(db->m_BoundsMin[0], (-0.5f - 2.0f) * 0.5f);
	EXPECT_FLOAT_EQ(db->m_BoundsMax[2], (8.0f + 2.0f) * 0.5f);
	EXPECT_FLOAT_EQ(db->m_BoundsMin[1], (-4.0f - 2.0f) * 0.5f);

	CParticleStorage_MainMemory	*inserted = s->BackStorage();
	s->SwapStorages();
	EXPECT_EQ(s->FrontStorage(), inserted);
	EXPECT_EQ(s->FrontStream().ParticleCount(), 7u);
	EXPECT_EQ(s->BackStream().ParticleCount(), 0u);

	// The next build reads the emptied side: nothing indexed.
	ASSERT_TRUE(s->ComputeProximityDatabase());
	EXPECT_EQ(db->m_LiveEntryCount, 0u);
	EXPECT_EQ(db->m_UsedBuckets, 0u);
	EXPECT_EQ(db->FindCell(0, 0, 0), nullptr);
	EXPECT_GT(db->m_BoundsMin[0], db->m_BoundsMax[0]);
}

// Many cells grow the hash; every entry still names its cell's slot, every
// cell is found, and positions without a cell (a non-finite coordinate or a
// cell beyond the integer range, on any axis) are left out.
TEST(SpatialStorage, HashGrowthKeepsEntriesAndCells)
{
	SProximityDatabase	db;
	ASSERT_TRUE(db.SetCellSize(1.0f));
	u32	id = 0;
	for (s32 z = 0; z < 8; ++z)
		for (s32 y = -4; y < 4; ++y)
			for (s32 x = -4; x < 4; ++x)
			{
				ASSERT_TRUE(db.Insert(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f, id++));
				ASSERT_TRUE(db.Insert(float(x) + 0.25f, float(y) + 0.75f, float(z) + 0.5f, id++));
			}
	const float	kInf = std::numeric_limits<float>::infinity();
	const CFloat3	outside[] =
	{
		CFloat3(3e30f, -3e30f, 0.0f), CFloat3(kNaN, 5e30f, 0.0f), CFloat3(0.5f, kNaN, 0.5f), CFloat3(0.5f, 0.5f, kNaN),
		CFloat3(0.5f, -kInf, 0.5f), CFloat3(0.5f, 0.5f, 2147483648.0f), CFloat3(-2147483904.0f, 0.5f, 0.5f),
	};
	for (const CFloat3 &p : outside)
	{
		s32	cell[3];
		EXPECT_FALSE(db.CellOf(p.x(), p.y(), p.z(), cell)) << p.x() << " " << p.y() << " " << p.z();
		ASSERT_TRUE(db.Insert(p.x(), p.y(), p.z(), id++)) << "left out, not a failure";
	}
	s32	edge[3];
	EXPECT_TRUE(db.CellOf(SProximityDatabase::kCellLimit, -SProximityDatabase::kCellLimit, 0.0f, edge));
	EXPECT_EQ(edge[0], 2147483520);
	EXPECT_EQ(edge[1], -2147483520);
	EXPECT_EQ(db.m_UsedBuckets, 512u);
	EXPECT_EQ(db.m_LiveEntryCount, 1024u);
	EXPECT_GE(db.m_BucketCount, 2u * db.m_UsedBuckets);
	EXPECT_EQ(db.m_BucketCount & (db.m_BucketCount - 1), 0u);
	for (s32 z = 0; z < 8; ++z)
		for (s32 y = -4; y < 4; ++y)
			for (s32 x = -4; x < 4; ++x)
			{
				const SProximityCell	*cell = db.FindCell(x, y, z);
				ASSERT_NE(cell, nullptr) << x << "," << y << "," << z;
				ASSERT_EQ(cell->m_Count, 2u);
				for (u32 i = 0; i < 2; ++i)
				{
					const SProximityHashSlot	&slot = db.m_Cells[db.Entry(u32(cell->m_Items[i].m_EntryIndex)).m_HashSlot];
					EXPECT_TRUE(slot.m_X == x && slot.m_Y == y && slot.m_Z == z);
				}
			}
	// The cell a NaN query point maps to holds nothing.
	EXPECT_EQ(db.FindCell(kIntMin, kIntMin, 0), nullptr);
	EXPECT_EQ(db.FindCell(0, kIntMin, 0), nullptr);
	db.Clear();
	EXPECT_EQ(db.FindCell(0, 0, 0), nullptr);
	EXPECT_EQ(db.m_LiveEntryCount, 0u);
	EXPECT_EQ(db.m_BoundsMin[1], 2147483520.0f);
	EXPECT_EQ(db.m_BoundsMax[2], -2147483520.0f);
}

// The map's sizes (128 buckets at the first cell, 512 once a 33rd cell would
// fill a quarter), cells of one particle each in page order, the bounds from
// a cell's first particle, the empty bucket that holds the key (0, 0, 0), and
// entries coming back from the free stack last freed first, with nothing
// allocated by a rebuild of the same size.
TEST(SpatialStorage, ProximityDatabaseMapEntriesAndReuse)
{
	SProximityDatabase	db;
	ASSERT_TRUE(db.Insert(-0.5f, 0.2f, 3.0f, 7));
	EXPECT_EQ(db.m_BucketCount, 128u);
	ASSERT_NE(db.FindCell(-1, 0, 3), nullptr);
	ASSERT_TRUE(db.Insert(-0.25f, 0.9f, 3.5f, 8));		// same cell: no bounds change
	const SProximityCell	*cell = db.FindCell(-1, 0, 3);
	ASSERT_EQ(cell->m_Count, 2u);
	EXPECT_EQ(db.Entry(u32(cell->m_Items[0].m_EntryIndex)).m_ParticleId, 7u);
	EXPECT_EQ(db.Entry(u32(cell->m_Items[1].m_EntryIndex)).m_ParticleId, 8u);
	const float	expectedMin[3] = { -1.5f, 0.2f - 1.0f, 2.0f }, expectedMax[3] = { 0.5f, 1.2f, 4.0f };
	for (u32 a = 0; a < 3; ++a)
	{
		EXPECT_FLOAT_EQ(db.m_BoundsMin[a], expectedMin[a]) << a;
		EXPECT_FLOAT_EQ(db.m_BoundsMax[a], expectedMax[a]) << a;
	}
	ASSERT_TRUE(db.Insert(2.0f, 2.0f, 2.0f, 9));
	EXPECT_NE(db.FindCell(2, 2, 2), nullptr);
	// (0, 0, 0) is not a cell, though empty buckets hold that key.
	EXPECT_EQ(db.FindCell(0, 0, 0), nullptr);
	for (s32 i = 0; db.m_UsedBuckets < 32; ++i)
		ASSERT_TRUE(db.Insert(float(10 + i), 0.5f, 0.5f, 100 + u32(i)));
	EXPECT_EQ(db.m_BucketCount, 128u);
	ASSERT_TRUE(db.Insert(-50.0f, 0.5f, 0.5f, 1000));
	EXPECT_EQ(db.m_BucketCount, 512u);
	EXPECT_EQ(db.m_UsedBuckets, 33u);
	EXPECT_EQ(db.FindCell(0, 0, 0), nullptr);
	ASSERT_NE(db.FindCell(-1, 0, 3), nullptr);
	EXPECT_EQ(db.FindCell(-1, 0, 3)->m_Count, 2u);

	// After a clear the highest entries come back first.
	const u32	live = db.m_LiveEntryCount;
	ASSERT_EQ(live, 34u);
	db.Clear();
	EXPECT_EQ(db.m_LiveEntryCount, 0u);
	EXPECT_EQ(db.m_UsedBuckets, 0u);
	ASSERT_TRUE(db.Insert(0.5f, 0.5f, 0.5f, 1));
	ASSERT_TRUE(db.Insert(0.5f, 0.5f, 0.5f, 2));
	const SProximityCell	*again = db.FindCell(0, 0, 0);
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(again->m_Items[0].m_EntryIndex, s32(live - 1));
	EXPECT_EQ(again->m_Items[1].m_EntryIndex, s32(live - 2));

	// The same build twice: the same pages, buckets and cell arrays.
	auto	build = [&db]
	{
		db.Clear();
		for (u32 i = 0; i < 300; ++i)
			ASSERT_TRUE(db.Insert(float(i % 17), float(i % 5), float(i / 60), i));
	};
	build();
	const SProximityEntry *const	*pages = db.m_Pages;
	const SProximityHashSlot		*buckets = db.m_Cells;
	const SProximityItem			*items = db.m_CellLists[0].m_Items;
	const u32	pageCount = db.m_PageCount;
	build();
	EXPECT_EQ(db.m_Pages, pages);
	EXPECT_EQ(db.m_Cells, buckets);
	EXPECT_EQ(db.m_CellLists[0].m_Items, items);
	EXPECT_EQ(db.m_PageCount, pageCount);
	EXPECT_EQ(db.m_LiveEntryCount, 300u);
}

// A run of positions builds what inserting them one by one builds: the same
// entries, the same cells with their items in order, the same bounds, across
// blocks and map growths, with positions that have no cell among them.
TEST(SpatialStorage, RunInsertEqualsSingleInserts)
{
	std::mt19937	rng(3);
	std::uniform_real_distribution<float>	d(-20.0f, 20.0f);
	std::vector<float>	xyz(3 * 1000);
	for (float &v : xyz)
		v = d(rng);
	for (u32 i = 0; i < 1000; i += 97)
		xyz[3 * i + (i % 3)] = (i & 1) != 0 ? kNaN : 3e30f;
	SProximityDatabase	one, run;
	ASSERT_TRUE(one.SetCellSize(1.5f));
	ASSERT_TRUE(run.SetCellSize(1.5f));
	for (u32 i = 0; i < 1000; ++i)
		ASSERT_TRUE(one.Insert(xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], 7u << 16 | i));
	ASSERT_TRUE(run.InsertRun(reinterpret_cast<const u8*>(xyz.data()), 1000, 7u << 16));
	ASSERT_EQ(run.m_LiveEntryCount, one.m_LiveEntryCount);
	ASSERT_EQ(run.m_BucketCount, one.m_BucketCount);
	ASSERT_EQ(run.m_CellListsInUse, one.m_CellListsInUse);
	EXPECT_LT(one.m_LiveEntryCount, 1000u);
	for (u32 e = 0; e < one.m_LiveEntryCount; ++e)
	{
		EXPECT_EQ(run.Entry(e).m_ParticleId, one.Entry(e).m_ParticleId) << e;
		EXPECT_EQ(run.Entry(e).m_HashSlot, one.Entry(e).m_HashSlot) << e;
	}
	for (u32 b = 0; b < one.m_BucketCount; ++b)
	{
		const SProximityHashSlot	&a = one.m_Cells[b], &r = run.m_Cells[b];
		ASSERT_TRUE(a.m_X == r.m_X && a.m_Y == r.m_Y && a.m_Z == r.m_Z && a.m_CellIndex == r.m_CellIndex) << b;
		if (a.m_CellIndex < 0)
			continue;
		const SProximityCell	&ca = one.m_CellLists[u32(a.m_CellIndex)], &cr = run.m_CellLists[u32(r.m_CellIndex)];
		ASSERT_EQ(ca.m_Count, cr.m_Count);
		EXPECT_EQ(memcmp(ca.m_Items, cr.m_Items, ca.m_Count * sizeof(SProximityItem)), 0) << b;
	}
	EXPECT_EQ(memcmp(one.m_BoundsMin, run.m_BoundsMin, sizeof(one.m_BoundsMin)), 0);
	EXPECT_EQ(memcmp(one.m_BoundsMax, run.m_BoundsMax, sizeof(one.m_BoundsMax)), 0);
}
