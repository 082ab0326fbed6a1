// Fixture of the built-in hook tests: a module with a hand-built function,
// an editor over it, external records carrying the hooks under test, and the
// compiler's reference interpreter to compare a program before and after.
#pragma once

#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"
#include "cp_ir_ops.h"
#include "cp_ir_optimizer_stats.h"
#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"

#include "ir_opt/ir_opt_fixture.h"
#include "ir_opt/ir_oracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

namespace QwScriptsTest
{
	using namespace Flarewisp;
	using namespace Flarewisp::Compiler::IR;

	inline CRegID	SR(u32 index, s32 type) { return CRegID::Make(index, RegClass_Stream, type); }
	inline CRegID	VR(u32 index, s32 type) { return CRegID::Make(index, RegClass_Normal, type); }
	inline u32		Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }
	inline float	Float(u32 b) { float f; memcpy(&f, &b, 4); return f; }

	struct SArg
	{
		s32			m_Type;
		const char	*m_TypeName;
		u32			m_Flags;
	};

	// The compiler's module, function and editor fixture, with the hooks'
	// external records, stream registers and stages on top.
	class CScriptsIRFixture : public QwIROptTest::CIROptFixture
	{
	protected:
		SIROptimizerOptions			m_Options;
		u32							m_NextReg = 0;

		// An empty module and function again (for the rows of a table).
		void	Reset()
		{
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_NextReg = 0;
			SetUp();
		}

		// A new stream register of the type.
		CRegID	Reg(s32 type) { return SR(m_NextReg++, type); }

		u32		External(const char *name, s32 type, u32 metaType = MetaType_Stream)
		{
			const u32	i = AddExternal(name, type, metaType);
			m_IR->Externals()[i].m_TypeName = CStringId(Compiler::BaseTypeName(type));
			return i;
		}

		// An external function record with its hooks (fold, expand, range,
		// static range).
		u32		Function(const char *name, s32 returnType, std::initializer_list<SArg> args, u32 flags = 0x20,
						 std::initializer_list<void*> callbacks = {})
		{
			SCompilerIRExternalFunction	f;
			f.m_Name = CStringId(name);
			f.m_ReturnType = returnType;
			f.m_Flags = flags;
			for (const SArg &a : args)
			{
				SCompilerIRExternalArg	arg;
				arg.m_Type = a.m_Type;
				arg.m_TypeName = CStringId(a.m_TypeName);
				arg.m_Flags = a.m_Flags;
				f.m_Arguments.PushBack(arg);
			}
			u32	c = 0;
			for (void *cb : callbacks)
				f.m_Callbacks[c++] = cb;
			return m_IR->AddExternalFunction(f);
		}

		CRegID	F(float v, s32 type = BaseType_Float) { return m_IR->FindOrAddConstant(type, &v, 4); }
		CRegID	I(s32 v) { return m_IR->FindOrAddConstant(BaseType_Int, &v, 4); }
		CRegID	F3(float x, float y, float z)
		{
			const float	v[3] = { x, y, z };
			return m_IR->FindOrAddConstant(BaseType_Float3, v, 12);
		}

		SOp_Generic	&Op(u32 opcode, CRegID result, std::initializer_list<CRegID> operands, u32 subOp = kInvalidIndex) { return Append(opcode, result, operands, subOp); }
		CRegID	Load(u32 external)
		{
			const CRegID	r = Reg(m_IR->Externals()[external].m_Type);
			CIROptFixture::Load(r, external);
			return r;
		}
		void	Store(u32 external, CRegID value) { Op(Opcode_StoreToExternal, CRegID(), { value }).m_ExternalIndex = external; }
		CRegID	Call(u32 function, std::initializer_list<CRegID> operands)
		{
			const s32	type = m_IR->ExternalFunctions()[function].m_ReturnType;
			const CRegID	r = type != BaseType_Void ? Reg(type) : CRegID();
			SOp_Generic	&op = Op(Opcode_FunctionCall, r, operands, function);
			op.m_NameWord = m_IR->ExternalFunctions()[function].m_Name.Id();
			op.m_Aux = kInvalidIndex;
			return r;
		}
		CRegID	Call(u32 function, const std::vector<CRegID> &operands)
		{
			const s32	type = m_IR->ExternalFunctions()[function].m_ReturnType;
			const CRegID	r = type != BaseType_Void ? Reg(type) : CRegID();
			SOp_Generic	&op = Op(Opcode_FunctionCall, r, {}, function);
			for (const CRegID &o : operands)
				op.AppendOperand(o);
			op.m_NameWord = m_IR->ExternalFunctions()[function].m_Name.Id();
			op.m_Aux = kInvalidIndex;
			return r;
		}
		CRegID	Math(u32 code, CRegID a, CRegID b)
		{
			const CRegID	r = Reg(a.TypeID());
			Op(Opcode_MathOp, r, { a, b }, code);
			return r;
		}
		CRegID	Construct(s32 type, std::initializer_list<CRegID> operands)
		{
			const CRegID	r = Reg(type);
			Op(Opcode_VectorConstructor, r, operands);
			return r;
		}

		void	Fold()
		{
			ASSERT_TRUE(Begin());
			m_Editor.CFL(m_Options);
			m_Editor.FlattenRegisters();
		}
		// The call expansions alone, as the combining stage runs them: each
		// call in order, the same position again after a change. Answers the
		// number of changes reported.
		u32		Expand()
		{
			EXPECT_TRUE(Begin());
			u32	changes = 0;
			for (u32 p = 0; p < m_Fn->Count() && changes < 1000; ++p)
			{
				const SOp_Generic	&op = m_Fn->At(p);
				if (op.m_Opcode != Opcode_FunctionCall || op.m_SubOp >= m_IR->ExternalFunctions().Count())
					continue;
				const CCompilerIRFunctionEditor::FnCallExpansion	hook =
					reinterpret_cast<CCompilerIRFunctionEditor::FnCallExpansion>(m_IR->ExternalFunctions()[op.m_SubOp].m_Callbacks[1]);
				if (hook != nullptr && hook(m_Editor, m_Options, p, m_IR.Get()))
				{
					++changes;
					--p;
				}
			}
			m_Editor.FlattenRegisters();
			return changes;
		}
		// The whole combining stage.
		void	Combine()
		{
			ASSERT_TRUE(Begin());
			m_Editor.ICB(m_Options);
			m_Editor.FlattenRegisters();
		}

		// The position of the instruction that writes `reg` now, after
		// flattening (kInvalidIndex when none).
		u32		Writer(CRegID reg) const
		{
			for (u32 p = 0; p < m_Fn->Count(); ++p)
			{
				if (m_Fn->At(p).m_Opcode != Opcode_NOP && m_Fn->At(p).m_Result == reg)
					return p;
			}
			return kInvalidIndex;
		}
		// What a store of the external reads.
		CRegID	Stored(u32 external) const
		{
			for (u32 p = 0; p < m_Fn->Count(); ++p)
			{
				const SOp_Generic	&op = m_Fn->At(p);
				if (op.m_Opcode == Opcode_StoreToExternal && op.m_ExternalIndex == external)
					return m_Editor.ResolveRegister(op.Operand(0));
			}
			return CRegID();
		}
		u32		Live(u32 opcode) const
		{
			u32	n = 0;
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				n += m_Fn->At(p).m_Opcode == opcode ? 1 : 0;
			return n;
		}
		u32		LiveCalls(const char *name) const
		{
			u32	n = 0;
			for (u32 p = 0; p < m_Fn->Count(); ++p)
				n += m_Fn->At(p).m_Opcode == Opcode_FunctionCall && m_Fn->At(p).m_NameWord == CStringId(name).Id() ? 1 : 0;
			return n;
		}
		const u32	*Lanes(CRegID reg) const { return m_IR->Constants()[reg.Index()].m_Lanes; }

		// The range a range hook gives the call at `position`.
		bool	RangeOf(u32 position, SValueRange &out)
		{
			EXPECT_TRUE(Begin());
			CCompilerIRRangesBuilder	builder(&m_Editor);
			if (!builder.Analyze(m_Options))
				return false;
			const SOp_Generic	&op = m_Fn->At(position);
			const FCompilerIRRangeCallback	hook = reinterpret_cast<FCompilerIRRangeCallback>(m_IR->ExternalFunctions()[op.m_SubOp].m_Callbacks[2]);
			return hook != nullptr && hook(m_IR.Get(), &builder, &m_Options, &op, &out);
		}

		PCompilerIR	Snapshot() { return CCompilerIR::Clone(*m_IR); }
	};

	typedef QwIROracle::SLanes				SLanes;
	typedef QwIROracle::COracle::FnNative	FnNative;

	// Runs both programs on each row of external values (one row: every
	// external's lanes), with the native functions by callee name; the stored
	// lanes of every external must be equal, bit for bit.
	inline void	ExpectSameStores(const CCompilerIR &before, const CCompilerIR &after, const std::vector<std::vector<SLanes>> &rows,
								 const std::vector<std::pair<const char*, FnNative>> &natives)
	{
		for (size_t r = 0; r < rows.size(); ++r)
		{
			QwIROracle::COracle	x, y;
			for (const auto &n : natives)
			{
				x.m_Natives[CStringId(n.first).Id()] = n.second;
				y.m_Natives[CStringId(n.first).Id()] = n.second;
			}
			x.m_Externals = rows[r];
			y.m_Externals = rows[r];
			x.Run(before, *before.Function());
			y.Run(after, *after.Function());
			ASSERT_FALSE(x.m_Unsupported || y.m_Unsupported);
			for (size_t e = 0; e < rows[r].size(); ++e)
			{
				const u32	dim = Compiler::DimensionOf(before.Externals()[u32(e)].m_Type);
				for (u32 l = 0; l < dim; ++l)
					EXPECT_EQ(x.m_Externals[e][l], y.m_Externals[e][l]) << "row " << r << " external " << e << " lane " << l;
			}
		}
	}
}
