// Simplex gradient noise with analytic derivatives, in 1 to 4 dimensions.
//
// Stateless and unseeded: a constant permutation drives it, so the same input
// always gives the same output, on any number of threads at once.
//
// Noise1..Noise4 write the value (about [-1, 1], not clamped);
// NoiseDerivative1..4 write the gradient (dn/dx, ...), without the value.
//
// Streams: the output count is the number of evaluations, the input count is
// not read (the caller supplies enough), an input stride of 0 repeats the
// first element and an output stride of 0 means a single output element.
// Packed, 16-byte aligned streams of the 1D and 2D forms take a SIMD path
// with the same values, except that the 1D forms scale by 0.395061 there and
// by 0.395 on the element path.
//
// Coordinates whose floor does not fit a signed 32-bit integer, and NaNs, give
// arbitrary values but never read outside the permutation.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"

namespace Flarewisp
{
	namespace Noise
	{
		void	Noise1(const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in);
		void	Noise2(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat2> &in);
		void	Noise3(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat3> &in);
		void	Noise4(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat4> &in);

		void	NoiseDerivative1(const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in);
		void	NoiseDerivative2(const TStridedMemoryView<CFloat2> &out, const TStridedMemoryView<const CFloat2> &in);
		void	NoiseDerivative3(const TStridedMemoryView<CFloat3> &out, const TStridedMemoryView<const CFloat3> &in);
		void	NoiseDerivative4(const TStridedMemoryView<CFloat4> &out, const TStridedMemoryView<const CFloat4> &in);
	}
}
