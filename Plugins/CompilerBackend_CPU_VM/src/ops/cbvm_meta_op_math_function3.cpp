/*
 * Executes, checks and encodes the instruction for lerp, clamp and within, which take three
 * arguments of int or float lanes. PrepareFunction3 decodes the instruction into a call record,
 * and RunFunction3 picks the lane function from that record and runs it over the batch, so it may
 * follow only a successful preparation. Lanes travel as integer vectors whatever their type, which
 * lets one block template serve both kinds, and the float functions reinterpret the bits. Elements
 * are flattened into lanes, so component counts matter to the sources but not to the arithmetic.
 */
#include "cbvm_meta_ops.h"
#include "cbvm_math_operators.h"

#include "cbvm_math_function3_call.h"
#include "cbvm_op_common.h"

namespace Flarewisp
{
	namespace
	{
		typedef Compiler::IR::SOp_MathFunc3	MathFunc3;

		// Computes (b - a) * c + a, with c not limited to 0..1. For a = 2 and b = 10, c = 0.25
		// gives 4 and c = 1.5 gives 14.
		QW_FORCEINLINE __m128i	FloatLerp(__m128i a, __m128i b, __m128i c)
		{
			const __m128	fa = _mm_castsi128_ps(a);
			return _mm_castps_si128(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_castsi128_ps(b), fa), _mm_castsi128_ps(c)), fa));
		}
		// max then min: a NaN x gives (low < high ? low : high), a NaN high gives it.
		QW_FORCEINLINE __m128i	FloatClamp(__m128i x, __m128i low, __m128i high)
		{
			// The operand order matters: the SSE max and min return their second operand when
			// either is NaN. With x second in the max, a NaN x would pass through instead of being
			// replaced by low.
			return _mm_castps_si128(_mm_min_ps(_mm_max_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(low)), _mm_castsi128_ps(high)));
		}
		// Both ends are included, and a lane is all ones when true and 0 when false. A NaN in x or
		// in either bound makes a comparison false, so the lane is 0.
		QW_FORCEINLINE __m128i	FloatWithin(__m128i x, __m128i low, __m128i high)
		{
			const __m128	fx = _mm_castsi128_ps(x);
			return _mm_castps_si128(_mm_and_ps(_mm_cmple_ps(_mm_castsi128_ps(low), fx), _mm_cmple_ps(fx, _mm_castsi128_ps(high))));
		}
		// Mixes bit by bit, so each mask lane must be all ones or all zeros, as the SSE2
		// comparisons produce.
		QW_FORCEINLINE __m128i	Select(__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
		// min(max(x, low), high) on every path, so low > high gives high.
		QW_FORCEINLINE __m128i	IntClamp(__m128i x, __m128i low, __m128i high)
		{
			// The lower bound is applied first. With x = 5, low = 10 and high = 3, t becomes 10
			// and the next step gives 3.
			const __m128i	t = Select(_mm_cmpgt_epi32(x, low), x, low);
			return Select(_mm_cmpgt_epi32(high, t), t, high);
		}
		QW_FORCEINLINE __m128i	IntWithin(__m128i x, __m128i low, __m128i high)
		{
			// Tests for being outside and inverts it, since SSE2 has no integer less-or-equal. x =
			// 10 within 0..10 fails both greater-than tests, so the lane becomes -1.
			return _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(low, x), _mm_cmpgt_epi32(x, high)), _mm_set1_epi32(-1));
		}

		template<__m128i (*_Function)(__m128i, __m128i, __m128i)>
		struct SFunctionBlock
		{
			QW_FORCEINLINE void	operator()(u8 *dst, CBVM::Lanes::TSources<3> &src) const
			{
				CBVM::Lanes::StoreBlockI(dst, [&](u32 v) { return _Function(CBVM::Lanes::LoadI(src[0], v), CBVM::Lanes::LoadI(src[1], v), CBVM::Lanes::LoadI(src[2], v)); });
			}
		};

		// The three-component stride check, one report site for every table.
		void	CheckStride12(u32 stride, bool &ok)
		{
			// Cleared first because the check leaves the function when it fails, and the caller
			// learns of that only through this flag.
			ok = false;
			QW_CBVM_CHECK_OR_RETURN(stride == 12);
			ok = true;
		}

		void	ExecFunction3(const CBytecodeExecContext &context, const u8 *in)
		{
			CBVM::SFunction3Call	call;
			if (CBVM::PrepareFunction3(context, in, call))
				CBVM::RunFunction3(call);
		}
	}

	bool	CBVM::PrepareFunction3(const CBytecodeExecContext &context, const u8 *in, SFunction3Call &call)
	{
		const u32	function = in[1];
		const u32	result = CBVM::ReadU32(in + 2);
		const u32	args[3] = { CBVM::ReadU32(in + 6), CBVM::ReadU32(in + 10), CBVM::ReadU32(in + 14) };
		// Out-of-range functions and absent registers are refused before any type row or register
		// address is taken from them.
		if (function >= MathFunc3::Count || result == CBVM::kNoRegister ||
			args[0] == CBVM::kNoRegister || args[1] == CBVM::kNoRegister || args[2] == CBVM::kNoRegister)
			return false;
		bool		isFloat;
		u32			n;
		// The first argument alone decides the lane type and the component count n. The other
		// operands are read with that same n, as _AcceptsOperands requires.
		if (!CBVM::Lanes::IntOrFloatRow(CBVM::RegTypeRow(args[0]), n, isFloat))
			return false;
		if (function == MathFunc3::Lerp && !isFloat)
			return false;
		if (n == 3)
		{
			const u32	stride = CBVM::kTypeElementSize[CBVM::RegTypeRow(result)];
			bool	ok;
			CheckStride12(stride, ok);
			if (!ok)
				return false;
		}
		const u32	count = context.ElementCount(result);
		const bool	all = !CBVM::RegIsVarying(result) || count == 1;
		// The || binds before the ?:, so a source steps by its element size if it varies or if a
		// single element is computed. Otherwise its stride is 0 and its one value is repeated over
		// the batch.
		for (u32 s = 0; s < 3; ++s)
			call.m_Src[s].Init(context.Register(args[s]), all || CBVM::RegIsVarying(args[s]) ? 4 * n : 0u, n);
		call.m_Function = function;
		call.m_IsFloat = isFloat;
		call.m_Dst = context.Register(result);
		// Counted in lanes: five float3 make 15.
		call.m_Lanes = count * n;
		return true;
	}

	void	CBVM::RunFunction3(SFunction3Call &call)
	{
		CBVM::Lanes::SSource *const	src[3] = { &call.m_Src[0], &call.m_Src[1], &call.m_Src[2] };
		u8			*dst = call.m_Dst;
		const u32	lanes = call.m_Lanes;
		// Functions 0, 1 and 2 are lerp, clamp and within, and int lanes add 3, so an int clamp is
		// case 4. Case 3 would be an int lerp, which PrepareFunction3 refuses.
		switch (call.m_Function + (call.m_IsFloat ? 0u : 3u))
		{
		case 0:	CBVM::Lanes::Run(dst, lanes, src, SFunctionBlock<FloatLerp>()); break;
		case 1:	CBVM::Lanes::Run(dst, lanes, src, SFunctionBlock<FloatClamp>()); break;
		case 2:	CBVM::Lanes::Run(dst, lanes, src, SFunctionBlock<FloatWithin>()); break;
		case 4:	CBVM::Lanes::Run(dst, lanes, src, SFunctionBlock<IntClamp>()); break;
		case 5:	CBVM::Lanes::Run(dst, lanes, src, SFunctionBlock<IntWithin>()); break;
		default:	break;
		}
	}

	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_MathFunction3, "_ExecBytecode", 18, ExecFunction3, ExecFunction3)

	u32		CBVM::EmitMathFunction3Op(u8 *out, const Compiler::IR::SOp_MathFunc3 &op)
	{
		const u32	length = Compiler::IR::SOp_MathFunc3::EncodeBytecode(out, op);
		// Replaces the opcode written by the encoder, so it has to come after it. The operand
		// bytes are kept.
		out[0] = u8(MetaOp_Function3);
		return length;
	}

	// int or float lanes in the first argument (lerp on floats only); the
	// result and the two other arguments of its element size.
	bool	CMetaOp_MathFunction3::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		const u32	result = CBVM::ReadU32(in + 2);
		const u32	args[3] = { CBVM::ReadU32(in + 6), CBVM::ReadU32(in + 10), CBVM::ReadU32(in + 14) };
		u32		n = 0;
		bool	isFloat = false;
		if (!CBVM::Lanes::IntOrFloatRow(CBVM::RegTypeRow(args[0]), n, isFloat) || (in[1] == MathFunc3::Lerp && !isFloat))
			return false;
		return CBVM::SameElementSize(result, args[0]) && CBVM::SameElementSize(args[1], args[0]) && CBVM::SameElementSize(args[2], args[0]);
	}
}
