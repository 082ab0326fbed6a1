// The wide math functions through the run loop: the same program under the
// feature masks that select the AVX2, AVX and generic tables gives the same
// registers.
#include "cbvm_wide_fixture.h"
#include "cbvm_test_program.h"

#include "cbvm_run.h"
#include "cp_value_types.h"

using namespace QwCBVMWide;
using Flarewisp::Compiler::IR::SOp_MathFunc;
using Flarewisp::Compiler::IR::SOp_MathFunc3;

namespace
{
	// cr0; vr0, vr1; ir0 (float4 in, loaded from external 0), ir1 (float4
	// out). A run stores only the registers the bytecode names, ir0 and ir1:
	// table [0, 64), ir0 at 64 and ir1 at 64 + S, S = round_up(n x 16, 64).
	QwCBVMTest::SBlob	OneOpBlob(const std::vector<u8> &code)
	{
		QwCBVMTest::SBlob	blob;
		blob.m_Counts[CR] = 1;
		blob.m_Counts[VR] = 2;
		blob.m_Counts[IR] = 2;
		blob.m_Constants = { QwCBVMTest::Splat(0) };
		blob.m_Code.Ld(Reg(0, IR, BaseType_Float4), 0);
		blob.m_Code.m_Bytes.insert(blob.m_Code.m_Bytes.end(), code.begin(), code.end());
		blob.m_InstructionCount = 2;
		return blob;
	}

	const std::vector<SRuntimeExternal>	kInput = { SRuntimeExternal{ 0, u32(BaseType_Float4), 4, 0, 1 } };

	class CBVMWideRun : public QwCBVMTest::CVMTest
	{
	protected:
		void	SetUp() override
		{
			CVMTest::SetUp();
			m_Buffer = CBVM::AcquireThreadEvalBuffer(1 << 16);
			CBVM::ReleaseThreadEvalBuffer();
			ASSERT_NE(m_Buffer, nullptr);
		}
		static u32	SlotBytes(u32 n) { return (n * 16 + 63) & ~63u; }
		u8		*Ir(u32 j, u32 n) const { return m_Buffer + 64 + SlotBytes(n) * j; }

		// The result slot and its guard bytes after running `program` over n
		// elements of the same random input, under `mask`.
		std::vector<u8>	RunUnder(CCompilerBackendCPUProgram_VM &program, u64 mask, u32 n)
		{
			CPU::MutableCaps()->SetEnabledFeatures(mask);
			memset(m_Buffer, 0xCD, 1 << 16);
			const std::vector<u32>	lanes = RandomLanes(4 * n, n, false);
			CBVM::SExternalBinding	input;
			input.m_Data = const_cast<u32*>(lanes.data());
			input.m_StrideWord = 16u | (3u << 30);
			m_Bindings.m_Bindings = &input;
			m_Bindings.m_BindingCount = 1;
			EXPECT_TRUE(program.Run(m_Bindings, m_Options, n));
			m_Bindings = CRuntimeCPUBindings();
			return std::vector<u8>(Ir(1, n), Ir(1, n) + 16 * n + 64);
		}

		u8						*m_Buffer = nullptr;
		CRuntimeCPUBindings		m_Bindings;
		SRunOptions				m_Options;
		QwCBVMMath::CScopedFtzDaz	m_FtzDaz;
	};
}

TEST_F(CBVMWideRun, EveryTableGivesTheGenericRegisters)
{
	const u32	in = Reg(0, IR, BaseType_Float4), out = Reg(1, IR, BaseType_Float4);
	const std::vector<u8>	codes[] = {
		Code(CBVM::MetaOp_Function1, { out, in }, s32(SOp_MathFunc::Sin)),
		Code(CBVM::MetaOp_Function1, { out, in }, s32(SOp_MathFunc::Round)),
		Code(CBVM::MetaOp_Function2, { out, in, in }, s32(SOp_MathFunc::Atan2)),
		Code(CBVM::MetaOp_Function3, { out, in, in, in }, s32(SOp_MathFunc3::Lerp)),
	};
	CPU::CCaps	*caps = CPU::MutableCaps();
	const u64	saved = caps->m_EnabledFeatures;
	const u64	avx2 = CPU::FeatureBit(CPU::Feature_AVX2_Gather), avx = CPU::FeatureBit(CPU::Feature_AVX_Path);
	for (const std::vector<u8> &code : codes)
	{
		PCompilerBackendCPUProgram_VM	program = Load(OneOpBlob(code).Bytes(), kInput);
		ASSERT_NE(program, nullptr);
		for (u32 n : { 8u, 13u, 1000u })
		{
			const std::vector<u8>	generic = RunUnder(*program, ~(avx2 | avx), n);
			EXPECT_EQ(RunUnder(*program, ~avx2, n), generic) << "AVX table, func " << u32(code[1]) << " n " << n;
			EXPECT_EQ(RunUnder(*program, CPU::AllFeatures, n), generic) << "AVX2 table, func " << u32(code[1]) << " n " << n;
			EXPECT_NE(generic[0], 0xCD);
		}
	}
	caps->SetEnabledFeatures(saved);
}
