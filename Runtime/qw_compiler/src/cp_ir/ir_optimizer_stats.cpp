// The optimizer's named counters.
#include "cp_ir_optimizer_stats.h"
#include "cp_ir_function.h"

namespace Flarewisp
{
	namespace
	{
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

	void	SOptimizerStats::CollectFromFunction(const Compiler::IR::CFunction &function)
	{
		Clear();
		for (u32 p = 0; p < function.Count(); ++p)
		{
			const Compiler::IR::SOp_Generic	&op = function.At(p);
			if (Compiler::IR::IsOpcode(op.m_Opcode))
				++m_Counters[op.m_Opcode - Compiler::IR::Opcode_First];
			++m_Counters[Total];
			if (op.OperandCount() > 4)
				++m_Counters[ArgAlloc];
		}
	}

	bool	SOptimizerStats::Changed() const
	{
		u64	sum = 0;
		for (u32 i = CanonMathBinop; i <= ClearedVectComponent; ++i)
		{
			if (i != PotentialArgDuplicate && i != DefiniteArgDuplicate)
				sum += m_Counters[i];
		}
		return sum != 0;
	}
}
