/*
 * Computes an upper bound for the size of turbulence noise by summing its octave amplitudes and
 * scaling by an interpolator factor, and returns false with outBound untouched when no finite
 * bound results.
 */
#include "samplers_vectorfield_bound.h"

#include <cmath>

namespace Flarewisp
{
	namespace VectorFieldRange
	{
		bool	TurbulenceBound(const STurbulenceSettings &s, float &outBound)
		{
			const u32	n = s.m_Octaves;
			if (n > kMaxBoundedOctaves)
				return false;
			float		a = s.m_Strength * s.m_GlobalScale;
			const float	g = s.m_Gain * s.m_GainMultiplier;
			// The sums bound the noise only with non-negative octave amplitudes.
			if (!(a >= 0.0f) || !(g >= 0.0f))
				return false;
			float	sum = 0.0f;
			if (!s.m_FastFakeFlow)
			{
				for (u32 i = 0; i < n; ++i)
				{
					sum = sum + a;
					a = a * g;
				}
				sum = sum * (std::fabs(s.m_FlowFactor * 2.4f) + std::fabs(s.m_DivergenceFactor));
			}
			else if (n != 0)
			{
				float	w = s.m_GlobalScale * s.m_Wavelength;
				if (!(w > 0.0f))
					return false;
				// Keeps w from shrinking far below 1e-7 over the octaves. With w = 1 and n = 7, r
				// is 0.1, so seven steps end no lower than 1e-7 and the division by w stays
				// finite.
				const float	r = powf(1e-7f / w, 1.0f / float(n));
				const float	lacunarity = s.m_Lacunarity > r ? s.m_Lacunarity : r;
				for (u32 i = 0; i < n; ++i)
				{
					sum = sum + a / w;
					a = a * g;
					w = w * lacunarity;
				}
			}
			const float	factor = s.m_Interpolator == 1 ? 3.0f : (s.m_Interpolator == 2 ? 3.75f : 2.0f);
			const float	bound = sum * factor;
			if (!std::isfinite(bound))
				return false;
			outBound = bound;
			return true;
		}
	}
}
