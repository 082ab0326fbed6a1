// The kernels behind the math functions of mfn1 and mfn2: plain functions over
// arrays of floats (or 32-bit integers), callable outside the VM as well.
//
// Arithmetic: IEEE single precision, every operation rounded on its own (no
// fused multiply-add), in one order per function on every path, so a value
// gives the same bits whether it lands in a 16-value block, a four-lane group,
// the scalar tail or a strided walk. "hp" functions use exact roots and
// divisions; "lp" functions use the processor's reciprocal and reciprocal
// square root estimates (relative error at most 1.5 x 2^-12; their bits vary
// between processor models). The documented exceptions to "same bits on every
// path": sqrt lp (exact in four-lane groups, estimated for lone values) and
// asin/acos (lone values mirror on x < 0 or NaN, four-lane groups on the sign
// bit; their lp forms estimate the root of lone values).
//
// Shapes. Strides are in bytes, an element of dimension N is N floats.
//   Array form    (dst, src, n): dst[i] = f(src[i]) for n values. With both
//                 pointers 16-byte aligned, blocks of 16 values; then groups of
//                 4; then the last 0 to 3 one at a time.
//   Strided form  <N>(dst, dstStride, src, srcStride, count): with both
//                 strides 4N the array form over count x N values, otherwise
//                 element by element (a source stride of 0 repeats one
//                 element). No slow-path report.
//   Transcendental kernels ExecFunctionKernel_1<approx, N>: equal strides of
//                 4N run four-lane groups over count x N values and the last 0
//                 to 3 alone, untouched statistics; any other layout walks the
//                 elements and adds 1 to the calling thread's SlowPathCount
//                 (also for count 0).
// dst may equal src (each value is read before its own result is written);
// partial overlap is not supported. Nothing allocates, fails or reports
// beyond the slow-path counter.
//
// Edge values (see each function): floor, ceil and trunc are IEEE (sign of a
// zero kept, every |x| >= 2^23 returned as is); round is half away from zero
// computed as floor(x + 0.5) or, with the sign bit set, ceil(x - 0.5);
// frac = x - floor(x) (NaN for infinities); sfrac = x - trunc(x) below 2^31
// in magnitude (-0 stays -0), and +0 from there on, for infinities and for
// NaN; roots take |x|; cbrt(NaN) = +inf; logs read the exponent field
// (log2(0) = -127); exponentials clamp the base-2 exponent to [-126.99999,
// 128.99998] (NaN and 128 give +inf, below -126 gives +0); sine and cosine hp
// reduce |x| >= 2^23 and NaN to 0; tangent, sine and cosine lp give NaN for
// infinities.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace CBVM
	{
		// ---- element-wise, root, classification and exponential families ------

		enum EElementKernel : u32
		{
			Kernel_Abs, Kernel_Sign, Kernel_Ceil, Kernel_Floor, Kernel_Trunc, Kernel_Round,
			Kernel_Frac, Kernel_SFrac, Kernel_Saturate, Kernel_IntAbs, Kernel_IntSign,
			Kernel_SqrtHP, Kernel_RsqrtHP, Kernel_CbrtHP, Kernel_RcpHP,
			Kernel_SqrtLP, Kernel_RsqrtLP, Kernel_CbrtLP, Kernel_RcpLP,
			Kernel_IsFinite, Kernel_IsInf,		// lane masks: all ones for true
			Kernel_ExpHP, Kernel_Exp2HP, Kernel_ExpLP, Kernel_Exp2LP,
			kElementKernelCount
		};

		template<u32 _Kernel>
		void	MathFunctionArray(float *dst, const float *src, u32 n);
		template<u32 _Kernel, u32 _Dim>
		void	MathFunctionStrided(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);

		// The families by name: XxxArray and XxxStrided<N> (roots and exponentials
		// carry their precision last: SqrtArrayHP, ExpStridedLP).
		#define QW_CBVM_ELEMENT_KERNEL_NAMES(X)											\
			X(Kernel_Abs, AbsArray, AbsStrided)											\
			X(Kernel_Sign, SignArray, SignStrided)										\
			X(Kernel_Ceil, CeilArray, CeilStrided)										\
			X(Kernel_Floor, FloorArray, FloorStrided)									\
			X(Kernel_Trunc, TruncArray, TruncStrided)									\
			X(Kernel_Round, RoundArray, RoundStrided)									\
			X(Kernel_Frac, FracArray, FracStrided)										\
			X(Kernel_SFrac, SFracArray, SFracStrided)									\
			X(Kernel_Saturate, SaturateArray, SaturateStrided)							\
			X(Kernel_SqrtHP, SqrtArrayHP, SqrtStridedHP)								\
			X(Kernel_RsqrtHP, RsqrtArrayHP, RsqrtStridedHP)								\
			X(Kernel_CbrtHP, CbrtArrayHP, CbrtStridedHP)								\
			X(Kernel_RcpHP, RcpArrayHP, RcpStridedHP)									\
			X(Kernel_SqrtLP, SqrtArrayLP, SqrtStridedLP)								\
			X(Kernel_RsqrtLP, RsqrtArrayLP, RsqrtStridedLP)								\
			X(Kernel_CbrtLP, CbrtArrayLP, CbrtStridedLP)								\
			X(Kernel_RcpLP, RcpArrayLP, RcpStridedLP)									\
			X(Kernel_IsFinite, IsFiniteArray, IsFiniteStrided)							\
			X(Kernel_IsInf, IsInfArray, IsInfStrided)									\
			X(Kernel_ExpHP, ExpArrayHP, ExpStridedHP)									\
			X(Kernel_Exp2HP, Exp2ArrayHP, Exp2StridedHP)								\
			X(Kernel_ExpLP, ExpArrayLP, ExpStridedLP)									\
			X(Kernel_Exp2LP, Exp2ArrayLP, Exp2StridedLP)

		#define QW_CBVM_NAMED_KERNEL(kernel, arrayName, stridedName)																\
			inline void	arrayName(float *dst, const float *src, u32 n) { MathFunctionArray<kernel>(dst, src, n); }				\
			template<u32 _Dim>																										\
			inline void	stridedName(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count)						\
			{ MathFunctionStrided<kernel, _Dim>(dst, dstStride, src, srcStride, count); }
		QW_CBVM_ELEMENT_KERNEL_NAMES(QW_CBVM_NAMED_KERNEL)
		#undef QW_CBVM_NAMED_KERNEL

		// Integer abs and sign: (x ^ (x >> 31)) - (x >> 31) wrapping, (x >> 31) | 1.
		inline void	IntAbsArray(s32 *dst, const s32 *src, u32 n) { MathFunctionArray<Kernel_IntAbs>(reinterpret_cast<float *>(dst), reinterpret_cast<const float *>(src), n); }
		inline void	IntSignArray(s32 *dst, const s32 *src, u32 n) { MathFunctionArray<Kernel_IntSign>(reinterpret_cast<float *>(dst), reinterpret_cast<const float *>(src), n); }
		template<u32 _Dim>
		inline void	IntAbsStrided(s32 *dst, u32 dstStride, const s32 *src, u32 srcStride, u32 count)
		{ MathFunctionStrided<Kernel_IntAbs, _Dim>(reinterpret_cast<float *>(dst), dstStride, reinterpret_cast<const float *>(src), srcStride, count); }
		template<u32 _Dim>
		inline void	IntSignStrided(s32 *dst, u32 dstStride, const s32 *src, u32 srcStride, u32 count)
		{ MathFunctionStrided<Kernel_IntSign, _Dim>(reinterpret_cast<float *>(dst), dstStride, reinterpret_cast<const float *>(src), srcStride, count); }

		// ---- transcendental approximations -----------------------------------

		enum EApproximation : u32
		{
			Approx_SinHP, Approx_CosHP, Approx_TanHP, Approx_AsinHP, Approx_AcosHP, Approx_AtanHP, Approx_LogHP, Approx_Log2HP,
			Approx_SinLP, Approx_CosLP, Approx_TanLP, Approx_AsinLP, Approx_AcosLP, Approx_AtanLP, Approx_LogLP, Approx_Log2LP,
			kApproximationCount
		};

		template<u32 _Approx, u32 _Dim>
		void	ExecFunctionKernel_1(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);

		// ---- functions over whole elements -------------------------------------

		// sqrt(((x^2 + y^2) + z^2) + w^2) of each element (N = 1: sqrt(x^2), so
		// +inf past about 1.8e19); N = 2 to 4 run four elements per step when
		// count >= 4, the source is packed and the result stride is 4.
		template<u32 _Dim>
		void	LengthStrided(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);
		// v x (1 / sqrt(((x^2 + y^2) + z^2) + w^2)), N = 1 to 4 (exact root and
		// division, for hp and lp alike; a zero vector gives NaN). Four elements per
		// step with both strides 4N and count >= 4; counts a slow path once when
		// more than 4 elements (N = 1: more than 16 result bytes) take the element
		// path.
		template<u32 _Dim>
		void	NormalizeStrided(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);
		// (sine, cosine) pairs of the first float of each source element, from the
		// last element down, so the result may start at the source's address.
		// Source stride 4 with result stride 8 runs four elements per step; any
		// other layout counts a slow path once.
		void	SinCosKernelHP(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);
		void	SinCosKernelLP(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);

		// One component from each element, for every stride: hadd (x + y) + (z + w),
		// hmul likewise, hmin min(min(x, y), min(z, w)), hmax; N = 3 as (x + y) + z
		// and min(x, min(y, z)); N = 1 the value itself. min(a, b) = a < b ? a : b.
		// Integer forms wrap (hmul keeps the low 32 bits), min and max are signed.
		// all / any: all bits set when every / some component is non-zero.
		enum EHorizontal : u32
		{
			Horizontal_HAdd, Horizontal_HMul, Horizontal_HMin, Horizontal_HMax,
			Horizontal_IntHAdd, Horizontal_IntHMul, Horizontal_IntHMin, Horizontal_IntHMax,
			Horizontal_All, Horizontal_Any,
			kHorizontalCount
		};
		template<u32 _Op, u32 _Dim>
		void	HorizontalStrided(void *dst, u32 dstStride, const void *src, u32 srcStride, u32 count);

		// ---- two-argument arrays -------------------------------------------------

		// dst[i] = the angle of the point (x[i], y[i]) (atan2hp / atan2lp); blocks of
		// four, then the last 0 to 3 alone; any alignment.
		void	Atan2ArrayHP(const float *y, const float *x, float *dst, u32 count);
		void	Atan2ArrayLP(const float *y, const float *x, float *dst, u32 count);
	}
}
