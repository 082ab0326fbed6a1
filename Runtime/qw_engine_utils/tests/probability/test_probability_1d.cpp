/*
 * Checks two tables that draw an element index in proportion to its weight: a cumulative one,
 * holding n + 1 rising values for n weights, and an alias one, holding a probability and an alias
 * per element. Literal cases fix table contents, totals and flags, including set-ups that are
 * empty or fail. Seeded draws are counted against the weights, and for random weight sets each
 * element's probability is worked back out of the stored table, without draws.
 */
#include "probability_test_utils.h"

#include <cmath>

using namespace Flarewisp;
using namespace Flarewisp::ProbabilityTest;

namespace
{
	// One set-up and its expected result; m_Table has one value more than m_Weights, since element
	// i owns the interval between values i and i + 1.
	struct SCumulativeCase
	{
		const char			*m_Name;
		std::vector<float>	m_Weights;
		// Weights below this count as zero: with 0.5, the weights 0.25, 2, 2 give the table 0, 0,
		// 0.5, 1 and the total 4.
		float				m_MinWeight;
		// Left empty when only the end values and flags are checked; the total is then not
		// compared either.
		std::vector<float>	m_Table;
		float				m_Total;
		bool				m_Uniform;
	};

	// Moves f up by n representable floats. From 3 one step is 2^-22, so 60 steps add about
	// 0.000014, and the set-up must still take such weights for equal.
	float	UlpsAbove(float f, int n)
	{
		for (int i = 0; i < n; ++i)
			f = std::nextafter(f, 1e30f);
		return f;
	}
}

TEST(ProbabilityFunction1D, CumulativeTables)
{
	const float	third = 1.0f / 3.0f;
	const SCumulativeCase	cases[] =
	{
		{ "spread",			{ 1, 1, 2 },			0.0f, { 0, 0.25f, 0.5f, 1 },				4, false },
		{ "equal",			{ 3, 3, 3 },			0.0f, { 0, third, 2 * third, 1 },			9, true },
		{ "nearly equal",	{ 3, UlpsAbove(3, 5), UlpsAbove(3, 60) }, 0.0f, {},				0, true },
		{ "all zero",		{ 0, 0 },				0.0f, { 0, 0, 1 },						0, true },
		{ "dropped middle",	{ 1, -1, 1 },			0.0f, { 0, 0.5f, 0.5f, 1 },				2, false },
		{ "dropped first",	{ 0.25f, 2, 2 },		0.5f, { 0, 0, 0.5f, 1 },					4, false },
		{ "dropped last",	{ 2, 2, 0.25f },		0.5f, { 0, 0.5f, 1, 1 },					4, false },
		{ "single",			{ 5 },					0.0f, { 0, 1 },							5, true },
		{ "nan dropped",	{ NAN, 1 },				0.0f, { 0, 0, 1 },						1, false },
		{ "infinite",		{ 1, INFINITY, 1 },		0.0f, { 0, third, 2 * third, 1 },			3, true },
	};
	for (const SCumulativeCase &c : cases)
	{
		SCountingFunctor		functor(c.m_Weights);
		CProbabilityFunction1D	table;
		// Set before Setup to show that building the table leaves the user value alone.
		ProbabilityFunction1D::SetUserValue(table, 77);
		ASSERT_TRUE(ProbabilityFunction1D::Setup(table, u32(c.m_Weights.size()), &functor, 1.0f, c.m_MinWeight)) << c.m_Name;
		EXPECT_EQ(functor.m_Index, c.m_Weights.size()) << c.m_Name;
		EXPECT_EQ(ProbabilityFunction1D::IsUniform(table), c.m_Uniform) << c.m_Name;
		EXPECT_EQ(ProbabilityFunction1D::UserValue(table), 77u) << c.m_Name;
		const std::vector<float>	v = Values(table);
		ASSERT_EQ(v.size(), c.m_Weights.size() + 1) << c.m_Name;
		EXPECT_EQ(v.front(), 0.0f) << c.m_Name;
		EXPECT_EQ(v.back(), 1.0f) << c.m_Name;
		if (c.m_Table.empty())
			continue;
		EXPECT_FLOAT_EQ(table.Total(), c.m_Total) << c.m_Name;
		for (size_t i = 0; i < v.size(); ++i)
			EXPECT_FLOAT_EQ(v[i], c.m_Table[i]) << c.m_Name << " value " << i;
	}
}

TEST(ProbabilityFunction1D, EmptyAndReusedTables)
{
	CProbabilityFunction1D	table;
	SCountingFunctor		none({});
	// No element: the single value 1.0, total 0, and nothing to draw.
	EXPECT_TRUE(ProbabilityFunction1D::Setup(table, 0, &none, 1.0f, 0.0f));
	EXPECT_EQ(Values(table), (std::vector<float>{ 1 }));
	EXPECT_EQ(table.Total(), 0.0f);
	EXPECT_TRUE(ProbabilityFunction1D::IsUniform(table));
	EXPECT_EQ(ProbabilityFunction1D::SampleCumulative(table, 0.5f), CGuid::INVALID);
	CProbabilityFunction1D	lone;
	ASSERT_TRUE(ProbabilityFunction1D::CopyFrom(lone, table));
	EXPECT_EQ(Values(lone), (std::vector<float>{ 1 }));

	// A second set-up replaces the first completely.
	SCountingFunctor	a({ 1, 2, 3, 4, 5, 6 }), b({ 2, 2 });
	ASSERT_TRUE(ProbabilityFunction1D::Setup(table, 6, &a, 1.0f, 0.0f));
	ASSERT_TRUE(ProbabilityFunction1D::Setup(table, 2, &b, 1.0f, 0.0f));
	EXPECT_EQ(Values(table), (std::vector<float>{ 0, 0.5f, 1 }));
	EXPECT_EQ(table.Total(), 4.0f);
	EXPECT_TRUE(ProbabilityFunction1D::IsUniform(table));

	// Copy keeps the destination's own total; Swap installs another storage.
	CProbabilityFunction1D	copy;
	ASSERT_TRUE(ProbabilityFunction1D::CopyFrom(copy, table));
	EXPECT_EQ(Values(copy), Values(table));
	EXPECT_TRUE(ProbabilityFunction1D::CopyFrom(copy, copy));
	EXPECT_EQ(Values(copy), Values(table));
	// A table never set up holds no value at all, unlike one set up with zero elements, which
	// holds one.
	CProbabilityFunction1D	empty;
	EXPECT_TRUE(ProbabilityFunction1D::CopyFrom(copy, empty));
	EXPECT_EQ(copy.Count(), 0u);
	EXPECT_TRUE(ProbabilityFunction1D::CopyFrom(copy, table));
	EXPECT_EQ(Values(copy), Values(table));

	CProbabilityFunction1D	loaded;
	ASSERT_TRUE(loaded.SetupUniform(4, 1.0f));
	// The flag and total come from the arguments, not from the storage: a uniform table goes in,
	// yet false and 12 are read back. The old three values are not handed to loaded.
	ProbabilityFunction1D::Swap(table, loaded, false, 12.0f);
	EXPECT_EQ(table.Count(), 5u);
	EXPECT_EQ(table.Total(), 12.0f);
	EXPECT_FALSE(ProbabilityFunction1D::IsUniform(table));
	EXPECT_EQ(loaded.Count(), 0u);
}

TEST(ProbabilityFunction1D, SamplingFollowsTheWeights)
{
	const std::vector<float>	sets[] = { { 1, 2, 3, 4 }, { 0.5f, 0, 7, 2.5f, 0 }, { 1, 1, 1 } };
	for (const std::vector<float> &weights : sets)
	{
		SCountingFunctor		functor(weights);
		CProbabilityFunction1D	table;
		ASSERT_TRUE(ProbabilityFunction1D::Setup(table, u32(weights.size()), &functor, 1.0f, 0.0001f));
		CMersenneTwisterRandomGenerators	rng(1234, 1234);
		std::vector<u32>					hits(weights.size(), 0);
		for (u32 i = 0; i < kDraws; ++i)
		{
			const u32	k = ProbabilityFunction1D::SampleCumulative(table, rng.RandomFloat());
			ASSERT_LT(k, weights.size());
			++hits[k];
		}
		ExpectProportions(hits, Proportions(weights), kDraws);
	}
}

TEST(ProbabilityFunction1D_O1, AliasTables)
{
	CProbabilityFunction1D_O1	table;
	const float					w13[] = { 1, 3 };
	SLinearWeights				lin = { w13 };
	ASSERT_TRUE(table.Setup(2, lin.Callback()));
	ASSERT_EQ(table.Count(), 2u);
	// The mean weight is 2, so element 0 fills 1 / 2 of its slot and gives the rest to element 1,
	// whose slot is full. Drawing 0 then has the chance 0.5 / 2 = 0.25, which is 1 of 4.
	EXPECT_EQ(table.Entries()[0].m_Probability, 0.5f);
	EXPECT_EQ(table.Entries()[0].m_Alias, 1u);
	EXPECT_EQ(table.Entries()[1].m_Probability, 1.0f);
	EXPECT_EQ(table.Entries()[1].m_Alias, 1u);
	EXPECT_FALSE(table.Uniform());
	EXPECT_EQ(table.Total(), 4.0f);
	for (u32 i = 0; i < 16; ++i)
		EXPECT_EQ(table.CountVector()[i], 2.0f);

	ASSERT_TRUE(table.SetupUniform(5, 0.7f));
	EXPECT_TRUE(table.Uniform());
	for (u32 i = 0; i < 5; ++i)
	{
		EXPECT_EQ(table.Entries()[i].m_Probability, 1.0f);
		EXPECT_EQ(table.Entries()[i].m_Alias, i);
	}

	// Zero elements are an error for SetupUniform but a valid, empty result for Setup.
	EXPECT_FALSE(table.SetupUniform(0, 1.0f));
	EXPECT_TRUE(table.Setup(0, lin.Callback()));
	EXPECT_EQ(table.Count(), 0u);
	EXPECT_EQ(table.Sample(0.5f, 0.5f), CGuid::INVALID);

	// A non-finite sum leaves an empty table, not entries without meaning.
	const float		bad[] = { 1, INFINITY, 2 };
	SLinearWeights	badLin = { bad };
	EXPECT_FALSE(table.Setup(3, badLin.Callback()));
	EXPECT_EQ(table.Count(), 0u);
	EXPECT_EQ(table.Total(), 0.0f);
	EXPECT_TRUE(table.Uniform());

	// Copy, move and swap.
	SLinearWeights	again = { w13 };
	ASSERT_TRUE(table.Setup(2, again.Callback()));
	table.SetUserValue(9);
	CProbabilityFunction1D_O1	copy, moved, other;
	ASSERT_TRUE(copy.CopyFrom(table));
	EXPECT_EQ(copy.UserValue(), 9u);
	EXPECT_EQ(memcmp(copy.Entries(), table.Entries(), 2 * sizeof(SAliasEntry)), 0);
	moved.MoveFrom(copy);
	EXPECT_EQ(copy.Count(), 0u);
	EXPECT_EQ(moved.Count(), 2u);
	EXPECT_EQ(moved.Total(), 4.0f);
	// The count vector has to follow the incoming table's size, while the total is the argument 8
	// and not the 4 held by moved.
	other.Swap(moved, true, 8.0f);
	EXPECT_EQ(other.Count(), 2u);
	EXPECT_EQ(other.CountVector()[3], 2.0f);
	EXPECT_EQ(other.Total(), 8.0f);
	EXPECT_EQ(moved.Count(), 0u);
}

TEST(ProbabilityFunction1D_O1, SamplingFollowsTheWeights)
{
	const std::vector<float>	sets[] = { { 1, 2, 3, 4 }, { 0.1f, 5, 0, 2.9f }, { 9, 1 }, { 1, 1, 1 }, { 0, 0, 4 } };
	// One scratch serves set-ups of 4, 4, 2, 3 and 3 elements, so what an earlier one left there
	// must not affect the next.
	CProbabilityFunctionScratch	scratch;
	for (const std::vector<float> &weights : sets)
	{
		CProbabilityFunction1D_O1	table;
		SLinearWeights				lin = { weights.data() };
		ASSERT_TRUE(table.Setup(u32(weights.size()), lin.Callback(), &scratch));
		for (u32 i = 0; i < table.Count(); ++i)
		{
			EXPECT_GE(table.Entries()[i].m_Probability, 0.0f);
			EXPECT_LT(table.Entries()[i].m_Alias, weights.size());
		}
		CMersenneTwisterRandomGenerators	rng(99, 99);
		std::vector<u32>					hits(weights.size(), 0);
		for (u32 i = 0; i < kDraws; ++i)
		{
			// Drawn into a local first because C++ does not fix the order in which arguments are
			// evaluated; two calls in the argument list could swap the numbers.
			const float	u0 = rng.RandomFloat();
			const u32	k = table.Sample(u0, rng.RandomFloat());
			ASSERT_LT(k, weights.size());
			++hits[k];
		}
		ExpectProportions(hits, Proportions(weights), kDraws);
	}
}

TEST(ProbabilityFunction1D_O1, EntriesEncodeTheExactProportions)
{
	// The probability an alias table gives element i, read back from its entries:
	// (own share of slot i + the remainders of the slots aliasing to i) / n.
	CMersenneTwisterRandomGenerators	rng(2024, 2024);
	for (u32 round = 0; round < 40; ++round)
	{
		const u32			n = 1 + rng.RandomU32(0, 300);
		std::vector<float>	w(n);
		for (float &x : w)
		{
			// About one weight in ten is zero and one in ten reaches up to 1000, so empty slots
			// occur next to elements that many slots alias to.
			const u32	kind = rng.RandomU32(0, 9);
			x = kind == 0 ? 0.0f : (kind == 1 ? 1000.0f * rng.RandomFloat() : rng.RandomFloat());
		}
		CProbabilityFunction1D_O1	table;
		SLinearWeights				lin = { w.data() };
		ASSERT_TRUE(table.Setup(n, lin.Callback()));
		std::vector<double>	p(n, 0.0);
		for (u32 i = 0; i < n; ++i)
		{
			const SAliasEntry	&e = table.Entries()[i];
			// A stored probability may exceed 1; such a slot belongs wholly to its own element,
			// and the remainder must not go negative.
			const double		own = e.m_Probability > 1.0f ? 1.0 : double(e.m_Probability);
			ASSERT_LT(e.m_Alias, n);
			// Each slot is picked with chance 1 / n. For weights 1 and 3 this gives 0.5 / 2 = 0.25
			// and 1 / 2 + 0.5 / 2 = 0.75.
			p[i] += own / n;
			p[e.m_Alias] += (1.0 - own) / n;
		}
		const std::vector<double>	expected = Proportions(w);
		for (u32 i = 0; i < n; ++i)
			EXPECT_NEAR(p[i], expected[i], 1e-4 + 1e-3 * expected[i]) << "round " << round << " element " << i;
	}
}

TEST(ProbabilityFunction1D, IntervalsEncodeTheExactProportions)
{
	CMersenneTwisterRandomGenerators	rng(77, 77);
	for (u32 round = 0; round < 40; ++round)
	{
		const u32			n = 1 + rng.RandomU32(0, 300);
		std::vector<float>	w(n);
		for (float &x : w)
			x = rng.RandomU32(0, 4) == 0 ? 0.0f : rng.RandomFloat();
		SCountingFunctor		functor(w);
		CProbabilityFunction1D	table;
		ASSERT_TRUE(ProbabilityFunction1D::Setup(table, n, &functor, 1.0f, 0.000001f));
		const std::vector<double>	expected = Proportions(w);
		// With all weights zero the table ends in a lone step to 1, giving the last element
		// everything, so there are no proportions to compare.
		if (table.Total() == 0.0f)
			continue;
		for (u32 i = 0; i < n; ++i)
		{
			const double	width = double(table.Data()[i + 1]) - double(table.Data()[i]);
			EXPECT_GE(width, 0.0);
			// A zero weight must have exactly no width, since even a tiny interval could be hit by
			// a draw.
			if (expected[i] == 0.0)
				EXPECT_EQ(width, 0.0) << round << " " << i;
			else
				EXPECT_NEAR(width, expected[i], 1e-5) << round << " " << i;
		}
	}
}
