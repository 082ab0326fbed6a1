/*
 * Keeps a stack of note pointers per thread and turns a stack into text, innermost note first. The
 * note operations reach their stack through _StackOf, which gives null when no table is published
 * or the thread index is beyond it; they then do nothing or return an empty result. Push and Pop
 * work on the calling thread's stack only and take no lock. The stacks do not own the notes, so a
 * note must be popped before it is destroyed.
 */
#include "kr_call_context.h"
#include "kr_call_context_internal.h"
#include "kr_mem.h"
#include "kr_string.h"
#include "kr_threads.h"

#include <atomic>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		std::atomic<CallContext::STable*>	g_Table{ nullptr };

		CallContext::SThreadStack	*_StackOf(u32 threadIndex)
		{
			// Pairs with the release store in CreateTable: a thread that sees the pointer also
			// sees the initialised stacks.
			CallContext::STable	*table = g_Table.load(std::memory_order_acquire);
			if (table == nullptr || threadIndex >= table->m_Count)
				return nullptr;
			return &table->m_Stacks[threadIndex];
		}

		u32		_Length(const char *text) { return text != nullptr ? u32(strlen(text)) : 0; }

		bool	_SameText(const char *a, u32 aLength, const char *b, u32 bLength)
		{
			// Empty texts compare equal without memcmp, since their pointers may be null.
			return aLength == bLength && (aLength == 0 || memcmp(a, b, aLength) == 0);
		}
	}

	CCallContext::CCallContext(const char *name, const char *value)
	:	m_Name(name), m_NameLength(_Length(name)), m_Value(value), m_ValueLength(_Length(value))
	{
	}

	void	CCallContext::Push(const CCallContext *note)
	{
		CallContext::SThreadStack	*stack = _StackOf(CCurrentThread::ThreadID().Value());
		if (stack == nullptr)
			return;
		if (stack->m_Count == stack->m_Capacity)
		{
			// Grows by half plus 8: an empty stack gets 9 slots, a full one of 9 gets 10 + 5 + 8 =
			// 23. The 64-bit arithmetic lets the check below catch a capacity that no longer fits
			// in 32 bits.
			const u64	needed = u64(stack->m_Count) + 1;
			const u64	capacity = needed + needed / 2 + 8;
			if (capacity > 0xFFFFFFFFu)
				return;
			// When this fails the note is dropped and the old stack stays valid; the matching Pop
			// then finds nothing to remove.
			void	*notes = Mem::_RawRealloc(stack->m_Notes, capacity * sizeof(*stack->m_Notes));
			if (notes == nullptr)
				return;
			stack->m_Notes = static_cast<const CCallContext**>(notes);
			stack->m_Capacity = u32(capacity);
		}
		stack->m_Notes[stack->m_Count++] = note;
	}

	// A note popped out of order is still taken out of the stack: it is about to
	// go out of scope, and a later dump must not read it. The notes above it keep
	// their order.
	void	CCallContext::Pop(const CCallContext *note)
	{
		CallContext::SThreadStack	*stack = _StackOf(CCurrentThread::ThreadID().Value());
		if (stack == nullptr || stack->m_Count == 0)
			return;
		const u32	top = stack->m_Count - 1;
		if (stack->m_Notes[top] == note)
		{
			stack->m_Count = top;
			return;
		}
		// The top was checked above, so the search starts just below it and takes the nearest
		// match.
		for (u32 i = top; i-- > 0; )
		{
			if (stack->m_Notes[i] == note)
			{
				// With 5 notes and a match at index 2, the two notes at 3 and 4 move down to 2 and
				// 3.
				memmove(&stack->m_Notes[i], &stack->m_Notes[i + 1], (stack->m_Count - i - 1) * sizeof(*stack->m_Notes));
				--stack->m_Count;
				return;
			}
		}
	}

	CString	&CCallContext::AppendStackText(CString &out, u32 threadIndex)
	{
		const CallContext::SThreadStack	*stack = _StackOf(threadIndex);
		if (stack == nullptr)
			return out;
		const CCallContext	*last = nullptr;
		for (u32 i = stack->m_Count; i-- > 0; )
		{
			const CCallContext	*note = stack->m_Notes[i];
			if (note == nullptr)
				continue;
			// Only a repeat of the last printed note is skipped: A, A, B prints A, B, while A, B,
			// A prints all three.
			if (last != nullptr &&
				_SameText(note->m_Name, note->m_NameLength, last->m_Name, last->m_NameLength) &&
				_SameText(note->m_Value, note->m_ValueLength, last->m_Value, last->m_ValueLength))
				continue;
			out.Append("\n    - ", 7);
			out.Append(note->m_Name, note->m_NameLength);
			out.Append(": ", 2);
			out.Append(note->m_Value, note->m_ValueLength);
			last = note;
		}
		return out;
	}

	CCallContext::SValue	CCallContext::TopValue(u32 threadIndex)
	{
		const CallContext::SThreadStack	*stack = _StackOf(threadIndex);
		if (stack == nullptr || stack->m_Count == 0 || stack->m_Notes[stack->m_Count - 1] == nullptr)
			return SValue{ nullptr, 0 };
		const CCallContext	*top = stack->m_Notes[stack->m_Count - 1];
		return SValue{ top->m_Value, top->m_ValueLength };
	}

	TMemoryView<const CCallContext * const>	CCallContext::ThreadStack(u32 threadIndex)
	{
		const CallContext::SThreadStack	*stack = _StackOf(threadIndex);
		if (stack == nullptr || stack->m_Count == 0)
			return TMemoryView<const CCallContext * const>();
		// The view points into the live stack, so a Push that grows it or a Pop makes the view out
		// of date.
		return TMemoryView<const CCallContext * const>(stack->m_Notes, stack->m_Count);
	}

	bool	CallContext::CreateTable()
	{
		void	*header = Mem::_RawAlloc(sizeof(STable), 0, Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (header == nullptr)
			return false;
		// The 64-byte alignment is the one SThreadStack demands; it keeps each thread's counters
		// on their own line.
		void	*stacks = Mem::_RawAlloc(sizeof(SThreadStack) * kThreadStackCount, 64);
		if (stacks == nullptr)
		{
			Mem::_RawFree(header, Mem::Alloc_Default, Mem::AllocFlag_Object);
			return false;
		}
		STable	*table = new (header) STable;
		table->m_Stacks = static_cast<SThreadStack*>(stacks);
		for (u32 i = 0; i < kThreadStackCount; ++i)
			new (&table->m_Stacks[i]) SThreadStack{ nullptr, 0, 0 };
		table->m_Count = kThreadStackCount;
		table->m_Capacity = kThreadStackCount;
		// Published last, when every stack is initialised, since other threads may use the table
		// from here on.
		g_Table.store(table, std::memory_order_release);
		return true;
	}

	void	CallContext::DestroyTable()
	{
		// Taking the pointer out first makes later lookups return null, and a second call stops at
		// the test below. Threads already inside a note operation are not waited for, so they must
		// have finished before this call.
		STable	*table = g_Table.exchange(nullptr, std::memory_order_acq_rel);
		if (table == nullptr)
			return;
		for (u32 i = 0; i < table->m_Count; ++i)
			Mem::_RawFree(table->m_Stacks[i].m_Notes);
		Mem::_RawFree(table->m_Stacks);
		Mem::_RawFree(table, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}
}
