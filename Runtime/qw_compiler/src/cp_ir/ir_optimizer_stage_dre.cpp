// DRE: tracks which lanes of every register are read, replaces what feeds
// only unread lanes by zeros, and narrows lane-wise instructions whose result
// is read only in part, through swizzles.
#include "cp_ir_function_editor.h"
#include "cp_ir_ops.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		constexpr u8	kAllLanes = 15;
		// Above the lane mask, while narrowing: an instruction after the one
		// the walk stands on, other than a swizzle, reads the register.
		constexpr u8	kReadOtherThanSwizzle = 16;

		u32		Dim(CRegID r) { return r.Valid() ? Compiler::DimensionOf(r.TypeID()) : 0u; }
		u32		FullMask(u32 dim) { return (1u << (dim > 4 ? 4 : dim)) - 1; }

		bool	IsLaneWise(const SOp_Generic &op)
		{
			switch (op.m_Opcode)
			{
			case Opcode_DisableOpts:
			case Opcode_Debug:
			case Opcode_Reinterpret:
			case Opcode_TypeConverter:
				return true;
			case Opcode_MathOp:
			case Opcode_MathFunc1:
			case Opcode_MathFunc2:
			case Opcode_MathFunc3:
			{
				if (op.m_Opcode == Opcode_MathFunc2 && op.m_SubOp == SOp_MathFunc::Cross)
					return false;
				// Reductions and sincos mix lanes; so does any operand of another width.
				if (op.m_Opcode != Opcode_MathOp && op.m_Opcode != Opcode_MathFunc3)
				{
					const u32	flags = SOp_MathFunc::GetFuncDesc(op.m_SubOp)->m_Flags;
					if ((flags & (SOp_MathFunc::Prop_Reduction | SOp_MathFunc::Prop_SinCos)) != 0 || op.m_SubOp == SOp_MathFunc::Normalize ||
						op.m_SubOp == SOp_MathFunc::FastNormalize)
						return false;
				}
				const u32	dim = Dim(op.m_Result);
				for (u32 i = 0; i < op.OperandCount(); ++i)
				{
					if (Dim(op.m_Operands[i]) != dim)
						return false;
				}
				return true;
			}
			default:
				return false;
			}
		}
	}

	void	CCompilerIRFunctionEditor::DRE()
	{
		QW_PROFILE_SCOPE("DRE");
		if (m_Function == nullptr)
			return;
		_ClearMarks();
		CFunction	&fn = *m_Function;
		auto		markOf = [this](CRegID r) -> u8 { const SRegisterEntry *e = Entry(ResolveRegister(r)); return e != nullptr ? e->m_Mark : 0; };
		auto		addMark = [this](CRegID r, u32 mask) { SRegisterEntry *e = Entry(ResolveRegister(r)); if (e != nullptr) e->m_Mark = u8(e->m_Mark | mask); };

		// Lanes read, from the last instruction back.
		for (u32 p = fn.Count(); p-- > 0; )
		{
			SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_NOP)
				continue;
			const u32	m = op.m_Result.Valid() ? markOf(op.m_Result) : 0u;
			if (op.m_Opcode == Opcode_StoreToExternal || op.m_Opcode == Opcode_FunctionCall)
			{
				for (u32 i = 0; i < op.OperandCount(); ++i)
					addMark(op.m_Operands[i], kAllLanes);
			}
			else if (op.m_Opcode == Opcode_VectorConstructor)
			{
				u32	lane = 0;
				for (u32 i = 0; i < op.OperandCount(); ++i)
				{
					const CRegID	src = op.m_Operands[i];
					const u32		dim = Dim(src);
					const u32		lanes = FullMask(dim) << lane;
					lane += dim;
					if (!src.Valid())
						continue;
					if ((lanes & m) != 0)
					{
						addMark(src, kAllLanes);
						continue;
					}
					// Nothing reads what this operand feeds: a zero of its type does.
					const CRegID	resolved = ResolveRegister(src);
					if (resolved.IsConstant() && m_IR != nullptr && resolved.Index() < m_IR->ConstantCount())
					{
						const u32	*c = m_IR->Constants()[resolved.Index()].m_Lanes;
						if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0)
							continue;
					}
					static const u8	kZero[16] = {};
					const CRegID	zero = NewConstant(src.TypeID(), kZero, 16);
					if (!zero.Valid())
						continue;
					op.m_Operands[i] = zero;
					++m_Stats[SOptimizerStats::ClearedVectComponent];
				}
			}
			else if (op.m_Opcode == Opcode_VectorSwizzler)
			{
				u32	needed = 0;
				for (u32 k = 0; k < op.m_LaneCount && k < 4; ++k)
				{
					const u32	code = op.m_Lanes[k];
					if ((m & (1u << k)) != 0)
					{
						if (code >= 1 && code <= 4)
							needed |= 1u << (code - 1);
					}
					else if (code != 5)
					{
						op.m_Lanes[k] = 5;
						++m_Stats[SOptimizerStats::ClearedVectComponent];
					}
				}
				if (op.OperandCount() != 0)
					addMark(op.m_Operands[0], needed);
			}
			else if (op.m_Opcode == Opcode_MathFunc2 && op.m_SubOp == SOp_MathFunc::Cross)
			{
				u32	needed = 0;
				if ((m & 1u) != 0)
					needed |= 6u;
				if ((m & 2u) != 0)
					needed |= 5u;
				if ((m & 4u) != 0)
					needed |= 3u;
				for (u32 i = 0; i < op.OperandCount(); ++i)
					addMark(op.m_Operands[i], needed);
			}
			else if (m != 0)
			{
				const u32	mask = IsLaneWise(op) ? m : kAllLanes;
				for (u32 i = 0; i < op.OperandCount(); ++i)
					addMark(op.m_Operands[i], mask);
			}
		}

		// Narrowing of lane-wise instructions read only through swizzles. The
		// walk marks what each instruction reads once it has left it, as the
		// narrowing left it, so what the instructions after this one read is
		// known without a scan. A narrowing reads its old operands through
		// swizzles only, and its alias redirects the readers of a result
		// already walked past to a swizzle's result: neither is asked about
		// again, so the marks stay exact.
		u32	left = kInvalidIndex;	// slot of the instruction walked past last
		for (u32 p = fn.Count(); p-- > 0; )
		{
			if (left != kInvalidIndex)
			{
				const SOp_Generic	&r = fn.AtSlot(left);
				for (u32 i = 0; r.m_Opcode != Opcode_NOP && r.m_Opcode != Opcode_VectorSwizzler && i < r.OperandCount(); ++i)
					addMark(r.m_Operands[i], kReadOtherThanSwizzle);
			}
			// Slots stay with their instructions when swizzles are inserted around.
			left = fn.SlotAt(p);
			SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_NOP || !op.m_Result.Valid() || !IsLaneWise(op))
				continue;
			const CRegID	f = op.m_Result;
			if (ResolveRegister(f) != f)
				continue;
			const s32		type = f.TypeID();
			const u32		dim = Dim(f);
			if (type == BaseType_Double || type == BaseType_Quaternion || dim < 2 || dim > 4)
				continue;
			const u32	full = FullMask(dim);
			const u32	read = markOf(f) & full;
			if (read == 0 || read == full || (markOf(f) & kReadOtherThanSwizzle) != 0)
				continue;

			u8	pick[4];
			u8	map[4];
			u32	count = 0;
			for (u32 l = 0; l < dim; ++l)
			{
				if ((read & (1u << l)) != 0)
				{
					pick[count] = u8(l + 1);
					map[l] = u8(++count);
				}
				else
					map[l] = 5;
			}
			const SCompilerLocation	location = op.m_Location;
			const s32				narrowType = Compiler::VectorTypeOf(type, count).m_TypeID;
			// Everything is made first; the instruction changes only when it all exists.
			const CRegID	narrowed = NewRegister(f.MetaType(), narrowType, p);
			if (!narrowed.Valid())
				continue;
			CRegID	sources[4];
			u32		sourceCount = op.OperandCount() < 4 ? op.OperandCount() : 4;
			u32		at = p;
			bool	ok = op.OperandCount() <= 4;
			for (u32 i = 0; i < sourceCount && ok; ++i)
			{
				const CRegID	src = ResolveRegister(fn.At(at).m_Operands[i]);
				sources[i] = src;
				if (!src.Valid())
					continue;
				sources[i] = InsertSwizzle(at, location, src, TMemoryView<const u8>(pick, count));
				ok = sources[i].Valid();
				++at;	// the instruction moved down by the swizzle
			}
			if (!ok)
				continue;
			const u32		after = at + 1;
			const CRegID	widened = InsertSwizzle(after, location, narrowed, TMemoryView<const u8>(map, dim));
			if (!widened.Valid() || widened.TypeID() != type || !AliasRegister(f, widened, false))
				continue;
			SOp_Generic	&s = fn.At(at);
			for (u32 i = 0; i < sourceCount; ++i)
			{
				if (sources[i].Valid())
				{
					s.m_Operands[i] = sources[i];
					addMark(sources[i], kAllLanes);
				}
			}
			s.m_Result = narrowed;
			addMark(narrowed, kAllLanes);
			if (SRegisterEntry *e = Entry(widened))
				e->m_Mark = u8(read);
			++m_Stats[SOptimizerStats::ClearedVectComponent];
		}
	}
}
