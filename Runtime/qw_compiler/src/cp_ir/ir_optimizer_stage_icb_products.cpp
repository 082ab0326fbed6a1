// ICB's rules over products: a factor shared by two added products is
// taken out, abs(x) meeting sign(x) inside a product gives x back, and a
// constant added before a product by a constant is multiplied apart.
#include "ir_icb_internal.h"

namespace Flarewisp
{
	using namespace Compiler::IR;
	using namespace ICBInternal;
	namespace R = Compiler::ScalarRules;

	namespace
	{
		bool	IsMul(const SOp_Generic *d) { return d != nullptr && d->m_Opcode == Opcode_MathOp && d->m_SubOp == SOp_MathOp::Mul && d->OperandCount() == 2; }
		bool	IsF1(const SOp_Generic *d, u32 f) { return d != nullptr && d->m_Opcode == Opcode_MathFunc1 && d->m_SubOp == f && d->OperandCount() == 1; }
	}

	namespace ICBInternal
	{
		// x*u + x*v (the shared factor on either side of each product) is
		// x*(u + v): exact on integers, on floats only where the sum keeps the
		// NaN of an infinite x.
		bool	SWalk::SharedFactor(u32 i)
		{
			const SOp_Generic	&t = m_Fn.At(i);
			const CRegID		A = Resolve(t.Operand(0)), B = Resolve(t.Operand(1));
			const SOp_Generic	*dA = Def(A), *dB = Def(B);
			if (A == B || !IsMul(dA) || !IsMul(dB))
				return false;
			const CRegID	fa[2] = { Resolve(dA->Operand(0)), Resolve(dA->Operand(1)) };
			const CRegID	fb[2] = { Resolve(dB->Operand(0)), Resolve(dB->Operand(1)) };
			for (u32 ja = 0; ja < 2; ++ja)
				for (u32 jb = 0; jb < 2; ++jb)
				{
					const CRegID	g = fa[ja], u = fa[1 - ja], v = fb[1 - jb];
					if (!g.Valid() || g != fb[jb] || !u.Valid() || !v.Valid())
						continue;
					if (u.TypeID() != v.TypeID())
						return false;
					// Floats: only constant factors of one sign (see FactorKeepsNaN).
					if (IsFloat(u))
					{
						if (!u.IsConstant() || !v.IsConstant())
							return false;
						for (u32 l = 0; l < Dim(u); ++l)
							if (!FactorKeepsNaN(R::Float(Lanes(u)[l]), R::Float(Lanes(v)[l])))
								return false;
					}
					// A factor of lower class than the sum, not defined by any
					// instruction, would be distributed back over the sum.
					const s32	hi = Rank(u) > Rank(v) ? Rank(u) : Rank(v);
					if (DefPos(g) == kInvalidIndex && Rank(g) < hi && Rank(u) != Rank(v))
						return false;
					const bool		uFirst = Rank(u) >= Rank(v);
					const CRegID	sum = m_Editor.InsertMathOp(i, t.m_Location, SOp_MathOp::Add, uFirst ? u : v, uFirst ? v : u);
					if (!sum.Valid())
						return false;
					SOp_Generic		&nt = m_Fn.At(i + 1);
					if (!Rewrite(nt, Opcode_MathOp, SOp_MathOp::Mul, { g, sum }))
						return false;
					OrderOperands(nt);
					return true;
				}
			return false;
		}

		// abs(x) * (sign(x) * q), sign(x) * (abs(x) * q) and their mirrors are
		// x * q: sign is ±1 by the sign bit, so the product is exact.
		bool	SWalk::AbsTimesSignedProduct(u32 i)
		{
			SOp_Generic		&t = m_Fn.At(i);
			const s32		type = t.m_Result.TypeID();
			for (u32 side = 0; side < 2; ++side)
			{
				const SOp_Generic	*f = Def(t.Operand(side)), *p = Def(t.Operand(1 - side));
				if (!IsMul(p) || !(IsF1(f, SOp_MathFunc::Abs) || IsF1(f, SOp_MathFunc::Sign)))
					continue;
				const CRegID	x = Resolve(f->Operand(0));
				const u32		partner = f->m_SubOp == SOp_MathFunc::Abs ? SOp_MathFunc::Sign : SOp_MathFunc::Abs;
				for (u32 k = 0; k < 2; ++k)
				{
					const SOp_Generic	*g = Def(p->Operand(k));
					const CRegID		q = Resolve(p->Operand(1 - k));
					if (!IsF1(g, partner) || Resolve(g->Operand(0)) != x || x.TypeID() != type || q.TypeID() != type)
						continue;
					if (!Rewrite(t, Opcode_MathOp, SOp_MathOp::Mul, { x, q }))
						return false;
					OrderOperands(t);
					return true;
				}
			}
			return false;
		}

		// (x + k1) * k2 with constants k1, k2: x * k2 + (k1 * k2).
		EStep	SWalk::DistributeAddedConstant(u32 i)
		{
			const SOp_Generic	&t = m_Fn.At(i);
			const CRegID		B = Resolve(t.Operand(1));
			const u32			dpos = DefPos(t.Operand(0));
			if (!B.IsConstant() || dpos == kInvalidIndex)
				return Step_Next;
			const SOp_Generic	&d = m_Fn.At(dpos);
			if (d.m_Opcode != Opcode_MathOp || d.m_SubOp != SOp_MathOp::Add || d.OperandCount() != 2)
				return Step_Next;
			const CRegID	k1 = Resolve(d.Operand(1));
			if (!k1.IsConstant() || k1.TypeID() != B.TypeID() || Resolve(d.Operand(0)).TypeID() != B.TypeID())
				return Step_Next;
			// On floats k2 must be positive and finite: where x + k1 is 0 the
			// product is a zero with k2's sign but the sum of products +0, and a
			// zero or infinite k2 gives the products' sum another sign or NaN.
			if (IsFloat(B))
			{
				for (u32 l = 0; l < Dim(B); ++l)
				{
					const float	kv = R::Float(Lanes(B)[l]);
					if (!(kv > 0.0f && kv < INFINITY))
						return Step_Next;
				}
			}
			u32			out[4];
			const u32	*x = Lanes(k1), *y = Lanes(B);
			for (u32 l = 0; l < 4; ++l)
				out[l] = IsFloat(k1) ? R::Bits(R::Float(x[l]) * R::Float(y[l])) : x[l] * y[l];
			const CRegID	k = Constant(k1.TypeID(), out);
			if (!k.Valid())
				return Step_Next;
			const SCompilerLocation	loc = t.m_Location, dloc = d.m_Location;
			const CRegID	product = m_Editor.InsertMathOp(dpos + 1, loc, SOp_MathOp::Mul, d.Operand(0), t.Operand(1));
			if (!product.Valid())
				return Step_Next;
			SOp_Generic	&nt = m_Fn.At(i + 1);
			if (!Rewrite(nt, Opcode_MathOp, SOp_MathOp::Add, { product, k }))
				return Step_Next;
			nt.m_Location = dloc;
			++m_Stats[SOptimizerStats::CombinedMul];
			return Step_Follow;
		}
	}
}
