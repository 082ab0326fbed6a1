// VRP: removes the work whose outcome the value ranges already decide.
// Results known to be one value become constants; clamps, saturations, min
// and max whose bounds cannot bite disappear or lose the side that cannot;
// lanes that add nothing to a dot product or a horizontal sum or product are
// dropped; an int modulo by a power of two becomes a mask, and a mask that
// keeps every bit its operand can have disappears.
//
// A rewritten program gives the same results on every lane that is not NaN
// in the original, zero signs included: a zero bound's sign says which zeros
// the lane may hold, and a rewrite that a zero of either sign could tell
// apart is taken only where that zero cannot occur.
#include "cp_ir_function_editor.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_ops.h"

#include "kr_profiler_scope.h"

#include <bit>
#include <cmath>

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		typedef SOp_MathFunc	MF;

		enum ELaneOrder { Order_Float, Order_Signed };

		inline ELaneOrder	OrderOf(s32 type) { return Compiler::IsFloatType(type) ? Order_Float : Order_Signed; }

		// a >= b as lane values of the type.
		inline bool	NotBelow(u32 a, u32 b, ELaneOrder order)
		{
			if (order == Order_Float)
				return std::bit_cast<float>(a) >= std::bit_cast<float>(b);
			return s32(a) >= s32(b);
		}

		// Every used lane of `hiSide`'s lower bounds is not below `loSide`'s upper
		// bounds. With `strictAtZero` two float bounds that meet at zero do not
		// pass: min and max answer their second operand on equal values, which
		// for -0 against +0 is not the first one.
		bool	MinNotBelowMax(const SValueRange &hiSide, const SValueRange &loSide, s32 type, bool strictAtZero = false)
		{
			const ELaneOrder	order = OrderOf(type);
			for (u32 i = 0; i < Compiler::DimensionOf(type); ++i)
			{
				if (!NotBelow(hiSide.Min[i], loSide.Max[i], order))
					return false;
				if (strictAtZero && order == Order_Float && ((hiSide.Min[i] | loSide.Max[i]) & 0x7FFFFFFFu) == 0)
					return false;
			}
			return true;
		}

		// Whether a lane may hold a value with the sign bit set, or one without
		// (zero bounds carry their sign).
		inline bool	SignSetPossible(const SValueRange &r, u32 lane) { return (r.Min[lane] & 0x80000000u) != 0; }
		inline bool	SignClearPossible(const SValueRange &r, u32 lane) { return (r.Max[lane] & 0x80000000u) == 0; }

		// Whether every used float lane's lower bound excludes -0 (and every
		// negative value).
		bool	NoSignSet(const SValueRange &r, s32 type)
		{
			if (!Compiler::IsFloatType(type))
				return true;
			for (u32 i = 0; i < Compiler::DimensionOf(type); ++i)
			{
				if (SignSetPossible(r, i))
					return false;
			}
			return true;
		}

		// Dropping zero terms from a float sum (hadd, dot) keeps the sum's sign
		// of zero unless the kept terms may all be -0 while a dropped one may be
		// +0 (-0 + +0 is +0), or, with nothing kept, every dropped term may be -0
		// (the sum is then -0, the constant +0). `set`/`clear`: per lane, whether
		// the term may have the sign bit set / clear.
		bool	DropKeepsZeroSign(const bool *set, const bool *clear, const u8 *kept, u32 keptCount, u32 n)
		{
			bool	isKept[4] = {};
			for (u32 k = 0; k < keptCount; ++k)
				isKept[kept[k] - 1u] = true;
			bool	allKeptSet = true, droppedClear = false, allDroppedSet = true;
			for (u32 i = 0; i < n && i < 4; ++i)
			{
				if (isKept[i])
					allKeptSet = allKeptSet && set[i];
				else
				{
					droppedClear = droppedClear || clear[i];
					allDroppedSet = allDroppedSet && set[i];
				}
			}
			if (keptCount == 0)
				return !allDroppedSet;
			return !(allKeptSet && droppedClear);
		}

		// A lane holds exactly `value`: both bounds the value, or for non-float
		// kinds two neighbours with exactly the one at `value` included.
		bool	LaneKnown(const SValueRange &r, u32 lane, u32 value, bool isFloat)
		{
			if (r.Min[lane] == value && r.Max[lane] == value && r.MinInclusive[lane] != 0 && r.MaxInclusive[lane] != 0)
				return true;
			if (isFloat || r.Max[lane] != r.Min[lane] + 1 || (r.MinInclusive[lane] != 0) == (r.MaxInclusive[lane] != 0))
				return false;
			return r.MinInclusive[lane] != 0 ? r.Min[lane] == value : r.Max[lane] == value;
		}

		bool	IsPowerOfTwo(u32 v) { return v != 0 && (v & (v - 1)) == 0; }

		u32		SmearDown(u32 v)
		{
			v |= v >> 1;
			v |= v >> 2;
			v |= v >> 4;
			v |= v >> 8;
			v |= v >> 16;
			return v;
		}

		// A kind whose lanes the constant pool holds as the range's lanes.
		bool	FoldableKind(s32 type)
		{
			const s32	s = Compiler::ScalarTypeOf(type);
			return s == BaseType_Float || s == BaseType_Int || s == BaseType_Bool;
		}

		// Where abs, frac, fracSign and saturate give back their argument.
		SValueRange	IdentityDomain(u32 function, s32 type)
		{
			switch (function)
			{
			case MF::Abs:		return Compiler::IsFloatType(type) ? kRange_FloatNonNegative : kRange_IntNonNegative;
			case MF::Frac:		return SValueRange::Floats(0.0f, 1.0f, true, false);
			case MF::FracSign:	return Compiler::IsFloatType(type) ? SValueRange::Floats(-1.0f, 1.0f, false, false) : kRange_Zero;
			default:			return kRange_FloatUnit;
			}
		}

		SValueRange	KeptLanes(const SValueRange &r, const u8 *lanes, u32 count)
		{
			SValueRange	k = kRange_Zero;
			for (u32 i = 0; i < count; ++i)
			{
				const u32	l = lanes[i] - 1u;
				k.Min[i] = r.Min[l];
				k.Max[i] = r.Max[l];
				k.MinInclusive[i] = r.MinInclusive[l];
				k.MaxInclusive[i] = r.MaxInclusive[l];
			}
			return k;
		}
	}

	void	CCompilerIRFunctionEditor::VRP(const SIROptimizerOptions &options)
	{
		QW_PROFILE_SCOPE("VRP");
		if (m_Function == nullptr || m_IR == nullptr)
			return;
		CCompilerIRRangesBuilder	ranges(this);
		if (!ranges.Analyze(options))
			return;
		CFunction	&fn = *m_Function;
		bool		madeConstant = false;
		// An instruction inserted without its range would shift every later
		// range: the walk stops there.
		bool		stop = false;
		for (u32 p = 0; p < fn.Count() && !stop; ++p)
		{
			SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_NOP)
				continue;
			const SValueRange	*rp = ranges.InstructionRange(p);
			if (rp == nullptr)
				break;
			const SValueRange	R = *rp;
			const s32	t = op.m_Result.TypeID();
			const u32	lanes = Compiler::DimensionOf(t);

			//------------------------------------------------------------------
			// Constant results
			if (op.m_Result.Valid() && lanes != 0 && FoldableKind(t) && op.m_Opcode != Opcode_StoreToExternal)
			{
				bool	single = true;
				for (u32 i = 0; i < 4; ++i)
					single = single && R.Min[i] == R.Max[i];
				for (u32 i = 0; i < lanes; ++i)
					single = single && R.MinInclusive[i] != 0 && R.MaxInclusive[i] != 0;
				if (single && op.m_Opcode == Opcode_FunctionCall)
				{
					const TMemoryView<const SCompilerIRExternalFunction>	fns = m_IR->ExternalFunctions();
					if (op.m_SubOp >= fns.Count())
						single = false;
					else
					{
						const SCompilerIRExternalFunction	&f = fns[op.m_SubOp];
						if ((f.m_Flags & 0xC0u) != 0)
							single = false;
						else if (f.m_External < m_IR->Externals().Count() && (f.m_Flags & SCompilerIRExternalFunction::Flag_ReadsOnly) == 0 &&
								 (m_IR->Externals()[f.m_External].m_Access & 4u) != 0)
							single = false;
					}
				}
				// A zero of an operation on constants is left to constant folding,
				// which computes its sign exactly as the VM does.
				if (single && Compiler::IsFloatType(t))
				{
					bool	zero = false, constants = op.OperandCount() != 0;
					for (u32 i = 0; i < lanes; ++i)
						zero = zero || (R.Min[i] & 0x7FFFFFFFu) == 0;
					for (u32 k = 0; zero && k < op.OperandCount(); ++k)
						constants = constants && ResolveRegister(op.m_Operands[k]).IsConstant();
					single = !(zero && constants);
				}
				if (single && op.m_Opcode != Opcode_DisableOpts)
				{
					const CRegID	c = ranges.NewConstant(t, R.Min, Compiler::BaseTypeDesc(t).m_Size);
					if (c.Valid())
					{
						KillInstruction(p, c);
						++m_Stats[SOptimizerStats::ConstantFoldValueRange];
						madeConstant = true;
					}
					continue;
				}
			}

			if (op.OperandCount() == 0)
				continue;
			const SValueRange	*x = nullptr;
			const s32	tx = ranges.GetRange(op.m_Operands[0], x);
			switch (op.m_Opcode)
			{
			case Opcode_MathFunc1:
			{
				const u32	f = op.m_SubOp;
				if (f == MF::Abs || f == MF::Frac || f == MF::FracSign || f == MF::Saturate)
				{
					// X within R means the function keeps x only where R is exact;
					// the test is made against the function's own identity domain.
					// abs, frac and saturate make +0 of -0; fracSign keeps it.
					const bool	keepsZeroSign = f == MF::FracSign || NoSignSet(*x, t);
					if (keepsZeroSign && SValueRange::Contains(t, R, *x) && SValueRange::Contains(t, IdentityDomain(f, t), *x))
					{
						KillInstruction(p, op.m_Operands[0]);
						++m_Stats[SOptimizerStats::OtherValueRangeFold];
						break;
					}
					if (f != MF::Saturate)
						break;
					SValueRange	atMin = *x, atMax = *x;
					for (u32 i = 0; i < 4; ++i)
					{
						atMin.Max[i] = atMin.Min[i];
						atMax.Min[i] = atMax.Max[i];
						atMin.MinInclusive[i] = atMin.MaxInclusive[i] = 1;
						atMax.MinInclusive[i] = atMax.MaxInclusive[i] = 1;
					}
					// min(x, 1) stands for saturate only where x is never -0 (which
					// saturates to +0); max(x, 0) needs the bound as +0.
					const bool	lowCannotBite = NoSignSet(*x, t) && SValueRange::Contains(t, R, atMin);
					const bool	highCannotBite = !lowCannotBite && SValueRange::Contains(t, R, atMax);
					if (!lowCannotBite && !highCannotBite)
						break;
					u32	bound[4];
					for (u32 i = 0; i < 4; ++i)
						bound[i] = lowCannotBite ? R.Max[i] : (R.Min[i] == 0x80000000u ? 0u : R.Min[i]);
					const CRegID	c = ranges.NewConstant(t, bound, Compiler::BaseTypeDesc(t).m_Size);
					if (!c.Valid())
						break;
					const CRegID	src = op.m_Operands[0];
					op.m_Opcode = Opcode_MathFunc2;
					op.m_SubOp = lowCannotBite ? MF::Min : MF::Max;
					op.m_Operands.Clear();
					if (!op.AppendOperand(src) || !op.AppendOperand(c))
					{
						op.m_Opcode = Opcode_MathFunc1;
						op.m_SubOp = MF::Saturate;
						op.m_Operands.Clear();
						op.AppendOperand(src);
						break;
					}
					TouchRegister(c, p);
					++m_Stats[SOptimizerStats::OtherValueRangeFold];
					break;
				}
				if (f != MF::HAdd && f != MF::HMul)
					break;
				const bool	isFloat = Compiler::IsFloatType(tx);
				const u32	n = Compiler::DimensionOf(tx);
				const u32	identity = f == MF::HAdd ? 0u : (isFloat ? 0x3F800000u : 1u);
				u8	kept[4];
				u32	keptCount = 0;
				for (u32 i = 0; i < n && i < 4; ++i)
				{
					if (!LaneKnown(*x, i, identity, isFloat))
						kept[keptCount++] = u8(i + 1);
				}
				if (keptCount == n)
					break;
				if (isFloat && f == MF::HAdd)
				{
					// The dropped lanes are +0.
					bool	set[4] = {}, clear[4] = {};
					for (u32 i = 0; i < n && i < 4; ++i)
					{
						set[i] = SignSetPossible(*x, i);
						clear[i] = SignClearPossible(*x, i);
					}
					if (!DropKeepsZeroSign(set, clear, kept, keptCount, n))
						break;
				}
				if (keptCount == 0)
				{
					u32	value[4] = { identity, identity, identity, identity };
					const CRegID	c = ranges.NewConstant(t, value, Compiler::BaseTypeDesc(t).m_Size);
					if (c.Valid())
					{
						KillInstruction(p, c);
						++m_Stats[SOptimizerStats::OtherValueRangeFold];
					}
					break;
				}
				// The VM sums and multiplies four lanes as (x . y) . (z . w): three
				// kept lanes keep that order only when z or w is the one dropped.
				if (isFloat && n == 4 && keptCount == 3 && kept[0] != 1)
					break;
				if (isFloat && n == 4 && keptCount == 3 && kept[1] != 2)
					break;
				const SCompilerLocation	location = op.m_Location;
				const CRegID	src = op.m_Operands[0];
				const CRegID	swz = InsertSwizzle(p, location, src, TMemoryView<const u8>(kept, keptCount));
				if (!swz.Valid() || !ranges.InsertRange(p, KeptLanes(*x, kept, keptCount)))
				{
					stop = true;
					break;
				}
				// T is now one further.
				++p;
				SOp_Generic	&t2 = fn.At(p);
				if (keptCount == 1)
				{
					// A horizontal function of one lane is the lane itself.
					KillInstruction(p, swz);
				}
				else
				{
					t2.m_Operands[0] = swz;
				}
				++m_Stats[SOptimizerStats::OtherValueRangeFold];
				break;
			}
			case Opcode_MathFunc2:
			{
				if (op.OperandCount() < 2)
					break;
				const SValueRange	*y = nullptr;
				ranges.GetRange(op.m_Operands[1], y);
				const u32	f = op.m_SubOp;
				if (f == MF::Min || f == MF::Max)
				{
					// min: a never below b gives b; max: a never above b gives b
					// (equal values answer b). a needs a strict order at zero.
					const bool	aSide = f == MF::Min ? MinNotBelowMax(*x, *y, t) : MinNotBelowMax(*y, *x, t);
					const bool	bSide = f == MF::Min ? MinNotBelowMax(*y, *x, t, true) : MinNotBelowMax(*x, *y, t, true);
					if (aSide)
						KillInstruction(p, op.m_Operands[1]);
					else if (bSide)
						KillInstruction(p, op.m_Operands[0]);
					else
						break;
					++m_Stats[SOptimizerStats::OtherValueRangeFold];
					break;
				}
				if (f != MF::Dot)
					break;
				const bool	isFloat = Compiler::IsFloatType(tx);
				const u32	n = Compiler::DimensionOf(tx);
				u8	kept[4];
				u32	keptCount = 0;
				for (u32 i = 0; i < n && i < 4; ++i)
				{
					if (!LaneKnown(*x, i, 0, isFloat) && !LaneKnown(*y, i, 0, isFloat))
						kept[keptCount++] = u8(i + 1);
				}
				if (keptCount == n)
					break;
				if (isFloat)
				{
					// Each product's sign is its factors' signs combined.
					bool	set[4] = {}, clear[4] = {};
					for (u32 i = 0; i < n && i < 4; ++i)
					{
						const bool	xs = SignSetPossible(*x, i), xc = SignClearPossible(*x, i);
						const bool	ys = SignSetPossible(*y, i), yc = SignClearPossible(*y, i);
						set[i] = (xs && yc) || (xc && ys);
						clear[i] = (xs && ys) || (xc && yc);
					}
					if (!DropKeepsZeroSign(set, clear, kept, keptCount, n))
						break;
				}
				if (keptCount == 0)
				{
					const u32	zero[4] = {};
					const CRegID	c = ranges.NewConstant(t, zero, Compiler::BaseTypeDesc(t).m_Size);
					if (c.Valid())
					{
						KillInstruction(p, c);
						++m_Stats[SOptimizerStats::OtherValueRangeFold];
					}
					break;
				}
				const SCompilerLocation	location = op.m_Location;
				const CRegID	a = op.m_Operands[0], b = op.m_Operands[1];
				const SValueRange	keptA = KeptLanes(*x, kept, keptCount), keptB = KeptLanes(*y, kept, keptCount);
				const CRegID	sa = InsertSwizzle(p, location, a, TMemoryView<const u8>(kept, keptCount));
				if (!sa.Valid() || !ranges.InsertRange(p, keptA))
				{
					stop = true;
					break;
				}
				++p;
				const CRegID	sb = InsertSwizzle(p, location, b, TMemoryView<const u8>(kept, keptCount));
				if (!sb.Valid() || !ranges.InsertRange(p, keptB))
				{
					stop = true;
					break;
				}
				++p;
				SOp_Generic	&t2 = fn.At(p);
				t2.m_Operands[0] = sa;
				t2.m_Operands[1] = sb;
				++m_Stats[SOptimizerStats::OtherValueRangeFold];
				break;
			}
			case Opcode_MathFunc3:
			{
				if (op.m_SubOp != SOp_MathFunc3::Clamp || op.OperandCount() < 3)
					break;
				const SValueRange	*lo = nullptr, *hi = nullptr;
				ranges.GetRange(op.m_Operands[1], lo);
				ranges.GetRange(op.m_Operands[2], hi);
				// clamp is min(max(x, lo), hi): each answers its bound on equal
				// values, which at zero may differ from x in sign.
				const bool	lowUseless = MinNotBelowMax(*x, *lo, t, true);
				const bool	highUseless = MinNotBelowMax(*hi, *x, t, true);
				const CRegID	xr = op.m_Operands[0], lor = op.m_Operands[1], hir = op.m_Operands[2];
				if (lowUseless && highUseless)
				{
					KillInstruction(p, xr);
					++m_Stats[SOptimizerStats::OtherValueRangeFold];
					break;
				}
				// max(x, lo) stands for the clamp only when lo never exceeds hi.
				if (!lowUseless && !(highUseless && MinNotBelowMax(*hi, *lo, t, true)))
					break;
				op.m_Opcode = Opcode_MathFunc2;
				op.m_SubOp = lowUseless ? MF::Min : MF::Max;
				op.m_Operands.Clear();
				op.AppendOperand(xr);
				op.AppendOperand(lowUseless ? hir : lor);
				++m_Stats[SOptimizerStats::OtherValueRangeFold];
				break;
			}
			case Opcode_MathOp:
			{
				if (Compiler::ScalarTypeOf(t) != BaseType_Int || op.OperandCount() < 2)
					break;
				const CRegID	cr = ResolveRegister(op.m_Operands[1]);
				if (!cr.IsConstant() || cr.Index() >= m_IR->ConstantCount())
					break;
				const u32	*c = m_IR->Constants()[cr.Index()].m_Lanes;
				const s32	tc = cr.TypeID();
				const u32	n = Compiler::DimensionOf(t);
				if (op.m_SubOp == SOp_MathOp::Mod)
				{
					const SValueRange	*cRange = nullptr;
					ranges.GetRange(cr, cRange);
					if (!SValueRange::IsNonNegative(*x, tx) || !SValueRange::IsNonNegative(*cRange, tc))
						break;
					u32	mask[4] = {};
					bool	powers = true;
					for (u32 i = 0; i < n; ++i)
					{
						powers = powers && IsPowerOfTwo(c[i]);
						mask[i] = c[i] - 1;
					}
					if (!powers)
						break;
					const CRegID	m = ranges.NewConstant(tc, mask, Compiler::BaseTypeDesc(tc).m_Size);
					if (!m.Valid())
						break;
					op.m_SubOp = SOp_MathOp::And;
					op.m_Operands[1] = m;
					TouchRegister(m, p);
					++m_Stats[SOptimizerStats::OtherValueRangeFold];
					break;
				}
				if (op.m_SubOp == SOp_MathOp::And)
				{
					bool	keepsAll = true;
					for (u32 i = 0; i < n; ++i)
					{
						const u32	larger = x->Min[i] > x->Max[i] ? x->Min[i] : x->Max[i];
						const u32	bits = SmearDown(larger);
						keepsAll = keepsAll && (c[i] & bits) == bits;
					}
					if (!keepsAll)
						break;
					KillInstruction(p, op.m_Operands[0]);
					++m_Stats[SOptimizerStats::ConstantFoldValueRange];
				}
				break;
			}
			default:
				break;
			}
		}
		if (madeConstant)
			_CanonicalizeIFN();
	}
}
