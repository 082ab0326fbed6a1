// The optimizer driver: runs the selected stages over a module's function
// until a pass changes nothing, then commits the register counts.
#include "cp_ir_module.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_optimizer_stats.h"
#include "cp_log.h"

#include "kr_log.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		// Bounds the loop in Optimize should the stages go on reporting changes.
		constexpr u32	kMaxPasses = 16;

		void	_RunPass(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options)
		{
			const u32	bits = options.m_Switches;
			if (bits & SIROptimizerOptions::Switch_CPR)
				editor.CPR();
			if (bits & SIROptimizerOptions::Switch_VRP)
				editor.VRP(options);
			if (bits & SIROptimizerOptions::Switch_CFL)
				editor.CFL(options);
			if (bits & SIROptimizerOptions::Switch_CSE)
				editor.CSE();
			if (bits & SIROptimizerOptions::Switch_ICB)
				editor.ICB(options);
			// The aggressive switch wins when both are set, so dead code is removed once per pass.
			if (bits & SIROptimizerOptions::Switch_DCEAggressive)
				editor.DCE(true);
			else if (bits & SIROptimizerOptions::Switch_DCE)
				editor.DCE(false);
			if (bits & SIROptimizerOptions::Switch_DRE)
				editor.DRE();
			// Raising classes, canonical operand order and flat operands are
			// what every later stage and the encoder expect.
			editor.MTP(false);
			editor._CanonicalizeIFN(false);
			editor.FlattenRegisters();
		}
	}

	// Returns true on every path, also without a function or when Begin fails, so the result does
	// not tell whether anything was optimized.
	bool	CCompilerIR::Optimize(const SIROptimizerOptions &options, bool dumpStatistics, u32 *outPasses)
	{
		if (outPasses != nullptr)
			*outPasses = 0;
		if (m_Function == nullptr)
			return true;
		PFunction					function = m_Function;
		CCompilerIRFunctionEditor	editor(&m_Messages);
		SOptimizerStats				before, after, total;
		before.CollectFromFunction(*function);

		if (editor.Begin(this, function))
		{
			if (options.m_Switches != 0)
			{
				// Operand order is settled before LSE and the first pass. LSE runs once, outside
				// the loop.
				editor._CanonicalizeIFN(false);
				if (options.m_Switches & SIROptimizerOptions::Switch_LSE)
					editor.LSE();
				for (u32 pass = 0; pass < kMaxPasses; ++pass)
				{
					// Moves the counts gathered so far into the total, so that Changed() below
					// speaks for this pass alone. The first round picks up the counts of the
					// canonicalization and LSE above.
					total.Add(editor.Stats());
					editor.Stats().Clear();
					_RunPass(editor, options);
					// The last pass, which finds nothing, is counted too: changes in passes 1 and
					// 2 and none in 3 give 3.
					if (outPasses != nullptr)
						*outPasses = pass + 1;
					if (!editor.Stats().Changed())
						break;
				}
			}
			editor.CommitRegisterCounts();
		}
		// Adds the counts of the final pass, which no further loop round has collected.
		total.Add(editor.Stats());
		after.CollectFromFunction(*function);
		after.Add(total);

		// Stages can remove loads and stores, so the usage of externals is worked out again from
		// what is left.
		UpdateExternalsUsage();

		if (dumpStatistics)
		{
			const CString	text = SOptimizerStats::ComparisonText(before, after);
			CLog::Log(LogLevel_Info, Compiler::LogClass(), "Compiler stats: before vs after IR optimizations:\n%s", text.Str());
		}
		return true;
	}
}
