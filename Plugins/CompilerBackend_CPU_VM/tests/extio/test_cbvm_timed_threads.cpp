// Timed runs of one program on four kernel threads at once, each loading and
// storing its own streams, then one collection of every thread's timings.
#include "extio_harness.h"

#include "kr_threads.h"

#include <atomic>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	class CBVMTimedThreads : public CExtTest {};

	constexpr u32	kBatch = 64;
	constexpr u32	kRuns = 100;

	class CTimedRunner : public CThread
	{
	public:
		CTimedRunner(const CCompilerBackendCPUProgram_VM *program, u32 seed) : m_Program(program), m_Seed(seed) {}

		std::atomic<u32>	m_Good{ 0 };

	protected:
		void	Run() override
		{
			// Buffers, bindings and options belong to this thread. The four runners share only the
			// program, so a mismatch between in and out points at the program's run state and not
			// at the test's own data.
			std::vector<float>	in(kBatch), out(kBatch);
			std::vector<SExternalBinding>	entries(2);
			entries[0].m_Data = in.data();
			entries[0].m_StrideWord = 4;
			entries[1].m_Data = out.data();
			entries[1].m_StrideWord = 4;
			CRuntimeCPUBindings	bindings;
			bindings.m_Bindings = entries.data();
			bindings.m_BindingCount = 2;
			SRunOptions	options;
			options.m_CollectTimings = 1;
			for (u32 r = 0; r < kRuns; ++r)
			{
				// Each run gets values that no other run or thread uses: with seed 2, run 3 and
				// lane 5 the value is 20305. An output left over from the previous run therefore
				// can't compare equal, and the largest value, 49963, is still exact in a float.
				for (u32 i = 0; i < kBatch; ++i)
					in[i] = float(m_Seed * 10000 + r * 100 + i);
				if (!m_Program->Run(bindings, options, kBatch))
					continue;
				m_Good += in == out ? 1 : 0;
			}
		}

	private:
		const CCompilerBackendCPUProgram_VM	*m_Program;
		u32		m_Seed;
	};
}

TEST_F(CBVMTimedThreads, FourThreadsTimeOneProgram)
{
	SBlob	blob;
	blob.m_Counts[IR] = 1;
	const u32	reg = Reg(0, IR, BaseType_Float);
	blob.m_Code.Ld(reg, 0).St(reg, 1);
	blob.m_InstructionCount = 2;
	blob.m_SourceIndex = { 0, 1 };
	PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes(), { External(Stream), External(Stream) });
	ASSERT_NE(program, nullptr);
	ASSERT_NE(program->GetOrCreateDebugDatabase(), nullptr);

	TRefPtr<CTimedRunner>	runners[4];
	for (u32 t = 0; t < 4; ++t)
	{
		runners[t] = Mem::New<CTimedRunner>(program.Get(), t + 1);
		runners[t]->Start();
	}
	// The timings are collected only after every runner has exited, which makes the totals exact:
	// 4 x 100 = 400 runs and 400 x 64 = 25600 lanes.
	for (u32 t = 0; t < 4; ++t)
	{
		runners[t]->WaitForExit();
		EXPECT_EQ(runners[t]->m_Good.load(), kRuns) << t;
	}
	SCPUProgramTimings	report;
	program->CollectTimings(report);
	EXPECT_EQ(report.m_Runs, 4 * kRuns);
	EXPECT_EQ(report.m_Lanes, 4 * kRuns * kBatch);
	ASSERT_EQ(report.m_TicksPerInstruction.Count(), 2u);
	// This asks for an average of at least one tick per run, and only of the ld.
	EXPECT_GE(report.m_TicksPerInstruction[0], float(4 * kRuns));
}
