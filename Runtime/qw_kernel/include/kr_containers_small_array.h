// TSmallArray<T, N>: an array that keeps up to N elements inside itself and
// moves to a heap block only when it needs more (bone child lists, operand
// lists, origin lists: short in the common case, unbounded in the rare one).
//
// Layout: the u32 count word, whose bit 31 is set while the elements live on
// the heap, the u32 heap capacity, then a union of the N inline elements and
// the heap pointer. Moving the elements back inline happens only through
// Reserve (a request that fits N); growth never shrinks the storage.
//
// Growth follows TArray: for N needed elements the heap block holds
// N + N/2 + 8. Every operation that may allocate can fail and then leaves the
// array exactly as it was: PushBack returns kInvalidIndex, the others false.
//
// Copies can fail, so there is no copy constructor: use CopyFrom. Moves never
// allocate. Not synchronised.
#pragma once

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

#include <new>
#include <utility>

// Instances that differ only in N share identical code, and after merging
// them gcc checks the heap-pointer access of one against the size of the
// other (a false -Warray-bounds report).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"

namespace Flarewisp
{
	template<typename T, u32 N>
	class TSmallArray
	{
		static_assert(N >= 1 && N < 0x80000000u, "TSmallArray needs inline room for at least one element");

	public:
		typedef T	ValueType;
		static constexpr u32	kInlineCount = N;
		static constexpr u32	kHeapBit = 0x80000000u;
		static constexpr u32	kCountMask = 0x7FFFFFFFu;

		TSmallArray() = default;
		TSmallArray(const TSmallArray &) = delete;
		TSmallArray	&operator=(const TSmallArray &) = delete;
		TSmallArray(TSmallArray &&other) { _StealFrom(other); }
		TSmallArray	&operator=(TSmallArray &&other)
		{
			if (this != &other)
			{
				Clean();
				_StealFrom(other);
			}
			return *this;
		}
		~TSmallArray() { Clean(); }

		//--------------------------------------------------------------------------

		u32			Count() const { return m_CountWord & kCountMask; }
		bool		Empty() const { return Count() == 0; }
		bool		UsesHeap() const { return (m_CountWord & kHeapBit) != 0; }
		u32			Capacity() const { return UsesHeap() ? m_HeapCapacity : N; }
		u32			RawCountWord() const { return m_CountWord; }

		T			*Data() { return UsesHeap() ? m_Heap : _Inline(); }
		const T		*Data() const { return UsesHeap() ? m_Heap : _Inline(); }
		T			&operator[](u32 i) { return Data()[i]; }
		const T		&operator[](u32 i) const { return Data()[i]; }
		T			&Last() { return Data()[Count() - 1]; }
		const T		&Last() const { return Data()[Count() - 1]; }

		T			*begin() { return Data(); }
		T			*end() { return Data() + Count(); }
		const T		*begin() const { return Data(); }
		const T		*end() const { return Data() + Count(); }

		TMemoryView<T>			View() { return TMemoryView<T>(Data(), Count()); }
		TMemoryView<const T>	View() const { return TMemoryView<const T>(Data(), Count()); }

		//--------------------------------------------------------------------------

		// Appends one element; its index, or kInvalidIndex when the storage cannot grow.
		u32		PushBack(const T &value)
		{
			const u32	count = Count();
			if (count == Capacity())
			{
				T	copy(value);	// `value` may live inside this array
				if (!Grow(count + 1))
					return kInvalidIndex;
				new (Data() + count) T(std::move(copy));
			}
			else
				new (Data() + count) T(value);
			_SetCount(count + 1);
			return count;
		}

		// Room for at least `needed` elements; when the storage must grow it takes
		// needed + needed/2 + 8.
		bool	Grow(u32 needed)
		{
			if (needed <= Capacity())
				return true;
			const u64	capacity = TArrayStaticController<>::GrowCapacity(needed);
			return capacity <= kCountMask && _MoveTo(u32(capacity));
		}

		// Storage for exactly `capacity` elements (never fewer than the count): a
		// request that fits the inline room brings heap elements back inline.
		bool	Reserve(u32 capacity)
		{
			const u32	count = Count();
			const u32	target = capacity < count ? count : capacity;
			if (target <= N)
				return UsesHeap() ? _MoveInline() : true;
			if (target > kCountMask)
				return false;
			return (UsesHeap() && target == m_HeapCapacity) || _MoveTo(target);
		}

		// New elements are value-initialised, extra ones destroyed; growth follows Grow.
		bool	Resize(u32 count)
		{
			const u32	old = Count();
			if (count > kCountMask || (count > Capacity() && !Grow(count)))
				return false;
			T	*data = Data();
			for (u32 i = old; i < count; ++i)
				new (data + i) T();
			for (u32 i = count; i < old; ++i)
				data[i].~T();
			_SetCount(count);
			return true;
		}

		// Replaces the contents with a copy of `other`; on failure nothing changes.
		bool	CopyFrom(const TSmallArray &other)
		{
			if (this == &other)
				return true;
			return CopyFrom(other.View());
		}
		bool	CopyFrom(TMemoryView<const T> source)
		{
			TSmallArray	tmp;
			if (!tmp.Reserve(source.Count()))
				return false;
			T	*dst = tmp.Data();
			for (u32 i = 0; i < source.Count(); ++i)
				new (dst + i) T(source[i]);
			tmp._SetCount(source.Count());
			Swap(tmp);
			return true;
		}

		// Exchanges the contents of two arrays (never allocates).
		void	Swap(TSmallArray &other)
		{
			if (this == &other)
				return;
			TSmallArray	tmp(std::move(other));
			other._StealFrom(*this);
			_StealFrom(tmp);
		}

		void	PopBack()
		{
			const u32	count = Count();
			if (count != 0)
			{
				Data()[count - 1].~T();
				_SetCount(count - 1);
			}
		}

		// Destroys the elements, keeps the storage.
		void	Clear()
		{
			T			*data = Data();
			const u32	count = Count();
			for (u32 i = 0; i < count; ++i)
				data[i].~T();
			_SetCount(0);
		}

		// Destroys the elements and frees a heap block; the array is inline again.
		void	Clean()
		{
			Clear();
			if (UsesHeap())
			{
				Mem::_RawFree(m_Heap);
				m_CountWord = 0;
				m_HeapCapacity = 0;
			}
		}

	private:
		static constexpr u32	kAlignment = alignof(T) < 8 ? 8 : u32(alignof(T));

		T			*_Inline() { return reinterpret_cast<T*>(m_Inline); }
		const T		*_Inline() const { return reinterpret_cast<const T*>(m_Inline); }
		void		_SetCount(u32 count) { m_CountWord = (m_CountWord & kHeapBit) | count; }

		// Relocates `count` elements from src into raw storage at dst.
		static void	_Relocate(T *dst, T *src, u32 count)
		{
			for (u32 i = 0; i < count; ++i)
			{
				new (dst + i) T(std::move(src[i]));
				src[i].~T();
			}
		}

		// Moves the elements to a heap block of exactly `capacity` elements.
		bool	_MoveTo(u32 capacity)
		{
			const u32	count = Count();
			T			*block;
			if (UsesHeap() && TIsBitwiseRelocatable<T>::value)
			{
				block = static_cast<T*>(Mem::_RawRealloc(m_Heap, u64(capacity) * sizeof(T), kAlignment));
				if (block == nullptr)
					return false;
			}
			else
			{
				block = static_cast<T*>(Mem::_RawAlloc(u64(capacity) * sizeof(T), kAlignment));
				if (block == nullptr)
					return false;
				T	*old = Data();
				_Relocate(block, old, count);
				if (UsesHeap())
					Mem::_RawFree(old);
			}
			m_Heap = block;
			m_HeapCapacity = capacity;
			m_CountWord = kHeapBit | count;
			return true;
		}

		// Brings heap elements (at most N) back into the inline room.
		bool	_MoveInline()
		{
			T			*heap = m_Heap;
			const u32	count = Count();
			_Relocate(_Inline(), heap, count);
			Mem::_RawFree(heap);
			m_HeapCapacity = 0;
			m_CountWord = count;
			return true;
		}

		// Takes other's contents into this (empty, inline) array; other ends empty.
		void	_StealFrom(TSmallArray &other)
		{
			if (other.UsesHeap())
			{
				m_Heap = other.m_Heap;
				m_HeapCapacity = other.m_HeapCapacity;
				m_CountWord = other.m_CountWord;
			}
			else
			{
				_Relocate(_Inline(), other._Inline(), other.Count());
				m_HeapCapacity = 0;
				m_CountWord = other.m_CountWord;
			}
			other.m_CountWord = 0;
			other.m_HeapCapacity = 0;
		}

		u32		m_CountWord = 0;
		u32		m_HeapCapacity = 0;
		union
		{
			T									*m_Heap = nullptr;
			alignas(T) unsigned char			m_Inline[N * sizeof(T)];
		};
	};

	// The inline room holds no pointer into the array itself.
	template<typename T, u32 N>
	struct TIsBitwiseRelocatable<TSmallArray<T, N>> { static constexpr bool value = TIsBitwiseRelocatable<T>::value; };
}

#pragma GCC diagnostic pop
