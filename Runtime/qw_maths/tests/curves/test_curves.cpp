// Curve evaluation: batches against single samples on random curves, a plain
// reference of the documented rule, worked values, limits, strides and the
// edge times.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "kr_assert.h"
#include "mt_curve.h"

using namespace Flarewisp;

namespace
{
	const float	kInf = std::numeric_limits<float>::infinity();
	const float	kNaN = std::numeric_limits<float>::quiet_NaN();

	// These helpers treat T as a packed run of floats, so they fit only types without padding.
	template<typename T> constexpr u32	Components() { return sizeof(T) / sizeof(float); }
	template<typename T> float			*F(T *v) { return reinterpret_cast<float*>(v); }
	template<typename T> const float	*F(const T *v) { return reinterpret_cast<const float*>(v); }

	// A curve and the arrays its view borrows.
	template<typename T>
	struct TCurve
	{
		s32				m_Interpolator = CurveInterpolator_Linear;
		std::vector<float>	m_Times;
		std::vector<T>	m_Values;
		std::vector<T>	m_Tangents;		// empty: none
		T				m_Min;
		T				m_Max;

		TCurve()
		{
			for (u32 c = 0; c < Components<T>(); ++c)
			{
				F(&m_Min)[c] = -kInf;
				F(&m_Max)[c] = kInf;
			}
		}

		TInterpolableVectorArrayView<T>	View() const
		{
			// The view points into this object, so it must not outlive the curve or a reallocation
			// of its vectors.
			TInterpolableVectorArrayView<T>	view;
			view.m_Interpolator = &m_Interpolator;
			view.m_KeyCount = u32(m_Times.size());
			view.m_Times = m_Times.data();
			view.m_Values = m_Values.data();
			view.m_Tangents = m_Tangents.empty() ? nullptr : m_Tangents.data();
			view.m_MinLimits = m_Min;
			view.m_MaxLimits = m_Max;
			return view;
		}

		std::vector<T>	Eval(const std::vector<float> &times) const
		{
			std::vector<T>	out(times.size());
			View().Eval(TStridedMemoryView<T>(out.data(), u32(out.size())), TMemoryView<const float>(times.data(), u32(times.size())));
			return out;
		}

		T	EvalOne(float time) const
		{
			T	out;
			View().Eval(TStridedMemoryView<T>(&out, 1), TMemoryView<const float>(&time, 1));
			return out;
		}

		// The documented rule in plain double-free scalar code.
		T	Reference(float s) const
		{
			const u32	n = u32(m_Times.size());
			const float	*t = m_Times.data();
			// The comparison is false for NaN, so a NaN time becomes the first key's time.
			float		w = s > t[0] ? s : t[0];
			w = w < t[n - 1] ? w : t[n - 1];
			u32			i = 0;
			// Counts the interior keys strictly before w, so i is at most n - 2 and i + 1 exists;
			// n must be at least 2. With keys 0, 1, 2, 3 and w = 2, i is 1 and x is 1: a key time
			// belongs to the segment that ends there.
			for (u32 k = 1; k + 1 < n; ++k)
				i += t[k] < w ? 1 : 0;
			float		x = (w - t[i]) / (t[i + 1] - t[i]);
			// A zero-length segment gives 0 / 0, and the NaN fails x > 0, so x becomes 0 and the
			// segment's first key is used.
			x = x > 0 ? x : 0;
			x = x < 1 ? x : 1;
			const bool	spline = m_Interpolator == CurveInterpolator_Spline && !m_Tangents.empty();
			T			r;
			for (u32 c = 0; c < Components<T>(); ++c)
			{
				const float	a = F(&m_Values[i])[c], b = F(&m_Values[i + 1])[c];
				float		v;
				// Step holds the segment's first key; the last key's value applies only once w
				// reaches the final time.
				if (m_Interpolator == CurveInterpolator_Step)
					v = F(&m_Values[w == t[n - 1] ? i + 1 : i])[c];
				else if (spline)
				{
					const float	x2 = x * x, x3 = x2 * x;
					// Each key has two tangents, arriving then leaving, so segment i uses 2i + 1
					// and 2i + 2.
					v = a + (b - a) * (3 * x2 - 2 * x3) + (x3 - 2 * x2 + x) * F(&m_Tangents[2 * i + 1])[c] + (x3 - x2) * F(&m_Tangents[2 * i + 2])[c];
				}
				else
					v = a + (b - a) * x;
				const float	lo = F(&m_Min)[c], hi = F(&m_Max)[c];
				// The upper limit is applied first, so a lower limit above it decides the result.
				v = v < hi ? v : hi;
				v = v > lo ? v : lo;
				F(&r)[c] = v;
			}
			return r;
		}
	};

	template<typename T>
	TCurve<T>	RandomCurve(std::mt19937 &gen, u32 keys, s32 interpolator, bool limits)
	{
		// Steps of at least 0.05 keep the times strictly rising, so random curves have no
		// zero-length segment.
		std::uniform_real_distribution<float>	step(0.05f, 2.0f), value(-10.0f, 10.0f);
		TCurve<T>	curve;
		curve.m_Interpolator = interpolator;
		float		t = value(gen);
		for (u32 k = 0; k < keys; ++k)
		{
			curve.m_Times.push_back(t);
			t += step(gen);
			T	v;
			for (u32 c = 0; c < Components<T>(); ++c)
				F(&v)[c] = value(gen);
			curve.m_Values.push_back(v);
		}
		if (interpolator == CurveInterpolator_Spline)
		{
			// The first and last entries lie outside the curve: with 3 keys, the two segments read
			// entries 1 to 4 of 0 to 5.
			curve.m_Tangents.resize(2 * keys);
			for (T &tg : curve.m_Tangents)
				for (u32 c = 0; c < Components<T>(); ++c)
					F(&tg)[c] = value(gen);
		}
		if (limits)
		{
			// One limit goes on the first component and one on the last, so a one-component type
			// is held to -5..4 and a wider one keeps its other bounds open.
			F(&curve.m_Min)[0] = -5.0f;
			F(&curve.m_Max)[Components<T>() - 1] = 4.0f;
		}
		return curve;
	}

	// Some times on the keys, some between, some outside.
	std::vector<float>	SampleTimes(std::mt19937 &gen, const std::vector<float> &keys, u32 count)
	{
		std::uniform_real_distribution<float>	span(keys.front() - 1.0f, keys.back() + 1.0f);
		std::uniform_int_distribution<u32>		pick(0, u32(keys.size()) - 1), kind(0, 3);
		std::vector<float>	times;
		// About one time in four falls exactly on a key; the rest range from one unit before the
		// first key to one unit after the last.
		for (u32 j = 0; j < count; ++j)
			times.push_back(kind(gen) == 0 ? keys[pick(gen)] : span(gen));
		return times;
	}

	bool	Near(float a, float b, float scale)
	{
		if (std::isnan(a) || std::isnan(b))
			return std::isnan(a) && std::isnan(b);
		// With the scale of 64 passed here the tolerance is 64 * 8 * 1.19e-7, about 6.1e-5.
		return std::fabs(a - b) <= scale * 8.0f * std::numeric_limits<float>::epsilon();
	}

	template<typename T>
	void	CheckRandomCurves()
	{
		std::mt19937	gen(1234);
		const s32		interpolators[] = { CurveInterpolator_Step, CurveInterpolator_Linear, CurveInterpolator_Spline };
		// 2 to 7: one path per key count; up to 16: compare-and-count; above: the search.
		for (u32 keys : { 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 16u, 17u, 40u })
			for (s32 interpolator : interpolators)
				for (bool limits : { false, true })
					for (u32 count = 1; count <= 37; count += 3)
					{
						// The counts 1, 4, 7 up to 37 leave every remainder modulo 4 and modulo 8,
						// so grouped evaluation meets each size of tail.
						const TCurve<T>				curve = RandomCurve<T>(gen, keys, interpolator, limits);
						const std::vector<float>	times = SampleTimes(gen, curve.m_Times, count);
						const std::vector<T>		batch = curve.Eval(times);
						for (u32 j = 0; j < count; ++j)
						{
							// Batch is compared with single and single with the rule, so a
							// mismatch tells whether the grouping or the formula differs.
							const T	one = curve.EvalOne(times[j]);
							const T	ref = curve.Reference(times[j]);
							for (u32 c = 0; c < Components<T>(); ++c)
							{
								// Values reach ~10, Hermite terms ~40.
								ASSERT_TRUE(Near(F(&batch[j])[c], F(&one)[c], 64.0f))
									<< "keys " << keys << " interpolator " << interpolator << " limits " << limits << " count " << count
									<< " sample " << j << " batch " << F(&batch[j])[c] << " single " << F(&one)[c];
								ASSERT_TRUE(Near(F(&one)[c], F(&ref)[c], 64.0f))
									<< "keys " << keys << " interpolator " << interpolator << " single " << F(&one)[c] << " reference " << F(&ref)[c];
							}
						}
					}
	}
}

TEST(Curves, BatchesAgreeWithSingleSamplesAndTheRule)
{
	// A failed ASSERT leaves only the running instantiation, so the other types are still checked.
	CheckRandomCurves<CFloat1>();
	CheckRandomCurves<CFloat2>();
	CheckRandomCurves<CFloat3>();
	CheckRandomCurves<CFloat4>();
	CheckRandomCurves<CQuaternion>();
}

TEST(Curves, HermiteTangentsAreNotScaledByTheDuration)
{
	TCurve<CFloat1>	curve;
	curve.m_Interpolator = CurveInterpolator_Spline;
	curve.m_Times = { 0.0f, 2.0f };
	curve.m_Values = { CFloat1(0.0f), CFloat1(1.0f) };
	// Halfway, x is 0.5: the values give 0.5 and the leaving tangent of 1 adds 0.125, hence 0.625.
	// Scaling by the duration of 2 would give 0.75. The outer 9s must have no effect.
	curve.m_Tangents = { CFloat1(9.0f), CFloat1(1.0f), CFloat1(0.0f), CFloat1(9.0f) };
	for (u32 count : { 1u, 4u, 5u })
	{
		const std::vector<CFloat1>	out = curve.Eval(std::vector<float>(count, 1.0f));
		for (const CFloat1 &v : out)
			EXPECT_FLOAT_EQ(v.x(), 0.625f);
	}
	curve.m_Tangents.clear();		// spline without tangents: linear
	EXPECT_FLOAT_EQ(curve.EvalOne(1.0f).x(), 0.5f);
}

namespace
{
	// Keys A, B, C at 0, 1, 2 (and D at 3 for the longer curve): every path
	// must give the same value at the key times.
	template<typename T>
	void	CheckStepAndKeyTimes(u32 keys)
	{
		TCurve<T>	curve;
		for (u32 k = 0; k < keys; ++k)
		{
			curve.m_Times.push_back(float(k));
			T	v;
			for (u32 c = 0; c < Components<T>(); ++c)
				F(&v)[c] = float(10 * (k + 1) + c);
			// Key k holds 10 * (k + 1) + c in component c, so a wrong key or a swapped component
			// shows up.
			curve.m_Values.push_back(v);
		}
		// Needs at least 3 keys, since 1.0 must be an interior key. NaN is expected to give the
		// first key, like a time before the start.
		const std::vector<float>	times = { 0.5f, 1.0f, 1.5f, float(keys - 1), 100.0f, -3.0f, kNaN, 1.0f, 1.0f };
		struct SCase { s32 interpolator; std::vector<u32> keyOf; };
		// Step: at an interior key time the previous key still holds.
		const u32	last = keys - 1;
		const SCase	cases[] =
		{
			{ CurveInterpolator_Step, { 0, 0, 1, last, last, 0, 0, 0, 0 } },
			{ CurveInterpolator_Linear, { ~0u, 1, ~0u, last, last, 0, 0, 1, 1 } },
		};
		for (const SCase &c : cases)
		{
			curve.m_Interpolator = c.interpolator;
			const std::vector<T>	batch = curve.Eval(times);		// 8 in groups, 1 in the tail
			for (u32 j = 0; j < times.size(); ++j)
			{
				// ~0u marks a time between keys, where the linear result matches no key.
				if (c.keyOf[j] == ~0u)
					continue;
				const T	one = curve.EvalOne(times[j]);
				for (u32 comp = 0; comp < Components<T>(); ++comp)
				{
					const float	want = F(&curve.m_Values[c.keyOf[j]])[comp];
					EXPECT_NEAR(F(&batch[j])[comp], want, 1e-5f) << "sample " << j << " keys " << keys << " interpolator " << c.interpolator;
					EXPECT_NEAR(F(&one)[comp], want, 1e-5f) << "sample " << j;
				}
			}
		}
	}
}

TEST(Curves, StepAndKeyTimesOnEveryPath)
{
	// 3 and 4 keys have paths of their own, 9 takes the compare-and-count path and 20 the search.
	for (u32 keys : { 3u, 4u, 9u, 20u })
	{
		CheckStepAndKeyTimes<CFloat1>(keys);
		CheckStepAndKeyTimes<CFloat2>(keys);
		CheckStepAndKeyTimes<CFloat3>(keys);
		CheckStepAndKeyTimes<CFloat4>(keys);
		CheckStepAndKeyTimes<CQuaternion>(keys);
	}
}

TEST(Curves, QuaternionsInterpolateAsPlainVectors)
{
	TCurve<CQuaternion>	curve;
	curve.m_Times = { 0.0f, 1.0f };
	curve.m_Values = { CQuaternion(0, 0, 0, 1), CQuaternion(0, 0, 1, 0) };
	// A spherical or renormalised blend would give 0.7071 for z and w; the plain blend gives 0.5.
	const CQuaternion	q = curve.EvalOne(0.5f);
	EXPECT_EQ(q.x(), 0.0f);
	EXPECT_EQ(q.y(), 0.0f);
	EXPECT_FLOAT_EQ(q.z(), 0.5f);
	EXPECT_FLOAT_EQ(q.w(), 0.5f);

	// A lower limit above the upper one wins.
	curve.m_Min = CQuaternion(-kInf, -kInf, 2.0f, -kInf);
	curve.m_Max = CQuaternion(kInf, kInf, 1.0f, kInf);
	for (const CQuaternion &v : curve.Eval({ 0.0f, 0.2f, 0.7f, 1.0f, 0.5f }))
		EXPECT_EQ(v.z(), 2.0f);
}

TEST(Curves, LimitsClampOnlyTheirComponent)
{
	TCurve<CFloat3>	curve3;
	curve3.m_Times = { 0.0f, 1.0f };
	curve3.m_Values = { CFloat3(0, 0, 0), CFloat3(10, 10, 10) };
	// Halfway each component is 5, and y alone is raised to its limit of 7.
	curve3.m_Min = CFloat3(-kInf, 7.0f, -kInf);
	const CFloat3	a = curve3.EvalOne(0.5f);
	EXPECT_EQ(a.x(), 5.0f);
	EXPECT_EQ(a.y(), 7.0f);
	EXPECT_EQ(a.z(), 5.0f);

	TCurve<CFloat2>	curve2;
	curve2.m_Times = { 0.0f, 1.0f };
	curve2.m_Values = { CFloat2(0, 0), CFloat2(10, 10) };
	curve2.m_Min = CFloat2(0.0f, -kInf);
	curve2.m_Max = CFloat2(5.0f, kInf);
	// At 0.75 both components reach 7.5, and x alone is cut to 5. Five samples make a group of
	// four and a tail.
	const std::vector<CFloat2>	out = curve2.Eval({ 0.25f, 0.5f, 0.75f, 1.0f, 0.9f });
	const float	wantX[] = { 2.5f, 5.0f, 5.0f, 5.0f, 5.0f };
	const float	wantY[] = { 2.5f, 5.0f, 7.5f, 10.0f, 9.0f };
	for (u32 j = 0; j < 5; ++j)
	{
		EXPECT_FLOAT_EQ(out[j].x(), wantX[j]);
		EXPECT_FLOAT_EQ(out[j].y(), wantY[j]);
	}
}

TEST(Curves, ZeroLengthSegmentGivesItsFirstKey)
{
	for (u32 keys : { 2u, 3u, 9u, 20u })
	{
		TCurve<CFloat1>	curve;
		// The first two keys share time 1, so 3 must come out and not 4; the sample at 0.0 clamps
		// to the same key.
		curve.m_Times = { 1.0f, 1.0f };
		curve.m_Values = { CFloat1(3.0f), CFloat1(4.0f) };
		for (u32 k = 2; k < keys; ++k)
		{
			curve.m_Times.push_back(float(k));
			curve.m_Values.push_back(CFloat1(float(k)));
		}
		for (const CFloat1 &v : curve.Eval({ 1.0f, 1.0f, 0.0f, 1.0f, 1.0f }))
			EXPECT_EQ(v.x(), 3.0f) << keys;
	}
}

namespace
{
	// The handler is a plain function and carries no state, hence this global, which is reset
	// before each measured call.
	u32		g_Reports = 0;
	int		CountingHandler(const char *, const char *, u32, const char *failed, const char *, const char *)
	{
		++g_Reports;
		return Assert::Action_Skip;
	}

	template<typename T>
	void	CheckStrides(u32 keys)
	{
		TCurve<T>	curve;
		for (u32 k = 0; k < keys; ++k)
		{
			curve.m_Times.push_back(float(k));
			T	v;
			for (u32 c = 0; c < Components<T>(); ++c)
				F(&v)[c] = float(k * 4 + c);
			curve.m_Values.push_back(v);
		}
		const u32			size = sizeof(T);
		const u32			count = 7;
		std::vector<float>	times;
		for (u32 j = 0; j < count; ++j)
			times.push_back(0.3f * float(j));
		const std::vector<T>	dense = curve.Eval(times);
		// The gaps are one whole element, then one float; stride 0 puts all samples on one
		// element.
		for (u32 stride : { size * 2, size + 4, 0u })
		{
			g_Reports = 0;
			// The stream ends with its last element, not with a full stride: 7 elements of 12
			// bytes at stride 24 take 24 * 6 + 12 = 156. The 64 bytes after that are a guard.
			const u32			extent = stride == 0 ? size : stride * (count - 1) + size;
			std::vector<u8>		buffer(extent + 64, 0xEE);
			curve.View().Eval(TStridedMemoryView<T>(reinterpret_cast<T*>(buffer.data()), count, stride), TMemoryView<const float>(times.data(), count));
			for (u32 b = extent; b < buffer.size(); ++b)
				ASSERT_EQ(buffer[b], 0xEE) << "wrote past the stream, stride " << stride;
			// With stride 0 the samples share one place, so just the guard bytes and the report
			// count are checked.
			if (stride != 0)
			{
				// Compared byte for byte: spreading the output must not change a single bit.
				for (u32 j = 0; j < count; ++j)
					EXPECT_EQ(std::memcmp(buffer.data() + j * stride, &dense[j], size), 0) << "stride " << stride << " sample " << j;
				for (u32 b = 0; b < extent; ++b)
				{
					if (b % stride >= size)
					{
						ASSERT_EQ(buffer[b], 0xEE) << "wrote between elements, stride " << stride;
					}
				}
			}
			// CFloat3 and CQuaternion are expected to take these strides without a report; the
			// other types report once per call, not once per sample.
			const bool	vectorised = !std::is_same_v<T, CFloat3> && !std::is_same_v<T, CQuaternion>;
			EXPECT_EQ(g_Reports, vectorised ? 1u : 0u) << "stride " << stride;
		}
		// One sample: any stride, no report.
		g_Reports = 0;
		T	one;
		curve.View().Eval(TStridedMemoryView<T>(&one, 1, 3), TMemoryView<const float>(times.data(), 1));
		EXPECT_EQ(g_Reports, 0u);
		EXPECT_EQ(std::memcmp(&one, &dense[0], size), 0);
		// No sample: nothing written.
		curve.View().Eval(TStridedMemoryView<T>(nullptr, 0), TMemoryView<const float>(times.data(), 0));
	}
}

TEST(Curves, OutputStridesAreHonoured)
{
	Assert::SetHandler(&CountingHandler);
	for (u32 keys : { 3u, 12u, 20u })
	{
		CheckStrides<CFloat1>(keys);
		CheckStrides<CFloat2>(keys);
		CheckStrides<CFloat3>(keys);
		CheckStrides<CFloat4>(keys);
		CheckStrides<CQuaternion>(keys);
	}
	// Reached even when an ASSERT fails in CheckStrides, since that leaves only the helper, so
	// later tests do not inherit the counting handler.
	Assert::SetHandler(nullptr);
}
