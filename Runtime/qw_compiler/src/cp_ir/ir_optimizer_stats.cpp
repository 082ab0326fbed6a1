// The optimizer's named counters.
#include "cp_ir_optimizer_stats.h"
#include "cp_ir_function.h"

#include <cstdarg>
#include <cstdio>

namespace Flarewisp
{
	namespace
	{
		// Entries follow the enum order from CanonMathBinop up to Count, because CounterName
		// indexes by the difference. A counter added to the enum needs its name at the same place
		// here; a missing one at the end would leave a null pointer.
		const char	*const kCounterNames[SOptimizerStats::Count - SOptimizerStats::CanonMathBinop] =
		{
			"Canonicalized math binop", "Canonicalized math cmp", "Canonicalized math func", "Removed useless load",
			"Removed useless store", "Sub expression merge", "Constant fold full", "Constant fold full (call)",
			"Constant fold partial", "Constant fold fail (call)", "Removed forwarded store", "Killed useless convert",
			"Killed useless select", "Killed useless vct", "Killed identity op", "Combined add", "Combined mul",
			"Combined mul/div", "Converted mul to sll", "Combined div/mul", "Combined sub", "Combined sub/neg",
			"Combined arithmetic func", "Folded swizzle chain", "Potential arg duplicate", "Definite arg duplicate",
			"Other", "Constant fold value-range", "Other value-range fold", "Removed useless copy", "Removed dead op",
			"Cleared vect-component", "ARGALLOC", ">>> TOTAL", "BUILDS",
		};
	}

	// Opcode counters sit below CanonMathBinop and get an empty string; their names come from
	// OpcodeMnemonic.
	const char	*SOptimizerStats::CounterName(u32 counter)
	{
		return counter >= CanonMathBinop && counter < Count ? kCounterNames[counter - CanonMathBinop] : "";
	}

	void	SOptimizerStats::Clear()
	{
		for (u32 &c : m_Counters)
			c = 0;
	}

	void	SOptimizerStats::Add(const SOptimizerStats &other)
	{
		for (u32 i = 0; i < Count; ++i)
			m_Counters[i] += other.m_Counters[i];
	}

	// Starts from zero, so pass counters and Builds gathered earlier in this object are lost.
	// Merge such results with Add afterwards.
	void	SOptimizerStats::CollectFromFunction(const Compiler::IR::CFunction &function)
	{
		Clear();
		for (u32 p = 0; p < function.Count(); ++p)
		{
			const Compiler::IR::SOp_Generic	&op = function.At(p);
			if (Compiler::IR::IsOpcode(op.m_Opcode))
				++m_Counters[op.m_Opcode - Compiler::IR::Opcode_First];
			// Total counts each instruction, even one whose opcode is outside the known range.
			++m_Counters[Total];
			// Counts instructions, not operands: one with five operands and one with nine each add
			// 1.
			if (op.OperandCount() > 4)
				++m_Counters[ArgAlloc];
		}
	}

	// Tells whether a pass rewrote anything. The two argument duplicate counters are left out, so
	// raising only those does not count as a change.
	bool	SOptimizerStats::Changed() const
	{
		// The 64-bit sum keeps large 32-bit counters from wrapping round to zero and reading as
		// unchanged.
		u64	sum = 0;
		for (u32 i = CanonMathBinop; i <= ClearedVectComponent; ++i)
		{
			if (i != PotentialArgDuplicate && i != DefiniteArgDuplicate)
				sum += m_Counters[i];
		}
		return sum != 0;
	}
}

namespace Flarewisp
{
	namespace
	{
		void	_AppendLine(CString &text, const char *format, ...) QW_PRINTF_FORMAT(2, 3);
		void	_AppendLine(CString &text, const char *format, ...)
		{
			char	line[2048];
			va_list	args;
			va_start(args, format);
			const int	n = vsnprintf(line, sizeof(line), format, args);
			va_end(args);
			// vsnprintf returns the length the whole text needed, which may exceed the buffer; the
			// append is then cut to the 2047 characters really written. An error or an empty
			// result adds nothing.
			if (n > 0)
				text.Append(line, u32(n) < sizeof(line) ? u32(n) : u32(sizeof(line) - 1));
		}

		void	_AppendRatioLine(CString &text, const char *name, u32 before, u32 after)
		{
			// Single precision, integer part and first decimal both truncated.
			const float	ratio = before != 0 ? float(after) * 100.0f / float(before) : 0.0f;
			// For before 3 and after 2 the ratio is 66.67, so whole is 66, tenth is 6 and the line
			// shows 66.6 %. A before of 0 shows 0.0 %.
			const s32	whole = s32(ratio);
			const s32	tenth = s32((ratio - float(whole)) * 10.0f);
			_AppendLine(text, "// %-10s %6d %6d  %3d.%1d %%\n", name, s32(before), s32(after), whole, tenth);
		}
	}

	CString	SOptimizerStats::ComparisonText(const SOptimizerStats &before, const SOptimizerStats &after)
	{
		CString	text;
		text.AppendCStr("// Optimization                Total\n");
		bool	any = false;
		for (u32 c = CanonMathBinop; c <= ClearedVectComponent; ++c)
		{
			// Testing for growth first also keeps the unsigned subtraction below from wrapping.
			if (after[c] > before[c])
			{
				_AppendLine(text, "// %-26s %6d\n", CounterName(c), s32(after[c] - before[c]));
				any = true;
			}
		}
		if (!any)
			text.AppendCStr("// -- Nothing --\n");
		text.AppendCStr("//----------------------------------\n");
		text.AppendCStr("// Opcode     Before  After  Fract %\n");
		for (u32 i = 0; i < Compiler::IR::Opcode_Count; ++i)
		{
			// An opcode missing on either side gets no line, so one that was removed completely
			// shows up only through the total.
			if (before[Opcodes_First + i] != 0 && after[Opcodes_First + i] != 0)
				_AppendRatioLine(text, Compiler::IR::OpcodeMnemonic(Compiler::IR::Opcode_First + i), before[Opcodes_First + i], after[Opcodes_First + i]);
		}
		_AppendRatioLine(text, CounterName(Total), before[Total], after[Total]);
		_AppendRatioLine(text, CounterName(Builds), before[Builds], after[Builds]);
		_AppendRatioLine(text, CounterName(ArgAlloc), before[ArgAlloc], after[ArgAlloc]);
		return text;
	}
}
