// Lane helpers shared by the value-range operations: the scalar kind of a
// type, float bits, and the inward step of an excluded float bound.
#pragma once

#include "cp_ir_value_range.h"

#include <bit>
#include <cmath>

namespace Flarewisp
{
	namespace ValueRangeLanes
	{
		enum EKind : u32
		{
			Kind_None,		// type -1: no type
			Kind_Bool,
			Kind_Int,
			Kind_Float,
			Kind_Other,
		};

		struct SKind
		{
			EKind	m_Kind;
			u32		m_Lanes;
		};

		inline SKind	KindOf(s32 type)
		{
			if (type == BaseType_Class)
				return { Kind_None, 1 };
			const Compiler::SBaseTypeDesc	&d = Compiler::BaseTypeDesc(type);
			u32	lanes = d.m_Dimension > 4 ? 4 : d.m_Dimension;
			switch (d.m_ScalarType)
			{
			case BaseType_Float:	return { Kind_Float, lanes };
			case BaseType_Int:		return { Kind_Int, lanes };
			case BaseType_Bool:		return { Kind_Bool, lanes };
			default:				return { Kind_Other, lanes };
			}
		}

		constexpr u32	kTrue = 0xFFFFFFFFu;
		constexpr u32	kPosInf = 0x7F800000u;
		constexpr u32	kNegInf = 0xFF800000u;
		constexpr s32	kIntMin = -2147483647 - 1;
		constexpr s32	kIntMax = 2147483647;

		inline float	F(u32 bits) { return std::bit_cast<float>(bits); }
		inline u32		U(float f) { return std::bit_cast<u32>(f); }
		// Exponent all ones: an infinity or a NaN.
		inline bool		NonFinite(u32 bits) { return (bits & 0x7F800000u) == 0x7F800000u; }
		inline bool		IsNaNBits(u32 bits) { return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0; }
		// -0.0 stored as +0.0.
		inline u32		PositiveZero(u32 bits) { return bits == 0x80000000u ? 0u : bits; }

		// Zero bounds carry a sign: a lower bound of +0 says the lane never holds
		// -0, an upper bound of -0 that it never holds +0 (the order of the
		// bounds is IEEE order with -0 below +0). A lane can hold a value with
		// the sign bit set when its lower bound has it, one without when its
		// upper bound lacks it.
		inline bool		SignSetPossible(const SValueRange &r, u32 lane) { return (r.Min[lane] & 0x80000000u) != 0; }
		inline bool		SignClearPossible(const SValueRange &r, u32 lane) { return (r.Max[lane] & 0x80000000u) == 0; }

		// Included zero bounds of a float lane set to the signs the result can
		// have: -0 below when a zero with the sign bit can occur, +0 above when
		// one without can.
		inline void		SetZeroBoundSigns(SValueRange &r, u32 lane, bool signSet, bool signClear)
		{
			if ((r.Min[lane] & 0x7FFFFFFFu) == 0 && r.MinInclusive[lane] != 0)
				r.Min[lane] = signSet ? 0x80000000u : 0u;
			if ((r.Max[lane] & 0x7FFFFFFFu) == 0 && r.MaxInclusive[lane] != 0)
				r.Max[lane] = signClear ? 0u : 0x80000000u;
		}

		// The value just inside an excluded bound: above a lower bound, below
		// an upper one (an excluded infinity steps to the largest finite).
		inline float	InwardLower(float v) { return std::nextafter(v, INFINITY); }
		inline float	InwardUpper(float v) { return std::nextafter(v, -INFINITY); }

		// Float lanes with excluded bounds stepped inward and included: the
		// closed range of the same floats.
		inline SValueRange	CloseFloat(const SValueRange &r)
		{
			SValueRange	c = r;
			for (u32 i = 0; i < 4; ++i)
			{
				if (c.MinInclusive[i] == 0 && !std::isnan(F(c.Min[i])))
					c.Min[i] = U(InwardLower(F(c.Min[i])));
				if (c.MaxInclusive[i] == 0 && !std::isnan(F(c.Max[i])))
					c.Max[i] = U(InwardUpper(F(c.Max[i])));
				c.MinInclusive[i] = 1;
				c.MaxInclusive[i] = 1;
			}
			return c;
		}

		// An excluded float bound of `out` is kept only when the same operation
		// over the operands' closed ranges (`closed`) lands strictly inside it;
		// otherwise rounding can reach the bound value and it becomes included.
		inline void		IncludeReachedBounds(SValueRange &out, const SValueRange &closed)
		{
			for (u32 i = 0; i < 4; ++i)
			{
				if (out.MinInclusive[i] == 0 && !(F(closed.Min[i]) > F(out.Min[i])))
					out.MinInclusive[i] = 1;
				if (out.MaxInclusive[i] == 0 && !(F(closed.Max[i]) < F(out.Max[i])))
					out.MaxInclusive[i] = 1;
			}
		}

		inline bool		HasExcluded(const SValueRange &r)
		{
			for (u32 i = 0; i < 4; ++i)
			{
				if (r.MinInclusive[i] == 0 || r.MaxInclusive[i] == 0)
					return true;
			}
			return false;
		}

		inline void		SetLane(SValueRange &r, u32 lane, u32 lo, u32 hi, s32 loIn, s32 hiIn)
		{
			r.Min[lane] = lo;
			r.Max[lane] = hi;
			r.MinInclusive[lane] = loIn;
			r.MaxInclusive[lane] = hiIn;
		}

		inline void		CopyLane(SValueRange &dst, const SValueRange &src, u32 lane)
		{
			SetLane(dst, lane, src.Min[lane], src.Max[lane], src.MinInclusive[lane], src.MaxInclusive[lane]);
		}

		inline void		ClearRange(SValueRange &r)
		{
			r = SValueRange{};
		}
	}
}
