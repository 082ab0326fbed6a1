// The main-memory storage: size hints, virtual stream values, rebinding,
// page-size adaptation, spawn and render streams, the start of an update,
// render particle ids, the order of newborns and render copies, bounds and
// the definitions baked effects bring.
#include "storage_test_world.h"

#include <algorithm>

using namespace QwStorageTest;

namespace
{
	CFloat3	Origin(u32) { return CFloat3(0.0f); }

	SCompilerIRConstant	Constant(std::initializer_list<float> lanes)
	{
		SCompilerIRConstant	c = {};
		u32	i = 0;
		for (float v : lanes)
			memcpy(&c.m_Lanes[i++], &v, 4);
		return c;
	}
}

// The hint picks the page size range: Tiny gives 32 whatever came before,
// Auto after it 1024; an unknown hint acts as Auto.
TEST_F(StorageTest, SizeHintsPickThePageSize)
{
	PositionsDef(m_Def);
	const struct { u32 m_Hint, m_PageSize, m_Min, m_Max; }	cases[] =
	{
		{ CParticleStorage_MainMemory::SizeHint_Tiny, 32, 32, 32 },
		{ CParticleStorage_MainMemory::SizeHint_Auto, 1024, 1024, 2048 },
		{ CParticleStorage_MainMemory::SizeHint_TinyGrowable, 1024, 32, 2048 },
		{ CParticleStorage_MainMemory::SizeHint_Small, 128, 128, 128 },
		{ CParticleStorage_MainMemory::SizeHint_TinyGrowable, 128, 32, 2048 },
		{ CParticleStorage_MainMemory::SizeHint_Medium, 512, 512, 512 },
		{ CParticleStorage_MainMemory::SizeHint_Large, 1024, 1024, 1024 },
		{ 9, 1024, 1024, 2048 },
	};
	for (const auto &c : cases)
	{
		CParticleStorage_MainMemory	&storage = Bind(m_Def, c.m_Hint);
		EXPECT_EQ(storage.MainStream()->PageSize(), c.m_PageSize) << c.m_Hint;
		EXPECT_EQ(storage.SpawnStream(0).PageSize(), c.m_PageSize) << c.m_Hint;
		EXPECT_EQ(storage.MinPageSize(), c.m_Min) << c.m_Hint;
		EXPECT_EQ(storage.MaxPageSize(), c.m_Max) << c.m_Hint;
	}
	// The spawn streams carry "scene.dt" after the layer's streams.
	ASSERT_EQ(m_Storage->SpawnStreamDef()->m_Streams.Count(), 4u);
	EXPECT_EQ(m_Storage->SpawnStreamDef()->m_Streams[3].m_NameId, CStringId("scene.dt"));
	EXPECT_EQ(m_Storage->SpawnStreamDef()->m_Streams[3].m_StorageSize, 4u);
}

// Virtual streams take no page room: their value is the declaration's 32
// bytes twice, three-component types laid out as a packed array.
TEST_F(StorageTest, VirtualStreamValues)
{
	SParticleDeclaration	declaration;
	declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("EffectID"), BaseType_Int, 4, 0));
	declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("c"), BaseType_Float, 4, 0));
	declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("v"), BaseType_Float3, 12, 0));
	declaration.m_Fields[1].m_ConstantSlot = 0;
	declaration.m_Fields[2].m_ConstantSlot = 1;
	declaration.m_ConstantData.PushBack(Constant({ 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f, 2.5f }));
	declaration.m_ConstantData.PushBack(Constant({ 1.0f, 2.0f, 3.0f, 4.0f }));
	MakeDef(m_Def, { { 4, BaseType_Int, "EffectID" }, { 0, BaseType_Float, "c" }, { 0, BaseType_Float3, "v" } });
	CParticleStorage_MainMemory	&storage = Bind(m_Def, CParticleStorage_MainMemory::SizeHint_Tiny, &declaration);
	ASSERT_EQ(storage.ConstantData().Count(), 2u);
	ASSERT_EQ(storage.ConstantIds().Count(), 4u);
	EXPECT_FALSE(storage.ConstantIds()[0].Valid());
	EXPECT_EQ(storage.ConstantIds()[1].Value(), 0u);
	EXPECT_EQ(storage.ConstantIds()[2].Value(), 1u);
	EXPECT_FALSE(storage.ConstantIds()[3].Valid());
	EXPECT_EQ(memcmp(storage.ConstantData()[0].m_Bytes, storage.ConstantData()[0].m_Bytes + 32, 32), 0);
	const float	*v = reinterpret_cast<const float*>(storage.ConstantData()[1].m_Bytes);
	for (u32 k = 0; k < 5; ++k)
		EXPECT_EQ(CFloat3(v[3 * k], v[3 * k + 1], v[3 * k + 2]), CFloat3(1.0f, 2.0f, 3.0f)) << k;

	EXPECT_EQ(storage.MainStream()->PageSizeInBytes(), 32u * 4);
	SParticleRange	r;
	storage.MainStream()->AllocateParticlesIFP(r, 3, 0);
	ASSERT_EQ(r.m_Count, 3u);
	EXPECT_EQ(r.m_Page->StreamField(1).m_Data, storage.ConstantData()[0].m_Bytes);
	EXPECT_EQ(r.m_Page->StreamField(1).m_Stride, 0u);
	EXPECT_EQ(r.m_Page->StreamField(2).m_Data, storage.ConstantData()[1].m_Bytes);
}

// A rebinding keeps the particles of the streams whose names stay and
// zero-fills a renamed one.
TEST_F(StorageTest, RebindingKeepsParticles)
{
	MakeDef(m_Def, { { 4, BaseType_Int, "EffectID" }, { 4, BaseType_Float, "w" }, { 4, BaseType_Float, "b" } });
	CParticleStorage_MainMemory	&storage = Bind(m_Def);
	ASSERT_EQ(Fill(*storage.MainStream(), 50, Origin), 50u);
	SParticleStreamDef	renamed;
	MakeDef(renamed, { { 4, BaseType_Int, "EffectID" }, { 4, BaseType_Float, "w" }, { 4, BaseType_Float, "c" } });
	Bind(renamed);
	EXPECT_EQ(storage.ParticleCount(), 50u);
	const std::vector<float>	w = Values(*storage.MainStream());
	ASSERT_EQ(w.size(), 50u);
	for (u32 i = 0; i < 50; ++i)
		EXPECT_EQ(w[i], float(i));
	for (float c : Values(*storage.MainStream(), "c"))
		ASSERT_EQ(c, 0.0f);
}

// More than 63 pages change the page size at once; 40 pages wait for the
// first call whose counter, before its increment, exceeds 49.
TEST_F(StorageTest, AdaptPageSize)
{
	MakeDef(m_Def, { { 4, BaseType_Int, "EffectID" } });
	for (const u32 pages : { 70u, 40u })
	{
		SCOPED_TRACE(pages);
		m_Storage = nullptr;
		CParticleStorage_MainMemory	&storage = Bind(m_Def);
		ASSERT_EQ(Fill(*storage.MainStream(), pages * 1024, Origin), pages * 1024);
		const u32	calls = pages > 63 ? 1 : 51;
		for (u32 call = 1; call < calls; ++call)
		{
			storage.AdaptPageSize();
			ASSERT_EQ(storage.MainStream()->PageSize(), 1024u) << call;
		}
		storage.AdaptPageSize();
		EXPECT_EQ(storage.MainStream()->PageSize(), 2048u);
		EXPECT_EQ(storage.FramesSincePageSizeChange(), 0.0f);
		// Two pages of the old size were converted.
		EXPECT_EQ(storage.MainStream()->PagesToResize(), pages - 2);
		EXPECT_EQ(storage.ParticleCount(), pages * 1024);
	}
}

// New particles go to the receiving spawn stream under the spawn lock; the
// switch makes the other one receive.
TEST_F(StorageTest, SpawnStreams)
{
	PositionsDef(m_Def);
	CParticleStorage_MainMemory	&storage = Bind(m_Def);
	const SParticleRange	range = storage.AllocateNewParticles(10, 0);
	EXPECT_EQ(range.m_Count, 10u);
	storage.ReleaseNewParticles();
	EXPECT_EQ(storage.SpawnIndex(), 0u);
	EXPECT_EQ(storage.SpawnStream(0).ParticleCount(), 10u);
	EXPECT_FALSE(storage.SpawnStreamEmpty());
	EXPECT_FALSE(storage.Empty());
	EXPECT_EQ(storage.ParticleCount(), 0u);
	storage.SwitchSpawnStream();
	u32	index = 0;
	EXPECT_FALSE(storage.RetiredSpawnStreamEmpty(index));
	EXPECT_EQ(index, 1u);
	EXPECT_TRUE(storage.SpawnStreamEmpty());
	storage.Clear();
	EXPECT_TRUE(storage.Empty());
}

// An empty storage whose main stream still has empty pages releases them at
// the start of an update and answers false; one with particles answers true
// and releases the render pages the update fills.
TEST_F(StorageTest, PrepareUpdate)
{
	PositionsDef(m_Def);
	CParticleStorage_MainMemory	&storage = Bind(m_Def);
	CParticleStream_MainMemory	&main = *storage.MainStream();
	ASSERT_EQ(Fill(main, 100, Origin), 100u);
	main.LockPages();
	main.Page(0)->Clear();
	main.UnlockPages();
	main._AddParticleCount(-100);
	EXPECT_FALSE(storage.PrepareUpdate(SUpdateTimeArgs(), 0.1f));
	main.LockPages();
	EXPECT_EQ(main.PageCount(), 0u);
	main.UnlockPages();

	const u8	flags[] = { 1, 1, 1 };
	ASSERT_TRUE(storage.SetRenderStreams(TMemoryView<const u8>(flags, 3)));
	ASSERT_EQ(Fill(main, 5, Origin), 5u);
	main.LockPages();
	CParticlePage	*page = main.Page(0);
	main.UnlockPages();
	ASSERT_TRUE(storage.CollectPageToRenderStream(nullptr, CParticlePageView(page, 0, 5), storage.CurrentRenderStream(), 0));
	EXPECT_EQ(storage.CurrentRenderStream().ParticleCount(), 5u);
	EXPECT_TRUE(storage.PrepareUpdate(SUpdateTimeArgs(), 0.1f));
	EXPECT_EQ(storage.CurrentRenderStream().ParticleCount(), 0u);
	EXPECT_TRUE(CParticleStorageBounds::IsValid(storage.Bounds()) == false);
}

// Render streams copy the flagged streams with a particle id per copy: bit 31
// for a spawn page, the page's index in bits 15 to 30, the particle's in 0 to
// 14. No flag: nothing is copied.
TEST_F(StorageTest, RenderStreamsAndParticleIds)
{
	PositionsDef(m_Def);
	CParticleStorage_MainMemory	&storage = Bind(m_Def);
	const u8	none[] = { 0, 0, 0 };
	ASSERT_TRUE(storage.SetRenderStreams(TMemoryView<const u8>(none, 3)));
	EXPECT_TRUE(storage.RenderStreamDef()->m_Streams.Empty());
	EXPECT_EQ(storage.RenderStream()->ParticleCount(), 0u);

	const u8	flags[] = { 0, 1, 1 };
	ASSERT_TRUE(storage.SetRenderStreams(TMemoryView<const u8>(flags, 3)));
	const SParticleStreamDef	&render = *storage.RenderStreamDef();
	ASSERT_EQ(render.m_Streams.Count(), 5u);
	EXPECT_EQ(render.m_Streams[0].m_StorageSize, 0u) << "an unflagged stream keeps its place, empty";
	EXPECT_EQ(render.m_Streams[1].m_NameId, CStringId("pos"));
	EXPECT_EQ(render.m_Streams[3].m_StorageSize, 0u) << "where the spawn streams have scene.dt";
	EXPECT_EQ(render.m_Streams[4].m_NameId, CStringId("_ParticleIdInSim"));
	EXPECT_EQ(render.m_Streams[4].m_Type, u32(BaseType_UInt));

	// Spawn page 3, particles 5 to 7.
	CParticleStream_MainMemory	&spawn = storage.SpawnStream(0);
	for (u32 p = 0; p < 4; ++p)
	{
		SParticleRange	r;
		spawn.AllocateParticlesIFP(r, 1024, 0);
		ASSERT_EQ(r.m_Count, 1024u);
		for (u32 i = 0; i < 1024; ++i)
		{
			const float	w = float(p * 10000 + i);
			memcpy(r.m_Page->StreamData(2) + 4 * i, &w, 4);
		}
	}
	spawn.LockPages();
	CParticlePage	*page3 = spawn.Page(3);
	spawn.UnlockPages();
	CParticleStream_MainMemory	&current = storage.CurrentRenderStream();
	ASSERT_TRUE(storage.CollectPageToRenderStream(nullptr, CParticlePageView(page3, 5, 3), current, 1));
	current.LockPages();
	ASSERT_EQ(current.PageCount(), 1u);
	const CParticlePage	&copy = *current.Page(0);
	current.UnlockPages();
	ASSERT_EQ(copy.Count(), 3u);
	for (u32 i = 0; i < 3; ++i)
	{
		const u32	id = Read<u32>(copy, 4, i);
		EXPECT_EQ(id >> 31, 1u);
		EXPECT_EQ((id >> 15) & 0xFFFF, 3u);
		EXPECT_EQ(id & 32767, 5u + i);
		EXPECT_EQ(Read<float>(copy, 2, i), float(30005 + i));
	}
	EXPECT_EQ(copy.StreamField(0).m_Data, nullptr) << "unflagged: not copied";
	// The completed render stream is read after the switch.
	EXPECT_EQ(storage.RenderStream()->ParticleCount(), 0u);
	storage.SwitchRenderStream();
	EXPECT_EQ(storage.RenderStream()->ParticleCount(), 3u);
}

// New particles taken by several workers come out of the retired spawn
// stream in the order of their keys, in full pages written page by page,
// whatever order they were taken in; ranges already in order stay where they
// are; a stream holding particles of no keyed range stays as it was taken.
TEST_F(StorageTest, RetiredSpawnsTakeTheOrderOfTheirKeys)
{
	struct SRange { u32 m_Key; u32 m_Count; };		// kUnordered for m_Key ~0u
	const struct
	{
		const char				*m_Name;
		std::vector<SRange>		m_Taken;
		bool					m_SamePages;
	}	cases[] =
	{
		{ "in order", { { 0, 100 }, { 100, 100 }, { 200, 100 } }, true },
		{ "out of order, across pages", { { 200, 100 }, { 0, 100 }, { 100, 100 } }, false },
		{ "one range without a key", { { 100, 100 }, { ~0u, 100 }, { 0, 100 } }, true },
	};
	PositionsDef(m_Def);
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		m_Storage = nullptr;
		CParticleStorage_MainMemory	&storage = Bind(m_Def, CParticleStorage_MainMemory::SizeHint_Small);		// pages of 128
		CParticleStream_MainMemory	&spawn = storage.SpawnStream(storage.SpawnIndex());
		const u32	w = spawn.StreamIndexFromName(CStringId("w"));
		std::vector<float>	taken;
		// As the spawn task takes them: a range per page it lands in, each
		// keyed by its first particle ("w" holds the particle's key).
		for (const SRange &r : c.m_Taken)
		{
			for (u32 done = 0; done < r.m_Count; )
			{
				const u64	order = r.m_Key == ~0u ? CParticleStorage::kUnordered : CParticleStorage::SpawnOrder(0, r.m_Key + done);
				const SParticleRange	range = storage.AllocateNewParticles(r.m_Count - done, 1, order);
				ASSERT_NE(range.m_Count, 0u);
				for (u32 i = 0; i < range.m_Count; ++i)
				{
					const float	v = r.m_Key == ~0u ? -1.0f : float(r.m_Key + done + i);
					memcpy(range.m_Page->StreamData(w) + 4u * (range.m_FirstIndex + i), &v, 4);
					taken.push_back(v);
				}
				storage.ReleaseNewParticles();
				done += range.m_Count;
			}
		}
		std::vector<const CParticlePage*>	before;
		spawn.LockPages();
		for (u32 p = 0; p < spawn.PageCount(); ++p)
			before.push_back(spawn.Page(p));
		spawn.UnlockPages();

		storage.SwitchSpawnStream();
		storage.OrderRetiredSpawns();
		EXPECT_EQ(spawn.ParticleCount(), 300u);
		spawn.LockPages();
		std::vector<CParticlePage*>	after;
		std::vector<u32>	counts;
		for (u32 p = 0; p < spawn.PageCount(); ++p)
		{
			after.push_back(spawn.Page(p));
			counts.push_back(spawn.Page(p)->Count());
		}
		spawn.UnlockPages();
		EXPECT_EQ(std::vector<const CParticlePage*>(after.begin(), after.end()) == before, c.m_SamePages);
		if (!c.m_SamePages)
		{
			EXPECT_EQ(counts, (std::vector<u32>{ 128, 128, 44 }));
		}
		// The workers write the new pages as they evolve them, in any order;
		// the merge writes what none did (here page 0).
		for (u32 p = u32(after.size()); p-- > 1; )
			storage.FillOrderedSpawnPage(*after[p], p);
		ASSERT_TRUE(storage.MergeStream(spawn, false));
		std::vector<float>	sorted = taken;
		std::sort(sorted.begin(), sorted.end());
		const bool	keyed = std::find(taken.begin(), taken.end(), -1.0f) == taken.end();
		EXPECT_EQ(Values(*storage.MainStream()), keyed ? sorted : taken);
	}
}

// Render copies handed over in the order their page tasks finish are put in
// the order of the main pages they copy at the end-of-frame collection.
TEST_F(StorageTest, RenderCopiesTakeTheOrderOfTheirMainPages)
{
	PositionsDef(m_Def);
	CParticleStorage_MainMemory	&storage = Bind(m_Def, CParticleStorage_MainMemory::SizeHint_Small);
	const u8	flags[] = { 1, 1, 1 };
	ASSERT_TRUE(storage.SetRenderStreams(TMemoryView<const u8>(flags, 3)));
	CParticleStream_MainMemory	&main = *storage.MainStream();
	ASSERT_EQ(Fill(main, 4 * 128, Origin), 4u * 128);
	CParticleStream_MainMemory	&render = storage.CurrentRenderStream();
	for (const u32 p : { 2u, 0u, 3u, 1u })
	{
		main.LockPages();
		CParticlePage	*page = main.Page(p);
		main.UnlockPages();
		ASSERT_TRUE(storage.CollectPageToRenderStream(nullptr, CParticlePageView(page, 0, page->Count()), render, 0));
	}
	EXPECT_NE(Values(render), Values(main));
	storage.CollectPages(false);
	EXPECT_EQ(Values(render), Values(main));
}

// The bounds switch: off resets both boxes.
TEST_F(StorageTest, BoundsSwitch)
{
	PositionsDef(m_Def);
	CParticleStorage_MainMemory	&storage = Bind(m_Def);
	storage.SetEnableBounds(true);
	storage.StorageBounds().m_Bounds = CAABB(CFloat3(0.0f), CFloat3(1.0f));
	storage.StorageBounds().Update();
	EXPECT_TRUE(CParticleStorageBounds::IsValid(storage.ExpandedBounds()));
	storage.SetEnableBounds(false);
	EXPECT_FALSE(CParticleStorageBounds::IsValid(storage.Bounds()));
	EXPECT_FALSE(CParticleStorageBounds::IsValid(storage.ExpandedBounds()));
	SMemoryFootprint	footprint;
	ASSERT_EQ(Fill(*storage.MainStream(), 10, Origin), 10u);
	storage.MemoryFootprint(footprint);
	EXPECT_GE(footprint.m_Counters[7], 1024u * 20);
	EXPECT_GT(footprint.m_Counters[0], 0u);
}

// Definitions from baked effects: none at all, or a particle larger than a
// page block, bind without a crash and every allocation then fails cleanly.
TEST_F(StorageTest, DefinitionsThatHoldNoParticle)
{
	SParticleStreamDef	huge;
	MakeDef(huge, { { 16, BaseType_Float4, "a" } });
	for (u32 i = 0; i < 70000; ++i)
		huge.m_Streams.PushBack(huge.m_Streams[0]);
	for (const SParticleStreamDef *def : { &m_Def, &huge })
	{
		m_Storage = nullptr;
		CAssertCount	asserts;
		CParticleStorage_MainMemory	&storage = Bind(*def);
		const SParticleRange	range = storage.AllocateNewParticles(10, 0);
		EXPECT_EQ(range.m_Count, 0u);
		EXPECT_EQ(range.m_Page, nullptr);
		storage.ReleaseNewParticles();
		SParticleRange	main;
		storage.MainStream()->AllocateParticlesIFP(main, 1, 0);
		EXPECT_EQ(main.m_Count, 0u);
		EXPECT_FALSE(storage.PrepareUpdate(SUpdateTimeArgs(), 0.0f));
	}
	CAssertCount	asserts;
	EXPECT_FALSE(m_Storage->BindStreamDef(nullptr, nullptr, nullptr, 0));
	EXPECT_EQ(asserts.Count(), 1u);
}
