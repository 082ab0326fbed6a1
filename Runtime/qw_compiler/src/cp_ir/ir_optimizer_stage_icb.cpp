// ICB: instruction combining. One walk in instruction order; each
// instruction is rewritten from the instructions that define its operands.
// This file holds the walk and the rules of stores, conversions, vector
// moves, selects and external calls; the arithmetic rules are beside it.
#include "ir_icb_internal.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;
	using namespace ICBInternal;

	namespace ICBInternal
	{
		// Hands the call to the callback in slot 1 of its external function, which may rewrite the
		// code at position i. A call with an unknown function index, or without such a callback,
		// stays. When the callback reports a change, position i is visited again, so what stands
		// there now is combined in its turn.
		EStep	SWalk::CallRule(u32 i)
		{
			const SOp_Generic	&t = m_Fn.At(i);
			if (t.m_SubOp >= m_IR.ExternalFunctions().Count())
				return Step_Next;
			const CCompilerIRFunctionEditor::FnCallExpansion	callback = reinterpret_cast<CCompilerIRFunctionEditor::FnCallExpansion>(m_IR.ExternalFunctions()[t.m_SubOp].m_Callbacks[1]);
			if (callback == nullptr)
				return Step_Next;
			if (!callback(m_Editor, m_Options, i, &m_IR))
				return Step_Next;
			++m_Stats[SOptimizerStats::Other];
			return Step_Again;
		}

		// The rules here answer Step_Next when they killed the instruction or found nothing to do,
		// and Step_Again when they rewrote it, since its new form may match another rule. Only the
		// reader is rewritten; the instruction that made its operand stays for other readers.
		EStep	SWalk::MoveRule(u32 i)
		{
			SOp_Generic	&t = m_Fn.At(i);
			switch (t.m_Opcode)
			{
			case Opcode_StoreToExternal:
			{
				const u32	l = DefPos(t.Operand(0));
				if (l == kInvalidIndex || m_Fn.At(l).m_Opcode != Opcode_LoadExternal || m_Fn.At(l).m_ExternalIndex != t.m_ExternalIndex)
					return Step_Next;
				// A call that may write the external between them keeps the store.
				for (u32 p = l + 1; p < i; ++p)
				{
					const SOp_Generic	&c = m_Fn.At(p);
					if (c.m_Opcode == Opcode_FunctionCall && c.m_SubOp < m_IR.ExternalFunctions().Count() &&
						(m_IR.ExternalFunctions()[c.m_SubOp].m_Flags & 0x10u) != 0)
						return Step_Next;
				}
				Kill(i, CRegID());
				++m_Stats[SOptimizerStats::RemovedForwardedStore];
				return Step_Next;
			}
			case Opcode_Reinterpret:
			{
				const SOp_Generic	*r = Def(t.Operand(0));
				if (r != nullptr && r->m_Opcode == Opcode_Reinterpret)
					Kill(i, r->Operand(0));
				return Step_Next;
			}
			case Opcode_TypeConverter:
			{
				const SOp_Generic	*d = Def(t.Operand(0));
				if (d != nullptr && d->m_Opcode == Opcode_MathOp)
					return ConvertPastMask(i);
				if (d == nullptr || d->m_Opcode != Opcode_Select || d->OperandCount() != 3)
					return Step_Next;
				// A convert of a select becomes a select of converts, but only when an arm is
				// constant, so that at least one new convert has a constant input. The registers
				// are copied out first because the inserts below shift positions.
				const CRegID	a = Resolve(d->Operand(0)), b = Resolve(d->Operand(1)), m = d->Operand(2);
				if (!a.IsConstant() && !b.IsConstant())
					return Step_Next;
				const s32			type = Compiler::VectorTypeOf(Compiler::ScalarTypeOf(t.m_Result.TypeID()), Dim(a)).m_TypeID;
				const SCompilerLocation	loc = t.m_Location;
				const CRegID	ca = m_Editor.InsertTypeConverter(i, loc, a, type);
				if (!ca.Valid())
					return Step_Next;
				const CRegID	cb = m_Editor.InsertTypeConverter(i + 1, loc, b, type);
				if (!cb.Valid())
					return Step_Next;
				// The new converts stand at i and i + 1, which pushes the original to i + 2. Had
				// an insert failed, the original would still read the old select unchanged.
				if (!Rewrite(m_Fn.At(i + 2), Opcode_Select, kInvalidIndex, { ca, cb, m }))
					return Step_Next;
				++m_Stats[SOptimizerStats::KilledUselessConvert];
				return Step_Again;
			}
			case Opcode_VectorConstructor:
			{
				// Tries to express the constructor as one swizzle of a single source s. In c,
				// codes 1 to 4 pick a lane of s, 5 is zero and 6 is one: (v.yx, 0.0, 1.0) gives {
				// 2, 1, 5, 6 }. A second source, a fifth lane or another constant leaves the
				// constructor alone.
				u8		c[4];
				u32		n = 0;
				CRegID	s;
				for (u32 k = 0; k < t.OperandCount(); ++k)
				{
					const CRegID		r = Resolve(t.Operand(k));
					const SOp_Generic	*d = Def(r);
					if (!r.Valid())
						return Step_Next;
					if (r.IsConstant())
					{
						const u32	*l = Lanes(r);
						for (u32 j = 0; j < Dim(r); ++j)
						{
							// The lanes are compared as bits, so a float -0 does not pass for
							// zero.
							if (n == 4 || (l[j] != 0 && l[j] != OneBits(r)))
								return Step_Next;
							c[n++] = l[j] == 0 ? 5 : 6;
						}
						continue;
					}
					if (d != nullptr && d->m_Opcode == Opcode_VectorSwizzler)
					{
						const CRegID	src = Resolve(d->Operand(0));
						if ((s.Valid() && src != s) || n + d->m_LaneCount > 4)
							return Step_Next;
						s = src;
						for (u32 j = 0; j < d->m_LaneCount; ++j)
							c[n++] = d->m_Lanes[j];
						continue;
					}
					if ((s.Valid() && r != s) || n + Dim(r) > 4)
						return Step_Next;
					s = r;
					for (u32 j = 0; j < Dim(r); ++j)
						c[n++] = u8(j + 1);
				}
				if (!s.Valid() || !RewriteSwizzle(t, s, c, n))
					return Step_Next;
				++m_Stats[SOptimizerStats::KilledUselessVct];
				return Step_Again;
			}
			case Opcode_VectorSwizzler:
			{
				const CRegID	s = t.Operand(0);
				const u32		n = t.m_LaneCount;
				// The widths must match too: .xyz of a three-lane value changes nothing, while
				// .xyz of a four-lane value narrows it and has to stay.
				if (Dim(t.m_Result) == Dim(s) && n == Dim(s))
				{
					bool	identity = true;
					for (u32 j = 0; j < n; ++j)
						identity = identity && t.m_Lanes[j] == j + 1;
					if (identity)
					{
						Kill(i, s);
						return Step_Next;
					}
				}
				const SOp_Generic	*w = Def(s);
				if (w == nullptr)
					return Step_Next;
				if (w->m_Opcode == Opcode_VectorSwizzler)
				{
					u8	c[4];
					// Composes the two swizzles so that this one reads the inner source directly.
					// Codes above 4 pass through: { 2, 5, 1 } over an inner { 4, 3 } becomes { 3,
					// 5, 4 }.
					for (u32 j = 0; j < n; ++j)
						c[j] = t.m_Lanes[j] <= 4 ? w->m_Lanes[t.m_Lanes[j] - 1] : t.m_Lanes[j];
					if (!RewriteSwizzle(t, w->Operand(0), c, n))
						return Step_Next;
					++m_Stats[SOptimizerStats::FoldedSwizzleChain];
					return Step_Again;
				}
				if (w->m_Opcode == Opcode_VectorConstructor)
				{
					// Flattened lanes of the constructor: (operand, lane).
					CRegID	reg[4];
					u8		lane[4];
					u32		m = 0;
					for (u32 k = 0; k < w->OperandCount() && m < 4; ++k)
						for (u32 j = 0; j < Dim(w->Operand(k)) && m < 4; ++j, ++m)
						{
							reg[m] = w->Operand(k);
							lane[m] = u8(j);
						}
					CRegID	x;
					bool	single = true;
					u8		c[4];
					// Looks for one operand x that supplies all the picked lanes. With two-lane a
					// and b, (a, b) read as { 4, 3 } takes lanes 1 and 0 of b, so it becomes b
					// swizzled by { 2, 1 }.
					for (u32 j = 0; j < n; ++j)
					{
						if (t.m_Lanes[j] > 4)
						{
							c[j] = t.m_Lanes[j];
							continue;
						}
						if (t.m_Lanes[j] - 1u >= m)
							return Step_Next;
						if (x.Valid() && reg[t.m_Lanes[j] - 1] != x)
							single = false;
						x = reg[t.m_Lanes[j] - 1];
						c[j] = u8(lane[t.m_Lanes[j] - 1] + 1);
					}
					if (x.Valid() && single)
					{
						if (!RewriteSwizzle(t, x, c, n))
							return Step_Next;
						++m_Stats[SOptimizerStats::FoldedSwizzleChain];
						return Step_Again;
					}
					// Lanes of several scalars: a constructor of the picked ones.
					for (u32 k = 0; k < w->OperandCount(); ++k)
						if (Dim(w->Operand(k)) != 1)
							return Step_Next;
					if (!x.Valid())
						return Step_Next;
					// With scalar operands only, a picked lane is a whole register: (a, b, c) read
					// as { 3, 5, 1 } becomes (c, 0, a).
					CRegID	picked[4];
					const s32	scalar = Compiler::ScalarTypeOf(t.m_Result.TypeID());
					for (u32 j = 0; j < n; ++j)
					{
						if (t.m_Lanes[j] <= 4)
							picked[j] = reg[t.m_Lanes[j] - 1];
						else if (!(picked[j] = Splat(scalar, t.m_Lanes[j] == 5 ? 0u : (Compiler::IsFloatType(scalar) ? 0x3F800000u : 1u))).Valid())
							return Step_Next;
					}
					// The list is filled completely before the swap, so a failed PushBack leaves
					// the swizzle intact.
					TSmallArray<CRegID, 6>	list;
					for (u32 j = 0; j < n; ++j)
						if (list.PushBack(picked[j]) == kInvalidIndex)
							return Step_Next;
					t.m_Operands.Swap(list);
					t.m_Opcode = Opcode_VectorConstructor;
					t.m_SubOp = kInvalidIndex;
					t.m_LaneCount = 0;
					++m_Stats[SOptimizerStats::FoldedSwizzleChain];
					return Step_Again;
				}
				if (w->m_Opcode == Opcode_Select)
					return SelectOutOfSwizzle(i);
				return Step_Next;
			}
			case Opcode_VectorPermute:
			{
				const CRegID	p = Resolve(t.Operand(1));
				if (!p.IsConstant() || Dim(p) == 0)
					return Step_Next;
				// Constant indices wrap at the number of index lanes and become 1-based codes: {
				// 5, 0, 3, 2 } gives { 2, 1, 4, 3 }.
				const u32	n = Dim(p) > 4 ? 4 : Dim(p);
				u8			c[4];
				for (u32 k = 0; k < n; ++k)
					c[k] = u8(Lanes(p)[k] % n + 1);
				if (!RewriteSwizzle(t, t.Operand(0), c, n))
					return Step_Next;
				++m_Stats[SOptimizerStats::Other];
				return Step_Again;
			}
			default:
				return Step_Next;
			}
		}

		// The operands are a, b and the mask m, and the value is m ? b : a. The cases run from
		// specific to general: equal arms, constant arms, an inverted mask, a compare that forms
		// min or max, then nested selects; what none of them takes goes to WidenedSelect.
		EStep	SWalk::SelectRule(u32 i)
		{
			SOp_Generic		&t = m_Fn.At(i);
			if (t.OperandCount() != 3)
				return Step_Next;
			const CRegID	a = Resolve(t.Operand(0)), b = Resolve(t.Operand(1)), m = Resolve(t.Operand(2));
			if (a == b)
			{
				// With equal arms the mask no longer matters, so it is replaced by zero and its
				// maker loses this reader. A mask that is already a constant zero ends the rule,
				// or the same change would be counted on each visit.
				if (IsZero(m) && m.IsConstant())
					return Step_Next;
				const u32	zero[4] = {};
				const CRegID	z = Constant(m.Valid() ? m.TypeID() : BaseType_Bool, zero);
				if (!z.Valid())
					return Step_Next;
				t.m_Operands[2] = z;
				++m_Stats[SOptimizerStats::KilledUselessSelect];
				return Step_Next;
			}
			if (a.IsConstant() && b.IsConstant())
			{
				const bool	isMask = IsZero(a) && IsAllOnes(b), isNotMask = IsAllOnes(a) && IsZero(b);
				if (m.Valid() && (isMask || isNotMask))
				{
					// The mask itself, or its complement, splatted to the result's
					// lanes and read as the result's type.
					const SCompilerLocation	loc = t.m_Location;
					const s32		resultType = t.m_Result.TypeID();
					CRegID			r = m;
					// Tracks the select while inserts push it down: after a Not and a splat it
					// stands at i + 2, and that is the position to kill.
					u32				at = i;
					if (isNotMask && (r = m_Editor.InsertMathOpUnary(at, loc, SOp_MathOp::Not, m)).Valid())
						++at;
					if (r.Valid() && Dim(r) != Compiler::DimensionOf(resultType))
					{
						const u8	splat[4] = { 1, 1, 1, 1 };
						r = m_Editor.InsertSwizzle(at++, loc, r, TMemoryView<const u8>(splat, Compiler::DimensionOf(resultType)));
					}
					if (r.Valid() && Compiler::ScalarTypeOf(r.TypeID()) != Compiler::ScalarTypeOf(resultType))
						r = m_Editor.InsertReinterpret(at++, loc, r, resultType);
					if (!r.Valid())
						return Step_Next;
					Kill(at, r);
					++m_Stats[SOptimizerStats::KilledUselessSelect];
					return Step_Again;
				}
				return SinkSelect(i);
			}
			const SOp_Generic	*md = Def(m);
			if (md != nullptr && md->m_Opcode == Opcode_MathOp && md->m_SubOp == SOp_MathOp::Not && Rank(a) == Rank(b))
			{
				// !n ? b : a equals n ? a : b, so the arms trade places and the Not loses this
				// reader.
				const CRegID	inner = md->Operand(0);
				t.m_Operands[0] = b;
				t.m_Operands[1] = a;
				t.m_Operands[2] = inner;
				++m_Stats[SOptimizerStats::Other];
				return Step_Again;
			}
			if (md != nullptr && md->m_Opcode == Opcode_MathOp && md->m_SubOp >= SOp_MathOp::CmpLt && md->m_SubOp <= SOp_MathOp::CmpGe)
			{
				const CRegID	p = Resolve(md->Operand(0)), q = Resolve(md->Operand(1));
				const bool		lessLike = md->m_SubOp == SOp_MathOp::CmpLt || md->m_SubOp == SOp_MathOp::CmpLe;
				// m ? b : a is exactly op(b, a) with the VM's min(x, y) = x < y ? x : y
				// and max(x, y) = x > y ? x : y, NaN lanes included (a zero's sign
				// aside). Floats take that order only where canonical order keeps
				// it; integers take the higher class first.
				const bool	floats = IsFloat(a);
				if (((a == p && b == q) || (a == q && b == p)) && (!floats || Rank(b) >= Rank(a)))
				{
					// With a = p, b = q and CmpLt, p < q ? q : p is a max; with the arms
					// exchanged, p < q ? p : q is a min. CmpGt and CmpGe turn both answers round.
					const u32	func = (a == p) == lessLike ? SOp_MathFunc::Max : SOp_MathFunc::Min;
					const bool	bFirst = floats || Rank(b) >= Rank(a);
					if (!Rewrite(t, Opcode_MathFunc2, func, { bFirst ? b : a, bFirst ? a : b }))
						return Step_Next;
					++m_Stats[SOptimizerStats::KilledUselessSelect];
					return Step_Again;
				}
			}
			// Nested selects sharing a value or a mask.
			const SOp_Generic	*x = Def(a);
			if (x != nullptr && x->m_Opcode == Opcode_Select && x->OperandCount() == 3)
			{
				const CRegID	x1 = x->Operand(0), x2 = Resolve(x->Operand(1)), mx = Resolve(x->Operand(2));
				if (x2 == b && MasksMerge(mx, m))
				{
					// m ? b : (mx ? b : x1) is (m | mx) ? b : x1.
					const bool		mFirst = Rank(m) >= Rank(mx);
					const CRegID	o = m_Editor.InsertMathOp(i, t.m_Location, SOp_MathOp::Or, mFirst ? m : mx, mFirst ? mx : m);
					if (!o.Valid() || !Rewrite(m_Fn.At(i + 1), Opcode_Select, kInvalidIndex, { x1, b, o }))
						return Step_Next;
					++m_Stats[SOptimizerStats::KilledUselessSelect];
					return Step_Again;
				}
				// Arm a counts only where m is clear, and there an inner select on the same mask
				// gives its own first arm.
				if (mx == m)
				{
					t.m_Operands[0] = x1;
					++m_Stats[SOptimizerStats::KilledUselessSelect];
					return Step_Again;
				}
			}
			const SOp_Generic	*y = Def(b);
			if (y != nullptr && y->m_Opcode == Opcode_Select && y->OperandCount() == 3)
			{
				const CRegID	y1 = Resolve(y->Operand(0)), y2 = y->Operand(1), my = Resolve(y->Operand(2));
				if (y1 == a && MasksMerge(my, m))
				{
					// m ? (my ? y2 : a) : a is (m & my) ? y2 : a.
					const bool		mFirst = Rank(m) >= Rank(my);
					const CRegID	o = m_Editor.InsertMathOp(i, t.m_Location, SOp_MathOp::And, mFirst ? m : my, mFirst ? my : m);
					if (!o.Valid() || !Rewrite(m_Fn.At(i + 1), Opcode_Select, kInvalidIndex, { a, y2, o }))
						return Step_Next;
					++m_Stats[SOptimizerStats::KilledUselessSelect];
					return Step_Again;
				}
				// The mirror case: arm b counts only where m is set, where the inner select gives
				// y2.
				if (my == m)
				{
					t.m_Operands[1] = y2;
					++m_Stats[SOptimizerStats::KilledUselessSelect];
					return Step_Again;
				}
			}
			return WidenedSelect(i);
		}
	}

	namespace
	{
		// Step_Again and Step_Follow draw on the same count, which starts over when the walk moves
		// on. The 64th request in a row is refused.
		constexpr u32	kMaxAgain = 64;
	}

	// Readers are counted in one pass before the walk starts rewriting. Since the rules then add
	// and remove readers, a count is a starting hint rather than an exact figure; MathFunc2Rule,
	// for one, confirms a count above one with a scan.
	void	CCompilerIRFunctionEditor::ICB(const SIROptimizerOptions &options)
	{
		QW_PROFILE_SCOPE("ICB");
		if (m_Function == nullptr || m_IR == nullptr)
			return;
		SReciprocalIndex	reciprocals;
		SWalk	walk{ *this, options, *m_Function, *m_IR, m_Stats, reciprocals };
		_ClearMarks();
		for (u32 p = 0; p < m_Function->Count(); ++p)
		{
			const SOp_Generic	&op = m_Function->At(p);
			if (op.m_Opcode == Opcode_NOP)
				continue;
			for (u32 k = 0; k < op.OperandCount(); ++k)
			{
				const CRegID	r = ResolveRegister(op.m_Operands[k]);
				CountReader(Entry(r));
				// The last reader of each value, which the clamp rule's "read
				// again later" question tries first.
				_RememberReader(r, m_Function->SlotAt(p));
			}
			// Lets the sine and cosine pairing skip its search when fewer than two such functions
			// read the argument.
			if (op.m_Opcode == Opcode_MathFunc1 && IsTrigFamily(op.m_SubOp) && op.OperandCount() != 0)
				CountTrigReader(Entry(op.m_Operands[0]));
		}
		u32		i = 0;
		u32		again = 0;
		while (i < m_Function->Count())
		{
			// Both are taken before the rule runs: the slot identifies the instruction after it
			// has moved, and the count tells how far it can have moved.
			const u32	before = m_Function->Count();
			const u32	slot = m_Function->SlotAt(i);
			EStep		step = Step_Next;
			switch (m_Function->At(i).m_Opcode)
			{
			case Opcode_StoreToExternal:
			case Opcode_Reinterpret:
			case Opcode_TypeConverter:
			case Opcode_VectorConstructor:
			case Opcode_VectorSwizzler:
			case Opcode_VectorPermute:		step = walk.MoveRule(i); break;
			case Opcode_Select:				step = walk.SelectRule(i); break;
			case Opcode_FunctionCall:		step = walk.CallRule(i); break;
			case Opcode_MathOp:				step = walk.MathOpRule(i); break;
			case Opcode_MathFunc1:			step = walk.MathFunc1Rule(i); break;
			case Opcode_MathFunc2:			step = walk.MathFunc2Rule(i); break;
			case Opcode_MathFunc3:			step = walk.MathFunc3Rule(i); break;
			default:						break;
			}
			// Every rule shrinks or settles its instruction; the bound only keeps
			// a rule pair that undoes each other from spinning in one place.
			if (step == Step_Again && ++again < kMaxAgain)
				continue;
			// Step_Again above stays at position i, so an instruction inserted there is visited
			// before the one that was rewritten. Step_Follow instead goes straight to the original
			// instruction, wherever it now stands.
			const bool	follow = step == Step_Follow && ++again < kMaxAgain;
			if (!follow)
				again = 0;
			// T moved down by the instructions inserted before it: find its slot.
			u32	at = i;
			const u32	grown = m_Function->Count() - before;
			// If a rule inserted two instructions ahead of this one, its slot turns up at i + 2;
			// the walk resumes there on a follow and at i + 3 otherwise.
			for (u32 k = 0; k <= grown && i + k < m_Function->Count(); ++k)
				if (m_Function->SlotAt(i + k) == slot)
				{
					at = i + k;
					break;
				}
			i = follow ? at : at + 1;
		}
		SetAliasLog(nullptr);
	}
}
