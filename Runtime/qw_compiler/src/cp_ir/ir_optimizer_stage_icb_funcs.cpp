// ICB's rules for maths functions: comparisons of a function against a
// constant, chains of functions that undo or repeat each other, sine/cosine
// pairing, power expansion of exp(log(y) * c), clamp formation and the
// clamp and lerp shortcuts.
#include "ir_icb_internal.h"

#include "mt_fastmaths.h"

#include <cmath>

namespace Flarewisp
{
	using namespace Compiler::IR;
	using namespace ICBInternal;
	namespace R = Compiler::ScalarRules;

	namespace
	{
		bool	Is(const SOp_Generic *d, u32 opcode, u32 sub) { return d != nullptr && d->m_Opcode == opcode && d->m_SubOp == sub; }
		bool	IsF1(const SOp_Generic *d, u32 f, u32 fast) { return d != nullptr && d->m_Opcode == Opcode_MathFunc1 && (d->m_SubOp == f || d->m_SubOp == fast); }

		bool	IsIdempotent(u32 f)
		{
			switch (f)
			{
			case SOp_MathFunc::Normalize: case SOp_MathFunc::Abs: case SOp_MathFunc::Sign: case SOp_MathFunc::Ceil:
			case SOp_MathFunc::Floor: case SOp_MathFunc::Trunc: case SOp_MathFunc::Round:
			case SOp_MathFunc::FracSign: case SOp_MathFunc::Saturate: case SOp_MathFunc::FastNormalize:
				return true;
			// Not frac: frac of a tiny negative x rounds to 1.0, whose frac is 0.
			default:
				return false;
			}
		}

		typedef float	(*FnLane)(float);
		float	LaneSquare(float x) { return x * x; }
		float	LaneCube(float x) { return x * x * x; }
		float	LaneLog(float x) { return FastMaths::Log2(x) * 0.6931472f; }
		float	LaneLog2(float x) { return FastMaths::Log2(x); }
		float	LaneExp(float x) { return FastMaths::Exp(x); }
		float	LaneExp2(float x) { return FastMaths::Exp2(x); }
	}

	namespace ICBInternal
	{
		// A constant without a NaN lane.
		bool	SWalk::NeverNaN(CRegID c) const
		{
			if (!c.IsConstant())
				return false;
			for (u32 l = 0; l < Dim(c); ++l)
				if (IsFloat(c) && R::IsNaN(Lanes(c)[l]))
					return false;
			return true;
		}

		// A float value that is never -0, from the instructions that make it:
		// x + +0 and x - -0 are then x. A sum or a difference is -0 only when
		// its first term is (and a sum only when both are), so chains of sums
		// are followed along their first terms (a bounded number of steps);
		// abs, roots, saturate, frac, exponentials, lengths, step, squares and
		// converted integers are never -0; min, max and select answer one of
		// their operands, looked at a few levels deep.
		bool	SWalk::NeverNegativeZero(CRegID r, u32 depth) const
		{
			for (u32 step = 0; step < 64; ++step)
			{
				r = Resolve(r);
				if (!r.Valid() || !IsFloat(r))
					return false;
				if (r.IsConstant())
				{
					for (u32 l = 0; l < Dim(r); ++l)
						if (Lanes(r)[l] == 0x80000000u)
							return false;
					return true;
				}
				const SOp_Generic	*d = Def(r);
				if (d == nullptr)
					return false;
				const u32	n = d->OperandCount();
				switch (d->m_Opcode)
				{
				case Opcode_TypeConverter:
					return n == 1 && !IsFloat(Resolve(d->Operand(0)));
				case Opcode_MathFunc1:
					switch (d->m_SubOp)
					{
					case SOp_MathFunc::Abs: case SOp_MathFunc::Sqrt: case SOp_MathFunc::FastSqrt: case SOp_MathFunc::Rsqrt: case SOp_MathFunc::FastRsqrt:
					case SOp_MathFunc::Saturate: case SOp_MathFunc::Frac: case SOp_MathFunc::Exp: case SOp_MathFunc::FastExp:
					case SOp_MathFunc::Exp2: case SOp_MathFunc::FastExp2: case SOp_MathFunc::Length: case SOp_MathFunc::FastLength:
						return true;
					default:
						return false;
					}
				case Opcode_MathFunc2:
					if (d->m_SubOp == SOp_MathFunc::Step)
						return true;
					if ((d->m_SubOp == SOp_MathFunc::Min || d->m_SubOp == SOp_MathFunc::Max) && n == 2 && depth != 0)
						return NeverNegativeZero(d->Operand(0), depth - 1) && NeverNegativeZero(d->Operand(1), depth - 1);
					return false;
				case Opcode_Select:
					return n == 3 && depth != 0 && NeverNegativeZero(d->Operand(0), depth - 1) && NeverNegativeZero(d->Operand(1), depth - 1);
				case Opcode_MathOp:
					if (n != 2)
						return false;
					if (d->m_SubOp == SOp_MathOp::Mul)
						return Resolve(d->Operand(0)) == Resolve(d->Operand(1));
					if (d->m_SubOp == SOp_MathOp::Add && depth != 0 && NeverNegativeZero(d->Operand(1), depth - 1))
						return true;
					if (d->m_SubOp != SOp_MathOp::Add && d->m_SubOp != SOp_MathOp::Sub)
						return false;
					r = d->Operand(0);
					break;
				default:
					return false;
				}
			}
			return false;
		}

		// Integer constants with lo <= hi on every lane.
		bool	SWalk::LowBelowHigh(CRegID lo, CRegID hi) const
		{
			if (!lo.IsConstant() || !hi.IsConstant() || IsFloat(lo) || IsFloat(hi) || lo.TypeID() != hi.TypeID())
				return false;
			for (u32 l = 0; l < Dim(lo); ++l)
				if (s32(Lanes(lo)[l]) > s32(Lanes(hi)[l]))
					return false;
			return true;
		}

		EStep	SWalk::CompareRule(u32 i)
		{
			SOp_Generic		&t = m_Fn.At(i);
			const u32		cmp = t.m_SubOp;
			const CRegID	B = Resolve(t.Operand(1));
			const u32		dpos = DefPos(t.Operand(0));
			const SOp_Generic	&d = m_Fn.At(dpos);
			const SCompilerLocation	loc = t.m_Location;
			if (d.m_Opcode == Opcode_MathFunc1 && IsFloat(B))
			{
				bool	negative = true, nonNegative = true, positive = true;
				for (u32 l = 0; l < Dim(B); ++l)
				{
					const float	v = R::Float(Lanes(B)[l]);
					negative = negative && v < 0.0f;
					nonNegative = nonNegative && v >= 0.0f;
					positive = positive && v > 0.0f;
				}
				// Against a negative constant a function without negative values
				// compares like 0; NaN of a negative argument keeps cmpgt and cmpge.
				const bool	negativeOk = negative && cmp != SOp_MathOp::CmpGt && cmp != SOp_MathOp::CmpGe;
				const u32	f = d.m_SubOp;
				const CRegID	x = d.Operand(0);
				FnLane		lane = nullptr;
				bool		absOfX = false;
				switch (f)
				{
				case SOp_MathFunc::Sqrt: case SOp_MathFunc::FastSqrt:
					if (negativeOk)
						goto zero;
					if (!nonNegative)
						return Step_Next;
					lane = LaneSquare;
					absOfX = true;
					break;
				case SOp_MathFunc::Cbrt: case SOp_MathFunc::FastCbrt:
					lane = LaneCube;
					break;
				case SOp_MathFunc::Exp: case SOp_MathFunc::FastExp:
					if (negativeOk)
						goto zero;
					if (!positive)
						return Step_Next;
					lane = LaneLog;
					break;
				case SOp_MathFunc::Exp2: case SOp_MathFunc::FastExp2:
					if (negativeOk)
						goto zero;
					if (!positive)
						return Step_Next;
					lane = LaneLog2;
					break;
				case SOp_MathFunc::Log: case SOp_MathFunc::FastLog:
					lane = LaneExp;
					absOfX = true;
					break;
				case SOp_MathFunc::Log2: case SOp_MathFunc::FastLog2:
					lane = LaneExp2;
					absOfX = true;
					break;
				case SOp_MathFunc::Abs:
					if (negativeOk)
						goto zero;
					if (Near(B, 0.0f))
					{
						// abs(x) >= 0 is false for NaN: only the other three move.
						if (cmp == SOp_MathOp::CmpLt)
							Rewrite(t, Opcode_MathOp, cmp, { t.Operand(1), t.Operand(1) });
						else if (cmp == SOp_MathOp::CmpEq || cmp == SOp_MathOp::CmpNe)
							Rewrite(t, Opcode_MathOp, cmp, { x, t.Operand(1) });
						else
							return Step_Next;
						++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
						return Step_Again;
					}
					return Step_Next;
				default:
					return Step_Next;
				}
				{
					u32	out[4] = {};
					for (u32 l = 0; l < 4; ++l)
						out[l] = R::Bits(lane(R::Float(Lanes(B)[l])));
					const CRegID	k = m_Editor.NewConstant(B.TypeID(), out, Compiler::BaseTypeDesc(B.TypeID()).m_Size);
					if (!k.Valid())
						return Step_Next;
					CRegID	left = x;
					u32		at = i;
					if (absOfX)
					{
						left = m_Editor.InsertMathFunc1(i, loc, SOp_MathFunc::Abs, x);
						if (!left.Valid())
							return Step_Next;
						at = i + 1;
					}
					if (!Rewrite(m_Fn.At(at), Opcode_MathOp, cmp, { left, k }))
						return Step_Next;
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Again;
				}
			zero:
				{
					const CRegID	z = Splat(B.TypeID(), 0u);
					if (!z.Valid() || !Rewrite(t, Opcode_MathOp, cmp, { z, t.Operand(1) }))
						return Step_Next;
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Again;
				}
			}
			if (d.m_Opcode == Opcode_MathOp && d.OperandCount() == 2 && (d.m_SubOp == SOp_MathOp::Add || d.m_SubOp == SOp_MathOp::Sub))
			{
				// x + k, x - k, k - x against B: x against B - k, B + k, k - B (the
				// last mirrored). Integer lanes wrap, so only equality moves on
				// them; an infinite k on floats turns x = ±inf into NaN on one side.
				if (!IsFloat(B) && cmp != SOp_MathOp::CmpEq && cmp != SOp_MathOp::CmpNe)
					return Step_Next;
				const CRegID	p = Resolve(d.Operand(0)), q = Resolve(d.Operand(1));
				const bool		add = d.m_SubOp == SOp_MathOp::Add;
				const CRegID	k = q.IsConstant() ? q : (p.IsConstant() ? p : CRegID());
				if (!k.Valid())
					return Step_Next;
				if (IsFloat(k))
					for (u32 l = 0; l < Dim(k); ++l)
						if (R::IsNonFinite(Lanes(k)[l]))
							return Step_Next;
				const CRegID	x = k == q ? d.Operand(0) : d.Operand(1);
				const bool		kFirst = k != q;
				const u32		op = add ? SOp_MathOp::Sub : (kFirst ? SOp_MathOp::Sub : SOp_MathOp::Add);
				const CRegID	nb = m_Editor.InsertMathOp(i, loc, op, !add && kFirst ? k : t.Operand(1), !add && kFirst ? t.Operand(1) : k);
				if (!nb.Valid() || !Rewrite(m_Fn.At(i + 1), Opcode_MathOp, !add && kFirst ? SOp_MathOp::Mirrored(cmp) : cmp, { x, nb }))
					return Step_Next;
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Again;
			}
			if (d.m_Opcode == Opcode_MathOp && d.OperandCount() == 1 && d.m_SubOp == SOp_MathOp::Neg && IsFloat(B))
			{
				const CRegID	x = d.Operand(0);
				const CRegID	nb = m_Editor.InsertMathOpUnary(i, loc, SOp_MathOp::Neg, t.Operand(1));
				if (!nb.Valid() || !Rewrite(m_Fn.At(i + 1), Opcode_MathOp, SOp_MathOp::Mirrored(cmp), { x, nb }))
					return Step_Next;
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Again;
			}
			if ((cmp == SOp_MathOp::CmpEq || cmp == SOp_MathOp::CmpNe) && d.m_Opcode == Opcode_TypeConverter && B.Valid() &&
				Compiler::ScalarTypeOf(B.TypeID()) == BaseType_Int && Compiler::IsBoolType(Resolve(d.Operand(0)).TypeID()))
			{
				// int(b) against 0 and 1: b or not b; against neither: a constant.
				const CRegID	b = d.Operand(0);
				bool			all0 = true, all1 = true, none = true;
				for (u32 l = 0; l < Dim(B); ++l)
				{
					const u32	v = Lanes(B)[l];
					all0 = all0 && v == 0;
					all1 = all1 && v == 1;
					none = none && v != 0 && v != 1;
				}
				if ((cmp == SOp_MathOp::CmpEq && all1) || (cmp == SOp_MathOp::CmpNe && all0))
					Kill(i, b);
				else if ((cmp == SOp_MathOp::CmpEq && all0) || (cmp == SOp_MathOp::CmpNe && all1))
				{
					if (!Rewrite(t, Opcode_MathOp, SOp_MathOp::Not, { b }))
						return Step_Next;
				}
				else if (none)
				{
					if (!KillWithSplat(i, t.m_Result.TypeID(), cmp == SOp_MathOp::CmpNe ? 0xFFFFFFFFu : 0u))
						return Step_Next;
				}
				else
					return Step_Next;
				++m_Stats[SOptimizerStats::Other];
				return Step_Next;
			}
			if ((cmp == SOp_MathOp::CmpEq || cmp == SOp_MathOp::CmpNe) && d.m_Opcode == Opcode_MathOp && d.m_SubOp >= SOp_MathOp::CmpLt &&
				d.m_SubOp <= SOp_MathOp::CmpNe && d.OperandCount() == 2 && (IsZero(B) || IsAllOnes(B)))
			{
				const bool	keep = (cmp == SOp_MathOp::CmpEq) == IsAllOnes(B);
				if (!keep && !ExactNegation(*this, d))
					return Step_Next;
				if (keep)
					Kill(i, d.m_Result);
				else if (!Rewrite(t, Opcode_MathOp, SOp_MathOp::Negated(d.m_SubOp), { d.Operand(0), d.Operand(1) }))
					return Step_Next;
				++m_Stats[SOptimizerStats::KilledIdentityOp];
				return Step_Next;
			}
			return Step_Next;
		}

		EStep	SWalk::PowerRule(u32 i, CRegID y, float c, bool fast)
		{
			const float	ac = std::fabs(c);
			if (!(ac < 512.0f))
				return Step_Next;
			const u32	I = u32(ac);
			const float	F = ac - float(I);
			const float	G = F * 256.0f;
			if (G != std::floor(G))
				return Step_Next;	// a fraction bit past 1/256
			const u32	g = u32(G);
			const u32	r = g != 0 ? 8u - u32(__builtin_ctz(g)) : 0u;
			const u32	nf = g != 0 ? u32(__builtin_popcount(g)) - 1u : 0u;
			const u32	s = I != 0 ? 31u - u32(__builtin_clz(I)) : 0u;
			const u32	ni = I != 0 ? u32(__builtin_popcount(I)) - 1u : 0u;
			if (!(2.6f * float(r) + 1.1f * float(nf) + 1.1f * float(ni + s) < 13.0f) || s > 8 || r > 8 || ni > 8 || nf > 8 || (I == 0 && g == 0))
				return Step_Next;
			const SCompilerLocation	loc = m_Fn.At(i).m_Location;
			u32		at = i;
			auto	mul = [&](CRegID a, CRegID b) { const CRegID o = m_Editor.InsertMathOp(at, loc, SOp_MathOp::Mul, a, b); at += o.Valid() ? 1 : 0; return o; };
			auto	fn1 = [&](u32 f, CRegID a) { const CRegID o = m_Editor.InsertMathFunc1(at, loc, f, a); at += o.Valid() ? 1 : 0; return o; };
			const CRegID	v = fn1(SOp_MathFunc::Abs, y);
			if (!v.Valid())
				return Step_Next;
			CRegID	intProd, fracProd;
			if (I != 0)
			{
				CRegID	pw[9];
				pw[0] = v;
				for (u32 j = 1; j <= s; ++j)
					if (!(pw[j] = mul(pw[j - 1], pw[j - 1])).Valid())
						return Step_Next;
				intProd = pw[s];
				for (u32 j = s; j-- > 0;)
					if ((I >> j) & 1u)
						if (!(intProd = mul(intProd, pw[j])).Valid())
							return Step_Next;
			}
			if (g != 0)
			{
				CRegID	root[9];
				root[0] = v;
				for (u32 j = 1; j <= r; ++j)
					if (!(root[j] = fn1(fast ? SOp_MathFunc::FastSqrt : SOp_MathFunc::Sqrt, root[j - 1])).Valid())
						return Step_Next;
				fracProd = root[r];
				// Bit j of F (1/2^j) is bit 8 - j of g; lowest first.
				for (u32 j = r; j-- > 1;)
					if ((g >> (8u - j)) & 1u)
						if (!(fracProd = mul(fracProd, root[j])).Valid())
							return Step_Next;
			}
			CRegID	result = intProd.Valid() && fracProd.Valid() ? mul(intProd, fracProd) : (intProd.Valid() ? intProd : fracProd);
			if (result.Valid() && c < 0.0f)
				result = fn1(SOp_MathFunc::Rcp, result);
			if (!result.Valid())
				return Step_Next;
			Kill(at, result);
			++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
			return Step_Again;
		}

		EStep	SWalk::MathFunc1Rule(u32 i)
		{
			SOp_Generic	&t = m_Fn.At(i);
			const u32	f = t.m_SubOp;
			const CRegID	x = t.Operand(0);
			const SOp_Generic	*d = Def(x);
			if (d != nullptr && d->m_Opcode == Opcode_MathFunc1 && d->m_SubOp == f && IsIdempotent(f))
			{
				Kill(i, d->m_Result);
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Next;
			}
			// No rule joins frac and fracSign: fracSign(frac(y)) differs for a
			// tiny negative y (frac rounds to 1.0, whose fracSign is 0), and
			// frac(fracSign(y)) for an infinite or NaN y (fracSign gives 0 there).
			if (f == SOp_MathFunc::Sqrt || f == SOp_MathFunc::Rsqrt || f == SOp_MathFunc::FastSqrt || f == SOp_MathFunc::FastRsqrt)
			{
				// sqrt(p * p) is abs(p), also through an abs of the product.
				const SOp_Generic	*m = Is(d, Opcode_MathFunc1, SOp_MathFunc::Abs) ? Def(d->Operand(0)) : d;
				if (Is(m, Opcode_MathOp, SOp_MathOp::Mul) && m->OperandCount() == 2 && Resolve(m->Operand(0)) == Resolve(m->Operand(1)))
				{
					const CRegID	p = m->Operand(0);
					if (f == SOp_MathFunc::Sqrt || f == SOp_MathFunc::FastSqrt)
						Rewrite(t, Opcode_MathFunc1, SOp_MathFunc::Abs, { p });
					else
					{
						const CRegID	a = m_Editor.InsertMathFunc1(i, d->m_Location, SOp_MathFunc::Abs, p);
						if (!a.Valid() || !Rewrite(m_Fn.At(i + 1), Opcode_MathFunc1, f == SOp_MathFunc::Rsqrt ? SOp_MathFunc::Rcp : SOp_MathFunc::FastRcp, { a }))
							return Step_Next;
					}
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Again;
				}
			}
			if ((f == SOp_MathFunc::All || f == SOp_MathFunc::Any) && d != nullptr && d->m_Opcode == Opcode_TypeConverter &&
				Compiler::IsBoolType(Resolve(d->Operand(0)).TypeID()))
			{
				t.m_Operands[0] = d->Operand(0);
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Again;
			}
			if (f == SOp_MathFunc::HMin || f == SOp_MathFunc::HMax)
			{
				const u32	reduce = f == SOp_MathFunc::HMin ? SOp_MathFunc::All : SOp_MathFunc::Any;
				if (Compiler::IsBoolType(Resolve(x).TypeID()))
				{
					t.m_SubOp = reduce;
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Again;
				}
				if (d != nullptr && d->m_Opcode == Opcode_TypeConverter && Compiler::IsBoolType(Resolve(d->Operand(0)).TypeID()))
				{
					const SCompilerLocation	loc = d->m_Location;
					const CRegID	r = m_Editor.InsertMathFunc1(i, t.m_Location, reduce, d->Operand(0));
					if (!r.Valid() || !Rewrite(m_Fn.At(i + 1), Opcode_TypeConverter, kInvalidIndex, { r }))
						return Step_Next;
					m_Fn.At(i + 1).m_Location = loc;
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Again;
				}
			}
			// normalize(x) of a scalar is x * (1 / sqrt(x * x)): NaN for 0,
			// infinities and NaN, where sign gives ±1; it stays.
			if (f == SOp_MathFunc::Length && Dim(Resolve(x)) == 1)
			{
				t.m_SubOp = SOp_MathFunc::Abs;
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Again;
			}
			const bool	isSin = f == SOp_MathFunc::Sin || f == SOp_MathFunc::FastSin, isCos = f == SOp_MathFunc::Cos || f == SOp_MathFunc::FastCos;
			if ((isSin || isCos) && IsFloat(Resolve(x)) && Dim(Resolve(x)) == 1)
			{
				const bool	fast = f == SOp_MathFunc::FastSin || f == SOp_MathFunc::FastCos;
				const u32	combined = fast ? SOp_MathFunc::FastSinCos : SOp_MathFunc::SinCos;
				const u32	partner = isSin ? (fast ? SOp_MathFunc::FastCos : SOp_MathFunc::Cos) : (fast ? SOp_MathFunc::FastSin : SOp_MathFunc::Sin);
				const u8	mine = isSin ? 1 : 2, theirs = isSin ? 2 : 1;
				// Only T itself of its family reads x: no earlier partner.
				if (TrigReaders(x) < 2)
					return Step_Next;
				// A partner reads x, so it comes after x's definition: the scan
				// starts there (the same first partner, without walking the
				// whole function before it).
				const u32	xd = m_Editor.GetDefiningInstruction(x);
				for (u32 q = xd < i ? xd + 1 : 0; q < i; ++q)
				{
					const SOp_Generic	&o = m_Fn.At(q);
					if (o.m_Opcode != Opcode_MathFunc1 || o.Operand(0) != x || (o.m_SubOp != combined && o.m_SubOp != partner))
						continue;
					if (o.m_SubOp == combined)
					{
						if (!RewriteSwizzle(t, o.m_Result, &mine, 1))
							return Step_Next;
						++m_Stats[SOptimizerStats::FoldedSwizzleChain];
						return Step_Again;
					}
					const CRegID	sc = m_Editor.InsertMathFunc1(q, o.m_Location, combined, x);
					if (!sc.Valid())
						return Step_Next;
					CountTrigReader(m_Editor.Entry(x));
					RewriteSwizzle(m_Fn.At(q + 1), sc, &theirs, 1);
					RewriteSwizzle(m_Fn.At(i + 1), sc, &mine, 1);
					++m_Stats[SOptimizerStats::FoldedSwizzleChain];
					return Step_Again;
				}
				return Step_Next;
			}
			const bool	isExp = f == SOp_MathFunc::Exp || f == SOp_MathFunc::FastExp, isExp2 = f == SOp_MathFunc::Exp2 || f == SOp_MathFunc::FastExp2;
			if (isExp || isExp2)
			{
				const u32	lg = isExp ? SOp_MathFunc::Log : SOp_MathFunc::Log2, fastLg = isExp ? SOp_MathFunc::FastLog : SOp_MathFunc::FastLog2;
				if (IsF1(d, lg, fastLg))
				{
					const CRegID	y = d->Operand(0);
					Rewrite(t, Opcode_MathFunc1, SOp_MathFunc::Abs, { y });
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Next;
				}
				if (Is(d, Opcode_MathOp, SOp_MathOp::Mul) && d->OperandCount() == 2)
				{
					const SOp_Generic	*l = Def(d->Operand(0));
					const CRegID		k = Resolve(d->Operand(1));
					if (IsF1(l, lg, fastLg) && k.IsConstant() && IsFloat(k))
					{
						const u32	*kl = Lanes(k);
						for (u32 j = 1; j < Dim(k); ++j)
							if (kl[j] != kl[0])
								return Step_Next;
						return PowerRule(i, l->Operand(0), R::Float(kl[0]), f == SOp_MathFunc::FastExp || f == SOp_MathFunc::FastExp2);
					}
				}
				return Step_Next;
			}
			if (((f == SOp_MathFunc::Log || f == SOp_MathFunc::FastLog) && IsF1(d, SOp_MathFunc::Exp, SOp_MathFunc::FastExp)) ||
				((f == SOp_MathFunc::Log2 || f == SOp_MathFunc::FastLog2) && IsF1(d, SOp_MathFunc::Exp2, SOp_MathFunc::FastExp2)))
			{
				Kill(i, d->Operand(0));
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Next;
			}
			if (f == SOp_MathFunc::Abs && Is(d, Opcode_MathFunc1, SOp_MathFunc::Sign))
			{
				if (!KillWithSplat(i, Resolve(x).TypeID(), OneBits(Resolve(x))))
					return Step_Next;
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Next;
			}
			return Step_Next;
		}

		EStep	SWalk::MathFunc2Rule(u32 i)
		{
			SOp_Generic	&t = m_Fn.At(i);
			const u32	f = t.m_SubOp;
			if (t.OperandCount() != 2)
				return Step_Next;
			if (f == SOp_MathFunc::Dot && Dim(Resolve(t.Operand(0))) == 1)
			{
				t.m_Opcode = Opcode_MathOp;
				t.m_SubOp = SOp_MathOp::Mul;
				++m_Stats[SOptimizerStats::CombinedMul];
				return Step_Again;
			}
			if (f == SOp_MathFunc::Dot && !IsFloat(t.m_Result))
			{
				// A dot with a one-hot constant picks one lane. Float lanes keep the
				// full sum: 0 times an infinity or NaN is not 0.
				const CRegID	a = Resolve(t.Operand(0)), b = Resolve(t.Operand(1));
				const CRegID	k = a.IsConstant() ? a : (b.IsConstant() ? b : CRegID());
				if (!k.Valid())
					return Step_Next;
				u32	hot = kInvalidIndex;
				for (u32 j = 0; j < Dim(k); ++j)
				{
					const u32	v = Lanes(k)[j];
					if (v == 1 && hot == kInvalidIndex)
						hot = j;
					else if (v != 0)
						return Step_Next;
				}
				const u8	c = u8(hot + 1);
				if (hot == kInvalidIndex || !RewriteSwizzle(t, k == a ? t.Operand(1) : t.Operand(0), &c, 1))
					return Step_Next;
				++m_Stats[SOptimizerStats::FoldedSwizzleChain];
				return Step_Again;
			}
			if (f != SOp_MathFunc::Min && f != SOp_MathFunc::Max)
				return Step_Next;
			const u32		dual = f == SOp_MathFunc::Min ? SOp_MathFunc::Max : SOp_MathFunc::Min;
			const CRegID	A = Resolve(t.Operand(0)), B = Resolve(t.Operand(1));
			if (A == B)
			{
				Kill(i, A);
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Next;
			}
			for (u32 side = 0; side < 2; ++side)
			{
				const SOp_Generic	*d = Def(side == 0 ? A : B);
				const CRegID		other = side == 0 ? B : A;
				if (!Is(d, Opcode_MathFunc2, f) || d->OperandCount() != 2)
					continue;
				const CRegID	p = Resolve(d->Operand(0)), q = Resolve(d->Operand(1));
				if (p != other && q != other)
					continue;
				const CRegID	rest = p == other ? q : p;
				if (IsFloat(t.m_Result))
				{
					// A NaN takes the second operand: op(op(y, x), x), op(x, op(x, y))
					// and op(x, op(y, x)) are the inner op exactly, in its order;
					// op(op(x, y), x) is NaN for a NaN x where op(x, y) is y.
					if (side == 0 && q != other)
						continue;
					const CRegID	d0 = d->Operand(0), d1 = d->Operand(1);
					Rewrite(t, Opcode_MathFunc2, f, { d0, d1 });
				}
				else
				{
					Rewrite(t, Opcode_MathFunc2, f, { other, rest });
					OrderAny(t);
				}
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Again;
			}
			for (u32 side = 0; side < 2; ++side)
			{
				const u32		dp = DefPos(side == 0 ? A : B);
				const CRegID	L = side == 0 ? B : A;
				if (dp == kInvalidIndex || !Is(&m_Fn.At(dp), Opcode_MathFunc2, dual) || m_Fn.At(dp).OperandCount() != 2)
					continue;
				// Readers counted when the walk began: T alone, or another one
				// confirmed by the scan.
				if (Readers(m_Fn.At(dp).m_Result) > 1 && m_Editor.IsResultUsedAfter(dp, i))
					return Step_Next;
				const CRegID	p = m_Fn.At(dp).Operand(0), q = m_Fn.At(dp).Operand(1);
				// clamp(x, lo, hi) is min(max(x, lo), hi) with a NaN taking the
				// second operand each time: min(max(p, q), L) is it exactly; the
				// mirrored min(L, max(p, q)) on floats only when neither L nor q
				// (hence nor the max) can be NaN, and L has no zero lane (on equal
				// values min answers its second operand: min(+0, -0) is -0).
				// max(min(p, q), L) is clamp(p, L, q) only where L <= q, and never
				// for a NaN p.
				if (f == SOp_MathFunc::Min ? side == 1 && IsFloat(t.m_Result) && !(NeverNaN(L) && NeverNaN(Resolve(q)) && NoZeroLane(L)) : !LowBelowHigh(L, Resolve(q)))
					continue;
				if (!(f == SOp_MathFunc::Min ? Rewrite(t, Opcode_MathFunc3, SOp_MathFunc3::Clamp, { p, q, L }) : Rewrite(t, Opcode_MathFunc3, SOp_MathFunc3::Clamp, { p, L, q })))
					return Step_Next;
				t.m_Aux = 1;
				++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
				return Step_Again;
			}
			return Step_Next;
		}

		EStep	SWalk::MathFunc3Rule(u32 i)
		{
			SOp_Generic	&t = m_Fn.At(i);
			if (t.OperandCount() != 3)
				return Step_Next;
			const CRegID	a = Resolve(t.Operand(0)), lo = Resolve(t.Operand(1)), hi = Resolve(t.Operand(2));
			if (t.m_SubOp == SOp_MathFunc3::Clamp && lo.IsConstant() && hi.IsConstant() && IsFloat(t.m_Result))
			{
				// saturate is min(max(x, +0), 1): a bound of -0 would answer -0
				// for x = +0.
				if (Near(lo, 0.0f) && Near(hi, 1.0f) && NoSignBit(lo))
				{
					Rewrite(t, Opcode_MathFunc1, SOp_MathFunc::Saturate, { t.Operand(0) });
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Again;
				}
				// clamp is min(max(x, lo), hi), and a NaN x takes the second operand
				// each time: with hi = +inf it is max(x, lo) for every x, also with
				// lo = -inf (NaN gives -inf, not x). With lo = -inf alone a NaN x
				// gives -inf where min(x, hi) gives hi: it stays.
				const bool	hiInf = AllLanes(hi, 0x7F800000u);
				if (hiInf)
				{
					const CRegID	x = t.Operand(0), bound = t.Operand(1);
					Rewrite(t, Opcode_MathFunc2, SOp_MathFunc::Max, { x, bound });
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Again;
				}
				return Step_Next;
			}
			if (t.m_SubOp == SOp_MathFunc3::Lerp && a.IsConstant())
			{
				// lerp(+0, y, t) is (y - 0) * t + 0 = y * t + 0 bit for bit; y * t
				// alone would keep a -0 that the + 0 makes +0 (and a -0 start
				// has no such form).
				if (AllLanes(a, 0u))
				{
					const CRegID	product = m_Editor.InsertMathOp(i, t.m_Location, SOp_MathOp::Mul, t.Operand(1), t.Operand(2));
					if (!product.Valid())
						return Step_Next;
					SOp_Generic	&nt = m_Fn.At(i + 1);
					const CRegID	zero = nt.Operand(0);
					OrderOperands(m_Fn.At(i));
					if (!Rewrite(nt, Opcode_MathOp, SOp_MathOp::Add, { product, zero }))
						return Step_Next;
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Again;
				}
				if (Near(a, 1.0f) && lo.IsConstant() && Near(lo, 0.0f))
				{
					const CRegID	one = Splat(lo.TypeID(), 0x3F800000u);
					if (!one.Valid())
						return Step_Next;
					Rewrite(t, Opcode_MathOp, SOp_MathOp::Sub, { one, t.Operand(2) });
					++m_Stats[SOptimizerStats::CombinedArithmeticFunc];
					return Step_Again;
				}
			}
			return Step_Next;
		}
	}
}
