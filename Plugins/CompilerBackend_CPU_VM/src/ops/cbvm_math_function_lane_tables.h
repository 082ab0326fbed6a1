// Which lane formula computes each element-wise kernel and each
// transcendental approximation, shared by the generic and the wide frames.
// Private to the plug-in's sources.
#pragma once

#include "cbvm_math_function_kernels.h"
#include "cbvm_math_function_lanes.h"

namespace Flarewisp
{
	namespace CBVM
	{
	namespace MathLanes
	{
	inline namespace QW_SIMD_ISA_NAMESPACE
	{
		// Declared but never defined, so asking for the Type of a kernel without a row fails to
		// compile instead of picking a wrong formula.
		template<u32 _Kernel> struct TElementLanes;
		// Each row is a full specialisation, which makes a duplicate kernel a compile error. The
		// macro is undefined after the rows so that the next table can reuse its name.
		#define QW_CBVM_LANES_OF(kernel, lanes)	template<> struct TElementLanes<kernel> { typedef lanes Type; };
		// A new kernel needs a row here and a new count in the assertion below, which notices a
		// changed total but not which row is absent. The integer kernels fit the same table
		// because their lanes travel in float registers.
		QW_CBVM_LANES_OF(Kernel_Abs, SAbs)
		QW_CBVM_LANES_OF(Kernel_Sign, SSign)
		QW_CBVM_LANES_OF(Kernel_Ceil, SCeil)
		QW_CBVM_LANES_OF(Kernel_Floor, SFloor)
		QW_CBVM_LANES_OF(Kernel_Trunc, STrunc)
		QW_CBVM_LANES_OF(Kernel_Round, SRound)
		QW_CBVM_LANES_OF(Kernel_Frac, SFrac)
		QW_CBVM_LANES_OF(Kernel_SFrac, SSFrac)
		QW_CBVM_LANES_OF(Kernel_Saturate, SSaturate)
		QW_CBVM_LANES_OF(Kernel_IntAbs, SIntAbs)
		QW_CBVM_LANES_OF(Kernel_IntSign, SIntSign)
		QW_CBVM_LANES_OF(Kernel_SqrtHP, SSqrtHP)
		QW_CBVM_LANES_OF(Kernel_RsqrtHP, SRsqrtHP)
		QW_CBVM_LANES_OF(Kernel_CbrtHP, SCbrtHP)
		QW_CBVM_LANES_OF(Kernel_RcpHP, SRcpHP)
		QW_CBVM_LANES_OF(Kernel_SqrtLP, SSqrtLP)
		QW_CBVM_LANES_OF(Kernel_RsqrtLP, SRsqrtLP)
		QW_CBVM_LANES_OF(Kernel_CbrtLP, SCbrtLP)
		QW_CBVM_LANES_OF(Kernel_RcpLP, SRcpLP)
		QW_CBVM_LANES_OF(Kernel_IsFinite, SIsFinite)
		QW_CBVM_LANES_OF(Kernel_IsInf, SIsInf)
		QW_CBVM_LANES_OF(Kernel_ExpHP, SExpHP)
		QW_CBVM_LANES_OF(Kernel_Exp2HP, SExp2HP)
		QW_CBVM_LANES_OF(Kernel_ExpLP, SExpLP)
		QW_CBVM_LANES_OF(Kernel_Exp2LP, SExp2LP)
		#undef QW_CBVM_LANES_OF
		static_assert(kElementKernelCount == 25);

		// A separate template from TElementLanes, so the numbers of the two enumerations may
		// overlap. The same rules hold: one row per approximation, and the count asserted at the
		// end.
		template<u32 _Approx> struct TApproxLanes;
		#define QW_CBVM_LANES_OF(approx, lanes)	template<> struct TApproxLanes<approx> { typedef lanes Type; };
		QW_CBVM_LANES_OF(Approx_SinHP, SSinHP)
		QW_CBVM_LANES_OF(Approx_CosHP, SCosHP)
		QW_CBVM_LANES_OF(Approx_TanHP, STanHP)
		QW_CBVM_LANES_OF(Approx_AsinHP, SAsinHP)
		QW_CBVM_LANES_OF(Approx_AcosHP, SAcosHP)
		QW_CBVM_LANES_OF(Approx_AtanHP, SAtanHP)
		QW_CBVM_LANES_OF(Approx_LogHP, SLogHP)
		QW_CBVM_LANES_OF(Approx_Log2HP, SLog2HP)
		QW_CBVM_LANES_OF(Approx_SinLP, SSinLP)
		QW_CBVM_LANES_OF(Approx_CosLP, SCosLP)
		QW_CBVM_LANES_OF(Approx_TanLP, STanLP)
		QW_CBVM_LANES_OF(Approx_AsinLP, SAsinLP)
		QW_CBVM_LANES_OF(Approx_AcosLP, SAcosLP)
		QW_CBVM_LANES_OF(Approx_AtanLP, SAtanLP)
		QW_CBVM_LANES_OF(Approx_LogLP, SLogLP)
		QW_CBVM_LANES_OF(Approx_Log2LP, SLog2LP)
		#undef QW_CBVM_LANES_OF
		static_assert(kApproximationCount == 16);
	}
	}
	}
}
