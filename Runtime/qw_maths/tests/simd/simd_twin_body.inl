// The kernel table of simd_twin_kernels.h on one layer. Included by the unit
// of each layer, after fm_kernels.h.

namespace SimdTwin
{
	inline namespace QW_SIMD_ISA_NAMESPACE
	{
		template<typename L>
		QW_FORCEINLINE typename L::Float	Apply(u32 kernel, typename L::Float a, typename L::Float b)
		{
			using namespace Flarewisp;
			using namespace Flarewisp::FastMathsKernels;
			using F = typename L::Float;
			switch (kernel)
			{
			case Kernel_Exp2:		return Exp2Precise<L>(a);
			case Kernel_FastExp2:	return Exp2Fast<L>(a);
			case Kernel_Log2:		return Log2Precise<L>(a);
			case Kernel_FastLog2:	return Log2Fast<L>(a);
			case Kernel_Pow:		return PowPrecise<L>(a, b);
			case Kernel_Sin:		{ F r; SinPrecise<1, L>(&a, &r); return r; }
			case Kernel_Cos:		{ F r; CosPrecise<1, L>(&a, &r); return r; }
			case Kernel_SinLockstep:	{ const F x[2] = { a, b }; F s[2], c[2]; SinCosPrecise<2, L>(x, s, c); return Sub(s[1], c[0]); }
			case Kernel_CosLockstep:	{ const F x[3] = { b, a, b }; F r[3]; CosPrecise<3, L>(x, r); return r[1]; }
			case Kernel_Tan:		return TanT<false, L>(a);
			case Kernel_FastTan:	return TanT<true, L>(a);
			case Kernel_Atan:		return AtanT<false, L>(a);
			case Kernel_FastAtan:	return AtanT<true, L>(a);
			case Kernel_Atan2:		return Atan2T<false, L>(a, b);
			case Kernel_Acos:		return AcosLanes<false, L>(a);
			case Kernel_FastAcos:	return AsinFromAcos<L>(AcosLanes<true, L>(a));
			case Kernel_SinWrapped:	return SinWrapped<L>(a);
			case Kernel_CosBounded:	return CosBounded<L>(a);
			case Kernel_CosTurns:	return CosTurns<L>(a);
			case Kernel_MinMax:		return Sub(Min(a, b), Max(b, a));
			case Kernel_Compares:
				return Or(And(CmpLt(a, b), L::Splat(1.0f)), Or(And(CmpNeq(a, b), L::Splat(2.0f)),
					Or(And(CmpGe(a, b), L::Splat(4.0f)), And(CmpEq(a, b), L::Splat(8.0f)))));
			case Kernel_IntRoundTrip:	return IntToFloat(Add(TruncToInt(a), TruncToInt(Mul(b, L::Splat(1e9f)))));
			case Kernel_Shifts:
			{
				const auto	u = AsInt(a);
				return AsFloat(Xor(ShiftRightArith<7>(u), Or(ShiftLeft<3>(u), ShiftRightLogical<11>(Sub(u, AsInt(b))))));
			}
			default:				return a;
			}
		}

		template<typename L>
		void	RunLayer(u32 kernel, const float *a, const float *b, float *out, u32 count)
		{
			for (u32 i = 0; i < count; i += L::kLanes)
				L::StoreU(out + i, Apply<L>(kernel, L::LoadU(a + i), L::LoadU(b + i)));
		}
	}
}
