// Reading a bytecode back: the walker splits it into instructions, checks
// every opcode and decodes each instruction into a generic descriptor; the
// lister prints the decoded program one line per instruction:
//
//   00000000: dup      vr1 = vr0
//   0000000A: stz      EXT@0
//   0000000D: cmplt    ir2 = ir0, ir1
//   00000020: call     ir3 = ir2, name:fn [position]
//
// (offset, then the operator, function or ternary function name for mop,
// mfn1, mfn2 and mfn3 and the mnemonic otherwise, the result, the external,
// the sources; swz adds its components, call its function and object.)
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_string.h"
#include "kr_string_id.h"

#include "cbvm_meta_op_desc.h"
#include "cbvm_exec.h"

namespace Flarewisp
{
	class CCompilerBackendCPUProgram_VM;

	namespace CBVM
	{
		// Walks `bytecode` from offset 0. An opcode outside 105..126 logs
		// "corrupt CBVM bytecode @%05X ! (illegal instruction %02X)", an
		// instruction that runs past the end or does not decode "corrupt CBVM
		// bytecode @%05X ! (could not decode instruction %02X)" (level 3, the
		// VM's log class); the outputs are then emptied and the result is false,
		// as on running out of memory (silently). An empty bytecode walks.
		bool	WalkBytecode(TMemoryView<const u8> bytecode, TArray<SMetaOp_Header> &records,
							 TArray<SMetaOp_GenericDesc> &descriptors, TArray<u32> &offsets);
		bool	WalkProgram(const CCompilerBackendCPUProgram_VM &program, TArray<SMetaOp_Header> &records,
							TArray<SMetaOp_GenericDesc> &descriptors, TArray<u32> &offsets);

		// Names the listing uses: operator codes 0..18, math function ids 0..58
		// ("?" past them).
		const char	*OperatorName(u32 op);
		const char	*FunctionName(u32 func);

		// The text of a walked program; empty when the two lists differ in
		// length. Externals print by name when the index is below the list's
		// count, else "EXT@%d"; functions by symbol, else "FUNCTION@%d".
		CString	ListBytecode(TMemoryView<const SMetaOp_GenericDesc> descriptors, TMemoryView<const u32> offsets,
							 TMemoryView<const SRuntimeExternal> externals, TMemoryView<const CStringId> functionNames);
	}
}
