// The debug database: when it can be made, its maps, and the timings of runs
// asked to time their instructions, with an instruction recorder installed.
#include "extio_harness.h"

#include "cbvm_debug.h"
#include "cbvm_stream_copier.h"

#include "kr_timers.h"
#include "kr_threads.h"

#include <atomic>
#include <thread>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	// Counts the recorder callbacks and leaves a known mark in the counters: each opened sample
	// adds 1 to counter 0 and 2 to counter 11. After three timed runs an instruction must
	// therefore report 3 and 6.
	class CCountingRecorder : public Profiler::IInstructionRecorder
	{
	public:
		void	BeginRun() override { ++m_Begins; }
		void	OpenSample(u64 *counters) override { ++m_Opens; counters[0] += 1; counters[11] += 2; }
		void	CloseSample(u64 *, s64) override { ++m_Closes; }
		void	EndRun() override { ++m_Ends; }

		// Atomic, so callbacks from several threads would not race.
		std::atomic<u32>	m_Begins{ 0 }, m_Opens{ 0 }, m_Closes{ 0 }, m_Ends{ 0 };
	};

	// Three clears and a load; no registers but one ir slot for the load.
	// Source index: 5, 2, 5, none.
	SBlob	TimedBlob(bool withMap = true)
	{
		SBlob	blob;
		blob.m_Counts[IR] = 1;
		// Each Stz takes 3 bytes, so the four instructions start at offsets 0, 3, 6 and 9. The
		// lookup tests rely on these offsets.
		blob.m_Code.Stz(0).Stz(0).Stz(1).Ld(Reg(0, IR, BaseType_Float), 1);
		// Has to agree with the instructions written above, and the source index needs one entry
		// for each of them.
		blob.m_InstructionCount = 4;
		if (withMap)
			blob.m_SourceIndex = { 5, 2, 5, kInvalidIndex };
		return blob;
	}

	class CBVMDebug : public CExtTest
	{
	protected:
		void	SetUp() override
		{
			CExtTest::SetUp();
			m_Program = Load(TimedBlob().Bytes(), { External(Stream), External(Stream) });
			ASSERT_NE(m_Program, nullptr);
			// Sized before Bind, which indexes into it, and before its data pointer goes into
			// m_Bindings. A later Bind changes an entry in place, so the run sees it without
			// further setup.
			m_Entries.assign(2, SExternalBinding());
			// Both externals share one buffer, so the load reads the memory that the clears write.
			Bind(0, m_Out, 4);
			Bind(1, m_Out, 4);
			m_Bindings.m_Bindings = m_Entries.data();
			m_Bindings.m_BindingCount = 2;
			m_Options.m_CollectTimings = 1;
		}
		void	TearDown() override
		{
			// The recorder is a local of the test body, so the profiler must not keep its pointer
			// once the test is over.
			Profiler::SetInstructionRecorder(nullptr);
			CExtTest::TearDown();
		}

		alignas(64) u8	m_Out[4096];
	};
}

TEST_F(CBVMDebug, MadeOnlyWithAnInstructionMap)
{
	PCompilerBackendCPUProgram_VM	bare = Load(TimedBlob(false).Bytes(), { External(Stream), External(Stream) });
	ASSERT_NE(bare, nullptr);
	EXPECT_EQ(bare->GetOrCreateDebugDatabase(), nullptr);
	SCPUProgramTimings	report;
	// Set to a nonzero value to show that CollectTimings resets the report even when the program
	// has no database.
	report.m_Runs = 3;
	bare->CollectTimings(report);
	EXPECT_EQ(report.m_Runs, 0u);
	EXPECT_EQ(bare->IRToVMInstruction(2), kInvalidIndex);

	// An empty program needs no map.
	PCompilerBackendCPUProgram_VM	empty = Load(SBlob().Bytes());
	ASSERT_NE(empty, nullptr);
	EXPECT_NE(empty->GetOrCreateDebugDatabase(), nullptr);

	// Runs never make it.
	EXPECT_TRUE(m_Program->Run(m_Bindings, m_Options, 10));
	EXPECT_EQ(m_Program->GetDebugDatabase(), nullptr);
	PCompilerCPUProgramDebugDatabase_VM	database = m_Program->GetOrCreateDebugDatabase();
	ASSERT_NE(database, nullptr);
	EXPECT_EQ(m_Program->GetOrCreateDebugDatabase(), database);
	EXPECT_EQ(m_Program->GetDebugDatabase(), database);
	EXPECT_EQ(database->ThreadSlotCount(), 256u);
	ASSERT_EQ(database->Instructions().Count(), 4u);
	EXPECT_EQ(database->Instructions()[3].m_Offset, 9u);
	// The result class is stored plus one.
	EXPECT_EQ(database->Instructions()[3].m_ResultClass, IR + 1);

	u64	objectBytes = 0, debugObject = 0, heap = 0, debugHeap = 0;
	m_Program->ReportMemory(objectBytes, debugObject, heap, debugHeap);
	// Lower bounds only, so the real sizes may be larger.
	EXPECT_GE(debugObject, sizeof(CCompilerCPUProgramDebugDatabase_VM) + 16 * 4);
	EXPECT_GE(debugHeap, 256 * sizeof(SThreadTimings) + 256);
}

TEST_F(CBVMDebug, MapsKeepTheLastInstructionPerIRIndex)
{
	PCompilerCPUProgramDebugDatabase_VM	database = m_Program->GetOrCreateDebugDatabase();
	ASSERT_NE(database, nullptr);
	const std::vector<u32>	vmToIR(database->GetVMToIRMap().begin(), database->GetVMToIRMap().end());
	EXPECT_EQ(vmToIR, (std::vector<u32>{ 5, 2, 5, kInvalidIndex }));
	const std::vector<u32>	irToVM(database->GetIRToVMMap().begin(), database->GetIRToVMMap().end());
	// The table reaches up to the highest IR index, 5, and so has six entries. Instructions 0 and
	// 2 both come from IR 5 and the later one wins; IR indices that no instruction came from hold
	// kInvalidIndex.
	EXPECT_EQ(irToVM, (std::vector<u32>{ kInvalidIndex, kInvalidIndex, 1, kInvalidIndex, kInvalidIndex, 2 }));
	EXPECT_EQ(m_Program->IRToVMInstruction(5), 2u);
	EXPECT_EQ(m_Program->IRToVMInstruction(0), kInvalidIndex);
	EXPECT_EQ(m_Program->IRToVMInstruction(kInvalidIndex), kInvalidIndex);

	// Instruction lookup from a hint.
	EXPECT_EQ(database->FindInstruction(6, 0), 2u);
	EXPECT_EQ(database->FindInstruction(6, 3), 2u);
	EXPECT_EQ(database->FindInstruction(7, 2), 3u);
	EXPECT_EQ(database->FindInstruction(100, 1), 4u);
}

TEST_F(CBVMDebug, TimedRunsFillTheReport)
{
	CCountingRecorder	recorder;
	Profiler::SetInstructionRecorder(&recorder);
	// Must come before the runs, since they record timings only into a database that already
	// exists.
	ASSERT_NE(m_Program->GetOrCreateDebugDatabase(), nullptr);
	const u32	savedFlags = Counters().m_Flags;
	for (u32 n : { 10u, 20u, 3u })
		ASSERT_TRUE(m_Program->Run(m_Bindings, m_Options, n));
	// An untimed run adds nothing.
	SRunOptions	plain;
	ASSERT_TRUE(m_Program->Run(m_Bindings, plain, 50));
	// The counters the handlers left are the run's own, then restored.
	EXPECT_EQ(Counters().m_Flags, savedFlags);

	EXPECT_EQ(recorder.m_Begins.load(), 3u);
	EXPECT_EQ(recorder.m_Ends.load(), 3u);
	// Three timed runs of four instructions give 12 samples. The untimed run never reaches the
	// recorder.
	EXPECT_EQ(recorder.m_Opens.load(), 12u);
	EXPECT_EQ(recorder.m_Closes.load(), 12u);

	SCPUProgramTimings	report;
	m_Program->CollectTimings(report);
	EXPECT_EQ(report.m_Runs, 3u);
	// 10 + 20 + 3 lanes; the 50 of the untimed run are left out.
	EXPECT_EQ(report.m_Lanes, 33u);
	EXPECT_GE(report.m_Seconds, 0.0f);
	ASSERT_EQ(report.m_TicksPerInstruction.Count(), 4u);
	ASSERT_EQ(report.m_SecondsPerInstruction.Count(), 4u);
	ASSERT_EQ(report.m_SamplesPerInstruction.Count(), 4u);
	ASSERT_EQ(report.m_StatsPerInstruction.Count(), 4u);
	EXPECT_EQ(report.m_VMToIR.Count(), 4u);
	EXPECT_EQ(report.m_IRToVM.Count(), 6u);
	for (u32 j = 0; j < 4; ++j)
	{
		// An executed instruction counts at least one tick per run, so three runs give at least 3
		// however fast it was.
		EXPECT_GE(report.m_TicksPerInstruction[j], 3.0f) << j;
		EXPECT_EQ(report.m_SamplesPerInstruction[j].m_Counters[0], 3u);
		EXPECT_EQ(report.m_SamplesPerInstruction[j].m_Counters[11], 6u);
	}
	// The load of a stride-4 float into a register: no flag; counted per instruction.
	EXPECT_EQ(report.m_StatsPerInstruction[3].m_Flags, 0u);

	// A second collection right after: all zero.
	SCPUProgramTimings	again;
	m_Program->CollectTimings(again);
	EXPECT_EQ(again.m_Runs, 0u);
	EXPECT_EQ(again.m_Lanes, 0u);
	EXPECT_EQ(again.m_Seconds, 0.0f);
	// Collecting takes the timings out of the database. With no runs left the array comes back
	// empty, not filled with zeros.
	EXPECT_EQ(again.m_TicksPerInstruction.Count(), 0u);
}

TEST_F(CBVMDebug, HandlerStatsAreKeptPerInstruction)
{
	// The load reads a stride-0 float: the copier's strided flag lands on
	// instruction 3 only.
	Bind(1, m_Out, 0);
	ASSERT_NE(m_Program->GetOrCreateDebugDatabase(), nullptr);
	ASSERT_TRUE(m_Program->Run(m_Bindings, m_Options, 16));
	SCPUProgramTimings	report;
	m_Program->CollectTimings(report);
	ASSERT_EQ(report.m_StatsPerInstruction.Count(), 4u);
	EXPECT_EQ(report.m_StatsPerInstruction[3].m_Flags, kCopierStridedFlag);
	EXPECT_EQ(report.m_StatsPerInstruction[0].m_Flags, 0u);
}

TEST_F(CBVMDebug, InstructionsUnderTheOverheadCountOneTick)
{
	const u32	plain = Timers::TicksReadOverhead(), serialized = Timers::SerializedTicksReadOverhead();
	// An overhead this large exceeds what an instruction here could measure, so subtracting it
	// would go below zero. The count is held at one tick per run instead, and two runs add up to
	// 2.
	Timers::SetTicksReadOverheads(0x7FFFFFFF, serialized);
	ASSERT_NE(m_Program->GetOrCreateDebugDatabase(), nullptr);
	ASSERT_TRUE(m_Program->Run(m_Bindings, m_Options, 10));
	ASSERT_TRUE(m_Program->Run(m_Bindings, m_Options, 10));
	// Put back before the report is checked, so a failed check there does not leave the huge
	// overhead to later tests.
	Timers::SetTicksReadOverheads(plain, serialized);
	SCPUProgramTimings	report;
	m_Program->CollectTimings(report);
	ASSERT_EQ(report.m_TicksPerInstruction.Count(), 4u);
	for (u32 j = 0; j < 4; ++j)
		EXPECT_EQ(report.m_TicksPerInstruction[j], 2.0f);
}

TEST_F(CBVMDebug, CancelledRunsStillCount)
{
	ASSERT_NE(m_Program->GetOrCreateDebugDatabase(), nullptr);
	u32	flag = 1;
	// The flag is already set when the run starts, so no instruction executes: the 0xCD fill
	// survives. The run still returns true and counts its 7 lanes.
	m_Options.m_Cancel.Bind(&flag, nullptr);
	memset(m_Out, 0xCD, sizeof(m_Out));
	ASSERT_TRUE(m_Program->Run(m_Bindings, m_Options, 7));
	EXPECT_EQ(m_Out[0], 0xCD);
	SCPUProgramTimings	report;
	m_Program->CollectTimings(report);
	EXPECT_EQ(report.m_Runs, 1u);
	EXPECT_EQ(report.m_Lanes, 7u);
	EXPECT_GE(report.m_Seconds, 0.0f);
	EXPECT_GT(report.m_OverheadTicks, 0.0f);
	// Exactly zero, because the minimum of one tick applies only to instructions that were
	// executed.
	for (float t : report.m_TicksPerInstruction)
		EXPECT_EQ(t, 0.0f);
}

TEST_F(CBVMDebug, ThreadsWithoutASlotRunUntimed)
{
	// A program without registers runs on any thread, kernel id or not.
	SBlob	blob;
	blob.m_Code.Stz(0);
	blob.m_InstructionCount = 1;
	blob.m_SourceIndex = { 0 };
	PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes(), { External(Stream) });
	ASSERT_NE(program, nullptr);
	ASSERT_NE(program->GetOrCreateDebugDatabase(), nullptr);
	m_Out[0] = 0xCD;
	bool	ran = false;
	// A plain std::thread has no timing slot in the database. The join must come before ran and
	// m_Out are read, since the thread writes both.
	std::thread	stranger([&] { ran = program->Run(m_Bindings, m_Options, 4); });
	stranger.join();
	EXPECT_TRUE(ran);
	// The clear replaced the 0xCD, so the program did run; only its timing was skipped.
	EXPECT_EQ(m_Out[0], 0u);
	SCPUProgramTimings	report;
	program->CollectTimings(report);
	EXPECT_EQ(report.m_Runs, 0u);
}
