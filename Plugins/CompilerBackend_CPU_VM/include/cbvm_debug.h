// The debug database of a program: where each instruction starts, how its
// instructions map to the IR they came from, and one timing record per kernel
// thread slot that timed runs fill.
//
// A program makes it on demand (GetOrCreateDebugDatabase or CollectTimings);
// it needs the program's instruction map (the source index) whenever the
// program has instructions. From then on, a run asked to time its
// instructions (SRunOptions::m_CollectTimings) on a thread with a kernel id
// below 256 adds, per instruction, the time-stamp ticks its handler took
// (less the counter's read overhead, at least 1), the thread's statistics
// counters as the handler left them, and the installed instruction
// recorder's sample (Profiler::InstructionRecorder()); per run, the lanes,
// the wall time and the ticks spent outside the handlers. Collecting sums
// every used thread's record into the caller's report, estimates seconds per
// instruction from the ticks, and clears the records.
//
// Each thread writes only its own record; the database's lock guards resizing
// a record, collecting and clearing. Collecting while other threads time
// runs gives approximate totals.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_containers_array.h"
#include "kr_locks.h"
#include "kr_profiler.h"

#include "cp_backend.h"

#include "cbvm_meta_op_desc.h"

namespace Flarewisp
{
	class CCompilerBackendCPUProgram_VM;

	namespace CBVM
	{
		struct SThreadTimings
		{
			u64		m_Lanes = 0;
			u32		m_Runs = 0;
			float	m_Seconds = 0.0f;
			float	m_OverheadTicks = 0.0f;
			TArray<float>					m_Ticks;		// per instruction
			TArray<Profiler::SStats>		m_Stats;
			TArray<SCPUInstructionSample>	m_Samples;
		};
	}

	class CCompilerCPUProgramDebugDatabase_VM : public CCompilerCPUProgramDebugDatabase
	{
	public:
		static constexpr u32	kThreadSlots = 256;

		explicit CCompilerCPUProgramDebugDatabase_VM(const CCompilerBackendCPUProgram_VM *program) : m_Program(program) {}
		~CCompilerCPUProgramDebugDatabase_VM() override = default;

		TMemoryView<const u32>	GetIRToVMMap() const override { return m_IRToVM.View(); }
		TMemoryView<const u32>	GetVMToIRMap() const override { return m_VMToIR.View(); }

		// Walks the program into the instruction records, sets up the 256 thread
		// records and both maps. False when the walk fails, when the program has
		// instructions but no instruction map, or when memory runs out.
		bool	Build();

		TMemoryView<const CBVM::SMetaOp_Header>	Instructions() const { return m_Instructions.View(); }
		u32		ThreadSlotCount() const { return m_Threads.Count(); }
		// The last instruction made from IR instruction `irIndex`; 0xFFFFFFFF for
		// none or an index outside the map.
		u32		IRToVM(u32 irIndex) const { return irIndex < m_IRToVM.Count() ? m_IRToVM[irIndex] : kInvalidIndex; }

		// The calling thread's record, marked used; null for a thread without a
		// kernel id below the slot count.
		CBVM::SThreadTimings	*ThreadRecord();
		// Under the lock: gives the record room for `instructionCount` entries
		// (new ones zero); on failure it ends with none.
		void	PrepareThreadRecord(CBVM::SThreadTimings &record, u32 instructionCount);
		// The first instruction whose offset is not below `offset` (the record
		// count when none), searching on from `hint` when it lies before.
		u32		FindInstruction(u32 offset, u32 hint) const;

		// Sums the used threads' records into `report` (cleared first; left empty
		// when memory runs out), then clears them.
		void	FlattenThreadTimings(SCPUProgramTimings &report);
		void	ResetThreadTimings();

		// The database's footprint: the object, its records and maps; the thread
		// records with their arrays.
		void	ReportMemory(u64 &objectBytes, u64 &heapBytes) const;

	private:
		TArray<CBVM::SMetaOp_Header>	m_Instructions;
		TArray<u32>						m_IRToVM;
		TArray<u32>						m_VMToIR;
		TArray<CBVM::SThreadTimings>	m_Threads;
		TArray<u8>						m_ThreadUsed;
		const CCompilerBackendCPUProgram_VM	*m_Program;		// owns this database
		CCriticalSection				m_Lock;
	};
	typedef TRefPtr<CCompilerCPUProgramDebugDatabase_VM>	PCompilerCPUProgramDebugDatabase_VM;
}
