// Helpers shared by the probability-table tests.
#pragma once

#include "eu_probability_function.h"
#include "eu_random_generators.h"

#include <gtest/gtest.h>
#include <vector>

namespace Flarewisp
{
	namespace ProbabilityTest
	{
		// The standard error of a proportion is at most 0.0005 with this many draws, a tenth of
		// the tolerance used below.
		inline constexpr u32	kDraws = 1000000;

		struct SCountingFunctor : public SImportanceFunctor
		{
			std::vector<float>	m_Weights;
			u32					m_Index = 0;
			explicit SCountingFunctor(std::vector<float> w) : m_Weights(std::move(w)) {}
			// The index also advances past the end, where 0 is returned, so it counts all the
			// calls made.
			float	Next() override { return m_Index < m_Weights.size() ? m_Weights[m_Index++] : (++m_Index, 0.0f); }
		};

		inline std::vector<float>	Values(const CProbabilityFunction1D &t)
		{
			return std::vector<float>(t.Data(), t.Data() + t.Count());
		}

		// Expected proportions of the weights (negatives count as 0).
		inline std::vector<double>	Proportions(const std::vector<float> &w)
		{
			// Weights 1, -2, 3 sum to 4 and give 0.25, 0, 0.75.
			double	sum = 0.0;
			for (float x : w)
				sum += x > 0.0f ? x : 0.0f;
			std::vector<double>	p;
			for (float x : w)
				p.push_back(x > 0.0f ? x / sum : 0.0);
			return p;
		}

		inline void	ExpectProportions(const std::vector<u32> &hits, const std::vector<double> &expected, u32 draws)
		{
			ASSERT_EQ(hits.size(), expected.size());
			for (size_t i = 0; i < hits.size(); ++i)
			{
				const double	got = double(hits[i]) / double(draws);
				// An element without weight must never be drawn, so no tolerance applies.
				if (expected[i] == 0.0)
					EXPECT_EQ(hits[i], 0u) << "element " << i;
				else
					EXPECT_NEAR(got, expected[i], 0.005) << "element " << i;
			}
		}
	}
}
