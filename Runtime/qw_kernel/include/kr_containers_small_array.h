// TSmallArray<T, N>: a growable array that keeps up to N elements inside the
// object and moves to a heap block beyond that.
//
// Layout: a u32 count word whose bit 31 marks heap storage, a u32 heap
// capacity, then the inline area, which holds either N elements or the heap
// pointer. Small lists (the operands of an instruction, the origins of a source
// location) so cost no allocation at all.
//
// Only trivially copyable elements: the inline area is moved and copied as
// bytes. Growth past the inline room goes to N + N/2 + 8 elements for N needed,
// like TArray. Every operation that allocates can fail and then leaves the
// array exactly as it was.
#pragma once

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_memoryviews.h"

#include <type_traits>

namespace Flarewisp
{
	template<typename T, u32 _InlineCount>
	class TSmallArray
	{
		static_assert(std::is_trivially_copyable_v<T>, "TSmallArray holds plain data only");
		static_assert(_InlineCount >= 1 && sizeof(T) * _InlineCount >= sizeof(T*), "the inline area also holds the heap pointer");

	public:
		static constexpr u32	kInlineCount = _InlineCount;
		static constexpr u32	kHeapBit = 0x80000000u;
		static constexpr u32	kCountMask = 0x7FFFFFFFu;

		TSmallArray() = default;
		TSmallArray(const TSmallArray &) = delete;	// copies can fail: use CopyFrom()
		TSmallArray	&operator=(const TSmallArray &) = delete;
		TSmallArray(TSmallArray &&other) { _TakeFrom(other); }
		TSmallArray	&operator=(TSmallArray &&other)
		{
			if (this != &other)
			{
				Clean();
				_TakeFrom(other);
			}
			return *this;
		}
		~TSmallArray() { Clean(); }

		u32			Count() const { return m_CountWord & kCountMask; }
		bool		Empty() const { return Count() == 0; }
		bool		IsOnHeap() const { return (m_CountWord & kHeapBit) != 0; }
		u32			Capacity() const { return IsOnHeap() ? m_HeapCapacity : kInlineCount; }
		u32			CountWord() const { return m_CountWord; }

		T			*Data() { return IsOnHeap() ? m_Storage.m_Heap : m_Storage.m_Inline; }
		const T		*Data() const { return IsOnHeap() ? m_Storage.m_Heap : m_Storage.m_Inline; }
		T			&operator[](u32 i) { return Data()[i]; }
		const T		&operator[](u32 i) const { return Data()[i]; }
		T			*begin() { return Data(); }
		T			*end() { return Data() + Count(); }
		const T		*begin() const { return Data(); }
		const T		*end() const { return Data() + Count(); }

		TMemoryView<T>			View() { return TMemoryView<T>(Data(), Count()); }
		TMemoryView<const T>	View() const { return TMemoryView<const T>(Data(), Count()); }

		// Appends one element; its index, or kInvalidIndex when the array cannot grow.
		u32		PushBack(const T &value)
		{
			const u32	n = Count();
			if (n == Capacity())
			{
				const T	copy = value;	// the value may live in this array
				if (!Grow(n + 1))
					return kInvalidIndex;
				Data()[n] = copy;
			}
			else
				Data()[n] = value;
			m_CountWord = (m_CountWord & kHeapBit) | (n + 1);
			return n;
		}

		// Room for at least `needed` elements, growing to needed + needed/2 + 8.
		bool	Grow(u32 needed)
		{
			if (needed <= Capacity())
				return true;
			const u64	capacity = u64(needed) + needed / 2 + 8;
			return capacity <= kCountMask && _MoveToHeap(u32(capacity));
		}

		// Room for exactly `capacity` elements when more than the current room is
		// needed (a capacity within the inline room changes nothing).
		bool	Reserve(u32 capacity)
		{
			if (capacity <= Capacity())
				return true;
			return capacity <= kCountMask && _MoveToHeap(capacity);
		}

		// Count elements, new ones zeroed; false (unchanged) when it cannot grow.
		bool	Resize(u32 count)
		{
			const u32	n = Count();
			if (count > n)
			{
				if (!Reserve(count))
					return false;
				__builtin_memset(static_cast<void*>(Data() + n), 0, sizeof(T) * (count - n));
			}
			m_CountWord = (m_CountWord & kHeapBit) | count;
			return true;
		}

		// Replaces the content with a copy of another list; unchanged on failure.
		bool	CopyFrom(const TSmallArray &other)
		{
			if (this == &other)
				return true;
			return CopyFrom(other.View());
		}
		bool	CopyFrom(TMemoryView<const T> values)
		{
			const u32	n = values.Count();
			if (n > Capacity() && !Reserve(n))
				return false;
			if (n != 0)
				__builtin_memmove(static_cast<void*>(Data()), values.Data(), sizeof(T) * n);
			m_CountWord = (m_CountWord & kHeapBit) | n;
			return true;
		}

		void	Swap(TSmallArray &other)
		{
			if (this == &other)
				return;
			u8	tmp[sizeof(TSmallArray)];
			__builtin_memcpy(tmp, static_cast<void*>(this), sizeof(TSmallArray));
			__builtin_memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(TSmallArray));
			__builtin_memcpy(static_cast<void*>(&other), tmp, sizeof(TSmallArray));
		}

		// Count 0, storage kept.
		void	Clear() { m_CountWord &= kHeapBit; }

		// Count 0, heap storage freed, back to the inline area.
		void	Clean()
		{
			if (IsOnHeap())
				Mem::_RawFree(m_Storage.m_Heap);
			m_CountWord = 0;
			m_HeapCapacity = 0;
		}

		void	RemoveAt(u32 index)
		{
			const u32	n = Count();
			if (index >= n)
				return;
			T	*d = Data();
			if (index + 1 < n)
				Mem::CopyOverlapped(d + index, d + index + 1, u64(n - index - 1) * sizeof(T));
			m_CountWord = (m_CountWord & kHeapBit) | (n - 1);
		}

	private:
		static constexpr u32	kAlignment = alignof(T) < 8 ? 8 : u32(alignof(T));

		bool	_MoveToHeap(u32 capacity)
		{
			const u32	n = Count();
			T			*block;
			if (IsOnHeap())
				block = static_cast<T*>(Mem::_RawRealloc(m_Storage.m_Heap, u64(capacity) * sizeof(T), kAlignment));
			else
			{
				block = static_cast<T*>(Mem::_RawAlloc(u64(capacity) * sizeof(T), kAlignment));
				if (block != nullptr && n != 0)
					__builtin_memcpy(static_cast<void*>(block), m_Storage.m_Inline, sizeof(T) * n);
			}
			if (block == nullptr)
				return false;
			m_Storage.m_Heap = block;
			m_HeapCapacity = capacity;
			m_CountWord = kHeapBit | n;
			return true;
		}

		void	_TakeFrom(TSmallArray &other)
		{
			__builtin_memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(TSmallArray));
			other.m_CountWord = 0;
			other.m_HeapCapacity = 0;
		}

		union UStorage
		{
			T	m_Inline[kInlineCount];
			T	*m_Heap;
		};

		u32			m_CountWord = 0;
		u32			m_HeapCapacity = 0;
		UStorage	m_Storage = {};
	};

	// Inline storage holds no pointer into itself: arrays of them may grow by
	// plain reallocation.
	template<typename T, u32 N>
	struct TIsBitwiseRelocatable<TSmallArray<T, N>> { static constexpr bool value = true; };
}
