// The arithmetic of the VM: the kernels behind the math operator ops (mop,
// add, sub, mul, div), and the encoders the compile pipeline uses for those
// ops, multiply-add (madd), division by a constant through its multiplicative
// inverse (idivmi) and the three-argument functions (mfn3).
//
// Operator results per lane (x left, y right):
//   integer and bool lanes: wrapping add, sub, mul; div rounds toward zero,
//     x div 0 = 0, x mod 0 = x, -2147483648 div -1 = -2147483648 (mod 0);
//     shifts use the count's low five bits; comparisons give -1 or 0.
//   float lanes (quaternions as float4): IEEE single precision, one rounding
//     per operation; mod is f x y, f the fraction of q = x / y while
//     |q| < 2^31, else 0; neg flips the sign bit; comparisons are ordered
//     (cmpne true with a NaN). Shifts and bitwise operators write nothing.
//   A uniform divisor under a varying result divides every element by
//     multiplying with 1 / y, rounded once per call, on every path and batch
//     size; elsewhere float div and mod divide.
//
// Kernels take byte strides: a source stride of 0 is a uniform element read
// for every element, N x 4 a packed stream. They may be called with any count;
// nothing is written past the last element.
#pragma once

#include "kr_types.h"

#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace CBVM
	{
		// Integer and bool operators over `count` elements of _Dimension lanes.
		// The result stride must be _Dimension x 4 (otherwise the assertion
		// "stride == _Dimension * sizeof(s32)" fires and nothing is written).
		// div, mod and shifts by a uniform value equal in every component take
		// block paths (multiplier, biased shift, one shift count); a varying or
		// uneven divisor over more than 12 lanes, or such a shift count over 12
		// lanes or more, adds 1 to the thread's slow-path counter.
		template<u32 _Dimension>
		void	ExecOperatorInt(u32 op, void *result, u32 resultStride, u32 count,
								const void *left, u32 leftStride, const void *right, u32 rightStride);

		// Float operator kernel: (result, result stride, count, left, left stride,
		// right, right stride). Table entry op x 4 + N - 1, null where the
		// operator has no float meaning (sll..not). add, sub, mul, div and the
		// comparisons fall back to a per-element loop, counted and reported once
		// as "CBVM: math op: slow codepath taken, bad strides", when the result
		// stride is not N x 4 or no source is packed. mod computes a varying
		// result from two uniform sources once. neg negates a packed or uniform
		// source into a packed result and asserts on any other layout.
		typedef void	(*FMathOpFloatKernel)(void *result, u32 resultStride, u32 count,
											  const void *left, u32 leftStride, const void *right, u32 rightStride);
		constexpr u32	kMathOpFloatKernelCount = 19 * 4;
		extern const FMathOpFloatKernel	kMathOpFloatKernels[kMathOpFloatKernelCount];

		//--------------------------------------------------------------------------
		// Encoders of the compile pipeline (register ids already remapped to their
		// final words); each returns the bytes written.

		// Operators 0-3 as add..div (13 bytes), the others as mop (14 bytes).
		u32		EmitMathOperatorOp(u8 *out, const Compiler::IR::SOp_MathOp &op);

		// madd: result = a x b + c.
		struct SMaddArgs
		{
			Compiler::IR::CRegID	m_Result, m_A, m_B, m_C;
		};
		void	GatherMaddArgs(const Compiler::IR::SOp_Generic &generic, SMaddArgs &out);
		u32		EmitMaddOp(u8 *out, const SMaddArgs &args);	// 17

		// idivmi: result = dividend / divisor through the divisor's magic
		// multiplier and shift (three constant registers of the result's type).
		struct SIDivMulInvArgs
		{
			Compiler::IR::CRegID	m_Result, m_Dividend, m_Divisor, m_Magic, m_Shift;
		};
		void	GatherIDivMulInvArgs(const Compiler::IR::SOp_Generic &generic, SIDivMulInvArgs &out);
		u32		EmitIDivMulInvOp(u8 *out, const SIDivMulInvArgs &args);	// 21

		// mfn3: lerp, clamp, within.
		u32		EmitMathFunction3Op(u8 *out, const Compiler::IR::SOp_MathFunc3 &op);	// 18
	}
}
