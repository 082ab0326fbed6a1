// The constant 513-entry lattice permutation, as words (fast noise) and bytes
// (simplex noise): 256 entries, repeated, then entry 0 again, so that a
// permuted index plus a lattice index plus one never needs a second mask.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	extern const u32	*const g_NoisePermutationU32;
	extern const u8		*const g_NoisePermutationU8;
}
