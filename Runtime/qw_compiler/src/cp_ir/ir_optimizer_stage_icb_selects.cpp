// ICB's rules that move conversions, swizzles and operations across selects
// and masks: a conversion of a masked value converts the value first, a
// narrowing swizzle of a select narrows the select's operands, an operation
// on a select of two constants is applied to both constants, and a select of
// widened operands selects before widening.
#include "ir_icb_internal.h"

namespace Flarewisp
{
	using namespace Compiler::IR;
	using namespace ICBInternal;

	namespace
	{
		u32		ClassOf(CRegID r)
		{
			const u32	m = r.MetaType();
			return m < MetaType_Normal ? u32(MetaType_Normal) : m;
		}

		// Operations whose lanes mix: a select with a per-lane mask does not
		// commute with them.
		bool	MixesLanes(u32 opcode, u32 code)
		{
			if (opcode != Opcode_MathFunc1 && opcode != Opcode_MathFunc2)
				return false;
			switch (code)
			{
			case SOp_MathFunc::Length: case SOp_MathFunc::Normalize: case SOp_MathFunc::SinCos: case SOp_MathFunc::Dot:
			case SOp_MathFunc::Cross: case SOp_MathFunc::FastLength: case SOp_MathFunc::FastNormalize: case SOp_MathFunc::FastSinCos:
			case SOp_MathFunc::All: case SOp_MathFunc::Any: case SOp_MathFunc::HAdd: case SOp_MathFunc::HMul:
			case SOp_MathFunc::HMin: case SOp_MathFunc::HMax:
				return true;
			default:
			{
				const SOp_MathFunc::SFuncDesc	*desc = SOp_MathFunc::GetFuncDesc(code);
				return desc == nullptr || (desc->m_Flags & (SOp_MathFunc::Prop_Reduction | SOp_MathFunc::Prop_SinCos)) != 0;
			}
			}
		}

		bool	SameSwizzle(const SOp_Generic &x, const SOp_Generic &y)
		{
			if (x.m_LaneCount != y.m_LaneCount)
				return false;
			for (u32 j = 0; j < x.m_LaneCount; ++j)
				if (x.m_Lanes[j] != y.m_Lanes[j])
					return false;
			return true;
		}
	}

	namespace ICBInternal
	{
		CRegID	SWalk::InsertCopyWith(u32 position, u32 source, u32 operand, CRegID replacement)
		{
			const SCompilerLocation	loc = m_Fn.At(source).m_Location;
			if (m_Editor.InsertOp(position, loc, Opcode_NOP) == kInvalidIndex)
				return CRegID();
			const SOp_Generic	&src = m_Fn.At(source >= position ? source + 1 : source);
			SOp_Generic			&op = m_Fn.At(position);
			u32					meta = MetaType_Normal;
			bool				ok = true;
			for (u32 k = 0; k < src.OperandCount() && ok; ++k)
			{
				const CRegID	r = k == operand ? replacement : src.m_Operands[k];
				meta = ClassOf(r) > meta ? ClassOf(r) : meta;
				ok = op.AppendOperand(r);
			}
			const CRegID	result = ok ? m_Editor.NewRegister(meta, src.m_Result.TypeID(), position) : CRegID();
			if (!result.Valid())
			{
				op.m_Operands.Clear();
				return CRegID();
			}
			op.m_Aux = src.m_Aux;
			op.m_NameWord = src.m_NameWord;
			op.m_ExternalIndex = src.m_ExternalIndex;
			op.m_SubOp = src.m_SubOp;
			op.m_LaneCount = src.m_LaneCount;
			for (u32 j = 0; j < 4; ++j)
				op.m_Lanes[j] = src.m_Lanes[j];
			op.m_Streamed = src.m_Streamed;
			op.m_Dependency = src.m_Dependency;
			op.m_Result = result;
			op.m_Opcode = src.m_Opcode;
			return result;
		}

		// conv(v & m) with m a boolean mask: the mask keeps all bits of a lane
		// or none, and a converted zero has no bit set, so the conversion can
		// read v itself; the masked bits are then read as the conversion's type.
		EStep	SWalk::ConvertPastMask(u32 i)
		{
			const SOp_Generic	&t = m_Fn.At(i);
			const u32			dpos = DefPos(t.Operand(0));
			if (dpos == kInvalidIndex)
				return Step_Next;
			const SOp_Generic	&d = m_Fn.At(dpos);
			if (d.m_SubOp != SOp_MathOp::And || d.OperandCount() != 2)
				return Step_Next;
			const CRegID	a = Resolve(d.Operand(0)), b = Resolve(d.Operand(1));
			if (!a.Valid() || !b.Valid())
				return Step_Next;
			const bool		aMask = Compiler::IsBoolType(a.TypeID()), bMask = Compiler::IsBoolType(b.TypeID());
			if (aMask == bMask)
				return Step_Next;
			const CRegID	v = aMask ? b : a;
			const s32		R = t.m_Result.TypeID(), vt = v.TypeID();
			// The masked value must be the and's own value, and the converted
			// bits must fit it lane for lane.
			if (d.m_Result.TypeID() != vt || Compiler::IsBoolType(R) || Compiler::DimensionOf(R) != Compiler::DimensionOf(vt) ||
				Compiler::BaseTypeDesc(R).m_Size != Compiler::BaseTypeDesc(vt).m_Size)
				return Step_Next;
			const SCompilerLocation	loc = t.m_Location;
			const CRegID	cv = m_Editor.InsertTypeConverter(i, loc, v, R);
			if (!cv.Valid())
				return Step_Next;
			const CRegID	rv = m_Editor.InsertReinterpret(i + 1, loc, cv, vt);
			if (!rv.Valid())
				return Step_Next;
			// The value first: the and takes its type.
			const CRegID	masked = m_Editor.InsertMathOp(i + 2, loc, SOp_MathOp::And, rv, aMask ? a : b);
			if (!masked.Valid() || !Rewrite(m_Fn.At(i + 3), Opcode_Reinterpret, kInvalidIndex, { masked }))
				return Step_Next;
			++m_Stats[SOptimizerStats::KilledUselessConvert];
			return Step_Again;
		}

		// swizzle(select(a, b, m)) taking fewer lanes than the select has: the
		// select works on the swizzled operands, when no one else reads it.
		EStep	SWalk::SelectOutOfSwizzle(u32 i)
		{
			const SOp_Generic	&t = m_Fn.At(i);
			const CRegID		s = t.Operand(0);
			const u32			wpos = DefPos(s);
			if (wpos == kInvalidIndex || m_Fn.At(wpos).OperandCount() != 3 || Dim(s) <= Dim(t.m_Result))
				return Step_Next;
			if (m_Editor.IsResultUsedAfter(wpos, i))
				return Step_Next;
			u8					picked[4];
			for (u32 j = 0; j < 4; ++j)
				picked[j] = t.m_Lanes[j];
			const TMemoryView<const u8>	lanes(picked, t.m_LaneCount);
			const SOp_Generic	&w = m_Fn.At(wpos);
			const SCompilerLocation	loc = w.m_Location;
			const CRegID		a = w.Operand(0), b = w.Operand(1), m = w.Operand(2);
			const u32			oldMeta = w.m_Result.MetaType();
			const CRegID		sa = m_Editor.InsertSwizzle(wpos, loc, a, lanes);
			if (!sa.Valid())
				return Step_Next;
			const CRegID		sb = m_Editor.InsertSwizzle(wpos + 1, loc, b, lanes);
			if (!sb.Valid())
				return Step_Next;
			u32		at = wpos + 2;
			CRegID	sm = m;
			if (Dim(Resolve(m)) != 1 && !(sm = m_Editor.InsertSwizzle(at++, loc, m, lanes)).Valid())
				return Step_Next;
			const CRegID	narrowed = m_Editor.NewRegister(oldMeta, sa.TypeID(), at);
			SOp_Generic		&nw = m_Fn.At(at);
			if (!narrowed.Valid() || !Rewrite(nw, Opcode_Select, nw.m_SubOp, { sa, sb, sm }))
				return Step_Next;
			nw.m_Result = narrowed;
			Kill(i + (at - wpos), narrowed);
			++m_Stats[SOptimizerStats::KilledUselessConvert];
			return Step_Next;
		}

		// An operation whose only varying operand is a select of two constants:
		// applied to each constant (folded later), then selected.
		EStep	SWalk::SinkSelect(u32 i)
		{
			const SOp_Generic	&t = m_Fn.At(i);
			const CRegID		r = t.m_Result;
			u32					upos = kInvalidIndex, operand = 0;
			if (!r.Valid() || !Resolve(t.Operand(2)).Valid())
				return Step_Next;
			for (u32 p = i + 1; p < m_Fn.Count(); ++p)
			{
				const SOp_Generic	&o = m_Fn.At(p);
				if (o.m_Opcode == Opcode_NOP)
					continue;
				for (u32 k = 0; k < o.OperandCount(); ++k)
				{
					if (Resolve(o.m_Operands[k]) != r)
						continue;
					if (upos != kInvalidIndex)
						return Step_Next;
					upos = p;
					operand = k;
				}
			}
			if (upos == kInvalidIndex)
				return Step_Next;
			const SOp_Generic	&u = m_Fn.At(upos);
			if (u.m_Opcode != Opcode_MathOp && u.m_Opcode != Opcode_MathFunc1 && u.m_Opcode != Opcode_MathFunc2 && u.m_Opcode != Opcode_MathFunc3)
				return Step_Next;
			for (u32 k = 0; k < u.OperandCount(); ++k)
				if (k != operand && !Resolve(u.m_Operands[k]).IsConstant())
					return Step_Next;
			const CRegID	a = Resolve(t.Operand(0)), b = Resolve(t.Operand(1)), m = t.Operand(2);
			// A per-lane mask commutes only with lane-by-lane operations.
			if (Dim(Resolve(m)) != 1 && (MixesLanes(u.m_Opcode, u.m_SubOp) || Dim(u.m_Result) != Dim(r)))
				return Step_Next;
			const SCompilerLocation	loc = u.m_Location;
			const CRegID	ua = InsertCopyWith(upos, upos, operand, a);
			if (!ua.Valid())
				return Step_Next;
			const CRegID	ub = InsertCopyWith(upos + 1, upos + 1, operand, b);
			if (!ub.Valid())
				return Step_Next;
			const CRegID	sel = m_Editor.InsertSelect(upos + 2, loc, ua, ub, m);
			if (!sel.Valid())
				return Step_Next;
			Kill(i, CRegID());
			Kill(upos + 3, sel);
			++m_Stats[SOptimizerStats::Other];
			return Step_Next;
		}

		// select(swizzle(a, C), swizzle(b, C), mask) with widening swizzles:
		// the select runs on the narrow sources, its result is widened once.
		EStep	SWalk::WidenedSelect(u32 i)
		{
			const SOp_Generic	&t = m_Fn.At(i);
			const SOp_Generic	*x = Def(t.Operand(0)), *y = Def(t.Operand(1)), *z = Def(t.Operand(2));
			if (x == nullptr || y == nullptr || z == nullptr || x->m_Opcode != Opcode_VectorSwizzler || y->m_Opcode != Opcode_VectorSwizzler ||
				!SameSwizzle(*x, *y))
				return Step_Next;
			const CRegID	sa = Resolve(x->Operand(0)), sb = Resolve(y->Operand(0));
			const u32		n = Dim(sa);
			if (sa.TypeID() != sb.TypeID() || n >= x->m_LaneCount)
				return Step_Next;
			CRegID			mask;
			if (z->m_Opcode == Opcode_VectorSwizzler && SameSwizzle(*x, *z) && Dim(Resolve(z->Operand(0))) == n)
				mask = Resolve(z->Operand(0));
			else if (Dim(z->m_Result) == 1)
				mask = Resolve(t.Operand(2));
			else
				return Step_Next;
			u8				lanes[4];
			const u32		count = x->m_LaneCount;
			for (u32 j = 0; j < count; ++j)
				lanes[j] = x->m_Lanes[j];
			const CRegID	sel = m_Editor.InsertSelect(i, t.m_Location, sa, sb, mask);
			if (!sel.Valid() || !RewriteSwizzle(m_Fn.At(i + 1), sel, lanes, count))
				return Step_Next;
			++m_Stats[SOptimizerStats::KilledUselessSelect];
			return Step_Again;
		}
	}
}
