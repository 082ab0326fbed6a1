// The bound of procedural turbulence that the range analysis of
// "samplerVectorField" calls uses: every component of a sampled vector lies
// in [-B, B].
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace VectorFieldRange
	{
		// The noise settings the bound reads, as the descriptor holds them.
		struct STurbulenceSettings
		{
			float	m_Strength = 0.0f;
			float	m_GlobalScale = 0.0f;
			float	m_Wavelength = 0.0f;
			float	m_Lacunarity = 0.0f;
			float	m_Gain = 0.0f;
			float	m_GainMultiplier = 0.0f;
			float	m_FlowFactor = 0.0f;
			float	m_DivergenceFactor = 0.0f;
			u32		m_Octaves = 0;
			u32		m_Interpolator = 0;		// Linear 0, Cubic 1, Quintic 2
			bool	m_FastFakeFlow = false;
		};

		// Octave counts above this give no bound: both sums loop once per octave
		// and the count comes from the file.
		constexpr u32	kMaxBoundedOctaves = 64;

		// B in single precision, summed octave by octave; false when there is no
		// sound bound: more than kMaxBoundedOctaves octaves, a negative or NaN
		// amplitude (Strength × GlobalScale) or gain (Gain × GainMultiplier), a
		// wavelength that is not positive in the FastFakeFlow form, or a B that is
		// not finite. A wider range is always sound; these would give a NaN, an
		// inverted or a too narrow one.
		bool	TurbulenceBound(const STurbulenceSettings &settings, float &outBound);
	}
}
