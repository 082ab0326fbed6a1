// CStringLocalized: one user-visible text in several languages, a small list
// of (language tag, CStringUnicode) entries sorted by tag, four of them inline.
//
// A tag holds three ASCII letters, the first in bits 16-23 ('eng' is
// 0x00656E67). English is the display fallback: FindEnglish and EnglishOrFirst
// choose the text to show. Lookups never fail: they return a shared empty
// entry (empty text, tag 0). Used by one thread at a time.
#pragma once

#include "kr_types.h"
#include "kr_string_unicode.h"

namespace Flarewisp
{
	class CStringLocalized
	{
	public:
		static constexpr u32	kEnglish = 0x00656E67;	// 'eng'
		static constexpr u32	kInlineCapacity = 4;

		static constexpr u32	MakeTag(char a, char b, char c) { return (u32(u8(a)) << 16) | (u32(u8(b)) << 8) | u32(u8(c)); }

		struct SEntry
		{
			CStringUnicode	m_Text;
			u32				m_Language = 0;
		};

		static const SEntry				s_EmptyEntry;
		static const CStringLocalized	s_Empty;

		CStringLocalized() = default;
		CStringLocalized(u32 language, const CStringUnicode &text);
		~CStringLocalized();
		CStringLocalized(const CStringLocalized &) = delete;
		CStringLocalized	&operator=(const CStringLocalized &) = delete;

		u32				Count() const { return m_CountWord & 0x7FFFFFFFu; }
		bool			IsOnHeap() const { return (m_CountWord & 0x80000000u) != 0; }
		u32				Capacity() const { return IsOnHeap() ? m_Heap.m_Capacity : kInlineCapacity; }
		const SEntry	&operator[](u32 i) const { return _Entries()[i]; }

		void			Clear();
		// True when there is no entry or every text is empty.
		bool			Empty() const;
		// Replaces the text of an existing tag, else inserts in tag order. False
		// only when the storage cannot grow (nothing changes then).
		bool			Set(u32 language, const CStringUnicode &text);
		bool			Remove(u32 language);
		// Storage for exactly n entries: heap storage of capacity n above four,
		// the inline entries at four or fewer (a heap block is then freed).
		// Needs n >= Count(); false, nothing changed, when allocation fails.
		bool			ReserveExact(u32 n);
		// Replaces the entries with the source's (texts shared, tags copied).
		// The storage is reused when it holds the source's count, else resized
		// to exactly that count; when that fails the string is left empty and
		// the result is false. Assigning a string to itself changes nothing.
		bool			Assign(const CStringLocalized &source);
		bool			HasLanguage(u32 language) const;
		const SEntry	&Find(u32 language) const;
		const SEntry	&FindEnglish() const { return Find(kEnglish); }
		const SEntry	&EnglishOrFirst() const;
		bool			operator==(const CStringLocalized &other) const;
		u64				AllocatedSize() const;

	private:
		SEntry			*_Entries() { return IsOnHeap() ? m_Heap.m_Data : reinterpret_cast<SEntry*>(m_Inline); }
		const SEntry	*_Entries() const { return IsOnHeap() ? m_Heap.m_Data : reinterpret_cast<const SEntry*>(m_Inline); }
		bool			_Reserve(u32 n);

		u32		m_CountWord = 0;
		union
		{
			alignas(SEntry) u8	m_Inline[kInlineCapacity * sizeof(SEntry)];
			struct
			{
				SEntry	*m_Data;
				u32		m_Capacity;
			}	m_Heap;
		};
	};
}
