// Debug views of IR: a function as script-like text with a comment column
// telling where each instruction came from, the same text regenerated from
// bytecode, a disassembly, bytecode statistics and module dumps to the log.
// Debugging entry points only: nothing else in the system depends on them.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

#include "cp_ir_function.h"
#include "cp_ir_module.h"
#include "cp_ir_ops.h"
#include "cp_ir_bytecode.h"

namespace Flarewisp
{
	namespace IRDebug
	{
		// Appends 1 to 4 spaces, up to the next multiple of 4.
		void	PadToTabStop(CString &text);

		// The register's type name ("pointer" for an object reference, "void" for
		// none), names under 4 characters padded to a tab stop.
		CString	TypeName(Compiler::IR::CRegID reg);
		// A constant entry read as type `typeId` ("float3(1.0, 2.0, 3.0)", "20000"
		// as 0x4E20, "bool2(true,false)"); empty for types without a text form.
		CString	ConstantText(const SCompilerIRConstant &entry, s32 typeId, u32 floatPrecisionMode);
		// The constant's text when inlining a constant register, else the name.
		CString	OperandText(const CCompilerIR *ir, Compiler::IR::CRegID reg, bool inlineConstants, u32 floatPrecisionMode);
		// Where a register's text stands in a statement: the register id's low 32
		// bits and the character range [start, end).
		struct SPositionRecord
		{
			u32		m_Value;
			u32		m_Start;
			u32		m_End;
		};

		// One statement; positions (may be null) collects every register and
		// operand written into it.
		CString	InstructionText(const CCompilerIR *ir, const Compiler::IR::SOp_Generic &op, bool inlineConstants,
								TArray<SPositionRecord> *positions, u32 floatPrecisionMode);

		// The two-column listing of a function. False only without module or function.
		bool	FunctionListing(const CCompilerIR *ir, const Compiler::IR::CFunction *function, CString &out);
		CString	FunctionListingOrError(const Compiler::IR::CFunction *function, const CCompilerIR *ir);
		// Logs the dump of the module's function (opcode counts, then the listing).
		void	DumpFunction(const CCompilerIR *ir);

		// Script-like text regenerated from bytecode; false (partial text kept) on
		// a corrupt stream or a reference out of range.
		bool	BytecodeToSource(const CCompilerIR *ir, TMemoryView<const u8> bytecode, CString &out);
		CString	BytecodeToSourceOrError(const CCompilerIR *ir);

		// One report per instruction (opcode, offset, size, text).
		bool	DisassembleBytecode(TArray<Compiler::IR::SOpcodeDisasReport> &out, TMemoryView<const u8> bytecode,
									const CCompilerIRExternalsDef &externals, TMemoryView<const SCompilerIRExternalFunction> functions);
		bool	DisassembleModule(const CCompilerIR *ir, TArray<Compiler::IR::SOpcodeDisasReport> &out);

		// Instruction count, then per opcode 66-86 its count and its bytes.
		bool	BytecodeStatistics(TMemoryView<const u8> bytecode, Compiler::IR::SBytecodeWalkStats &out);

		// Logs externals, bytes, disassembly and instruction statistics.
		void	DumpModule(const CCompilerIR *ir);
	}
}
