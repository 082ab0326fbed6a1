/*
 * Keeps one text per language in an array sorted by language number, held inside the object while
 * small and on the heap once it outgrows kInlineCapacity. The top bit of m_CountWord marks heap
 * storage and the lower 31 bits hold the count. Set keeps the order, and growth or shifting moves
 * entries as raw bytes, without constructors or destructors. A failed lookup returns s_EmptyEntry,
 * which is recognised by its address and not by its content.
 */
#include "kr_string_localized.h"
#include "kr_mem.h"

#include <cstring>
#include <new>

namespace Flarewisp
{
	const CStringLocalized::SEntry	CStringLocalized::s_EmptyEntry{};
	const CStringLocalized			CStringLocalized::s_Empty{};

	// Entries hold one pointer-sized reference and a tag: their bytes move as
	// they are, which is how storage grows and entries shift.
	static_assert(sizeof(CStringLocalized::SEntry) == 16);

	CStringLocalized::CStringLocalized(u32 language, const CStringUnicode &text)
	{
		new (m_Inline) SEntry{ text, language };
		m_CountWord = 1;
	}

	CStringLocalized::~CStringLocalized()
	{
		// Entries release their texts first, while the heap block that holds them still exists.
		Clear();
		if (IsOnHeap())
			Mem::_RawFree(m_Heap.m_Data);
	}

	void	CStringLocalized::Clear()
	{
		SEntry	*e = _Entries();
		for (u32 i = 0; i < Count(); ++i)
			e[i].~SEntry();
		// Keeps only the heap bit: the count becomes 0 and the block stays for reuse.
		m_CountWord &= 0x80000000u;
	}

	// Entries with empty texts do not count, so this can be true while Count() is not 0.
	bool	CStringLocalized::Empty() const
	{
		const SEntry	*e = _Entries();
		for (u32 i = 0; i < Count(); ++i)
			if (!e[i].m_Text.Empty())
				return false;
		return true;
	}

	bool	CStringLocalized::_Reserve(u32 n)
	{
		if (n <= kInlineCapacity && !IsOnHeap())
			return true;
		if (IsOnHeap() && n <= m_Heap.m_Capacity)
			return true;
		// Spare room for later inserts: a request for 20 entries gets 20 + 10 + 8 = 38. The limit
		// below keeps the count clear of the heap bit.
		const u64	capacity = u64(n) + n / 2 + 8;
		if (capacity > 0x7FFFFFFFu)
			return false;
		if (IsOnHeap())
		{
			void	*mem = Mem::_RawRealloc(m_Heap.m_Data, capacity * sizeof(SEntry), alignof(SEntry));
			if (mem == nullptr)
				return false;
			m_Heap.m_Data = static_cast<SEntry*>(mem);
			m_Heap.m_Capacity = u32(capacity);
			return true;
		}
		void	*mem = Mem::_RawAlloc(capacity * sizeof(SEntry), alignof(SEntry));
		if (mem == nullptr)
			return false;
		// The byte copy hands the text references over, so the inline originals must not be
		// destroyed afterwards.
		memcpy(mem, m_Inline, Count() * sizeof(SEntry));
		m_Heap.m_Data = static_cast<SEntry*>(mem);
		m_Heap.m_Capacity = u32(capacity);
		m_CountWord |= 0x80000000u;
		return true;
	}

	// Sets the capacity to n without spare room, or returns to inline storage when n fits there.
	// Refuses an n below the count, since that would drop entries.
	bool	CStringLocalized::ReserveExact(u32 n)
	{
		const u32	count = Count();
		if (n < count)
			return false;
		if (n <= kInlineCapacity)
		{
			if (!IsOnHeap())
				return true;
			SEntry	*heap = m_Heap.m_Data;
			memcpy(static_cast<void*>(m_Inline), static_cast<const void*>(heap), count * sizeof(SEntry));
			Mem::_RawFree(heap);
			// Storing the bare count clears the heap bit, so the entries are read from m_Inline
			// again.
			m_CountWord = count;
			return true;
		}
		if (IsOnHeap() && m_Heap.m_Capacity == n)
			return true;
		if (IsOnHeap())
		{
			void	*mem = Mem::_RawRealloc(m_Heap.m_Data, u64(n) * sizeof(SEntry), alignof(SEntry));
			if (mem == nullptr)
				return false;
			m_Heap.m_Data = static_cast<SEntry*>(mem);
			m_Heap.m_Capacity = n;
			return true;
		}
		void	*mem = Mem::_RawAlloc(u64(n) * sizeof(SEntry), alignof(SEntry));
		if (mem == nullptr)
			return false;
		memcpy(mem, static_cast<const void*>(m_Inline), count * sizeof(SEntry));
		m_Heap.m_Data = static_cast<SEntry*>(mem);
		m_Heap.m_Capacity = n;
		m_CountWord = count | 0x80000000u;
		return true;
	}

	bool	CStringLocalized::Assign(const CStringLocalized &source)
	{
		// Without this check, Clear would destroy the very entries to be copied.
		if (&source == this)
			return true;
		Clear();
		const u32	n = source.Count();
		if (n == 0)
			return true;
		// Storage that is large enough is reused. If the allocation fails, the old entries are
		// already gone and the object stays empty.
		if (n > Capacity() && !ReserveExact(n))
			return false;
		SEntry			*dst = _Entries();
		const SEntry	*src = source._Entries();
		for (u32 i = 0; i < n; ++i)
			new (dst + i) SEntry{ src[i].m_Text, src[i].m_Language };
		m_CountWord = (m_CountWord & 0x80000000u) | n;
		return true;
	}

	bool	CStringLocalized::Set(u32 language, const CStringUnicode &text)
	{
		const u32	count = Count();
		u32			pos = 0;
		{
			SEntry	*e = _Entries();
			// Stops at the first larger language, which is the insert position: setting 7 among 2,
			// 5, 9 gives pos 2, and 9 moves up.
			for (; pos < count && e[pos].m_Language <= language; ++pos)
				if (e[pos].m_Language == language)
				{
					e[pos].m_Text = text;
					return true;
				}
		}
		if (!_Reserve(count + 1))
			return false;
		// Fetched again because _Reserve may have moved the entries.
		SEntry	*e = _Entries();
		memmove(static_cast<void*>(e + pos + 1), static_cast<const void*>(e + pos), (count - pos) * sizeof(SEntry));
		// Constructed, not assigned: the bytes here now belong to the shifted entry, and assigning
		// would release its text.
		new (e + pos) SEntry{ text, language };
		++m_CountWord;
		return true;
	}

	bool	CStringLocalized::Remove(u32 language)
	{
		SEntry		*e = _Entries();
		const u32	count = Count();
		for (u32 i = 0; i < count; ++i)
			if (e[i].m_Language == language)
			{
				e[i].~SEntry();
				// Closes the gap over the destroyed entry. The stale bytes left at the end fall
				// outside the count and are not destroyed again.
				memmove(static_cast<void*>(e + i), static_cast<const void*>(e + i + 1), (count - i - 1) * sizeof(SEntry));
				--m_CountWord;
				return true;
			}
		return false;
	}

	// Compares addresses, so a language stored with an empty text still counts as present.
	bool	CStringLocalized::HasLanguage(u32 language) const { return &Find(language) != &s_EmptyEntry; }

	const CStringLocalized::SEntry	&CStringLocalized::Find(u32 language) const
	{
		const SEntry	*e = _Entries();
		for (u32 i = 0; i < Count(); ++i)
			if (e[i].m_Language == language)
				return e[i];
		return s_EmptyEntry;
	}

	const CStringLocalized::SEntry	&CStringLocalized::EnglishOrFirst() const
	{
		const SEntry	&english = FindEnglish();
		if (&english != &s_EmptyEntry || Count() == 0)
			return english;
		// Without English, this is the entry with the lowest language number.
		return _Entries()[0];
	}

	bool	CStringLocalized::operator==(const CStringLocalized &other) const
	{
		if (Count() != other.Count())
			return false;
		// Comparing by position is enough because equal sets of languages are stored in the same
		// order.
		for (u32 i = 0; i < Count(); ++i)
			if ((*this)[i].m_Language != other[i].m_Language || (*this)[i].m_Text != other[i].m_Text)
				return false;
		return true;
	}

	u64	CStringLocalized::AllocatedSize() const
	{
		// Counts the reserved capacity, not the entries in use: a block for 12 entries adds 192
		// bytes even when 3 are filled.
		u64	size = IsOnHeap() ? u64(m_Heap.m_Capacity) * sizeof(SEntry) : 0;
		for (u32 i = 0; i < Count(); ++i)
			size += (*this)[i].m_Text.AllocatedSize();
		return size;
	}
}
