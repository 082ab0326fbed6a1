// Skinning streams: index width choice, the bone-count and count-mismatch
// refusals, influence counts with and without ranges, copies and weight checks.
#include "deformer_test_utils.h"
#include "ge_skinning_streams.h"
#include "containers_failing_alloc.h"

#include <cstring>
#include <vector>

using namespace Flarewisp;
namespace { class CSkinningStreamsTest : public DeformerTest::CDeformerTest {}; }

namespace
{
	// The view points into the vector and owns nothing, so the vector must stay alive and
	// unresized while the view is used. T follows the vector, which lets the same helper serve the
	// u8, u16 and u32 indices of these tests.
	template<typename T>
	TMemoryView<const T>	View(const std::vector<T> &v) { return TMemoryView<const T>(v.data(), u32(v.size())); }

	// Deletes the streams when the block ends, also when a failed ASSERT leaves the test early.
	// One holder per object: a copy would delete the same pointer a second time.
	struct SOwned
	{
		CBaseSkinningStreams	*m_Ptr;
		explicit SOwned(CBaseSkinningStreams *p) : m_Ptr(p) {}
		~SOwned() { Mem::Delete(m_Ptr); }
		CBaseSkinningStreams	*operator->() const { return m_Ptr; }
	};
}

TEST_F(CSkinningStreamsTest, IndexWidthFollowsLargestBoneIndex)
{
	// Values on both sides of each width limit: 255 is the last index that fits 8 bits, 256 the
	// first that needs 16, and 65535 the last that fits 16.
	struct { u32 m_Largest; u32 m_IndexSize; } const	cases[] = { { 0, 1 }, { 255, 1 }, { 256, 2 }, { 65535, 2 } };
	for (const auto &c : cases)
	{
		// Four pairs over two vertices, so two influences for each vertex. The largest index sits
		// in the second place, so a scan that looked only at the first or last entry would miss
		// it.
		const std::vector<u32>		indices = { 0, c.m_Largest, 1, 2 };
		const std::vector<float>	weights = { 0.5f, 0.5f, 0.75f, 0.25f };
		// The last argument, the largest bone index given by the caller, is 0 here, yet the width
		// still has to come out right for 256. The indices themselves are therefore scanned.
		SOwned	s(CBaseSkinningStreams::Create(2, View(weights), View(indices), {}, 0));
		ASSERT_NE(s.m_Ptr, nullptr) << c.m_Largest;
		EXPECT_EQ(s->m_IndexSize, c.m_IndexSize);
		// The size is in bytes: four indices take 4 bytes at 8 bits and 8 bytes at 16 bits.
		EXPECT_EQ(s->IndexDataSize(), 4 * c.m_IndexSize);
		EXPECT_EQ(s->m_Count, 4u);
		EXPECT_EQ(s->m_MaxInfluences, 2u);
		// Weights and indices must each start on a 64-byte boundary.
		EXPECT_EQ(reinterpret_cast<uintptr_t>(s->m_Weights) % 64, 0u);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(s->m_Indices) % 64, 0u);
		EXPECT_EQ(0, memcmp(s->m_Weights, weights.data(), 16));
		for (u32 i = 0; i < 4; ++i)
		{
			// IndexData() gives single bytes, so 16-bit indices have to be read through a u16
			// pointer. Reading index 256 by bytes would yield half of a value.
			const u32	stored = c.m_IndexSize == 1 ? s->IndexData()[i] : reinterpret_cast<const u16*>(s->m_Indices)[i];
			EXPECT_EQ(stored, indices[i]);
		}
	}
}

TEST_F(CSkinningStreamsTest, RefusesTooManyBonesAndIndicesTheGivenWidthCannotHold)
{
	// Four weights for the one vertex of the cases below, which keeps the counts equal so that
	// only the bone index decides the result.
	const std::vector<float>	weights(4, 0.25f);
	{
		QwTest::CScopedCapture	capture;
		const std::vector<u32>	indices = { 0, 65536, 1, 2 };
		EXPECT_EQ(CBaseSkinningStreams::Create(1, View(weights), View(indices), {}, 0), nullptr);
		// Bones are numbered from 0, so 65536 bones end at index 65535 and index 65536 is the
		// first one refused. The given value was 0, so both numbers in the text are the computed
		// one.
		EXPECT_TRUE(Logged(capture, LogLevel_Error, "mesh has more than 65536 bones: 65536 (00010000) max referenced bone index (actual computed max = 65536 (00010000))"));
	}
	{
		QwTest::CScopedCapture	capture;
		const std::vector<u32>	indices = { 0, 9, 1, 2 };
		// The real indices end at 9 and would fit 8 bits, but the given 70000 is refused on its
		// own. The message then shows the two values apart.
		EXPECT_EQ(CBaseSkinningStreams::Create(1, View(weights), View(indices), {}, 70000), nullptr);
		EXPECT_TRUE(Logged(capture, LogLevel_Error, "mesh has more than 65536 bones: 70000 (00011170) max referenced bone index (actual computed max = 9 (00000009))"));
	}
	{
		// A given largest index below a real one is trusted while the index
		// fits the width it chooses: exact 8-bit indices.
		const std::vector<u32>	indices = { 0, 250, 1, 2 };
		// The given 200 selects 8-bit indices, and 250 is still below 256, so it is stored whole.
		SOwned	s(CBaseSkinningStreams::Create(1, View(weights), View(indices), {}, 200));
		ASSERT_NE(s.m_Ptr, nullptr);
		EXPECT_EQ(s->m_IndexSize, 1u);
		EXPECT_EQ(s->IndexData()[1], 250u);
	}
	{
		// One that does not fit would be cut and rebind its vertices to another bone.
		QwTest::CScopedCapture	capture;
		const std::vector<u32>	indices = { 0, 300, 1, 2 };
		// The given 200 again selects 8 bits, but 300 would be stored as 300 - 256 = 44, which is
		// a different bone.
		EXPECT_EQ(CBaseSkinningStreams::Create(1, View(weights), View(indices), {}, 200), nullptr);
		EXPECT_TRUE(Logged(capture, LogLevel_Error, "bone index 300 does not fit the 8-bit indices of the given largest bone index 200: skinning refused"));
	}
	{
		// A larger given index widens the indices.
		const std::vector<u32>	indices = { 0, 9, 1, 2 };
		SOwned	s(CBaseSkinningStreams::Create(1, View(weights), View(indices), {}, 1000));
		ASSERT_NE(s.m_Ptr, nullptr);
		// 1000 does not fit 8 bits, so two bytes are used although the largest real index is 9.
		EXPECT_EQ(s->m_IndexSize, 2u);
	}
}

TEST_F(CSkinningStreamsTest, CountMismatchEmptyAndZeroVertices)
{
	QwTest::CScopedCapture	capture;
	const std::vector<float>	weights(300, 0.5f);
	const std::vector<u32>		indices(299, 1);
	// 300 weights would match 150 vertices of two influences, but one index is missing. The counts
	// are compared and the call refuses instead of dropping the odd weight.
	EXPECT_EQ(CBaseSkinningStreams::Create(150, View(weights), View(indices), {}, 0), nullptr);
	EXPECT_TRUE(Logged(capture, LogLevel_ErrorCritical, "mismatching bone weights and indices count: 300 / 299"));
	const std::vector<u8>		narrow(299, 1);
	// The typed Create makes the same check when the indices already have their final width. It
	// logs a message of its own, hence the total of two below.
	EXPECT_EQ(TSkinningStreams<u8>::Create(150, View(weights), View(narrow), {}), nullptr);
	EXPECT_EQ(capture->Messages().size(), 2u);

	// Drops the two messages above, so that the final check covers only the calls that must refuse
	// without logging.
	capture->Clear();
	EXPECT_EQ(CBaseSkinningStreams::Create(1, {}, {}, {}, 0), nullptr);
	// No vertices for the pairs: the per-vertex count is undefined, so nothing is built.
	const std::vector<u32>		two = { 1, 2 };
	// The temporary weight vector lives until the end of the full expression, so its view stays
	// valid during Create.
	EXPECT_EQ(CBaseSkinningStreams::Create(0, View(std::vector<float>{ 1.0f, 0.0f }), View(two), {}, 0), nullptr);
	EXPECT_TRUE(capture->Messages().empty());
}

TEST_F(CSkinningStreamsTest, InfluenceCountsWithAndWithoutRanges)
{
	{
		const std::vector<float>	weights(1000, 0.25f);
		const std::vector<u16>		indices(1000, 3);
		TSkinningStreams<u16>	*s = TSkinningStreams<u16>::Create(250, View(weights), View(indices), {});
		ASSERT_NE(s, nullptr);
		// Without a range table the influence count is a plain division: 1000 pairs / 250 vertices
		// = 4.
		EXPECT_EQ(s->m_MaxInfluences, 4u);
		EXPECT_EQ(s->m_InfluenceRanges, nullptr);
		EXPECT_EQ(s->IndexDataSize(), 2000u);
		Mem::Delete(s);
	}
	{
		const std::vector<float>	weights(470, 0.5f);
		const std::vector<u8>		indices(470, 1);
		// Entry k is the first vertex with k + 1 influences. Vertices 0 to 99 have one, 100 to 179
		// have two and 180 to 249 have three: 100 + 160 + 210 = 470 pairs, the length of both
		// arrays.
		const std::vector<u32>		ranges = { 0, 100, 180 };
		TSkinningStreams<u8>	*s = TSkinningStreams<u8>::Create(250, View(weights), View(indices), View(ranges));
		ASSERT_NE(s, nullptr);
		// With a table the largest influence count equals the number of ranges. Dividing 470 by
		// 250 would give 1.
		EXPECT_EQ(s->m_MaxInfluences, 3u);
		ASSERT_EQ(s->m_InfluenceRangeCount, 3u);
		EXPECT_EQ(std::vector<u32>(s->InfluenceRanges().begin(), s->InfluenceRanges().end()), ranges);
		EXPECT_EQ(s->IndexDataSize(), 470u);

		// The copy holds its own storage of the same width.
		SOwned	copy(s->Clone());
		// The source goes first, so that the checks below read only what the copy owns.
		Mem::Delete(s);
		ASSERT_NE(copy.m_Ptr, nullptr);
		EXPECT_EQ(copy->m_IndexSize, 1u);
		EXPECT_EQ(copy->m_Count, 470u);
		EXPECT_EQ(copy->m_VertexCount, 250u);
		EXPECT_EQ(copy->m_MaxInfluences, 3u);
		EXPECT_EQ(std::vector<u32>(copy->InfluenceRanges().begin(), copy->InfluenceRanges().end()), ranges);
		// The last weight and the last index show that the copy covers the full arrays.
		EXPECT_EQ(copy->m_Weights[469], 0.5f);
		EXPECT_EQ(copy->IndexData()[469], 1u);
	}
	{
		// A single range of 0 is no table.
		const std::vector<float>	weights(4, 0.5f);
		const std::vector<u32>		indices(4, 1);
		const std::vector<u32>		ranges = { 0 };
		// The table is dropped and the count comes from the division again, 4 pairs / 2 vertices =
		// 2. Read as a table, { 0 } would mean one influence for each vertex and would not match
		// four pairs.
		SOwned	s(CBaseSkinningStreams::Create(2, View(weights), View(indices), View(ranges), 0));
		ASSERT_NE(s.m_Ptr, nullptr);
		EXPECT_EQ(s->m_InfluenceRanges, nullptr);
		EXPECT_EQ(s->m_InfluenceRangeCount, 0u);
		EXPECT_EQ(s->m_MaxInfluences, 2u);
	}
}

TEST_F(CSkinningStreamsTest, CheckWeights)
{
	// Each row holds two vertices of two weights. A vertex is unsorted when a weight is larger
	// than the one before it, and not normalized when its sum is further from 1 than the
	// tolerance. Row 2 has the sums 0.9 and 1.0: one failure at 0.01, none at 0.2 in row 3. In row
	// 4, 0.2 before 0.3 is unsorted, and the sums 0.5 and 0 both fail.
	struct { std::vector<float> m_Weights; float m_Tolerance; u32 m_Unsorted; u32 m_NotNormalized; } const	cases[] =
	{
		{ { 0.75f, 0.25f, 0.25f, 0.75f }, 0.01f, 1, 0 },
		{ { 0.5f, 0.4f, 0.6f, 0.4f }, 0.01f, 0, 1 },
		{ { 0.5f, 0.4f, 0.6f, 0.4f }, 0.2f, 0, 0 },
		{ { 0.2f, 0.3f, 0.0f, 0.0f }, 0.01f, 1, 2 },
	};
	for (const auto &c : cases)
	{
		const std::vector<u32>	indices(4, 0);
		SOwned	s(CBaseSkinningStreams::Create(2, View(c.m_Weights), View(indices), {}, 0));
		ASSERT_NE(s.m_Ptr, nullptr);
		// The start value 99 is not an expected result, so a counter that CheckWeights leaves
		// unwritten shows up, also where 0 is expected.
		u32	unsorted = 99, notNormalized = 99;
		s->CheckWeights(unsorted, notNormalized, c.m_Tolerance);
		EXPECT_EQ(unsorted, c.m_Unsorted);
		EXPECT_EQ(notNormalized, c.m_NotNormalized);
	}
	// With a range table nothing is checked.
	const std::vector<float>	weights = { 0.1f, 0.2f, 0.3f };
	const std::vector<u32>		indices(3, 0);
	const std::vector<u32>		ranges = { 0, 1 };
	// The table { 0, 1 } gives vertex 0 one weight and vertex 1 two, three in total. Those weights
	// are neither normalized nor sorted, so the zeros below come from the skipped check.
	SOwned	s(CBaseSkinningStreams::Create(2, View(weights), View(indices), View(ranges), 0));
	ASSERT_NE(s.m_Ptr, nullptr);
	u32	unsorted = 99, notNormalized = 99;
	s->CheckWeights(unsorted, notNormalized, 0.01f);
	EXPECT_EQ(unsorted, 0u);
	EXPECT_EQ(notNormalized, 0u);
}

TEST_F(CSkinningStreamsTest, FailedAllocationsReleaseEverything)
{
	const std::vector<float>	weights(64, 0.5f);
	const std::vector<u32>		indices(64, 7);
	// Ten vertices with one influence and 27 with two make 10 + 54 = 64 pairs, so the input is
	// valid and only the allocations can make Create fail.
	const std::vector<u32>		ranges = { 0, 10 };
	// The object, the ranges, the weights and the indices: four allocations.
	for (u32 failAfter = 0; failAfter <= 4; ++failAfter)
	{
		// Declared outside the inner block because the result is checked after the failing
		// allocator is gone. The checks and the delete then run with normal allocation.
		CBaseSkinningStreams	*s = nullptr;
		{
			CScopedFailingAlloc	failing(failAfter, 0);
			s = CBaseSkinningStreams::Create(37, View(weights), View(indices), View(ranges), 0);
		}
		// With 0 to 3 allocations let through, one of the four is still missing and the result
		// must be null. With 4 the object must be complete.
		EXPECT_EQ(s != nullptr, failAfter == 4) << failAfter;
		if (s != nullptr)
		{
			EXPECT_EQ(s->m_Count, 64u);
			Mem::Delete(s);
		}
	}
}
