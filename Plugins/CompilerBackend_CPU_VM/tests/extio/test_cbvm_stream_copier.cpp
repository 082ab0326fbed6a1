// The stream copiers on their own: which strides take a block copy, a fill, a
// repack or the reported per-element path, the counters each path keeps,
// booleans, gathers and the 12-byte fill's aligned head.
#include "extio_harness.h"

#include "cbvm_stream_copier.h"

#include <algorithm>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	class CBVMStreamCopier : public CExtTest
	{
	protected:
		alignas(64) u8	m_Src[1024];
		alignas(64) u8	m_Dst[1024];

		void	SetUp() override
		{
			CExtTest::SetUp();
			for (u32 i = 0; i < 256; ++i)
				SetF(m_Src, i, float(i));
			memset(m_Dst, 0xCD, sizeof(m_Dst));
		}
	};

	const char	*kNote4 = "CBVM: TStreamCopier<4bytes>: suboptimal path";
	const char	*kNote8 = "CBVM: TStreamCopier<8bytes>: suboptimal path";
	const char	*kNote12 = "CBVM: TStreamCopier<TVector<_T, 3>>: suboptimal path";
	const char	*kNote16 = "CBVM: TStreamCopier<16bytes>: suboptimal path";
	constexpr u32	kFloatRow = BaseType_Float + 1, kFloat2Row = BaseType_Float2 + 1, kFloat3Row = BaseType_Float3 + 1, kFloat4Row = BaseType_Float4 + 1;
}

TEST_F(CBVMStreamCopier, FloatLoadsByStride)
{
	// Packed: one block copy, no flag, nothing counted.
	LoadStream<true>(kFloatRow, m_Dst, m_Src, 4, 10);
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(F(m_Dst, i), float(i));
	EXPECT_EQ(m_Dst[40], 0xCD);
	EXPECT_EQ(Counters().m_Flags, 0u);

	// Stride 0: ten copies of the first value, flag 4, no note.
	SetF(m_Src, 0, 7.5f);
	LoadStream<true>(kFloatRow, m_Dst, m_Src, 0, 10);
	for (u32 i = 0; i < 10; ++i)
		EXPECT_EQ(F(m_Dst, i), 7.5f);
	EXPECT_EQ(Counters().m_Flags, kCopierStridedFlag);
	EXPECT_EQ(Counters().m_Counter0, 0u);
	EXPECT_TRUE(Notes().empty());

	// Stride 8: every second float, noted once per key, counted every time.
	SetF(m_Src, 0, 0.0f);
	for (u32 pass = 1; pass <= 2; ++pass)
	{
		LoadStream<true>(kFloatRow, m_Dst, m_Src, 8, 10);
		for (u32 i = 0; i < 10; ++i)
			EXPECT_EQ(F(m_Dst, i), float(2 * i));
		EXPECT_EQ(Counters().m_Counter0, pass);
	}
	const std::vector<SNote>	notes = Notes();
	ASSERT_EQ(notes.size(), 1u);
	EXPECT_EQ(notes[0].m_Message, kNote4);
	EXPECT_EQ(notes[0].m_Key.rfind("[l.", 0), 0u);
	EXPECT_NE(notes[0].m_Key.find("] @ "), std::string::npos);
	EXPECT_NE(notes[0].m_Key.find("cbvm_stream_copier"), std::string::npos);
}

TEST_F(CBVMStreamCopier, Float3LoadsByStride)
{
	// Stride 16: x y z of each slot, silently and without the flag.
	LoadStream<true>(kFloat3Row, m_Dst, m_Src, 16, 9);
	for (u32 i = 0; i < 9; ++i)
	{
		for (u32 c = 0; c < 3; ++c)
			EXPECT_EQ(F(m_Dst, 3 * i + c), float(4 * i + c));
	}
	EXPECT_EQ(m_Dst[9 * 12], 0xCD);
	EXPECT_EQ(Counters().m_Flags, 0u);
	EXPECT_TRUE(Notes().empty());

	// Any bits, NaN payloads included, move as they are.
	for (u32 i = 0; i < 64; ++i)
		WriteU32(m_Src + 4 * i, i % 3 == 0 ? 0x7F800001u + i : 0xFFC00000u ^ (i * 0x9E3779B9u));
	for (u32 n : { 1u, 4u, 7u, 13u })
	{
		memset(m_Dst, 0xCD, sizeof(m_Dst));
		LoadStream<true>(kFloat3Row, m_Dst, m_Src, 16, n);
		for (u32 i = 0; i < n; ++i)
			EXPECT_EQ(memcmp(m_Dst + 12 * i, m_Src + 16 * i, 12), 0) << n << " " << i;
		EXPECT_EQ(m_Dst[12 * n], 0xCD);
	}

	for (u32 i = 0; i < 64; ++i)
		SetF(m_Src, i, float(i));

	// Stride 20: per element, noted.
	LoadStream<true>(kFloat3Row, m_Dst, m_Src, 20, 5);
	for (u32 i = 0; i < 5; ++i)
		EXPECT_EQ(F(m_Dst, 3 * i + 2), float(5 * i + 2));
	ASSERT_EQ(Notes().size(), 1u);
	EXPECT_EQ(Notes()[0].m_Message, kNote12);
	EXPECT_EQ(Counters().m_Counter0, 1u);
	EXPECT_EQ(Counters().m_Flags, 0u);
}

TEST_F(CBVMStreamCopier, EachClassHasOneKeySharedByLoadsAndStores)
{
	LoadStream<true>(kFloatRow, m_Dst, m_Src, 12, 3);
	LoadStream<true>(kFloat2Row, m_Dst, m_Src, 12, 3);
	LoadStream<true>(kFloat3Row, m_Dst, m_Src, 24, 3);
	LoadStream<true>(kFloat4Row, m_Dst, m_Src, 32, 3);
	// Stores of the same classes: counted, but no new key.
	StoreStream<true>(kFloatRow, m_Dst, 12, m_Src, 4, 3);
	StoreStream<true>(kFloat2Row, m_Dst, 12, m_Src, 8, 3);
	StoreStream<true>(kFloat3Row, m_Dst, 24, m_Src, 12, 3);
	StoreStream<true>(BaseType_Quaternion + 1, m_Dst, 32, m_Src, 16, 3);
	EXPECT_EQ(Counters().m_Counter0, 8u);
	std::vector<SNote>	notes = Notes();
	ASSERT_EQ(notes.size(), 4u);
	std::vector<std::string>	messages, keys;
	for (const SNote &n : notes)
	{
		messages.push_back(n.m_Message);
		keys.push_back(n.m_Key);
		EXPECT_EQ(n.m_Hits, 2);
	}
	std::sort(messages.begin(), messages.end());
	std::vector<std::string>	expected = { kNote12, kNote16, kNote4, kNote8 };
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(messages, expected);
	std::sort(keys.begin(), keys.end());
	EXPECT_EQ(std::unique(keys.begin(), keys.end()), keys.end());
}

TEST_F(CBVMStreamCopier, EmptyCopiesStillNoteTheirStride)
{
	LoadStream<true>(kFloatRow, m_Dst, nullptr, 4, 0);
	LoadStream<true>(kFloat4Row, m_Dst, m_Src, 20, 0);
	EXPECT_EQ(m_Dst[0], 0xCD);
	EXPECT_EQ(Counters().m_Counter0, 1u);
	ASSERT_EQ(Notes().size(), 1u);
	EXPECT_EQ(Notes()[0].m_Message, kNote16);
}

TEST_F(CBVMStreamCopier, TwelveByteFillCountsItsUnalignedHead)
{
	// From a 16-byte boundary + offset, the head elements written singly.
	const struct { u32 m_Offset; u32 m_Head; } cases[] = { { 0, 0 }, { 4, 1 }, { 8, 2 }, { 12, 3 }, { 1, 11 } };
	SetF(m_Src, 0, 1.0f);
	SetF(m_Src, 1, 2.0f);
	SetF(m_Src, 2, 3.0f);
	for (const auto &c : cases)
	{
		Counters().Clear();
		memset(m_Dst, 0xCD, sizeof(m_Dst));
		LoadStream<true>(kFloat3Row, m_Dst + c.m_Offset, m_Src, 0, 11);
		EXPECT_EQ(Counters().m_Counter2, c.m_Head) << c.m_Offset;
		EXPECT_EQ(Counters().m_Flags, 0u);
		for (u32 i = 0; i < 11; ++i)
		{
			for (u32 k = 0; k < 3; ++k)
				EXPECT_EQ(F(m_Dst + c.m_Offset, 3 * i + k), float(k + 1)) << c.m_Offset << " " << i;
		}
		EXPECT_EQ(m_Dst[c.m_Offset + 132], 0xCD);
		if (c.m_Offset != 0)
		{
			EXPECT_EQ(m_Dst[c.m_Offset - 1], 0xCD);
		}
	}
	// The store's fill of a packed stream follows the same rule.
	Counters().Clear();
	StoreStream<true>(kFloat3Row, m_Dst + 4, 12, m_Src, 0, 8);
	EXPECT_EQ(Counters().m_Counter2, 1u);
	// The uncounted copier writes the same bytes and counts nothing.
	Counters().Clear();
	LoadStream<false>(kFloat3Row, m_Dst + 8, m_Src, 0, 8);
	EXPECT_EQ(Counters().m_Counter2, 0u);
	EXPECT_EQ(F(m_Dst + 8, 23), 3.0f);
}

TEST_F(CBVMStreamCopier, BooleansConvertBetweenBytesAndLanes)
{
	const u8	bytes[8] = { 0xFF, 0x00, 0x01, 0xFF, 0x00, 0xFF, 0x00, 0x01 };
	LoadStream<true>(BaseType_Bool4 + 1, m_Dst, bytes, 4, 2);
	const s32	lanes[8] = { -1, 0, 1, -1, 0, -1, 0, 1 };
	EXPECT_EQ(memcmp(m_Dst, lanes, 32), 0);
	EXPECT_EQ(Counters().m_Flags, 0u);

	// Stride 0 repeats the first element; any other stride is read as is.
	LoadStream<true>(BaseType_Bool2 + 1, m_Dst, bytes, 0, 3);
	const s32	repeated[6] = { -1, 0, -1, 0, -1, 0 };
	EXPECT_EQ(memcmp(m_Dst, repeated, 24), 0);
	LoadStream<true>(BaseType_Bool + 1, m_Dst, bytes, 3, 3);
	const s32	strided[3] = { -1, -1, 0 };
	EXPECT_EQ(memcmp(m_Dst, strided, 12), 0);

	// Stores write the low byte of each lane at element i x stride.
	u8	out[16];
	memset(out, 0xCD, sizeof(out));
	StoreStream<true>(BaseType_Bool2 + 1, out, 8, reinterpret_cast<const u8*>(lanes), 8, 2);
	const u8	expected[16] = { 0xFF, 0x00, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0x01, 0xFF, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD };
	EXPECT_EQ(memcmp(out, expected, 16), 0);
	EXPECT_TRUE(Notes().empty());
	EXPECT_EQ(Counters().m_Counter0, 0u);
}

TEST_F(CBVMStreamCopier, StorePaths)
{
	// A uniform float into a packed stream: filled, flag 4, no note.
	SetF(m_Src, 0, 9.0f);
	StoreStream<true>(kFloatRow, m_Dst, 4, m_Src, 0, 6);
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(F(m_Dst, i), 9.0f);
	EXPECT_EQ(F(m_Dst, 6) == 9.0f, false);
	EXPECT_EQ(Counters().m_Flags, kCopierStridedFlag);
	EXPECT_TRUE(Notes().empty());

	// A uniform float3 into 16-byte slots: x y z 0.
	memset(m_Dst, 0xCD, sizeof(m_Dst));
	SetF(m_Src, 0, 1.0f);
	SetF(m_Src, 1, 2.0f);
	SetF(m_Src, 2, 3.0f);
	StoreStream<true>(kFloat3Row, m_Dst, 16, m_Src, 0, 5);
	for (u32 i = 0; i < 5; ++i)
	{
		EXPECT_EQ(F(m_Dst, 4 * i + 0), 1.0f);
		EXPECT_EQ(F(m_Dst, 4 * i + 1), 2.0f);
		EXPECT_EQ(F(m_Dst, 4 * i + 2), 3.0f);
		EXPECT_EQ(ReadU32(m_Dst + 16 * i + 12), 0u);
	}
	EXPECT_EQ(m_Dst[80], 0xCD);

	// A packed float3 register into 16-byte slots: x y z at each slot's start.
	memset(m_Dst, 0xCD, sizeof(m_Dst));
	StoreStream<true>(kFloat3Row, m_Dst, 16, m_Src, 12, 6);
	for (u32 i = 0; i < 6; ++i)
	{
		for (u32 c = 0; c < 3; ++c)
			EXPECT_EQ(F(m_Dst, 4 * i + c), F(m_Src, 3 * i + c));
	}
	EXPECT_EQ(m_Dst[96], 0xCD);
	EXPECT_TRUE(Notes().empty());
	EXPECT_EQ(Counters().m_Counter0, 0u);

	// A varying int into stride 12: one int every 12 bytes, noted.
	memset(m_Dst, 0xCD, sizeof(m_Dst));
	StoreStream<true>(BaseType_Int + 1, m_Dst, 12, m_Src, 4, 4);
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_EQ(F(m_Dst, 3 * i), F(m_Src, i));
		EXPECT_EQ(m_Dst[12 * i + 4], 0xCD);
	}
	ASSERT_EQ(Notes().size(), 1u);
	EXPECT_EQ(Notes()[0].m_Message, kNote4);

	// Handles are not stored; other types are not copied at all.
	memset(m_Dst, 0xCD, sizeof(m_Dst));
	StoreStream<true>(0, m_Dst, 8, m_Src, 8, 4);
	LoadStream<true>(BaseType_Double + 1, m_Dst, m_Src, 8, 4);
	LoadStream<true>(BaseType_UByte4 + 1, m_Dst, m_Src, 4, 4);
	EXPECT_EQ(m_Dst[0], 0xCD);
	// A handle load copies the one handle whatever the count.
	LoadStream<true>(0, m_Dst, m_Src + 8, 8, 10);
	EXPECT_EQ(memcmp(m_Dst, m_Src + 8, 8), 0);
	EXPECT_EQ(m_Dst[8], 0xCD);
}

TEST_F(CBVMStreamCopier, UintLoadsAndStoresLikeInt)
{
	for (u32 row = BaseType_UInt + 1; row <= BaseType_UInt4 + 1; ++row)
	{
		const u32	size = kTypeElementSize[row];
		memset(m_Dst, 0xCD, sizeof(m_Dst));
		LoadStream<true>(row, m_Dst, m_Src, size, 5);
		EXPECT_EQ(memcmp(m_Dst, m_Src, 5 * size), 0) << row;
		EXPECT_EQ(m_Dst[5 * size], 0xCD);
		u8	out[128];
		StoreStream<true>(row, out, size, m_Dst, size, 5);
		EXPECT_EQ(memcmp(out, m_Src, 5 * size), 0) << row;
	}
}

TEST_F(CBVMStreamCopier, GathersAddressTheStoredElementSize)
{
	const u32	indices[9] = { 3, 0, 3, 7, 1, 2, 6, 5, 4 };
	for (u32 row : { kFloatRow, kFloat2Row, kFloat3Row, kFloat4Row, u32(BaseType_Int4 + 1) })
	{
		const u32	size = kTypeElementSize[row];
		memset(m_Dst, 0xCD, sizeof(m_Dst));
		GatherStream(row, m_Dst, m_Src, indices, 9);
		for (u32 i = 0; i < 9; ++i)
			EXPECT_EQ(memcmp(m_Dst + i * size, m_Src + indices[i] * size, size), 0) << row << " " << i;
		EXPECT_EQ(m_Dst[9 * size], 0xCD);
	}
	// Bool2 elements {00 FF}, {01 00}, {FF FF}: element 2, then element 0.
	const u8	bytes[6] = { 0x00, 0xFF, 0x01, 0x00, 0xFF, 0xFF };
	const u32	pairs[2] = { 2, 0 };
	GatherStream(BaseType_Bool2 + 1, m_Dst, bytes, pairs, 2);
	const s32	expected[4] = { -1, -1, 0, -1 };
	EXPECT_EQ(memcmp(m_Dst, expected, 16), 0);
}
