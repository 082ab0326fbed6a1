// mfn1: one math function of one source register over a batch. The source's
// type picks the float or integer dispatcher, the function id the kernel; both
// are decided once per instruction.
#include "cbvm_meta_ops.h"
#include "cbvm_op_common.h"

#include "cbvm_math_function_kernels.h"

#include "cp_value_types.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using Compiler::IR::SOp_MathFunc;

			// Strides are in bytes, and a source stride of 0 feeds one value to every element.
			typedef void	(*FKernel)(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count);

			// The kernel of a float function id for dimension N; null for ids computed
			// otherwise or not defined on floats.
			template<u32 _Dim>
			FKernel	FloatKernel(u32 func)
			{
				// Choosing the kernel here, outside the element loop, costs one switch per
				// instruction. A null return is not an error: it sends ExecFunctionFp_1 on to its
				// own switch.
				switch (func)
				{
				case SOp_MathFunc::Sqrt:		return &SqrtStridedHP<_Dim>;
				case SOp_MathFunc::Rsqrt:		return &RsqrtStridedHP<_Dim>;
				case SOp_MathFunc::Cbrt:		return &CbrtStridedHP<_Dim>;
				case SOp_MathFunc::Sin:			return &ExecFunctionKernel_1<Approx_SinHP, _Dim>;
				case SOp_MathFunc::Cos:			return &ExecFunctionKernel_1<Approx_CosHP, _Dim>;
				case SOp_MathFunc::Tan:			return &ExecFunctionKernel_1<Approx_TanHP, _Dim>;
				case SOp_MathFunc::Asin:		return &ExecFunctionKernel_1<Approx_AsinHP, _Dim>;
				case SOp_MathFunc::Acos:		return &ExecFunctionKernel_1<Approx_AcosHP, _Dim>;
				case SOp_MathFunc::Atan:		return &ExecFunctionKernel_1<Approx_AtanHP, _Dim>;
				case SOp_MathFunc::Exp:			return &ExpStridedHP<_Dim>;
				case SOp_MathFunc::Exp2:		return &Exp2StridedHP<_Dim>;
				case SOp_MathFunc::Log:			return &ExecFunctionKernel_1<Approx_LogHP, _Dim>;
				case SOp_MathFunc::Log2:		return &ExecFunctionKernel_1<Approx_Log2HP, _Dim>;
				case SOp_MathFunc::Rcp:			return &RcpStridedHP<_Dim>;
				case SOp_MathFunc::Abs:			return &AbsStrided<_Dim>;
				case SOp_MathFunc::Sign:		return &SignStrided<_Dim>;
				case SOp_MathFunc::Ceil:		return &CeilStrided<_Dim>;
				case SOp_MathFunc::Floor:		return &FloorStrided<_Dim>;
				case SOp_MathFunc::Trunc:		return &TruncStrided<_Dim>;
				case SOp_MathFunc::Round:		return &RoundStrided<_Dim>;
				case SOp_MathFunc::Frac:		return &FracStrided<_Dim>;
				case SOp_MathFunc::FracSign:	return &SFracStrided<_Dim>;
				case SOp_MathFunc::Saturate:	return &SaturateStrided<_Dim>;
				// From here to FastRcp the ids take the LP kernels, where their plain counterparts
				// above take the HP ones.
				case SOp_MathFunc::FastSqrt:	return &SqrtStridedLP<_Dim>;
				case SOp_MathFunc::FastRsqrt:	return &RsqrtStridedLP<_Dim>;
				case SOp_MathFunc::FastCbrt:	return &CbrtStridedLP<_Dim>;
				case SOp_MathFunc::FastSin:		return &ExecFunctionKernel_1<Approx_SinLP, _Dim>;
				case SOp_MathFunc::FastCos:		return &ExecFunctionKernel_1<Approx_CosLP, _Dim>;
				case SOp_MathFunc::FastTan:		return &ExecFunctionKernel_1<Approx_TanLP, _Dim>;
				case SOp_MathFunc::FastAsin:	return &ExecFunctionKernel_1<Approx_AsinLP, _Dim>;
				case SOp_MathFunc::FastAcos:	return &ExecFunctionKernel_1<Approx_AcosLP, _Dim>;
				case SOp_MathFunc::FastAtan:	return &ExecFunctionKernel_1<Approx_AtanLP, _Dim>;
				case SOp_MathFunc::FastExp:		return &ExpStridedLP<_Dim>;
				case SOp_MathFunc::FastExp2:	return &Exp2StridedLP<_Dim>;
				case SOp_MathFunc::FastLog:		return &ExecFunctionKernel_1<Approx_LogLP, _Dim>;
				case SOp_MathFunc::FastLog2:	return &ExecFunctionKernel_1<Approx_Log2LP, _Dim>;
				case SOp_MathFunc::FastRcp:		return &RcpStridedLP<_Dim>;
				// These two share the float signature, but the result register need not be a float
				// type: _AcceptsOperands asks only for 32-bit lanes and the source's element size.
				case SOp_MathFunc::IsFinite:	return &IsFiniteStrided<_Dim>;
				case SOp_MathFunc::IsInf:		return &IsInfStrided<_Dim>;
				default:						return nullptr;
				}
			}

			// Tries the kernel table first, then the functions it leaves out. An id found in
			// neither writes nothing, so the result register keeps its old content.
			template<u32 _Dim>
			void	ExecFunctionFp_1(u32 func, void *dst, u32 dstStride, u32 count, const void *src, u32 srcStride)
			{
				float		*d = static_cast<float *>(dst);
				const float	*s = static_cast<const float *>(src);
				if (const FKernel kernel = FloatKernel<_Dim>(func))
				{
					kernel(d, dstStride, s, srcStride, count);
					return;
				}
				switch (func)
				{
				// The fast and plain ids of length, and likewise of normalize, run the same
				// kernel.
				case SOp_MathFunc::Length:
				case SOp_MathFunc::FastLength:		LengthStrided<_Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::Normalize:
				case SOp_MathFunc::FastNormalize:	NormalizeStrided<_Dim>(d, dstStride, s, srcStride, count); break;
				// Two floats are written per element, so over a varying float source the
				// destination steps 8 bytes while the source steps 4.
				case SOp_MathFunc::SinCos:			SinCosKernelHP(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::FastSinCos:		SinCosKernelLP(d, dstStride, s, srcStride, count); break;
				// Reductions fold the _Dim lanes of an element into one: adding up (1, 2, 3)
				// writes a single 6, with the source stepping 12 bytes and the result 4.
				case SOp_MathFunc::HAdd:			HorizontalStrided<Horizontal_HAdd, _Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::HMul:			HorizontalStrided<Horizontal_HMul, _Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::HMin:			HorizontalStrided<Horizontal_HMin, _Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::HMax:			HorizontalStrided<Horizontal_HMax, _Dim>(d, dstStride, s, srcStride, count); break;
				default:							break;	// two-argument and integer-only ids, ids past 58
				}
			}

			// The eight ids handled here are the ones _AcceptsOperands lists as intFunction. Keep
			// the two in step: an id accepted there but absent here would leave the result
			// unwritten.
			template<u32 _Dim>
			void	ExecFunctionInt_1(u32 func, void *dst, u32 dstStride, u32 count, const void *src, u32 srcStride)
			{
				s32			*d = static_cast<s32 *>(dst);
				const s32	*s = static_cast<const s32 *>(src);
				switch (func)
				{
				case SOp_MathFunc::Abs:		IntAbsStrided<_Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::Sign:	IntSignStrided<_Dim>(d, dstStride, s, srcStride, count); break;
				// All and Any exist only on this integer side; a float source with either is
				// refused by _AcceptsOperands.
				case SOp_MathFunc::All:		HorizontalStrided<Horizontal_All, _Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::Any:		HorizontalStrided<Horizontal_Any, _Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::HAdd:	HorizontalStrided<Horizontal_IntHAdd, _Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::HMul:	HorizontalStrided<Horizontal_IntHMul, _Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::HMin:	HorizontalStrided<Horizontal_IntHMin, _Dim>(d, dstStride, s, srcStride, count); break;
				case SOp_MathFunc::HMax:	HorizontalStrided<Horizontal_IntHMax, _Dim>(d, dstStride, s, srcStride, count); break;
				default:					break;
				}
			}
		}

		// Decodes the instruction, works out count and strides from the two register words, and
		// dispatches on the source's type. The result's type supplies only the destination stride,
		// so the kernels rely on _AcceptsOperands having matched its size to what they write.
		void	ExecFunction_1(const SEvaluationCache &cache, const u8 *in)
		{
			const u32	func = in[1];
			const u32	result = ReadU32(in + 2);
			const u32	source = ReadU32(in + 6);
			// The result alone sets the count: a uniform result computes one element, even from a
			// varying source, and then reads just the first.
			const u32	count = RegIsVarying(result) ? cache.m_Count : 1u;
			const u32	dstStride = kTypeElementSize[RegTypeRow(result)];
			// A varying float3 source steps 12 bytes. The same register as a uniform under a
			// varying result of 8 elements steps 0, so the kernel never reads past its single
			// element.
			const u32	srcSize = kTypeElementSize[RegTypeRow(source)];
			// One uniform value broadcast over a varying result.
			const u32	srcStride = (!RegIsVarying(source) && RegIsVarying(result) && count != 1) ? 0u : srcSize;
			void		*dst = cache.m_Registers[RegTableEntry(result)];
			const void	*src = cache.m_Registers[RegTableEntry(source)];

			// Type rows are the base type plus one, so row 0 becomes -1 and falls to the default.
			switch (s32(RegTypeRow(source)) - 1)
			{
			// Bool lanes are read as s32 like int lanes, so both types share one instantiation per
			// dimension.
			case BaseType_Bool:
			case BaseType_Int:		ExecFunctionInt_1<1>(func, dst, dstStride, count, src, srcStride); break;
			case BaseType_Bool2:
			case BaseType_Int2:		ExecFunctionInt_1<2>(func, dst, dstStride, count, src, srcStride); break;
			case BaseType_Bool3:
			case BaseType_Int3:		ExecFunctionInt_1<3>(func, dst, dstStride, count, src, srcStride); break;
			case BaseType_Bool4:
			case BaseType_Int4:		ExecFunctionInt_1<4>(func, dst, dstStride, count, src, srcStride); break;
			case BaseType_Float:	ExecFunctionFp_1<1>(func, dst, dstStride, count, src, srcStride); break;
			case BaseType_Float2:	ExecFunctionFp_1<2>(func, dst, dstStride, count, src, srcStride); break;
			case BaseType_Float3:	ExecFunctionFp_1<3>(func, dst, dstStride, count, src, srcStride); break;
			case BaseType_Float4:	ExecFunctionFp_1<4>(func, dst, dstStride, count, src, srcStride); break;
			default:				break;	// unsigned, narrow, 64-bit, quaternion, class: nothing written
			}
		}
	}

	namespace
	{
		// Adapts the cache-based ExecFunction_1 to the handler signature. It returns no length,
		// since the size of this instruction is fixed.
		void	ExecMfn1(const CBytecodeExecContext &context, const u8 *in) { CBVM::ExecFunction_1(*context.m_Cache, in); }
	}

	// The 10 bytes are the opcode, the function id and two four-byte register words. Both handler
	// arguments name the same function.
	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_MathFunction1, "_ExecBytecode_1", 10, ExecMfn1, ExecMfn1)

	// A source of bool or int lanes under the integer functions, or of float
	// lanes under any other one-argument function; a result of what the
	// function writes per element: one lane for the reductions, a float2 for
	// sincos, else the source's element.
	bool	CMetaOp_MathFunction1::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		typedef Compiler::IR::SOp_MathFunc	MathFunc;
		const u32	func = in[1];
		const u32	result = CBVM::ReadU32(in + 2);
		const u32	source = CBVM::ReadU32(in + 6);
		// Same shift as in ExecFunction_1, so the check and the dispatch read the type alike.
		const s32	type = s32(CBVM::RegTypeRow(source)) - 1;
		// The range tests rely on the one- to four-lane variants of a type being consecutive in
		// the enum.
		const bool	intLanes = (type >= BaseType_Bool && type <= BaseType_Bool4) || (type >= BaseType_Int && type <= BaseType_Int4);
		const bool	floatLanes = type >= BaseType_Float && type <= BaseType_Float4;
		const bool	intFunction = func == MathFunc::Abs || func == MathFunc::Sign || func == MathFunc::All || func == MathFunc::Any ||
								  func == MathFunc::HAdd || func == MathFunc::HMul || func == MathFunc::HMin || func == MathFunc::HMax;
		// Abs, Sign and the four H reductions pass for either lane kind. All and Any need integer
		// lanes, and a square root of an int source is refused.
		if (!(intLanes && intFunction) && !(floatLanes && func != MathFunc::All && func != MathFunc::Any))
			return false;
		const u32	flags = MathFunc::GetFuncDesc(func)->m_Flags;
		// Bytes written per element: a reduction of a float3 gives 4, sincos 8, and a floor of a
		// float3 12.
		const u32	written = (flags & MathFunc::Prop_Reduction) != 0 ? 4u : (flags & MathFunc::Prop_SinCos) != 0 ? 8u : CBVM::ElementSizeOf(source);
		// The size must be equal, not merely large enough, because ExecFunction_1 uses the
		// result's element size as its stride: with a smaller one, each write would spill into the
		// next element and the last past the register's data.
		return CBVM::Lanes32(result) && CBVM::ElementSizeOf(result) == written;
	}
}
