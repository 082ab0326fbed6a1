// Compile tests: IR modules built by hand, their IR bytecode, the passes run
// one by one, and descriptor checks.
#pragma once

#include "../../../../Runtime/qw_compiler/tests/ir/ir_test_module.h"
#include "cbvm_test_program.h"

#include "cbvm_backend.h"
#include "cbvm_compile.h"

#include "cp_ir_bytecode.h"
#include "cp_ir_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace QwCBVMCompileTest
{
	using namespace Flarewisp;
	using namespace Flarewisp::Compiler::IR;
	using QwIRTest::VR;
	using QwIRTest::SR;
	using CBVM::SMetaOp_GenericDesc;

	inline CRegID	IRr(u32 index, s32 type) { return CRegID::Make(index, RegClass_Instance, type); }
	inline u32		FloatBits(float f) { u32 b; memcpy(&b, &f, 4); return b; }

	// A module under construction: externals, constants and one function.
	struct SModule
	{
		PCompilerIR		m_IR = CCompilerIR::Create();
		PFunction		m_Fn = CFunction::Create();
		// Slots are indexed by reg.Class() + 1, and Use raises each to the highest index seen plus
		// one: SR(3, F) alone makes its slot 4. A test may overwrite a slot before encoding to
		// declare a wrong count.
		u32				m_Counts[5] = {};		// registers used per class + 1, grown by Use

		// Hands the register back unchanged. Invalid registers (no result, no second operand) and
		// constants are passed over; the constant count is taken from the module when the function
		// is encoded.
		CRegID	Use(CRegID reg)
		{
			if (reg.Valid() && !reg.IsConstant() && reg.Index() + 1 > m_Counts[reg.Class() + 1])
				m_Counts[reg.Class() + 1] = reg.Index() + 1;
			return reg;
		}

		u32		External(const char *name, s32 type, u32 metaType) { return QwIRTest::AddExternal(*m_IR, name, type, metaType); }
		// Takes at most four lanes, as they are written to a four-word buffer unchecked. The
		// type's size decides how many bytes count: an int3 of 2, 4, 8 passes 12 bytes.
		CRegID	Const(s32 type, std::initializer_list<u32> lanes)
		{
			u32	values[4] = {};
			u32	i = 0;
			for (u32 v : lanes)
				values[i++] = v;
			return m_IR->FindOrAddConstant(type, values, Compiler::BaseTypeDesc(type).m_Size);
		}
		CRegID	FConst(s32 type, std::initializer_list<float> values)
		{
			u32	v[4] = {};
			u32	i = 0;
			for (float f : values)
				v[i++] = FloatBits(f);
			return m_IR->FindOrAddConstant(type, v, Compiler::BaseTypeDesc(type).m_Size);
		}

		// Counts the registers as it appends, so an instruction added here never needs its
		// register counts set by hand. The returned reference lets callers fill in what the
		// arguments do not cover, such as the external index or the swizzle lanes.
		SOp_Generic	&Add(u32 opcode, CRegID result, std::initializer_list<CRegID> operands, u32 subOp = kInvalidIndex)
		{
			Use(result);
			for (const CRegID &r : operands)
				Use(r);
			return QwIRTest::Append(*m_Fn, opcode, result, operands, subOp);
		}
		void	Ld(CRegID result, u32 ext) { Add(Opcode_LoadExternal, result, {}).m_ExternalIndex = ext; }
		void	St(CRegID value, u32 ext) { Add(Opcode_StoreToExternal, CRegID(), { value }).m_ExternalIndex = ext; }
		// An invalid `b` makes a one-operand instruction, as Not needs.
		void	Op(u32 op, CRegID result, CRegID a, CRegID b = CRegID())
		{
			if (b.Valid())
				Add(Opcode_MathOp, result, { a, b }, op);
			else
				Add(Opcode_MathOp, result, { a }, op);
		}
		// Lanes are numbered from 1: 4, 3, 2, 1 reverses a four-lane source.
		void	Swz(CRegID result, CRegID source, std::initializer_list<u8> lanes)
		{
			SOp_Generic	&op = Add(Opcode_VectorSwizzler, result, { source });
			op.m_LaneCount = u8(lanes.size());
			u32	i = 0;
			for (u8 l : lanes)
				op.m_Lanes[i++] = l;
		}

		// The function's IR bytecode (the module keeps its function).
		std::vector<u8>	Bytecode()
		{
			for (u32 c = 0; c < 5; ++c)
				m_Fn->RegisterCounts()[c] = m_Counts[c];
			// Use leaves constants out of m_Counts, so this slot has to be written after the loop.
			m_Fn->RegisterCounts()[MetaType_Constant] = m_IR->ConstantCount();
			TArray<u8>	bytes;
			// EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning
			// void. After a failure the bytes are still returned.
			EXPECT_TRUE(CFunctionCoder::Encode(m_IR.Get(), m_Fn.Get(), bytes));
			return std::vector<u8>(bytes.Data(), bytes.Data() + bytes.Count());
		}
		// Encodes the function into the module, as the compiler hands it over.
		CCompilerIR	&Finish()
		{
			for (u32 c = 0; c < 5; ++c)
				m_Fn->RegisterCounts()[c] = m_Counts[c];
			m_Fn->RegisterCounts()[MetaType_Constant] = m_IR->ConstantCount();
			// The counts must be on the function before this point, since encoding follows at
			// once.
			m_IR->SetFunction(m_Fn);
			m_IR->EncodeBytecode();
			return *m_IR;
		}
	};

	inline TMemoryView<const u8>	View(const std::vector<u8> &bytes) { return TMemoryView<const u8>(bytes.data(), u32(bytes.size())); }

	// The module's function translated and rewritten at `level`, the constants
	// the rewrite used beside it.
	struct SRewritten
	{
		CBVM::TDescArray		m_Descs;
		CBVM::SConstantTable	m_Constants;
		bool					m_Ok = false;

		const SMetaOp_GenericDesc	&operator[](u32 i) const { return m_Descs[i]; }
		u32		Count() const { return m_Descs.Count(); }
		// The four first lanes of a constant operand.
		std::vector<u32>	Lanes(CRegID reg) const
		{
			// Anything but a constant within the table gives an empty vector, so a wrong operand
			// fails the caller's comparison instead of reading past the rows.
			if (!reg.IsConstant() || reg.Index() >= m_Constants.m_Count)
				return {};
			const u32	*l = m_Constants.m_Rows[reg.Index()].m_Lanes;
			return { l[0], l[1], l[2], l[3] };
		}
	};

	// Runs the passes in order and stops at the first that fails, leaving m_Ok false; check it
	// before reading the descriptors. The table starts with the module's constants so that the
	// indices in the IR hold, and the rewrite adds its own after them.
	inline void	Rewrite(SModule &module, u32 level, SRewritten &out, bool schedule = false)
	{
		const std::vector<u8>	bytes = module.Bytecode();
		out.m_Ok = out.m_Constants.Assign(module.m_IR->ConstantsView()) &&
				   CBVM::DecodeIRBytecodeToGeneric(View(bytes), out.m_Descs) &&
				   CBVM::RewriteGeneric(out.m_Descs, out.m_Constants, module.m_IR->Externals(), level) &&
				   (!schedule || CBVM::ScheduleGeneric(out.m_Descs));
	}

	// Meta ops of the descriptors, in order.
	inline std::vector<u32>	MetaOps(const CBVM::TDescArray &descs)
	{
		std::vector<u32>	ops;
		for (const SMetaOp_GenericDesc &d : descs)
			ops.push_back(d.m_MetaOp);
		return ops;
	}

	// Only the used operands are copied, so comparing the result checks their number as well.
	inline std::vector<CRegID>	Operands(const SMetaOp_GenericDesc &d)
	{
		std::vector<CRegID>	regs;
		for (u32 i = 0; i < d.OperandCount(); ++i)
			regs.push_back(d.m_Op.m_Operands[i]);
		return regs;
	}

	class CCompileTest : public QwCBVMTest::CVMTest
	{
	protected:
		void	SetUp() override
		{
			QwCBVMTest::CVMTest::SetUp();
			ASSERT_TRUE(Compiler::CreateCPUBindingTable());
			m_Backend = CCompilerBackendCPU_VM::GetOrCreate();
			ASSERT_NE(m_Backend, nullptr);
		}
		void	TearDown() override
		{
			// Undoes SetUp in reverse: backend, binding table, then the thread buffers of the base
			// fixture.
			CCompilerBackendCPU_VM::Destroy();
			Compiler::DestroyCPUBindingTable();
			QwCBVMTest::CVMTest::TearDown();
		}

		// Valid between SetUp and TearDown only; Destroy ends the shared instance, and this
		// fixture does not own it.
		CCompilerBackendCPU_VM	*m_Backend = nullptr;
	};
}
