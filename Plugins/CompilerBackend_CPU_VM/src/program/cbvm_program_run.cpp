#include "cbvm_program.h"

#include "kr_cpu_dispatch.h"

#include "cbvm_meta_ops.h"
#include "cbvm_run.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			// The table for batches above 7 elements, chosen from the enabled
			// features whenever they change.
			const FExecBytecode	*g_WideTable = kExecTable_Generic;

			void	SelectWideTable(const CPU::CCaps *caps)
			{
				const FExecBytecode	*table = kExecTable_Generic;
				if (caps != nullptr && caps->UseAVX2Path())
					table = kExecTable_AVX2;
				else if (caps != nullptr && caps->UseAVXPath())
					table = kExecTable_AVX;
				__atomic_store_n(&g_WideTable, table, __ATOMIC_RELAXED);
			}

			CPU::CDispatchTable	g_WideTableDispatch(&SelectWideTable);

			// The flag is read without its lock first; only a set flag is
			// confirmed under the lock.
			QW_FORCEINLINE bool	IsCancelled(const SRunOptions &options)
			{
				const u32	*flag = options.m_Cancel.m_Flag;
				return flag != nullptr && __atomic_load_n(flag, __ATOMIC_RELAXED) != 0 && options.m_Cancel.IsSet(true);
			}
		}

		const FExecBytecode	*ExecTableFor(u32 count)
		{
			if (count <= kSmallBatchMaxCount)
				return kExecTable_Small;
			return __atomic_load_n(&g_WideTable, __ATOMIC_RELAXED);
		}
	}

	bool	CCompilerBackendCPUProgram_VM::Run(const CRuntimeCPUBindings &externals, const SRunOptions &options, u32 count) const
	{
		CBVM::SEvaluationCache	cache;
		if (!CBVM::AcquireEvaluationCache(cache, count, m_RegisterCounts, m_TableRows, Constants()))
			return false;

		const CBVM::FExecBytecode	*table = CBVM::ExecTableFor(count);
		const CBytecodeExecContext	context = { this, &externals, &cache, &options };
		const u8					*code = m_Bytecode.Data();
		const u32					length = m_Bytecode.Count();
		while (cache.m_ProgramCounter < length)
		{
			if (CBVM::IsCancelled(options))
				break;
			const u8	*instruction = code + cache.m_ProgramCounter;
			cache.m_ProgramCounter += table[*instruction - CBVM::kMetaOp_First](context, instruction);
		}
		CBVM::ReleaseEvaluationCache(cache);
		return true;
	}
}
