// IR bytecode: the flat byte form of an IR function, written by the function
// coder and read back instruction by instruction by the back ends.
//
// The bytes carry no header or trailer: the instructions of the order table
// follow each other (layouts in cp_ir_ops.h). Bytecode may come back from a
// cache on disk, so every reader first walks it with CheckedInstructionSize:
// a truncated or corrupt stream stops the walk with a logged error, never an
// overread.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

#include "cp_ir_function.h"
#include "cp_ir_module.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			class CFunctionCoder
			{
			public:
				// Appends the function's bytecode. Instructions without an encoding
				// (the intermediate opcodes) are logged, skipped and counted, and then
				// the whole call fails; so does a byte array that cannot grow
				// (outOfMemory set). NOPs write nothing. False without a function.
				static bool	Encode(const CCompilerIR *ir, const CFunction *function, TArray<u8> &bytecode, bool *outOfMemory = nullptr);
				// Bytecode back to a function is not supported: asserts and fails.
				static bool	Decode(const CCompilerIR *ir, TMemoryView<const u8> bytecode, CFunction *function);
			};

			// Per-opcode counts of a walk, indexed by opcode - 66.
			struct SBytecodeWalkStats
			{
				u32		m_InstructionCount = 0;
				u32		m_Counts[Opcode_Count] = {};
				u32		m_Bytes[Opcode_Count] = {};
			};

			// Walks a stream from offset 0, counting instructions. An opcode outside
			// 66-86 logs "corrupt IR bytecode @%05X ! (illegal instruction %02X)", an
			// instruction that cannot be decoded (no encoding, truncated, bad
			// register or code) "corrupt IR bytecode @%05X ! (could not decode
			// instruction %02X)", both at level 3; the walk then returns false.
			bool	WalkBytecode(TMemoryView<const u8> bytecode, SBytecodeWalkStats *outStats = nullptr);

			// The size of the instruction at `offset`, or 0 after logging why the
			// walk must stop there.
			u32		WalkStep(TMemoryView<const u8> bytecode, u32 offset);
		}
	}
}
