// The bits of every curve kernel path, pinned: each element type and
// interpolator runs a grid of key counts, key layouts (ascending, repeated
// times, out of order), sample counts, output strides and awkward sample
// times, and the output bytes are hashed. The expected hashes were taken from
// the kernels before their SIMD code was reorganised; any change of a single
// output bit on any path changes them.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "kr_assert.h"
#include "mt_curve.h"

using namespace Flarewisp;

namespace
{
	// A tiny generator with the same sequence on every compiler and library.
	struct SLcg
	{
		// The state advances with each draw, so the order of calls is part of the pinned input:
		// one draw added, dropped or moved shifts the values after it and so changes the hash.
		u64	m_State;
		// Keeps the upper 31 bits of the state, because the low bits of a generator with a
		// power-of-two modulus repeat after short periods and the callers reduce the result with %
		// 3 and % 16.
		u32		Next() { m_State = m_State * 6364136223846793005ull + 1442695040888963407ull; return u32(m_State >> 33); }
		float	Unit() { return float(Next() & 0xFFFFFF) / 16777216.0f; }		// [0, 1)
		float	Range(float lo, float hi) { return lo + (hi - lo) * Unit(); }
	};

	struct SHash
	{
		u64	m_Value = 1469598103934665603ull;
		// Each byte is xored in before the multiply, so its position counts as well as its value;
		// the running value carries over between calls, which lets one hash cover a whole grid.
		void	Bytes(const void *p, size_t size)
		{
			const u8	*b = static_cast<const u8*>(p);
			for (size_t i = 0; i < size; ++i)
				m_Value = (m_Value ^ b[i]) * 1099511628211ull;
		}
	};

	int		SkipHandler(const char *, const char *, u32, const char *, const char *, const char *) { return Assert::Action_Skip; }

	enum EKeyLayout { Keys_Ascending, Keys_Repeated, Keys_Unordered };

	template<typename T>
	u64		HashCases(s32 interpolator, bool withTangents)
	{
		constexpr u32	kC = sizeof(T) / sizeof(float);
		const float		inf = std::numeric_limits<float>::infinity();
		const float		nan = std::numeric_limits<float>::quiet_NaN();
		// The seed depends on the interpolator and the number of floats, not on T or withTangents.
		// CFloat4 and CQuaternion therefore get the same inputs, as do the two spline rows.
		SLcg			gen{ 0x5EEDu + u64(interpolator) * 977u + kC };
		SHash			hash;
		const u32		keyCounts[] = { 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 24, 40, 64, 128, 129, 130, 200 };
		const u32		sampleCounts[] = { 1, 2, 3, 4, 5, 7, 8, 9, 13, 16, 33, 131, 260 };
		for (u32 keys : keyCounts)
			for (EKeyLayout layout : { Keys_Ascending, Keys_Repeated, Keys_Unordered })
				for (bool limits : { false, true })
				{
					std::vector<float>	times(keys);
					std::vector<T>		values(keys), tangents(2 * keys);
					float				t = gen.Range(-4.0f, 4.0f);
					for (u32 k = 0; k < keys; ++k)
					{
						times[k] = t;
						const bool	repeat = layout == Keys_Repeated && (gen.Next() % 3) == 0;
						t += repeat ? 0.0f : gen.Range(0.05f, 1.5f);
						for (u32 c = 0; c < kC; ++c)
							reinterpret_cast<float*>(&values[k])[c] = gen.Range(-10.0f, 10.0f);
					}
					if (layout == Keys_Unordered && keys > 2)
					{
						// Swaps neighbours 1-2, 4-5 and so on. With 6 keys the last entry is no
						// longer the latest time; with 5 only 1-2 is swapped.
						for (u32 k = 1; k + 1 < keys; k += 3)
							std::swap(times[k], times[k + 1]);
					}
					// Drawn even when the view gets no tangents, so the sample times that follow
					// are the same either way.
					for (T &tg : tangents)
						for (u32 c = 0; c < kC; ++c)
							reinterpret_cast<float*>(&tg)[c] = gen.Range(-10.0f, 10.0f);

					TInterpolableVectorArrayView<T>	view;
					view.m_Interpolator = &interpolator;
					view.m_KeyCount = keys;
					view.m_Times = times.data();
					view.m_Values = values.data();
					view.m_Tangents = withTangents ? tangents.data() : nullptr;
					for (u32 c = 0; c < kC; ++c)
					{
						// The lower limit binds only the first component and the upper only the
						// last, so limited and unlimited lanes sit side by side; a CFloat1 gets
						// both, -3 to 2.5.
						reinterpret_cast<float*>(&view.m_MinLimits)[c] = (limits && c == 0) ? -3.0f : -inf;
						reinterpret_cast<float*>(&view.m_MaxLimits)[c] = (limits && c + 1 == kC) ? 2.5f : inf;
					}

					for (u32 count : sampleCounts)
					{
						std::vector<float>	sampleTimes(count);
						for (u32 j = 0; j < count; ++j)
						{
							// Of 16 kinds, 3 hit a key time exactly, 1 is an infinity, 1 is NaN
							// and 11 fall between one unit before the first stored time and one
							// after the last.
							const u32	kind = gen.Next() % 16;
							if (kind < 3)
								sampleTimes[j] = times[gen.Next() % keys];
							else if (kind == 3)
								sampleTimes[j] = (j & 1) ? inf : -inf;
							else if (kind == 4)
								sampleTimes[j] = nan;
							else
								sampleTimes[j] = gen.Range(times[0] - 1.0f, times[keys - 1] + 1.0f);
						}
						for (u32 stride : { u32(sizeof(T)), u32(sizeof(T)) + 4 })
						{
							if (stride != sizeof(T) && count > 9)
								continue;
							// The gaps between elements and the 16 bytes after the last slot keep
							// 0xA5 unless a kernel writes there, and they are hashed too, so a
							// stray write changes the result.
							std::vector<u8>	out(size_t(stride) * count + 16, 0xA5);
							view.Eval(TStridedMemoryView<T>(reinterpret_cast<T*>(out.data()), count, stride), TMemoryView<const float>(sampleTimes.data(), count));
							hash.Bytes(out.data(), out.size());
						}
					}
				}
		return hash.m_Value;
	}

	struct SExpected
	{
		const char	*m_Name;
		s32			m_Interpolator;
		bool		m_Tangents;
		u64			m_Hash[5];	// CFloat1, CFloat2, CFloat3, CFloat4, CQuaternion
	};

	const SExpected	kExpected[] =
	{
		{ "step", CurveInterpolator_Step, true, { 0x862c49e6322e19e0ull, 0xbb7f99c47715eeb9ull, 0xf96e930d148fa388ull, 0xd56ce806555ae21bull, 0xd56ce806555ae21bull } },
		{ "linear", CurveInterpolator_Linear, false, { 0x22f0c72804342d63ull, 0x1b01a36f858caaacull, 0x168c16aec742bda8ull, 0xa7034288b6ef28acull, 0xa7034288b6ef28acull } },
		{ "spline", CurveInterpolator_Spline, true, { 0xd2698b9f4d4c5152ull, 0x9c76d3aa612e7a84ull, 0xb859625769b8c9beull, 0xa672ea019b4a3c45ull, 0xe31f916ffb542538ull } },
		{ "spline without tangents", CurveInterpolator_Spline, false, { 0x55df406b72c9b492ull, 0x9809e237f6a014c4ull, 0xc7ec37dae5415c8aull, 0x3e88b1b8bfca3c93ull, 0x3e88b1b8bfca3c93ull } },
	};
}

TEST(CurvesHash, EveryPathKeepsItsBits)
{
	Assert::SetHandler(&SkipHandler);		// unsupported strides report, then still run
	for (const SExpected &e : kExpected)
	{
		const u64	got[5] =
		{
			HashCases<CFloat1>(e.m_Interpolator, e.m_Tangents),
			HashCases<CFloat2>(e.m_Interpolator, e.m_Tangents),
			HashCases<CFloat3>(e.m_Interpolator, e.m_Tangents),
			HashCases<CFloat4>(e.m_Interpolator, e.m_Tangents),
			HashCases<CQuaternion>(e.m_Interpolator, e.m_Tangents),
		};
		// EXPECT rather than ASSERT lets the remaining types and rows run after a mismatch, and
		// lets the test reach the handler reset below.
		for (u32 i = 0; i < 5; ++i)
			EXPECT_EQ(got[i], e.m_Hash[i]) << e.m_Name << " type " << i << std::hex << " got 0x" << got[i];
	}
	Assert::SetHandler(nullptr);
}
