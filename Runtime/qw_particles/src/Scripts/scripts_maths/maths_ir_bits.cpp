// Narrowing of bit reversals: a reversal whose result is only shifted right
// by constants never shows its low bits, so a reversal of fewer bits with
// smaller shifts gives the same values.
//
// Shift counts follow the VM, which uses the low five bits of the count: a
// constant count outside 0 to 31 is not a plain shift, and such a reader
// leaves the call as it is.
//
// Every reader must be known, and the editor keeps no list of them: the
// readers are looked for in a window after the call. A call whose window
// ends before the function does stays as it is, so that the look-up costs
// the same for every call and a long script compiles in linear time.
#include "maths_internal.h"
#include "maths_ir_util.h"

#include "cp_ir_ops.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace MathsIR;

		namespace
		{
			const SValueRange	kRangeBits4 = SValueRange::Ints(0, 15);
			const SValueRange	kRangeBits8 = SValueRange::Ints(0, 255);
			constexpr u32		kReaderWindow = 4096;

			// The constant int count of a shift, or -1 when it is none or lies
			// outside 0 to 31.
			s64		ShiftCount(const CCompilerIRFunctionEditor &editor, const SOp_Generic &op)
			{
				if (op.m_Opcode != Opcode_MathOp || (op.m_SubOp != SOp_MathOp::Shr && op.m_SubOp != SOp_MathOp::Slr) || op.OperandCount() != 2)
					return -1;
				const CRegID	count = editor.ResolveRegister(op.Operand(1));
				const SCompilerIRConstant	*k = ConstantOf(editor, count);
				if (k == nullptr || count.TypeID() != BaseType_Int || k->m_Lanes[0] > 31)
					return -1;
				return k->m_Lanes[0];
			}

			// Every reader of the sign-propagating shift at `shift` masks away the
			// `e` copies of the sign bit it brings in.
			bool	OnlyMaskedAfter(const CCompilerIRFunctionEditor &editor, u32 shift, u32 e)
			{
				const CFunction	&fn = *editor.Function();
				const u32	top = ~0u << ((32 - e) & 31);
				for (u32 p = shift + 1; p < fn.Count(); ++p)	// within the caller's window
				{
					if (!_InstructionReads(editor, p, shift))
						continue;
					const SOp_Generic	&op = fn.At(p);
					if (op.m_Opcode != Opcode_MathOp || op.m_SubOp != SOp_MathOp::And || op.OperandCount() != 2)
						return false;
					const CRegID	m = editor.ResolveRegister(op.Operand(1));
					const SCompilerIRConstant	*k = ConstantOf(editor, m);
					if (k == nullptr || m.TypeID() != BaseType_Int || (k->m_Lanes[0] & top) != 0)
						return false;
				}
				return true;
			}

			bool	NarrowReverseBits(CCompilerIRFunctionEditor &editor, u32 position, u32 width)
			{
				const CFunction	*fn = editor.Function();
				CCompilerIR		*ir = editor.IR();
				if (fn == nullptr || ir == nullptr || position >= fn->Count())
					return false;
				const SOp_Generic	&call = fn->At(position);
				if (call.m_Opcode != Opcode_FunctionCall || call.OperandCount() != 1 || call.m_SubOp >= ir->ExternalFunctions().Count() ||
					ir->ExternalFunctions()[call.m_SubOp].m_Arguments.Count() < 1)
					return false;
				if (fn->Count() - position > kReaderWindow)
					return false;
				u32	c = width;
				TArray<u32>	shifts;
				for (u32 p = position + 1; p < fn->Count(); ++p)
				{
					if (!_InstructionReads(editor, p, position))
						continue;
					const s64	count = ShiftCount(editor, fn->At(p));
					if (count < 0)
						return false;
					if (fn->At(p).m_SubOp == SOp_MathOp::Shr && width == 32 && !OnlyMaskedAfter(editor, p, u32(count)))
						return false;
					if (shifts.PushBack(p) == kInvalidIndex)
						return false;
					c = c < u32(count) ? c : u32(count);
				}
				const SMathsReverseBitsRow	*row = nullptr;
				for (const SMathsReverseBitsRow &r : g_MathsReverseBitsBuiltins)
				{
					if (row == nullptr && c + u32(r.m_Width) >= width)
						row = &r;
				}
				if (row == nullptr || u32(row->m_Width) == width)
					return false;
				const CStringId	name(row->m_Name);
				// A copy: adding the record may move the records' storage.
				const SCompilerIRExternalArg	argument = ir->ExternalFunctions()[call.m_SubOp].m_Arguments[0];
				const u32	record = FindOrAddRecord(*ir, name, BaseType_Int, argument, 0, row->m_Expand, row->m_Range);
				if (record == kInvalidIndex)
					return false;
				// Every new count first: the call changes only once nothing can fail.
				TArray<CRegID>	counts;
				if (!counts.Resize(shifts.Count()))
					return false;
				for (u32 i = 0; i < shifts.Count(); ++i)
				{
					const SCompilerIRConstant	*k = ConstantOf(editor, fn->At(shifts[i]).Operand(1));
					counts[i] = editor.NewConstantInt(BaseType_Int, s32(k->m_Lanes[0]) + row->m_Width - s32(width));
					if (!counts[i].Valid())
						return false;
				}
				SOp_Generic	&op = editor.Function()->At(position);
				op.m_SubOp = record;
				op.m_NameWord = name.Id();
				for (u32 i = 0; i < shifts.Count(); ++i)
					editor.Function()->At(shifts[i]).m_Operands[1] = counts[i];
				return true;
			}
		}

		bool	_RewriteMathsReverseBits8(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return NarrowReverseBits(editor, position, 8);
		}

		bool	_RewriteMathsReverseBits32(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return NarrowReverseBits(editor, position, 32);
		}

		const SMathsReverseBitsRow	g_MathsReverseBitsBuiltins[3] =
		{
			{ 4, CStringView("reverse_bits4"), CStringView("Reverses the 4 lower bits of `a`, sets all other bits to zero"), &kRangeBits4, nullptr },
			{ 8, CStringView("reverse_bits8"), CStringView("Reverses the 8 lower bits of `a`, sets all other bits to zero"), &kRangeBits8,
			  reinterpret_cast<void*>(&_RewriteMathsReverseBits8) },
			{ 32, CStringView("reverse_bits32"), CStringView("Reverses all 32 bits of `a`"), &kRange_IntFull, reinterpret_cast<void*>(&_RewriteMathsReverseBits32) },
		};
	}
}
