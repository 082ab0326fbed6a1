// Call contexts: short notes ("Asset" + path, "Resource load" + path, ...)
// that code leaves on a per-thread stack while it works on something, so that
// a report raised deep inside can tell which item was being processed.
//
//   CCallContext	note("Asset", path);
//   CCallContext::Push(&note);
//   ...work...
//   CCallContext::Pop(&note);		// before the note goes out of scope
//
// Or simply `CScopedCallContext note("Asset", path);`.
//
// A note does not own its texts. Each thread touches only its own stack (by
// its thread slot), so Push and Pop take no lock and allocate only when the
// stack grows. The dump and the queries may read another thread's stack:
// they are meant for diagnostics while that thread is stopped.
//
// Nothing is reported here: outside the module's lifetime, or for a thread
// without a slot, pushes do nothing and queries are empty; a push that cannot
// grow the stack is dropped; a pop of a note that is not on top is ignored.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	class CString;

	class CCallContext
	{
	public:
		struct SValue
		{
			const char	*m_Data;
			u32			m_Length;
		};

		CCallContext(const char *name, const char *value);
		CCallContext(const char *name, u32 nameLength, const char *value, u32 valueLength)
		:	m_Name(name), m_NameLength(nameLength), m_Value(value), m_ValueLength(valueLength) {}

		const char	*Name() const { return m_Name; }
		u32			NameLength() const { return m_NameLength; }
		const char	*Value() const { return m_Value; }
		u32			ValueLength() const { return m_ValueLength; }

		static void		Push(const CCallContext *note);
		static void		Pop(const CCallContext *note);

		// Appends "\n    - <name>: <value>" per note, from the top down, without
		// repeating a note equal to the one written just before it.
		static CString	&AppendStackText(CString &out, u32 threadIndex);
		// The top note's value of a thread, or (null, 0).
		static SValue	TopValue(u32 threadIndex);
		// The thread's note pointers, bottom first, or an empty view.
		static TMemoryView<const CCallContext * const>	ThreadStack(u32 threadIndex);

	private:
		const char	*m_Name;
		u32			m_NameLength;
		const char	*m_Value;
		u32			m_ValueLength;
	};

	// Pushes itself on construction and pops itself on destruction.
	class CScopedCallContext : public CCallContext, public CNonCopyable
	{
	public:
		CScopedCallContext(const char *name, const char *value) : CCallContext(name, value) { Push(this); }
		~CScopedCallContext() { Pop(this); }
	};
}
