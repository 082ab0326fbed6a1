// The wide handlers of the AVX and AVX2 tables, and the wide float operator
// kernel tables. Each wide handler computes exactly what the generic handler
// of its op computes (same bits, same slow-path counts and notes); only the
// block width differs. Built with per-function instruction-set attributes and
// chosen at run time, so nothing here runs on a processor without them.
#pragma once

#include "cbvm_exec.h"
#include "cbvm_math_operators.h"

namespace Flarewisp
{
	namespace CBVM
	{
		// mop: the AVX build binds the AVX integer kernel and float table, the
		// AVX2 build its own.
		u32		ExecMathOperator_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecMathOperator_AVX2(const CBytecodeExecContext &context, const u8 *instruction);
		// add, sub, mul, div: the AVX handlers, in both wide tables.
		u32		ExecAdd_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecSub_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecMul_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecDiv_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecMultiplyAdd_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecIntegerDivisionMI_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		// andn, orn, sel, dup: word-wise, in both wide tables.
		u32		ExecAndNot_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecOrNot_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecSelect_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecBroadcast_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		// ld: the AVX2 table's, with hardware gathers.
		u32		ExecLoad_AVX2(const CBytecodeExecContext &context, const u8 *instruction);
		// st: in both wide tables, wide fills of uniform registers.
		u32		ExecStore_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		// cvt: the generic decisions with a wide contiguous bool converter.
		u32		ExecConvert_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		// vperm: one build per table.
		u32		ExecPermute_AVX(const CBytecodeExecContext &context, const u8 *instruction);
		u32		ExecPermute_AVX2(const CBytecodeExecContext &context, const u8 *instruction);

		// The float kernels of each wide build, laid out as kMathOpFloatKernels.
		extern const FMathOpFloatKernel	kMathOpFloatKernels_AVX[kMathOpFloatKernelCount];
		extern const FMathOpFloatKernel	kMathOpFloatKernels_AVX2[kMathOpFloatKernelCount];
		// The integer operator kernel of each wide build (ExecOperatorInt's form).
		template<u32 _Dimension>
		void	ExecOperatorInt_AVX(u32 op, void *result, u32 resultStride, u32 count,
									const void *left, u32 leftStride, const void *right, u32 rightStride);
		template<u32 _Dimension>
		void	ExecOperatorInt_AVX2(u32 op, void *result, u32 resultStride, u32 count,
									 const void *left, u32 leftStride, const void *right, u32 rightStride);
	}
}
