// The compile pipeline from a module's IR bytecode to VM bytecode, pass by
// pass, all over one array of generic descriptors:
//
//   DecodeIRBytecodeToGeneric  IR instructions -> one descriptor each, with the
//                              meta op that will run it (NOP and debug give none)
//   RewriteGeneric             pseudo ops resolved; stz, dup, vperm, madd,
//                              idivmi, andn, orn and the cheaper forms of
//                              products by constants (level 2 and up)
//   ScheduleGeneric            reverse list schedule (each instruction as late
//                              as its readers allow), then stores hoisted to
//                              where their value is ready
//   AllocateStorage            a storage slot per Normal, Instance and Stream
//                              register, slots reused along live ranges
//   EncodeBytecode             one instruction per descriptor, registers
//                              rewritten to their slots, source-index table
//
// CCompilerBackendCPU_VM::Compile runs them in that order. Every pass returns
// false on failure and reports nothing, except the translation of an unknown
// IR instruction (logged) and of a call with too many arguments (asserted).
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

#include "cp_ir_module.h"

#include "cbvm_meta_op_desc.h"

namespace Flarewisp
{
	namespace CBVM
	{
		typedef TArray<SMetaOp_GenericDesc>	TDescArray;

		//--------------------------------------------------------------------------
		// Constant rows of the program being compiled

		constexpr u32	kMaxConstantRows = 1u << 21;	// what a register index reaches

		// 32-byte rows, storage 64-byte aligned. The first allocation holds 9
		// rows, each growth n + (n + 1) / 2 + 9 for n rows in use.
		struct SConstantTable
		{
			SCompilerIRConstant	*m_Rows = nullptr;
			u32					m_Count = 0;
			u32					m_Capacity = 0;

			SConstantTable() = default;
			SConstantTable(const SConstantTable &) = delete;
			SConstantTable	&operator=(const SConstantTable &) = delete;
			~SConstantTable() { Clean(); }

			// Replaces the rows with a copy of `rows`; false when out of memory.
			bool	Assign(TMemoryView<const SCompilerIRConstant> rows);
			// Room for one more row; false (nothing changed) when it cannot grow.
			bool	GrowForOne();
			void	Clean();
			// Gives the storage away (the caller frees it with Mem::_RawFree).
			SCompilerIRConstant	*Release();
		};

		// The Constant-class register of a value of `typeIndex` (`byteSize` 4, 8,
		// 12 or 16 bytes): the first row whose first 16 bytes equal the value's
		// replicated row, else a new row. Invalid when the table cannot grow or
		// the size is not one of the four.
		Compiler::IR::CRegID	FindOrAddConstant(SConstantTable &table, s32 typeIndex, const void *value, u32 byteSize);

		//--------------------------------------------------------------------------
		// Passes

		// Appends one descriptor per executable IR instruction, in IR order. A
		// null view is false, an empty one true. An unknown or intermediate
		// opcode logs "CBVM compiler: Unknown IR instruction: %d @ %d\n" and is
		// false; so is a truncated or corrupt instruction (silently).
		bool	DecodeIRBytecodeToGeneric(TMemoryView<const u8> bytecode, TDescArray &descs);

		// What the module lets its IR name: externals, external functions,
		// constant rows and, per meta type (rows 2 to 4: Normal, Instance,
		// Stream), registers.
		struct SGenericBounds
		{
			u32		m_ExternalCount = 0;
			u32		m_FunctionCount = 0;
			u32		m_ConstantCount = 0;
			const u32	*m_RegisterCounts = nullptr;	// the IR's five counts
		};
		// Whether every descriptor stays within the module: each register below
		// its class's count (constants below the constant count), each load,
		// store and clear on an external of the module, each call on one of its
		// functions (and, when it has one, its object external). Passes that
		// size tables by the largest index they meet rely on it; it runs right
		// after decoding. `outCounts` gets the IR's five counts with those of
		// rows 2 to 4 cut to one more than the largest index the descriptors
		// name (the rewrites add no such register), which is all the storage
		// pass needs to size for.
		bool	CheckGenericBounds(TMemoryView<const SMetaOp_GenericDesc> descs, const SGenericBounds &bounds, u32 (&outCounts)[5]);

		// Arithmetic rewrites (not, mul, div) need `optimisationLevel` >= 2.
		bool	RewriteGeneric(TDescArray &descs, SConstantTable &constants, const CCompilerIRExternalsDef &externals, u32 optimisationLevel);

		bool	ScheduleGeneric(TDescArray &descs);

		//--------------------------------------------------------------------------
		// Storage

		// Rows are register class + 1; rows 2 to 4 (Normal, Instance, Stream) get
		// slots.
		struct SRegisterAllocation
		{
			struct SLiveRange
			{
				u32		m_First = 0xFFFFFFFFu;
				u32		m_Last = 0;
			};

			TArray<SLiveRange>	m_Ranges[5];
			TArray<u32>			m_FreeSlots;
			TArray<u32>			m_Slots[5];
			u32					m_Counts[5] = {};	// IR first count, constants, then the slot counts

			// From the IR function's five register counts (class + 1).
			bool	Init(const u32 *irCounts);
			// The storage slot of a register, or kInvalidIndex when it takes none.
			u32		SlotOf(Compiler::IR::CRegID reg) const;
			// The register word a slotted register becomes; others unchanged.
			Compiler::IR::CRegID	Remap(Compiler::IR::CRegID reg) const;
		};

		bool	AllocateStorage(SRegisterAllocation &allocation, TMemoryView<const SMetaOp_GenericDesc> descs, const u32 *irCounts);

		// Sum of the encoded lengths (the size table's), 0 when it passes 4 GiB.
		u64		BytecodeSize(TMemoryView<const SMetaOp_GenericDesc> descs);

		// Rewrites the descriptors' registers to their slots in place, then
		// writes one instruction per descriptor at `out` (`outSize` bytes) and
		// entry k of `sourceIndex` (resized to the descriptor count) with
		// descriptor k's IR instruction index. `functions` are the module's
		// external functions, which give the call flags.
		bool	EncodeBytecode(const SRegisterAllocation &allocation, TDescArray &descs, u8 *out, u64 outSize,
							   TMemoryView<const SCompilerIRExternalFunction> functions, TArray<u32> &sourceIndex);

		// IR first count, constant count, Normal, Instance and Stream slot counts.
		void	CopyCounts(const SRegisterAllocation &allocation, u32 *outCounts);
	}
}
