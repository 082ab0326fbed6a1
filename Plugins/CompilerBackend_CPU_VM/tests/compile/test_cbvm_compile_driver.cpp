// Compile: the program's externals, names, constants and counts, and what
// makes it give null.
#include "compile_fixture.h"
#include "../fuzz/cbvm_fuzz_runs.h"

#include "containers_failing_alloc.h"
#include "qw_test_env.h"

#include <string>

using namespace QwCBVMCompileTest;

namespace
{
	class CBVMCompile : public CCompileTest {};

	constexpr s32	F = BaseType_Float, I3 = BaseType_Int3;

	const SRuntimeExternal	*FindExternal(const PCompilerBackendCPUProgram_VM &program, const char *name)
	{
		for (const SRuntimeExternal &e : program->Externals())
		{
			if (e.m_Name == CStringId(name).Id())
				return &e;
		}
		return nullptr;
	}
}

TEST_F(CBVMCompile, EmptyModuleGivesNull)
{
	const PCompilerIR	ir = CCompilerIR::Create();
	EXPECT_EQ(m_Backend->Compile(*ir, 2), nullptr);
	QwIRTest::AddExternal(*ir, "a", F, MetaType_Stream);
	ir->SetFunction(CFunction::Create());
	EXPECT_EQ(m_Backend->Compile(*ir, 2), nullptr);
}

TEST_F(CBVMCompile, EffectIDIsReadByEveryProgram)
{
	{
		SModule		m;
		const u32	a = m.External("a", F, MetaType_Stream);
		m.m_IR->Externals()[a].m_Restrictions = 1;
		m.m_IR->Externals()[a].m_Access = 2;
		// Its loads are skipped: what it stores is a constant.
		m.St(m.FConst(F, { 1.0f }), a);
		const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(m.Finish(), 2);
		ASSERT_NE(program, nullptr);
		ASSERT_EQ(program->Externals().Count(), 2u);
		const SRuntimeExternal	&first = program->Externals()[0];
		EXPECT_EQ(first.m_Name, CStringId("a").Id());
		EXPECT_EQ(first.m_TypeIndex, u32(F));
		EXPECT_EQ(first.m_MetaType, u32(MetaType_Stream));
		EXPECT_EQ(first.m_SkipFlags, 1u);
		EXPECT_EQ(first.m_Access, 2u);
		const SRuntimeExternal	&effect = program->Externals()[1];
		EXPECT_EQ(effect.m_Name, CStringId("EffectID").Id());
		EXPECT_EQ(effect.m_TypeIndex, 25u);
		EXPECT_EQ(effect.m_MetaType, 4u);
		EXPECT_EQ(effect.m_SkipFlags, 2u);
		EXPECT_EQ(effect.m_Access, 1u);
		EXPECT_EQ(program->Bindings().Count(), 0u);
		EXPECT_EQ(program->ExternalFunctionNames().Count(), 0u);
	}
	{
		SModule		m;
		const u32	id = m.External("EffectID", BaseType_Int, MetaType_Stream);
		const u32	a = m.External("a", BaseType_Int, MetaType_Stream);
		m.m_IR->Externals()[id].m_Restrictions = 3;
		m.m_IR->Externals()[id].m_Access = 2;
		m.Ld(SR(0, BaseType_Int), a);
		m.St(SR(0, BaseType_Int), id);
		const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(m.Finish(), 2);
		ASSERT_NE(program, nullptr);
		ASSERT_EQ(program->Externals().Count(), 2u);
		EXPECT_EQ(FindExternal(program, "EffectID"), &program->Externals()[0]);
		EXPECT_EQ(program->Externals()[0].m_SkipFlags, 2u);
		EXPECT_EQ(program->Externals()[0].m_Access, 3u);
	}
}

TEST_F(CBVMCompile, FunctionsGetTheirLinkNames)
{
	const PCompilerIR	ir = QwIRTest::BuildAllOpsModule();
	ir->EncodeBytecode();
	const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(*ir, 2);
	ASSERT_NE(program, nullptr);
	ASSERT_EQ(program->ExternalFunctionNames().Count(), 2u);
	EXPECT_EQ(program->Bindings().Count(), 2u);
	for (u32 i = 0; i < 2; ++i)
	{
		const SCompilerIRExternalFunction	&fn = ir->ExternalFunctions()[i];
		Compiler::SExternalCallKey	call;
		if (fn.m_External != kInvalidIndex)
			call.m_Prefix = ir->Externals()[fn.m_External].m_TypeName;
		call.m_Name = fn.m_Name;
		call.m_Arguments = fn.m_Arguments.View();
		Compiler::SCPUBindingKey	key;
		ASSERT_TRUE(Compiler::MangleExternalFunctionName(key, call));
		EXPECT_EQ(program->ExternalFunctionNames()[i], CStringId(key.View())) << i;
		EXPECT_EQ(program->Bindings()[i].m_CallStub, nullptr);
	}
	// Every instruction is encoded once, with its IR instruction.
	EXPECT_EQ(CBVM::ValidateBytecode(program->Bytecode(), program->Limits()), program->InstructionCount());
	EXPECT_EQ(program->SourceIndex().Count(), program->InstructionCount());
	for (u32 s : program->SourceIndex())
		EXPECT_LT(s, 20u);
}

TEST_F(CBVMCompile, CallsCarryTheirFlags)
{
	const PCompilerIR	ir = QwIRTest::BuildAllOpsModule();
	ir->EncodeBytecode();
	const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(*ir, 0);
	ASSERT_NE(program, nullptr);
	const TMemoryView<const u8>	code = program->Bytecode();
	std::vector<const u8*>	calls;
	for (u32 at = 0; at < code.Count(); at += CBVM::TrustedInstructionLength(code.Data() + at))
	{
		if (code[at] == CBVM::MetaOp_Call)
			calls.push_back(code.Data() + at);
	}
	ASSERT_EQ(calls.size(), 2u);
	const u8	*sample = calls[0][4] == 0 ? calls[0] : calls[1];
	const u8	*rnd = sample == calls[0] ? calls[1] : calls[0];
	EXPECT_EQ(sample[1], 2u | 8u);			// batch flag, varying argument
	EXPECT_EQ(sample[6], 1u);
	EXPECT_EQ(sample[11], u8(1u | 2u | 4u | (12u << 3)));	// view, varying, by address, 12 bytes
	EXPECT_EQ(rnd[1], 0u);
	EXPECT_EQ(rnd[6], 0u);
	EXPECT_EQ(CBVM::ReadExt(rnd + 2), kInvalidIndex);
}

TEST_F(CBVMCompile, ConstantsOfTheRewritesAreCounted)
{
	SModule		m;
	const u32	o = m.External("o", I3, MetaType_Stream);
	m.Ld(SR(0, I3), o);
	m.Op(SOp_MathOp::Mul, SR(1, I3), SR(0, I3), m.Const(I3, { 2, 4, 8 }));
	m.St(SR(1, I3), o);
	const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(m.Finish(), 2);
	ASSERT_NE(program, nullptr);
	EXPECT_EQ(program->RegisterCounts()[CBVM::RegisterCount_Constant], 2u);
	EXPECT_EQ(program->Constants().Count(), 2u);
	EXPECT_EQ(program->Constants()[1].m_Lanes[2], 3u);
	EXPECT_EQ(program->RegisterCounts()[CBVM::RegisterCount_Normal], 0u);
	EXPECT_EQ(program->RegisterCounts()[CBVM::RegisterCount_Instance], 0u);
	EXPECT_EQ(program->RegisterCounts()[CBVM::RegisterCount_Stream], 2u);
	EXPECT_EQ(program->TableRows(), 2u);
	EXPECT_EQ(program->InstructionCount(), 3u);

	// The stored program loads back as the same program.
	TArray<u8>	blob;
	ASSERT_TRUE(program->WriteBlob(blob, true));
	const std::vector<SRuntimeExternal>	externals(program->Externals().begin(), program->Externals().end());
	const PCompilerBackendCPUProgram_VM	loaded = Load(std::vector<u8>(blob.Data(), blob.Data() + blob.Count()), externals);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(std::vector<u8>(loaded->Bytecode().begin(), loaded->Bytecode().end()),
			  std::vector<u8>(program->Bytecode().begin(), program->Bytecode().end()));
	EXPECT_EQ(loaded->SourceIndex().Count(), 3u);
}

TEST_F(CBVMCompile, FailuresGiveNull)
{
	// A link name that cannot be made.
	{
		SModule		m;
		const u32	o = m.External("o", F, MetaType_Stream);
		SCompilerIRExternalFunction	fn;
		fn.m_Name = CStringId(std::string(5000, 'q').c_str());
		fn.m_ReturnType = F;
		m.m_IR->AddExternalFunction(fn);
		m.Add(Opcode_FunctionCall, VR(0, F), {}, 0);
		m.St(VR(0, F), o);
		CCompilerIR	&ir = m.Finish();
		EXPECT_NE(m_Backend->Compile(ir, 2), nullptr);
		CScopedFailingAlloc	failing(0, 4096);
		EXPECT_EQ(m_Backend->Compile(ir, 2), nullptr);
	}
	// A register past its class's count is refused right after decoding (as
	// compile-side failures are, without a message), before any pass sizes a
	// table by it; the program the loader would refuse never comes out.
	{
		SModule		m;
		const u32	o = m.External("o", F, MetaType_Stream);
		m.Ld(SR(3, F), o);
		m.St(SR(3, F), o);
		m.m_Counts[MetaType_Stream] = 1;
		QwTest::CScopedCapture	capture;
		EXPECT_EQ(m_Backend->Compile(m.Finish(), 2), nullptr);
		EXPECT_TRUE(capture->Texts().empty());
	}
	// An unknown instruction.
	{
		SModule		m;
		const u32	o = m.External("o", F, MetaType_Stream);
		m.Ld(SR(0, F), o);
		CCompilerIR	&ir = m.Finish();
		ir.BytecodeArray().PushBack(u8(Opcode_Integrate));
		QwTest::CScopedCapture	capture;
		EXPECT_EQ(m_Backend->Compile(ir, 2), nullptr);
	}
}

TEST_F(CBVMCompile, AModuleStillHoldingItsFunctionIsEncodedFirst)
{
	SModule		m;
	const u32	o = m.External("o", F, MetaType_Stream);
	m.Ld(SR(0, F), o);
	m.Op(SOp_MathOp::Mul, SR(1, F), SR(0, F), SR(0, F));
	m.St(SR(1, F), o);
	for (u32 c = 0; c < 5; ++c)
		m.m_Fn->RegisterCounts()[c] = m.m_Counts[c];
	m.m_IR->SetFunction(m.m_Fn);
	const PCompilerBackendCPUProgram_VM	fromFunction = m_Backend->Compile(*m.m_IR, 2);
	ASSERT_NE(fromFunction, nullptr);
	m.m_IR->EncodeBytecode();
	const PCompilerBackendCPUProgram_VM	fromBytecode = m_Backend->Compile(*m.m_IR, 2);
	ASSERT_NE(fromBytecode, nullptr);
	EXPECT_EQ(std::vector<u8>(fromFunction->Bytecode().begin(), fromFunction->Bytecode().end()),
			  std::vector<u8>(fromBytecode->Bytecode().begin(), fromBytecode->Bytecode().end()));
	EXPECT_EQ(fromFunction->InstructionCount(), 3u);
}

// IR bytecode comes back from caches: hostile IR is refused before any pass
// sizes a table by an index the module does not have, and a program whose
// types no handler takes never comes out.
TEST_F(CBVMCompile, HostileIRIsRefusedWithinTheModulesBounds)
{
	struct SCase
	{
		const char			*m_What;
		std::vector<u8>		m_Input;	// the fuzz target's form: external and function counts, then IR
		u32					m_StreamCount;
	};
	const SCase	cases[] =
	{
		// A load from external 0x00D856DD of a 5-external module: the scheduler
		// sized its access lists by it (hundreds of megabytes, up to 64 GiB).
		{ "external index past the module", { 0x05, 0x01, 0x43, 0x01, 0x00, 0x61, 0x10, 0x00, 0xdd, 0x56, 0xd8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00 }, 8 },
		// A float3 product of a bool and a class register: it compiled, loaded
		// and its runs skipped the instruction in the operator kernels.
		{ "operands no handler takes", { 0x02, 0x00, 0x51, 0x02, 0x02, 0x00, 0x60, 0x22, 0x00, 0x00, 0x60, 0x02, 0x00, 0x00, 0x60, 0x00 }, 8 },
		// A module declaring 2^32 - 1 stream registers.
		{ "register count past every program", { 0x01, 0x00 }, 0xFFFFFFFFu },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_What);
		const PCompilerIR	ir = QwCBVMFuzz::Module(c.m_Input.data(), c.m_Input.size());
		ASSERT_NE(ir, nullptr);
		ir->RegisterCounts()[MetaType_Stream] = c.m_StreamCount;
		if (ir->Bytecode().Count() == 0)
		{
			// ld sr0 from external 0, st it back.
			const u8	code[] = { 0x43, 0x00, 0x00, 0x60, 0x02, 0x00, 0x00, 0x44, 0x00, 0x00, 0x60, 0x02, 0x00, 0x00 };
			for (u8 b : code)
				ir->BytecodeArray().PushBack(b);
		}
		QwIRTest::CScopedAssertCount	asserts;
		CScopedFailingAlloc				large(0, 64u << 20);
		for (u32 level : { 0u, 2u })
			EXPECT_EQ(m_Backend->Compile(*ir, level), nullptr) << level;
		EXPECT_EQ(CScopedFailingAlloc::Failures(), 0u) << "an allocation of 64 MiB or more was asked for";
		EXPECT_EQ(asserts.Count(), 0u);
	}

	// The largest counts a module may declare cost the storage pass only the
	// registers its IR names.
	{
		SModule		m;
		const u32	o = m.External("o", BaseType_Float, MetaType_Stream);
		m.Ld(SR(0, BaseType_Float), o);
		m.St(SR(0, BaseType_Float), o);
		CCompilerIR	&ir = m.Finish();
		for (u32 c = MetaType_Normal; c <= MetaType_Stream; ++c)
			ir.RegisterCounts()[c] = CBVM::kMaxProgramCount;
		CScopedFailingAlloc	large(0, 4u << 20);
		const PCompilerBackendCPUProgram_VM	program = m_Backend->Compile(ir, 2);
		EXPECT_NE(program, nullptr);
		EXPECT_EQ(CScopedFailingAlloc::Failures(), 0u) << "an allocation of 4 MiB or more was asked for";
	}
}
