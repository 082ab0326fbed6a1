// The kernel table on the scalar twin (baseline code).
#include "simd_twin_kernels.h"

#include "fm_kernels.h"
#include "mt_simd_scalar.h"

#include "simd_twin_body.inl"

namespace SimdTwin
{
	void	RunScalarTwin(u32 kernel, const float *a, const float *b, float *out, u32 count) { RunLayer<Flarewisp::SIMD::SLayerScalar4>(kernel, a, b, out, count); }
}
