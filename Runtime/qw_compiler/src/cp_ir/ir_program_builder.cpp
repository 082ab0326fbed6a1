/*
 * Builds one IR function from start to end, appending each instruction at a running position
 * through the function editor. Begin must succeed first, then the emitting methods hand registers
 * to one another, and End commits the register counts and tidies the externals. Failure is sticky:
 * once a step fails, m_Ok stays false, later emitting calls return invalid registers or false, and
 * End reports it. A caller can therefore emit a whole program and test only the result of End.
 */
#include "cp_ir_program_builder.h"
#include "cp_ir_ops.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	// Resets position and state first, so a builder can be reused. m_Ok is true only when the
	// editor has begun too, which is what lets the other methods use m_IR without a null test.
	bool	CCompilerIRProgramBuilder::Begin(CCompilerIR *ir, CStringId name, u32 flags)
	{
		m_IR = ir;
		m_Position = 0;
		m_Begun = false;
		m_Ok = false;
		if (ir == nullptr)
			return false;
		const PFunction	function = CFunction::Create();
		if (function == nullptr)
			return false;
		function->SetSignature(name, flags);
		// The IR receives the function before the editor starts, so it keeps the new function even
		// if the editor then fails.
		ir->SetFunction(function);
		m_Begun = m_Editor.Begin(ir, function);
		m_Ok = m_Begun;
		return m_Ok;
	}

	// Works once per Begin; a second call returns false. The counts and externals are brought up
	// to date even after a failed step, and only the return value tells the difference.
	bool	CCompilerIRProgramBuilder::End()
	{
		if (!m_Begun)
			return false;
		m_Begun = false;
		m_Editor.CommitRegisterCounts();
		// Stripping fails only when out of memory; the usage words are then
		// still brought up to date.
		const bool	stripped = m_IR->StripUnusedExternals();
		m_IR->UpdateExternalsUsage();
		m_Ok = m_Ok && stripped;
		return m_Ok;
	}

	u32		CCompilerIRProgramBuilder::FindExternal(CStringId name) const
	{
		if (m_IR == nullptr)
			return kInvalidIndex;
		const CCompilerIRExternalsDef	&externals = m_IR->Externals();
		for (u32 i = 0; i < externals.Count(); ++i)
		{
			if (externals[i].m_Name == name)
				return i;
		}
		return kInvalidIndex;
	}

	// The name alone does not decide: the owner must match as well, so functions of the same name
	// under different externals stay apart. The first match wins.
	u32		CCompilerIRProgramBuilder::FindFunction(CStringId name, u32 owner) const
	{
		if (m_IR == nullptr)
			return kInvalidIndex;
		const TMemoryView<const SCompilerIRExternalFunction>	functions = m_IR->ExternalFunctions();
		for (u32 i = 0; i < functions.Count(); ++i)
		{
			if (functions[i].m_Name == name && functions[i].m_External == owner)
				return i;
		}
		return kInvalidIndex;
	}

	// Latches the failure. Passing an empty register is how the other methods report a refused
	// argument, and after a failure even a valid register comes back as invalid.
	CCompilerIRProgramBuilder::CRegID	CCompilerIRProgramBuilder::_Check(CRegID reg)
	{
		if (!reg.Valid())
			m_Ok = false;
		return m_Ok ? reg : CRegID();
	}

	// Only tests and does not touch m_Ok; the caller records the failure.
	bool	CCompilerIRProgramBuilder::_Usable(std::initializer_list<CRegID> operands) const
	{
		if (!m_Ok)
			return false;
		for (const CRegID &r : operands)
		{
			if (!r.Valid())
				return false;
		}
		return true;
	}

	CCompilerIRProgramBuilder::CRegID	CCompilerIRProgramBuilder::ConstantInt(s32 type, s32 value)
	{
		return m_Ok ? _Check(m_Editor.NewConstantInt(type, value)) : CRegID();
	}

	CCompilerIRProgramBuilder::CRegID	CCompilerIRProgramBuilder::ConstantFloat(s32 type, float value)
	{
		return m_Ok ? _Check(m_Editor.NewConstantFloat(type, value)) : CRegID();
	}

	// Accepts 1 to 16 bytes, at most four 32-bit lanes. Constants are not instructions, so
	// m_Position stays where it is.
	CCompilerIRProgramBuilder::CRegID	CCompilerIRProgramBuilder::Constant(s32 type, const void *bytes, u32 size)
	{
		if (!m_Ok || bytes == nullptr || size == 0 || size > 16)
			return _Check(CRegID());
		return _Check(m_Editor.NewConstant(type, bytes, size));
	}

	CCompilerIRProgramBuilder::CRegID	CCompilerIRProgramBuilder::Load(u32 external)
	{
		if (!m_Ok)
			return CRegID();
		const CRegID	reg = _Check(m_Editor.InsertLoadExternal(m_Position, m_Location, external));
		// The position moves only when an instruction went in, so that the next one lands directly
		// behind it.
		m_Position += reg.Valid() ? 1 : 0;
		return reg;
	}

	bool	CCompilerIRProgramBuilder::Store(u32 external, CRegID value)
	{
		// _Usable comes first because it tests m_Ok, without which m_IR may be null.
		if (!_Usable({ value }) || external >= m_IR->Externals().Count() || !m_Editor.InsertStoreExternal(m_Position, m_Location, external, value))
		{
			m_Ok = false;
			return false;
		}
		++m_Position;
		return true;
	}

	CCompilerIRProgramBuilder::CRegID	CCompilerIRProgramBuilder::Call(u32 function, TMemoryView<const CRegID> arguments, u32 aux)
	{
		if (!m_Ok || function >= m_IR->ExternalFunctions().Count())
			return _Check(CRegID());
		for (const CRegID &r : arguments)
		{
			if (!r.Valid())
				return _Check(CRegID());
		}
		const s32		returnType = m_IR->ExternalFunctions()[function].m_ReturnType;
		bool			allArgs = false;
		// An invalid result is normal for a void function, so allArgs is the only sign of failure
		// there.
		const CRegID	result = m_Editor.InsertFunctionCall(m_Position, m_Location, function, returnType, arguments, aux, &allArgs);
		// A void call has no result: it worked when every operand went in.
		if (!allArgs || (returnType != BaseType_Void && !result.Valid()))
		{
			m_Ok = false;
			return CRegID();
		}
		++m_Position;
		return result;
	}

	CCompilerIRProgramBuilder::CRegID	CCompilerIRProgramBuilder::MathOp(u32 op, CRegID a, CRegID b)
	{
		// The presence of b must agree with the arity: a binary op without b is refused, and so is
		// a unary op with one. The range test on op runs before Arity is asked.
		if (!_Usable({ a }) || op >= SOp_MathOp::Count || (SOp_MathOp::Arity(op) == 2) != b.Valid())
			return _Check(CRegID());
		const CRegID	reg = _Check(m_Editor.InsertMathOp(m_Position, m_Location, op, a, b));
		m_Position += reg.Valid() ? 1 : 0;
		return reg;
	}

	// The value for a false mask comes first, the reverse of the ?: operator.
	CCompilerIRProgramBuilder::CRegID	CCompilerIRProgramBuilder::Select(CRegID ifFalse, CRegID ifTrue, CRegID mask)
	{
		if (!_Usable({ ifFalse, ifTrue, mask }))
			return _Check(CRegID());
		const CRegID	reg = _Check(m_Editor.InsertSelect(m_Position, m_Location, ifFalse, ifTrue, mask));
		m_Position += reg.Valid() ? 1 : 0;
		return reg;
	}

	CCompilerIRProgramBuilder::CRegID	CCompilerIRProgramBuilder::Swizzle(CRegID source, std::initializer_list<u8> lanes)
	{
		if (!_Usable({ source }))
			return _Check(CRegID());
		for (u8 lane : lanes)
		{
			// Lane codes start at 1, so a zero-based index is off by one and 0 is refused.
			if (lane < 1 || lane > 6)
				return _Check(CRegID());
		}
		const CRegID	reg = _Check(m_Editor.InsertSwizzle(m_Position, m_Location, source, TMemoryView<const u8>(lanes.begin(), u32(lanes.size()))));
		m_Position += reg.Valid() ? 1 : 0;
		return reg;
	}
}
