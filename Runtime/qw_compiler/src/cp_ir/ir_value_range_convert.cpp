// Range rules of Select, VectorPermute, TypeConverter and Reinterpret.
#include "ir_value_range_lanes.h"

namespace Flarewisp
{
	using namespace ValueRangeLanes;

	namespace
	{
		inline bool	IsLaneExactly(const SValueRange &r, u32 lane, u32 value)
		{
			return r.Min[lane] == value && r.Max[lane] == value && r.MinInclusive[lane] == 1 && r.MaxInclusive[lane] == 1;
		}

		inline s32	TrailingZeros23(u32 bits)
		{
			const u32	m = bits & 0x007FFFFFu;
			return m == 0 ? 32 : s32(std::countr_zero(m));
		}

		// Moves a bound over positive finite patterns to the rounder of its two
		// equivalent forms (p included, or its neighbour excluded).
		void	RounderForm(u32 &value, s32 &inclusive, bool isLower)
		{
			const u32	p = value;
			if (p == 0 || p >= 0x7F800000u)
				return;
			const bool	down = isLower ? inclusive != 0 : inclusive == 0;
			const u32	q = down ? p - 1 : p + 1;
			if (q >= 0x7F800000u)
				return;
			if (TrailingZeros23(q) > TrailingZeros23(p) + 4)
			{
				value = q;
				inclusive = inclusive != 0 ? 0 : 1;
			}
		}

		// A float bound converted to int as the VM truncates. Truncation merges
		// neighbouring floats, so the bound is taken at the float just inside an
		// excluded end and included.
		inline s32	FloatBoundToInt(u32 bits, s32 inclusive, bool isLower)
		{
			float	v = F(bits);
			if (inclusive == 0 && !std::isnan(v))
				v = isLower ? InwardLower(v) : InwardUpper(v);
			if (v >= 2147483648.0f)
				return kIntMax;
			if (v <= -2147483648.0f)
				return kIntMin;
			return s32(v);
		}
	}

	void	SValueRange::Select(SValueRange &out, const SValueRange &ifFalse, const SValueRange &ifTrue, const SValueRange &condition, s32 type)
	{
		if (condition == kRange_Zero)
		{
			out = ifFalse;
			return;
		}
		if (condition == kRange_BoolTrue)
		{
			out = ifTrue;
			return;
		}
		Union(out, ifFalse, ifTrue, type, false);
		for (u32 i = 0; i < 4; ++i)
		{
			if (IsLaneExactly(condition, i, 0))
				CopyLane(out, ifFalse, i);
			else if (IsLaneExactly(condition, i, kTrue))
				CopyLane(out, ifTrue, i);
		}
	}

	void	SValueRange::Permute(SValueRange &out, const SValueRange &v, const SValueRange &indices, s32 type)
	{
		out = SValueRange{};
		const SKind	k = KindOf(type);
		const s32	n = k.m_Lanes == 0 ? 1 : s32(k.m_Lanes);
		const EKind	order = k.m_Kind == Kind_Float ? Kind_Float : (k.m_Kind == Kind_Bool ? Kind_Bool : Kind_Int);
		for (u32 lane = 0; lane < 4; ++lane)
		{
			s64	lo = s32(indices.Min[lane]), hi = s32(indices.Max[lane]);
			if (indices.MinInclusive[lane] == 0)
				++lo;
			if (indices.MaxInclusive[lane] == 0)
				--hi;
			// The run time reduces an index outside the lanes differently by
			// batch position: such an index may pick any lane.
			if (lo < 0 || hi > n - 1)
			{
				lo = 0;
				hi = n - 1;
			}
			const s64	s = lo > n - 1 ? n - 1 : lo;
			SetLane(out, lane, v.Min[s], v.Max[s], v.MinInclusive[s], v.MaxInclusive[s]);
			for (s64 j = s + 1; j <= hi; ++j)
			{
				// The smaller lower bound and the larger upper bound; on equal
				// values the larger flag.
				bool	lowerMin, higherMax, sameMin, sameMax;
				if (order == Kind_Float)
				{
					lowerMin = F(v.Min[j]) < F(out.Min[lane]);
					higherMax = F(v.Max[j]) > F(out.Max[lane]);
					sameMin = F(v.Min[j]) == F(out.Min[lane]);
					sameMax = F(v.Max[j]) == F(out.Max[lane]);
				}
				else if (order == Kind_Bool)
				{
					lowerMin = v.Min[j] < out.Min[lane];
					higherMax = v.Max[j] > out.Max[lane];
					sameMin = v.Min[j] == out.Min[lane];
					sameMax = v.Max[j] == out.Max[lane];
				}
				else
				{
					lowerMin = s32(v.Min[j]) < s32(out.Min[lane]);
					higherMax = s32(v.Max[j]) > s32(out.Max[lane]);
					sameMin = v.Min[j] == out.Min[lane];
					sameMax = v.Max[j] == out.Max[lane];
				}
				if (lowerMin || (sameMin && v.MinInclusive[j] > out.MinInclusive[lane]))
				{
					out.Min[lane] = v.Min[j];
					out.MinInclusive[lane] = v.MinInclusive[j];
				}
				if (higherMax || (sameMax && v.MaxInclusive[j] > out.MaxInclusive[lane]))
				{
					out.Max[lane] = v.Max[j];
					out.MaxInclusive[lane] = v.MaxInclusive[j];
				}
			}
		}
	}

	void	SValueRange::Convert(SValueRange &out, const SValueRange &a, s32 sourceType, s32 destinationType)
	{
		const bool	srcFloat = Compiler::IsFloatType(sourceType), dstFloat = Compiler::IsFloatType(destinationType);
		if (srcFloat && dstFloat)
		{
			out = a;
			return;
		}
		// A kind without arithmetic carries no bounds to convert.
		const s32	srcScalar = Compiler::ScalarTypeOf(sourceType);
		if (!srcFloat && srcScalar != BaseType_Int && srcScalar != BaseType_Bool)
		{
			out = kRange_Zero;
			SetFull(out, destinationType);
			return;
		}
		SValueRange	c = a;
		NormalizeClosed(c, sourceType);
		const bool	srcBool = Compiler::ScalarTypeOf(sourceType) == BaseType_Bool;
		const bool	dstBool = Compiler::ScalarTypeOf(destinationType) == BaseType_Bool;
		for (u32 i = 0; i < 4; ++i)
		{
			s32	lo = s32(c.Min[i]), hi = s32(c.Max[i]);
			s32	loIn = c.MinInclusive[i], hiIn = c.MaxInclusive[i];
			if (srcFloat)
			{
				lo = FloatBoundToInt(c.Min[i], c.MinInclusive[i], true);
				hi = FloatBoundToInt(c.Max[i], c.MaxInclusive[i], false);
				loIn = hiIn = 1;
				// Values from 2^31 up convert to -2147483648.
				const float	fHi = F(c.Max[i]), fLo = F(c.Min[i]);
				if (fHi > 2147483648.0f || (fHi == 2147483648.0f && c.MaxInclusive[i] != 0))
				{
					if (fLo >= 2147483648.0f)
						hi = kIntMin;
					lo = kIntMin;
					loIn = hiIn = 1;
				}
			}
			else if (srcBool)
			{
				lo = c.Min[i] != 0 ? 1 : 0;
				hi = c.Max[i] != 0 ? 1 : 0;
			}
			u32	outLo = u32(lo), outHi = u32(hi);
			if (dstFloat)
			{
				outLo = U(float(lo));
				outHi = U(float(hi));
			}
			else if (dstBool)
			{
				// Each bound maps by itself, but a lane holding 0 anywhere can be
				// false, and one holding anything else can be true.
				const bool	holdsZero = lo <= 0 && hi >= 0;
				outLo = holdsZero ? 0u : kTrue;
				outHi = (lo == 0 && hi == 0) ? 0u : kTrue;
				loIn = hiIn = 1;
			}
			SetLane(out, i, outLo, outHi, loIn, hiIn);
		}
		NormalizeClosed(out, destinationType);
	}

	void	SValueRange::Reinterpret(SValueRange &out, const SValueRange &a, s32 destinationType)
	{
		if (IsConstant(a, BaseType_Int4))
		{
			out = a;
			return;
		}
		out = a;
		if (Compiler::IsFloatType(destinationType))
		{
			// Integer patterns: excluded ends first become the next patterns.
			out = a;
			for (u32 i = 0; i < 4; ++i)
			{
				if (out.Min[i] != out.Max[i])
				{
					if (out.MinInclusive[i] == 0 && s32(out.Min[i]) != kIntMax)
						++out.Min[i];
					if (out.MaxInclusive[i] == 0 && s32(out.Max[i]) != kIntMin)
						--out.Max[i];
					out.MinInclusive[i] = out.MaxInclusive[i] = 1;
				}
			}
			const SValueRange	c = out;
			for (u32 i = 0; i < 4; ++i)
			{
				const s32	hi = s32(c.Max[i]), lo = s32(c.Min[i]);
				if (hi >= 0x7F800000)
				{
					out.Max[i] = kPosInf;
					if (hi > 0x7F800000)
						out.MaxInclusive[i] = 1;
				}
				else if (hi < 0)
				{
					out.Max[i] = 0;
					out.MaxInclusive[i] = 1;
				}
				if (lo >= 0x7F800000)
					out.Min[i] = kPosInf;
				else if (lo < 0)
				{
					out.Min[i] = kNegInf;
					out.MinInclusive[i] = 1;
				}
				RounderForm(out.Min[i], out.MinInclusive[i], true);
				RounderForm(out.Max[i], out.MaxInclusive[i], false);
			}
			return;
		}
		for (u32 i = 0; i < 4; ++i)
		{
			const u32	lo = a.Min[i], hi = a.Max[i];
			// A zero bound may stand for -0.0, whose pattern is -2147483648.
			if ((lo & 0x80000000u) != 0 || F(lo) == 0.0f)
			{
				out.Min[i] = u32(kIntMin);
				out.MinInclusive[i] = 1;
			}
			else
				out.Min[i] = 0;
			if (F(hi) == 0.0f || (hi & 0x80000000u) != 0)
				out.Max[i] = 0;
			else
				out.Max[i] = u32(kIntMax);
		}
	}
}
