// Key reduction: a split in the manner of Ramer-Douglas-Peucker, measured on
// values. A run of keys is replaced by its end keys when every interior key
// lies within the bound of the chord (or Hermite segment) joining them;
// otherwise it is split at its worst key and both parts are treated again.
// The splits run on an explicit heap stack, left part first, so a curve of
// any size reduces on a small worker stack and the removed keys come out in
// ascending order.
#include "eu_curve_descriptor.h"

namespace Flarewisp
{
	namespace
	{
		struct SRun
		{
			u32	m_First;
			u32	m_End;		// one past the run's last key
		};

		float	Abs(float v) { return v < 0.0f ? -v : v; }

		// A NaN error must split, never remove.
		float	ErrorOf(float value, float reference)
		{
			const float	e = Abs(value - reference);
			return e == e ? e : __builtin_inff();
		}
	}

	void	CCurveDescriptor::_SimplifyRange(u32 first, u32 end, TArray<u32> &removed, float tolerance) const
	{
		const bool	spline = m_Interpolator == u32(CurveInterpolator_Spline) && !m_FloatTangents.Empty();
		if (!spline && m_Interpolator != u32(CurveInterpolator_Linear) && m_Interpolator != u32(CurveInterpolator_Spline))
			return;
		if (end > m_Times.Count() || u64(end) * m_Dimension > m_FloatValues.Count() || m_Dimension < 1 || m_Dimension > 4 ||
			(spline && 2ull * end * m_Dimension > m_FloatTangents.Count()))
			return;
		const u32	d = m_Dimension;
		const float	*t = m_Times.Data();
		const float	*y = m_FloatValues.Data();
		const float	*tangents = m_FloatTangents.Data();

		auto	removeInterior = [&](const SRun &run)
		{
			for (u32 k = run.m_First + 1; k + 1 < run.m_End; ++k)
				removed.PushBack(k);		// a failed growth keeps that key
		};

		TArray<SRun>	pending;
		SRun			run = { first, end };
		for (;;)
		{
			if (run.m_First + 2 < run.m_End)
			{
				const u32	a = run.m_First;
				const u32	e = run.m_End - 1;
				const float	span = t[e] - t[a];
				if (Abs(span) < 1e-7f)
					removeInterior(run);
				else
				{
					const float	*ya = y + a * d;
					const float	*ye = y + e * d;
					float		m0[4] = {}, p[4] = {}, q[4] = {};
					if (spline)
					{
						// Tangents are stored per segment: rescale them to the whole run.
						const float	first = t[a + 1] - t[a];
						const float	last = t[e] - t[e - 1];
						const float	s0 = first != 0.0f ? span / first : 0.0f;
						const float	s1 = last != 0.0f ? span / last : 0.0f;
						for (u32 c = 0; c < d; ++c)
						{
							m0[c] = tangents[(2 * a + 1) * d + c] * s0;
							const float	m1 = tangents[(2 * e) * d + c] * s1;
							const float	dy = ye[c] - ya[c];
							q[c] = 3.0f * dy - m1 - 2.0f * m0[c];
							p[c] = m1 + m0[c] - 2.0f * dy;
						}
					}
					CFloat4	worst(0.0f);
					u32		worstKey[4] = { a, a, a, a };
					for (u32 k = a + 1; k < e; ++k)
					{
						const float	x = (t[k] - t[a]) / span;
						for (u32 c = 0; c < d; ++c)
						{
							const float	r = spline ? ((p[c] * x + q[c]) * x + m0[c]) * x + ya[c] : ya[c] + (ye[c] - ya[c]) * x;
							const float	err = ErrorOf(y[k * d + c], r);
							if (err > worst[c])
							{
								worst[c] = err;
								worstKey[c] = k;
							}
						}
					}
					const u32	axis = worst.HighestAxis();		// the lower component wins ties
					if (worst[axis] > tolerance)
					{
						const u32	k = worstKey[axis];
						// (a, k) first, then (k, last): the right part waits on the stack.
						if (k + 2 < run.m_End)
							pending.PushBack(SRun{ k, run.m_End });		// a failed growth keeps that part's keys
						run.m_End = k;
						continue;
					}
					removeInterior(run);
				}
			}
			if (pending.Empty())
				break;
			run = pending.Last();
			pending.PopBack();
		}
	}

	bool	CCurveDescriptor::Simplify(float tolerance)
	{
		if (m_Interpolator != u32(CurveInterpolator_Linear) && m_Interpolator != u32(CurveInterpolator_Spline))
			return true;
		const u32	n = m_Times.Count();
		if (n <= 2)
			return true;
		if (!ValidateLayout())
			return false;
		TArray<u32>	removed;
		if (!removed.Reserve(n))
			return false;

		// The bound is absolute: the tolerance scaled by the curve's value extent.
		CFloat4	lo, hi;
		ValueBounds(lo, hi);
		CFloat4	span;
		for (u32 c = 0; c < 4; ++c)
			span[c] = hi[c] - lo[c];
		const float	extent = span.HighestComponent();
		const float	bound = (tolerance > 0.0f ? tolerance : 0.0f) * (extent > 1e-4f ? extent : 1e-4f);

		_SimplifyRange(0, n, removed, bound);
		if (removed.Empty())
			return true;

		const u32	d = m_Dimension;
		const bool	tangents = m_Interpolator == u32(CurveInterpolator_Spline) && !m_FloatTangents.Empty();
		float		*t = m_Times.Data();
		float		*y = m_FloatValues.Data();
		float		*m = m_FloatTangents.Data();
		// Tangents into slopes per time unit, so that the kept keys keep their
		// slopes across the longer segments. A zero-length segment has no
		// slope to keep: its tangents become 0.
		auto	scaleTangents = [&](u32 keys, bool toSlopes)
		{
			for (u32 i = 1; i < keys; ++i)
			{
				const float	dt = t[i] - t[i - 1];
				float		*out = m + (2 * (i - 1) + 1) * d;
				float		*in = m + (2 * i) * d;
				for (u32 c = 0; c < d; ++c)
				{
					if (!toSlopes)
					{
						out[c] *= dt;
						in[c] *= dt;
					}
					else if (dt != 0.0f)
					{
						out[c] /= dt;
						in[c] /= dt;
					}
					else
					{
						out[c] = 0.0f;
						in[c] = 0.0f;
					}
				}
			}
		};
		if (tangents)
			scaleTangents(n, true);

		u32	kept = 0, cursor = 0;
		for (u32 i = 0; i < n; ++i)
		{
			if (cursor < removed.Count() && removed[cursor] == i)
			{
				++cursor;
				continue;
			}
			if (kept != i)
			{
				t[kept] = t[i];
				for (u32 c = 0; c < d; ++c)
					y[kept * d + c] = y[i * d + c];
				if (tangents)
				{
					for (u32 c = 0; c < 2 * d; ++c)
						m[2 * kept * d + c] = m[2 * i * d + c];
				}
			}
			++kept;
		}
		// Shrinking allocates nothing.
		m_Times.Resize(kept);
		m_FloatValues.Resize(u64(kept) * d);
		if (tangents)
		{
			m_FloatTangents.Resize(2ull * kept * d);
			scaleTangents(kept, false);
		}
		return true;
	}
}
