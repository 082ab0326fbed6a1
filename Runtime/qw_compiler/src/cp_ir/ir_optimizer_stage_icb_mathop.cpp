// ICB's rules for operators: reassociation and distribution that gather
// operands of lower register class, identities of equal operands, folded
// multiples, constant products and reciprocals, mask logic and comparisons
// of a function against a constant.
//
// Float lanes keep IEEE meaning wherever it decides the result: identities
// that NaN, infinities, a zero divisor or the sign of a zero would break are
// taken on integers only; rounding-only rewrites (reassociation, distribution,
// x / k as a product) apply to floats too, in the forms that keep the sign of
// a zero result. A sum of terms is -0 only when every term is -0, whatever
// the order, so regrouping terms keeps it; negating a compound that cancels
// (-(b - c) with b = c is -0) or scaling a cancelled sum by a negative or
// zero factor does not.
#include "ir_icb_internal.h"

#include "mt_fastmaths.h"

namespace Flarewisp
{
	using namespace Compiler::IR;
	using namespace ICBInternal;
	namespace R = Compiler::ScalarRules;

	namespace
	{
		bool	IsAdditive(u32 op) { return op == SOp_MathOp::Add || op == SOp_MathOp::Sub; }
		bool	IsMultiplicative(u32 op) { return op == SOp_MathOp::Mul || op == SOp_MathOp::Div; }
		bool	SameFamily(u32 x, u32 y) { return (IsAdditive(x) && IsAdditive(y)) || (IsMultiplicative(x) && IsMultiplicative(y)); }
		bool	IsIntBase(CRegID r) { return r.Valid() && Compiler::ScalarTypeOf(r.TypeID()) == BaseType_Int; }
		bool	IsCmp(u32 op) { return op >= SOp_MathOp::CmpLt && op <= SOp_MathOp::CmpNe; }
		bool	IsOrderedCmp(u32 op) { return op >= SOp_MathOp::CmpLt && op <= SOp_MathOp::CmpGe; }
		bool	IsMathOp(const SOp_Generic *d, u32 op) { return d != nullptr && d->m_Opcode == Opcode_MathOp && d->m_SubOp == op; }
		bool	IsFunc1(const SOp_Generic *d, u32 f) { return d != nullptr && d->m_Opcode == Opcode_MathFunc1 && d->m_SubOp == f; }
	}

	namespace ICBInternal
	{
		// The negated comparison gives not(c) exactly, except for an ordered
		// comparison of floats: NaN fails both.
		bool	ExactNegation(const SWalk &w, const SOp_Generic &cmp)
		{
			return !w.IsFloat(w.Resolve(cmp.Operand(0))) || cmp.m_SubOp == SOp_MathOp::CmpEq || cmp.m_SubOp == SOp_MathOp::CmpNe;
		}

		// (a op b) op L with L of a lower class than a or b: L meets D's operand
		// of lower class first, so the part that changes less is computed less often.
		static bool	Reassociate(SWalk &w, u32 i)
		{
			SOp_Generic	&t = w.m_Fn.At(i);
			const CRegID	A = w.Resolve(t.Operand(0)), B = w.Resolve(t.Operand(1));
			const u32		dA = w.DefPos(A), dB = w.DefPos(B);
			if ((dA == kInvalidIndex) == (dB == kInvalidIndex))
				return false;
			const bool		s = dA == kInvalidIndex;	// L is T's first operand
			const u32		dp = s ? dB : dA;
			const SOp_Generic	&d = w.m_Fn.At(dp);
			if (d.m_Opcode != Opcode_MathOp || d.OperandCount() != 2 || !SameFamily(t.m_SubOp, d.m_SubOp))
				return false;
			const CRegID	L = s ? A : B, a = w.Resolve(d.Operand(0)), b = w.Resolve(d.Operand(1));
			const s32		hi = Rank(a) > Rank(b) ? Rank(a) : Rank(b);
			if (Rank(L) >= hi)
				return false;
			if ((t.m_SubOp == SOp_MathOp::Div || d.m_SubOp == SOp_MathOp::Div) && (IsIntBase(L) || IsIntBase(a) || IsIntBase(b)))
				return false;
			const bool	additive = IsAdditive(t.m_SubOp);
			const u32	base = additive ? SOp_MathOp::Add : SOp_MathOp::Mul, inv = additive ? SOp_MathOp::Sub : SOp_MathOp::Div;
			const bool	ti = t.m_SubOp == inv, di = d.m_SubOp == inv, lo = Rank(b) >= Rank(a);
			// Float sums: L - (a ± b) subtracts a compound, which is -0 where it
			// cancels; the regrouped form has no such term (and the other way
			// round for the rows that build one): the zero's sign would differ.
			if (additive && w.IsFloat(t.m_Result) && s && ti)
				return false;
			const u32	stats = additive ? SOptimizerStats::CombinedAdd : SOptimizerStats::CombinedMul;
			// Inner (x, y, op) and outer (first is D' or not, other, op).
			CRegID	ix, iy, other;
			u32		iop, oop;
			bool	innerFirst;
			const u32	row = (s ? 8u : 0u) | (ti ? 4u : 0u) | (di ? 2u : 0u) | (lo ? 1u : 0u);
			switch (row)
			{
			case 0x0: ix = L; iy = b; iop = base; innerFirst = true; other = a; oop = base; break;
			case 0x2: ix = L; iy = b; iop = inv; innerFirst = true; other = a; oop = base; break;
			case 0x4: ix = L; iy = b; iop = inv; innerFirst = false; other = a; oop = inv; break;
			case 0x6: ix = L; iy = b; iop = base; innerFirst = false; other = a; oop = inv; break;
			case 0x8: ix = L; iy = b; iop = base; innerFirst = false; other = a; oop = base; break;
			case 0xA: ix = L; iy = b; iop = inv; innerFirst = false; other = a; oop = base; break;
			case 0xC: ix = L; iy = b; iop = inv; innerFirst = true; other = a; oop = inv; break;
			case 0xE: ix = L; iy = b; iop = base; innerFirst = true; other = a; oop = inv; break;
			case 0x1: ix = a; iy = L; iop = base; innerFirst = true; other = b; oop = base; break;
			case 0x3: ix = a; iy = L; iop = base; innerFirst = true; other = b; oop = inv; break;
			case 0x5: ix = a; iy = L; iop = inv; innerFirst = true; other = b; oop = base; break;
			case 0x7: ix = a; iy = L; iop = inv; innerFirst = true; other = b; oop = inv; break;
			case 0x9: ix = a; iy = L; iop = base; innerFirst = false; other = b; oop = base; break;
			case 0xB: ix = a; iy = L; iop = base; innerFirst = true; other = b; oop = inv; break;
			case 0xD:
				if (Rank(a) == Rank(b))
				{
					++w.m_Stats[stats];
					return true;
				}
				ix = L; iy = a; iop = inv; innerFirst = true; other = b; oop = inv; break;
			default: ix = L; iy = a; iop = inv; innerFirst = true; other = b; oop = base; break;	// 0xF
			}
			if (additive && w.IsFloat(t.m_Result) && oop == inv && !innerFirst)
				return false;
			// The combined part goes right before T: every operand is defined there.
			const SCompilerLocation	loc = d.m_Location;
			const CRegID	inner = w.m_Editor.InsertMathOp(i, loc, iop, ix, iy);
			if (!inner.Valid())
				return false;
			SOp_Generic	&nd = w.m_Fn.At(i);
			SOp_Generic	&nt = w.m_Fn.At(i + 1);
			nt.m_Location = loc;
			if (!SWalk::Rewrite(nt, Opcode_MathOp, oop, { innerFirst ? inner : other, innerFirst ? other : inner }))
				return false;
			w.OrderOperands(nd);
			w.OrderOperands(nt);
			++w.m_Stats[stats];
			return true;
		}

		// (a ± b) * L and (a ± b) / L with L of a lower class: distributed, so
		// the low-class part is computed apart.
		static bool	Distribute(SWalk &w, u32 i, bool &stop)
		{
			stop = false;
			SOp_Generic	&t = w.m_Fn.At(i);
			const CRegID	A = w.Resolve(t.Operand(0)), B = w.Resolve(t.Operand(1));
			const u32		dA = w.DefPos(A), dB = w.DefPos(B);
			if ((dA == kInvalidIndex) == (dB == kInvalidIndex))
				return false;
			const bool		dFirst = dA != kInvalidIndex;
			const SOp_Generic	&d = w.m_Fn.At(dFirst ? dA : dB);
			if (d.m_Opcode != Opcode_MathOp || d.OperandCount() != 2 || !IsAdditive(d.m_SubOp))
				return false;
			if (t.m_SubOp == SOp_MathOp::Div && (!dFirst || !w.IsFloat(t.m_Result)))
			{
				stop = true;
				return false;
			}
			if (t.m_SubOp != SOp_MathOp::Mul && t.m_SubOp != SOp_MathOp::Div)
				return false;
			const CRegID	L = dFirst ? B : A, a = w.Resolve(d.Operand(0)), b = w.Resolve(d.Operand(1));
			const s32		hi = Rank(a) > Rank(b) ? Rank(a) : Rank(b);
			if (!(Rank(L) < hi && Rank(a) != Rank(b)))
				return false;
			// Floats: (a ± b) * L is a zero with L's sign where a ± b cancels,
			// a*L ± b*L is +0; and a zero or infinite L changes the sign or makes
			// a NaN. Only a positive finite constant L keeps every result.
			if (w.IsFloat(t.m_Result))
			{
				if (!L.IsConstant())
					return false;
				for (u32 l = 0; l < w.Dim(L); ++l)
				{
					const float	kv = R::Float(w.Lanes(L)[l]);
					if (!(kv > 0.0f && kv < INFINITY))
						return false;
				}
			}
			const SCompilerLocation	loc = t.m_Location, dloc = d.m_Location;
			const u32		op = t.m_SubOp, dop = d.m_SubOp;
			const CRegID	x = w.m_Editor.InsertMathOp(i, loc, op, dFirst ? a : L, dFirst ? L : a);
			if (!x.Valid())
				return false;
			const CRegID	y = w.m_Editor.InsertMathOp(i + 1, loc, op, dFirst ? b : L, dFirst ? L : b);
			if (!y.Valid())
				return false;
			const CRegID	z = w.m_Editor.InsertMathOp(i + 2, dloc, dop, x, y);
			if (!z.Valid())
				return false;
			const CRegID	old = w.m_Fn.At(i + 3).m_Result;
			w.Kill(i + 3, z);
			if (Rank(z) < Rank(old))
				w.m_Editor._CanonicalizeIFN(false);
			++w.m_Stats[SOptimizerStats::CombinedMul];
			return true;
		}

		bool	SWalk::FoldMultiple(SOp_Generic &op, const SOp_Generic &d, CRegID x, bool dIsSecond)
		{
			const CRegID	a = Resolve(d.Operand(0)), k = Resolve(d.Operand(1));
			if (!k.Valid() || !k.IsConstant() || a != x)
				return false;
			const u32	*kl = Lanes(k);
			u32			out[4];
			const bool	isF = IsFloat(k);
			const bool	sub = op.m_SubOp == SOp_MathOp::Sub;
			for (u32 l = 0; l < 4; ++l)
			{
				if (isF)
				{
					const float	kv = R::Float(kl[l]);
					// The two multipliers of x: (k, 1), (k, -1) or (1, -k).
					if (l < Dim(k) && !(sub ? (dIsSecond ? FactorKeepsNaN(1.0f, -kv) : FactorKeepsNaN(kv, -1.0f)) : FactorKeepsNaN(kv, 1.0f)))
						return false;
					out[l] = R::Bits(sub ? (dIsSecond ? 1.0f - kv : kv - 1.0f) : kv + 1.0f);
				}
				else
					out[l] = sub ? (dIsSecond ? 1u - kl[l] : kl[l] - 1u) : kl[l] + 1u;
			}
			const CRegID	c = Constant(k.TypeID(), out);
			if (!c.Valid())
				return false;
			return Rewrite(op, Opcode_MathOp, SOp_MathOp::Mul, { d.Operand(0), c });
		}

		TArray<u32>	*SWalk::ReciprocalCandidates(CRegID B)
		{
			SReciprocalIndex	&index = m_Reciprocals;
			if (!index.m_Built)
			{
				index.m_Built = true;
				m_Editor.SetAliasLog(&index.m_Aliased);
				for (u32 p = 0; p < m_Fn.Count(); ++p)
				{
					const SOp_Generic	&o = m_Fn.At(p);
					CRegID				divisor;
					if (o.m_Opcode == Opcode_MathOp && o.m_SubOp == SOp_MathOp::Div && o.OperandCount() == 2)
						divisor = Resolve(o.Operand(1));
					else if (o.m_Opcode == Opcode_MathFunc1 && o.m_SubOp == SOp_MathFunc::Rcp && o.OperandCount() != 0)
						divisor = Resolve(o.Operand(0));
					if (!divisor.Valid() || divisor.IsConstant())
						continue;
					TArray<u32>	*list = index.m_ByDivisor.FindOrInsert(divisor.Value());
					// Out of memory: the entry is missing, its sharing is left to a later pass.
					if (list != nullptr)
						list->PushBack(m_Fn.SlotAt(p));
				}
			}
			// Roots merged since: their entries join the new root's list.
			for (; index.m_AliasedSeen < index.m_Aliased.Count(); ++index.m_AliasedSeen)
			{
				const CRegID	x = index.m_Aliased[index.m_AliasedSeen];
				TArray<u32>		*list = index.m_ByDivisor.Find(x.Value());
				const CRegID	root = Resolve(x);
				if (list == nullptr || !root.Valid() || root.IsConstant() || root == x)
					continue;
				TArray<u32>	moved(std::move(*list));
				index.m_ByDivisor.Remove(x.Value());
				TArray<u32>	*into = index.m_ByDivisor.FindOrInsert(root.Value());
				if (into != nullptr)
					into->PushBack(moved.View());
			}
			return index.m_ByDivisor.Find(B.Value());
		}

		// Divisions by one register share one reciprocal: an earlier rcp of it,
		// or one inserted here when a later division needs it too. The
		// candidates are the divisor's own divisions and reciprocals (an index
		// by divisor root), not every instruction around: linear over a walk.
		EStep	SWalk::ShareReciprocal(u32 i)
		{
			const CRegID	B = Resolve(m_Fn.At(i).Operand(1));
			const u32		from = DefPos(B) != kInvalidIndex ? DefPos(B) : 0;
			TArray<u32>		*candidates = ReciprocalCandidates(B);
			CRegID			r;
			u32				rAt = kInvalidIndex;
			TArray<u32>		later;		// slots of the divisions by B after i
			for (u32 k = 0; candidates != nullptr && k < candidates->Count(); )
			{
				const u32			slot = (*candidates)[k];
				const SOp_Generic	&o = m_Fn.AtSlot(slot);
				const u32			p = m_Editor.GetDefiningInstruction(o.m_Result);
				const bool			live = p < m_Fn.Count() && m_Fn.SlotAt(p) == slot;
				const bool			isRcp = live && o.m_Opcode == Opcode_MathFunc1 && o.m_SubOp == SOp_MathFunc::Rcp && o.OperandCount() != 0 && Resolve(o.Operand(0)) == B;
				const bool			isDiv = live && o.m_Opcode == Opcode_MathOp && o.m_SubOp == SOp_MathOp::Div && o.OperandCount() == 2 && Resolve(o.Operand(1)) == B;
				// The walk never comes back: a division before i is done with.
				if (!(isRcp || (isDiv && p >= i)))
				{
					candidates->RemoveUnordered(k);
					continue;
				}
				if (isRcp && p >= from && p < i && p < rAt)
				{
					r = o.m_Result;
					rAt = p;
				}
				if (isDiv && p > i && later.PushBack(slot) == kInvalidIndex)
					return Step_Next;
				++k;
			}
			u32		at = i;
			bool	used = false;
			auto	toProduct = [&](SOp_Generic &d)
			{
				const CRegID	dividend = d.Operand(0);
				if (!Rewrite(d, Opcode_MathOp, SOp_MathOp::Mul, { dividend, r }))
					return;
				OrderOperands(d);
				used = true;
			};
			if (r.Valid())
				toProduct(m_Fn.At(at));
			if (!later.Empty() && !r.Valid())
			{
				r = m_Editor.InsertMathFunc1(at, m_Fn.At(at).m_Location, SOp_MathFunc::Rcp, B);
				if (r.Valid())
				{
					if (candidates != nullptr)
						candidates->PushBack(m_Fn.SlotAt(at));
					++at;
					toProduct(m_Fn.At(at));
				}
			}
			if (r.Valid())
				for (const u32 slot : later)
					toProduct(m_Fn.AtSlot(slot));
			if (!used)
				return Step_Next;
			++m_Stats[SOptimizerStats::CombinedDivMul];
			return Step_Again;
		}

		EStep	SWalk::MathOpRule(u32 i)
		{
			SOp_Generic	&t = m_Fn.At(i);
			if (t.OperandCount() == 1)
			{
				const SOp_Generic	*d = Def(t.Operand(0));
				if (d == nullptr || (d->m_Opcode != Opcode_MathOp && t.m_SubOp != SOp_MathOp::Not))
					return Step_Next;
				if (t.m_SubOp == SOp_MathOp::Not)
				{
					if (d->m_Opcode == Opcode_MathFunc1 && (d->m_SubOp == SOp_MathFunc::All || d->m_SubOp == SOp_MathFunc::Any))
					{
						const SOp_Generic	*c = Def(d->Operand(0));
						if (c == nullptr || c->m_Opcode != Opcode_MathOp || !IsCmp(c->m_SubOp) || c->OperandCount() != 2 || !ExactNegation(*this, *c))
							return Step_Next;
						const u32		reduce = d->m_SubOp == SOp_MathFunc::All ? SOp_MathFunc::Any : SOp_MathFunc::All;
						const CRegID	p = c->Operand(0), q = c->Operand(1);
						const CRegID	n = m_Editor.InsertMathOp(i, c->m_Location, SOp_MathOp::Negated(c->m_SubOp), p, q);
						if (!n.Valid())
							return Step_Next;
						const CRegID	r = m_Editor.InsertMathFunc1(i + 1, t.m_Location, reduce, n);
						if (!r.Valid())
							return Step_Next;
						Kill(i + 2, r);
						++m_Stats[SOptimizerStats::Other];
						return Step_Again;
					}
					if (d->m_Opcode != Opcode_MathOp)
						return Step_Next;
					if (d->m_SubOp == SOp_MathOp::Not)
					{
						Kill(i, d->Operand(0));
						++m_Stats[SOptimizerStats::Other];
						return Step_Next;
					}
					if (IsCmp(d->m_SubOp) && d->OperandCount() == 2 && ExactNegation(*this, *d))
					{
						const CRegID	p = d->Operand(0), q = d->Operand(1);
						t.m_Location = d->m_Location;
						if (!Rewrite(t, Opcode_MathOp, SOp_MathOp::Negated(d->m_SubOp), { p, q }))
							return Step_Next;
						++m_Stats[SOptimizerStats::Other];
						return Step_Again;
					}
					return Step_Next;
				}
				if (t.m_SubOp == SOp_MathOp::Neg)
				{
					if (d->m_SubOp == SOp_MathOp::Neg)
						Kill(i, d->Operand(0));
					// -(x + k) = (-k) - x and -(x - y) = y - x hold on integers; on
					// floats the left side is -0 where x + k or x - y is 0, the
					// right side +0.
					else if (IsFloat(t.m_Result))
						return Step_Next;
					else if (d->m_SubOp == SOp_MathOp::Add && d->OperandCount() == 2 && Resolve(d->Operand(1)).IsConstant())
					{
						// -(x + k) = (-k) - x
						const CRegID	k = Resolve(d->Operand(1)), x = d->Operand(0);
						const u32		*kl = Lanes(k);
						u32				nk[4];
						for (u32 l = 0; l < 4; ++l)
							nk[l] = IsFloat(k) ? R::Bits(0.0f - R::Float(kl[l])) : 0u - kl[l];
						const CRegID	c = Constant(k.TypeID(), nk);
						if (!c.Valid() || !Rewrite(t, Opcode_MathOp, SOp_MathOp::Sub, { c, x }))
							return Step_Next;
						++m_Stats[SOptimizerStats::CombinedAdd];
						return Step_Again;
					}
					else if (d->m_SubOp == SOp_MathOp::Sub && d->OperandCount() == 2)
					{
						const CRegID	x = d->Operand(0), y = d->Operand(1);
						t.m_Location = d->m_Location;
						Rewrite(t, Opcode_MathOp, SOp_MathOp::Sub, { y, x });
					}
				}
				return Step_Next;
			}
			if (t.OperandCount() != 2)
				return Step_Next;
			const u32	op = t.m_SubOp;
			if (op <= SOp_MathOp::Div)
			{
				if (Reassociate(*this, i))
					return Step_Next;
				bool	stop = false;
				if (Distribute(*this, i, stop))
					return Step_Next;
				if (stop)
					return Step_Next;
			}
			SOp_Generic		&u = m_Fn.At(i);
			const CRegID	A = Resolve(u.Operand(0)), B = Resolve(u.Operand(1));
			const SOp_Generic	*dA = Def(A), *dB = Def(B);
			const bool		isF = IsFloat(u.m_Result) || IsFloat(A);
			const s32		type = u.m_Result.TypeID();

			if ((op == SOp_MathOp::Mod || op == SOp_MathOp::And || op == SOp_MathOp::Or) && IsMathOp(dA, op) && Resolve(dA->Operand(1)) == B)
			{
				Kill(i, A);
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Next;
			}
			if (A == B && A.Valid())
			{
				CRegID	result;
				u32		counter = SOptimizerStats::KilledIdentityOp;
				switch (op)
				{
				case SOp_MathOp::Div:
					// x / x: the VM gives x / 0 = 0, and products wrap.
					return Step_Next;
				case SOp_MathOp::Sub: case SOp_MathOp::CmpNe:
					if (isF)
						return Step_Next;
					result = Splat(type, 0u);
					break;
				case SOp_MathOp::Xor: case SOp_MathOp::CmpLt: case SOp_MathOp::CmpGt:
					result = Splat(type, 0u);
					break;
				case SOp_MathOp::CmpLe: case SOp_MathOp::CmpGe: case SOp_MathOp::CmpEq:
					if (isF)
						return Step_Next;
					result = Splat(type, 0xFFFFFFFFu);
					break;
				case SOp_MathOp::And: case SOp_MathOp::Or:
					result = A;
					break;
				case SOp_MathOp::Add:
				{
					const CRegID	two = Splat(type, isF ? R::Bits(2.0f) : 2u);
					if (two.Valid())
						Rewrite(u, Opcode_MathOp, SOp_MathOp::Mul, { u.Operand(0), two });
					return Step_Next;
				}
				case SOp_MathOp::Mul:
					if (dA != nullptr && dA->m_Opcode == Opcode_MathFunc1 && (dA->m_SubOp == SOp_MathFunc::Sqrt || dA->m_SubOp == SOp_MathFunc::FastSqrt))
						Rewrite(u, Opcode_MathFunc1, SOp_MathFunc::Abs, { dA->Operand(0) });
					else if (dA != nullptr && dA->m_Opcode == Opcode_MathFunc1 && (dA->m_SubOp == SOp_MathFunc::Length || dA->m_SubOp == SOp_MathFunc::FastLength))
						Rewrite(u, Opcode_MathFunc2, SOp_MathFunc::Dot, { dA->Operand(0), dA->Operand(0) });
					else if (IsFunc1(dA, SOp_MathFunc::Abs) || IsMathOp(dA, SOp_MathOp::Neg))
						Rewrite(u, Opcode_MathOp, SOp_MathOp::Mul, { dA->Operand(0), dA->Operand(0) });
					else if (IsFunc1(dA, SOp_MathFunc::Step))
						Kill(i, A);
					else
						goto mulRules;
					++m_Stats[SOptimizerStats::CombinedMul];
					return Step_Next;
				default:
					return Step_Next;
				}
				if (!result.Valid())
					return Step_Next;
				Kill(i, result);
				if (result.IsConstant())
					m_Editor._CanonicalizeIFN(false);
				++m_Stats[counter];
				return Step_Next;
			}
		mulRules:
			// x + +0 and x - -0 are x where x is never -0 (constant folding
			// keeps them: -0 + +0 is +0).
			if (isF && (op == SOp_MathOp::Add || op == SOp_MathOp::Sub))
			{
				const bool	bZero = B.IsConstant() && AllLanes(B, op == SOp_MathOp::Add ? 0u : 0x80000000u);
				const bool	aZero = op == SOp_MathOp::Add && A.IsConstant() && AllLanes(A, 0u);
				const CRegID	x = bZero ? u.Operand(0) : (aZero ? u.Operand(1) : CRegID());
				if (x.Valid() && Dim(x) == Dim(u.m_Result) && NeverNegativeZero(x))
				{
					Kill(i, x);
					++m_Stats[SOptimizerStats::KilledIdentityOp];
					return Step_Next;
				}
			}
			// s + (p + +0) is s + p where s is never -0: p + 0 differs from p
			// only for p = -0, and s + +0 from s + -0 only for s = -0. (The sums
			// the expansion builds end in such terms.)
			if (isF && op == SOp_MathOp::Add)
			{
				for (u32 side = 0; side < 2; ++side)
				{
					const SOp_Generic	*d = side == 0 ? dB : dA;
					if (d == nullptr || d->m_Opcode != Opcode_MathOp || d->OperandCount() != 2 || d->m_Result.TypeID() != u.m_Result.TypeID())
						continue;
					const CRegID	k = Resolve(d->Operand(1));
					const bool		plusZero = d->m_SubOp == SOp_MathOp::Add && k.IsConstant() && AllLanes(k, 0u);
					const bool		minusNegZero = d->m_SubOp == SOp_MathOp::Sub && k.IsConstant() && AllLanes(k, 0x80000000u);
					if (!(plusZero || minusNegZero) || !NeverNegativeZero(side == 0 ? A : B))
						continue;
					u.m_Operands[side == 0 ? 1 : 0] = d->Operand(0);
					++m_Stats[SOptimizerStats::KilledIdentityOp];
					return Step_Again;
				}
			}
			switch (op)
			{
			case SOp_MathOp::Add:
				if (!isF && ((IsMathOp(dA, SOp_MathOp::Sub) && Resolve(dA->Operand(1)) == B) || (IsMathOp(dB, SOp_MathOp::Sub) && Resolve(dB->Operand(1)) == A)))
				{
					Kill(i, IsMathOp(dA, SOp_MathOp::Sub) && Resolve(dA->Operand(1)) == B ? dA->Operand(0) : dB->Operand(0));
					++m_Stats[SOptimizerStats::CombinedSub];
					return Step_Next;
				}
				if ((IsMathOp(dA, SOp_MathOp::Mul) && FoldMultiple(u, *dA, B, false)) || (IsMathOp(dB, SOp_MathOp::Mul) && FoldMultiple(u, *dB, A, true)) ||
					SharedFactor(i))
					++m_Stats[SOptimizerStats::CombinedMul];
				return Step_Next;
			case SOp_MathOp::Sub:
				if (!isF && IsMathOp(dA, SOp_MathOp::Add) && (Resolve(dA->Operand(0)) == B || Resolve(dA->Operand(1)) == B))
				{
					Kill(i, Resolve(dA->Operand(0)) == B ? dA->Operand(1) : dA->Operand(0));
					++m_Stats[SOptimizerStats::CombinedSub];
					return Step_Next;
				}
				if (IsMathOp(dA, SOp_MathOp::Mul) && FoldMultiple(u, *dA, B, false))
				{
					++m_Stats[SOptimizerStats::CombinedMul];
					return Step_Next;
				}
				if (!isF && IsMathOp(dB, SOp_MathOp::Sub) && Resolve(dB->Operand(0)) == A)
				{
					Kill(i, dB->Operand(1));
					++m_Stats[SOptimizerStats::CombinedSub];
					return Step_Next;
				}
				if (IsMathOp(dB, SOp_MathOp::Mul) && FoldMultiple(u, *dB, A, true))
					++m_Stats[SOptimizerStats::CombinedMul];
				return Step_Next;
			case SOp_MathOp::Mul:
			{
				if (B.IsConstant() && A.Valid())
				{
					// A product by 0/1 lanes is a lane selection; on floats only
					// when no lane is 0 (x * 0 is not 0 for NaN or infinities).
					const u32	*l = Lanes(B);
					const u32	n = Dim(u.m_Result);
					bool		mask = n > 0;
					bool		anyZero = false;
					u8			c[4];
					for (u32 j = 0; j < n && j < 4; ++j)
					{
						if (l[j] == OneBits(B))
							c[j] = u8(j + 1);
						else if (l[j] == 0)
						{
							c[j] = 5;
							anyZero = true;
						}
						else
							mask = false;
					}
					if (mask && !(isF && anyZero) && Dim(A) == n && RewriteSwizzle(u, u.Operand(0), c, n))
					{
						++m_Stats[SOptimizerStats::FoldedSwizzleChain];
						return Step_Again;
					}
				}
				if (IsMathOp(dA, SOp_MathOp::Mul) && B.IsConstant())
				{
					const CRegID	k1 = Resolve(dA->Operand(1));
					if (k1.IsConstant())
					{
						u32			out[4];
						const u32	*x = Lanes(k1), *y = Lanes(B);
						for (u32 l = 0; l < 4; ++l)
							out[l] = IsFloat(k1) ? R::Bits(R::Float(x[l]) * R::Float(y[l])) : x[l] * y[l];
						const CRegID	k = Constant(k1.TypeID(), out);
						if (k.Valid() && Rewrite(u, Opcode_MathOp, SOp_MathOp::Mul, { dA->Operand(0), k }))
							++m_Stats[SOptimizerStats::CombinedMul];
						return Step_Next;
					}
				}
				if (IsMathOp(dA, SOp_MathOp::Add) && B.IsConstant() && Resolve(dA->Operand(1)).IsConstant())
					return DistributeAddedConstant(i);
				if (((IsFunc1(dA, SOp_MathFunc::Abs) && IsFunc1(dB, SOp_MathFunc::Sign)) || (IsFunc1(dA, SOp_MathFunc::Sign) && IsFunc1(dB, SOp_MathFunc::Abs))) &&
					Resolve(dA->Operand(0)) == Resolve(dB->Operand(0)))
				{
					Kill(i, dA->Operand(0));
					++m_Stats[SOptimizerStats::CombinedMul];
					return Step_Next;
				}
				if (AbsTimesSignedProduct(i))
				{
					++m_Stats[SOptimizerStats::CombinedMul];
					return Step_Next;
				}
				if (dA != nullptr && dB != nullptr && RebalanceProduct(i))
					++m_Stats[SOptimizerStats::CombinedMul];
				return Step_Next;
			}
			case SOp_MathOp::Div:
				if (isF && !B.IsConstant() && B.Valid())
					return ShareReciprocal(i);
				if (isF && B.IsConstant() && dA != nullptr)
				{
					u32			out[4];
					const u32	*l = Lanes(B);
					for (u32 k = 0; k < 4; ++k)
						out[k] = R::Bits(1.0f / R::Float(l[k]));
					const CRegID	r = Constant(B.TypeID(), out);
					if (r.Valid() && Rewrite(u, Opcode_MathOp, SOp_MathOp::Mul, { u.Operand(0), r }))
					{
						OrderOperands(u);
						++m_Stats[SOptimizerStats::CombinedDivMul];
					}
				}
				return Step_Next;
			case SOp_MathOp::And: case SOp_MathOp::Or:
			{
				const u32	dual = op == SOp_MathOp::And ? SOp_MathOp::Or : SOp_MathOp::And;
				for (u32 side = 0; side < 2; ++side)
				{
					const SOp_Generic	*d = side == 0 ? dA : dB;
					const CRegID		other = side == 0 ? B : A, self = side == 0 ? A : B;
					if (d == nullptr || d->m_Opcode != Opcode_MathOp || d->OperandCount() != 2 ||
						(Resolve(d->Operand(0)) != other && Resolve(d->Operand(1)) != other))
						continue;
					if (d->m_SubOp == op)
						Kill(i, self);
					else if (d->m_SubOp == dual)
						Kill(i, other);
					else
						continue;
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Next;
				}
				if (dA != nullptr && dB != nullptr && dA->m_Opcode == Opcode_MathOp && dB->m_Opcode == Opcode_MathOp &&
					IsOrderedCmp(dA->m_SubOp) && dA->m_SubOp == dB->m_SubOp && Resolve(dA->Operand(0)) == Resolve(dB->Operand(0)) &&
					Resolve(dA->Operand(1)).IsConstant() && Resolve(dB->Operand(1)).IsConstant())
				{
					const bool	lessLike = dA->m_SubOp == SOp_MathOp::CmpLt || dA->m_SubOp == SOp_MathOp::CmpLe;
					const u32	f = (op == SOp_MathOp::And) == lessLike ? SOp_MathFunc::Min : SOp_MathFunc::Max;
					const CRegID	x = dA->Operand(0), k1 = dA->Operand(1), k2 = dB->Operand(1);
					const u32	cmp = dA->m_SubOp;
					const CRegID	m = m_Editor.InsertMathFunc(i, u.m_Location, f, k1, k2);
					if (!m.Valid())
						return Step_Next;
					if (!Rewrite(m_Fn.At(i + 1), Opcode_MathOp, cmp, { x, m }))
						return Step_Next;
					++m_Stats[SOptimizerStats::Other];
					return Step_Again;
				}
				if (dA != nullptr && dB != nullptr && dA->m_Opcode == Opcode_MathOp && dB->m_Opcode == Opcode_MathOp &&
					dA->OperandCount() == 2 && dB->OperandCount() == 2 && IsCmp(dA->m_SubOp) && IsCmp(dB->m_SubOp))
				{
					const CRegID	p1 = Resolve(dA->Operand(0)), q1 = Resolve(dA->Operand(1));
					const CRegID	p2 = Resolve(dB->Operand(0)), q2 = Resolve(dB->Operand(1));
					const bool		floats = IsFloat(p1) || IsFloat(q1);
					// x cmp k against its mirror on constants: empty intersection or
					// full union. A union covering every value does not cover NaN.
					if (IsOrderedCmp(dA->m_SubOp) && dB->m_SubOp == SOp_MathOp::Mirrored(dA->m_SubOp) && p1 == p2 && q1.IsConstant() && q2.IsConstant() &&
						!(op == SOp_MathOp::Or && floats))
					{
						const u32	c1 = dA->m_SubOp, c2 = dB->m_SubOp;
						bool		holds = true;
						for (u32 l = 0; l < Dim(u.m_Result) && holds; ++l)
						{
							const u32	a = Lanes(q1)[l], b = Lanes(q2)[l];
							const bool	lt12 = floats ? R::Float(a) < R::Float(b) : s32(a) < s32(b);
							const bool	lt21 = floats ? R::Float(b) < R::Float(a) : s32(b) < s32(a);
							const bool	le12 = floats ? R::Float(a) <= R::Float(b) : s32(a) <= s32(b);
							const bool	le21 = floats ? R::Float(b) <= R::Float(a) : s32(b) <= s32(a);
							if (op == SOp_MathOp::Or)
								holds = c2 == SOp_MathOp::CmpLt ? lt12 : c2 == SOp_MathOp::CmpLe ? le12 : c2 == SOp_MathOp::CmpGt ? lt21 : le21;
							else
								holds = (c1 == SOp_MathOp::CmpLt || c1 == SOp_MathOp::CmpLe) ? lt12 : lt21;
						}
						if (holds && KillWithSplat(i, type, op == SOp_MathOp::Or ? 0xFFFFFFFFu : 0u))
							++m_Stats[SOptimizerStats::Other];
						return Step_Next;
					}
					// c and not c: never both; either one always, except that NaN
					// fails both ordered halves on floats.
					const bool	same = p1 == p2 && q1 == q2, swapped = p1 == q2 && q1 == p2;
					const u32	c2 = swapped ? SOp_MathOp::Mirrored(dB->m_SubOp) : dB->m_SubOp;
					if ((same || swapped) && c2 == SOp_MathOp::Negated(dA->m_SubOp) && !(op == SOp_MathOp::Or && floats))
					{
						if (KillWithSplat(i, type, op == SOp_MathOp::Or ? 0xFFFFFFFFu : 0u))
							++m_Stats[SOptimizerStats::Other];
						return Step_Next;
					}
				}
				if (op == SOp_MathOp::And && B.IsConstant() && A.Valid() && Dim(A) == Dim(u.m_Result) && !Compiler::IsBoolType(B.TypeID()))
				{
					const u32	*l = Lanes(B);
					u8			c[4];
					const u32	n = Dim(u.m_Result);
					for (u32 j = 0; j < n; ++j)
					{
						if (l[j] == 0xFFFFFFFFu)
							c[j] = u8(j + 1);
						else if (l[j] == 0)
							c[j] = 5;
						else
							return Step_Next;
					}
					if (RewriteSwizzle(u, u.Operand(0), c, n))
					{
						++m_Stats[SOptimizerStats::FoldedSwizzleChain];
						return Step_Again;
					}
				}
				return Step_Next;
			}
			default:
				break;
			}
			if (IsCmp(op) && B.IsConstant() && dA != nullptr)
				return CompareRule(i);
			return Step_Next;
		}
	}
}
