// CCompilerBackendCPUProgram_VM: one compiled particle program for the CPU
// VM: its bytecode, externals, external-function names, constant rows,
// register counts and source-index table; stored as a blob and run over
// batches of elements.
//
// Program blob (little-endian; no magic, version or checksum):
//   0  u32 instruction count           20 u32 cr count (constant rows)
//   4  u32 bytecode bytes B            24 u32 vr count
//   8  u32 source-index bytes S        28 u32 ir count
//   12 u32 constant bytes C            32 u32 sr count
//   16 u32 the IR function's first register count
//   36 bytecode, then S bytes of source index (u32 per instruction), then C
//   bytes of 32-byte constant rows.
// The externals travel beside it as 20-byte SRuntimeExternal records, the
// function names as CStringIds.
//
// Blobs come back from caches on disk: loading validates everything a run
// relies on (sizes, counts, IR indices of the source index, every external
// record, every instruction against the layout, the program's counts and what
// its handlers take, ld and st against their externals' declared types, what
// every register read holds) and refuses the blob otherwise. A loaded program points into the caller's blob,
// externals and names, which must outlive it.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_string_id.h"

#include "cp_ir_module.h"
#include "cp_backend.h"
#include "cp_cpu_bindings.h"

#include "cbvm_exec.h"
#include "cbvm_registers.h"
#include "cbvm_debug.h"

#include <atomic>

namespace Flarewisp
{
	class CMessageStream;
	class CCompilerBackendCPUProgram_VM;
	typedef TRefPtr<CCompilerBackendCPUProgram_VM>	PCompilerBackendCPUProgram_VM;

	namespace CBVM
	{
		struct SStreamStep;		// src/program/cbvm_stream_plan.h

		constexpr u32	kBlobHeaderSize = 36;
		constexpr u32	kMaxProgramCount = 1u << 21;	// instructions, constant rows, slots per class and IR instruction indices

		struct SBlobHeader
		{
			u32		m_InstructionCount;
			u32		m_BytecodeBytes;
			u32		m_SourceIndexBytes;
			u32		m_ConstantBytes;
			u32		m_RegisterCounts[5];	// IR first count, cr, vr, ir, sr
		};

		// Reads the header of a blob; false when the blob is shorter than the
		// header or than its three sections (summed in 64 bits).
		bool	ReadBlobHeader(TMemoryView<const u8> blob, SBlobHeader &out);
		// The bytecode and source-index sections of a blob (empty views when the
		// blob is refused or a section is empty). The source index is given as
		// its bytes (4 per entry): in the blob it need not be 4-byte aligned.
		bool	ReadBlobSections(TMemoryView<const u8> blob, TMemoryView<const u8> &outBytecode, TMemoryView<const u8> &outSourceIndex);
		// Copies a blob unchanged; true when the destination ends as long as the
		// source (an empty source, or the destination already holding the
		// source's bytes, copies nothing).
		bool	CopyBlob(TMemoryView<const u8> source, TArray<u8> &destination);
		// An external record a run can trust: meta type <= 4, skip flags <= 3,
		// type index -1 to 36.
		bool	IsValidExternal(const SRuntimeExternal &external);
	}

	class CCompilerBackendCPUProgram_VM : public CCompilerBackendCPUProgram
	{
	public:
		explicit CCompilerBackendCPUProgram_VM(ICompilerBackendCPU *backend);
		~CCompilerBackendCPUProgram_VM() override;

		// A program from a stored blob, or null for a short, inconsistent or
		// invalid blob (bytecode faults are logged) or when out of memory, with
		// what was refused in `outWhat` (when given). Its link table has one
		// fresh entry per function name.
		static PCompilerBackendCPUProgram_VM	LoadProgram(ICompilerBackendCPU *backend, TMemoryView<const u8> blob,
														TMemoryView<const SRuntimeExternal> externals,
														TMemoryView<const CStringId> functionNames, CString *outWhat = nullptr);

		// Appends nothing: sets `blob` to the program's stored form (source
		// index only when asked). False when the size overflows or memory runs out.
		bool		WriteBlob(TArray<u8> &blob, bool withSourceIndex) const;

		// Binds every external function by its name through the CPU binding
		// table. Each name not found adds "[CPUVM] Internal error: unresolved
		// external function binding. symbol: "<name>"" to `messages`; true only
		// when all were bound. Runs before the program is shared.
		bool		Link(CMessageStream &messages);
		TMemoryView<const Compiler::SCPUBinding>	Bindings() const { return m_Bindings.View(); }

		// Runs the bytecode once over `count` elements (registers sized by
		// RunRegisterCounts): the small-batch table for at most 7, else the
		// AVX2, AVX or generic table. Above 7 elements and untimed, a varying
		// register may stand in a stream the binding lets it use (the stream
		// plan, cbvm_stream_plan.h): its ld or st then copies nothing, and the
		// results are the same bytes. Stops early when the options' cancel flag
		// is set (a result already written into its stream stays there). False when it ran nothing because no
		// register storage could be had (nested run on this thread, thread
		// without a kernel id, out of memory, more than 4 GiB of registers).
		bool		Run(const CRuntimeCPUBindings &externals, const SRunOptions &options, u32 count) const;

		bool		IsEmpty() const { return m_Bytecode.Data() == nullptr || m_Bytecode.Count() == 0; }
		TMemoryView<const SRuntimeExternal>	Externals() const { return m_Externals; }
		TMemoryView<const SRuntimeExternal>	GetExternals() const { return m_Externals; }
		TMemoryView<const CStringId>		ExternalFunctionNames() const { return m_FunctionNames; }
		TMemoryView<const u8>				Bytecode() const { return m_Bytecode; }
		TMemoryView<const SCompilerIRConstant>	Constants() const { return TMemoryView<const SCompilerIRConstant>(m_Constants, m_ConstantCount); }
		TMemoryView<const u32>				SourceIndex() const { return m_SourceIndex.View(); }
		// IR first count, cr, vr, ir, sr (CBVM::ERegisterCount).
		const u32	*RegisterCounts() const { return m_RegisterCounts; }
		u32			TableRows() const { return m_TableRows; }
		u32			InstructionCount() const { return m_InstructionCount; }

		// Adds the program's footprint: its object with its constant rows and
		// link table to `objectBytes`, its owned bytecode, externals, names and
		// source index to `heapBytes`, and its debug database's (when it has
		// one) to the two debug figures.
		void		ReportMemory(u64 &objectBytes, u64 &debugObjectBytes, u64 &heapBytes, u64 &debugHeapBytes) const;

		// The debug database (cbvm_debug.h): null until made. GetOrCreate makes
		// and builds it on first use (null when it cannot be built; a later call
		// tries again). Runs never make it: timings are collected only once it
		// exists.
		PCompilerCPUProgramDebugDatabase_VM	GetDebugDatabase() const;
		PCompilerCPUProgramDebugDatabase_VM	GetOrCreateDebugDatabase() const;
		// Fills `report` from every thread's timings (making the database when
		// needed) and clears them; without a database the report stays cleared.
		void		CollectTimings(SCPUProgramTimings &report) const;
		// The last instruction made from an IR instruction; 0xFFFFFFFF without a
		// database or for the index 0xFFFFFFFF.
		u32			IRToVMInstruction(u32 irIndex) const;

		// What the bytecode may reference, from the program's counts.
		CBVM::SProgramLimits	Limits() const;
		// Checks the counts, the externals, the source index and every
		// instruction, logging a bytecode fault "corrupt CBVM bytecode @%05X !
		// (...)", that no Normal, Instance or Stream index reaches past the
		// number of register words in the bytecode, and the register flow
		// (CBVM::CheckRegisterFlow: every register read holds what an earlier
		// instruction wrote, of the kind read). A program that fails this never
		// runs.
		// `outUse` receives the registers the bytecode names, `outWhat` what
		// was refused.
		bool		Validate(CBVM::SRegisterUse *outUse = nullptr, CString *outWhat = nullptr) const;
		// The calls of the (validated) bytecode in order, with their bound
		// objects and the external each handle argument was loaded from, and
		// what the bytecode does with each external (CBVM::SProgramFlow); false
		// when memory runs out.
		bool		Flow(CBVM::SProgramFlow &out) const;

		// The register counts (IR first count, cr, vr, ir, sr) and table rows a
		// run takes storage for: what the bytecode names, never more than the
		// counts above, so that counts a stored blob declares but its bytecode
		// does not use cost nothing.
		const u32	*RunRegisterCounts() const { return m_RunCounts; }
		u32			RunTableRows() const { return m_RunRows; }

	private:
		friend class CCompilerBackendCPU_VM;	// Compile fills a new program

		bool		_ResizeConstants(u32 count);
		// Validate, then the run's register counts from what the bytecode names,
		// then the stream plan.
		bool		_ValidateAndSizeRuns(CString *outWhat = nullptr);

		TMemoryView<const u8>				m_Bytecode;
		TMemoryView<const SRuntimeExternal>	m_Externals;
		TMemoryView<const CStringId>		m_FunctionNames;
		SCompilerIRConstant					*m_Constants = nullptr;	// 64-byte aligned
		u32									m_ConstantCount = 0;
		u32									m_RegisterCounts[5] = {};
		u32									m_TableRows = 0;
		u32									m_InstructionCount = 0;
		u32									m_RunCounts[5] = {};
		u32									m_RunRows = 0;
		// A compiled program owns its bytecode, externals and names; a loaded one
		// leaves these empty and points into the caller's memory.
		TArray<u8>							m_CodeStorage;
		TArray<SRuntimeExternal>			m_ExternalStorage;
		TArray<CStringId>					m_NameStorage;
		TArray<u32>							m_SourceIndex;	// IR instruction of each instruction
		TArray<Compiler::SCPUBinding>		m_Bindings;		// one per function name, filled by Link
		// Where a run's registers may live in its streams (cbvm_stream_plan.h):
		// fixed with the bytecode, read by every run.
		TArray<CBVM::SStreamStep>			m_StreamPlan;
		// Made at most once, under the debug lock; holds one reference.
		mutable std::atomic<CCompilerCPUProgramDebugDatabase_VM*>	m_DebugDatabase{ nullptr };
		mutable CCriticalSection			m_DebugLock;
	};
}
