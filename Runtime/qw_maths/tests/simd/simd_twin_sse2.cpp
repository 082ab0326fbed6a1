// The kernel table on the SSE2 layer (baseline code); the scalar twin has its
// own unit (simd_twin_scalar.cpp), each being long to compile under sanitizers.
#include "simd_twin_kernels.h"

#include "fm_kernels.h"

#include "simd_twin_body.inl"

namespace SimdTwin
{
	const char	*KernelName(u32 kernel)
	{
		static const char	*const	kNames[Kernel_Count] =
		{
			"Exp2", "FastExp2", "Log2", "FastLog2", "Pow",
			"Sin", "Cos", "SinCos lock-step", "Cos lock-step",
			"Tan", "FastTan", "Atan", "FastAtan", "Atan2",
			"Acos", "FastAsin", "SinWrapped", "CosBounded", "CosTurns",
			"Min/Max", "Compares", "Int round trip", "Shifts",
		};
		return kernel < Kernel_Count ? kNames[kernel] : "?";
	}

	void	RunSSE2(u32 kernel, const float *a, const float *b, float *out, u32 count) { RunLayer<Flarewisp::SIMD::SLayerSSE2>(kernel, a, b, out, count); }
}
