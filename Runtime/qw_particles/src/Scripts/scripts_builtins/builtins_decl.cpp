/*
 * Builds value ranges for built-in declarations and gives optimiser hooks their tools for
 * inspecting and rewriting calls in the IR. A hook identifies the callee, then retargets the call,
 * drops operands or kills an instruction. To follow a value to its readers it asks for the
 * editor's cached reader index, which is a list sorted by register and rebuilt when the walk
 * restarts, the function changes or the counters move. The list can go stale within a walk, so a
 * hook that needs every reader checks that it is current before relying on it.
 */
#include "builtins_decl.h"

#include "kr_mem.h"

#include <algorithm>

namespace Flarewisp
{
	namespace BuiltinDecl
	{
		using namespace Compiler::IR;

		SValueRange	FloatRange(float lo, float hi, bool loIncluded, bool hiIncluded)
		{
			SValueRange	r = {};
			for (u32 i = 0; i < 4; ++i)
				r.SetLaneFloat(i, lo, hi, loIncluded, hiIncluded);
			return r;
		}

		SValueRange	IntRange(s32 lo, s32 hi)
		{
			SValueRange	r = {};
			for (u32 i = 0; i < 4; ++i)
				r.SetLaneInt(i, lo, hi);
			return r;
		}

		// The call's m_SubOp is an index into the module's external functions. The result points
		// into that table and is not a copy.
		const SCompilerIRExternalFunction	*CalledFunction(const CCompilerIR &ir, const SOp_Generic &op)
		{
			if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp >= ir.ExternalFunctions().Count())
				return nullptr;
			return &ir.ExternalFunctions()[op.m_SubOp];
		}

		bool	CallsName(const CCompilerIR &ir, const SOp_Generic &op, CStringView name)
		{
			const SCompilerIRExternalFunction	*f = CalledFunction(ir, op);
			return f != nullptr && f->m_Name.ToStringView() == name;
		}

		u32		FindFunctionByName(const CCompilerIR &ir, CStringId name, u32 paramCount, s32 firstArgType)
		{
			const TMemoryView<const SCompilerIRExternalFunction>	functions = ir.ExternalFunctions();
			for (u32 i = 0; i < functions.Count(); ++i)
			{
				const SCompilerIRExternalFunction	&f = functions[i];
				// The argument count is tested before the first argument is read. With paramCount
				// 0, a firstArgType other than -2 therefore matches nothing.
				if (f.m_Name == name && f.m_Arguments.Count() == paramCount &&
					(firstArgType == -2 || (paramCount != 0 && f.m_Arguments[0].m_Type == firstArgType)))
					return i;
			}
			return kInvalidIndex;
		}

		// The index and the name word must change together, since both describe the callee. The
		// function index isn't checked, so a kInvalidIndex from FindFunctionByName must be caught
		// by the caller. Operands are left alone.
		void	Retarget(SOp_Generic &op, const CCompilerIR &ir, u32 function)
		{
			op.m_SubOp = function;
			op.m_NameWord = ir.ExternalFunctions()[function].m_Name.Id();
		}

		void	RemoveOperand(SOp_Generic &op, u32 index)
		{
			const u32	count = op.m_Operands.Count();
			if (index >= count)
				return;
			// Removing index 1 of a, b, c copies c down to give a, c, c, and the last one is then
			// popped. Writing i + 1 < count avoids a subtraction on an unsigned count.
			for (u32 i = index; i + 1 < count; ++i)
				op.m_Operands[i] = op.m_Operands[i + 1];
			op.m_Operands.PopBack();
		}

		//----------------------------------------------------------------------------

		CReaderIndex	*CReaderIndex::Of(CCompilerIRFunctionEditor &editor, u32 position)
		{
			// The cast is unchecked, so the editor's callback cache must hold a CReaderIndex or
			// nothing.
			CReaderIndex	*index = static_cast<CReaderIndex*>(editor.CallbackCache());
			if (index == nullptr)
			{
				index = Mem::New<CReaderIndex>();
				if (index == nullptr)
					return nullptr;
				editor.SetCallbackCache(index);
			}
			const CFunction	*fn = editor.Function();
			if (fn == nullptr)
				return nullptr;
			// With a valid index last used at 12, a call at 12 or 15 continues the walk, while one
			// at 5 starts a new walk and rebuilds. The m_Valid test matters for a first call at
			// position 0, which equals the initial m_LastPosition.
			const bool	sameWalk = position > index->m_LastPosition || (position == index->m_LastPosition && index->m_Valid);
			index->m_LastPosition = position;
			if (index->m_Valid && sameWalk && index->m_Function == fn && index->m_Version == _Version(editor))
				return index;
			return index->_Build(editor) ? index : nullptr;
		}

		u64		CReaderIndex::_Version(const CCompilerIRFunctionEditor &editor)
		{
			// The counters of every stage but the inline-call walk's own rules.
			u64	sum = 0;
			for (u32 c = SOptimizerStats::CanonMathBinop; c < SOptimizerStats::Total; ++c)
			{
				switch (c)
				{
				case SOptimizerStats::CombinedAdd: case SOptimizerStats::CombinedArithmeticFunc: case SOptimizerStats::CombinedDivMul:
				case SOptimizerStats::CombinedMul: case SOptimizerStats::CombinedSub: case SOptimizerStats::FoldedSwizzleChain:
				case SOptimizerStats::KilledIdentityOp: case SOptimizerStats::KilledUselessConvert: case SOptimizerStats::KilledUselessSelect:
				case SOptimizerStats::KilledUselessVct: case SOptimizerStats::Other:
					continue;
				default:
					// Multiplying before adding makes the counter's place matter: for two
					// neighbouring counters, 1 then 0 gives 1000003, but 0 then 1 gives 1.
					// Unsigned wrap-around is harmless, as versions are only compared for
					// equality.
					sum = sum * 1000003u + editor.Stats()[c];
				}
			}
			return sum;
		}

		bool	CReaderIndex::_Build(CCompilerIRFunctionEditor &editor)
		{
			// Stays false until the list is complete and sorted, so a build that stops on a failed
			// PushBack is retried at the next call.
			m_Valid = false;
			m_Readers.Clear();
			const CFunction	&fn = *editor.Function();
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode == Opcode_NOP)
					continue;
				for (u32 i = 0; i < op.OperandCount(); ++i)
				{
					const CRegID	r = editor.ResolveRegister(op.m_Operands[i]);
					if (r.Valid() && !r.IsConstant() && m_Readers.PushBack(SReader{ r.Value(), fn.SlotAt(p) }) == kInvalidIndex)
						return false;
				}
			}
			// Readers() searches by halves and needs the registers in ascending order.
			std::sort(m_Readers.begin(), m_Readers.end(), [](const SReader &a, const SReader &b)
			{
				return a.m_Register != b.m_Register ? a.m_Register < b.m_Register : a.m_Slot < b.m_Slot;
			});
			m_Function = &fn;
			m_Version = _Version(editor);
			m_Valid = true;
			return true;
		}

		// The alias is made before the result is cleared, and only when the two registers resolve
		// differently. The instruction keeps its slot as a no-op, so slots stored in a
		// CReaderIndex still point to the same places.
		void	KillSlot(CCompilerIRFunctionEditor &editor, u32 slot, CRegID replacement)
		{
			SOp_Generic		&op = editor.Function()->AtSlot(slot);
			const CRegID	result = op.m_Result;
			if (result.Valid() && replacement.Valid() && editor.ResolveRegister(replacement) != editor.ResolveRegister(result))
				editor.AliasRegister(result, replacement, true);
			op.m_Opcode = Opcode_NOP;
			op.m_Result = CRegID();
		}

		// Pass a resolved register, as the list is keyed that way. For registers 3, 5, 5, 9 and
		// key 5, the searches stop at 1 and 3, giving two entries. The view points into m_Readers
		// and doesn't survive a rebuild.
		TMemoryView<const CReaderIndex::SReader>	CReaderIndex::Readers(CRegID reg) const
		{
			const SReader	*begin = m_Readers.Data();
			const SReader	*end = begin + m_Readers.Count();
			const u64		key = reg.Value();
			const SReader	*lo = std::lower_bound(begin, end, key, [](const SReader &r, u64 k) { return r.m_Register < k; });
			const SReader	*hi = std::upper_bound(lo, end, key, [](u64 k, const SReader &r) { return k < r.m_Register; });
			return TMemoryView<const SReader>(lo, u32(hi - lo));
		}

		bool	CReaderIndex::Current(const CCompilerIRFunctionEditor &editor, CRegID reg) const
		{
			const CFunction	*fn = editor.Function();
			if (fn == nullptr || fn != m_Function)
				return false;
			const CRegID	r = editor.ResolveRegister(reg);
			const TMemoryView<const SReader>	readers = Readers(r);
			if (readers.Count() == 0)
				return false;
			for (const SReader &reader : readers)
			{
				const SOp_Generic	&op = fn->AtSlot(reader.m_Slot);
				bool	reads = false;
				// A no-op ends the loop at once with reads false, so one killed reader makes the
				// whole list count as stale.
				for (u32 i = 0; op.m_Opcode != Opcode_NOP && i < op.OperandCount() && !reads; ++i)
					reads = editor.ResolveRegister(op.m_Operands[i]) == r;
				if (!reads)
					return false;
			}
			return true;
		}
	}
}
