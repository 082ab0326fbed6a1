/*
 * Builds density tables from small weight images and checks them record by record. Build turns an
 * image into a tree of cuts stored in one array, where links lead from a cut to its halves. The
 * tests trace small trees by hand, check refused input and the uniform fallback, follow storage
 * handed over through Swap, and verify the links of a larger image.
 */
#include <gtest/gtest.h>

#include "eu_density_table.h"

#include <string.h>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Gives access to the sign bit, which tells the axis of a cut.
	u32		Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }

	struct SCutExpect
	{
		u32		m_Links;
		float	m_Split;		// magnitude
		bool	m_AxisY;
		float	m_Middle;
		float	m_Lower;
		float	m_Upper;
	};

	struct SDensityCase
	{
		const char				*m_Name;
		u32						m_Width, m_Height;
		std::vector<float>		m_Weights;
		float					m_Precision;
		float					m_Total;
		std::vector<SCutExpect>	m_Cuts;
	};
}

TEST(DensityTable, BuildsTheSplitTree)
{
	// For weights 1 and 3 the lower half holds 0.25 of the total, so the scales are 0.5 / 0.25 = 2
	// and 0.5 / 0.75. In "right link" the even left half needs no record, and the right half
	// starts one record on, written as 5.
	const SDensityCase	cases[] =
	{
		{ "x cut", 2, 1, { 1, 3 }, 1.0f, 4, { { 0, 0.25f, false, 0.5f, 2.0f, 0.5f / 0.75f } } },
		{ "y cut", 1, 2, { 1, 3 }, 1.0f, 4, { { 0, 0.25f, true, 0.5f, 2.0f, 0.5f / 0.75f } } },
		{ "negative counts by magnitude", 2, 1, { -1, 3 }, 1.0f, 4, { { 0, 0.25f, false, 0.5f, 2.0f, 0.5f / 0.75f } } },
		{ "left column only", 2, 2, { 1, 0, 0, 0 }, 1.0f, 1,
			{ { kDensityLeftLink, 1.0f, false, 0.5f, 0.5f, 0.0f }, { 0, 1.0f, true, 0.5f, 0.5f, 0.0f } } },
		{ "right link", 4, 1, { 1, 1, 1, 5 }, 1.0f, 8,
			{ { 5, 0.25f, false, 0.5f, 2.0f, 0.5f / 0.75f }, { 0, 0.5f + 0.5f * (1.0f / 6.0f), false, 0.75f, 3.0f, 0.5f / (5.0f / 6.0f) } } },
	};
	for (const SDensityCase &c : cases)
	{
		SDensityTable	table;
		ASSERT_TRUE(table.Build(c.m_Width, c.m_Height, c.m_Weights.data(), c.m_Weights.size(), c.m_Width, c.m_Precision)) << c.m_Name;
		EXPECT_EQ(table.m_Total, c.m_Total) << c.m_Name;
		EXPECT_EQ(table.m_Width, c.m_Width);
		EXPECT_EQ(table.m_Height, c.m_Height);
		ASSERT_EQ(table.m_Count, c.m_Cuts.size()) << c.m_Name;
		for (u32 i = 0; i < table.m_Count; ++i)
		{
			const SDensityCut	&cut = table.m_Items[i];
			const SCutExpect	&e = c.m_Cuts[i];
			EXPECT_EQ(cut.m_Links, e.m_Links) << c.m_Name << " " << i;
			// The sign of m_Split marks a cut along y, and its magnitude is compared separately.
			EXPECT_EQ((Bits(cut.m_Split) >> 31) != 0, e.m_AxisY) << c.m_Name << " " << i;
			EXPECT_FLOAT_EQ(cut.m_Split < 0 ? -cut.m_Split : cut.m_Split, e.m_Split) << c.m_Name << " " << i;
			EXPECT_FLOAT_EQ(cut.m_Middle, e.m_Middle) << c.m_Name << " " << i;
			EXPECT_FLOAT_EQ(cut.m_LowerScale, e.m_Lower) << c.m_Name << " " << i;
			EXPECT_FLOAT_EQ(cut.m_UpperScale, e.m_Upper) << c.m_Name << " " << i;
		}
	}
}

TEST(DensityTable, FailuresAndUniformFallback)
{
	// Equal weights leave nothing to cut at any precision, so Build refuses and leaves no records.
	const float	even[] = { 2, 2 };
	const float	skew[] = { 1, 1, 1, 5 };
	SDensityTable	table;
	for (float precision : { 0.0f, 0.5f, 1.0f })
	{
		EXPECT_FALSE(table.Build(2, 1, even, 2, 2, precision)) << precision;
		EXPECT_EQ(table.m_Count, 0u);
	}
	EXPECT_FALSE(table.Build(4, 1, skew, 4, 4, 0.0f));	// every cut between texels collapses

	struct SBad { const char *m_Name; u32 m_W, m_H; const float *m_Data; u64 m_Count; u32 m_Stride; };
	// With stride 3, the second row of two would end at weight 5 of 4. In "huge" the cell count is
	// 2^32, which wraps to 0 in 32 bits.
	const SBad	bad[] =
	{
		{ "1x1", 1, 1, even, 2, 1 },
		{ "null", 2, 1, nullptr, 2, 2 },
		{ "no weights", 2, 1, even, 0, 2 },
		{ "too few", 2, 2, skew, 3, 2 },
		{ "stride past the end", 2, 2, skew, 4, 3 },
		{ "stride below width", 2, 2, skew, 4, 1 },
		{ "huge", 0x10000u, 0x10000u, skew, 4, 0x10000u },
	};
	for (const SBad &b : bad)
		EXPECT_FALSE(table.Build(b.m_W, b.m_H, b.m_Data, b.m_Count, b.m_Stride, 1.0f)) << b.m_Name;

	ASSERT_TRUE(table.SetupUniform(2, 1, 2.0f));
	ASSERT_EQ(table.m_Count, 1u);
	EXPECT_EQ(table.m_Items[0].m_Links, 0u);
	EXPECT_EQ(table.m_Items[0].m_Split, 0.0f);
	EXPECT_EQ(table.m_Items[0].m_LowerScale, 1.0f);
	EXPECT_EQ(table.m_Items[0].m_UpperScale, 1.0f);
	EXPECT_EQ(table.m_Total, 4.0f);
	// The cell count is a 64-bit product.
	ASSERT_TRUE(table.SetupUniform(0x10000u, 0x10000u, 1.0f));
	EXPECT_EQ(table.m_Total, 4294967296.0f);

	// The array is detached from the other table first, so that two tables never hold it at once.
	// Swap then takes it over and leaves the locals empty. The weights used are 1 and 5, hence the
	// total of 6.
	SDensityCut	*items = nullptr;
	u32			count = 0, capacity = 0;
	SDensityTable	other;
	ASSERT_TRUE(other.Build(2, 1, skew + 2, 2, 2, 1.0f));
	items = other.m_Items;
	count = other.m_Count;
	capacity = other.m_Capacity;
	other.m_Items = nullptr;
	other.m_Count = other.m_Capacity = 0;
	table.Swap(2, 1, items, count, capacity, 6.0f);
	EXPECT_EQ(items, nullptr);
	EXPECT_EQ(count, 0u);
	EXPECT_EQ(table.m_Count, 1u);
	EXPECT_EQ(table.m_Total, 6.0f);
	table.Clear();
	EXPECT_EQ(table.m_Items, nullptr);
	EXPECT_EQ(table.m_Width, 0u);
}

TEST(DensityTable, LargerImagesWalkConsistently)
{
	// Every record's right link points inside the table and past its left subtree.
	const u32			w = 37, h = 23;
	std::vector<float>	weights(w * h);
	// A repeating pattern of whole weights from 0 to 12, zeros included.
	for (u32 i = 0; i < weights.size(); ++i)
		weights[i] = float((i * 7919u) % 13u);
	SDensityTable	table;
	ASSERT_TRUE(table.Build(w, h, weights.data(), weights.size(), w, 0.9f));
	double	sum = 0.0;
	for (float x : weights)
		sum += x;
	EXPECT_NEAR(table.m_Total, sum, 1e-3 * sum);
	for (u32 i = 0; i < table.m_Count; ++i)
	{
		const u32	links = table.m_Items[i].m_Links;
		const u32	dist = links & ~kDensityLeftLink;
		if ((links & kDensityLeftLink) != 0)
		{
			EXPECT_LT(i + 1, table.m_Count);
		}
		if (dist != 0)
		{
			EXPECT_EQ(dist % 5u, 0u);
			EXPECT_LT(i + dist / 5u, table.m_Count);
			// A left half occupies the very next record, so the right one must then lie at least
			// two records on.
			EXPECT_GT(dist / 5u, (links & kDensityLeftLink) != 0 ? 1u : 0u);
		}
		EXPECT_GE(table.m_Items[i].m_LowerScale, 0.0f);
		EXPECT_GE(table.m_Items[i].m_UpperScale, 0.0f);
	}
}
