// Building curves for the curve tests.
#pragma once

#include <gtest/gtest.h>

#include "eu_curve_descriptor.h"

#include <initializer_list>
#include <vector>

namespace Flarewisp
{
	namespace CurveTest
	{
		// ASSERT_TRUE returns from the enclosing function on failure, which requires a void return
		// type. It leaves only Fill, so the caller carries on.
		inline void	Fill(HBO::TFieldArray<float> &array, const std::vector<float> &values)
		{
			array.Clean();
			ASSERT_TRUE(CCurveDescriptor::_ResizeArray(array, values.size()));
			for (u32 i = 0; i < values.size(); ++i)
				array[i] = values[i];
		}

		inline void	Make(CCurveDescriptor &curve, u32 dimension, ECurveInterpolator interpolator,
						 const std::vector<float> &times, const std::vector<float> &values, const std::vector<float> &tangents = {})
		{
			curve.m_Dimension = dimension;
			curve.m_Interpolator = u32(interpolator);
			Fill(curve.m_Times, times);
			Fill(curve.m_FloatValues, values);
			Fill(curve.m_FloatTangents, tangents);
			// Comes last so that it works from the new arrays. Omitted tangents have by then
			// emptied any the curve held before.
			curve.UpdateCachedRange();
		}

		inline std::vector<float>	Copy(const HBO::TFieldArray<float> &array)
		{
			return std::vector<float>(array.begin(), array.end());
		}

		// Samples without limits, one value per cursor and component.
		inline std::vector<float>	Raw(const CCurveDescriptor &curve, const std::vector<float> &cursors)
		{
			std::vector<float>	out(cursors.size() * curve.m_Dimension);
			TMemoryView<float>	view(out.data(), u32(out.size()));
			curve.EvalRaw(TMemoryView<const float>(cursors.data(), u32(cursors.size())), view);
			// EvalRaw is given the view itself; if it pointed the view at other storage, out would
			// not hold the samples.
			EXPECT_EQ(view.Data(), out.data());
			return out;
		}

		// A small deterministic generator for random curves.
		struct SRand
		{
			u32		m_State;
			// Xorshift maps zero to zero for good; the + 1 makes seed 0 start from state 1.
			explicit SRand(u32 seed) : m_State(seed * 2654435761u + 1) {}
			u32		Next() { m_State ^= m_State << 13; m_State ^= m_State >> 17; m_State ^= m_State << 5; return m_State; }
			// The shift leaves 24 bits, which a float holds exactly, so the largest result is
			// (2^24 - 1) / 2^24 and 1 is never reached.
			float	Unit() { return float(Next() >> 8) / float(1u << 24); }
			float	Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
		};

		// Ascending random times, values in [-1, 1], tangents in [-2, 2] for Spline.
		inline void	MakeRandom(CCurveDescriptor &curve, SRand &rand, u32 keys, u32 dimension, ECurveInterpolator interpolator)
		{
			std::vector<float>	times(keys), values(keys * dimension), tangents;
			float	t = rand.Range(-2.0f, 1.0f);
			for (u32 k = 0; k < keys; ++k)
			{
				times[k] = t;
				// The step is at least 0.05, which keeps neighbouring keys from sharing a time.
				t += rand.Range(0.05f, 1.0f);
			}
			for (float &v : values)
				v = rand.Range(-1.0f, 1.0f);
			if (interpolator == CurveInterpolator_Spline)
			{
				// Each value has two tangents: 5 keys of 3 components make 15 values and 30
				// tangents.
				tangents.resize(2 * values.size());
				for (float &v : tangents)
					v = rand.Range(-2.0f, 2.0f);
			}
			Make(curve, dimension, interpolator, times, values, tangents);
		}
	}
}
