// The compiler's open-addressing index: power-of-two capacity, probe
// (index + n + 1) & (capacity - 1), growth before an insertion while
// capacity < 2 x used + 1 to max(32, 2 x capacity). Keys hash with Murmur3
// seeded with the key's length (a string id's hash is precomputed).
//
// Slots hold a value and a state (0 used, 1 empty, 2 deleted). A lookup skips
// deleted slots and stops at the first empty one.
#pragma once

#include "kr_types.h"
#include "kr_mem.h"

#include <new>
#include <utility>

namespace Flarewisp
{
	namespace Compiler
	{
		template<typename _Value>
		class TNameIndex : public CNonCopyable
		{
		public:
			enum : u8
			{
				Slot_Used = 0,
				Slot_Empty = 1,
				Slot_Deleted = 2,
			};

			struct SSlot
			{
				_Value	m_Value;
				u8		m_State;
			};

			TNameIndex() = default;
			~TNameIndex() { _Free(m_Slots, m_Capacity); }

			u32		Capacity() const { return m_Capacity; }
			u32		Used() const { return m_Used; }
			SSlot	*Slots() { return m_Slots; }
			const SSlot	*Slots() const { return m_Slots; }

			// The slot whose value matches (`matches(value)`), or null.
			template<typename _Matches>
			const SSlot	*Find(u32 hash, _Matches &&matches) const
			{
				if (m_Used == 0)
					return nullptr;
				const u32	mask = m_Capacity - 1;
				u32			index = hash & mask;
				for (u32 n = 0; n < m_Capacity; ++n)
				{
					const SSlot	&slot = m_Slots[index];
					if (slot.m_State == Slot_Empty)
						return nullptr;
					if (slot.m_State == Slot_Used && matches(slot.m_Value))
						return &slot;
					index = (index + n + 1) & mask;
				}
				return nullptr;
			}

			// Marks the slot whose value matches deleted (its value reset), so
			// later probes pass over it; false when none matches.
			template<typename _Matches>
			bool	Remove(u32 hash, _Matches &&matches)
			{
				SSlot	*slot = const_cast<SSlot*>(Find(hash, matches));
				if (slot == nullptr)
					return false;
				slot->m_Value = _Value();
				slot->m_State = Slot_Deleted;
				--m_Used;
				return true;
			}

			// Stores the value at the first empty or deleted slot of its probe
			// sequence, or returns the used slot whose value matches (nothing
			// stored). Null when the index cannot grow. `hashOf(value)` rehashes
			// on growth.
			template<typename _Matches, typename _HashOf>
			SSlot	*Insert(u32 hash, _Value &&value, _Matches &&matches, _HashOf &&hashOf, bool *outInserted)
			{
				*outInserted = false;
				if (m_Capacity < 2 * u64(m_Used) + 1 && !_Grow(hashOf))
					return nullptr;
				const u32	mask = m_Capacity - 1;
				u32			index = hash & mask;
				for (u32 n = 0; n < m_Capacity; ++n)
				{
					SSlot	&slot = m_Slots[index];
					if (slot.m_State != Slot_Used)
					{
						slot.m_Value = std::move(value);
						slot.m_State = Slot_Used;
						++m_Used;
						*outInserted = true;
						return &slot;
					}
					if (matches(slot.m_Value))
						return &slot;
					index = (index + n + 1) & mask;
				}
				return nullptr;
			}

			// Room for `capacity` slots (a power of two) at least; the values move
			// to the new slots. False when the slots cannot be allocated (the index
			// stays as it was).
			template<typename _HashOf>
			bool	Reserve(u32 capacity, _HashOf &&hashOf)
			{
				return capacity <= m_Capacity || _Grow(hashOf, capacity);
			}

		private:
			template<typename _HashOf>
			bool	_Grow(_HashOf &&hashOf, u64 minCapacity = 0)
			{
				u64	capacity = m_Capacity * 2ull;
				if (capacity < 32)
					capacity = 32;
				while (capacity < minCapacity)
					capacity *= 2;
				if (capacity > 0x80000000ull)
					return false;
				SSlot	*slots = static_cast<SSlot*>(Mem::_RawAlloc(capacity * sizeof(SSlot), 16));
				if (slots == nullptr)
					return false;
				for (u64 i = 0; i < capacity; ++i)
				{
					new (slots + i) SSlot{ _Value(), Slot_Empty };
				}
				const u32	mask = u32(capacity - 1);
				for (u32 i = 0; i < m_Capacity; ++i)
				{
					SSlot	&old = m_Slots[i];
					if (old.m_State != Slot_Used)
						continue;
					u32	index = hashOf(old.m_Value) & mask;
					for (u32 n = 0; slots[index].m_State == Slot_Used; ++n)
						index = (index + n + 1) & mask;
					slots[index].m_Value = std::move(old.m_Value);
					slots[index].m_State = Slot_Used;
				}
				_Free(m_Slots, m_Capacity);
				m_Slots = slots;
				m_Capacity = u32(capacity);
				return true;
			}

			static void	_Free(SSlot *slots, u32 capacity)
			{
				if (slots == nullptr)
					return;
				for (u32 i = 0; i < capacity; ++i)
					slots[i].~SSlot();
				Mem::_RawFree(slots);
			}

			SSlot	*m_Slots = nullptr;
			u32		m_Capacity = 0;
			u32		m_Used = 0;
		};
	}
}
