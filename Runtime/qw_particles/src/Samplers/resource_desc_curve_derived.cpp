// The curves a Curve resource descriptor derives from its curve when its
// usage asks for them: the distribution curve (u in [0, 1] to the time at
// which the curve's normalised integral reaches u) and the arc-length curve
// (a fraction of the path's length to the time the path reaches it). Both
// are rebuilt in place, so the runtime descriptor's pointers stay valid.
#include "ps_samplers_curve.h"
#include "ps_particles.h"

#include "kr_log.h"

#include <math.h>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kGeodesicKeys = 256;
		// The densities of the distribution build: on the stack up to this
		// many floats (a worker stack is small), on the heap beyond.
		constexpr u32	kStackDensities = 1024;

		float	Clamped(float v) { return v > 0.001f ? v : 0.001f; }
		// min(floor(5 |1/a - 1/b|), 8) extra samples of a piece whose density goes from a to b.
		u32		ExtraSamples(float a, float b)
		{
			const float	n = floorf(5.0f * fabsf(1.0f / a - 1.0f / b));
			return n >= 8.0f ? 8u : (n > 0.0f ? u32(n) : 0u);
		}
		// The share of a piece's integral reached at fraction x of its duration,
		// its density going linearly from a to b.
		float	Share(float x, float a, float b) { return x * (2.0f * a + (b - a) * x) / (a + b); }

		// The cubic of segment i in s in [0, 1] (tangents per the segment's time).
		struct SCubic
		{
			float	m_V0, m_A1, m_A2, m_A3;
			float	Eval(float s) const { return m_V0 + s * (m_A1 + s * (m_A2 + s * m_A3)); }
		};
		SCubic	SegmentCubic(const CCurveDescriptor &curve, u32 i)
		{
			const float	v0 = curve.m_FloatValues[i], v1 = curve.m_FloatValues[i + 1];
			const float	dt = curve.m_Times[i + 1] - curve.m_Times[i];
			float	m0 = v1 - v0, m1 = v1 - v0;		// a curve without tangents is linear
			if (curve.m_FloatTangents.Count() == 2 * curve.m_FloatValues.Count() && dt != 0.0f)
			{
				m0 = curve.m_FloatTangents[2 * i + 1] / dt;
				m1 = curve.m_FloatTangents[2 * (i + 1)] / dt;
			}
			return SCubic{ v0, m0, 3.0f * (v1 - v0) - 2.0f * m0 - m1, 2.0f * (v0 - v1) + m0 + m1 };
		}

		// Calls `emit` with each sample time of the distribution (the last one
		// being the last key time) and answers their count.
		template<typename _Emit>
		u64		DistributionSamples(const CCurveDescriptor &curve, bool linear, _Emit &&emit)
		{
			const u32	k = curve.KeyCount();
			u64			n = 0;
			for (u32 i = 0; i + 1 < k; ++i)
			{
				const float	t = curve.m_Times[i], dt = curve.m_Times[i + 1] - t;
				if (linear)
				{
					const float	e = Clamped(curve.m_FloatValues[i]), f = Clamped(curve.m_FloatValues[i + 1]);
					const u32	u = ExtraSamples(e, f);
					for (u32 s = 0; s <= u; ++s)
						emit(n++, t + dt * Share(float(s) / float(u + 1), e, f));
					continue;
				}
				const SCubic	cubic = SegmentCubic(curve, i);
				float	p[5];
				for (u32 q = 0; q < 5; ++q)
					p[q] = Clamped(cubic.Eval(float(q) * 0.25f));
				for (u32 q = 0; q < 4; ++q)
				{
					const u32	u = ExtraSamples(p[q], p[q + 1]);
					for (u32 s = 0; s <= u; ++s)
					{
						const float	x = float(s) / float(u + 1);
						emit(n++, t + dt * (float(q) * 0.25f + x * (2.0f * p[q] + (p[q + 1] - p[q]) * x) / (4.0f * (p[q] + p[q + 1]))));
					}
				}
			}
			emit(n++, curve.m_Times[k - 1]);
			return n;
		}

		// Keys of `curve` (dimension 1) kept in order: a key whose time is not
		// below the next one's is dropped, the first and last keys never are.
		void	DropNonIncreasing(CCurveDescriptor &curve)
		{
			const u32	n = curve.KeyCount();
			if (n < 3)
				return;
			const bool	tangents = curve.m_FloatTangents.Count() == 2 * n;
			float		*times = curve.m_Times.Data(), *values = curve.m_FloatValues.Data(), *tans = curve.m_FloatTangents.Data();
			auto		move = [&](u32 to, u32 from)
			{
				times[to] = times[from];
				values[to] = values[from];
				if (tangents)
				{
					tans[2 * to] = tans[2 * from];
					tans[2 * to + 1] = tans[2 * from + 1];
				}
			};
			u32	out = 1, candidate = 1;
			for (u32 next = 2; next < n; ++next)
			{
				if (times[candidate] < times[next])
					move(out++, candidate);
				candidate = next;
			}
			move(out++, candidate);
			if (out != n)
				curve.Resize(out);
		}
	}

	//----------------------------------------------------------------------------

	bool	CResourceDescriptor_Curve::_RebuildDerivedCurves()
	{
		const CCurveDescriptor	*distribution = m_DistributionCurve;
		if (m_NeedsDistribution)
			_BuildDistributionCurve();
		else if (m_DistributionCurve != nullptr)
		{
			Mem::Delete(m_DistributionCurve);
			m_DistributionCurve = nullptr;
		}
		const CCurveDescriptor	*geodesic = m_GeodesicCurve;
		if (m_NeedsGeodesic)
		{
			_BuildGeodesicCurve();
			if (m_GeodesicCurve != geodesic)
			{
				_CreateOrUpdateSamplerDescriptor(true);
				return true;
			}
		}
		else if (m_GeodesicCurve != nullptr)
		{
			Mem::Delete(m_GeodesicCurve);
			m_GeodesicCurve = nullptr;
			_CreateOrUpdateSamplerDescriptor(true);
			return true;
		}
		if (m_DistributionCurve != distribution)
		{
			_CreateOrUpdateSamplerDescriptor(true);
			return true;
		}
		return false;
	}

	bool	CResourceDescriptor_Curve::_BuildDistributionCurve()
	{
		const CCurveDescriptor	&src = m_Curve;
		if (!m_NeedsDistribution || src.m_Dimension != 1)
			return true;
		if (m_DistributionCurve == nullptr)
		{
			m_DistributionCurve = Mem::New<CCurveDescriptor>();
			if (m_DistributionCurve == nullptr)
				return false;
		}
		CCurveDescriptor	&dist = *m_DistributionCurve;
		dist.m_Dimension = 1;

		CFloat4	lower, upper;
		src.ValueBounds(lower, upper);
		if (lower.x() < -0.001f)
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "Sampling curve as probability-distribution, but the curve has negative values. Result will be erroneous.");

		const u32	k = src.KeyCount();
		const float	t0 = src.m_TimeRange.x(), t1 = src.m_TimeRange.y();
		float		h = 0.0f;
		if (!src.Integrate1(TMemoryView<const float>(&t0, 1), TMemoryView<const float>(&t1, 1), TMemoryView<float>(&h, 1)))
			h = 0.0f;
		if (!(h >= 1e-6f) || k < 2)
		{
			dist.m_Interpolator = u32(CurveInterpolator_Linear);
			if (!dist.Resize(2))
				return false;
			dist.SyncTangents();
			dist.m_Times[0] = 0.0f;
			dist.m_Times[1] = 1.0f;
			dist.m_FloatValues[0] = 0.0f;
			dist.m_FloatValues[1] = 1.0f;
			dist.UpdateCachedRange();
			if (!m_DistributionIsIdentity)
			{
				m_DistributionIsIdentity = true;
				if (m_Creating == 0)
					_NotifyModified();
			}
			return true;
		}
		const float	invH = 1.0f / h;

		if (src.m_Interpolator == u32(CurveInterpolator_Step))
		{
			// The cumulative integral is exact at the keys and linear between them.
			dist.m_Interpolator = u32(CurveInterpolator_Linear);
			if (!dist.Resize(k))
				return false;
			dist.SyncTangents();
			// Key by key, then summed: an integral from t0 to every key would walk
			// the curve once per key.
			dist.m_FloatValues[0] = t0;
			for (u32 i = 1; i < k; ++i)
				dist.m_FloatValues[i] = src.m_Times[i - 1];
			if (!src.Integrate1(dist.m_FloatValues.View(), src.m_Times.View(), dist.m_Times.View()))
				return false;
			for (u32 i = 1; i < k; ++i)
				dist.m_Times[i] += dist.m_Times[i - 1];
			for (u32 i = 0; i < k; ++i)
				dist.m_Times[i] *= invH;
			dist.m_Times[0] = 0.0f;
			dist.m_Times[k - 1] = 1.0f;
			for (u32 i = 0; i < k; ++i)
				dist.m_FloatValues[i] = src.m_Times[i];
		}
		else
		{
			const bool	linear = src.m_Interpolator == u32(CurveInterpolator_Linear);
			const u64	n = DistributionSamples(src, linear, [](u64, float) {});
			if (n > 0x7FFFFFFFull)
				return false;	// its tangents (2 n floats) would not fit a count
			// The densities' buffer first: a build that cannot have it changes nothing.
			float	local[kStackDensities];
			float	*density = local;
			if (n > kStackDensities)
			{
				density = static_cast<float*>(Mem::_RawAlloc(n * sizeof(float), 16));
				if (density == nullptr)
					return false;
			}
			dist.m_Interpolator = u32(CurveInterpolator_Spline);
			if (!dist.Resize(u32(n)) || dist.m_FloatTangents.Count() != 2 * n)
			{
				if (density != local)
					Mem::_RawFree(density);
				return false;
			}
			// The tangents are scratch until the slopes: integration starts, then
			// sample times. Each piece runs from the previous sample (the first from
			// the first key) and the pieces are summed, which integrates from the
			// first key without walking the curve once per sample.
			float	*scratch = dist.m_FloatTangents.Data();
			float	previous = src.m_Times[0];
			DistributionSamples(src, linear, [&](u64 i, float t) { scratch[i] = previous; scratch[n + i] = t; previous = t; });
			for (u64 i = 0; i < n; ++i)
				dist.m_FloatValues[u32(i)] = scratch[n + i];
			const TMemoryView<const float>	samples(dist.m_FloatValues.Data(), u32(n));
			bool	ok = src.Integrate1(TMemoryView<const float>(scratch, u32(n)), samples, dist.m_Times.View());
			ok = ok && src.EvalClamped1(samples, TStridedMemoryView<float>(density, u32(n)));
			if (ok)
			{
				float	*p = dist.m_Times.Data();
				const float	*s = dist.m_FloatValues.Data();
				for (u64 i = 1; i < n; ++i)
					p[i] += p[i - 1];
				for (u64 i = 0; i < n; ++i)
					p[i] *= invH;
				p[0] = 0.0f;
				p[n - 1] = 1.0f;
				for (u64 i = 0; i < n; ++i)
				{
					const float	d = density[i] > 1e-6f ? density[i] : 1e-6f;
					float		slope = h / d;
					if (i > 0)
					{
						const float	dp = p[i] - p[i - 1];
						const float	a = 1.5f * (s[i] - s[i - 1]) / (dp > 1e-6f ? dp : 1e-6f);
						slope = a < slope ? a : slope;
					}
					if (i + 1 < n)
					{
						const float	dp = p[i + 1] - p[i];
						const float	b = 1.5f * (s[i + 1] - s[i]) / (dp > 1e-6f ? dp : 1e-6f);
						slope = b < slope ? b : slope;
					}
					scratch[2 * i] = slope;
					scratch[2 * i + 1] = slope;
				}
			}
			if (density != local)
				Mem::_RawFree(density);
			if (!ok)
				return false;
		}

		DropNonIncreasing(dist);
		if (dist.m_Interpolator == u32(CurveInterpolator_Spline))
		{
			// Slopes into Hermite tangents over each key's neighbouring segments.
			const u32	n = dist.KeyCount();
			const float	*p = dist.m_Times.Data();
			float		*tangents = dist.m_FloatTangents.Data();
			for (u32 i = 0; i < n && n >= 2; ++i)
			{
				const float	before = i == 0 ? p[1] - p[0] : p[i] - p[i - 1];
				const float	after = i + 1 == n ? p[n - 1] - p[n - 2] : p[i + 1] - p[i];
				tangents[2 * i] *= before;
				tangents[2 * i + 1] *= after;
			}
		}
		dist.UpdateCachedRange();
		if (m_DistributionIsIdentity)
		{
			m_DistributionIsIdentity = false;
			if (m_Creating == 0)
				_NotifyModified();
		}
		return true;
	}

	bool	CResourceDescriptor_Curve::_BuildGeodesicCurve()
	{
		if (!m_NeedsGeodesic || m_Curve.KeyCount() < 2)
			return true;
		if (m_GeodesicCurve == nullptr)
		{
			m_GeodesicCurve = Mem::New<CCurveDescriptor>();
			if (m_GeodesicCurve == nullptr)
				return false;
		}
		CCurveDescriptor	&geo = *m_GeodesicCurve;
		geo.m_Interpolator = u32(CurveInterpolator_Linear);
		geo.m_Dimension = 1;
		if (!geo.Resize(kGeodesicKeys))
			return false;
		geo.SyncTangents();
		_FillGeodesicCurve();
		return true;
	}

	void	CResourceDescriptor_Curve::_FillGeodesicCurve()
	{
		const CCurveDescriptor	&src = m_Curve;
		CCurveDescriptor		&geo = *m_GeodesicCurve;
		const u32	k = src.KeyCount();
		const float	first = src.m_Times[0], last = src.m_Times[k - 1];
		const float	span = last - first;
		const float	r = float(1.0 / 255.0);
		const float	c = span * r;
		float	*times = geo.m_Times.Data(), *values = geo.m_FloatValues.Data();
		for (u32 i = 0; i < kGeodesicKeys; ++i)
			times[i] = float(i) * span * r + first;

		float		speed[kGeodesicKeys];
		CFloat4		d[kGeodesicKeys];
		const TMemoryView<const float>	cursors(times, kGeodesicKeys);
		bool		ok = false;
		switch (src.m_Dimension)
		{
		case 1:	ok = src.Derive1(cursors, TStridedMemoryView<float>(&d[0].x(), kGeodesicKeys, sizeof(CFloat4))); break;
		case 2:	ok = src.Derive2(cursors, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(&d[0]), kGeodesicKeys, sizeof(CFloat4))); break;
		case 3:	ok = src.Derive3(cursors, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(&d[0]), kGeodesicKeys, sizeof(CFloat4))); break;
		case 4:	ok = src.Derive4(cursors, TStridedMemoryView<CFloat4>(d, kGeodesicKeys)); break;
		default: break;
		}
		float	sum = 0.0f;
		for (u32 i = 0; i < kGeodesicKeys; ++i)
		{
			float	s = 0.0f;
			if (ok)
			{
				const u32	dim = src.m_Dimension;
				if (dim == 1)
					s = fabsf(d[i].x());
				else
				{
					float	sq = 0.0f;
					for (u32 j = 0; j < dim; ++j)
						sq += d[i][j] * d[i][j];
					s = sqrtf(sq);
				}
			}
			speed[i] = s;
			sum += s;
		}
		const float	length = sum * c;
		u32			written = 0;
		if (length >= 1e-7f)
		{
			times[0] = 0.0f;
			values[0] = first;
			written = 1;
			for (u32 i = 1; i < kGeodesicKeys; ++i)
			{
				if (speed[i - 1] > 1e-4f)
				{
					times[written] = times[written - 1] + speed[i - 1] * c / length;
					values[written] = float(i) * c + first;
					++written;
				}
			}
			times[written - 1] = 1.0f;
		}
		if (written < 2)
		{
			// No length (or no step long enough to count): the straight map.
			geo.Resize(2);
			times = geo.m_Times.Data();
			values = geo.m_FloatValues.Data();
			times[0] = 0.0f;
			times[1] = 1.0f;
			values[0] = first;
			values[1] = last;
		}
		else if (written < kGeodesicKeys)
			geo.Resize(written);
		geo.UpdateCachedRange();
		geo.m_Length = length;
		geo.Simplify(0.0025f);
		while (geo.KeyCount() > 2 && geo.m_Times[0] == geo.m_Times[1])
		{
			geo.m_Times.Remove(0);
			geo.m_FloatValues.Remove(0);
		}
		if (m_Creating == 0)
			_NotifyModified();
	}
}
