/*
 * Turns texts into small integer ids and back, equal texts sharing one id. Constructing a
 * CStringId hashes the text and searches the slot table under the read lock; on a miss it takes
 * the write lock, searches again, then adds an entry and a slot. Going from id to text takes no
 * lock: entries sit in pages that stay in place until the dictionary is destroyed, and pages are
 * published with release stores. CreateDictionary must run first, as without a dictionary no text
 * gets a new id and ids read as the empty string.
 */
#include "kr_string_id.h"
#include "kr_locks.h"
#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kPageShift = 7;
		constexpr u32	kPageEntries = 1u << kPageShift;	// 128
		constexpr u32	kPageGrowth = 128;					// page pointers added per growth
		constexpr s32	kEmptySlot = -1;

		struct SEntry
		{
			CString	m_Text;
			u32		m_Hash;
		};

		// Page-pointer arrays carry a link to the array they superseded in their
		// first word, so every array a reader may still hold is freed only at
		// destruction.
		struct SPageArray
		{
			SPageArray	*m_Superseded;
			SEntry		*m_Pages[1];	// capacity entries

			// m_Pages is declared with one element but allocated with capacity of them: with
			// 8-byte pointers, 128 pages take 8 + 1024 bytes.
			static u64	Bytes(u32 capacity) { return sizeof(SPageArray*) + u64(capacity) * sizeof(SEntry*); }
		};

		class CStringIdDictionary
		{
		public:
			CRWLock		m_Lock;
			s32			*m_Slots = nullptr;
			// Zero before the first insert, then a power of two from 32 up, which lets a mask
			// replace the modulo.
			u32			m_SlotCount = 0;
			u32			m_UsedSlots = 0;
			SPageArray	*m_Pages = nullptr;		// read without the lock (acquire)
			u32			m_PageCount = 0;
			u32			m_PageCapacity = 0;
			u32			m_EntryCount = 0;		// atomic

			// The low seven bits of the id pick the entry and the rest the page: id 300 is entry
			// 44 of page 2.
			const SEntry	&Entry(u32 id) const
			{
				const SPageArray	*pages = __atomic_load_n(&m_Pages, __ATOMIC_ACQUIRE);
				return pages->m_Pages[id >> kPageShift][id & (kPageEntries - 1)];
			}

			// The entry of an id that may come from outside (a stored or
			// hostile number): null past the pages made so far.
			const SEntry	*Lookup(u32 id) const
			{
				if ((id >> kPageShift) >= __atomic_load_n(&m_PageCount, __ATOMIC_ACQUIRE))
					return nullptr;
				return &Entry(id);
			}

			// Needs m_Lock held. The step grows by one each time, which in a power-of-two table
			// reaches each slot once: hash 33 in 32 slots tries 1, 2, 4, 7. Ids are not removed
			// singly, so an empty slot proves the text absent. Returns 0 for absent.
			u32		Find(CStringView text, u32 hash) const
			{
				if (m_Slots == nullptr)
					return 0;
				const u32	mask = m_SlotCount - 1;
				u32			slot = hash & mask;
				for (u32 step = 0; step < m_SlotCount; ++step)
				{
					const s32	v = m_Slots[slot];
					if (v == kEmptySlot)
						return 0;
					if (v >= 0)
					{
						const SEntry	&e = Entry(u32(v));
						if (e.m_Hash == hash && e.m_Text.View() == text)
							return u32(v);
					}
					slot = (slot + step + 1) & mask;
				}
				return 0;
			}

			// Adds pages until count entries fit: 128 need one page, 129 need two. Pages added
			// before a failure stay in use.
			bool	EnsurePages(u32 count)
			{
				const u32	needed = (count + kPageEntries - 1) >> kPageShift;
				while (m_PageCount < needed)
				{
					SEntry	*page = static_cast<SEntry*>(Mem::_RawAlloc(sizeof(SEntry) * kPageEntries));
					if (page == nullptr)
						return false;
					// Entries must be constructed before the page is published: readers may reach
					// ones not yet assigned, and Destroy runs the destructor on all of them.
					for (u32 i = 0; i < kPageEntries; ++i)
						new (page + i) SEntry{ CString(), 0 };
					if (m_PageCount == m_PageCapacity)
					{
						const u32	capacity = m_PageCapacity + kPageGrowth;
						SPageArray	*grown = static_cast<SPageArray*>(Mem::_RawAlloc(SPageArray::Bytes(capacity)));
						if (grown == nullptr)
						{
							Mem::_RawFree(page);
							return false;
						}
						grown->m_Superseded = m_Pages;
						for (u32 i = 0; i < m_PageCount; ++i)
							grown->m_Pages[i] = m_Pages->m_Pages[i];
						m_PageCapacity = capacity;
						// The new page is stored before the array is published, so a reader that
						// sees the array finds its pages filled in.
						grown->m_Pages[m_PageCount] = page;
						__atomic_store_n(&m_Pages, grown, __ATOMIC_RELEASE);
					}
					else
						__atomic_store_n(&m_Pages->m_Pages[m_PageCount], page, __ATOMIC_RELEASE);
					// Published after the page it counts: readers checking an id
					// from outside (`Lookup`) trust the count.
					__atomic_store_n(&m_PageCount, m_PageCount + 1, __ATOMIC_RELEASE);
				}
				return true;
			}

			void	_InsertSlot(s32 *slots, u32 slotCount, u32 id, u32 hash)
			{
				const u32	mask = slotCount - 1;
				u32			slot = hash & mask;
				// Has no step limit and relies on a free slot, which InsertId ensures by keeping
				// the table at most half full.
				for (u32 step = 0; slots[slot] >= 0; ++step)
					slot = (slot + step + 1) & mask;
				slots[slot] = s32(id);
			}

			bool	InsertId(u32 id, u32 hash)
			{
				// Grows before more than half would be used: 32 slots take 16 ids, and the 17th
				// moves the table to 64. If allocation fails, the old table is left as it was.
				if (m_SlotCount < 2 * m_UsedSlots + 1)
				{
					u32	count = m_SlotCount * 2 < 32 ? 32 : m_SlotCount * 2;
					// Already a power of two: 32 doubled.
					s32	*slots = static_cast<s32*>(Mem::_RawAlloc(sizeof(s32) * u64(count), 16));
					if (slots == nullptr)
						return false;
					for (u32 i = 0; i < count; ++i)
						slots[i] = kEmptySlot;
					u32	used = 0;
					for (u32 i = 0; i < m_SlotCount; ++i)
						if (m_Slots[i] >= 0)
						{
							// A slot position depends on the table size, so ids are placed anew
							// from their stored hashes; the ids themselves do not change.
							_InsertSlot(slots, count, u32(m_Slots[i]), Entry(u32(m_Slots[i])).m_Hash);
							++used;
						}
					if (m_Slots != nullptr)
						Mem::_RawFree(m_Slots);
					m_Slots = slots;
					m_SlotCount = count;
					m_UsedSlots = used;
				}
				_InsertSlot(m_Slots, m_SlotCount, id, hash);
				++m_UsedSlots;
				return true;
			}

			// Takes no lock, so no other thread may still be using the dictionary or a text
			// reference from it. The newest array lists all pages, hence they are freed through it
			// before the chain of arrays.
			void	Destroy()
			{
				if (m_Slots != nullptr)
					Mem::_RawFree(m_Slots);
				m_Slots = nullptr;
				for (u32 p = 0; p < m_PageCount; ++p)
				{
					SEntry	*page = m_Pages->m_Pages[p];
					for (u32 i = 0; i < kPageEntries; ++i)
						page[i].~SEntry();
					Mem::_RawFree(page);
				}
				for (SPageArray *a = m_Pages; a != nullptr; )
				{
					SPageArray	*next = a->m_Superseded;
					Mem::_RawFree(a);
					a = next;
				}
				m_Pages = nullptr;
				m_PageCount = 0;
				m_PageCapacity = 0;
				__atomic_thread_fence(__ATOMIC_SEQ_CST);
				__atomic_store_n(&m_EntryCount, 0u, __ATOMIC_SEQ_CST);
			}
		};

		CStringIdDictionary	*g_Dictionary = nullptr;
	}

	bool	StringIds::CreateDictionary()
	{
		if (g_Dictionary != nullptr)
			return true;
		CStringIdDictionary	*d = Mem::New<CStringIdDictionary>();
		if (d == nullptr)
			return false;
		if (!d->EnsurePages(1))
		{
			d->Destroy();
			Mem::Delete(d);
			return false;
		}
		// Entry 0 is the empty string with hash 0, already so after zeroing.
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		// Counting entry 0 makes the first id handed out 1 and leaves 0 to mean no text.
		__atomic_store_n(&d->m_EntryCount, 1u, __ATOMIC_SEQ_CST);
		g_Dictionary = d;
		return true;
	}

	void	StringIds::DestroyDictionary()
	{
		if (g_Dictionary == nullptr)
			return;
		g_Dictionary->Destroy();
		Mem::Delete(g_Dictionary);
		g_Dictionary = nullptr;
	}

	bool	StringIds::DictionaryExists() { return g_Dictionary != nullptr; }

	StringIds::SStats	StringIds::Stats()
	{
		SStats	stats = {};
		if (g_Dictionary == nullptr)
			return stats;
		TReadLockScope<CRWLock>	lock(g_Dictionary->m_Lock);
		stats.m_SlotCount = g_Dictionary->m_SlotCount;
		stats.m_UsedSlots = g_Dictionary->m_UsedSlots;
		stats.m_PageCount = g_Dictionary->m_PageCount;
		stats.m_EntryCount = __atomic_load_n(&g_Dictionary->m_EntryCount, __ATOMIC_RELAXED);
		return stats;
	}

	CStringId::CStringId(CStringView view) : CStringId(view.Data(), view.Length())
	{
	}

	CStringId::CStringId(const char *text, u32 length)
	{
		if (text == nullptr || text[0] == '\0')
			return;
		// A zero length means the text is zero-terminated and gets measured here.
		if (length == 0)
			length = Strings::Length(text);
		CStringIdDictionary	*d = g_Dictionary;
		if (d == nullptr)
			return;
		const CStringView	view(text, length);
		const u32			hash = view.Hash();
		{
			TReadLockScope<CRWLock>	lock(d->m_Lock);
			m_Id = d->Find(view, hash);
		}
		if (m_Id != 0)
			return;

		d->m_Lock.LockWrite();
		// Another thread may have added the same text between the two locks; without this second
		// search it would get two ids.
		m_Id = d->Find(view, hash);
		if (m_Id == 0)
		{
			// The number is taken before the steps that can fail, so a failure uses it up and
			// leaves m_Id at 0.
			const u32	id = __atomic_fetch_add(&d->m_EntryCount, 1u, __ATOMIC_SEQ_CST);
			CString		copy = CString::FromBuffer(text, length);
			if (!copy.Empty() && d->EnsurePages(id + 1))
			{
				SEntry	&e = const_cast<SEntry&>(d->Entry(id));
				e.m_Text = copy;
				e.m_Hash = hash;
				if (d->InsertId(id, hash))
					m_Id = id;
			}
		}
		d->m_Lock.UnlockWrite();
	}

	// The reference stays valid until DestroyDictionary. An id inside a page but never assigned
	// yields its blank entry, so it too reads as empty.
	const CString	&CStringId::ToString() const
	{
		const SEntry	*e = (m_Id == 0 || g_Dictionary == nullptr) ? nullptr : g_Dictionary->Lookup(m_Id);
		return e != nullptr ? e->m_Text : CString::s_Empty;
	}

	const char	*CStringId::ToStringData() const { return ToString().Data(); }
	CStringView	CStringId::ToStringView() const { return ToString().View(); }

	u32	CStringId::Hash() const
	{
		const SEntry	*e = (m_Id == 0 || g_Dictionary == nullptr) ? nullptr : g_Dictionary->Lookup(m_Id);
		return e != nullptr ? e->m_Hash : 0;
	}

	u32	CStringId::NonEmptyCount()
	{
		CStringIdDictionary	*d = g_Dictionary;
		if (d == nullptr)
			return 0;
		TReadLockScope<CRWLock>	lock(d->m_Lock);
		const u32	count = __atomic_load_n(&d->m_EntryCount, __ATOMIC_ACQUIRE);
		u32			nonEmpty = 0;
		// Pages are made whole, so the last one can hold entries beyond count. Entry 0 and ids
		// lost to a failed insert are skipped as empty.
		for (u32 p = 0; p < d->m_PageCount; ++p)
			for (u32 i = 0; i < kPageEntries; ++i)
				if ((p << kPageShift) + i < count && !d->m_Pages->m_Pages[p][i].m_Text.Empty())
					++nonEmpty;
		return nonEmpty;
	}
}
