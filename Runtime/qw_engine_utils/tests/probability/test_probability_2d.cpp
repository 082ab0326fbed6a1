/*
 * Checks two-dimensional sampling tables, which combine a marginal table over the row sums with
 * one table per row for the columns. The cumulative and alias forms are set up from row-major
 * weights, and both keep one row table more than the grid has rows. The tests compare totals,
 * marginals and rows, make sure that bad sizes and weights fail and leave the table empty, and
 * count seeded draws per cell.
 */
#include "probability_test_utils.h"
#include "eu_probability_function_2d.h"

#include <cmath>

using namespace Flarewisp;
using namespace Flarewisp::ProbabilityTest;

namespace
{
	struct SGridCase
	{
		const char			*m_Name;
		u32					m_Width, m_Height;
		std::vector<float>	m_Weights;
		std::vector<float>	m_Marginal;
		float				m_Total;
		bool				m_Uniform;
		// True where the weights of row y add up to zero; such a row stores no values at all.
		std::vector<bool>	m_RowEmpty;
	};
}

TEST(ProbabilityFunction2D, CumulativeGrids)
{
	// In the first grid the rows add up to 6 and 15, so the marginal is 0, 6 / 21, 1. It comes
	// again at the end so that the table must recover from the rows left empty by the all-zero
	// grid.
	const SGridCase	cases[] =
	{
		{ "uneven",		3, 2, { 1, 2, 3, 4, 5, 6 }, { 0, 6.0f / 21.0f, 1 }, 21, false, { false, false } },
		{ "uniform",	2, 2, { 1, 1, 1, 1 },	{ 0, 0.5f, 1 },	4, true,	{ false, false } },
		{ "zero row",	2, 2, { 1, 1, 0, 0 },	{ 0, 1, 1 },	2, false,	{ false, true } },
		{ "all zero",	2, 2, { 0, 0, 0, 0 },	{ 0, 0, 1 },	0, false,	{ true, true } },
		{ "uneven",		3, 2, { 1, 2, 3, 4, 5, 6 }, { 0, 6.0f / 21.0f, 1 }, 21, false, { false, false } },
	};
	CProbabilityFunction2D	table;		// reused: each set-up replaces the previous one
	for (const SGridCase &c : cases)
	{
		SCountingFunctor		functor(c.m_Weights);
		ASSERT_TRUE(table.Setup(c.m_Width, c.m_Height, &functor, 1.0f, 0.0f)) << c.m_Name;
		EXPECT_EQ(functor.m_Index, c.m_Weights.size()) << c.m_Name;
		EXPECT_EQ(table.Width(), c.m_Width);
		EXPECT_EQ(table.Height(), c.m_Height);
		EXPECT_EQ(table.Total(), c.m_Total) << c.m_Name;
		if (c.m_Total != 0.0f)
		{
			EXPECT_EQ(table.Uniform(), c.m_Uniform) << c.m_Name;
		}
		ASSERT_EQ(table.Rows().Count(), c.m_Height + 1);
		for (u32 y = 0; y < c.m_Height; ++y)
			EXPECT_EQ(table.Rows()[y].Count() == 0, bool(c.m_RowEmpty[y])) << c.m_Name << " row " << y;
		// The extra row at index Height repeats the last real row, values and total alike.
		EXPECT_EQ(Values(table.Rows()[c.m_Height]), Values(table.Rows()[c.m_Height - 1])) << c.m_Name;
		EXPECT_EQ(table.Rows()[c.m_Height].Total(), table.Rows()[c.m_Height - 1].Total());
		const std::vector<float>	m = Values(table.Marginal());
		ASSERT_EQ(m.size(), c.m_Marginal.size()) << c.m_Name;
		for (size_t i = 0; i < m.size(); ++i)
			EXPECT_FLOAT_EQ(m[i], c.m_Marginal[i]) << c.m_Name << " " << i;
	}
}

TEST(ProbabilityFunction2D, UniformSizesAndFailures)
{
	CProbabilityFunction2D	table;
	ASSERT_TRUE(table.SetupUniform(3, 2, 0.5f));
	EXPECT_EQ(table.Total(), 3.0f);
	EXPECT_TRUE(table.Uniform());
	EXPECT_EQ(table.Marginal().Total(), 3.0f);
	for (u32 y = 0; y < 3; ++y)
	{
		// Three cells of 0.5 give 1.5 per row; the loop also covers the repeated row, which the
		// grid total of 3 leaves out.
		EXPECT_EQ(table.Rows()[y].Total(), 1.5f);
		EXPECT_EQ(table.Rows()[y].Count(), 4u);
	}
	table.SetUserValue(5);
	EXPECT_EQ(table.Marginal().Extra(), 5u);
	EXPECT_EQ(table.Rows()[2].Extra(), 5u);

	// Sizes that are empty or cannot be addressed fail and leave the table empty.
	SCountingFunctor	functor({ 1, 2, 3 });
	// The third and fourth sizes wrap to 0 when one is added for the closing value or the extra
	// row; the last has 2^60 cells.
	const u32			bad[][2] = { { 0, 2 }, { 3, 0 }, { 0xFFFFFFFFu, 1 }, { 1, 0xFFFFFFFFu }, { 0x40000000u, 0x40000000u } };
	for (const auto &b : bad)
	{
		// Refilled each time so that the failing call has something to clear.
		ASSERT_TRUE(table.SetupUniform(3, 2, 0.5f));
		EXPECT_FALSE(table.SetupUniform(b[0], b[1], 1.0f)) << b[0] << "x" << b[1];
		EXPECT_EQ(table.Width(), 0u);
		EXPECT_EQ(table.Height(), 0u);
		EXPECT_EQ(table.Rows().Count(), 0u);
		EXPECT_TRUE(table.Uniform());
	}
	EXPECT_FALSE(table.Setup(3, 0, &functor, 1.0f, 0.0f));
	EXPECT_FALSE(table.Setup(0xFFFFFFFFu, 2, &functor, 1.0f, 0.0f));
	EXPECT_EQ(table.Rows().Count(), 0u);
}

TEST(ProbabilityFunction2D, SamplingFollowsTheGrid)
{
	const std::vector<float>	grid = { 1, 0, 3, 2, 5, 1 };	// 3 x 2
	SCountingFunctor			functor(grid);
	CProbabilityFunction2D		table;
	ASSERT_TRUE(table.Setup(3, 2, &functor, 1.0f, 0.0001f));
	CProbabilityFunction2D_O1	alias;
	// A larger 4 x 3 grid goes in first, so the 3 x 2 set-up has to shrink the table: three rows
	// remain, two plus the repeated one.
	const float					other[] = { 5, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2 };
	SLinearWeights				first = { other };
	ASSERT_TRUE(alias.Setup(4, 3, first.Callback()));		// replaced below
	SLinearWeights				lin = { grid.data() };
	ASSERT_TRUE(alias.Setup(3, 2, lin.Callback()));
	EXPECT_EQ(alias.Rows().Count(), 3u);
	EXPECT_EQ(lin.m_Index, 6u);
	EXPECT_EQ(alias.Total(), 12.0f);

	CMersenneTwisterRandomGenerators	rng(4321, 4321);
	std::vector<u32>					hits(6, 0), aliasHits(6, 0);
	for (u32 i = 0; i < kDraws; ++i)
	{
		u32	x, y;
		const float	u0 = rng.RandomFloat(), u1 = rng.RandomFloat();
		ASSERT_TRUE(table.Sample(u0, u1, x, y));
		++hits[y * 3 + x];
		// The alias form needs two numbers per level, four in all. It can share u0 and u1 with the
		// other table because each table's hits are judged on their own.
		const float	u2 = rng.RandomFloat(), u3 = rng.RandomFloat();
		ASSERT_TRUE(alias.Sample(u0, u1, u2, u3, x, y));
		++aliasHits[y * 3 + x];
	}
	ExpectProportions(hits, Proportions(grid), kDraws);
	ExpectProportions(aliasHits, Proportions(grid), kDraws);
}

TEST(ProbabilityFunction2D_O1, SingleCellAndUniform)
{
	CProbabilityFunction2D_O1	table;
	ASSERT_TRUE(table.SetupUniform(1, 1, 2.0f));
	ASSERT_EQ(table.Rows().Count(), 2u);
	for (u32 y = 0; y < 2; ++y)
	{
		ASSERT_EQ(table.Rows()[y].Count(), 1u);
		EXPECT_EQ(table.Rows()[y].Entries()[0].m_Probability, 1.0f);
		EXPECT_EQ(table.Rows()[y].Entries()[0].m_Alias, 0u);
	}
	ASSERT_EQ(table.Marginal().Count(), 1u);
	EXPECT_EQ(table.Marginal().Entries()[0].m_Probability, 1.0f);
	EXPECT_TRUE(table.Uniform());
	EXPECT_EQ(table.Total(), 2.0f);

	EXPECT_FALSE(table.SetupUniform(0, 3, 1.0f));
	EXPECT_EQ(table.Rows().Count(), 0u);

	// A non-finite row fails the whole set-up and leaves the table empty.
	const float		bad[] = { 1, 1, INFINITY, 1 };
	SLinearWeights	lin = { bad };
	// Row 0 is valid here; the failure in row 1 must still discard it.
	EXPECT_FALSE(table.Setup(2, 2, lin.Callback()));
	EXPECT_EQ(table.Height(), 0u);
	EXPECT_EQ(table.Rows().Count(), 0u);
	EXPECT_TRUE(table.Uniform());

	// Swap installs tables and hands back empty ones.
	CProbabilityFunction1D_O1						marginal;
	TProbabilityRows<CProbabilityFunction1D_O1>		rows;
	ASSERT_TRUE(marginal.SetupUniform(2, 1.0f));
	ASSERT_TRUE(rows.Resize(3));
	// Three row tables go with a height of 2, as after a set-up. The table was empty beforehand,
	// so marginal and rows come back empty.
	table.Swap(4, 2, true, marginal, rows, 8.0f);
	EXPECT_EQ(table.Rows().Count(), 3u);
	EXPECT_EQ(table.Marginal().Count(), 2u);
	EXPECT_EQ(rows.Count(), 0u);
	EXPECT_EQ(marginal.Count(), 0u);
}
