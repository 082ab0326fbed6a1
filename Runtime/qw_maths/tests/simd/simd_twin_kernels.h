// A few fast-maths cores and layer verbs run over whole arrays on one layer:
// the scalar twin (simd_twin_scalar.cpp), SSE2 (simd_twin_sse2.cpp) or AVX2
// (simd_twin_avx2.cpp).
#pragma once

#include "kr_types.h"

namespace SimdTwin
{
	using Flarewisp::u32;

	enum EKernel : u32
	{
		Kernel_Exp2, Kernel_FastExp2, Kernel_Log2, Kernel_FastLog2, Kernel_Pow,
		Kernel_Sin, Kernel_Cos, Kernel_SinLockstep, Kernel_CosLockstep,
		Kernel_Tan, Kernel_FastTan, Kernel_Atan, Kernel_FastAtan, Kernel_Atan2,
		Kernel_Acos, Kernel_FastAcos, Kernel_SinWrapped, Kernel_CosBounded, Kernel_CosTurns,
		Kernel_MinMax, Kernel_Compares, Kernel_IntRoundTrip, Kernel_Shifts,
		Kernel_Count
	};

	const char	*KernelName(u32 kernel);

	// out[i] = kernel(a[i], b[i]); count is a multiple of 8.
	void	RunScalarTwin(u32 kernel, const float *a, const float *b, float *out, u32 count);
	void	RunSSE2(u32 kernel, const float *a, const float *b, float *out, u32 count);
	// Only on a processor with AVX2.
	void	RunAVX2(u32 kernel, const float *a, const float *b, float *out, u32 count);
}
