// CLogClassTable: the log-class names in slots, looked up by index. The log
// keeps one (CLog::RegisterLogClass, LogClassName); a slot freed by
// Unregister is the next one Register hands out.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	class CString;

	class CLogClassTable : public CNonCopyable
	{
	public:
		CLogClassTable() = default;
		~CLogClassTable() { Clear(); }

		// The lowest free slot, or the invalid index when the storage cannot grow.
		// A null or empty name takes an index but leaves the slot free.
		u32			Register(const char *name);
		bool		Unregister(u32 index);
		const char	*Name(u32 index) const;		// null for a free or unknown slot
		void		Clear();					// releases every name and the storage

		u32			Count() const { return m_Count; }
		u32			SlotCount() const { return m_StorageSize / sizeof(void*); }

	private:
		u32			_FindFreeSlot();
		bool		_IsFree(u32 index) const;

		CString		*m_Slots = nullptr;
		u32			m_StorageSize = 0;	// bytes, one pointer per slot
		u32			m_Count = 0;
		u32			m_FirstFree = 0;	// every slot below it is taken
	};
}
