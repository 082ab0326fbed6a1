// The kernel table on the AVX2 layer: only the code between the region marks
// is compiled for AVX2.
#define QW_SIMD_AVX2_UNIT

#include "simd_twin_kernels.h"

#include "mt_simd_avx2.h"

QW_SIMD_BEGIN_AVX2
#include "fm_kernels.h"
#include "simd_twin_body.inl"

namespace SimdTwin
{
	void	RunAVX2(u32 kernel, const float *a, const float *b, float *out, u32 count) { RunLayer<Flarewisp::SIMD::SLayerAVX2>(kernel, a, b, out, count); }
}
QW_SIMD_END_AVX2
