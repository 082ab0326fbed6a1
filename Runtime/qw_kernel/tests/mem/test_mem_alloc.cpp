// The allocator, observed through the system functions and hooks a host would
// install: header layout, alignment, size 0, reallocation moves, alignment
// changes, out-of-memory reports and retries, statistics and the shutdown line.
#include "mem_fake_system.h"
#include "kr_assert.h"
#include "kr_kernel_modules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Gives each test a freshly installed fake with zeroed counters. Statistics are switched off
	// again at the end because that setting belongs to the process and not to the fixture.
	class MemAlloc : public testing::Test
	{
	protected:
		void	SetUp() override { m_Sys = &SFakeSystem::Install(); }
		void	TearDown() override
		{
			Mem::SetStatisticsEnabled(false);
			SFakeSystem::Uninstall();
		}

		SFakeSystem	*m_Sys = nullptr;
	};

	// Reads the header in front of `p`, so it works only on live blocks of the default allocator,
	// not on null or on memory returned by a full hook.
	u8	*RawOf(const void *p) { return reinterpret_cast<u8*>(Mem::AllocUnitOf(p).m_RawBlock); }

	// The step of 7 is odd, so the pattern repeats only after 256 bytes. Data that ends up 8 bytes
	// off differs by 56 in each byte, which CheckBytes notices.
	void	FillBytes(void *p, u64 n, u8 seed)
	{
		for (u64 i = 0; i < n; ++i)
			static_cast<u8*>(p)[i] = u8(seed + i * 7);
	}
	bool	CheckBytes(const void *p, u64 n, u8 seed)
	{
		for (u64 i = 0; i < n; ++i)
			if (static_cast<const u8*>(p)[i] != u8(seed + i * 7))
				return false;
		return true;
	}
}

TEST_F(MemAlloc, SizeZeroAllocatesNothing)
{
	EXPECT_EQ(Mem::_RawAlloc(0, 64), nullptr);
	EXPECT_EQ(Mem::_RawRealloc(nullptr, 0, 16), nullptr);
	// Releasing null is accepted and does not reach the system function either, as the zero free
	// count shows.
	Mem::_RawFree(nullptr);
	EXPECT_EQ(m_Sys->m_Mallocs, 0u);
	EXPECT_EQ(m_Sys->m_Reallocs, 0u);
	EXPECT_EQ(m_Sys->m_Frees, 0u);
}

TEST_F(MemAlloc, HeaderAndAlignmentForEveryRawOffset)
{
	// `effective` is the alignment stored in the header: 0 selects the default of 8, while 1 and 2
	// are kept as they are.
	struct { u64 size; u32 alignment; u32 effective; } const cases[] = {
		{ 100, 0, 8 }, { 100, 64, 64 }, { 1, 1, 1 }, { 1, 16, 16 }, { 33, 32, 32 }, { 4096, 4096, 4096 }, { 7, 2, 2 },
	};
	for (const auto &c : cases)
	{
		for (u32 shift = 0; shift < 16; ++shift)
		{
			SCOPED_TRACE(testing::Message() << "size " << c.size << " alignment " << c.alignment << " shift " << shift);
			m_Sys->m_Shift = shift;
			u8	*p = static_cast<u8*>(Mem::_RawAlloc(c.size, c.alignment, Mem::Alloc_Default, 0));
			ASSERT_NE(p, nullptr);
			const Mem::SAllocUnit	unit = Mem::AllocUnitOf(p);
			// The slack is a 24-byte header plus at most alignment - 1 bytes of padding, which
			// together is alignment + 23.
			const u64				rawSize = c.size + c.effective + 23;
			EXPECT_EQ(m_Sys->m_LastRawSize.load(), rawSize);
			EXPECT_EQ(reinterpret_cast<ureg>(p) % c.effective, 0u);
			EXPECT_EQ(unit.m_Size, c.size);
			EXPECT_EQ(unit.Alignment(), c.effective);
			EXPECT_FALSE(unit.IsObject());
			EXPECT_EQ(RawOf(p), m_Sys->m_LastRawBlock.load());
			// Header and payload must both lie inside the raw block. At alignment 64 the payload
			// starts between 24 and 87 bytes in, depending on where the system put the block.
			EXPECT_GE(p - 24, RawOf(p));
			EXPECT_LE(p + c.size, RawOf(p) + rawSize);
			// Fills the whole payload before the release. If it overlapped the header, the pointer
			// passed to the system below would no longer match.
			std::memset(p, 0xAB, c.size);
			Mem::_RawFree(p);
			EXPECT_EQ(m_Sys->m_LastFreed.load(), m_Sys->m_LastRawBlock.load());
		}
	}
	// The spelled-out case: 100 bytes at 64 ask 187 bytes of the system.
	void	*p = Mem::_RawAlloc(100, 64);
	EXPECT_EQ(m_Sys->m_LastRawSize.load(), 187u);
	Mem::_RawFree(p);
}

TEST_F(MemAlloc, InvalidRequestsFailWithoutCallingTheSystem)
{
	// Captured and dropped, so that messages from these requests do not clutter the test output.
	testing::internal::CaptureStderr();
	// The sum 2^64 - 11 + 16 + 23 wraps to 28. Unchecked, the system would be asked for 28 bytes
	// and the caller would believe it owned almost the whole address space.
	EXPECT_EQ(Mem::_RawAlloc(~u64(0) - 10, 16), nullptr);		// size + slack wraps
	EXPECT_EQ(Mem::_RawAlloc(64, 24), nullptr);					// not a power of two
	EXPECT_EQ(Mem::_RawRealloc(nullptr, ~u64(0), 8), nullptr);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(m_Sys->m_Mallocs, 0u);
	EXPECT_EQ(m_Sys->m_Reallocs, 0u);
}

TEST_F(MemAlloc, ObjectFlagIsKeptUntilReallocation)
{
	void	*p = Mem::_RawAlloc(48, 16, Mem::Alloc_Default, Mem::AllocFlag_Object);
	ASSERT_NE(p, nullptr);
	EXPECT_TRUE(Mem::AllocUnitOf(p).IsObject());
	// The flag is stored along with the alignment and must not disturb its value.
	EXPECT_EQ(Mem::AllocUnitOf(p).Alignment(), 16u);
	// The reallocated block gets a header without the flag, so code that relies on IsObject cannot
	// expect it to survive a resize.
	p = Mem::_RawRealloc(p, 96, 16);
	ASSERT_NE(p, nullptr);
	EXPECT_FALSE(Mem::AllocUnitOf(p).IsObject());
	Mem::_RawFree(p, Mem::Alloc_Default, Mem::AllocFlag_Object);
}

TEST_F(MemAlloc, ReallocOfNullAndToZero)
{
	// A null block goes to the system's realloc with a null input rather than to its malloc, hence
	// the zero malloc count.
	void	*p = Mem::_RawRealloc(nullptr, 32, 16);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(m_Sys->m_Mallocs, 0u);
	EXPECT_EQ(m_Sys->m_Reallocs, 1u);
	EXPECT_EQ(m_Sys->m_LastReallocInput.load(), nullptr);
	EXPECT_EQ(m_Sys->m_LastRawSize.load(), 32u + 16 + 23);
	EXPECT_EQ(Mem::AllocUnitOf(p).m_Size, 32u);

	// Has to be read now, because the header is gone once the reallocation to 0 has released the
	// block.
	u8	*raw = RawOf(p);
	EXPECT_EQ(Mem::_RawRealloc(p, 0, 16), nullptr);
	EXPECT_EQ(m_Sys->m_Frees, 1u);
	EXPECT_EQ(m_Sys->m_LastFreed.load(), raw);
}

TEST_F(MemAlloc, ReallocKeepsDataWhenTheBlockMovesToAnotherOffset)
{
	struct { u64 from, to; u32 alignment; } const cases[] = {
		{ 40, 200, 16 }, { 200, 40, 16 }, { 1000, 5000, 64 }, { 5000, 17, 64 }, { 64, 64, 8 }, { 3, 100, 32 },
	};
	for (const auto &c : cases)
	{
		for (u32 shift = 0; shift < 16; shift += 3)
		{
			SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " at " << c.alignment << " shift " << shift);
			// The move changes the raw offset by 8, so the payload's distance from the raw start
			// can change too. At alignment 16 and shift 0 the payload is 32 bytes in; after the
			// move to shift 8 it is 24 bytes in. The system copies raw bytes unshifted, so the
			// allocator has to slide the data to its new place.
			m_Sys->m_Shift = shift;
			m_Sys->m_MoveOnRealloc = true;
			u8	*p = static_cast<u8*>(Mem::_RawAlloc(c.from, c.alignment));
			ASSERT_NE(p, nullptr);
			FillBytes(p, c.from, u8(shift));
			u8	*q = static_cast<u8*>(Mem::_RawRealloc(p, c.to, c.alignment));
			ASSERT_NE(q, nullptr);
			EXPECT_EQ(reinterpret_cast<ureg>(q) % c.alignment, 0u);
			EXPECT_EQ(Mem::AllocUnitOf(q).m_Size, c.to);
			// Only the smaller of the two sizes is defined: growing from 40 to 200 keeps 40 bytes
			// and leaves the rest unspecified.
			EXPECT_TRUE(CheckBytes(q, c.from < c.to ? c.from : c.to, u8(shift)));
			Mem::_RawFree(q);
		}
	}
}

namespace
{
	u32		g_AssertCount = 0;
	// Counts instead of stopping, and answers Skip so that the reallocation carries on after the
	// assertion and its result can be checked.
	int		CountingAssertHandler(const char *, const char *, u32, const char *failed, const char *, const char *)
	{
		++g_AssertCount;
		return Assert::Action_Skip;
	}
}

TEST_F(MemAlloc, ReallocWithAnotherAlignmentAssertsAndKeepsDataInBounds)
{
	// Shrinking at a smaller alignment used to read past the new block: the
	// data sits up to 87 bytes into a 64-aligned raw block, but an 8-aligned
	// raw block of the new size only has 31 bytes of slack.
	struct { u32 from, to; u64 oldSize, newSize; u32 expected; } const cases[] = {
		{ 64, 8, 600, 500, 64 },
		{ 64, 8, 100, 100, 64 },
		{ 8, 64, 300, 300, 64 },
		{ 16, 256, 50, 1000, 256 },
	};
	// The handler is shared by the process, so the earlier one is kept and put back after the
	// loop.
	const Assert::FHandler	previous = Assert::Handler();
	Assert::SetHandler(&CountingAssertHandler);
	for (const auto &c : cases)
	{
		for (u32 shift = 0; shift < 16; shift += 5)
		{
			SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " shift " << shift);
			m_Sys->m_Shift = shift;
			m_Sys->m_MoveOnRealloc = true;
			// Cleared for each round, since exactly one assertion is expected from each mismatched
			// reallocation.
			g_AssertCount = 0;
			u8	*p = static_cast<u8*>(Mem::_RawAlloc(c.oldSize, c.from));
			ASSERT_NE(p, nullptr);
			FillBytes(p, c.oldSize, 3);
			u8	*q = static_cast<u8*>(Mem::_RawRealloc(p, c.newSize, c.to));
			ASSERT_NE(q, nullptr);
			EXPECT_EQ(g_AssertCount, 1u);
			EXPECT_EQ(reinterpret_cast<ureg>(q) % c.expected, 0u);
			// The larger of the old and the requested alignment is used and stored: 64 to 8 stays
			// at 64, and 16 to 256 rises to 256.
			EXPECT_EQ(Mem::AllocUnitOf(q).Alignment(), c.expected);
			// m_LastRawSize holds the size asked for by the reallocation, so this bounds the
			// payload by the new raw block and not by the old one.
			EXPECT_LE(q + c.newSize, RawOf(q) + m_Sys->m_LastRawSize.load());
			EXPECT_TRUE(CheckBytes(q, c.oldSize < c.newSize ? c.oldSize : c.newSize, 3));
			Mem::_RawFree(q);
		}
	}
	Assert::SetHandler(previous);
}

//----------------------------------------------------------------------------
// Out of memory

namespace
{
	// One recorded call of the out-of-memory hook. retryOnEntry is the value the allocator passed
	// in, before the hook wrote its answer.
	struct SOomCall { bool retryOnEntry; u64 rawSize; u32 alignment, type, type2; u64 size; };
	std::vector<SOomCall>	g_OomCalls;
	bool					g_OomAnswer = false;

	// `retry` works in both directions, so its incoming value is recorded before it is
	// overwritten. The tests set g_OomAnswer to choose what the hook replies.
	void	RecordingOom(bool *retry, u64 rawSize, u32 alignment, u32 type, u32 type2, u64 size)
	{
		g_OomCalls.push_back({ *retry, rawSize, alignment, type, type2, size });
		*retry = g_OomAnswer;
	}
}

TEST_F(MemAlloc, OutOfMemoryWithoutHookPrintsAndFails)
{
	// 1087 is 1000 + 64 + 23. The total at the end of the line appears only while statistics are
	// on.
	struct { bool statistics; const char *expected; } const cases[] = {
		{ false, "out of memory, could not alloc buffer of length 1000 bytes (1087 bytes needed)\n" },
		{ true, "out of memory, could not alloc buffer of length 1000 bytes (1087 bytes needed) total memory allocated = 0 Kb\n" },
	};
	for (const auto &c : cases)
	{
		Mem::SetStatisticsEnabled(c.statistics);
		m_Sys->m_FailNext = 1;
		testing::internal::CaptureStderr();
		EXPECT_EQ(Mem::_RawAlloc(1000, 64), nullptr);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
	}
	// Two rows with one system call each.
	EXPECT_EQ(m_Sys->m_Mallocs, 2u);	// no retry without a hook
}

TEST_F(MemAlloc, OutOfMemoryHookMayAskForOneRetry)
{
	CQWKernelBase::Config	config;
	config.m_OutOfMemoryCallback = &RecordingOom;
	// Replaces the installation made by SetUp and clears its counters. The fake adds its three
	// system functions and keeps the callback set in the config.
	m_Sys = &SFakeSystem::Install(config);

	struct { bool answer; u32 failures; bool succeeds; u32 systemCalls; } const cases[] = {
		{ false, 1, false, 1 },		// no retry asked
		{ true, 1, true, 2 },		// the retry succeeds
		{ true, 2, false, 2 },		// the retry fails too: exactly one retry
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "answer " << c.answer << " failures " << c.failures);
		g_OomCalls.clear();
		g_OomAnswer = c.answer;
		// systemCalls is meant per row, so the counter restarts here. m_FailNext is used up by the
		// calls: with 2 failures both the first try and the retry get null.
		m_Sys->m_Mallocs = 0;
		m_Sys->m_FailNext = c.failures;
		testing::internal::CaptureStderr();
		void	*p = Mem::_RawAlloc(500, 32, Mem::Alloc_WorkBuffer2, 0);
		// A hook takes the place of the printed message, even when the allocation fails in the
		// end.
		EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
		EXPECT_EQ(p != nullptr, c.succeeds);
		EXPECT_EQ(m_Sys->m_Mallocs, c.systemCalls);
		// One report per request: a retry that fails as well does not call the hook again.
		ASSERT_EQ(g_OomCalls.size(), 1u);
		EXPECT_FALSE(g_OomCalls[0].retryOnEntry);
		// The hook is given both sizes, the 555 bytes asked of the system and the 500 the caller
		// wanted.
		EXPECT_EQ(g_OomCalls[0].rawSize, 500u + 32 + 23);
		EXPECT_EQ(g_OomCalls[0].alignment, 32u);
		EXPECT_EQ(g_OomCalls[0].type, 2u);
		EXPECT_EQ(g_OomCalls[0].type2, 2u);
		EXPECT_EQ(g_OomCalls[0].size, 500u);
		if (p != nullptr)
		{
			EXPECT_EQ(Mem::AllocUnitOf(p).m_Size, 500u);
			Mem::_RawFree(p);
		}
	}
}

TEST_F(MemAlloc, FailedReallocLeavesTheOldBlockIntact)
{
	CQWKernelBase::Config	config;
	config.m_OutOfMemoryCallback = &RecordingOom;
	m_Sys = &SFakeSystem::Install(config);
	g_OomAnswer = false;
	g_OomCalls.clear();

	u8	*p = static_cast<u8*>(Mem::_RawAlloc(64, 16));
	ASSERT_NE(p, nullptr);
	FillBytes(p, 64, 9);
	// Set after the first allocation so that just the reallocation fails.
	m_Sys->m_FailNext = 1;
	EXPECT_EQ(Mem::_RawRealloc(p, 1 << 20, 16), nullptr);
	EXPECT_EQ(g_OomCalls.size(), 1u);
	// As with the C realloc, a null result leaves the old block with the caller, its header and
	// contents unchanged, and it still has to be released.
	EXPECT_EQ(Mem::AllocUnitOf(p).m_Size, 64u);
	EXPECT_TRUE(CheckBytes(p, 64, 9));

	// A retry that works returns the grown block with the data.
	g_OomAnswer = true;
	m_Sys->m_FailNext = 1;
	// The first system call fails and the retry uses the same old block. On success `p` is no
	// longer valid and `q` alone has to be freed.
	u8	*q = static_cast<u8*>(Mem::_RawRealloc(p, 4096, 16));
	ASSERT_NE(q, nullptr);
	EXPECT_TRUE(CheckBytes(q, 64, 9));
	Mem::_RawFree(q);
}

//----------------------------------------------------------------------------
// Full hooks

namespace
{
	struct SHookLog { u32 allocs = 0, reallocs = 0, frees = 0; u64 size = 0; u32 alignment = 0, type = 0; void *ptr = nullptr; };
	SHookLog	g_Hooks;
	// The hooks hand out this one static buffer. It has no header in front and does not come from
	// the system, so it must not be passed to AllocUnitOf or to the default allocator.
	alignas(64) u8	g_HookArena[256];

	void	*HookAlloc(u64 size, u32 alignment, u32 type) { ++g_Hooks.allocs; g_Hooks.size = size; g_Hooks.alignment = alignment; g_Hooks.type = type; return g_HookArena; }
	void	*HookRealloc(void *ptr, u64 size, u32 alignment, u32 type) { ++g_Hooks.reallocs; g_Hooks.ptr = ptr; g_Hooks.size = size; g_Hooks.alignment = alignment; g_Hooks.type = type; return g_HookArena; }
	void	HookFree(void *ptr, u32 type) { ++g_Hooks.frees; g_Hooks.ptr = ptr; g_Hooks.type = type; }
}

TEST_F(MemAlloc, FullHooksReplaceTheDefaultAllocator)
{
	CQWKernelBase::Config	config;
	config.m_AllocHook = &HookAlloc;
	config.m_ReallocHook = &HookRealloc;
	config.m_FreeHook = &HookFree;
	m_Sys = &SFakeSystem::Install(config);
	// The log is a global and could hold counts from an earlier run of the test.
	g_Hooks = SHookLog();

	EXPECT_EQ(Mem::_RawAlloc(0, 16), nullptr);
	EXPECT_EQ(g_Hooks.allocs, 0u);
	// A hook receives the plain 10 bytes without header slack, and the default alignment already
	// resolved from 0 to 8. The object flag has no counterpart among its parameters.
	EXPECT_EQ(Mem::_RawAlloc(10, 0, Mem::Alloc_WorkBuffer, Mem::AllocFlag_Object), g_HookArena);
	EXPECT_EQ(g_Hooks.size, 10u);
	EXPECT_EQ(g_Hooks.alignment, 8u);
	EXPECT_EQ(g_Hooks.type, 1u);
	EXPECT_EQ(Mem::_RawRealloc(g_HookArena, 20, 0, Mem::Alloc_WorkBuffer2), g_HookArena);
	EXPECT_EQ(g_Hooks.ptr, g_HookArena);
	EXPECT_EQ(g_Hooks.alignment, 8u);
	EXPECT_EQ(g_Hooks.type, 2u);
	Mem::_RawFree(g_HookArena, Mem::Alloc_WorkBuffer);
	EXPECT_EQ(g_Hooks.frees, 1u);
	// A reallocation to 0 goes to the release hook.
	EXPECT_EQ(Mem::_RawRealloc(g_HookArena, 0, 16), nullptr);
	EXPECT_EQ(g_Hooks.frees, 2u);
	// Still 1 from the earlier resize, so the request for 0 bytes did not reach the reallocation
	// hook.
	EXPECT_EQ(g_Hooks.reallocs, 1u);
	EXPECT_EQ(m_Sys->m_Mallocs + m_Sys->m_Reallocs + m_Sys->m_Frees, 0u);
}

//----------------------------------------------------------------------------
// Statistics and the shutdown line

TEST_F(MemAlloc, StatisticsFollowEveryCall)
{
	Mem::SetStatisticsEnabled(true);
	Mem::ResetCallCounters();
	// The byte totals may not start at zero, so the checks below compare differences.
	const Mem::SStats	before = Mem::Stats();

	void	*a = Mem::_RawAlloc(100, 64);
	void	*b = Mem::_RawAlloc(10, 0);
	Mem::SStats	s = Mem::Stats();
	EXPECT_EQ(s.m_AllocCalls, 2u);
	EXPECT_EQ(s.m_Payload - before.m_Payload, 110u);
	// Payload counts what the caller asked for, footprint what the system was asked for: 100 + 64
	// + 23 = 187 and 10 + 8 + 23 = 41.
	EXPECT_EQ(s.m_Footprint - before.m_Footprint, 187u + 41u);

	b = Mem::_RawRealloc(b, 50, 8);
	s = Mem::Stats();
	EXPECT_EQ(s.m_ReallocCalls, 1u);
	EXPECT_EQ(s.m_Payload - before.m_Payload, 150u);
	// The resize replaces the old share instead of adding to it: 41 goes out and 50 + 8 + 23 = 81
	// comes in.
	EXPECT_EQ(s.m_Footprint - before.m_Footprint, 187u + 81u);

	// Copies the counters before the two releases, so the snapshot keeps 0 frees while the running
	// counter goes on to 2.
	Mem::SnapshotCallCounters();
	Mem::_RawFree(a);
	Mem::_RawFree(b);
	s = Mem::Stats();
	EXPECT_EQ(s.m_FreeCalls, 2u);
	EXPECT_EQ(s.m_AllocCallsSnapshot, 2u);
	EXPECT_EQ(s.m_ReallocCallsSnapshot, 1u);
	EXPECT_EQ(s.m_FreeCallsSnapshot, 0u);
	EXPECT_EQ(s.m_Payload, before.m_Payload);
	EXPECT_EQ(s.m_Footprint, before.m_Footprint);

	Mem::ResetCallCounters();
	s = Mem::Stats();
	// The reset clears the snapshots together with the running counters.
	EXPECT_EQ(s.m_AllocCalls + s.m_ReallocCalls + s.m_FreeCalls + s.m_AllocCallsSnapshot + s.m_ReallocCallsSnapshot + s.m_FreeCallsSnapshot, 0u);
}

TEST_F(MemAlloc, StatisticsStayBalancedAcrossThreads)
{
	Mem::SetStatisticsEnabled(true);
	const Mem::SStats	before = Mem::Stats();
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
	{
		threads.emplace_back([t]
		{
			// Slot j always uses alignment 2^(j % 7): a reallocation keeps its block's alignment.
			void	*blocks[16] = {};
			for (u32 round = 0; round < 200; ++round)
			{
				// Each round replaces slot i and resizes the slot five further on, so round 0
				// works on slots 0 and 5. Slots begin as null, which means early rounds also free
				// null and reallocate from null.
				const u32	i = round & 15;
				const u32	j = (i + 5) & 15;
				Mem::_RawFree(blocks[i]);
				blocks[i] = Mem::_RawAlloc(16 + (round * 37 + t) % 2000, 1u << (i % 7));
				// The size is at least 1, because a request for 0 would release the block instead
				// of resizing it.
				blocks[j] = Mem::_RawRealloc(blocks[j], 1 + round % 300, 1u << (j % 7));
			}
			for (void *b : blocks)
				Mem::_RawFree(b);
		});
	}
	for (std::thread &t : threads)
		t.join();
	// Read after the joins, when each thread has released its slots. A lost update in the shared
	// totals would show up as a difference here.
	const Mem::SStats	after = Mem::Stats();
	EXPECT_EQ(after.m_Payload, before.m_Payload);
	EXPECT_EQ(after.m_Footprint, before.m_Footprint);
}

TEST_F(MemAlloc, ShutdownPrintsTheMemoryStateLine)
{
	// Without statistics a leak goes unnoticed, so the first row reports a clean state despite
	// one. The last row prints payload and then footprint, 100 and 187.
	struct { bool statistics; bool leak; const char *expected; } const cases[] = {
		{ false, true, "Releasing kr_mem: Clean memory state.\n" },
		{ true, false, "Releasing kr_mem: Clean memory state.\n" },
		{ true, true, "Releasing kr_mem: 100 (187) bytes still allocated\n" },
	};
	for (const auto &c : cases)
	{
		// Shutdown at the end of the previous round stopped the module, so each row starts it
		// again.
		m_Sys = &SFakeSystem::Install();
		EXPECT_TRUE(CMemPreInitInternals::IsStarted());
		Mem::SetStatisticsEnabled(c.statistics);
		void	*leak = c.leak ? Mem::_RawAlloc(100, 64) : nullptr;
		testing::internal::CaptureStdout();
		Kernel::MemPreInitModule().Shutdown();
		EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
		EXPECT_FALSE(CMemPreInitInternals::IsStarted());
		EXPECT_EQ(Mem::PageSize(), 0u);
		// Freed while counting is still on, so that what was added to the totals is taken off
		// again before the next row. Without a leak this releases null.
		Mem::_RawFree(leak);
		Mem::SetStatisticsEnabled(false);
	}
}

TEST_F(MemAlloc, SystemFunctionsAreTakenOnlyAsATrio)
{
	// A host that gives its allocation function without the matching release
	// would have its blocks freed by the C library: keep the current trio.
	CQWKernelBase::Config	config;
	// Only one of the three functions is set. The lambda reports a test failure if the allocator
	// calls it at all.
	config.m_SysMalloc = [](u64 size, u32) -> void* { ADD_FAILURE() << "half-installed system functions were used"; return nullptr; };
	// Startup is called directly because Install would fill in all three functions and clear the
	// counters.
	Kernel::MemPreInitModule().Startup(config);
	void	*p = Mem::_RawAlloc(32);
	ASSERT_NE(p, nullptr);
	// The call is counted by the fake from SetUp, which shows that its functions are still the
	// ones in use.
	EXPECT_EQ(m_Sys->m_Mallocs, 1u);
	Mem::_RawFree(p);
	EXPECT_EQ(m_Sys->m_Frees, 1u);
}
