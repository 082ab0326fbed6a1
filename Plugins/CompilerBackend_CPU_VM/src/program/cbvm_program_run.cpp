#include "cbvm_program.h"

#include "kr_cpu_dispatch.h"
#include "kr_profiler.h"
#include "kr_timers.h"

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

	namespace CBVM
	{
		namespace
		{
			// The timed loop: as the plain one, each handler between two counter
			// reads, into the calling thread's record. False when the thread has
			// no record (the caller then runs untimed).
			bool	RunTimed(CCompilerCPUProgramDebugDatabase_VM &database, const FExecBytecode *table, const CBytecodeExecContext &context,
							 const u8 *code, u32 length, u32 instructionCount, u64 startTicks)
			{
				SThreadTimings	*record = database.ThreadRecord();
				if (record == nullptr)
					return false;
				database.PrepareThreadRecord(*record, instructionCount);

				SEvaluationCache				&cache = *context.m_Cache;
				Profiler::SStats				*counters = Profiler::ThreadCounters();
				const Profiler::SStats			saved = *counters;
				Profiler::IInstructionRecorder	*recorder = Profiler::InstructionRecorder();
				if (recorder != nullptr)
					recorder->BeginRun();
				const s64		overhead = Timers::TicksReadOverhead();
				const double	wallStart = Timers::WallClockSeconds();
				const u32		recorded = record->m_Ticks.Count();
				u64				handlerTicks = 0;
				u32				index = 0;
				while (cache.m_ProgramCounter < length)
				{
					if (IsCancelled(*context.m_RunOptions))
						break;
					counters->Clear();
					const u32	found = database.FindInstruction(cache.m_ProgramCounter, index);
					const bool	known = found < recorded;
					u64			*sample = known ? record->m_Samples[found].m_Counters : nullptr;
					if (known && recorder != nullptr)
						recorder->OpenSample(sample);
					const u8	*instruction = code + cache.m_ProgramCounter;
					const u64	before = Timers::ReadTicks();
					const u32	step = table[*instruction - kMetaOp_First](context, instruction);
					const u64	after = Timers::ReadTicks();
					const s64	raw = s64(after - before) - overhead;
					const u64	ticks = raw > 0 ? u64(raw) : 1u;
					if (known)
					{
						if (recorder != nullptr)
							recorder->CloseSample(sample, raw);
						index = found;
						record->m_Ticks[found] += float(ticks);
						record->m_Stats[found] = *counters;
					}
					handlerTicks += ticks;
					cache.m_ProgramCounter += step;
				}
				const double	wallEnd = Timers::WallClockSeconds();
				record->m_Runs += 1;
				record->m_Lanes += cache.m_Count;
				record->m_Seconds += float(wallEnd - wallStart);
				*counters = saved;
				if (recorder != nullptr)
					recorder->EndRun();
				const s64	total = s64(Timers::ReadTicks() - startTicks) - overhead;
				record->m_OverheadTicks += float(s64((total > 0 ? u64(total) : 1u) - handlerTicks));
				return true;
			}
		}
	}

	bool	CCompilerBackendCPUProgram_VM::Run(const CRuntimeCPUBindings &externals, const SRunOptions &options, u32 count) const
	{
		const u64				startTicks = Timers::ReadTicks();
		CBVM::SEvaluationCache	cache;
		if (!CBVM::AcquireEvaluationCache(cache, count, m_RunCounts, m_RunRows, Constants()))
			return false;

		const CBVM::FExecBytecode	*table = CBVM::ExecTableFor(count);
		const CBytecodeExecContext	context = { this, &externals, &cache, &options };
		const u8					*code = m_Bytecode.Data();
		const u32					length = m_Bytecode.Count();
		bool						timed = false;
		if (options.m_CollectTimings != 0)
		{
			PCompilerCPUProgramDebugDatabase_VM	database = GetDebugDatabase();
			if (database != nullptr)
				timed = CBVM::RunTimed(*database, table, context, code, length, m_InstructionCount, startTicks);
		}
		while (!timed && cache.m_ProgramCounter < length)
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
