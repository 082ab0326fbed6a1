// Shared by the baseline translation unit and the one compiled for AVX2 with
// FMA: both run the same float computations over the same inputs and write
// the result bits, which must agree exactly.
#pragma once

#include "kr_types.h"

namespace VectorExactness
{
	// Room for every result word that the computations write.
	inline constexpr Flarewisp::u32 kMaxResults = 1u << 16;

	Flarewisp::u32	RunBaseline(Flarewisp::u32 *results);
	Flarewisp::u32	RunAvx2Fma(Flarewisp::u32 *results);
}
