// Memory capabilities of the running kernel, and frame-pointer call stacks.
#include "text_test_util.h"
#include "kr_caps_mem.h"
#include "kr_callstack.h"

#include <gtest/gtest.h>

using namespace Flarewisp;

// Checks the memory figures the running kernel reports and the capture of return addresses from
// the stack. The first test only reads the capability record and splits byte counts into whole and
// tenth MiB. The second goes through two noinline helpers, so at least two known frames lie
// between Capture and the test.
TEST(CapsMem, DetectedAtBoot)
{
	const Mem::CCaps	*caps = Mem::Caps();
	ASSERT_NE(caps, nullptr);
	EXPECT_GT(caps->Total(Mem::CCaps::Kind_Physical), 0u);
	EXPECT_LE(caps->Available(Mem::CCaps::Kind_Physical), caps->Total(Mem::CCaps::Kind_Physical));
	EXPECT_EQ(caps->AddressRangeHigh(), 0x80000000ull);
	EXPECT_EQ(caps->GetTotal(3), 0u);

	s32	whole = 0, tenth = 0;
	Mem::CCaps::SplitMiB(1536ull << 20, whole, tenth);
	EXPECT_EQ(whole, 1536);
	EXPECT_EQ(tenth, 0);
	// 2^19 bytes is half a MiB, hence five tenths.
	Mem::CCaps::SplitMiB((3ull << 20) + (1ull << 19), whole, tenth);
	EXPECT_EQ(whole, 3);
	EXPECT_EQ(tenth, 5);
}

namespace
{
	__attribute__((noinline)) u32	_Inner(void **addresses, u32 max, u32 skip)
	{
		const u32	n = Callstack::Capture(skip, addresses, max);
		asm volatile("" ::: "memory");	// keeps this frame from becoming a tail call
		return n;
	}
	__attribute__((noinline)) u32	_Outer(void **addresses, u32 max, u32 skip)
	{
		const u32	n = _Inner(addresses, max, skip);
		asm volatile("" ::: "memory");
		return n;
	}
}

TEST(Callstack, CaptureWalksFrames)
{
	void	*addresses[32] = {};
	EXPECT_EQ(Callstack::Capture(0, addresses, 0), 0u);
	const u32	all = _Outer(addresses, 32, 0);
	EXPECT_GE(all, 2u);
	void	*skipped[32] = {};
	const u32	fewer = _Outer(skipped, 32, 1);
	// Skipping one frame drops the innermost address and moves the others down one slot.
	EXPECT_EQ(fewer + 1, all);
	EXPECT_EQ(skipped[0], addresses[1]);
	EXPECT_EQ(_Outer(addresses, 2, 0), 2u);
	EXPECT_EQ(_Outer(addresses, 32, 1000), 0u);
}
