// Shared fixture of the editor and optimizer-stage tests: a module with a
// hand-built function and an editor over it.
#pragma once

#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"
#include "cp_ir_ops.h"

#include "ir_opt/ir_oracle.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace QwIROptTest
{
	using namespace Flarewisp;
	using namespace Flarewisp::Compiler::IR;

	// The class is part of a register's identity: the interpreter keeps a separate array for each
	// class, so VR(0, t) and SR(0, t) are different registers. With CR the index is a position in
	// the module's constant table.
	inline CRegID	CR(u32 index, s32 type) { return CRegID::Make(index, RegClass_Constant, type); }
	inline CRegID	VR(u32 index, s32 type) { return CRegID::Make(index, RegClass_Normal, type); }
	inline CRegID	IR_(u32 index, s32 type) { return CRegID::Make(index, RegClass_Instance, type); }
	inline CRegID	SR(u32 index, s32 type) { return CRegID::Make(index, RegClass_Stream, type); }

	// A test adds externals and constants, appends instructions in execution order, then either
	// calls Checked() or calls Begin() and drives m_Editor itself.
	class CIROptFixture : public ::testing::Test
	{
	protected:
		PCompilerIR					m_IR = CCompilerIR::Create();
		PFunction					m_Fn = CFunction::Create();
		CCompilerMessageStream		m_Messages;
		// Takes the address of m_Messages, so it must stay declared after it: members are built in
		// declaration order and destroyed in reverse.
		CCompilerIRFunctionEditor	m_Editor{ &m_Messages };

		// GoogleTest calls this after construction, so externals added by a derived fixture's
		// member initializers already exist when the function is attached.
		void	SetUp() override
		{
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
		}

		// The returned index is what loads and stores refer to; the name is not looked up here.
		u32		AddExternal(const char *name, s32 type, u32 metaType)
		{
			const u32	i = m_IR->Externals().AddExternal();
			m_IR->Externals()[i].m_Name = CStringId(name);
			m_IR->Externals()[i].m_Type = type;
			m_IR->Externals()[i].m_Size = Compiler::BaseTypeDesc(type).m_Size;
			m_IR->Externals()[i].m_MetaType = metaType;
			return i;
		}

		u32		AddFunction(const char *name, s32 returnType, u32 flags, u32 external = kInvalidIndex)
		{
			SCompilerIRExternalFunction	f;
			f.m_Name = CStringId(name);
			f.m_ReturnType = returnType;
			f.m_Flags = flags;
			f.m_External = external;
			return m_IR->AddExternalFunction(f);
		}

		// Passes a single 4-byte lane whatever the type; ConstF4 supplies a value for each lane.
		CRegID	ConstF(float v, s32 type = BaseType_Float) { return m_IR->FindOrAddConstant(type, &v, 4); }
		// Bool lanes are masks, sized one byte per lane.
		CRegID	ConstI(s32 v, s32 type = BaseType_Int) { return m_IR->FindOrAddConstant(type, &v, Compiler::IsBoolType(type) ? 1 : 4); }
		CRegID	ConstF4(float x, float y, float z, float w, s32 type)
		{
			const float	v[4] = { x, y, z, w };
			// The type's size decides how many of the four floats are read, so a 4-byte type takes
			// x alone; it must not exceed 16 bytes.
			return m_IR->FindOrAddConstant(type, v, Compiler::BaseTypeDesc(type).m_Size);
		}

		// The caller picks the result register, and nothing here checks that it is unused. The
		// returned reference is to the function's own instruction, so further fields can be set
		// through it.
		SOp_Generic	&Append(u32 opcode, CRegID result, std::initializer_list<CRegID> operands, u32 subOp = kInvalidIndex)
		{
			const u32	pos = m_Fn->AppendInstruction(opcode, SCompilerLocation());
			SOp_Generic	&op = m_Fn->At(pos);
			op.m_Result = result;
			op.m_SubOp = subOp;
			for (const CRegID &r : operands)
				op.AppendOperand(r);
			return op;
		}
		SOp_Generic	&Load(CRegID result, u32 external)
		{
			SOp_Generic	&op = Append(Opcode_LoadExternal, result, {});
			op.m_ExternalIndex = external;
			op.m_Aux = kInvalidIndex;
			return op;
		}
		SOp_Generic	&Store(u32 external, CRegID value)
		{
			// The value is operand 0, so Read(p, 0) on a store gives what it stores after any
			// replacement.
			SOp_Generic	&op = Append(Opcode_StoreToExternal, CRegID(), { value });
			op.m_ExternalIndex = external;
			return op;
		}

		bool	Begin() { return m_Editor.Begin(m_IR.Get(), m_Fn); }

		// Binds the editor, runs the stage and flattens its aliases; the
		// reference interpreter then checks that every stored external keeps
		// its value on special and random inputs.
		template<typename _Stage>
		void	Checked(_Stage stage)
		{
			// The stage edits m_IR in place, so the reference copy has to be taken before the
			// editor is bound.
			PCompilerIR	before = CCompilerIR::Clone(*m_IR);
			ASSERT_NE(before, nullptr);
			ASSERT_TRUE(Begin());
			stage(m_Editor);
			// The interpreter looks registers up by their raw index and knows nothing of the
			// editor's aliases, so operands must name their final registers before it runs.
			m_Editor.FlattenRegisters();
			QwIROracle::ExpectSameResults(*before, *m_IR);
		}

		SOp_Generic	&At(u32 p) { return m_Fn->At(p); }
		u32			Live() const
		{
			u32	n = 0;
			// Count() includes NOPs, which hold a position but do no work, so they are skipped.
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				n += m_Fn->At(p).m_Opcode != Opcode_NOP ? 1 : 0;
			return n;
		}
		u32			Stat(u32 counter) const { return m_Editor.Stats()[counter]; }
		// The operand as a reader sees it now.
		CRegID		Read(u32 p, u32 operand) const { return m_Editor.ResolveRegister(m_Fn->At(p).Operand(operand)); }

		// The register must be a constant, as its index goes into the constant table unchecked.
		const u32	*ConstantLanes(CRegID reg) const { return m_IR->Constants()[reg.Index()].m_Lanes; }
		float		ConstantFloat(CRegID reg, u32 lane = 0) const
		{
			float	f;
			__builtin_memcpy(&f, &ConstantLanes(reg)[lane], 4);
			return f;
		}
		s32			ConstantInt(CRegID reg, u32 lane = 0) const { return s32(ConstantLanes(reg)[lane]); }
	};
}


namespace QwIROptTest
{
	// One instruction folded on its own: a fresh module holding the operands'
	// constants, the instruction and a store of its result.
	class CFoldProbe
	{
	public:
		PCompilerIR					m_IR = CCompilerIR::Create();
		PFunction					m_Fn = CFunction::Create();
		CCompilerMessageStream		m_Messages;
		CCompilerIRFunctionEditor	m_Editor{ &m_Messages };
		SIROptimizerOptions			m_Options;

		CFoldProbe() { m_IR->SetFunction(m_Fn); }

		CRegID	Lanes(s32 type, std::initializer_list<u32> lanes)
		{
			// Lanes that are not given stay zero, and the index wraps at four, so a fifth value
			// would replace lane 0.
			u32	v[4] = {};
			u32	i = 0;
			for (u32 l : lanes)
				v[i++ & 3] = l;
			return m_IR->FindOrAddConstant(type, v, Compiler::IsBoolType(type) ? Compiler::DimensionOf(type) : 4 * Compiler::DimensionOf(type));
		}
		CRegID	F(float x, s32 type = BaseType_Float) { return Lanes(type, { R(x), R(x), R(x), R(x) }); }
		CRegID	F4(std::initializer_list<float> v, s32 type)
		{
			// The list may hold at most four values, since this index does not wrap.
			u32	l[4] = {};
			u32	i = 0;
			for (float f : v)
				l[i++] = R(f);
			return Lanes(type, { l[0], l[1], l[2], l[3] });
		}
		CRegID	I(s32 x, s32 type = BaseType_Int) { return Lanes(type, { u32(x), u32(x), u32(x), u32(x) }); }
		static u32	R(float f) { return Compiler::ScalarRules::Bits(f); }

		// The instruction's result after CFL (its own register when unfolded).
		CRegID	Fold(u32 opcode, u32 subOp, s32 resultType, std::initializer_list<CRegID> operands, u32 laneCount = 0, const u8 *lanes = nullptr)
		{
			const u32	pos = m_Fn->AppendInstruction(opcode, SCompilerLocation());
			SOp_Generic	&op = m_Fn->At(pos);
			// The position doubles as the register index, which gives each appended instruction a
			// result of its own.
			op.m_Result = CRegID::Make(pos, RegClass_Normal, resultType);
			op.m_SubOp = subOp;
			op.m_LaneCount = u8(laneCount);
			for (u32 i = 0; i < laneCount; ++i)
				op.m_Lanes[i] = lanes[i];
			for (const CRegID &r : operands)
				op.AppendOperand(r);
			// Copied out before the pass runs, since the pass may rewrite the instruction that
			// `op` refers to.
			const CRegID	result = op.m_Result;
			// An ASSERT macro returns without a value, so it cannot be used in a function that
			// returns a register.
			EXPECT_TRUE(m_Editor.Begin(m_IR.Get(), m_Fn));
			m_Editor.CFL(m_Options);
			return m_Editor.ResolveRegister(result);
		}
		// A result that did not fold gives this marker pattern instead of indexing the constant
		// table with a normal register's index.
		u32		Lane(CRegID reg, u32 lane = 0) const { return reg.IsConstant() ? m_IR->Constants()[reg.Index()].m_Lanes[lane] : 0xDEADBEEFu; }
		float	LaneF(CRegID reg, u32 lane = 0) const { return Compiler::ScalarRules::Float(Lane(reg, lane)); }
	};
}
