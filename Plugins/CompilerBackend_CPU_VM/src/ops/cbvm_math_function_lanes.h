// Per-lane arithmetic of the math functions of mfn1 and mfn2, written once on
// the SIMD layer verbs (mt_simd_sse2.h) and templated on the layer, so the
// generic handlers and the wide ones compute every lane with the same
// operations in the same order. Each approximation is a struct with:
//   Block<L>(x)   the four-lane (or eight-lane) form
//   Single<L>(x)  the form for lone values (tails and strided walks); the
//                 same as Block except where a function documents otherwise
//                 (sqrt lp, asin and acos: their lone values take another route)
// Constants are the IEEE bit patterns of the functions, kept here rather than
// borrowed from the maths library, so that their bits never move under us.
// Private to the plug-in's sources.
#pragma once

#include "mt_simd_sse2.h"
#include "mt_simd_avx2.h"

namespace Flarewisp
{
	namespace CBVM
	{
	namespace MathLanes
	{
	// The macro's name becomes part of the symbols declared inside, so translation units that
	// define it differently keep their own instantiations instead of having the linker merge them.
	inline namespace QW_SIMD_ISA_NAMESPACE
	{
		using namespace SIMD;

// Both aliases are marked maybe_unused because many of the functions need only one of them.
#define QW_CBVM_LANES(L)	using F [[maybe_unused]] = typename L::Float; using I [[maybe_unused]] = typename L::Int
// Appends the unsigned suffix to a hexadecimal literal and splats it as raw bits, so no decimal
// conversion can alter a constant.
#define QW_CBVM_K(L, bits)	L::SplatBits(bits##u)

		// The high 16 bits of each unsigned 16 x 16-bit product (the cube root's guess).
		QW_FORCEINLINE Int4		MulHighU16(Int4 a, Int4 b) { return _mm_mulhi_epu16(a, b); }
		// Overloading on the vector type lets TCbrt call one name for either layer.
		QW_FORCEINLINE QW_TARGET_AVX2 Int8	MulHighU16(Int8 a, Int8 b) { return _mm256_mulhi_epu16(a, b); }

		// L must be written out at the call, because it cannot be deduced from the nested type
		// L::Int.
		template<typename L> QW_FORCEINLINE typename L::Float	AsF(typename L::Int v) { return AsFloat(v); }
		template<typename L> QW_FORCEINLINE typename L::Int		AsI(typename L::Float v) { return AsInt(v); }
		template<typename L> QW_FORCEINLINE typename L::Float	MaskF(typename L::Int v) { return AsFloat(v); }

		// Default lone-value form: the block on the value (lanes are independent).
		template<typename _Self>
		struct TSameSingle
		{
			// The derived struct passes itself as _Self, so this reaches its Block without a
			// virtual call. Structs whose lone values take another route define Single themselves
			// and do not derive from this.
			template<typename L> static QW_FORCEINLINE typename L::Float	Single(typename L::Float x) { return _Self::template Block<L>(x); }
		};

		// One lone value through the function's single form (the other lanes idle).
		template<typename _Lanes>
		QW_FORCEINLINE void	ApplySingle(float *dst, const float *src)
		{
			// Uses the SSE2 layer whichever layer handled the surrounding blocks, and loads and
			// stores one float only.
			Store1(dst, _Lanes::template Single<SLayerSSE2>(Load1(src)));
		}

		// ---- rounding -----------------------------------------------------------

		// IEEE floor and ceiling: the 2^23 rounding below 2^23 in magnitude, the
		// value itself above (already an integer, or an infinity or NaN), and the
		// sign of x on a zero result.
		template<typename L>
		QW_FORCEINLINE typename L::Float	Round23(typename L::Float x)
		{
			// From 2^23 to 2^24 floats are spaced 1 apart, so a sum landing there loses its
			// fraction. A positive x loses it in the first addition, a negative one in the
			// subtraction of 2^24. The result is an integer less than 1 away from x but not always
			// the nearest: 2.7 gives 3, while -2.7 is rounded twice and gives -2. Callers correct
			// it by one step. The order of the three operations must be kept.
			return Add(Sub(Add(x, QW_CBVM_K(L, 0x4B000000)), QW_CBVM_K(L, 0x4B800000)), QW_CBVM_K(L, 0x4B000000));
		}

		template<typename L>
		QW_FORCEINLINE typename L::Float	FloorIEEE(typename L::Float x)
		{
			QW_CBVM_LANES(L);
			F	r = Round23<L>(x);
			// Steps down where the rounding went above x: 2.7 rounded to 3 becomes 2, and -2.7
			// rounded to -2 becomes -3.
			r = Sub(r, And(CmpLt(x, r), QW_CBVM_K(L, 0x3F800000)));
			r = Or(r, SignBits(x));
			// A NaN fails the comparison, so it is returned unchanged like the large values.
			return Select(CmpLt(Abs(x), QW_CBVM_K(L, 0x4B000000)), r, x);
		}

		template<typename L>
		QW_FORCEINLINE typename L::Float	CeilIEEE(typename L::Float x)
		{
			QW_CBVM_LANES(L);
			F	r = Round23<L>(x);
			// The mirror of the floor correction: 2.3 rounds to 2, which is below x, and becomes
			// 3.
			r = Add(r, And(CmpLt(r, x), QW_CBVM_K(L, 0x3F800000)));
			r = Or(r, SignBits(x));
			return Select(CmpLt(Abs(x), QW_CBVM_K(L, 0x4B000000)), r, x);
		}

		template<typename L>
		QW_FORCEINLINE typename L::Float	SignSet(typename L::Float x)
		{
			// Spreads the sign bit over the lane. This differs from x < 0: -0 and a NaN with its
			// sign bit set also give all ones.
			return AsF<L>(ShiftRightArith<31>(AsI<L>(x)));
		}

		template<typename L>
		QW_FORCEINLINE typename L::Float	TruncIEEE(typename L::Float x)
		{
			// Both roundings are computed for every lane and the sign picks one: -2.7 takes the
			// ceiling, -2, and 2.7 the floor, 2.
			return Select(SignSet<L>(x), CeilIEEE<L>(x), FloorIEEE<L>(x));
		}

		struct SAbs : TSameSingle<SAbs> { template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return Abs(x); } };
		struct SSign : TSameSingle<SSign>
		{
			// Never returns 0: +0 gives 1 and -0 gives -1, and a NaN gives either by its sign bit.
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return Or(SignBits(x), QW_CBVM_K(L, 0x3F800000)); }
		};
		struct SFloor : TSameSingle<SFloor> { template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return FloorIEEE<L>(x); } };
		struct SCeil : TSameSingle<SCeil> { template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return CeilIEEE<L>(x); } };
		struct STrunc : TSameSingle<STrunc> { template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return TruncIEEE<L>(x); } };
		// Half away from zero, the +-0.5 rounded first (0.49999997 gives 1).
		struct SRound : TSameSingle<SRound>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				const typename L::Float	half = QW_CBVM_K(L, 0x3F000000);
				return Select(SignSet<L>(x), CeilIEEE<L>(Sub(x, half)), FloorIEEE<L>(Add(x, half)));
			}
		};
		// Measured from the floor, so -0.25 gives 0.75. A tiny negative value such as -1e-9 rounds
		// up to exactly 1.0, so 1 is a possible result.
		struct SFrac : TSameSingle<SFrac> { template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return Sub(x, FloorIEEE<L>(x)); } };
		// x minus its truncation through a 32-bit integer below 2^31 in magnitude,
		// 0 beyond, for infinities and for NaN (so -0 keeps its sign).
		struct SSFrac : TSameSingle<SSFrac>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				return And(CmpLt(Abs(x), QW_CBVM_K(L, 0x4F000000)), Sub(x, IntToFloat(TruncToInt(x))));
			}
		};
		struct SSaturate : TSameSingle<SSaturate>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				return Min(Max(x, L::Zero()), QW_CBVM_K(L, 0x3F800000));	// NaN takes the bound both times: 0
			}
		};
		// Integer lanes, carried in float registers.
		struct SIntAbs : TSameSingle<SIntAbs>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				const typename L::Int	v = AsI<L>(x);
				const typename L::Int	s = ShiftRightArith<31>(v);
				// s is 0 or -1. For -5 the xor gives 4 and subtracting -1 gives 5. The most
				// negative integer wraps back to itself.
				return AsF<L>(Sub(Xor(v, s), s));
			}
		};
		struct SIntSign : TSameSingle<SIntSign>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				// The shift gives -1 for negative values and 0 otherwise, and setting the low bit
				// leaves -1 or 1; zero counts as positive.
				return AsF<L>(Or(ShiftRightArith<31>(AsI<L>(x)), L::SplatInt(1)));
			}
		};

		// ---- roots, reciprocals, classification ---------------------------------

		struct SSqrtHP : TSameSingle<SSqrtHP> { template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return Sqrt(Abs(x)); } };
		struct SRsqrtHP : TSameSingle<SRsqrtHP>
		{
			// The magnitude is taken first, so negative inputs give a real result, and either zero
			// gives +infinity.
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return Div(QW_CBVM_K(L, 0x3F800000), Sqrt(Abs(x))); }
		};
		struct SRcpHP : TSameSingle<SRcpHP> { template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return Div(QW_CBVM_K(L, 0x3F800000), x); } };
		struct SRcpLP : TSameSingle<SRcpLP> { template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return RcpEstimate(x); } };
		struct SRsqrtLP : TSameSingle<SRsqrtLP> { template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return RSqrtEstimate(Abs(x)); } };
		// Exact roots in four-lane groups; lone values through the estimate
		// (+infinity kept, zero giving +0).
		struct SSqrtLP
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return Sqrt(Abs(x)); }
			template<typename L> static QW_FORCEINLINE typename L::Float Single(typename L::Float x)
			{
				QW_CBVM_LANES(L);
				const F	a = Abs(x);
				const F	e = RSqrtEstimate(a);
				// The estimate for infinity is 0, and 0 times infinity would be NaN. Adding
				// infinity in that lane alone makes the product infinite.
				const F	inf = And(CmpEq(a, QW_CBVM_K(L, 0x7F800000)), a);
				// For zero the estimate is infinite and the product NaN; the mask clears that lane
				// to +0. A NaN input compares unequal to zero and passes through.
				return And(Mul(Add(e, inf), a), CmpNeq(a, L::Zero()));
			}
		};

		template<bool _Precise>
		struct TCbrt : TSameSingle<TCbrt<_Precise>>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				QW_CBVM_LANES(L);
				const F	a = Abs(x);
				const I	bits = AsI<L>(a);
				// Divides the bit pattern by three: each 16-bit half is multiplied by about 2/3,
				// then the whole lane is halved. This also divides the exponent by three, and the
				// constant added next restores the lost part of its bias. For 8, bits 0x41000000
				// give 0x15AA8000, and the sum 0x3FFB0935 is about 1.961, close to the root 2.
				const I	guess = ShiftRightLogical<1>(MulHighU16(bits, L::SplatInt(0xAAABAAAB)));
				F		y = AsF<L>(Add(guess, L::SplatInt(0x2A508935)));
				const F	third = QW_CBVM_K(L, 0x3EAAAAAB);
				for (u32 step = 0; step < (_Precise ? 2u : 1u); ++step)
				{
					const F	yy = Mul(y, y);
					const F	e = RcpEstimate(yy);
					// The precise form refines the reciprocal estimate with one Newton step, 2e -
					// yy * e * e, before using it.
					const F	r = _Precise ? Sub(Add(e, e), Mul(Mul(yy, e), e)) : e;
					// Newton step for the cube root, (2y + a / y^2) / 3. For a = 8 it takes 1.961
					// to about 2.001; the precise form runs it twice.
					y = Mul(Add(Add(y, y), Mul(a, r)), third);
				}
				// An exponent field of all ones means infinity or NaN; both return +infinity.
				const F	special = AsF<L>(CmpEq(And(bits, L::SplatInt(0x7F800000)), L::SplatInt(0x7F800000)));
				y = Select(special, QW_CBVM_K(L, 0x7F800000), y);
				// The guess for zero is a small nonzero number, so the lane is cleared explicitly.
				return AndNot(CmpEq(a, L::Zero()), y);
			}
		};
		typedef TCbrt<true>		SCbrtHP;
		typedef TCbrt<false>	SCbrtLP;

		struct SIsFinite : TSameSingle<SIsFinite>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				// Masking first turns a NaN into infinity, so one comparison rejects both. The
				// result is a lane mask, not 1.0.
				return CmpNeq(And(x, QW_CBVM_K(L, 0x7F800000)), QW_CBVM_K(L, 0x7F800000));
			}
		};
		struct SIsInf : TSameSingle<SIsInf>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return CmpEq(Abs(x), QW_CBVM_K(L, 0x7F800000)); }
		};

		// ---- sine and cosine ----------------------------------------------------

		// Octant reduction by 4/pi with -pi/4 in three parts; arguments from 2^23
		// on (and NaN) reduce to 0. Both polynomials of the reduced argument.
		template<typename L>
		struct TSinCosParts
		{
			// Both polynomials are kept because the octant decides, lane by lane, which of them is
			// the wanted function.
			typename L::Float	m_Sin;
			typename L::Float	m_Cos;
			typename L::Int		m_J;
		};

		template<typename L>
		QW_FORCEINLINE TSinCosParts<L>	SinCosReduce(typename L::Float x)
		{
			QW_CBVM_LANES(L);
			const F	a = Abs(x);
			I		j = TruncToInt(Mul(a, QW_CBVM_K(L, 0x3FA2F983)));
			// Rounds the octant up to an even number, which centres the reduced argument on zero,
			// within about pi/4 either way. For x = 3, 3.82 truncates to 3 and becomes 4, leaving
			// z = 3 - pi, about -0.1416.
			j = And(Add(j, L::SplatInt(1)), L::SplatInt(~1));
			const F	y = IntToFloat(j);
			// The first part of pi/4 has a short mantissa, so its product with a moderate j is
			// exact. Adding the large part first lets it cancel against a; the smaller parts then
			// restore the precision. Merging or reordering the sums would lose it.
			F		z = Add(Add(Add(a, Mul(y, QW_CBVM_K(L, 0xBF490000))), Mul(y, QW_CBVM_K(L, 0xB97DA000))), Mul(y, QW_CBVM_K(L, 0xB3222169)));
			// Only z is cleared, not j, so from 2^23 on the sine and cosine still come out as 0, 1
			// or -1.
			z = And(z, CmpLt(a, QW_CBVM_K(L, 0x4B000000)));
			const F	g = Mul(z, z);
			TSinCosParts<L>	p;
			p.m_Sin = Add(Mul(Add(Mul(Add(Mul(QW_CBVM_K(L, 0xB94CA1F9), g), QW_CBVM_K(L, 0x3C08839E)), g), QW_CBVM_K(L, 0xBE2AAAA3)), Mul(z, g)), z);
			p.m_Cos = Add(Mul(Mul(g, g), Add(Mul(Add(Mul(QW_CBVM_K(L, 0x37CCF5CE), g), QW_CBVM_K(L, 0xBAB6061A)), g), QW_CBVM_K(L, 0x3D2AAAA5))),
						  Add(Mul(g, QW_CBVM_K(L, 0xBF000000)), QW_CBVM_K(L, 0x3F800000)));
			p.m_J = j;
			return p;
		}

		template<typename L>
		QW_FORCEINLINE typename L::Float	SinFromParts(const TSinCosParts<L> &p, typename L::Float x)
		{
			QW_CBVM_LANES(L);
			const F	swap = AsF<L>(ShiftRightArith<31>(ShiftLeft<30>(p.m_J)));		// bit 1 of j
			// An odd number of quarter turns exchanges sine and cosine. For x = 3, j is 4, so bit
			// 1 is clear and the sine polynomial stays.
			const F	r = Select(swap, p.m_Cos, p.m_Sin);
			const F	octant = AsF<L>(ShiftLeft<29>(p.m_J));							// bit 2 of j into the sign
			// The reduction worked on |x|, so the sign of x is put back here together with the
			// octant's. For x = 3, bit 2 of j is set and sin(-0.1416) is negated to about 0.141.
			return Xor(r, SignBits(Xor(x, octant)));
		}

		template<typename L>
		QW_FORCEINLINE typename L::Float	CosFromParts(const TSinCosParts<L> &p)
		{
			QW_CBVM_LANES(L);
			const F	swap = AsF<L>(ShiftRightArith<31>(ShiftLeft<30>(p.m_J)));
			const F	r = Select(swap, p.m_Sin, p.m_Cos);
			// Cosine is even, so x itself is not needed. The sign flips where this bit is clear: j
			// = 4 gives 2, bit 2 is clear, and the cosine of 3 comes out near -0.99.
			const F	keep = AsF<L>(ShiftLeft<29>(Sub(p.m_J, L::SplatInt(2))));		// bit 2 of j - 2
			return Xor(r, AndNot(keep, QW_CBVM_K(L, 0x80000000)));
		}

		struct SSinHP : TSameSingle<SSinHP>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return SinFromParts<L>(SinCosReduce<L>(x), x); }
		};
		struct SCosHP : TSameSingle<SCosHP>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return CosFromParts<L>(SinCosReduce<L>(x)); }
		};

		// In turns: the parabola -4y(1 - |y|) through the zeros, pulled towards the sine.
		template<typename L>
		QW_FORCEINLINE typename L::Float	SinTurns(typename L::Float t)
		{
			QW_CBVM_LANES(L);
			const F	s = SignBits(t);
			// Keeps the fraction of a turn; flipping by the sign of t then makes it non-negative,
			// and the sign returns once y is formed.
			F		f = Sub(t, IntToFloat(TruncToInt(t)));
			f = Xor(f, s);
			F		y = Add(Add(f, f), QW_CBVM_K(L, 0xBF800000));
			y = Xor(y, s);
			F		p = Mul(y, QW_CBVM_K(L, 0xC0800000));
			p = Sub(p, Mul(Abs(y), p));
			// Blends p with p * |p| by a weight of about 0.224. A quarter turn gives y = -0.5 and
			// p = 1, where the correction vanishes and the result is exactly 1.
			return Add(p, Mul(Sub(Mul(Abs(p), p), p), QW_CBVM_K(L, 0x3E656266)));
		}

		// Converts radians to turns, so that one period has length 1 and the reduction is a plain
		// truncation.
		template<typename L> QW_FORCEINLINE typename L::Float	Turns(typename L::Float x) { return Mul(x, L::Splat(SIMD::Constants::kOneOverTwoPi.m_F32[0])); }

		struct SSinLP : TSameSingle<SSinLP>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return SinTurns<L>(Turns<L>(x)); }
		};
		struct SCosLP : TSameSingle<SCosLP>
		{
			// The cosine is the sine a quarter turn later, hence the added 0.25.
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return SinTurns<L>(Add(Turns<L>(x), QW_CBVM_K(L, 0x3E800000))); }
		};

		// ---- tangent ------------------------------------------------------------

		template<bool _Precise>
		struct TTan : TSameSingle<TTan<_Precise>>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				QW_CBVM_LANES(L);
				const F	pi = QW_CBVM_K(L, 0x40490FDB);
				const F	halfPi = QW_CBVM_K(L, 0x3FC90FDB);
				const F	quarterPi = QW_CBVM_K(L, 0x3F490FDB);
				const F	k = IntToFloat(TruncToInt(Mul(x, QW_CBVM_K(L, 0x3EA2F983))));
				x = Sub(x, Mul(k, pi));
				// Truncation leaves x between -pi and pi; adding or subtracting one more period
				// brings it within half pi. For x = 2, k is 0 and x becomes -1.1416.
				const F	c = Or(And(CmpGt(x, halfPi), Negate(pi)), And(CmpLt(x, Negate(halfPi)), pi));
				x = Add(x, c);
				const F	up = CmpGt(x, quarterPi);
				const F	down = CmpLt(x, Negate(quarterPi));
				// The polynomial is meant for a quarter pi either way, so outer lanes shift by a
				// quarter pi and remember the direction. The example moves to about -0.356.
				x = Add(x, Or(And(up, Negate(quarterPi)), And(down, quarterPi)));
				const F	z = Mul(x, x);
				const F	one = QW_CBVM_K(L, 0x3F800000);
				F		t;
				if constexpr (_Precise)
					t = Mul(Add(Mul(Add(Mul(Add(Mul(QW_CBVM_K(L, 0x3DC96CD3), z), QW_CBVM_K(L, 0x3DE6A044)), z), QW_CBVM_K(L, 0x3EAC11A6)), z), one), x);
				else
					t = Mul(Add(Mul(Add(Mul(QW_CBVM_K(L, 0x3E560E72), z), QW_CBVM_K(L, 0x3EA0C657)), z), one), x);
				// Undoes the shift with the tangent addition formula: (t + 1) / (1 - t) for up, (t
				// - 1) / (t + 1) for down. With t about -0.372 the example gives about -2.185, the
				// tangent of 2. Lanes that were not shifted compute a quotient too, but the final
				// select drops it.
				const F	num = Select(up, Add(t, one), Sub(t, one));
				const F	den = Select(up, Sub(one, t), Add(t, one));
				return Select(Or(up, down), Div(num, den), t);
			}
		};
		typedef TTan<true>	STanHP;
		typedef TTan<false>	STanLP;

		// ---- arc sine, arc cosine, arc tangent ----------------------------------

		// acos of the clamped magnitude, before the mirror.
		template<bool _Precise, typename L>
		QW_FORCEINLINE typename L::Float	AcosPoly(typename L::Float a)
		{
			// Horner form of acos(a) / sqrt(1 - a); the caller multiplies by the root. The
			// constant term is pi/2, or just under it in the short version, which is the value at
			// a = 0.
			if constexpr (_Precise)
			{
				typename L::Float	p = Add(Mul(QW_CBVM_K(L, 0xBB8EDF71), a), QW_CBVM_K(L, 0x3C9F7A3D));
				p = Add(Mul(p, a), QW_CBVM_K(L, 0xBD38DA84));
				p = Add(Mul(p, a), QW_CBVM_K(L, 0x3DB42B3C));
				p = Add(Mul(p, a), QW_CBVM_K(L, 0xBE5BAE85));
				return Add(Mul(p, a), QW_CBVM_K(L, 0x3FC90FDB));
			}
			else
			{
				typename L::Float	p = Add(Mul(QW_CBVM_K(L, 0xBC9A33F3), a), QW_CBVM_K(L, 0x3D9922F4));
				p = Add(Mul(p, a), QW_CBVM_K(L, 0xBE59A239));
				return Add(Mul(p, a), QW_CBVM_K(L, 0x3FC90FD8));
			}
		}

		// _Block: the four-lane form (sign-bit mirror, true root); otherwise the
		// lone-value form (x < 0 or NaN mirrors; the lp root through the estimate).
		template<bool _Precise, bool _Block, typename L>
		QW_FORCEINLINE typename L::Float	AcosCore(typename L::Float x)
		{
			QW_CBVM_LANES(L);
			// The clamp keeps the root's argument from going negative: magnitudes above 1 behave
			// as 1, and a NaN takes the bound.
			const F	a = Min(Abs(x), QW_CBVM_K(L, 0x3F800000));
			const F	u = Sub(QW_CBVM_K(L, 0x3F800000), a);
			F		s;
			// At u = 0 the estimate is infinite and the product NaN, so the estimated root needs a
			// mask that the true root does not.
			if constexpr (_Precise || _Block)
				s = Sqrt(u);
			else
				s = And(Mul(u, RSqrtEstimate(u)), CmpNeq(u, L::Zero()));
			const F	r = Mul(AcosPoly<_Precise, L>(a), s);
			// The two forms differ for NaN, whose r is 0: the block form gives 0 or pi by its sign
			// bit, the lone form gives pi.
			const F	negative = _Block ? SignSet<L>(x) : Or(CmpLt(x, L::Zero()), CmpNeq(x, x));
			// Uses acos(-a) = pi - acos(a): for -0.5, r is about 1.0472 and the result about
			// 2.0944.
			return Select(negative, Sub(QW_CBVM_K(L, 0x40490FDB), r), r);
		}

		template<bool _Precise>
		struct TAcos
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return AcosCore<_Precise, true, L>(x); }
			// A lone value can differ in its low-precision result from the same value inside a
			// block, so moving a value between the two changes its bits.
			template<typename L> static QW_FORCEINLINE typename L::Float Single(typename L::Float x) { return AcosCore<_Precise, false, L>(x); }
		};
		template<bool _Precise>
		struct TAsin
		{
			// Arc sine is pi/2 minus arc cosine, so clamping and NaN handling come from AcosCore.
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x) { return Sub(QW_CBVM_K(L, 0x3FC90FDB), AcosCore<_Precise, true, L>(x)); }
			template<typename L> static QW_FORCEINLINE typename L::Float Single(typename L::Float x) { return Sub(QW_CBVM_K(L, 0x3FC90FDB), AcosCore<_Precise, false, L>(x)); }
		};
		typedef TAcos<true>		SAcosHP;
		typedef TAcos<false>	SAcosLP;
		typedef TAsin<true>		SAsinHP;
		typedef TAsin<false>	SAsinLP;

		template<bool _Precise>
		struct TAtan : TSameSingle<TAtan<_Precise>>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				QW_CBVM_LANES(L);
				const F	one = QW_CBVM_K(L, 0x3F800000);
				const F	small = CmpLe(Abs(x), one);
				const F	negX = Sub(L::Zero(), x);
				// Outside [-1, 1] the polynomial runs on -1/x, and the offset adds half pi with
				// the sign of x. For x = 2, y is -0.5 and -0.4636 + 1.5708 gives 1.1071.
				const F	rec = _Precise ? Div(one, negX) : RcpEstimate(negX);
				const F	y = Select(small, x, rec);
				// Where small is false, x <= 1 can only mean x < -1, so this one test separates
				// the two signs.
				const F	offset = AndNot(small, Select(CmpLe(x, one), QW_CBVM_K(L, 0xBFC90FDB), QW_CBVM_K(L, 0x3FC90FDB)));
				const F	z = Mul(y, y);
				F		q;
				if constexpr (_Precise)
					q = Mul(Add(Mul(Add(Mul(Add(Mul(QW_CBVM_K(L, 0xBD2D6271), z), QW_CBVM_K(L, 0x3E1D1CBE)), z), QW_CBVM_K(L, 0xBEA6C25B)), z), one), y);
				else
					q = Mul(Add(Mul(Add(Mul(QW_CBVM_K(L, 0x3DB2C6A5), z), QW_CBVM_K(L, 0xBE9A91F4)), z), one), y);
				return Add(q, offset);
			}
		};
		typedef TAtan<true>		SAtanHP;
		typedef TAtan<false>	SAtanLP;

		// ---- logarithms: exponent field plus a polynomial of the mantissa --------

		template<bool _Precise, bool _Natural>
		struct TLog : TSameSingle<TLog<_Precise, _Natural>>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				QW_CBVM_LANES(L);
				const I	b = AsI<L>(x);
				// Removes the bias from the exponent field: 8 has 130, giving 3. Nothing is
				// special-cased, so zero yields -127 and infinity 128 before the natural scale.
				const F	e = IntToFloat(Sub(And(ShiftRightLogical<23>(b), L::SplatInt(0xFF)), L::SplatInt(127)));
				// Forces the exponent to that of 1.0, giving a value in [1, 2), then subtracts 1.
				// The polynomial has no constant term, so powers of two give exactly their
				// exponent.
				const F	m = Sub(AsF<L>(Or(And(b, L::SplatInt(0x7FFFFF)), L::SplatInt(0x3F800000))), QW_CBVM_K(L, 0x3F800000));
				F		p;
				if constexpr (_Precise)
				{
					p = Add(Mul(QW_CBVM_K(L, 0xBDA83426), m), QW_CBVM_K(L, 0x3EA472E2));
					p = Add(Mul(p, m), QW_CBVM_K(L, 0xBF2D8341));
					p = Add(Mul(p, m), QW_CBVM_K(L, 0x3FB8282A));
					p = Mul(p, m);
				}
				else
					p = Mul(Add(Mul(QW_CBVM_K(L, 0xBEB16FB5), m), QW_CBVM_K(L, 0x3FAC5BED)), m);
				const F	r = Add(e, p);
				// The sum is a base-2 logarithm; the natural one is scaled by ln 2.
				return _Natural ? Mul(QW_CBVM_K(L, 0x3F317218), r) : r;
			}
		};
		typedef TLog<true, true>	SLogHP;
		typedef TLog<true, false>	SLog2HP;
		typedef TLog<false, true>	SLogLP;
		typedef TLog<false, false>	SLog2LP;

		// ---- exponentials: clamp, floor by rounding, polynomial, 2^n from bits ---

		template<bool _Precise, bool _Natural>
		struct TExp : TSameSingle<TExp<_Precise, _Natural>>
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Block(typename L::Float x)
			{
				QW_CBVM_LANES(L);
				F	y = _Natural ? Mul(x, QW_CBVM_K(L, 0x3FB8AA3B)) : x;
				y = Min(y, QW_CBVM_K(L, 0x4300FFFF));		// NaN takes the bound
				// The bounds sit just inside 129 and -127, so n below stays between -127 and 128
				// and n + 127 fits the exponent field, 0 to 255. The ends are deliberate bit
				// patterns: 255 makes the scale infinite and 0 makes it zero, so large inputs
				// overflow to +infinity and those with y below -126 return 0.
				y = Max(y, QW_CBVM_K(L, 0xC2FDFFFF));
				F	n = Round23<L>(y);
				// The floor correction without FloorIEEE's guards: the clamp already keeps y far
				// below 2^23, and f is then in [0, 1).
				n = Sub(n, And(CmpLt(y, n), QW_CBVM_K(L, 0x3F800000)));
				const F	f = Sub(y, n);
				const F	f2 = Mul(f, f);
				F		p;
				if constexpr (_Precise)
				{
					const F	hi = Add(Mul(QW_CBVM_K(L, 0x3AF61905), f), QW_CBVM_K(L, 0x3C134806));
					const F	mid = Add(Mul(QW_CBVM_K(L, 0x3D64AA23), f), QW_CBVM_K(L, 0x3E75EAD4));
					const F	lo = Add(Mul(QW_CBVM_K(L, 0x3F31727B), f), QW_CBVM_K(L, 0x3F800000));
					p = Add(Mul(Add(Mul(hi, f2), mid), f2), lo);
				}
				else
				{
					const F	hi = Add(Mul(QW_CBVM_K(L, 0x3D9FCB52), f), QW_CBVM_K(L, 0x3E677E26));
					const F	lo = Add(Mul(QW_CBVM_K(L, 0x3F322226), f), QW_CBVM_K(L, 0x3F7FFB19));
					p = Add(Mul(hi, f2), lo);
				}
				// Builds 2^n directly in the exponent field. For exp2 of 2.5, n is 2 and f is 0.5;
				// p is about 1.414, the field 129 means 4, and the product is about 5.657.
				const F	scale = AsF<L>(ShiftLeft<23>(Add(TruncToInt(n), L::SplatInt(127))));
				return Mul(p, scale);
			}
		};
		typedef TExp<true, true>	SExpHP;
		typedef TExp<true, false>	SExp2HP;
		typedef TExp<false, true>	SExpLP;
		typedef TExp<false, false>	SExp2LP;

		// ---- two-argument lanes (mfn2) ------------------------------------------

		struct SMin { template<typename L> static QW_FORCEINLINE typename L::Float Op(typename L::Float a, typename L::Float b) { return Min(a, b); } };
		struct SMax { template<typename L> static QW_FORCEINLINE typename L::Float Op(typename L::Float a, typename L::Float b) { return Max(a, b); } };
		// 1.0 where a >= b, else 0.0 (NaN: 0.0).
		struct SStep { template<typename L> static QW_FORCEINLINE typename L::Float Op(typename L::Float a, typename L::Float b) { return And(CmpGe(a, b), QW_CBVM_K(L, 0x3F800000)); } };
		// a where |s| < 1e-6, else floor(a * (1 / s) + 0.5) * s.
		struct SDiscretize
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Op(typename L::Float a, typename L::Float s)
			{
				QW_CBVM_LANES(L);
				const F	q = FloorIEEE<L>(Add(Mul(a, Div(QW_CBVM_K(L, 0x3F800000), s)), QW_CBVM_K(L, 0x3F000000)));
				// With a = 7.3 and s = 2, q is the floor of 4.15, so the result is 8. A zero s
				// makes q useless, but the comparison then selects a.
				return Select(CmpLt(Abs(s), QW_CBVM_K(L, 0x358637BD)), a, Mul(q, s));
			}
		};
		// The angle of the point (x = b, y = a).
		template<bool _Precise>
		struct TAtan2
		{
			template<typename L> static QW_FORCEINLINE typename L::Float Op(typename L::Float a, typename L::Float b)
			{
				QW_CBVM_LANES(L);
				const F	one = QW_CBVM_K(L, 0x3F800000);
				const F	halfPi = QW_CBVM_K(L, 0x3FC90FDB);
				// Infinite or NaN where b is zero; the last select replaces those lanes.
				const F	t = Div(a, b);
				const F	inner = CmpLe(Abs(t), one);
				const F	rec = _Precise ? Div(QW_CBVM_K(L, 0xBF800000), t) : RcpEstimate(Negate(t));
				const F	u = Select(inner, t, rec);
				// The same range split as TAtan, on the ratio: lanes beyond 1 in magnitude use
				// -1/t and add half pi with the sign of t.
				const F	base = AndNot(inner, Select(CmpLt(t, QW_CBVM_K(L, 0xBF800000)), Negate(halfPi), halfPi));
				const F	z = Mul(u, u);
				F		poly;
				if constexpr (_Precise)
					poly = Add(QW_CBVM_K(L, 0xBEA6C25B), Mul(z, Add(QW_CBVM_K(L, 0x3E1D1CBE), Mul(z, QW_CBVM_K(L, 0xBD2D6271)))));
				else
					poly = Add(QW_CBVM_K(L, 0xBE9A91F4), Mul(z, QW_CBVM_K(L, 0x3DB2C6A5)));
				const F	r = Add(base, Mul(u, Add(one, Mul(z, poly))));
				const F	signedHalfPi = Or(halfPi, SignBits(a));
				// The ratio cannot tell opposite quadrants apart, so for negative b a full pi with
				// the sign bit of a is added. For a = 1, b = -1, -0.7854 + 3.1416 gives 2.3562.
				F		result = Select(CmpLt(b, L::Zero()), Add(r, Add(signedHalfPi, signedHalfPi)), r);
				// Any zero b gives half pi with the sign bit of a, even when a is zero too.
				return Select(CmpEq(b, L::Zero()), signedHalfPi, result);
			}
		};
		typedef TAtan2<true>	SAtan2HP;
		typedef TAtan2<false>	SAtan2LP;

#undef QW_CBVM_K
#undef QW_CBVM_LANES
	}
	}
	}
}
