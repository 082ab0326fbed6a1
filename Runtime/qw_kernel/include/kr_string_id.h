// CStringId: an interned string, a 32-bit index into one process-wide
// dictionary that holds each distinct text once. Equal texts (bytewise,
// case-sensitive) get equal ids, so names compare and hash as integers.
//
// Id 0 is the empty string: what a default id, a null text or an empty text
// holds, without touching the dictionary. Ids are never removed while the
// kernel runs.
//
// Interning is safe from any thread (a read-locked lookup, then a write-locked
// lookup-and-insert, so one text never gets two ids). Reading an id's text,
// view or hash takes no lock: entries live in fixed pages of 128 that never
// move, and the page-pointer arrays that growth supersedes stay alive until the
// dictionary is destroyed, so a reader holding an old array is never left with
// freed memory.
//
// The dictionary exists between StringIds::CreateDictionary and
// StringIds::DestroyDictionary (the strings module's start-up and shutdown).
#pragma once

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CStringId
	{
	public:
		constexpr CStringId() = default;
		// Length 0: the text is NUL-terminated and measured. A null text, or one
		// that starts with NUL, gives id 0. Id 0 also when memory runs out.
		explicit CStringId(const char *text, u32 length = 0);
		explicit CStringId(CStringView view);
		explicit CStringId(const CString &string) : CStringId(string.View()) {}

		static CStringId	FromId(u32 id) { CStringId s; s.m_Id = id; return s; }

		u32				Id() const { return m_Id; }
		bool			Empty() const { return m_Id == 0; }
		// The dictionary's text (null string for id 0).
		const CString	&ToString() const;
		const char		*ToStringData() const;
		CStringView		ToStringView() const;
		u32				Hash() const;

		bool			operator==(const CStringId &other) const { return m_Id == other.m_Id; }
		bool			operator!=(const CStringId &other) const { return m_Id != other.m_Id; }
		bool			operator<(const CStringId &other) const { return m_Id < other.m_Id; }

		// Entries whose text is not empty.
		static u32		NonEmptyCount();

	private:
		u32		m_Id = 0;
	};

	template<>
	struct TTypeHasher<CStringId>
	{
		static u32	Hash(const CStringId &key) { return key.Hash(); }
		static bool	Equal(const CStringId &a, const CStringId &b) { return a == b; }
	};

	namespace StringIds
	{
		// False when the dictionary cannot be allocated. Creating twice keeps the
		// existing one.
		bool	CreateDictionary();
		void	DestroyDictionary();
		bool	DictionaryExists();

		// Figures for tests and reports: slot-table size and used slots, pages,
		// and the number of entries (id 0 included).
		struct SStats
		{
			u32	m_SlotCount;
			u32	m_UsedSlots;
			u32	m_PageCount;
			u32	m_EntryCount;
		};
		SStats	Stats();
	}
}
