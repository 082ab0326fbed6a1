// Pages and page streams: layout, page sizes under the 1 MiB cap, allocation,
// copy-on-write, particle moves, removal with remaps and rebinding.
#include "storage_test_world.h"

#include <algorithm>

using namespace QwStorageTest;

namespace
{
	class PageStream : public StorageTest
	{
	public:
		void	SetUp() override
		{
			StorageTest::SetUp();
			PositionsDef(m_Def);
			m_Stream.BindStreamDef(&m_Def, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
		}
		void	TearDown() override { m_Stream.Clear(); }

		CParticleStream_MainMemory	m_Stream{ 64 };
	};

	CFloat3	Line(u32 i) { return CFloat3(float(i), 0.0f, 0.0f); }
}

// One 16-aligned region per stream in stream order; a virtual stream takes no
// room; the fields follow the page's count.
TEST_F(PageStream, LayoutAndFields)
{
	EXPECT_EQ(m_Stream.PageSizeInBytes(), 64u * 4 + 64 * 12 + 64 * 4);
	ASSERT_EQ(Fill(m_Stream, 10, Line), 10u);
	m_Stream.LockPages();
	const CParticlePage	&page = *m_Stream.Page(0);
	m_Stream.UnlockPages();
	EXPECT_EQ(page.StreamOffset(0), 0);
	EXPECT_EQ(page.StreamOffset(1), 256);
	EXPECT_EQ(page.StreamOffset(2), 256 + 768);
	EXPECT_EQ(page.StreamField(1).m_Count, 10u);
	EXPECT_EQ(page.StreamField(1).m_Type, u32(BaseType_Float3));
	EXPECT_EQ(page.StreamId(CStringId("w")), 2u);
	EXPECT_EQ(page.StreamId(CStringId()), kInvalidIndex);
	EXPECT_EQ(Read<float>(page, 2, 7), 7.0f);
}

// A stream of one 16-byte element keeps 65536 particles a page (1 MiB); one
// more 4-byte stream lowers the size to 32768. A particle above 1 MiB leaves
// a page size of 1 and no page.
TEST_F(PageStream, PageSizeNeverAboveOneMebibyte)
{
	CParticleStream_MainMemory	stream(65536);
	SParticleStreamDef			one, two, huge;
	MakeDef(one, { { 16, BaseType_Float4, "a" } });
	MakeDef(two, { { 16, BaseType_Float4, "a" }, { 4, BaseType_Float, "b" } });
	MakeDef(huge, { { 16, BaseType_Float4, "a" } });
	for (u32 i = 0; i < 65536; ++i)
		huge.m_Streams.PushBack(huge.m_Streams[0]);
	stream.BindStreamDef(&one, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
	EXPECT_EQ(stream.PageSize(), 65536u);
	EXPECT_EQ(stream.PageSizeInBytes(), 1048576u);
	stream.BindStreamDef(&two, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
	EXPECT_EQ(stream.PageSize(), 32768u);
	SParticleRange	range;
	stream.AllocateParticlesIFP(range, 40000, 0);
	EXPECT_EQ(range.m_Count, 32768u);
	stream.Clear();
	{
		CAssertCount	asserts;
		stream.BindStreamDef(&huge, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
		EXPECT_EQ(asserts.Count(), 1u);
	}
	EXPECT_EQ(stream.PageSize(), 1u);
	stream.AllocateParticlesIFP(range, 1, 0);
	EXPECT_EQ(range.m_Count, 0u);
	EXPECT_EQ(range.m_Page, nullptr);
}

// The first page with room for the threshold (the minimum, or the whole count)
// gets what fits; no page qualifies: a new one. Allocated particles are zeroed.
TEST_F(PageStream, AllocationPicksTheFirstPageWithRoom)
{
	SParticleRange	r;
	m_Stream.AllocateParticlesIFP(r, 54, 0);		// page 0: 10 free
	m_Stream.AllocateParticlesIFP(r, 14, 14);		// page 1: 50 free
	struct SCase { u32 m_Count, m_Minimum, m_Page, m_First, m_Got; };
	const SCase	cases[] =
	{
		{ 100, 0, 2, 0, 64 },		// 10 and 50 free are both below 100: a new page
		{ 100, 10, 0, 54, 10 },		// the first page holds the minimum
		{ 0, 0, 0, 0, 0 },
	};
	for (const SCase &c : cases)
	{
		m_Stream.AllocateParticlesIFP(r, c.m_Count, c.m_Minimum);
		EXPECT_EQ(r.m_Count, c.m_Got) << c.m_Count << "/" << c.m_Minimum;
		if (c.m_Got == 0)
			continue;
		m_Stream.LockPages();
		EXPECT_EQ(m_Stream.IndexOfPage(r.m_Page.Get()), c.m_Page);
		m_Stream.UnlockPages();
		EXPECT_EQ(r.m_FirstIndex, c.m_First);
		for (u32 i = 0; i < r.m_Count; ++i)
			ASSERT_EQ(Read<float>(*r.m_Page, 2, r.m_FirstIndex + i), 0.0f);
	}
	EXPECT_EQ(m_Stream.ParticleCount(), 54u + 14 + 64 + 10);
	m_Stream._DEBUG_CheckParticleCountConsistency();
}

// A write into a page whose block the render side holds moves the page to a
// copy first, whether the page is nearly empty (the used part of each region
// is copied) or full (the whole block); the held block keeps its values.
TEST_F(PageStream, WritesCopyARenderLockedPageFirst)
{
	for (const u32 count : { 10u, 62u })
	{
		SCOPED_TRACE(count);
		m_Stream.Clear();
		ASSERT_EQ(Fill(m_Stream, count, Line), count);
		m_Stream.LockPages();
		CParticlePage	*page = m_Stream.Page(0);
		m_Stream.UnlockPages();
		const PParticleRawPage_MainMemory	held = page->RawPage();
		held->_AddRenderLock();
		EXPECT_FALSE(page->ReadyToWrite());

		const TStridedMemoryView<u8>	w = CParticlePageView(page, 0, count).StreamForWriting(2);
		ASSERT_FALSE(w.Empty());
		EXPECT_NE(page->RawPage(), held.Get());
		EXPECT_TRUE(page->ReadyToWrite());
		for (u32 i = 0; i < count; ++i)
		{
			const float	v = -1.0f;
			memcpy(&w[i], &v, 4);
		}
		for (u32 i = 0; i < count; ++i)
		{
			float	old;
			memcpy(&old, held->Data() + page->StreamOffset(2) + 4 * i, 4);
			ASSERT_EQ(old, float(i)) << "the held block is unchanged";
			ASSERT_EQ(Read<CFloat3>(*page, 1, i).x(), float(i)) << "the copy keeps the other streams";
		}
		held->_RemoveRenderLock();
	}
}

// Swaps, copies over and truncation move every stream; pages exchange
// particles stream by stream.
TEST_F(PageStream, ParticleMoves)
{
	ASSERT_EQ(Fill(m_Stream, 70, Line), 70u);
	m_Stream.LockPages();
	CParticlePage	&a = *m_Stream.Page(0);
	CParticlePage	&b = *m_Stream.Page(1);
	m_Stream.UnlockPages();
	a.Swap(1, 3);
	EXPECT_EQ(Read<float>(a, 2, 1), 3.0f);
	EXPECT_EQ(Read<CFloat3>(a, 1, 3).x(), 1.0f);
	a.Trash(0, 5);
	EXPECT_EQ(Read<float>(a, 2, 0), 5.0f);
	a.TrashFrom(20);
	EXPECT_EQ(a.Count(), 20u);
	EXPECT_EQ(a.StreamField(2).m_Count, 20u);
	CParticlePage::Swap(a, 2, b, 0);
	EXPECT_EQ(Read<float>(a, 2, 2), 64.0f);
	EXPECT_EQ(Read<float>(b, 2, 0), 2.0f);
	EXPECT_TRUE(b.AppendParticlesFrom(a, 10, 3));
	EXPECT_EQ(b.Count(), 9u);
	EXPECT_EQ(Read<float>(b, 2, 6), 10.0f);
	EXPECT_FALSE(b.AppendParticlesFrom(a, 0, 60)) << "no room";
}

// Removing empty pages 0 and 1 of four maps old pages 2 and 3 to 1 and 0;
// render ids follow the map.
TEST_F(PageStream, RemoveEmptyPagesWithRemap)
{
	ASSERT_EQ(Fill(m_Stream, 4 * 64, Line, 64), 256u);
	m_Stream.LockPages();
	m_Stream.Page(0)->Clear();
	m_Stream.Page(1)->Clear();
	CParticlePage	*third = m_Stream.Page(2);
	CParticlePage	*fourth = m_Stream.Page(3);
	m_Stream.UnlockPages();
	m_Stream._AddParticleCount(-128);
	u32	remap[4];
	m_Stream.RemoveEmptyPages(TMemoryView<u32>(remap, 4));
	EXPECT_EQ(remap[0], kInvalidIndex);
	EXPECT_EQ(remap[1], kInvalidIndex);
	EXPECT_EQ(remap[2], 1u);
	EXPECT_EQ(remap[3], 0u);
	m_Stream.LockPages();
	EXPECT_EQ(m_Stream.PageCount(), 2u);
	EXPECT_EQ(m_Stream.Page(0), fourth);
	EXPECT_EQ(m_Stream.Page(1), third);
	m_Stream.UnlockPages();

	SParticleStreamDef	ids;
	MakeDef(ids, { { 4, BaseType_UInt, "_ParticleIdInSim" } });
	CParticleStream_MainMemory	render(8);
	render.BindStreamDef(&ids, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
	SParticleRange	r;
	render.AllocateParticlesIFP(r, 4, 0);
	u32	*values = reinterpret_cast<u32*>(r.m_Page->StreamData(0));
	const u32	before[] = { (2u << 15) | 7, (3u << 15) | 1, 0x80000000u | (2u << 15), (9u << 15) | 3 };
	const u32	after[] = { (1u << 15) | 7, 1, 0x80000000u | (2u << 15), (9u << 15) | 3 };
	memcpy(values, before, sizeof(before));
	render.RemapParticleIds(TMemoryView<const u32>(remap, 4));
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(values[i], after[i]) << i;
	render.Clear();
}

// Reading views: the range's part of a stream of 4-byte or wider elements.
TEST_F(PageStream, StreamForReading)
{
	SParticleStreamDef	def;
	MakeDef(def, { { 4, BaseType_Float, "f" }, { 2, BaseType_UWord, "s" }, { 0, BaseType_Float, "v" } });
	CParticleStream_MainMemory	stream(32);
	const S64Bytes	value = {};
	const CGuid		slots[] = { CGuid(), CGuid(), CGuid(0) };
	stream.BindStreamDef(&def, TMemoryView<const S64Bytes>(&value, 1), TStridedMemoryView<const CGuid>(slots, 3));
	SParticleRange	r;
	stream.AllocateParticlesIFP(r, 10, 0);
	struct SCase { u32 m_First, m_Count, m_Stream; bool m_Empty; u32 m_Stride; };
	const SCase	cases[] =
	{
		{ 2, 5, 0, false, 4 }, { 0, 5, 1, true, 0 }, { 0, 0, 0, true, 0 }, { 0, 5, kInvalidIndex, true, 0 },
		{ 0, 5, 7, true, 0 }, { 30, 5, 0, true, 0 }, { 0, 5, 2, false, 0 },
	};
	for (const SCase &c : cases)
	{
		const TStridedMemoryView<const u8>	v = CParticlePage::StreamForReading(CParticlePageView(r.m_Page.Get(), c.m_First, c.m_Count), c.m_Stream);
		EXPECT_EQ(v.Empty(), c.m_Empty) << c.m_First << " " << c.m_Count << " " << c.m_Stream;
		if (!c.m_Empty)
		{
			EXPECT_EQ(v.Stride(), c.m_Stride);
			EXPECT_EQ(v.Count(), c.m_Count);
		}
	}
	EXPECT_EQ(CParticlePage::StreamForReading(CParticlePageView(nullptr, 0, 3), 0).Data(), nullptr);
	EXPECT_EQ(CParticlePage::StreamForReading(CParticlePageView(r.m_Page.Get(), 0, 3), 2).Data(), value.m_Bytes);
	stream.Clear();
}

// A new definition matches streams by name: kept, renamed (zero-filled),
// converted between integer and float (the components both have).
TEST_F(PageStream, RebindingConvertsByName)
{
	SParticleStreamDef	old, renamed;
	MakeDef(old, { { 4, BaseType_Int, "i" }, { 4, BaseType_Float, "keep" }, { 12, BaseType_Float3, "v" }, { 4, BaseType_Float, "gone" } });
	MakeDef(renamed, { { 4, BaseType_Float, "keep" }, { 8, BaseType_Int2, "v" }, { 4, BaseType_Float, "i" }, { 4, BaseType_Float, "new" } });
	CParticleStream_MainMemory	stream(32);
	stream.BindStreamDef(&old, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
	SParticleRange	r;
	stream.AllocateParticlesIFP(r, 3, 0);
	for (u32 k = 0; k < 3; ++k)
	{
		const s32	i = -s32(k) - 7;
		const float	keep = 0.5f + float(k);
		const float	v[3] = { 2.75f + float(k), -3.5f, 9.0f };
		const float	gone = 11.0f;
		memcpy(r.m_Page->StreamData(0) + 4 * k, &i, 4);
		memcpy(r.m_Page->StreamData(1) + 4 * k, &keep, 4);
		memcpy(r.m_Page->StreamData(2) + 12 * k, v, 12);
		memcpy(r.m_Page->StreamData(3) + 4 * k, &gone, 4);
	}
	r = SParticleRange();
	stream.BindStreamDef(&renamed, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
	EXPECT_EQ(stream.ParticleCount(), 3u);
	stream.LockPages();
	const CParticlePage	&page = *stream.Page(0);
	stream.UnlockPages();
	for (u32 k = 0; k < 3; ++k)
	{
		EXPECT_EQ(Read<float>(page, 0, k), 0.5f + float(k));
		const s32	v[2] = { Read<s32>(page, 1, k), Read<CInt2>(page, 1, k).y() };
		EXPECT_EQ(v[0], s32(2 + k)) << "float to int truncates";
		EXPECT_EQ(v[1], -3);
		EXPECT_EQ(Read<float>(page, 2, k), float(-s32(k) - 7)) << "int to float";
		EXPECT_EQ(Read<float>(page, 3, k), 0.0f) << "a new name starts at zero";
	}
	stream.Clear();
}

// Pages of an old capacity move into pages of the current one, at most the
// asked number of non-empty pages per call; deep copies keep the particles.
TEST_F(PageStream, ResizeAndDeepCopy)
{
	ASSERT_EQ(Fill(m_Stream, 200, Line, 64), 200u);		// pages of 64: 64, 64, 64, 8
	m_Stream.SetPageSize(128);
	EXPECT_EQ(m_Stream.PagesToResize(), 4u);
	m_Stream.ResizePages(2);
	EXPECT_EQ(m_Stream.PagesToResize(), 2u);
	EXPECT_EQ(m_Stream.ParticleCount(), 200u);
	m_Stream.ResizePages(8);
	EXPECT_EQ(m_Stream.PagesToResize(), 0u);
	m_Stream._DEBUG_CheckParticleCountConsistency();
	std::vector<float>	values = Values(m_Stream);
	std::sort(values.begin(), values.end());
	ASSERT_EQ(values.size(), 200u);
	for (u32 i = 0; i < 200; ++i)
		ASSERT_EQ(values[i], float(i));
	m_Stream.LockPages();
	for (u32 p = 0; p < m_Stream.PageCount(); ++p)
		EXPECT_EQ(m_Stream.Page(p)->Capacity(), 128u);
	m_Stream.UnlockPages();

	CParticleStream_MainMemory	copy;
	copy.DeepCopy(m_Stream);
	EXPECT_EQ(copy.ParticleCount(), 200u);
	EXPECT_EQ(Values(copy), Values(m_Stream));
	copy.Clear();
}
