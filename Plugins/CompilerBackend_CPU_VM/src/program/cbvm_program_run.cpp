/*
 * Executes a program's bytecode over a batch of elements. Run acquires an evaluation cache, picks
 * a handler table by batch size and CPU features, and then takes one of three loops: timed,
 * planned with streams standing in for registers, or plain. All three share the cache's program
 * counter, which moves on by the length each handler returns, and test for cancellation before
 * each instruction. A cancelled run still releases its cache and returns true, so the result alone
 * does not tell that it finished.
 */
#include "cbvm_program.h"

#include "kr_cpu_dispatch.h"
#include "kr_profiler.h"
#include "kr_timers.h"

#include "cbvm_meta_ops.h"
#include "cbvm_run.h"
#include "cbvm_stream_plan.h"

#include <cstring>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			// The table for batches above 7 elements, chosen from the enabled
			// features whenever they change.
			const FExecBytecode	*g_WideTable = kExecTable_Generic;

			// The widest path is tested first, and null capabilities select the generic table.
			// Only a pointer is exchanged, so relaxed ordering is enough; a run fetches its table
			// once and keeps it to the end.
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
				// A null flag means the run cannot be cancelled.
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
				// The thread's counters are cleared before each instruction, so the values from
				// before the run are kept here and put back after it.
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
					// The last match is passed along as a starting point for the search. An
					// instruction that is not found still executes and counts towards the handler
					// ticks, but gets no entry of its own.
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
					// Subtracting the cost of reading the clock can go below zero for a very short
					// handler: 20 ticks less an overhead of 25 counts as 1.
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
				// Time spent outside the handlers, counted from the start of Run and so including
				// the cache's acquisition. It is signed because of the clamping above: a total of
				// 100 with handlers summing to 104 adds -4.
				record->m_OverheadTicks += float(s64((total > 0 ? u64(total) : 1u) - handlerTicks));
				return true;
			}
		}
	}

	namespace CBVM
	{
		namespace
		{
			// Lengths of the st and ld instructions. A replaced one never reaches its handler, so
			// the loop needs them to step over it.
			constexpr u32	kStoreLength = 7;
			constexpr u32	kLoadLength = 7;

			// The stream a range may use in place of its register's storage, or
			// null: the binding's stream has the register's element size as its
			// stride, is 64-byte aligned like register storage and, when the
			// value is read there, readable kStreamReadSlack bytes past its last
			// element; a store's external is written one element per batch
			// element.
			u8		*RangeStream(const CBytecodeExecContext &context, const SStreamStep &step, bool store)
			{
				const CRuntimeCPUBindings	&bindings = *context.m_Externals;
				const TMemoryView<const SRuntimeExternal>	externals = context.m_Program->Externals();
				if (step.m_External >= bindings.m_BindingCount || step.m_External >= externals.Count())
					return nullptr;
				const SRuntimeExternal	&external = externals[step.m_External];
				// Each direction has its own skip bit, 2 for stores and 1 for loads, so flags of 3
				// keep both in register storage.
				if (store ? (external.m_SkipFlags & 2u) != 0 || external.m_MetaType <= 2 : (external.m_SkipFlags & 1u) != 0 || external.m_MetaType == 3)
					return nullptr;
				const SExternalBinding	&binding = bindings.m_Bindings[step.m_External];
				u8	*data = static_cast<u8*>(binding.m_Data);
				if (data == nullptr || binding.Stride() != kTypeElementSize[step.m_TypeRow] || (reinterpret_cast<ureg>(data) & 63) != 0 ||
					(step.m_Read != 0 && binding.m_Word < kStreamReadSlack))
					return nullptr;
				return data;
			}

			// The plain loop with the stream plan's steps around the instructions
			// they name. A taken range keeps the register's own storage in
			// `saved` until the range ends.
			void	RunPlanned(const FExecBytecode *table, const CBytecodeExecContext &context, const u8 *code, u32 length,
							   TMemoryView<const SStreamStep> plan)
			{
				SEvaluationCache	&cache = *context.m_Cache;
				u8					*saved[kMaxStreamRanges];
				// The mask limits range numbers to below 64. An entry of saved is meaningful only
				// while its bit is set.
				u64					taken = 0;		// one bit per range
				const SStreamStep	*step = plan.Data(), *const end = step + plan.Count();
				for (u32 index = 0; cache.m_ProgramCounter < length; ++index)
				{
					if (IsCancelled(*context.m_RunOptions))
						break;
					const u8	*instruction = code + cache.m_ProgramCounter;
					u32			replaced = 0;
					// Steps are sorted by instruction and phase, so one cursor moving forward is
					// enough. Phases 0 and 1 act before the instruction, and phase 2 is left for
					// the loop after it.
					for (; step != end && step->m_Instruction == index && step->m_Phase < 2; ++step)
					{
						const u64	bit = u64(1) << step->m_Range;
						// Handlers find registers through this table, so changing the entry
						// redirects them without touching the bytecode.
						u8			*&entry = cache.m_Registers[step->m_Entry];
						switch (step->m_Step)
						{
						case StreamStep_Load:
						case StreamStep_Forward:
							// A load range needs no copy once the register points at the stream,
							// so its ld is skipped. A forwarded one still executes its producer,
							// which now writes into the stream. With no usable stream the range is
							// not taken and its instructions run as usual.
							if (u8 *stream = RangeStream(context, *step, step->m_Step == StreamStep_Forward))
							{
								saved[step->m_Range] = entry;
								entry = stream;
								taken |= bit;
								if (step->m_Step == StreamStep_Load)
									replaced = kLoadLength;
							}
							break;
						case StreamStep_Stored:
							// The producer has already written the stream, leaving nothing for the
							// st to copy.
							if ((taken & bit) != 0)
								replaced = kStoreLength;
							break;
						case StreamStep_Materialize:
							if ((taken & bit) != 0)
							{
								// The coming instruction reads this slot and also writes it. The
								// value moves home first so that the write does not land in the
								// stream: 1000 elements of 16 bytes copy 16000 bytes.
								memcpy(saved[step->m_Range], entry, u64(cache.m_Count) * kTypeElementSize[step->m_TypeRow]);
								entry = saved[step->m_Range];
								taken &= ~bit;
							}
							break;
						default:
							break;
						}
					}
					cache.m_ProgramCounter += replaced != 0 ? replaced : table[*instruction - kMetaOp_First](context, instruction);
					for (; step != end && step->m_Instruction == index; ++step)
					{
						const u64	bit = u64(1) << step->m_Range;
						if ((taken & bit) != 0)
						{
							cache.m_Registers[step->m_Entry] = saved[step->m_Range];
							taken &= ~bit;
						}
					}
				}
			}
		}
	}

	// Returns false only when the evaluation cache cannot be acquired, in which case no
	// instruction has executed.
	bool	CCompilerBackendCPUProgram_VM::Run(const CRuntimeCPUBindings &externals, const SRunOptions &options, u32 count) const
	{
		// Read before the cache is acquired, so that a timed run counts that work as overhead.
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
		// The plan is left out of timed runs, where each instruction is measured through its own
		// handler, and of small batches.
		if (!timed && table != CBVM::kExecTable_Small && !m_StreamPlan.Empty())
			CBVM::RunPlanned(table, context, code, length, m_StreamPlan.View());
		else
		{
			// Also reached after a timed run, where the condition fails at once and nothing
			// executes twice.
			while (!timed && cache.m_ProgramCounter < length)
			{
				if (CBVM::IsCancelled(options))
					break;
				const u8	*instruction = code + cache.m_ProgramCounter;
				cache.m_ProgramCounter += table[*instruction - CBVM::kMetaOp_First](context, instruction);
			}
		}
		CBVM::ReleaseEvaluationCache(cache);
		return true;
	}
}
