// One program run on several kernel threads at once, each on its own register
// buffer, and a cancel flag set from another thread while a run goes on.
#include "cbvm_test_program.h"

#include "kr_locks.h"
#include "kr_threads.h"

#include <atomic>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	class CBVMThreads : public CVMTest {};

	// ir0 (float) loaded from external 0, then dup ir1 (float3) = ir0, under
	// cr0 = 1, vr0 and vr1, none of which the bytecode names, so a run stores
	// only the two ir slots (see the run tests: table [0, 64), ir0 at 64, ir1
	// at 64 + S).
	SBlob	BroadcastBlob(u32 repeats)
	{
		SBlob	blob;
		blob.m_Counts[CR] = 1;
		blob.m_Counts[VR] = 2;
		blob.m_Counts[IR] = 2;
		blob.m_Constants = { Splat(1) };
		blob.m_Code.Ld(Reg(0, IR, BaseType_Float), 0);
		for (u32 i = 0; i < repeats; ++i)
			blob.m_Code.Dup(Reg(1, IR, BaseType_Float3), Reg(0, IR, BaseType_Float));
		blob.m_InstructionCount = repeats + 1;
		return blob;
	}

	const std::vector<SRuntimeExternal>	kInput = { SRuntimeExternal{ 0, u32(BaseType_Float), 4, 0, 1 } };

	// The bindings of a run reading `input`, one float a lane.
	struct SInput
	{
		CBVM::SExternalBinding	m_Binding;
		CRuntimeCPUBindings		m_Bindings;

		explicit SInput(const u32 *input)
		{
			m_Binding.m_Data = const_cast<u32*>(input);
			m_Binding.m_StrideWord = 4u | (3u << 30);
			m_Bindings.m_Bindings = &m_Binding;
			m_Bindings.m_BindingCount = 1;
		}
	};

	class CRunner : public CThread
	{
	public:
		CRunner(const CCompilerBackendCPUProgram_VM *program, u32 runs, u32 seed) : m_Program(program), m_Runs(runs), m_Seed(seed) {}

		std::atomic<u32>	m_Good{ 0 };

	protected:
		void	Run() override
		{
			u8	*buffer = AcquireThreadEvalBuffer(1 << 16);
			ReleaseThreadEvalBuffer();
			if (buffer == nullptr)
				return;
			const u32	n = 64;
			u8	*out = buffer + 64 + n * 16;
			u32	in[n];
			const SInput	input(in);
			SRunOptions		options;
			for (u32 r = 0; r < m_Runs; ++r)
			{
				for (u32 i = 0; i < n; ++i)
					in[i] = m_Seed * 1000 + r + i;
				if (!m_Program->Run(input.m_Bindings, options, n))
					continue;
				bool	ok = true;
				for (u32 i = 0; i < n * 3; ++i)
					ok &= ReadU32(out + 4 * i) == m_Seed * 1000 + r + i / 3;
				m_Good += ok ? 1 : 0;
			}
		}

	private:
		const CCompilerBackendCPUProgram_VM	*m_Program;
		u32		m_Runs;
		u32		m_Seed;
	};

	class CLongRunner : public CThread
	{
	public:
		CLongRunner(const CCompilerBackendCPUProgram_VM *program, const SRunOptions *options) : m_Program(program), m_Options(options) {}

		std::atomic<u32>	m_Runs{ 0 };
		std::atomic<bool>	m_Stop{ false };

	protected:
		void	Run() override
		{
			const u32		in[16] = {};
			const SInput	input(in);
			while (!m_Stop.load())
			{
				if (m_Program->Run(input.m_Bindings, *m_Options, 16))
					++m_Runs;
			}
		}

	private:
		const CCompilerBackendCPUProgram_VM	*m_Program;
		const SRunOptions					*m_Options;
	};
}

TEST_F(CBVMThreads, OneProgramRunsOnSeveralThreadsAtOnce)
{
	PCompilerBackendCPUProgram_VM	program = Load(BroadcastBlob(4).Bytes(), kInput);
	ASSERT_NE(program, nullptr);
	TRefPtr<CRunner>	runners[4];
	for (u32 t = 0; t < 4; ++t)
	{
		runners[t] = Mem::New<CRunner>(program.Get(), 200u, t + 1);
		runners[t]->Start();
	}
	for (u32 t = 0; t < 4; ++t)
	{
		runners[t]->WaitForExit();
		EXPECT_EQ(runners[t]->m_Good.load(), 200u) << t;
	}
}

TEST_F(CBVMThreads, CancelFlagSetFromAnotherThread)
{
	PCompilerBackendCPUProgram_VM	program = Load(BroadcastBlob(2000).Bytes(), kInput);
	ASSERT_NE(program, nullptr);
	CCriticalSection	lock;
	u32					flag = 0;
	SRunOptions			options;
	options.m_Cancel.Bind(&flag, &lock);

	TRefPtr<CLongRunner>	runner = Mem::New<CLongRunner>(program.Get(), &options);
	runner->Start();
	while (runner->m_Runs.load() < 3)
		CCurrentThread::SpinWait(10);
	lock.Lock();
	__atomic_store_n(&flag, 1u, __ATOMIC_RELEASE);
	lock.Unlock();
	const u32	before = runner->m_Runs.load();
	while (runner->m_Runs.load() < before + 3)		// cancelled runs end at once
		CCurrentThread::SpinWait(10);
	runner->m_Stop.store(true);
	runner->WaitForExit();
}
