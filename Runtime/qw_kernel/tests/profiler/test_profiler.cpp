/*
 * Tests the profiler by driving it with a frozen clock and reading back what it recorded. A test
 * sets a tick, opens or closes scopes, then ends the frame: FrameReset retires the frame's records
 * and BuildReport turns them into levels of scopes per thread slot, which the helpers filter down
 * to the scopes declared here. A tick counts only for scopes opened or closed after it is set. The
 * profiler instance is shared between tests, so the fixture clears it around each one, and the
 * steady-state test restarts the kernel with counting allocators and restores it afterwards.
 */
#include "qw_test_env.h"
#include "kr_profiler.h"
#include "kr_thread_pool.h"
#include "kr_kernel.h"
#include "kr_mem.h"
#include "kr_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;
using namespace Flarewisp::Profiler;

namespace
{
	// Records point at these descriptors and the helpers compare the pointers, so they must
	// outlive the records and stay distinct objects.
	const SNodeDescriptor	g_NodeA = SNodeDescriptor::MakeFromName("A", __FILE__, 0);
	const SNodeDescriptor	g_NodeB = SNodeDescriptor::MakeFromName("B", __FILE__, 0);
	const SNodeDescriptor	g_NodeC = SNodeDescriptor::MakeFromName("C", __FILE__, 0);

	// Enables the booted profiler with frozen time and two clean frames; the
	// calling thread's next frame starts at tick 1000.
	class ProfilerTest : public ::testing::Test
	{
	protected:
		// Two resets are needed because recording alternates between two per-frame records: one
		// reset would leave older scopes in the other. The second one, at 1000, also sets the
		// frame start that expected start ticks are measured from.
		void	SetUp() override
		{
			m_Profiler = Instance();
			ASSERT_NE(m_Profiler, nullptr);
			// The thread's slot index selects its entry in a report, so it has to lie below the
			// report's thread count.
			m_Slot = CCurrentThread::ThreadID().Value();
			ASSERT_LT(m_Slot, kMaxThreadSlots);
			m_Profiler->SetEnabled(true);
			ASSERT_EQ(static_cast<SScopeProfiler*>(m_Profiler), GlobalProfiler());
			Tick(900);
			m_Profiler->FrameReset();
			Tick(1000);
			m_Profiler->FrameReset();
		}

		// Disabling comes first so that no new scope starts while the two resets push this test's
		// scopes out of both records.
		void	TearDown() override
		{
			m_Profiler->SetEnabled(false);
			m_Profiler->SetFrozenTick(0);
			m_Profiler->FrameReset();
			m_Profiler->FrameReset();
		}

		void	Tick(u64 t) { m_Profiler->SetFrozenTick(t); }

		// Ends the frame at `end` and reports it.
		const CProfilerReport	&EndFrame(u64 end)
		{
			// The tick has to be set before the reset, because a scope still open at the reset is
			// closed with that tick. The reference returned is the profiler's own report, so
			// finish the checks on one frame before ending the next.
			Tick(end);
			m_Profiler->FrameReset();
			EXPECT_TRUE(m_Profiler->BuildReport());
			return m_Profiler->Report();
		}

		const CProfilerReport::SThread	&Mine(const CProfilerReport &report) { return report.Thread(m_Slot); }

		CProfiler	*m_Profiler = nullptr;
		u32			m_Slot = 0;
	};

	// Compares addresses, not names, so an engine scope that happens to be called "A" is not
	// counted, and neither is a record with a null node.
	bool	_IsMine(const SNodeDescriptor *node) { return node == &g_NodeA || node == &g_NodeB || node == &g_NodeC; }

	// The index-th record of this file's scopes in a level, or null. The thread
	// that resets frames may record scopes of its own in between (it waits for
	// the profiler's lock, or sleeps while another thread's record is busy).
	const SScopeRecord	*_MineAt(const CProfilerReport &report, const CProfilerReport::SThread &thread, u32 l, u32 index)
	{
		if (l >= thread.m_LevelCount)
			return nullptr;
		const CProfilerReport::SReportLevel	&level = report.Level(thread, l);
		for (u32 i = 0; i < level.m_Count; ++i)
		{
			const SScopeRecord	&r = report.Record(level, i);
			// The short circuit lowers index only on this file's scopes. With records X, A, X, B
			// and index 1, A takes index from 1 to 0, the second X leaves it alone and B is
			// returned.
			if (_IsMine(r.m_Node) && index-- == 0)
				return &r;
		}
		return nullptr;
	}

	// Scopes of this file in a level.
	u32		_CountMine(const CProfilerReport &report, const CProfilerReport::SThread &thread, u32 l)
	{
		// A level the thread never reached counts as zero scopes, so callers may ask for a depth
		// beyond the recorded ones.
		if (l >= thread.m_LevelCount)
			return 0;
		const CProfilerReport::SReportLevel	&level = report.Level(thread, l);
		u32	count = 0;
		for (u32 i = 0; i < level.m_Count; ++i)
		{
			count += _IsMine(report.Record(level, i).m_Node);
		}
		return count;
	}

	// "level: name@start+duration ..." for failure messages.
	std::string	_Describe(const CProfilerReport &report, const CProfilerReport::SThread &thread)
	{
		std::string	text;
		for (u32 l = 0; l < thread.m_LevelCount; ++l)
		{
			const CProfilerReport::SReportLevel	&level = report.Level(thread, l);
			text += "\n" + std::to_string(l) + ":";
			for (u32 i = 0; i < level.m_Count; ++i)
			{
				const SScopeRecord	&r = report.Record(level, i);
				// Prints foreign scopes too, with "?" for a record without a node, since an
				// unexpected extra scope is often what explains a failure.
				text += std::string(" ") + (r.m_Node != nullptr ? r.m_Node->m_Name : "?") + "@" + std::to_string(report.StartTicks(r)) + "+" + std::to_string(r.m_Duration);
			}
		}
		return text;
	}

	// One expected record. The index counts only this file's scopes in the level, as _MineAt does,
	// so foreign records in between do not shift it.
	struct SExpectedScope
	{
		u32						m_Level;
		u32						m_Index;
		const SNodeDescriptor	*m_Node;
		u64						m_Start;		// relative to the frame start
		u64						m_Duration;
	};

	// A missing scope ends this helper through ASSERT_NE, so later entries go unchecked, but the
	// calling test itself carries on.
	void	_ExpectScopes(const CProfilerReport &report, const CProfilerReport::SThread &thread, const std::vector<SExpectedScope> &expected)
	{
		for (const SExpectedScope &e : expected)
		{
			SCOPED_TRACE("level " + std::to_string(e.m_Level) + " index " + std::to_string(e.m_Index));
			const SScopeRecord	*found = _MineAt(report, thread, e.m_Level, e.m_Index);
			ASSERT_NE(found, nullptr);
			const SScopeRecord	&r = *found;
			EXPECT_EQ(r.m_Node, e.m_Node);
			EXPECT_EQ(report.StartTicks(r), e.m_Start);
			EXPECT_EQ(report.DurationTicks(r), e.m_Duration);
			EXPECT_EQ(report.EndTicks(r), e.m_Start + e.m_Duration);
		}
	}
}

// Scopes take their start and end from the tick current at construction and at the closing brace.
// A scope opened without a new Tick therefore starts exactly where the previous one ended, which
// is how siblings come to touch without a gap.
TEST_F(ProfilerTest, NestedScopesFillOneLevelPerDepth)
{
	{
		Tick(1010);
		CScopedProfile	a(&g_NodeA);
		{
			Tick(1020);
			CScopedProfile	b(&g_NodeB);
			{
				Tick(1030);
				CScopedProfile	c1(&g_NodeC);
				{
					CScopedProfile	d(&g_NodeA);
					{
						CScopedProfile	e(&g_NodeB);
						// Ends both e and d, which close one after the other at 1040. Both opened
						// at 1030 along with c1, so levels 3 and 4 each expect start 30 and
						// duration 10.
						Tick(1040);
					}
				}
				Tick(1050);
			}
			{
				// Starts at 1050, the tick left by the end of c1, and closes at 1055: start 50,
				// duration 5.
				CScopedProfile	c2(&g_NodeC);
				Tick(1055);
			}
			Tick(1060);
		}
		{
			CScopedProfile	b2(&g_NodeB);	// a second sibling at depth 1
			Tick(1070);
		}
		// The outermost scope closes here, 1080 - 1010 = 70 ticks after it opened.
		Tick(1080);
	}
	const CProfilerReport	&report = EndFrame(1100);
	EXPECT_EQ(report.FrameStartTick(), 1000u);
	ASSERT_EQ(report.ThreadCount(), kMaxThreadSlots);
	const CProfilerReport::SThread	&thread = Mine(report);
	ASSERT_EQ(thread.m_LevelCount, 5u);
	// Siblings share a level: b and b2 give two records at depth 1, c1 and c2 two at depth 2.
	const u32	perLevel[] = { 1, 2, 2, 1, 1 };
	for (u32 l = 0; l < 5; ++l)
		EXPECT_EQ(_CountMine(report, thread, l), perLevel[l]) << l;
	_ExpectScopes(report, thread, {
		{ 0, 0, &g_NodeA, 10, 70 },
		{ 1, 0, &g_NodeB, 20, 40 },
		{ 1, 1, &g_NodeB, 60, 10 },
		{ 2, 0, &g_NodeC, 30, 20 },
		{ 2, 1, &g_NodeC, 50, 5 },
		{ 3, 0, &g_NodeA, 30, 10 },
		{ 4, 0, &g_NodeB, 30, 10 },
	});
	const SScopeRecord	&top = *_MineAt(report, thread, 0, 0);
	// Start is compared as a double and duration as a float, matching the precision each accessor
	// is expected to deliver.
	EXPECT_DOUBLE_EQ(report.StartSeconds(top), 10.0 * report.SecondsPerTick());
	EXPECT_FLOAT_EQ(report.DurationSeconds(top), float(70.0 * report.SecondsPerTick()));
}

TEST_F(ProfilerTest, UnmatchedLeaveAndDisabledProfilerRecordNothing)
{
	Tick(1010);
	CProfiler::DefaultLeave(m_Profiler, &g_NodeA);	// depth 0: nothing to close
	m_Profiler->SetEnabled(false);
	EXPECT_EQ(GlobalProfiler(), nullptr);		// disabled: scopes pay the null test only
	{
		CScopedProfile	ignored(&g_NodeA);
	}
	m_Profiler->SetEnabled(true);
	EXPECT_EQ(GlobalProfiler(), static_cast<SScopeProfiler*>(m_Profiler));
	// Looks at the live record before the frame ends: a leave without an enter must leave the
	// depth at 0, not wrap below it, or the next scope would land in a wrong level.
	const SThreadRecords	*records = m_Profiler->CurrentRecords(m_Slot);
	ASSERT_NE(records, nullptr);
	EXPECT_EQ(records->m_Depth.load(), 0u);
	const CProfilerReport	&report = EndFrame(1100);
	const CProfilerReport::SThread	&thread = Mine(report);
	for (u32 l = 0; l < thread.m_LevelCount; ++l)
		EXPECT_EQ(_CountMine(report, thread, l), 0u);
}

// The global pointer is null once the profiler is disabled, so the leave can only reach the record
// through the profiler the scope kept when it opened. Otherwise the scope would not end at 1030,
// 20 ticks after its start.
TEST_F(ProfilerTest, ScopeClosesThroughItsProfilerAfterDisabling)
{
	{
		Tick(1010);
		CScopedProfile	open(&g_NodeA);
		m_Profiler->SetEnabled(false);
		Tick(1030);
	}
	m_Profiler->SetEnabled(true);
	const CProfilerReport	&report = EndFrame(1100);
	_ExpectScopes(report, Mine(report), { { 0, 0, &g_NodeA, 10, 20 } });
}

TEST_F(ProfilerTest, ScopeOpenAtFrameResetEndsWithTheFrame)
{
	Tick(1040);
	// Built on the heap so that its lifetime can cross a frame reset, which a block scope around
	// EndFrame's checks could not show as clearly. The reset at 1100 closes it: start 40, duration
	// 60.
	CScopedProfile	*open = new CScopedProfile(&g_NodeA);
	const CProfilerReport	&report = EndFrame(1100);
	_ExpectScopes(report, Mine(report), { { 0, 0, &g_NodeA, 40, 60 } });
	Tick(1150);
	delete open;	// its leave lands in the fresh record at depth 0: ignored
	const CProfilerReport	&next = EndFrame(1200);
	const CProfilerReport::SThread	&thread = Mine(next);
	for (u32 l = 0; l < thread.m_LevelCount; ++l)
		EXPECT_EQ(_CountMine(next, thread, l), 0u);
}

// An amount takes 16 bits: bit 15 selects KiB instead of bytes, bits 1 to 14 hold the number, and
// bit 0 stays clear because a set bit 0 marks a tag. 100 bytes become 100 << 1 = 200; 20000 bytes
// do not fit in 14 bits and become 19 KiB, rounded down.
TEST(ProfilerRecordTest, MemoryAmountEncoding)
{
	struct SCase { u64 m_Bytes; u16 m_Field; u32 m_Decoded; };
	const SCase	cases[] =
	{
		{ 0, 0, 0 },
		{ 100, 200, 100 },
		{ 0x3FFF, 0x7FFE, 0x3FFF },
		{ 0x4000, 0x8000 | (16 << 1), 16 << 10 },
		{ 20000, 0x8000 | (19 << 1), 19 << 10 },
		{ 0x3FFFull << 10, 0xFFFE, 0x3FFFu << 10 },
		{ 1ull << 40, 0xFFFE, 0x3FFFu << 10 },		// saturates
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Bytes);
		EXPECT_EQ(SScopeRecord::EncodeAmount(c.m_Bytes), c.m_Field);
		EXPECT_EQ(SScopeRecord::DecodeAmount(c.m_Field), c.m_Decoded);
	}
	// Sums move from bytes to KiB and saturate.
	EXPECT_EQ(SScopeRecord::DecodeAmount(SScopeRecord::AddAmount(SScopeRecord::EncodeAmount(10000), 10000)), 19u << 10);
	// Each step adds 1024 KiB. Fifteen give 15360, the sixteenth would give 16384, one above the
	// largest value 0x3FFF, so the field clamps; the last four additions check that it stays there
	// and does not wrap.
	u16	field = 0;
	for (u32 i = 0; i < 20; ++i)
		field = SScopeRecord::AddAmount(field, 1u << 20);
	EXPECT_EQ(field, 0xFFFE);
}

// A realloc counts as freeing the old raw block and allocating the new one, so both totals come to
// 131 + 231 = 362. The totals are exact, so any other use of this allocator by the thread during
// the frame would change them.
TEST_F(ProfilerTest, TheAllocatorReportsRawSizes)
{
	{
		Tick(1010);
		CScopedProfile	scope(&g_NodeA);
		void	*p = Mem::_RawAlloc(100, 8);				// 100 + 8 + 23 raw bytes
		ASSERT_NE(p, nullptr);
		p = Mem::_RawRealloc(p, 200, 8);					// -131, +231
		ASSERT_NE(p, nullptr);
		Mem::_RawFree(p);									// -231
		Tick(1020);
	}
	const CProfilerReport	&report = EndFrame(1100);
	const CProfilerReport::SThread	&thread = Mine(report);
	SCOPED_TRACE(_Describe(report, thread));
	EXPECT_EQ(thread.m_BytesAllocated, 131u + 231u);
	EXPECT_EQ(thread.m_BytesFreed, 131u + 231u);
}

// Positive amounts count as allocated, negative ones as freed. A report goes to the scopes open at
// that moment, so the sibling closed earlier gets nothing.
TEST_F(ProfilerTest, MemoryGoesToEveryOpenScopeAndTheThreadTotals)
{
	{
		Tick(1010);
		CScopedProfile	outer(&g_NodeA);
		{
			CScopedProfile	closed(&g_NodeB);
			Tick(1015);
		}
		{
			CScopedProfile	inner(&g_NodeC);
			ReportMemory(100);
			ReportMemory(20000);
			ReportMemory(-300);
			Tick(1020);
		}
		ReportMemory(50);
		Tick(1030);
	}
	ReportMemory(7);	// no open scope: only the totals
	const CProfilerReport	&report = EndFrame(1100);
	const CProfilerReport::SThread	&thread = Mine(report);
	SCOPED_TRACE(_Describe(report, thread));
	// The thread total stays exact, 100 + 20000 + 50 + 7 = 20157, while the scopes below round
	// down to whole KiB.
	EXPECT_EQ(thread.m_BytesAllocated, 20157u);
	EXPECT_EQ(thread.m_BytesFreed, 300u);
	// Asserted rather than expected, because the lookups below are dereferenced without a null
	// test.
	ASSERT_EQ(_CountMine(report, thread, 0), 1u);
	ASSERT_EQ(_CountMine(report, thread, 1), 2u);
	const SScopeRecord	&outer = *_MineAt(report, thread, 0, 0);
	const SScopeRecord	&closed = *_MineAt(report, thread, 1, 0);
	const SScopeRecord	&inner = *_MineAt(report, thread, 1, 1);
	EXPECT_EQ(inner.AllocatedBytes(), 19u << 10);		// 20100 bytes in KiB
	EXPECT_EQ(inner.FreedBytes(), 300u);
	EXPECT_EQ(outer.AllocatedBytes(), 19u << 10);		// 20100 + 50
	EXPECT_EQ(outer.FreedBytes(), 300u);
	EXPECT_EQ(closed.m_Annotation, 0u);
}

// The tag replaces the memory amounts in the annotation of the innermost scope only; the parent
// still collects the 64 bytes.
TEST_F(ProfilerTest, TagMarksTheInnermostOpenScope)
{
	{
		Tick(1010);
		CScopedProfile	outer(&g_NodeA);
		{
			CScopedProfile	inner(&g_NodeB);
			ReportTag(7, 0x12345);
			ReportMemory(64);	// a tagged scope keeps its tag
			Tick(1020);
		}
		Tick(1030);
	}
	const CProfilerReport	&report = EndFrame(1100);
	const CProfilerReport::SThread	&thread = Mine(report);
	SCOPED_TRACE(_Describe(report, thread));
	ASSERT_EQ(_CountMine(report, thread, 0), 1u);
	ASSERT_EQ(_CountMine(report, thread, 1), 1u);
	const SScopeRecord	&inner = *_MineAt(report, thread, 1, 0);
	EXPECT_TRUE(inner.IsTag());
	// The first value fills the upper 16 bits and the second is cut to its lower 16, so 0x12345
	// leaves 0x2345. Bit 0 is the tag marker; it is already set in this value.
	EXPECT_EQ(inner.m_Annotation, (7u << 16) | 0x2345u | 1u);
	EXPECT_EQ(_MineAt(report, thread, 0, 0)->AllocatedBytes(), 64u);
}

TEST_F(ProfilerTest, CallstacksAreCapturedOnlyWhenAsked)
{
	m_Profiler->SetCaptureCallstacks(true);
	{
		Tick(1010);
		CScopedProfile	captured(&g_NodeA);
		Tick(1020);
	}
	// Switched off after the first scope has closed and before the second opens, so each scope
	// runs wholly under one setting.
	m_Profiler->SetCaptureCallstacks(false);
	{
		CScopedProfile	plain(&g_NodeB);
		Tick(1030);
	}
	const CProfilerReport	&report = EndFrame(1100);
	ASSERT_EQ(_CountMine(report, Mine(report), 0), 2u);
	EXPECT_NE(_MineAt(report, Mine(report), 0, 0)->m_Callstack[0], 0u);
	for (u64 address : _MineAt(report, Mine(report), 0, 1)->m_Callstack)
		EXPECT_EQ(address, 0u);
}

// Copying must carry the records themselves, not just the counts. Swapping with an empty report
// then moves them out and leaves the copy with no threads.
TEST_F(ProfilerTest, ReportCopyAndSwapKeepTheRecords)
{
	{
		Tick(1010);
		CScopedProfile	a(&g_NodeA);
		Tick(1030);
	}
	EndFrame(1100);
	CProfilerReport	copy;
	ASSERT_TRUE(copy.CopyFrom(m_Profiler->Report()));
	EXPECT_EQ(copy.FrameStartTick(), 1000u);
	_ExpectScopes(copy, copy.Thread(m_Slot), { { 0, 0, &g_NodeA, 10, 20 } });
	CProfilerReport	other;
	other.Swap(copy);
	EXPECT_EQ(copy.ThreadCount(), 0u);
	_ExpectScopes(other, other.Thread(m_Slot), { { 0, 0, &g_NodeA, 10, 20 } });
	other.ClearCounts();
	EXPECT_EQ(other.TotalRecords(), 0u);
}

TEST_F(ProfilerTest, BusyRecordIsSkippedAtFrameResetWithAWarning)
{
	{
		Tick(1010);
		CScopedProfile	a(&g_NodeA);
		Tick(1020);
	}
	// The accessor gives read-only access, but the test has to take the record's lock itself to
	// play the part of a thread that is still writing.
	SThreadRecords	*records = const_cast<SThreadRecords*>(m_Profiler->CurrentRecords(m_Slot));
	ASSERT_NE(records, nullptr);
	Tick(1100);
	m_Profiler->FrameReset();		// records now hold the previous frame
	// Taken only after the first reset: the record now holds the finished frame and is the one the
	// next reset wants to clear and reuse.
	ASSERT_TRUE(records->TryAcquire());
	QwTest::CScopedCapture	capture;
	Tick(1200);
	m_Profiler->FrameReset();		// cannot clear them
	// Released before the checks so that the resets in TearDown can clear the record again.
	records->Release();
	char	expected[256];
	// Depth is 0 because the scope had closed before the record was taken. The pointer is
	// formatted with %p here too, so the text can be compared whole.
	snprintf(expected, sizeof(expected), "profiler frame-reset: record (%p, depth %d) is still being processed. skipping ...", static_cast<void*>(records), 0);
	bool	found = false;
	for (const QwTest::CCaptureListener::SMessage &m : capture->Messages())
		found |= m.m_Text == expected && m.m_Level == LogLevel_Warning && m.m_ClassName == "Kernel|Profiler";
	EXPECT_TRUE(found) << expected;
	bool	kept = false;		// levels kept as they were
	// Searches the whole level by node, since foreign scopes may sit beside A.
	for (u32 i = 0; i < records->m_Levels[0].m_Records.m_Count; ++i)
		kept |= records->m_Levels[0].m_Records.m_Data[i].m_Node == &g_NodeA;
	EXPECT_TRUE(kept);
}

namespace
{
	// System functions under the default allocator that count the calling
	// thread's calls, so that other threads' allocations do not count.
	thread_local u32	t_SystemCalls = 0;
	// Only malloc and realloc are counted: the test asks whether recording obtains memory, and
	// freeing does not.
	void	*_CountingMalloc(u64 size, u32) { ++t_SystemCalls; return malloc(size); }
	void	*_CountingRealloc(void *ptr, u64 size, u32) { ++t_SystemCalls; return realloc(ptr, size); }
	void	_CountingFree(void *ptr, u32) { free(ptr); }

	// A pool without workers: a worker that opens its first scope while the
	// test measures would make the main thread wait on the profiler's lock, and
	// that idle scope is one more record on the measured thread.
	bool	_PoolWithoutWorkers(Threads::CAbstractPool *&outPool)
	{
		outPool = Mem::New<CWorkerThreadPool>();
		if (outPool == nullptr)
			return false;
		outPool->_AddRef();		// the reference handed to the scheduler
		return true;
	}
}

// The allocator functions are passed in at startup, so the kernel has to be shut down and started
// again with them. Both the profiler pointer and the baseline count are taken after that restart.
TEST(ProfilerSteadyStateTest, RecordingAllocatesNothingAfterWarmUp)
{
	ASSERT_TRUE(Kernel::Shutdown());
	CQWKernelBase::Config	config = QwTest::KernelConfig();
	config.m_SysMalloc = &_CountingMalloc;
	config.m_SysRealloc = &_CountingRealloc;
	config.m_SysFree = &_CountingFree;
	config.m_HostPoolFactory = &_PoolWithoutWorkers;
	ASSERT_TRUE(Kernel::Startup(config));

	CProfiler	*profiler = Instance();
	ASSERT_NE(profiler, nullptr);
	profiler->SetEnabled(true);
	// One frame's load: 30 outer scopes with 3 passes each, so levels 1 and 2 both get 90 records.
	// Identical frames let the arrays reach their final size during warm-up.
	auto	frame = [profiler]
	{
		for (u32 i = 0; i < 30; ++i)
		{
			CScopedProfile	a(&g_NodeA);
			for (u32 j = 0; j < 3; ++j)
			{
				CScopedProfile	b(&g_NodeB);
				CScopedProfile	c(&g_NodeC);
				ReportMemory(32);
				ReportTag(1, 2);
			}
		}
		profiler->FrameReset();
	};
	const u32	coldCalls = t_SystemCalls;
	frame();		// warm-up: both per-frame records and their arrays grow once
	frame();
	const u32	warmCalls = t_SystemCalls;
	for (u32 i = 0; i < 4; ++i)
		frame();
	EXPECT_GT(warmCalls, coldCalls);	// the counting functions are in use
	EXPECT_EQ(t_SystemCalls, warmCalls);
	// Built only after the counts have been compared, so whatever the report allocates stays out
	// of the measurement. It covers the last frame, which shows that recording really took place.
	ASSERT_TRUE(profiler->BuildReport());
	const CProfilerReport	&report = profiler->Report();
	EXPECT_EQ(_CountMine(report, report.Thread(CCurrentThread::ThreadID().Value()), 2), 90u);
	profiler->SetEnabled(false);

	ASSERT_TRUE(Kernel::Shutdown());
	// Other tests expect a booted profiler, so the usual kernel has to be back before this one
	// ends.
	ASSERT_TRUE(QwTest::RestoreKernel());
}

TEST(ProfilerSetupTest, HooksCategoriesAndDefaults)
{
	CProfiler	*profiler = Instance();
	ASSERT_NE(profiler, nullptr);
	ASSERT_GE(profiler->CategoryCount(), 1u);
	EXPECT_TRUE(profiler->Category(0).m_Name == CStringView("Default"));

	CProfiler	local;
	EXPECT_FALSE(local.Enabled());
	// Lambdas without captures convert to plain function pointers, which is what the hooks are;
	// state travels through the user pointer instead.
	auto	enter = [](void *, const SNodeDescriptor *) { return true; };
	auto	leave = [](void *, const SNodeDescriptor *) {};
	auto	memory = [](void *, s64) {};
	auto	tag = [](void *, s32, s32) {};
	int		user = 0;
	EXPECT_TRUE(local.SetHooks(&user, enter, leave, memory, tag));
	EXPECT_EQ(local.m_User, &user);
	EXPECT_EQ(local.m_Tag, static_cast<FTag>(tag));
	// The four hooks are accepted only as a full set. One null restores all the defaults and
	// points m_User back at the profiler, which the default hooks expect as their first argument.
	EXPECT_FALSE(local.SetHooks(&user, enter, leave, nullptr, tag));
	EXPECT_EQ(local.m_User, &local);
	EXPECT_EQ(local.m_Enter, &CProfiler::DefaultEnter);
	EXPECT_EQ(local.m_Memory, &CProfiler::DefaultMemory);
	EXPECT_EQ(local.m_Tag, &CProfiler::DefaultTag);
	// A refused pair must still leave a callable m_EnterArg, as the next line shows.
	EXPECT_FALSE(local.SetArgHooks(nullptr, [](void *, const SNodeDescriptor *, u64) {}));
	EXPECT_TRUE(local.m_EnterArg(&local, &g_NodeA, 5));
	const float	color[4] = { 1.0f, 0.68f, 0.79f, 1.0f };
	// Indices follow registration order. This local profiler has no "Default" category, so the
	// first one registered gets 0.
	EXPECT_EQ(local.RegisterCategory("Build Geometry Tasks", color), 0u);
	EXPECT_EQ(local.RegisterCategory("Other", color), 1u);
	EXPECT_FLOAT_EQ(local.Category(0).m_Color[1], 0.68f);
}

// The time is divided by the iteration count first and the unit is chosen from the mean: above
// 1e-4 s it is ms, otherwise us. 0.0002 s over 4 runs is 0.00005 s, hence "50.000 us (4)". Counts
// of 0 and 1 add no suffix, and there is no unit above ms.
TEST(ProfilerTimerTest, ElapsedTexts)
{
	struct SCase { double m_Seconds; u64 m_Iterations; const char *m_Text; };
	const SCase	cases[] =
	{
		{ 0.00005, 0, "t : 50.000 us" },
		{ 0.5, 1, "t : 500.000 ms" },
		{ 0.0001, 0, "t : 100.000 us" },		// not above 1e-4
		{ 0.0002, 4, "t : 50.000 us (4)" },		// the mean picks its own unit
		{ 0.002, 4, "t : 0.500 ms (4)" },
		{ 3.0, 2, "t : 1500.000 ms (2)" },
	};
	for (const SCase &c : cases)
	{
		char	text[128];
		EXPECT_STREQ(CTimer::FormatElapsed(text, sizeof(text), "t", c.m_Seconds, c.m_Iterations), c.m_Text);
	}
}

TEST(ProfilerStatsTest, CountersArePerThreadAndSum)
{
	// Counters outlast a test, so earlier values have to go before exact sums can be checked.
	ClearThreadCounters();
	SStats	*mine = ThreadCounters();
	mine->m_Counter0 += 3;
	mine->m_Flags |= 4;
	std::thread	other([]
	{
		CCurrentThread::RegisterUserThread();
		SStats	*theirs = ThreadCounters();
		theirs->m_Counter0 += 2;
		theirs->m_Counter2 += 5;
		theirs->m_Flags |= 1;
		CCurrentThread::UnregisterUserThread();
	});
	// The join comes before the sum, so the other thread has finished writing. Its counts must
	// still be included although it has already unregistered.
	other.join();
	EXPECT_EQ(reinterpret_cast<ureg>(mine) % 64, 0u);
	SStats	sum;
	SumThreadCounters(sum);
	// Flags are combined with OR, 4 | 1 = 5, while counters are added, 3 + 2 = 5.
	EXPECT_EQ(sum.m_Flags, 5u);
	EXPECT_EQ(sum.m_Counter0, 5u);
	EXPECT_EQ(sum.m_Counter1, 0u);
	EXPECT_EQ(sum.m_Counter2, 5u);
	ClearThreadCounters();
	// Reuses the filled struct on purpose: zeros show that the call overwrites its output and does
	// not add to it.
	SumThreadCounters(sum);
	EXPECT_EQ(sum.m_Counter0 | sum.m_Counter2 | sum.m_Flags, 0u);
}

TEST(ProfilerModulesTest, SlowPathMonitorAndMonitorSources)
{
	EXPECT_NE(SlowPathMonitor(), nullptr);
	// Only their addresses are kept.
	alignas(8) static u8	sources[3];
	CPerfFlagsMonitorSource	*a = reinterpret_cast<CPerfFlagsMonitorSource*>(&sources[0]);
	CPerfFlagsMonitorSource	*b = reinterpret_cast<CPerfFlagsMonitorSource*>(&sources[1]);
	CPerfFlagsMonitorSource	*c = reinterpret_cast<CPerfFlagsMonitorSource*>(&sources[2]);
	// Sources may already be registered, so counts are checked relative to this value.
	const u32	base = MonitorSourceCount();
	ASSERT_TRUE(RegisterMonitorSource(a));
	ASSERT_TRUE(RegisterMonitorSource(b));
	ASSERT_TRUE(RegisterMonitorSource(c));
	EXPECT_EQ(MonitorSourceCount(), base + 3);
	EXPECT_TRUE(UnregisterMonitorSource(a));
	EXPECT_FALSE(UnregisterMonitorSource(a));		// no longer listed
	// Removal order differs from registration order, so the list cannot rely on last in, first
	// out.
	EXPECT_TRUE(UnregisterMonitorSource(c));
	EXPECT_TRUE(UnregisterMonitorSource(b));
	EXPECT_EQ(MonitorSourceCount(), base);
}
