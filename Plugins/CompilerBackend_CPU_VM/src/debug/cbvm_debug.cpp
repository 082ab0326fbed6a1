/*
 * Maps VM instructions to IR instructions and back, and gathers per-instruction timings from the
 * threads that run a program. Build walks the program, fills both maps and sizes the thread
 * records, so it comes first. A running thread gets its record from ThreadRecord, which marks it
 * used, and has PrepareThreadRecord size the arrays. FlattenThreadTimings sums the used records
 * into one report, and ResetThreadTimings zeroes them for the next measurement. One lock covers
 * sizing, summing and resetting.
 */
#include "cbvm_debug.h"

#include "kr_threads.h"

#include "cbvm_program.h"
#include "cbvm_walker.h"

namespace Flarewisp
{
	namespace
	{
		// Resizes to `count`: an empty array gets exactly that, a growing one
		// count + count / 2 + 8. New elements are value-initialised.
		template<typename T>
		bool	ResizeGrowing(TArray<T> &array, u32 count)
		{
			if (count > array.Capacity())
			{
				const u64	capacity = array.Capacity() == 0 ? u64(count) : u64(count) + count / 2 + 8;
				if (capacity > 0xFFFFFFFFu || !array.Reserve(capacity))
					return false;
			}
			return array.Resize(count);
		}

		// Only elements added by this call get `value`; those already there keep theirs.
		template<typename T>
		bool	ResizeFilled(TArray<T> &array, u32 count, const T &value)
		{
			const u32	old = array.Count();
			if (!ResizeGrowing(array, count))
				return false;
			for (u32 i = old; i < count; ++i)
				array[i] = value;
			return true;
		}
	}

	bool	CCompilerCPUProgramDebugDatabase_VM::Build()
	{
		TArray<CBVM::SMetaOp_GenericDesc>	descriptors;
		TArray<u32>							offsets;
		if (!CBVM::WalkProgram(*m_Program, m_Instructions, descriptors, offsets))
			return false;
		const TMemoryView<const u32>	map = m_Program->SourceIndex();
		const u32						count = m_Instructions.Count();
		// The source index must have one entry per walked instruction, or the maps below would be
		// read out of step.
		if (count != 0 && map.Count() != count)
			return false;

		while (m_Threads.Count() > kThreadSlots)
			m_Threads.PopBack();
		// One record per slot up front: ThreadRecord never grows the array, so the pointers it
		// hands out hold until the next Build.
		if (!ResizeGrowing(m_Threads, kThreadSlots) || !ResizeGrowing(m_ThreadUsed, kThreadSlots))
			return false;
		for (u8 &used : m_ThreadUsed)
			used = 0;

		if (map.Count() == 0)
			return true;
		// Emptied first, since ResizeFilled would otherwise keep entries of an earlier build.
		m_IRToVM.Clear();
		m_VMToIR.Clear();
		if (!ResizeFilled(m_VMToIR, count, kInvalidIndex) || !ResizeFilled(m_IRToVM, count, kInvalidIndex))
			return false;
		u32		largest = 0;
		bool	any = false;
		for (u32 i = 0; i < count; ++i)
		{
			const u32	ir = map[i];
			m_VMToIR[i] = ir;
			if (ir == kInvalidIndex)
				continue;
			if (ir >= m_IRToVM.Count() && !ResizeFilled(m_IRToVM, ir + 1, kInvalidIndex))
				return false;
			// When several VM instructions come from one IR instruction, the last one wins. A map
			// of 2, invalid, 0, 2 gives IR 0 -> 2, IR 1 -> invalid, IR 2 -> 3.
			m_IRToVM[ir] = i;
			largest = any && largest > ir ? largest : ir;
			any = true;
		}
		// Trims to the highest IR index seen, as the array began with one entry per VM
		// instruction.
		return m_IRToVM.Resize(any ? u64(largest) + 1 : 0);
	}

	// Null when the thread ID has no slot, or before Build; such a thread goes unrecorded.
	CBVM::SThreadTimings	*CCompilerCPUProgramDebugDatabase_VM::ThreadRecord()
	{
		const u32	slot = CCurrentThread::ThreadID().Value();
		if (slot >= m_Threads.Count())
			return nullptr;
		__atomic_store_n(&m_ThreadUsed[slot], u8(1), __ATOMIC_RELAXED);
		return &m_Threads[slot];
	}

	void	CCompilerCPUProgramDebugDatabase_VM::PrepareThreadRecord(CBVM::SThreadTimings &record, u32 instructionCount)
	{
		// FlattenThreadTimings reads these arrays under the same lock, and growing may move them.
		CCriticalSectionScope	lock(m_Lock);
		if (record.m_Ticks.Count() >= instructionCount)
			return;
		if (!ResizeGrowing(record.m_Ticks, instructionCount) ||
			!ResizeGrowing(record.m_Stats, instructionCount) ||
			!ResizeGrowing(record.m_Samples, instructionCount))
		{
			// All three are emptied together so their lengths stay equal: the readers bound their
			// loops by m_Ticks alone.
			record.m_Ticks.Clear();
			record.m_Stats.Clear();
			record.m_Samples.Clear();
		}
	}

	// Index of the first instruction at or after `offset`, or the count when there is none;
	// offsets must ascend. The hint, usefully the previous result, saves the scan from the start:
	// with offsets 0, 8, 24, looking for 24 from hint 1 starts at 2, while looking for 8 from hint
	// 2 starts over at 0.
	u32		CCompilerCPUProgramDebugDatabase_VM::FindInstruction(u32 offset, u32 hint) const
	{
		const u32	count = m_Instructions.Count();
		u32			i = hint < count && m_Instructions[hint].m_Offset < offset ? hint + 1 : 0;
		while (i < count && m_Instructions[i].m_Offset < offset)
			++i;
		return i;
	}

	// With no used record only the totals are zeroed; the report's maps and per-instruction arrays
	// stay as they were.
	void	CCompilerCPUProgramDebugDatabase_VM::FlattenThreadTimings(SCPUProgramTimings &report)
	{
		QW_PROFILE_SCOPE("FlattenThreadTimings");
		CCriticalSectionScope	lock(m_Lock);
		if (m_Threads.Count() == 0)
			return;
		report.m_Lanes = 0;
		report.m_Runs = 0;
		report.m_Seconds = 0.0f;
		report.m_OverheadTicks = 0.0f;
		bool	first = true;
		double	tickSum = 0.0;
		for (u32 slot = 0; slot < m_Threads.Count(); ++slot)
		{
			if (__atomic_load_n(&m_ThreadUsed[slot], __ATOMIC_RELAXED) == 0)
				continue;
			const CBVM::SThreadTimings	&thread = m_Threads[slot];
			if (first)
			{
				// Done once, at the first used record. The arrays may hold an earlier report, so
				// they are zeroed before anything is added.
				QW_PROFILE_SCOPE("Init output timings");
				first = false;
				const u32	count = m_VMToIR.Count();
				const bool	copied = report.m_IRToVM.Copy(m_IRToVM.View()) && report.m_VMToIR.Copy(m_VMToIR.View()) &&
									 report.m_IRToVM.Count() == m_IRToVM.Count() && report.m_VMToIR.Count() == count;
				if (!copied || !ResizeGrowing(report.m_SecondsPerInstruction, count) || !ResizeGrowing(report.m_TicksPerInstruction, count) ||
					!ResizeGrowing(report.m_StatsPerInstruction, count) || !ResizeGrowing(report.m_SamplesPerInstruction, count))
				{
					report.Clear();
					return;
				}
				for (u32 j = 0; j < count; ++j)
				{
					report.m_SecondsPerInstruction[j] = 0.0f;
					report.m_TicksPerInstruction[j] = 0.0f;
					report.m_StatsPerInstruction[j].Clear();
					report.m_SamplesPerInstruction[j] = SCPUInstructionSample();
				}
			}
			{
				QW_PROFILE_SCOPE("accumulate");
				// A record can be shorter than the program, or empty after a failed
				// PrepareThreadRecord; its totals still count.
				const u32	count = thread.m_Ticks.Count() < report.m_TicksPerInstruction.Count() ? thread.m_Ticks.Count() : report.m_TicksPerInstruction.Count();
				for (u32 j = 0; j < count; ++j)
				{
					report.m_TicksPerInstruction[j] += thread.m_Ticks[j];
					tickSum += thread.m_Ticks[j];
					report.m_StatsPerInstruction[j].Accumulate(thread.m_Stats[j]);
					for (u32 c = 0; c < Profiler::kInstructionSampleCounters; ++c)
						report.m_SamplesPerInstruction[j].m_Counters[c] += thread.m_Samples[j].m_Counters[c];
				}
				report.m_Lanes += u32(thread.m_Lanes);
				report.m_Runs += thread.m_Runs;
				report.m_Seconds += thread.m_Seconds;
				report.m_OverheadTicks += thread.m_OverheadTicks;
			}
		}
		if (tickSum != 0.0)
		{
			// Shares the measured seconds out in proportion to ticks: 2 seconds over 30 and 10
			// ticks is a factor of 0.05, giving 1.5 and 0.5. Overhead ticks are not part of the
			// sum.
			const double	factor = double(report.m_Seconds) / tickSum;
			for (u32 j = 0; j < report.m_TicksPerInstruction.Count(); ++j)
				report.m_SecondsPerInstruction[j] = float(double(report.m_TicksPerInstruction[j]) * factor);
		}
	}

	// Zeroes values but keeps the arrays at their size, so the next run need not allocate. A
	// thread shows up in reports again only after another call to ThreadRecord.
	void	CCompilerCPUProgramDebugDatabase_VM::ResetThreadTimings()
	{
		QW_PROFILE_SCOPE("ResetThreadTimings");
		CCriticalSectionScope	lock(m_Lock);
		for (u32 slot = 0; slot < m_Threads.Count(); ++slot)
		{
			if (__atomic_load_n(&m_ThreadUsed[slot], __ATOMIC_RELAXED) == 0)
				continue;
			CBVM::SThreadTimings	&thread = m_Threads[slot];
			thread.m_Lanes = 0;
			thread.m_Runs = 0;
			thread.m_Seconds = 0.0f;
			thread.m_OverheadTicks = 0.0f;
			for (float &t : thread.m_Ticks)
				t = 0.0f;
			for (Profiler::SStats &s : thread.m_Stats)
				s.Clear();
			for (SCPUInstructionSample &s : thread.m_Samples)
				s = SCPUInstructionSample();
			__atomic_store_n(&m_ThreadUsed[slot], u8(0), __ATOMIC_RELAXED);
		}
	}

	// Adds to both totals rather than setting them, and counts capacity, since reserved elements
	// take memory too.
	void	CCompilerCPUProgramDebugDatabase_VM::ReportMemory(u64 &objectBytes, u64 &heapBytes) const
	{
		objectBytes += sizeof(*this) + 16ull * m_Instructions.Capacity() + 4ull * (m_IRToVM.Capacity() + m_VMToIR.Capacity());
		heapBytes += u64(sizeof(CBVM::SThreadTimings)) * m_Threads.Capacity() + m_ThreadUsed.Capacity();
		for (const CBVM::SThreadTimings &thread : m_Threads)
			heapBytes += 4ull * thread.m_Ticks.Capacity() + 16ull * thread.m_Stats.Capacity() + 96ull * thread.m_Samples.Capacity();
	}
}
