// Exact derivatives, integrals and value ranges of keyed curves, and the
// descriptor slots that run them. One kernel per component count, written
// once over plain floats.
#include "eu_curve_maths.h"
#include "curve_view.h"

namespace Flarewisp
{
	namespace
	{
		// A curve flattened to plain floats so that one kernel serves each dimension D: component
		// j of key k is m_Values[k * D + j]. Tangents hold two groups of D floats per key, at 2k
		// and 2k + 1.
		struct SRawCurve
		{
			s32			m_Interpolator;
			u32			m_Keys;
			const float	*m_Times;
			const float	*m_Values;
			const float	*m_Tangents;	// null: none
		};

		template<typename _Type>
		SRawCurve	RawOf(const TInterpolableVectorArrayView<_Type> &view)
		{
			SRawCurve	c;
			// A view without an interpolator counts as linear.
			c.m_Interpolator = view.m_Interpolator != nullptr ? *view.m_Interpolator : s32(CurveInterpolator_Linear);
			c.m_Keys = view.m_KeyCount;
			c.m_Times = view.m_Times;
			c.m_Values = reinterpret_cast<const float*>(view.m_Values);
			// Tangents are passed on for splines only, so the kernels tell spline from linear by
			// testing this pointer alone; a spline without tangents is evaluated as linear.
			c.m_Tangents = c.m_Interpolator == CurveInterpolator_Spline ? reinterpret_cast<const float*>(view.m_Tangents) : nullptr;
			return c;
		}

		// The first key k in [1, n - 1] whose time is not below t (n - 1 when
		// none is): a branch-free halving search, which for sorted times finds
		// what a scan from the front would, and stays inside the keys whatever
		// their order.
		u32	SegmentEnd(const float *times, u32 n, float t)
		{
			if (n <= 8)		// short curves: a scan beats the search
			{
				u32	k = 1;
				while (k < n - 1 && times[k] < t)
					++k;
				return k;
			}
			// Key 0 is left out because the result is the end of a segment. With ten keys at times
			// 0 to 9 and t = 4.5, base moves from key 1 to key 5 (time 4 is below t), stays there
			// while len shrinks 5, 3, 2, 1, and the result is 5.
			const float	*base = times + 1;
			u32			len = n - 1;
			while (len > 1)
			{
				const u32	half = len / 2;
				base = base[half - 1] < t ? base + half : base;
				len -= half;
			}
			// The last candidate has not been compared yet. When t lies past the last key this
			// gives n, which the next line pulls back to n - 1.
			const u32	k = u32(base - times) + (base[0] < t ? 1u : 0u);
			return k < n ? k : n - 1;
		}

		// Writes the slope of the curve at each cursor. It needs at least two keys, which
		// RunDerive checks, since SegmentEnd reads times[1]. The stride is in bytes, so results
		// can go straight into interleaved data.
		template<u32 D>
		void	DeriveKernel(const SRawCurve &c, const float *cursors, u32 count, u8 *out, u32 stride)
		{
			// Locals, and one store per result: the output may alias anything.
			const u32	n = c.m_Keys;
			const float	*times = c.m_Times;
			const float	*values = c.m_Values;
			const float	*tangents = c.m_Tangents;
			const bool	step = c.m_Interpolator == CurveInterpolator_Step;
			const float	t0 = times[0], tn = times[n - 1];
			for (u32 i = 0; i < count; ++i)
			{
				const float	t = cursors[i];
				// Stays zero for a cursor outside the keys, where the curve holds its end value,
				// for a step curve, and for a segment of zero length.
				float		r[D] = {};
				if (t >= t0 && t <= tn && !step)		// inside (not NaN), and not a step curve
				{
					// A cursor exactly on an inner key takes the slope of the segment before it:
					// with times 0, 1, 3 and linear values 0, 2, 2, t = 1 gives 2, not 0.
					const u32	k = SegmentEnd(times, n, t);
					const float	dt = times[k] - times[k - 1];
					if (dt != 0.0f)
					{
						const float	*y0 = values + (k - 1) * D;
						const float	*y1 = values + k * D;
						if (tangents == nullptr)
						{
							for (u32 j = 0; j < D; ++j)
								r[j] = (y1[j] - y0[j]) / dt;
						}
						else
						{
							// A segment uses the second tangent of its left key and the first
							// tangent of its right key.
							const float	*m0 = tangents + (2 * (k - 1) + 1) * D;
							const float	*m1 = tangents + (2 * k) * D;
							const float	x = (t - times[k - 1]) / dt;
							for (u32 j = 0; j < D; ++j)
							{
								// Derivative of the cubic Hermite in x: 3p x^2 + 2q x + m0, with p
								// = 2y0 - 2y1 + m0 + m1 and q = -3y0 + 3y1 - 2m0 - m1. The shared
								// part m makes 3p = m + m1 and 2q = -(m + m0). Dividing by dt
								// turns the slope per unit of x into a slope per unit of time.
								const float	m = 6.0f * y0[j] - 6.0f * y1[j] + 3.0f * m0[j] + 2.0f * m1[j];
								r[j] = ((m + m1[j]) * x * x - (m + m0[j]) * x + m0[j]) / dt;
							}
						}
					}
				}
				float	*dst = reinterpret_cast<float*>(out + u64(i) * stride);
				for (u32 j = 0; j < D; ++j)
					dst[j] = r[j];
			}
		}

		// Integrates from as[i] to bs[i] by adding up to three parts: the stretch before the first
		// key at the first value, the key segments clipped to the interval, and the stretch after
		// the last key at the last value. The work is done on the ordered bounds lo and hi, and
		// the sign is restored at the end. Results are packed, D floats each.
		template<u32 D>
		void	IntegrateKernel(const SRawCurve &c, const float *as, const float *bs, u32 count, float *out)
		{
			const u32	n = c.m_Keys;
			const float	*times = c.m_Times;
			const float	*values = c.m_Values;
			const float	*tangents = c.m_Tangents;
			const bool	step = c.m_Interpolator == CurveInterpolator_Step;
			const float	t0 = times[0], tn = times[n - 1];
			const float	*yFirst = c.m_Values;
			const float	*yLast = c.m_Values + (n - 1) * D;
			const float	kThird = 1.0f / 3.0f;
			for (u32 i = 0; i < count; ++i)
			{
				const float	a = as[i], b = bs[i];
				const float	lo = a < b ? a : b;
				const float	hi = a < b ? b : a;
				float		*r = out + u64(i) * D;
				float		sum[D];
				if (t0 > lo)
				{
					if (t0 > hi)
					{
						// The whole interval lies before the first key. b - a already carries the
						// sign, so this path must skip the negation at the end.
						for (u32 j = 0; j < D; ++j)
							r[j] = (b - a) * yFirst[j];
						continue;
					}
					for (u32 j = 0; j < D; ++j)
						sum[j] = (t0 - lo) * yFirst[j];
				}
				else
				{
					for (u32 j = 0; j < D; ++j)
						sum[j] = 0.0f;
				}
				// The segments wholly before lo add nothing: start at the first
				// one that reaches it.
				const u32	start = n > 8 && lo > t0 ? SegmentEnd(times, n, lo) - 1 : 0;
				for (u32 s = start; s + 1 < n; ++s)
				{
					const float	ts = times[s], te = times[s + 1];
					if (lo > te)
						continue;
					const float	dt = te - ts;
					const float	*y0 = values + s * D;
					const float	*y1 = y0 + D;
					// The part of the interval inside this segment, [u, v]. When lo equals te it
					// has zero width and adds nothing.
					const float	u = lo > ts ? lo : ts;
					const float	v = hi < te ? hi : te;
					if (step)
					{
						for (u32 j = 0; j < D; ++j)
							sum[j] += (v - u) * y0[j];
					}
					else if (dt != 0.0f)
					{
						// The bounds as fractions of the segment. d1 to d4 are differences of
						// powers of these fractions, each being one term of the antiderivative,
						// and the factor dt converts back to time. Linear example: keys at times 0
						// and 2 with values 1 and 3, from 0.5 to 1, give u0 = 0.25, u1 = 0.5, d1 =
						// 0.25, d2 = 0.09375 and 2 * (0.25 + 2 * 0.09375) = 0.875.
						const float	u0 = (u - ts) / dt, u1 = (v - ts) / dt;
						const float	d1 = u1 - u0;
						const float	d2 = (u1 * u1 - u0 * u0) * 0.5f;
						if (tangents == nullptr)
						{
							for (u32 j = 0; j < D; ++j)
								sum[j] += dt * (d1 * y0[j] + (y1[j] - y0[j]) * d2);
						}
						else
						{
							const float	*m0 = tangents + (2 * s + 1) * D;
							const float	*m1 = tangents + (2 * s + 2) * D;
							const float	d3 = u1 * u1 * u1 - u0 * u0 * u0;
							const float	d4 = (u1 * u1 * u1 * u1 - u0 * u0 * u0 * u0) * 0.5f;
							for (u32 j = 0; j < D; ++j)
							{
								const float	dy = y0[j] - y1[j];
								// Integral of y0 + m0 x + q x^2 + p x^3, where q / 3 = -((2 m0 +
								// m1) / 3 + dy) and p / 4 is half of (m0 + m1) / 2 + dy; that half
								// is already inside d4.
								sum[j] += dt * (d1 * y0[j] + d2 * m0[j] - ((2.0f * m0[j] + m1[j]) * kThird + dy) * d3 + d4 * ((m0[j] + m1[j]) * 0.5f + dy));
							}
						}
					}
					if (te >= hi)
						break;
				}
				if (hi > tn)
				{
					// If the whole interval lies after the last key, counting starts at lo rather
					// than tn.
					const float	from = lo > tn ? lo : tn;
					for (u32 j = 0; j < D; ++j)
						sum[j] += (hi - from) * yLast[j];
				}
				// Swapped bounds give the opposite sign, so integrating from 3 to 1 is minus the
				// integral from 1 to 3.
				for (u32 j = 0; j < D; ++j)
					r[j] = b < a ? -sum[j] : sum[j];
			}
		}

		template<typename _Type, typename _Out>
		void	RunDerive(const TInterpolableVectorArrayView<_Type> &view, const TMemoryView<const float> &cursors, const TStridedMemoryView<_Out> &out)
		{
			// With fewer than two keys or missing arrays the output is left as it was; the kernel
			// relies on this test.
			if (view.m_KeyCount < 2 || view.m_Times == nullptr || view.m_Values == nullptr)
				return;
			const u32	count = cursors.Count() < out.Count() ? cursors.Count() : out.Count();
			DeriveKernel<CurveView::TDimensionOf<_Type>::kValue>(RawOf(view), cursors.Data(), count, reinterpret_cast<u8*>(out.Data()), out.Stride());
		}

		template<typename _Type, typename _Out>
		void	RunIntegrate(const TInterpolableVectorArrayView<_Type> &view, const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<_Out> &out)
		{
			if (view.m_KeyCount < 2 || view.m_Times == nullptr || view.m_Values == nullptr)
				return;
			// The shortest of the three views sets how many intervals are computed.
			u32	count = a.Count() < b.Count() ? a.Count() : b.Count();
			count = count < out.Count() ? count : out.Count();
			IntegrateKernel<CurveView::TDimensionOf<_Type>::kValue>(RawOf(view), a.Data(), b.Data(), count, reinterpret_cast<float*>(out.Data()));
		}
	}

	namespace CurveMaths
	{
		// One-component keys are CFloat1 but results are plain floats, which is why the key and
		// output types are separate template parameters.
		void	Derive(const TInterpolableVectorArrayView<CFloat1> &view, const TMemoryView<const float> &cursors, const TStridedMemoryView<float> &out) { RunDerive(view, cursors, out); }
		void	Derive(const TInterpolableVectorArrayView<CFloat2> &view, const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat2> &out) { RunDerive(view, cursors, out); }
		void	Derive(const TInterpolableVectorArrayView<CFloat3> &view, const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out) { RunDerive(view, cursors, out); }
		void	Derive(const TInterpolableVectorArrayView<CFloat4> &view, const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat4> &out) { RunDerive(view, cursors, out); }

		void	Integrate(const TInterpolableVectorArrayView<CFloat1> &view, const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<float> &out) { RunIntegrate(view, a, b, out); }
		void	Integrate(const TInterpolableVectorArrayView<CFloat2> &view, const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat2> &out) { RunIntegrate(view, a, b, out); }
		void	Integrate(const TInterpolableVectorArrayView<CFloat3> &view, const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat3> &out) { RunIntegrate(view, a, b, out); }
		void	Integrate(const TInterpolableVectorArrayView<CFloat4> &view, const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat4> &out) { RunIntegrate(view, a, b, out); }

		//----------------------------------------------------------------------

		void	ComputeValueRange(CFloat4 &outMin, CFloat4 &outMax, u32 dimension, u32 interpolator,
								  const TMemoryView<const float> &times, const TMemoryView<const float> &values,
								  float t0, float t1, const TMemoryView<const float> &tangentView)
		{
			const u32	d = dimension <= 4 ? dimension : 4;
			float		mn[4], mx[4];
			for (u32 c = 0; c < 4; ++c)
			{
				// Inverted infinities let the first merged value replace both limits. With no keys
				// they are returned as they are, so minimum above maximum marks an empty range.
				mn[c] = __builtin_inff();
				mx[c] = -__builtin_inff();
			}
			auto	merge = [&](const float *v)
			{
				for (u32 c = 0; c < d; ++c)
				{
					mn[c] = v[c] < mn[c] ? v[c] : mn[c];
					mx[c] = v[c] > mx[c] ? v[c] : mx[c];
				}
			};
			auto	finish = [&]()
			{
				for (u32 c = 0; c < 4; ++c)
				{
					// Components beyond the dimension are reported as 0, not as infinities.
					outMin[c] = c < d ? mn[c] : 0.0f;
					outMax[c] = c < d ? mx[c] : 0.0f;
				}
			};

			u32	n = 0;
			if (d != 0)
			{
				// Only complete keys that also have a time count: 7 floats at dimension 3 make 2
				// keys.
				n = values.Count() / d;
				n = n < times.Count() ? n : times.Count();
			}
			if (n == 0)
				return finish();
			const float	*t = times.Data();
			const float	*y = values.Data();
			if (n == 1)
			{
				merge(y);
				return finish();
			}
			const float	lo = t0 < t1 ? t0 : t1;
			const float	hi = t0 < t1 ? t1 : t0;
			// A window entirely on one side of the keys sees only the held end value.
			if (hi <= t[0])
			{
				merge(y);
				return finish();
			}
			if (lo >= t[n - 1])
			{
				merge(y + (n - 1) * d);
				return finish();
			}
			// A spline needs two tangents per key, so 3 keys of dimension 2 need 12 floats; with
			// fewer, the range is computed as for a linear curve.
			const bool	spline = interpolator == u32(CurveInterpolator_Spline) && u64(tangentView.Count()) >= 2ull * n * d;
			const float	*tangents = spline ? tangentView.Data() : nullptr;
			for (u32 j = 1; j < n; ++j)
			{
				if (t[j - 1] > hi)
					break;
				if (t[j] < lo)
					continue;
				const float	*y0 = y + (j - 1) * d;
				const float	*y1 = y + j * d;
				if (interpolator == u32(CurveInterpolator_Step))
				{
					merge(y0);
					// The last key opens no segment, so its value is merged here once the window
					// reaches its time.
					if (j == n - 1 && hi >= t[n - 1])
						merge(y1);
					continue;
				}
				const float	duration = t[j] - t[j - 1];
				// For a segment this short both fractions become 0, which avoids a huge quotient
				// and leaves the left key's value.
				const float	inv = duration > 1e-6f ? 1.0f / duration : 0.0f;
				const float	u0 = CurveView::Clamp((lo - t[j - 1]) * inv, 0.0f, 1.0f);
				const float	u1 = CurveView::Clamp((hi - t[j - 1]) * inv, 0.0f, 1.0f);
				if (tangents == nullptr)
				{
					// A linear segment has its extremes at the ends of the clipped window, so two
					// points are enough.
					float	a[4], b[4];
					for (u32 c = 0; c < d; ++c)
					{
						a[c] = y0[c] + (y1[c] - y0[c]) * u0;
						b[c] = y0[c] + (y1[c] - y0[c]) * u1;
					}
					merge(a);
					merge(b);
					continue;
				}
				const float	*m0 = tangents + (2 * (j - 1) + 1) * d;
				const float	*m1 = tangents + (2 * j) * d;
				// A cubic can go beyond its keys between them, so each component also checks the
				// points where its derivative is zero, provided they lie inside [u0, u1].
				for (u32 c = 0; c < d; ++c)
				{
					// H(x) = y0 + m0 x + q x^2 + p x^3; dH/dx = 3p x^2 + 2q x + m0.
					const float	q = -3.0f * y0[c] + 3.0f * y1[c] - 2.0f * m0[c] - m1[c];
					const float	p = 2.0f * y0[c] - 2.0f * y1[c] + m0[c] + m1[c];
					auto	h = [&](float x) { return ((p * x + q) * x + m0[c]) * x + y0[c]; };
					auto	mergeOne = [&](float v)
					{
						mn[c] = v < mn[c] ? v : mn[c];
						mx[c] = v > mx[c] ? v : mx[c];
					};
					mergeOne(h(u0));
					mergeOne(h(u1));
					const float	qa = 3.0f * p, qb = 2.0f * q, qc = m0[c];
					// Without a cubic term the derivative is linear and has one root at most. With
					// y0 = y1 = 0, m0 = 1, m1 = -1 the curve is x - x^2, r is 0.5 and the maximum
					// 0.25, though both keys are 0.
					if (qa == 0.0f)
					{
						if (qb != 0.0f)
						{
							const float	r = -qc / qb;
							if (r >= u0 && r <= u1)
								mergeOne(h(r));
						}
						continue;
					}
					const float	disc = qb * qb - 4.0f * qa * qc;
					// Written as a negation so that a NaN is rejected along with a negative
					// discriminant, which means no turning point.
					if (!(disc >= 0.0f))
						continue;
					const float	root = __builtin_sqrtf(disc);
					const float	r0 = (-qb - root) / (2.0f * qa);
					const float	r1 = (-qb + root) / (2.0f * qa);
					if (r0 >= u0 && r0 <= u1)
						mergeOne(h(r0));
					// A double root is evaluated once.
					if (r1 != r0 && r1 >= u0 && r1 <= u1)
						mergeOne(h(r1));
				}
			}
			finish();
		}
	}

	//----------------------------------------------------------------------------
	// Descriptor slots.

	template<typename _Type, typename _Out>
	bool	CCurveDescriptor::_Derive(const TMemoryView<const float> &cursors, const TStridedMemoryView<_Out> &out) const
	{
		// A refused request returns false before anything is written to the output.
		if (!_CanEval(CurveView::TDimensionOf<_Type>::kValue, cursors.Count(), out.Count()))
			return false;
		CurveView::TOneKeyPair<_Type>	pair;
		CurveMaths::Derive(CurveView::BuildAny<_Type>(*this, m_Times.Count(), false, pair), cursors, out);
		return true;
	}

	template<typename _Type, typename _Out>
	bool	CCurveDescriptor::_Integrate(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<_Out> &out) const
	{
		// Bounds are taken in pairs, so arrays of different lengths are refused here, whereas
		// RunIntegrate would cut them to the shorter one.
		if (a.Count() != b.Count() || !_CanEval(CurveView::TDimensionOf<_Type>::kValue, a.Count(), out.Count()))
			return false;
		CurveView::TOneKeyPair<_Type>	pair;
		CurveMaths::Integrate(CurveView::BuildAny<_Type>(*this, m_Times.Count(), false, pair), a, b, out);
		return true;
	}

	bool	CCurveDescriptor::Derive1(const TMemoryView<const float> &cursors, const TStridedMemoryView<float> &out) const { return _Derive<CFloat1>(cursors, out); }
	bool	CCurveDescriptor::Derive2(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat2> &out) const { return _Derive<CFloat2>(cursors, out); }
	bool	CCurveDescriptor::Derive3(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out) const { return _Derive<CFloat3>(cursors, out); }
	bool	CCurveDescriptor::Derive4(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat4> &out) const { return _Derive<CFloat4>(cursors, out); }

	bool	CCurveDescriptor::Integrate1(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<float> &out) const { return _Integrate<CFloat1>(a, b, out); }
	bool	CCurveDescriptor::Integrate2(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat2> &out) const { return _Integrate<CFloat2>(a, b, out); }
	bool	CCurveDescriptor::Integrate3(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat3> &out) const { return _Integrate<CFloat3>(a, b, out); }
	bool	CCurveDescriptor::Integrate4(const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat4> &out) const { return _Integrate<CFloat4>(a, b, out); }
}
