// The run loop over real bytecode: table choice, register storage, the
// broadcast op, ops without kernels, cancelling and the runs that cannot start.
#include "cbvm_test_program.h"

#include "cbvm_meta_ops.h"
#include "cbvm_run.h"

#include "qw_failing_alloc.h"

#include "kr_caps_cpu.h"
#include "kr_locks.h"

#include <thread>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	constexpr u32	kFloat1_5 = 0x3FC00000;

	// cr0 = 1; vr0, vr1; ir0 (float scalars in, loaded from external 0), ir1
	// (float3 out). With the table of 2 rows the buffer holds: table [0, 64),
	// vr0 [64, 128), vr1 [128, 192), ir0 at 192 and ir1 at 192 + S,
	// S = round_up(n x 16, 64).
	SBlob	BroadcastBlob(const SCode &prefix = SCode(), u32 prefixInstructions = 0)
	{
		SBlob	blob;
		blob.m_Counts[CR] = 1;
		blob.m_Counts[VR] = 2;
		blob.m_Counts[IR] = 2;
		blob.m_Constants = { Splat(1) };
		blob.m_Code.Ld(Reg(0, IR, BaseType_Float), 0).Append(prefix)
			.Dup(Reg(0, VR, BaseType_Int2), Reg(0, CR, BaseType_Int))
			.Dup(Reg(1, VR, BaseType_Int4), Reg(0, CR, BaseType_Int))
			.Dup(Reg(1, IR, BaseType_Float3), Reg(0, IR, BaseType_Float));
		blob.m_InstructionCount = prefixInstructions + 4;
		return blob;
	}

	// The stream the ld reads.
	const std::vector<SRuntimeExternal>	kInput = { SRuntimeExternal{ 0, u32(BaseType_Float), 4, 0, 1 } };
	constexpr u32	kMaxInput = 1024;

	class CBVMRun : public CVMTest
	{
	protected:
		void	SetUp() override
		{
			CVMTest::SetUp();
			// One buffer large enough for every run here, so every run finds its
			// registers at the same addresses.
			m_Buffer = AcquireThreadEvalBuffer(1 << 16);
			ReleaseThreadEvalBuffer();
			ASSERT_NE(m_Buffer, nullptr);
			m_Input.resize(kMaxInput);
			m_InputBinding.m_Data = m_Input.data();
			m_InputBinding.m_StrideWord = 4u | (3u << 30);
			m_Bindings.m_Bindings = &m_InputBinding;
			m_Bindings.m_BindingCount = 1;
		}

		static u32	SlotBytes(u32 n) { return (n * 16 + 63) & ~63u; }
		u8		*Vr(u32 j) const { return m_Buffer + 64 + 64 * j; }
		u8		*Ir(u32 j, u32 n) const { return m_Buffer + 192 + SlotBytes(n) * j; }

		void	Prepare(u32 n)
		{
			memset(m_Buffer, 0xCD, 1 << 16);
			memset(Vr(0), 0, 8);
			for (u32 i = 0; i < n && i < kMaxInput; ++i)
				m_Input[i] = kFloat1_5 + i;
		}

		bool	BroadcastDone(u32 n) const
		{
			for (u32 i = 0; i < n; ++i)
			{
				for (u32 c = 0; c < 3; ++c)
				{
					if (ReadU32(Ir(1, n) + 12 * i + 4 * c) != kFloat1_5 + i)
						return false;
				}
			}
			return Ir(1, n)[12 * n] == 0xCD;	// nothing past the last element
		}

		u8						*m_Buffer = nullptr;
		std::vector<u32>		m_Input;
		CBVM::SExternalBinding	m_InputBinding;
		CRuntimeCPUBindings		m_Bindings;
		SRunOptions				m_Options;
	};
}

TEST_F(CBVMRun, ChoosesTheTableByBatchSizeAndFeatures)
{
	CPU::CCaps	*caps = CPU::MutableCaps();
	ASSERT_NE(caps, nullptr);
	const u64	saved = caps->m_EnabledFeatures;
	const u64	detected = caps->m_DetectedFeatures;
	const u64	avx2 = CPU::FeatureBit(CPU::Feature_AVX2_Gather), avx = CPU::FeatureBit(CPU::Feature_AVX_Path);

	caps->SetEnabledFeatures(CPU::AllFeatures);
	for (u32 n : { 0u, 1u, 7u })
		EXPECT_EQ(ExecTableFor(n), kExecTable_Small) << n;
	const FExecBytecode	*wide = (detected & avx2) != 0 ? kExecTable_AVX2 : (detected & avx) != 0 ? kExecTable_AVX : kExecTable_Generic;
	EXPECT_EQ(ExecTableFor(8), wide);
	EXPECT_EQ(ExecTableFor(0xFFFFFFFFu), wide);

	caps->SetEnabledFeatures(~avx2);
	EXPECT_EQ(ExecTableFor(8), (detected & avx) != 0 ? kExecTable_AVX : kExecTable_Generic);
	caps->SetEnabledFeatures(~(avx2 | avx));
	EXPECT_EQ(ExecTableFor(8), kExecTable_Generic);
	EXPECT_EQ(ExecTableFor(7), kExecTable_Small);
	caps->SetEnabledFeatures(saved);
}

TEST_F(CBVMRun, BroadcastsThroughEveryTable)
{
	PCompilerBackendCPUProgram_VM	program = Load(BroadcastBlob().Bytes(), kInput);
	ASSERT_NE(program, nullptr);
	CPU::CCaps	*caps = CPU::MutableCaps();
	const u64	saved = caps->m_EnabledFeatures;
	for (u64 mask : { CPU::AllFeatures, ~CPU::FeatureBit(CPU::Feature_AVX2_Gather), u64(0) })
	{
		caps->SetEnabledFeatures(mask);
		for (u32 n : { 1u, 5u, 7u, 8u, 100u, 1000u })
		{
			Prepare(n);
			ASSERT_TRUE(program->Run(m_Bindings, m_Options, n));
			EXPECT_TRUE(BroadcastDone(n)) << n;
			// The uniform results hold one element each, whatever the batch.
			EXPECT_EQ(ReadU32(Vr(0)), 1u);
			EXPECT_EQ(ReadU32(Vr(0) + 4), 1u);
			EXPECT_EQ(Vr(0)[8], 0xCD);
			EXPECT_EQ(ReadU32(Vr(1) + 12), 1u);
			EXPECT_EQ(Vr(1)[16], 0xCD);
		}
	}
	caps->SetEnabledFeatures(saved);
	// The run gave its buffer back.
	EXPECT_EQ(AcquireThreadEvalBuffer(16), m_Buffer);
	ReleaseThreadEvalBuffer();
}

TEST_F(CBVMRun, OpsWithoutKernelsReturnTheirLength)
{
	// A mop, a 16-argument call and a vct ahead of the dups:
	// they compute nothing yet, and the run goes on at the right offsets.
	SCode	prefix;
	prefix.Mop(13, Reg(0, VR, BaseType_Bool), Reg(0, CR, BaseType_Float), Reg(0, CR, BaseType_Float));
	prefix.U8(MetaOp_Call).U8(0).U16(0xFFFF).U16(0).U8(16).U32(kNoRegister);
	for (u32 i = 0; i < 16; ++i)
		prefix.U8(0).U32(Reg(0, CR, BaseType_Float));
	prefix.U8(MetaOp_VectorConstructor).U8(0).U32(Reg(1, VR, BaseType_Float)).U32(Reg(0, CR, BaseType_Float));
	const std::vector<CStringId>	names = { CStringId("Scene:f") };
	PCompilerBackendCPUProgram_VM	program = Load(BroadcastBlob(prefix, 3).Bytes(), kInput, names);
	ASSERT_NE(program, nullptr);
	for (u32 n : { 3u, 64u })
	{
		Prepare(n);
		ASSERT_TRUE(program->Run(m_Bindings, m_Options, n));
		EXPECT_TRUE(BroadcastDone(n)) << n;
	}
}

TEST_F(CBVMRun, EmptyProgramAcquiresAndReleases)
{
	SBlob	blob;
	blob.m_Counts[IR] = 1;
	PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes());
	ASSERT_NE(program, nullptr);
	EXPECT_TRUE(program->Run(m_Bindings, m_Options, 100));
	EXPECT_EQ(AcquireThreadEvalBuffer(16), m_Buffer);
	ReleaseThreadEvalBuffer();
}

TEST_F(CBVMRun, CancelBeforeAndDuringTheRun)
{
	PCompilerBackendCPUProgram_VM	program = Load(BroadcastBlob().Bytes(), kInput);
	ASSERT_NE(program, nullptr);
	const u32	n = 20;

	// Set before: nothing runs, with or without the flag's lock.
	CCriticalSection	lock;
	u32					flag = 1;
	for (CCriticalSection *l : { (CCriticalSection*)nullptr, &lock })
	{
		SRunOptions	options;
		options.m_Cancel.Bind(&flag, l);
		Prepare(n);
		EXPECT_TRUE(program->Run(m_Bindings, options, n));
		EXPECT_EQ(ReadU32(Vr(0)), 0u);
		EXPECT_EQ(Ir(1, n)[0], 0xCD);
	}

	// Set by an instruction: the flag lives in vr0, which the first dup writes;
	// the run stops before the second.
	SRunOptions	during;
	during.m_Cancel.Bind(reinterpret_cast<u32*>(Vr(0)), &lock);
	Prepare(n);
	EXPECT_TRUE(program->Run(m_Bindings, during, n));
	EXPECT_EQ(ReadU32(Vr(0)), 1u);
	EXPECT_EQ(Vr(1)[0], 0xCD);
	EXPECT_EQ(Ir(1, n)[0], 0xCD);

	// A flag that stays clear changes nothing.
	flag = 0;
	SRunOptions	clear;
	clear.m_Cancel.Bind(&flag, nullptr);
	Prepare(n);
	EXPECT_TRUE(program->Run(m_Bindings, clear, n));
	EXPECT_TRUE(BroadcastDone(n));
}

TEST_F(CBVMRun, RunsThatCannotStartReportFalse)
{
	PCompilerBackendCPUProgram_VM	program = Load(BroadcastBlob().Bytes(), kInput);
	ASSERT_NE(program, nullptr);

	// Nested on this thread: the outer run holds the buffer.
	ASSERT_EQ(AcquireThreadEvalBuffer(16), m_Buffer);
	Prepare(8);
	EXPECT_FALSE(program->Run(m_Bindings, m_Options, 8));
	EXPECT_EQ(Ir(1, 8)[0], 0xCD);
	ReleaseThreadEvalBuffer();

	// Registers past 4 GiB.
	EXPECT_FALSE(program->Run(m_Bindings, m_Options, 1u << 27));

	// A thread without a kernel thread id has no buffer.
	bool	ran = true;
	std::thread	stranger([&] { ran = program->Run(m_Bindings, m_Options, 8); });
	stranger.join();
	EXPECT_FALSE(ran);

	// Out of memory while the buffer grows.
	{
		CScopedFailingAlloc	failing;
		EXPECT_FALSE(program->Run(m_Bindings, m_Options, 10000));
	}
	EXPECT_TRUE(program->Run(m_Bindings, m_Options, 8));
}
