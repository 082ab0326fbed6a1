// The curve sampler's batch sampling, for the native functions that weight
// many values by a curve at once (the spatial-layer kernels).
#include "ps_samplers_curve.h"

#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	void	CParticleSamplerCPU_Curve::Sample(const CParticleMediumCollection *, u32, const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in) const
	{
		QW_PROFILE_SCOPE("Sample");
		const u32	count = out.Count() < in.Count() || in.Stride() == 0 ? out.Count() : in.Count();
		const CResourceDescriptor_Curve	*desc = CurveResourceDescriptor();
		const CCurveDescriptor			*curve = desc != nullptr ? &desc->Curve() : nullptr;
		const bool	usable = curve != nullptr && curve->Dimension() == 1 && curve->KeyCount() >= 2;
		// Cursors and values go through packed chunks on the stack: the
		// curve's batch reads packed cursors and writes packed values.
		constexpr u32	kChunk = 64;
		float	cursors[kChunk], values[kChunk];
		for (u32 first = 0; first < count; first += kChunk)
		{
			const u32	n = count - first < kChunk ? count - first : kChunk;
			bool	done = false;
			if (usable)
			{
				for (u32 i = 0; i < n; ++i)
					cursors[i] = in[in.Stride() == 0 ? 0 : first + i];
				done = curve->EvalClamped1(TMemoryView<const float>(cursors, n), TStridedMemoryView<float>(values, n));
			}
			for (u32 i = 0; i < n; ++i)
				out[first + i] = done ? values[i] : 0.0f;
		}
	}
}
