// CCompilerIRProgramBuilder: writes a module's function by hand, one
// instruction after the other, for the programs that no script describes
// (layers generated from data rather than from a graph or a script).
//
// Begin creates the function under its name and flags, makes it the
// module's function and binds a function editor to it; every insertion then
// goes at the end, through the editor's typed inserters, so the result
// registers get the type and register class the rest of the compiler
// expects. End commits the register counts, drops the externals and
// external functions the code does not use (renumbering the rest) and
// refreshes the usage words.
//
// Failures are results and they stick: once an insertion fails (an invalid
// operand, an unknown external or function, out of memory) every later one
// answers none or false and End answers false, so a program can be written
// straight through and checked once. The editor's own errors (out of
// memory, register overflow) go to the message stream given at
// construction.
#pragma once

#include "kr_types.h"
#include "kr_string_id.h"
#include "kr_memoryviews.h"

#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"

namespace Flarewisp
{
	class CCompilerIRProgramBuilder
	{
	public:
		typedef Compiler::IR::CRegID	CRegID;

		explicit CCompilerIRProgramBuilder(CCompilerMessageStream *messages) : m_Editor(messages) {}
		CCompilerIRProgramBuilder(const CCompilerIRProgramBuilder &) = delete;
		CCompilerIRProgramBuilder	&operator=(const CCompilerIRProgramBuilder &) = delete;

		// A new, empty function named `name` becomes `ir`'s function. False for
		// a null module or when out of memory (the builder is then failed).
		bool	Begin(CCompilerIR *ir, CStringId name, u32 flags);
		// See above; true when Begin succeeded and nothing failed since. Does
		// nothing more after a failed Begin.
		bool	End();
		bool	Ok() const { return m_Ok; }
		// Where the next instruction goes: the number written so far.
		u32		Position() const { return m_Position; }

		// The first external, or external function bound to `owner`
		// (kInvalidIndex for a free function), of that name; kInvalidIndex when
		// there is none. Lookups do not fail the builder.
		u32		FindExternal(CStringId name) const;
		u32		FindFunction(CStringId name, u32 owner) const;

		CRegID	ConstantInt(s32 type, s32 value);
		CRegID	ConstantFloat(s32 type, float value);
		// Any value, its bytes (at most 16), repeated by the pool.
		CRegID	Constant(s32 type, const void *bytes, u32 size);

		CRegID	Load(u32 external);
		bool	Store(u32 external, CRegID value);
		// A call of external function `function` (its return type; none for a
		// void function, which is then no failure). `aux` is the instruction's
		// extra word.
		CRegID	Call(u32 function, TMemoryView<const CRegID> arguments, u32 aux = kInvalidIndex);
		CRegID	Call(u32 function, std::initializer_list<CRegID> arguments, u32 aux = kInvalidIndex)
		{
			return Call(function, TMemoryView<const CRegID>(arguments.begin(), u32(arguments.size())), aux);
		}
		// Two-operand operator (Compiler::IR::SOp_MathOp codes), or one operand
		// when `b` is none.
		CRegID	MathOp(u32 op, CRegID a, CRegID b = CRegID());
		// mask ? ifTrue : ifFalse, typed as ifFalse.
		CRegID	Select(CRegID ifFalse, CRegID ifTrue, CRegID mask);
		// Lane codes 1 to 4 pick x to w; 5 and 6 give 0 and 1.
		CRegID	Swizzle(CRegID source, std::initializer_list<u8> lanes);

		CCompilerIRFunctionEditor	&Editor() { return m_Editor; }

	private:
		CRegID	_Check(CRegID reg);
		bool	_Usable(std::initializer_list<CRegID> operands) const;

		CCompilerIRFunctionEditor	m_Editor;
		CCompilerIR					*m_IR = nullptr;
		SCompilerLocation			m_Location;
		u32							m_Position = 0;
		bool						m_Begun = false;
		bool						m_Ok = false;
	};
}
