// Helpers shared by the probability-table set-ups.
#pragma once

#include "kr_types.h"
#include <string.h>

namespace Flarewisp
{
	namespace ProbabilityInternal
	{
		// The float's bits as a sign-magnitude integer, so that neighbouring floats
		// differ by 1 and +0 / -0 coincide.
		inline s64	OrderedBits(float f)
		{
			u32	b;
			memcpy(&b, &f, sizeof(b));
			const s64	mag = s64(b & 0x7FFFFFFFu);
			return (b & 0x80000000u) != 0 ? -mag : mag;
		}

		// True when a and b lie within 64 units in the last place.
		inline bool	WithinUlps64(float a, float b)
		{
			const s64	d = OrderedBits(a) - OrderedBits(b);
			return d >= -64 && d <= 64;
		}

		inline bool	IsFinite(float f) { return f - f == 0.0f; }
	}
}
