/*
 * Checks the stacks of name and value notes that are kept per thread. Notes are pushed by scoped
 * objects or by hand, then read back by thread index as text, as the top value or as a view of the
 * note pointers. The tests on the main thread share its stack and expect it to be empty at the
 * start, so each one has to pop whatever it pushes.
 */
#include "qw_test_env.h"
#include "kr_call_context.h"
#include "kr_string.h"
#include "kr_threads.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

using namespace Flarewisp;

namespace
{
	u32		_Me() { return CCurrentThread::ThreadID().Value(); }

	std::string	_Dump(u32 thread)
	{
		CString	text;
		CCallContext::AppendStackText(text, thread);
		// The view of an empty string may have null data, which std::string must not be given, so
		// an empty literal stands in.
		return std::string(text.View().Data() != nullptr ? text.View().Data() : "", text.View().Length());
	}
}

// The text runs from the newest note to the oldest. A note equal to its neighbour is left out of
// the text only; the stack itself still counts all 3.
TEST(CallContextTest, DumpFromTheTopWithoutRepeats)
{
	CScopedCallContext	asset("Asset", "fx/fire.qwfx");
	CScopedCallContext	same("Asset", "fx/fire.qwfx");		// nested equal note: one line
	CScopedCallContext	load("Resource load", "textures/flame.png");
	EXPECT_EQ(_Dump(_Me()), "\n    - Resource load: textures/flame.png\n    - Asset: fx/fire.qwfx");
	const CCallContext::SValue	top = CCallContext::TopValue(_Me());
	EXPECT_EQ(std::string(top.m_Data, top.m_Length), "textures/flame.png");
	EXPECT_EQ(CCallContext::ThreadStack(_Me()).Count(), 3u);

	CString	prefixed("CallContext:");
	EXPECT_EQ(&CCallContext::AppendStackText(prefixed, _Me()), &prefixed);
	// The prefix is 12 characters long, so a greater length shows that the text was appended after
	// it.
	EXPECT_TRUE(prefixed.View().Length() > 12);
}

TEST(CallContextTest, OutOfOrderPopLeavesNoDanglingNote)
{
	{
		// The outer note is on the heap so that it can be deleted while the inner one is still
		// pushed; the dump that follows would read freed memory if its pointer had stayed on the
		// stack.
		CCallContext	*outer = new CCallContext("File", "a.txt");
		CCallContext	inner("Effect", "b");
		CCallContext::Push(outer);
		CCallContext::Push(&inner);
		CCallContext::Pop(outer);		// not on top: taken out, the top stays
		delete outer;
		EXPECT_EQ(_Dump(_Me()), "\n    - Effect: b");
		CCallContext::Pop(&inner);
	}
	EXPECT_EQ(CCallContext::ThreadStack(_Me()).Count(), 0u);
	CCallContext	never("Bake asset", "x");
	CCallContext::Pop(&never);			// not on the stack at all: nothing happens
	EXPECT_EQ(CCallContext::TopValue(_Me()).m_Data, nullptr);
	EXPECT_EQ(_Dump(_Me()), "");
}

TEST(CallContextTest, DeepStacksGrow)
{
	constexpr u32	kDepth = 30;
	CCallContext	*notes[kDepth];
	char			values[kDepth][8];
	for (u32 i = 0; i < kDepth; ++i)
	{
		snprintf(values[i], sizeof(values[i]), "%u", i);
		notes[i] = new CCallContext("Get asset dependencies", values[i]);
		CCallContext::Push(notes[i]);
	}
	const TMemoryView<const CCallContext * const>	stack = CCallContext::ThreadStack(_Me());
	ASSERT_EQ(stack.Count(), kDepth);
	// The view is ordered from the oldest note at index 0 to the newest, the reverse of the text
	// dump.
	for (u32 i = 0; i < kDepth; ++i)
		EXPECT_EQ(stack[i], notes[i]);
	// The decrement happens after the test, so this unsigned loop visits 29 down to 0 without
	// wrapping inside the body.
	for (u32 i = kDepth; i-- > 0; )
	{
		CCallContext::Pop(notes[i]);
		delete notes[i];
	}
	EXPECT_EQ(CCallContext::ThreadStack(_Me()).Count(), 0u);
}

TEST(CallContextTest, ThreadsWithoutSlotAndBadIndicesSeeNothing)
{
	std::thread	stranger([]
	{
		ASSERT_FALSE(CCurrentThread::IsRegistered());
		CScopedCallContext	note("Asset", "<n/a>");
		EXPECT_EQ(CCallContext::TopValue(CCurrentThread::ThreadID().Value()).m_Data, nullptr);
	});
	stranger.join();
	// Reads with an index that has no stack return empty results, so callers need no range check
	// of their own.
	for (u32 index : { 256u, 1000u, kInvalidIndex })
	{
		EXPECT_EQ(_Dump(index), "");
		EXPECT_EQ(CCallContext::ThreadStack(index).Count(), 0u);
		EXPECT_EQ(CCallContext::TopValue(index).m_Length, 0u);
	}
	// Another thread's stack is its own.
	CScopedCallContext	mine("Asset", "main");
	std::thread	other([]
	{
		// Registration has to come before the note, since a note on an unregistered thread is not
		// recorded.
		CCurrentThread::RegisterUserThread();
		CScopedCallContext	theirs("Asset", "worker");
		EXPECT_EQ(_Dump(CCurrentThread::ThreadID().Value()), "\n    - Asset: worker");
		CCurrentThread::UnregisterUserThread();
	});
	other.join();
	EXPECT_EQ(_Dump(_Me()), "\n    - Asset: main");
}
