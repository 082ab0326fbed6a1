// One lane of every math operator, the reference that the block kernels agree
// with bit for bit: the small-batch handlers, the slow paths and the per-lane
// fallbacks compute through these.
//
// Integer lanes wrap (all arithmetic on u32), shift by the count's low five
// bits, and test division and remainder by 0 and -2147483648 / -1 before any
// hardware divide. Float lanes are single-precision operations rounded one by
// one; the remainder is f x y with f the fraction of the quotient q while
// |q| < 2^31 and 0 beyond (NaN included), so x mod 0 is 0.
#pragma once

#include "kr_types.h"

#include "cp_ir_ops.h"

#include "cbvm_bytecode.h"

#include <emmintrin.h>
#include <cstring>
#include <initializer_list>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace Lanes
		{
			typedef Compiler::IR::SOp_MathOp	MathOp;

			constexpr u32	kAllOnes = 0xFFFFFFFFu;

			inline u32	IntDiv(u32 x, u32 y)
			{
				if (y == 0)
					return 0;
				if (y == kAllOnes)
					return 0u - x;		// -2147483648 / -1 wraps to itself
				return u32(s32(x) / s32(y));
			}

			inline u32	IntMod(u32 x, u32 y)
			{
				if (y == 0)
					return x;
				if (y == kAllOnes || y == 1)
					return 0;
				return u32(s32(x) % s32(y));
			}

			inline u32	Mask(bool b) { return b ? kAllOnes : 0u; }

			// Every operator on integer (and bool) lanes; `y` is ignored by neg and
			// not. Codes above 18 give 0 (callers never pass them).
			inline u32	IntLane(u32 op, u32 x, u32 y)
			{
				switch (op)
				{
				case MathOp::Add:	return x + y;
				case MathOp::Sub:	return x - y;
				case MathOp::Mul:	return x * y;
				case MathOp::Div:	return IntDiv(x, y);
				case MathOp::Mod:	return IntMod(x, y);
				case MathOp::Neg:	return 0u - x;
				case MathOp::Shl:	return x << (y & 31);
				case MathOp::Shr:	return u32(s32(x) >> (y & 31));
				case MathOp::Slr:	return x >> (y & 31);
				case MathOp::And:	return x & y;
				case MathOp::Or:	return x | y;
				case MathOp::Xor:	return x ^ y;
				case MathOp::Not:	return ~x;
				case MathOp::CmpLt:	return Mask(s32(x) < s32(y));
				case MathOp::CmpLe:	return Mask(s32(x) <= s32(y));
				case MathOp::CmpGt:	return Mask(s32(x) > s32(y));
				case MathOp::CmpGe:	return Mask(s32(x) >= s32(y));
				case MathOp::CmpEq:	return Mask(x == y);
				case MathOp::CmpNe:	return Mask(x != y);
				default:			return 0;
				}
			}

			inline float	AsFloat(u32 bits) { float f; memcpy(&f, &bits, 4); return f; }
			inline u32		AsBits(float f) { u32 bits; memcpy(&bits, &f, 4); return bits; }

			// The fraction part of the remainder rule, times the divisor.
			inline float	ModFromQuotient(float q, float y)
			{
				const __m128	vq = _mm_set_ss(q);
				const float		truncated = float(_mm_cvttss_si32(vq));
				const float		f = (AsBits(q) & 0x7FFFFFFFu) < 0x4F000000u ? q - truncated : 0.0f;	// |q| < 2^31, false for NaN
				return f * y;
			}

			// The float operators 0-5 and 13-18; false for the others (nothing is
			// written). `reciprocal` is 1 / y where a uniform divisor divides by
			// multiplying, else unused.
			inline bool	FloatLane(u32 op, u32 xBits, u32 yBits, bool byReciprocal, float reciprocal, u32 &out)
			{
				const float	x = AsFloat(xBits);
				const float	y = AsFloat(yBits);
				switch (op)
				{
				case MathOp::Add:	out = AsBits(x + y); return true;
				case MathOp::Sub:	out = AsBits(x - y); return true;
				case MathOp::Mul:	out = AsBits(x * y); return true;
				case MathOp::Div:	out = AsBits(byReciprocal ? x * reciprocal : x / y); return true;
				case MathOp::Mod:	out = AsBits(ModFromQuotient(byReciprocal ? x * reciprocal : x / y, y)); return true;
				case MathOp::Neg:	out = xBits ^ 0x80000000u; return true;
				case MathOp::CmpLt:	out = Mask(x < y); return true;
				case MathOp::CmpLe:	out = Mask(x <= y); return true;
				case MathOp::CmpGt:	out = Mask(x > y); return true;
				case MathOp::CmpGe:	out = Mask(x >= y); return true;
				case MathOp::CmpEq:	out = Mask(x == y); return true;
				case MathOp::CmpNe:	out = Mask(x != y); return true;
				default:			return false;
				}
			}

			// An instruction of an opcode byte and register words (the ids' low 32
			// bits); its length.
			inline u32	EmitRegisters(u8 *out, u32 opcode, std::initializer_list<Compiler::IR::CRegID> registers)
			{
				out[0] = u8(opcode);
				u32	at = 1;
				for (const Compiler::IR::CRegID &reg : registers)
				{
					WriteU32(out + at, reg.Word());
					at += 4;
				}
				return at;
			}

			inline bool	FloatOperator(u32 op) { return op <= MathOp::Neg || (op >= MathOp::CmpLt && op <= MathOp::CmpNe); }
		}
	}
}
