// What a handler sees while a program runs: the program's external records,
// the caller's per-run bindings of those externals, the evaluation cache
// (register storage and program counter) and the run options, gathered in the
// execution context that every handler receives.
//
// Register storage (see cbvm_registers.h): the register pointer table has four
// entries per register index, one per class (cr, vr, ir, sr), at
// index x 4 + class. A cr entry points at its 32-byte constant row (the value
// replicated over the row), a vr entry at a 64-byte uniform slot, an ir or sr
// entry at a varying slot of round_up(batch x 16, 64) bytes holding the
// elements packed at their element size.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

#include "cp_flag_ref.h"

#include "cbvm_bytecode.h"

namespace Flarewisp
{
	class CCompilerBackendCPUProgram_VM;

	// One external of a program (20 bytes, the same in memory and in the
	// externals blob a compile cache stores).
	struct SRuntimeExternal
	{
		u32		m_Name = 0;				// CStringId
		u32		m_TypeIndex = ~0u;		// IR type id (-1 the class type); the instance slot of an Instance external (-1 none)
		u32		m_MetaType = 0;			// 0 Transparent, 1 Constant, 2 Normal, 3 Instance, 4 Stream
		u32		m_SkipFlags = 0;		// bit 0: ld leaves it alone; bit 1: st and stz leave it alone
		u32		m_Access = 0;			// bit 0 read, bit 1 written
	};
	static_assert(sizeof(SRuntimeExternal) == 20);

	// The caller's binding of a program's externals for one run.
	struct CRuntimeCPUBindings
	{
		struct SExternalBinding
		{
			void	*m_Data = nullptr;
			u32		m_StrideWord = 0;	// bits 0-29: byte stride (0: one value for all); bits 30-31: 3 - skip flags
			// Bytes past the stream's last element of the batch that the caller
			// lets a run read (0: none). A run may use a packed, 64-byte aligned
			// stream in place of a register's own storage (its ld and st then
			// copy nothing): with at least CBVM::kStreamReadSlack of them when
			// instructions read the value there, with none when only its st
			// would. ld and st themselves never read it.
			u32		m_Word = 0;

			u32		Stride() const { return m_StrideWord & 0x3FFFFFFFu; }
		};

		u32					m_LaneIndexBinding = ~0u;	// binding holding one u32 instance number per element
		u32					m_InstanceIndex = ~0u;		// the instance every element belongs to
		SExternalBinding	*m_Bindings = nullptr;		// one per program external, in external order
		u32					m_BindingCount = 0;
	};

	namespace CBVM
	{
		// Handlers may read whole vectors of up to 32 bytes from the last
		// element of a register (its storage has room for them): a stream that
		// stands in for a register must let them do the same.
		constexpr u32	kStreamReadSlack = 32;

		typedef CRuntimeCPUBindings						SExternalBindings;
		typedef CRuntimeCPUBindings::SExternalBinding	SExternalBinding;

		// Register storage of one run, on the running thread's stack.
		struct SEvaluationCache
		{
			u8		*m_Buffer = nullptr;		// the thread's buffer, null when none was taken
			u8		**m_Registers = nullptr;	// the register pointer table
			u32		m_Count = 0;				// batch element count
			u32		m_ProgramCounter = 0;		// byte offset of the current instruction
		};
	}

	// Run arguments: the caller's cancel flag (non-zero cancels; read without
	// its lock, confirmed under it) and whether to time the instructions.
	struct SRunOptions
	{
		SFlagRef	m_Cancel;
		u8			m_CollectTimings = 0;
	};

	struct CBytecodeExecContext
	{
		const CCompilerBackendCPUProgram_VM	*m_Program;
		const CRuntimeCPUBindings			*m_Externals;
		CBVM::SEvaluationCache				*m_Cache;
		const SRunOptions					*m_RunOptions;

		u8		*Register(u32 word) const { return m_Cache->m_Registers[CBVM::RegTableEntry(word)]; }
		// Elements a handler computes: the batch for a varying result, else one.
		u32		ElementCount(u32 resultWord) const { return CBVM::RegIsVarying(resultWord) ? m_Cache->m_Count : 1u; }
	};

	namespace CBVM
	{
		// A handler: executes the instruction at `instruction` (its opcode byte)
		// over the batch and returns its length. Handlers have no failure path.
		typedef u32		(*FExecBytecode)(const CBytecodeExecContext &context, const u8 *instruction);
	}
}
