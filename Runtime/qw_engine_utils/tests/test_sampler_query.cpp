// Sampling query records: construction, setters, sub-ranges (present views
// move, empty ones stay empty, value and indices of the target kept) and the
// typed zero fills by kind and stride.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "eu_sampler_query.h"

using namespace Flarewisp;

TEST(SamplerQuery, ConstructionAndSetters)
{
	int				source = 0;
	SSamplerQuery	q(&source, 7);
	EXPECT_EQ(q.m_Kind, 1u);
	EXPECT_EQ(q.m_Source, &source);
	EXPECT_EQ(q.m_Value, 7u);
	EXPECT_EQ(q.m_FirstIndex, kInvalidIndex);
	EXPECT_EQ(q.m_SecondIndex, kInvalidIndex);
	EXPECT_EQ(q.m_PrimaryView.m_Data, nullptr);

	float	a[8], b[6];
	q.SetPrimaryView4(SStridedView(a, 4, 8));
	EXPECT_EQ(q.m_Kind, 4u);
	EXPECT_EQ(q.m_Count, 4u);
	// Sets the secondary view and takes the count from it, 4 becoming 2, while the kind and the
	// primary view stay as SetPrimaryView4 left them.
	q.SetView(SStridedView(b, 2, 12));
	EXPECT_EQ(q.m_Kind, 4u);
	EXPECT_EQ(q.m_Count, 2u);
	EXPECT_EQ(q.m_PrimaryView.m_Data, a);
	EXPECT_EQ(q.m_SecondaryView.m_Data, b);
	q.SetIndexedView(SStridedView(b, 2, 12), 0);
	EXPECT_EQ(q.m_Kind, 0u);
}

TEST(SamplerQuery, SubRange)
{
	float			out[40];
	SSamplerQuery	q(nullptr, 3);
	q.SetPrimaryView1(SStridedView(out, 10, 16));
	q.m_SecondIndex = 2;
	SSamplerQuery	sub(nullptr, 99);
	// The target starts with a value and an index that differ from the source's, so the checks
	// below can tell copied fields from untouched ones.
	sub.m_FirstIndex = 5;
	SSamplerQuery::SubRange(sub, q, 4, 3);
	EXPECT_EQ(sub.m_Kind, 1u);
	EXPECT_EQ(sub.m_Count, 3u);
	// Element 4 at a stride of 16 bytes is 64 bytes in, which is 16 floats.
	EXPECT_EQ(sub.m_PrimaryView.m_Data, out + 16);
	EXPECT_EQ(sub.m_PrimaryView.m_Count, 3u);
	EXPECT_EQ(sub.m_PrimaryView.m_Stride, 16u);
	EXPECT_EQ(sub.m_SecondaryView.m_Data, nullptr) << "an empty view stays empty";
	EXPECT_EQ(sub.m_Value, 3u) << "a split query keeps its sampling mode";
	EXPECT_EQ(sub.m_FirstIndex, kInvalidIndex);
	EXPECT_EQ(sub.m_SecondIndex, 2u);
}

TEST(SamplerQuery, VertexStreamClear)
{
	struct SCase { u32 m_Kind; u32 m_Stride; u32 m_Cleared; };
	// Each row is kind, stride and bytes cleared per element. The stride matters as well as the
	// kind: kind 1 clears all 16 bytes at stride 16 but only 12 at stride 20. Kinds 0 and 7 clear
	// nothing.
	const SCase	cases[] = { { 1, 16, 16 }, { 1, 20, 12 }, { 2, 12, 12 }, { 4, 8, 8 }, { 4, 16, 8 }, { 3, 16, 16 }, { 5, 24, 16 }, { 0, 16, 0 }, { 7, 16, 0 } };
	for (const SCase &c : cases)
	{
		// A nonzero fill makes every untouched byte visible.
		std::vector<u8>	bytes(3 * c.m_Stride, 0xA5);
		SVertexStreamData	s;
		s.m_Kind = c.m_Kind;
		s.m_View = SStridedView(bytes.data(), 3, c.m_Stride);
		s.Clear();
		for (u32 i = 0; i < bytes.size(); ++i)
			EXPECT_EQ(bytes[i], (i % c.m_Stride) < c.m_Cleared ? 0 : 0xA5) << "kind " << c.m_Kind << " stride " << c.m_Stride << " byte " << i;
	}
	SVertexStreamData	empty;
	empty.m_Kind = 1;
	// A kind is set but there is no memory behind the view; the test passes if the call simply
	// returns.
	empty.Clear();
}
