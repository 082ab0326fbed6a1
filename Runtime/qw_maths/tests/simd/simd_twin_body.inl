// The kernel table of simd_twin_kernels.h on one layer. Included by the unit
// of each layer, after fm_kernels.h.
//
// Each kernel gets a loop of its own, reached through a table: one function
// holding every kernel inlined (a switch in the loop) takes clang minutes to
// compile under the sanitizers on the scalar twin, for the same code.

#include <utility>

namespace SimdTwin
{
	inline namespace QW_SIMD_ISA_NAMESPACE
	{
		template<u32 K, typename L>
		QW_FORCEINLINE typename L::Float	Apply(typename L::Float a, typename L::Float b)
		{
			using namespace Flarewisp;
			using namespace Flarewisp::FastMathsKernels;
			using F = typename L::Float;
			if constexpr (K == Kernel_Exp2)				return Exp2Precise<L>(a);
			else if constexpr (K == Kernel_FastExp2)	return Exp2Fast<L>(a);
			else if constexpr (K == Kernel_Log2)		return Log2Precise<L>(a);
			else if constexpr (K == Kernel_FastLog2)	return Log2Fast<L>(a);
			else if constexpr (K == Kernel_Pow)			return PowPrecise<L>(a, b);
			else if constexpr (K == Kernel_Sin)			{ F r; SinPrecise<1, L>(&a, &r); return r; }
			else if constexpr (K == Kernel_Cos)			{ F r; CosPrecise<1, L>(&a, &r); return r; }
			else if constexpr (K == Kernel_SinLockstep)	{ const F x[2] = { a, b }; F s[2], c[2]; SinCosPrecise<2, L>(x, s, c); return Sub(s[1], c[0]); }
			else if constexpr (K == Kernel_CosLockstep)	{ const F x[3] = { b, a, b }; F r[3]; CosPrecise<3, L>(x, r); return r[1]; }
			else if constexpr (K == Kernel_Tan)			return TanT<false, L>(a);
			else if constexpr (K == Kernel_FastTan)		return TanT<true, L>(a);
			else if constexpr (K == Kernel_Atan)		return AtanT<false, L>(a);
			else if constexpr (K == Kernel_FastAtan)	return AtanT<true, L>(a);
			else if constexpr (K == Kernel_Atan2)		return Atan2T<false, L>(a, b);
			else if constexpr (K == Kernel_Acos)		return AcosLanes<false, L>(a);
			else if constexpr (K == Kernel_FastAcos)	return AsinFromAcos<L>(AcosLanes<true, L>(a));
			else if constexpr (K == Kernel_SinWrapped)	return SinWrapped<L>(a);
			else if constexpr (K == Kernel_CosBounded)	return CosBounded<L>(a);
			else if constexpr (K == Kernel_CosTurns)	return CosTurns<L>(a);
			else if constexpr (K == Kernel_MinMax)		return Sub(Min(a, b), Max(b, a));
			else if constexpr (K == Kernel_Compares)
				return Or(And(CmpLt(a, b), L::Splat(1.0f)), Or(And(CmpNeq(a, b), L::Splat(2.0f)),
					Or(And(CmpGe(a, b), L::Splat(4.0f)), And(CmpEq(a, b), L::Splat(8.0f)))));
			else if constexpr (K == Kernel_IntRoundTrip)	return IntToFloat(Add(TruncToInt(a), TruncToInt(Mul(b, L::Splat(1e9f)))));
			else
			{
				static_assert(K == Kernel_Shifts, "a kernel without a body");
				const auto	u = AsInt(a);
				return AsFloat(Xor(ShiftRightArith<7>(u), Or(ShiftLeft<3>(u), ShiftRightLogical<11>(Sub(u, AsInt(b))))));
			}
		}

		template<u32 K, typename L>
		void	RunKernel(const float *a, const float *b, float *out, u32 count)
		{
			for (u32 i = 0; i < count; i += L::kLanes)
				L::StoreU(out + i, Apply<K, L>(L::LoadU(a + i), L::LoadU(b + i)));
		}

		template<typename L, u32... K>
		void	RunFromTable(u32 kernel, const float *a, const float *b, float *out, u32 count, std::integer_sequence<u32, K...>)
		{
			using FRun = void (*)(const float *, const float *, float *, u32);
			static constexpr FRun	kRuns[] = { &RunKernel<K, L>... };
			if (kernel < sizeof...(K))
				kRuns[kernel](a, b, out, count);
			else
				for (u32 i = 0; i < count; ++i)
					out[i] = a[i];
		}

		template<typename L>
		void	RunLayer(u32 kernel, const float *a, const float *b, float *out, u32 count)
		{
			RunFromTable<L>(kernel, a, b, out, count, std::make_integer_sequence<u32, Kernel_Count>());
		}
	}
}
