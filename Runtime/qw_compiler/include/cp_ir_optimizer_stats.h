// The optimizer's options record and its statistics.
//
// SIROptimizerOptions is what the front end hands the optimizer: a switch
// word selecting the stages, two settings passed through to the stages (the
// second is the float-comparison tolerance in units in the last place), a
// spare word and the front end's output.
//
// SOptimizerStats holds 56 named counters: per-opcode instruction counts
// (0-20, opcodes 66 to 86), the 32 counters the stages increment (21-52), and
// the argument-allocation, total and build counts (53-55).
#pragma once

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			class CFunction;
		}
	}

	struct SIROptimizerOptions
	{
		enum ESwitch : u32
		{
			Switch_LSE = 0x001,
			Switch_CPR = 0x002,
			Switch_CFL = 0x004,
			Switch_CFLAggressive = 0x008,
			Switch_CSE = 0x010,
			Switch_DRE = 0x020,
			Switch_ICB = 0x040,
			Switch_VRP = 0x080,
			Switch_DCE = 0x100,
			Switch_DCEAggressive = 0x200,
			Switch_NoUserDebug = 0x1000,
			Switch_SamplerCFL = 0x10000,
		};

		u32		m_Switches = 0;
		u32		m_Setting = 0;
		u32		m_Spare = 0;
		u32		m_FloatTolerance = 0;	// units in the last place
		void	*m_Output = nullptr;
	};

	struct SOptimizerStats
	{
		enum ECounter : u32
		{
			Opcodes_First = 0,		// 0-20: instructions of opcode 66 + i
			CanonMathBinop = 21,
			CanonMathCmp,
			CanonMathFunc,
			RemovedUselessLoad,
			RemovedUselessStore,
			SubExpressionMerge,
			ConstantFoldFull,
			ConstantFoldFullCall,
			ConstantFoldPartial,
			ConstantFoldFailCall,
			RemovedForwardedStore,
			KilledUselessConvert,
			KilledUselessSelect,
			KilledUselessVct,
			KilledIdentityOp,
			CombinedAdd,
			CombinedMul,
			CombinedMulDiv,
			ConvertedMulToSll,
			CombinedDivMul,
			CombinedSub,
			CombinedSubNeg,
			CombinedArithmeticFunc,
			FoldedSwizzleChain,
			PotentialArgDuplicate,
			DefiniteArgDuplicate,
			Other,
			ConstantFoldValueRange,
			OtherValueRangeFold,
			RemovedUselessCopy,
			RemovedDeadOp,
			ClearedVectComponent,	// 52
			ArgAlloc = 53,
			Total = 54,
			Builds = 55,
			Count = 56,
		};

		u32		m_Counters[Count] = {};

		static const char	*CounterName(u32 counter);	// "" outside 21-55

		void	Clear();
		void	Add(const SOptimizerStats &other);
		// Clears, then counts the live instructions per opcode, the total and
		// those with more than four operands.
		void	CollectFromFunction(const Compiler::IR::CFunction &function);
		// Any optimisation counter (21-52) other than the two argument-duplicate
		// ones is non-zero.
		bool	Changed() const;

		u32		&operator[](u32 counter) { return m_Counters[counter]; }
		u32		operator[](u32 counter) const { return m_Counters[counter]; }

		// The before/after table the optimizer logs: the optimisation counters
		// that grew, the per-opcode counts present on both sides with their
		// ratio (truncated to one decimal), then the total, build and
		// argument-allocation lines.
		static CString	ComparisonText(const SOptimizerStats &before, const SOptimizerStats &after);
	};
}
