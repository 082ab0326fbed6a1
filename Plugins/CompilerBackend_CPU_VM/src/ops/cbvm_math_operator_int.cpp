/*
 * Runs the integer math operators over packed or uniform streams of 1 to 4 components.
 * ExecOperatorInt checks the arguments, wraps both operands as SSource and passes a lane count on;
 * ExecOperatorIntLanes then turns the runtime operator code into a template instantiation once per
 * call, so the block loops don't branch on it. Simple operators map to SSE2 steps, while division,
 * remainder and shifts first look at the right operand. If one value serves every lane, its
 * constants are prepared once and a vector block is used; otherwise each lane goes through the
 * scalar IntLane.
 */
#include "cbvm_math_operators.h"

#include "cbvm_lane_blocks.h"
#include "cbvm_math_lanes.h"

#include "mt_int_division.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			typedef Compiler::IR::SOp_MathOp	MathOp;

			QW_FORCEINLINE __m128i	Ones() { return _mm_set1_epi32(-1); }

			// Vector operators: one 4-lane step.
			template<u32 _Op>
			QW_FORCEINLINE __m128i	VectorLane(__m128i x, __m128i y)
			{
				switch (_Op)
				{
				case MathOp::Add:	return _mm_add_epi32(x, y);
				case MathOp::Sub:	return _mm_sub_epi32(x, y);
				case MathOp::Mul:	return Lanes::MulLo32(x, y);
				case MathOp::Neg:	return _mm_sub_epi32(_mm_setzero_si128(), x);
				case MathOp::And:	return _mm_and_si128(x, y);
				case MathOp::Or:	return _mm_or_si128(x, y);
				case MathOp::Xor:	return _mm_xor_si128(x, y);
				case MathOp::Not:	return _mm_xor_si128(x, Ones());
				case MathOp::CmpLt:	return _mm_cmplt_epi32(x, y);
				// SSE2 compares signed 32-bit lanes only for equal, greater and less, so <= is
				// "not greater" with the bits flipped. Integers have no unordered case, which
				// makes the inversion exact.
				case MathOp::CmpLe:	return _mm_xor_si128(_mm_cmpgt_epi32(x, y), Ones());
				case MathOp::CmpGt:	return _mm_cmpgt_epi32(x, y);
				case MathOp::CmpGe:	return _mm_xor_si128(_mm_cmplt_epi32(x, y), Ones());
				case MathOp::CmpEq:	return _mm_cmpeq_epi32(x, y);
				// Div, Mod and the shifts would also land here if instantiated; they must go
				// through RunDivision and RunShift.
				default:			return _mm_xor_si128(_mm_cmpeq_epi32(x, y), Ones());	// CmpNe
				}
			}

			template<u32 _Op>
			struct SVectorBlock
			{
				QW_FORCEINLINE void	operator()(u8 *dst, Lanes::TSources<2> &src) const
				{
					Lanes::StoreBlockI(dst, [&](u32 v) { return VectorLane<_Op>(Lanes::LoadI(src[0], v), Lanes::LoadI(src[1], v)); });
				}
			};

			// Lane by lane through the reference (varying divisors and counts).
			template<u32 _Op>
			struct SScalarBlock
			{
				QW_FORCEINLINE void	operator()(u8 *dst, Lanes::TSources<2> &src) const
				{
					// Both blocks are copied out before anything is stored, and x is reused for
					// the results.
					u32	x[Lanes::kBlockLanes], y[Lanes::kBlockLanes];
					memcpy(x, src[0], sizeof(x));
					memcpy(y, src[1], sizeof(y));
					for (u32 i = 0; i < Lanes::kBlockLanes; ++i)
						x[i] = Lanes::IntLane(_Op, x[i], y[i]);
					memcpy(dst, x, sizeof(x));
				}
			};

			// div and mod by one divisor d in every lane: a copy or negation for
			// d = 1 or -1, a biased shift for a positive power of two, the magic
			// multiplier otherwise (0 and -2147483648 included; 0 gives 0).
			enum EDivisorKind : u32 { Divisor_Unit, Divisor_PowerOfTwo, Divisor_Magic };

			// Constants for one divisor, built once per call. The _Kind given to Quotient and
			// Remainder must be what KindOf returns for the same d, because the constructor
			// prepares the mask, shift or multiplier for that kind only.
			struct SDivisor
			{
				s32					m_D;
				__m128i				m_D4;
				__m128i				m_UnitMask;		// -1 for d = -1, 0 for d = 1
				__m128i				m_LowMask;		// d - 1 for a power of two
				__m128i				m_ShiftCount;	// log2(d)
				Lanes::SMagicLanes	m_Magic;

				static EDivisorKind	KindOf(s32 d)
				{
					if (d == 1 || d == -1)
						return Divisor_Unit;
					// 0 and -2147483648 have at most one bit set too; d > 1 keeps them out, and
					// also keeps d - 1 from overflowing.
					if (d > 1 && (d & (d - 1)) == 0)
						return Divisor_PowerOfTwo;
					return Divisor_Magic;
				}

				explicit SDivisor(s32 d)
				:	m_D(d)
				{
					const EDivisorKind	kind = KindOf(d);
					m_D4 = _mm_set1_epi32(d);
					m_UnitMask = _mm_set1_epi32(d == -1 ? -1 : 0);
					m_LowMask = _mm_set1_epi32(kind == Divisor_PowerOfTwo ? d - 1 : 0);
					// _mm_sra_epi32 reads its count from the low 64 bits, so the count goes in
					// lane 0 with zeros above; repeated in every lane it would read as a huge
					// shift. d = 8 gives 3.
					m_ShiftCount = _mm_cvtsi32_si128(kind == Divisor_PowerOfTwo ? __builtin_ctz(u32(d)) : 0);
					const IntegerDivision::SMagic	magic = kind == Divisor_Magic ? IntegerDivision::ComputeMagic(d) : IntegerDivision::SMagic{};
					m_Magic.Init(d, magic.m_Multiplier, u32(magic.m_Shift));
				}

				template<EDivisorKind _Kind>
				QW_FORCEINLINE __m128i	Quotient(__m128i x) const
				{
					// With mask -1 this is ~x + 1, so 5 becomes -5 and -2147483648 wraps to itself
					// as in IntDiv; with mask 0 x passes unchanged.
					if (_Kind == Divisor_Unit)
						return _mm_sub_epi32(_mm_xor_si128(x, m_UnitMask), m_UnitMask);
					if (_Kind == Divisor_PowerOfTwo)
					{
						// An arithmetic shift rounds down, but division rounds toward zero, so
						// negative x gets d - 1 added first. For -7 / 4: -7 + 3 = -4, shifted by 2
						// is -1; unbiased it would be -2.
						const __m128i	biased = _mm_add_epi32(x, _mm_and_si128(_mm_srai_epi32(x, 31), m_LowMask));
						return _mm_sra_epi32(biased, m_ShiftCount);
					}
					return m_Magic.Divide(x);
				}

				template<EDivisorKind _Kind>
				QW_FORCEINLINE __m128i	Remainder(__m128i x) const
				{
					if (_Kind == Divisor_Unit)
						return _mm_setzero_si128();
					if (_Kind == Divisor_PowerOfTwo)
					{
						const __m128i	biased = _mm_add_epi32(x, _mm_and_si128(_mm_srai_epi32(x, 31), m_LowMask));
						// Clearing the low bits of the biased value gives quotient times d without
						// a multiply. For -7 mod 4: biased -4 stays -4, and -7 - (-4) = -3.
						return _mm_sub_epi32(x, _mm_andnot_si128(m_LowMask, biased));
					}
					// For d = 0 the quotient is 0, so the remainder is x, as IntMod returns.
					return _mm_sub_epi32(x, Lanes::MulLo32(m_Magic.Divide(x), m_D4));
				}
			};

			template<bool _Remainder, EDivisorKind _Kind>
			struct SDivisorBlock
			{
				// Held by reference: the SDivisor must outlive the Run call, as RunDivision's
				// local does. The block never loads src[1], since the divisor is already in here.
				const SDivisor	&m_Divisor;

				QW_FORCEINLINE void	operator()(u8 *dst, Lanes::TSources<2> &src) const
				{
					Lanes::StoreBlockI(dst, [&](u32 v)
					{
						const __m128i	x = Lanes::LoadI(src[0], v);
						return _Remainder ? m_Divisor.Remainder<_Kind>(x) : m_Divisor.Quotient<_Kind>(x);
					});
				}
			};

			// Shifts by one count in every lane, taken modulo 32.
			template<u32 _Op>
			struct SShiftBlock
			{
				// Must already be reduced to 0..31: the SSE2 shifts don't wrap larger counts but
				// push out every bit, or fill with the sign.
				__m128i	m_Count;

				QW_FORCEINLINE void	operator()(u8 *dst, Lanes::TSources<2> &src) const
				{
					Lanes::StoreBlockI(dst, [&](u32 v)
					{
						const __m128i	x = Lanes::LoadI(src[0], v);
						if (_Op == MathOp::Shl)
							return _mm_sll_epi32(x, m_Count);
						// Shr copies the sign and Slr brings in zeros: -8 by 1 gives -4 here and
						// 2147483644 below.
						if (_Op == MathOp::Shr)
							return _mm_sra_epi32(x, m_Count);
						return _mm_srl_epi32(x, m_Count);
					});
				}
			};

			template<u32 _Op>
			void	RunVector(u8 *dst, u32 lanes, Lanes::SSource *const (&src)[2]) { Lanes::Run(dst, lanes, src, SVectorBlock<_Op>()); }

			template<u32 _Op>
			void	RunDivision(u8 *dst, u32 lanes, Lanes::SSource *const (&src)[2])
			{
				constexpr bool	kRemainder = _Op == MathOp::Mod;
				// Taking m_Pattern[0] for the whole stream is right only when the source is
				// uniform and its components are equal; a uniform divisor (4, 3) needs the
				// lane-by-lane path.
				if (src[1]->Uniform() && src[1]->Even())
				{
					const s32		d = s32(src[1]->m_Pattern[0]);
					const SDivisor	divisor(d);
					switch (SDivisor::KindOf(d))
					{
					case Divisor_Unit:			Lanes::Run(dst, lanes, src, SDivisorBlock<kRemainder, Divisor_Unit>{ divisor }); break;
					case Divisor_PowerOfTwo:	Lanes::Run(dst, lanes, src, SDivisorBlock<kRemainder, Divisor_PowerOfTwo>{ divisor }); break;
					default:					Lanes::Run(dst, lanes, src, SDivisorBlock<kRemainder, Divisor_Magic>{ divisor }); break;
					}
					return;
				}
				if (lanes > Lanes::kBlockLanes)
					Lanes::CountSlowPath();
				Lanes::Run(dst, lanes, src, SScalarBlock<_Op>());
			}

			template<u32 _Op>
			void	RunShift(u8 *dst, u32 lanes, Lanes::SSource *const (&src)[2])
			{
				if (src[1]->Uniform() && src[1]->Even())
				{
					// A count of 33 shifts by 1, matching the mask in IntLane.
					const SShiftBlock<_Op>	block{ _mm_cvtsi32_si128(s32(src[1]->m_Pattern[0] & 31)) };
					Lanes::Run(dst, lanes, src, block);
					return;
				}
				if (lanes >= Lanes::kBlockLanes)
					Lanes::CountSlowPath();
				Lanes::Run(dst, lanes, src, SScalarBlock<_Op>());
			}

			void	ExecOperatorIntLanes(u32 op, u8 *dst, u32 lanes, Lanes::SSource *const (&src)[2])
			{
				switch (op)
				{
				case MathOp::Add:	RunVector<MathOp::Add>(dst, lanes, src); break;
				case MathOp::Sub:	RunVector<MathOp::Sub>(dst, lanes, src); break;
				case MathOp::Mul:	RunVector<MathOp::Mul>(dst, lanes, src); break;
				case MathOp::Div:	RunDivision<MathOp::Div>(dst, lanes, src); break;
				case MathOp::Mod:	RunDivision<MathOp::Mod>(dst, lanes, src); break;
				case MathOp::Neg:	RunVector<MathOp::Neg>(dst, lanes, src); break;
				case MathOp::Shl:	RunShift<MathOp::Shl>(dst, lanes, src); break;
				case MathOp::Shr:	RunShift<MathOp::Shr>(dst, lanes, src); break;
				case MathOp::Slr:	RunShift<MathOp::Slr>(dst, lanes, src); break;
				case MathOp::And:	RunVector<MathOp::And>(dst, lanes, src); break;
				case MathOp::Or:	RunVector<MathOp::Or>(dst, lanes, src); break;
				case MathOp::Xor:	RunVector<MathOp::Xor>(dst, lanes, src); break;
				case MathOp::Not:	RunVector<MathOp::Not>(dst, lanes, src); break;
				case MathOp::CmpLt:	RunVector<MathOp::CmpLt>(dst, lanes, src); break;
				case MathOp::CmpLe:	RunVector<MathOp::CmpLe>(dst, lanes, src); break;
				case MathOp::CmpGt:	RunVector<MathOp::CmpGt>(dst, lanes, src); break;
				case MathOp::CmpGe:	RunVector<MathOp::CmpGe>(dst, lanes, src); break;
				case MathOp::CmpEq:	RunVector<MathOp::CmpEq>(dst, lanes, src); break;
				case MathOp::CmpNe:	RunVector<MathOp::CmpNe>(dst, lanes, src); break;
				// An unknown code leaves the result unwritten, whereas IntLane would return 0.
				default:			break;
				}
			}
		}

		template<u32 _Dimension>
		void	ExecOperatorInt(u32 op, void *result, u32 resultStride, u32 count,
								const void *left, u32 leftStride, const void *right, u32 rightStride)
		{
			const u32	stride = resultStride;
			// The blocks write lanes back to back, so the result must be packed; source strides
			// are left to SSource.
			QW_CBVM_CHECK_OR_RETURN(stride == _Dimension * sizeof(s32));
			// A one-operand operator reads nothing on its right: its right source
			// reads as zeros.
			const bool		unary = op == MathOp::Neg || op == MathOp::Not;
			if (left == nullptr || (!unary && right == nullptr))
				return;
			Lanes::SSource	l, r;
			l.Init(left, leftStride, _Dimension);
			// SVectorBlock loads both sources even for Neg and Not, so the right one has to be
			// initialised although its value is unused.
			r.Init(unary ? nullptr : right, rightStride, _Dimension);
			Lanes::SSource *const	src[2] = { &l, &r };
			// Components are independent, so elements flatten into lanes: five 3-component
			// elements make 15.
			ExecOperatorIntLanes(op, static_cast<u8*>(result), count * _Dimension, src);
		}

		// The template body lives in this source file, so other sources can link only against
		// these four dimensions.
		template void	ExecOperatorInt<1>(u32, void*, u32, u32, const void*, u32, const void*, u32);
		template void	ExecOperatorInt<2>(u32, void*, u32, u32, const void*, u32, const void*, u32);
		template void	ExecOperatorInt<3>(u32, void*, u32, u32, const void*, u32, const void*, u32);
		template void	ExecOperatorInt<4>(u32, void*, u32, u32, const void*, u32, const void*, u32);
	}
}
