// The texel index of a UV component, shared by the coordinate conversions
// and the texel-ID kernels.
//
// clamp: trunc(min(max(u, 0), 1 - 0.5 / s) * s), so u = 1 lands in the last
// texel and NaN in the first. wrap: trunc(u * s + b) taken modulo s into
// [0, s - 1], with b = -1 for a negative-signed u: a negative non-integer
// texel position falls to the texel below, an exact negative integer one
// texel lower still (and -0.0 into the last texel). Power-of-two sizes mask
// instead of dividing, with the same results.
#pragma once

#include "sampler_cpu_image_internal.h"

namespace Flarewisp
{
	namespace ImageSamplerCPU
	{
		struct STexelAxis
		{
			float	m_Size;			// s as a float
			float	m_ClampMax;		// 1 - 0.5 / s
			u32		m_Count;		// s
			bool	m_Mask;			// wrap by masking (both sizes powers of two)

			STexelAxis(u32 size, bool mask) : m_Size(float(size)), m_ClampMax(1.0f - 0.5f / float(size)), m_Count(size), m_Mask(mask) {}

			u32		Clamp(float u) const { return u32(TruncToInt(MinF(MaxF(u, 0.0f), m_ClampMax) * m_Size)); }
			u32		Wrap(float u) const
			{
				const s32	k = TruncToInt(u * m_Size + (SignBit(u) ? -1.0f : 0.0f));
				if (m_Mask)
					return u32(k) & (m_Count - 1);
				const s64	n = m_Count != 0 ? s64(m_Count) : 1;
				s64			r = s64(k) % n;
				if (r < 0)
					r += n;
				return u32(r);
			}
			u32		Index(float u, bool wrap) const { return wrap ? Wrap(u) : Clamp(u); }
		};

		inline bool	IsPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }

		// The slow-path reports of wrapping over sizes that are not powers of two.
		extern const char	kNotPowerOfTwoMessage[];
		// Reports once per site key; does nothing when no monitor is up.
		void	NotifyNotPowerOfTwo(const char *siteKey);

		// The texel IDs of UVs, min(x + y * w, w * h - 1): the one entry point of
		// the ID kernels (a wider variant of the same results joins here).
		void	TexelUVToIDs(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 width, u32 height, bool wrap);
	}
}
