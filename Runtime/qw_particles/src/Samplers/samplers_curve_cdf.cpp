// The curve sampler's inverse cumulative distribution: the curve as a
// density, integrated piecewise and inverted, so that uniform draws mapped
// through it follow the curve's shape.
#include "ps_samplers_curve.h"

namespace Flarewisp
{
	namespace
	{
		// Tabulates the running area under the curve at 65 evenly spaced times, then maps each
		// input by finding its share of the total area and reading back the time. The table lives
		// on the stack and is rebuilt on every call, so large batches spread its cost.
		constexpr u32	kPieces = 64;
	}

	void	CParticleSamplerCPU_Curve::SampleCDF(const void *, const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in) const
	{
		// A stride of 0 repeats one input for every output, so its count sets no limit.
		const u32	count = out.Count() < in.Count() || in.Stride() == 0 ? out.Count() : in.Count();
		const CResourceDescriptor_Curve	*desc = CurveResourceDescriptor();
		const CCurveDescriptor			*curve = desc != nullptr ? &desc->Curve() : nullptr;
		float	times[kPieces + 1], cumulative[kPieces + 1];
		bool	usable = curve != nullptr && curve->Dimension() == 1 && curve->KeyCount() >= 2;
		if (usable)
		{
			const float	t0 = curve->m_Times[0], t1 = curve->m_Times[curve->KeyCount() - 1];
			for (u32 j = 0; j <= kPieces; ++j)
				times[j] = t0 + (t1 - t0) * (float(j) / float(kPieces));
			float	density[kPieces + 1];
			usable = curve->EvalClamped1(TMemoryView<const float>(times, kPieces + 1), TStridedMemoryView<float>(density, kPieces + 1));
			cumulative[0] = 0.0f;
			for (u32 j = 1; usable && j <= kPieces; ++j)
			{
				// Negative or NaN densities count as zero, so the running area never decreases, as
				// the bisection requires.
				const float	a = density[j - 1] > 0.0f ? density[j - 1] : 0.0f;
				const float	b = density[j] > 0.0f ? density[j] : 0.0f;
				cumulative[j] = cumulative[j - 1] + (a + b) * 0.5f * (times[j] - times[j - 1]);
			}
			usable = usable && cumulative[kPieces] > 0.0f;
		}
		for (u32 i = 0; i < count; ++i)
		{
			if (!usable)
			{
				out[i] = 0.0f;
				continue;
			}
			float	t = in[i];
			t = t > 0.0f ? (t < 1.0f ? t : 1.0f) : 0.0f;	// NaN gives 0
			const float	target = t * cumulative[kPieces];
			u32	lo = 0, hi = kPieces;
			// Keeps cumulative[lo] <= target; six halvings narrow 64 pieces to one.
			while (hi - lo > 1)
			{
				const u32	mid = (lo + hi) / 2;
				if (cumulative[mid] <= target)
					lo = mid;
				else
					hi = mid;
			}
			const float	span = cumulative[hi] - cumulative[lo];
			// A piece without area would divide by zero.
			const float	f = span > 0.0f ? (target - cumulative[lo]) / span : 0.0f;
			out[i] = times[lo] + (times[hi] - times[lo]) * f;
		}
	}
}
