// TArray: the kernel's growable array.
//
// Layout: data pointer, u32 count, u32 capacity. Storage always comes from
// Mem::_RawRealloc. Growth for N needed elements goes to N + N/2 + 8 (the
// first append gives 9, the tenth 23), which keeps appends amortised constant
// and avoids tiny first allocations.
//
// Every operation that may allocate can fail: on failure the array is left
// exactly as it was (data, count, capacity) and the operation says so: the
// appends return kInvalidIndex instead of the new element's index, the others
// return false.
//
// Elements are moved by a plain reallocation when TIsBitwiseRelocatable says
// their bytes can move (trivially copyable types, TRefPtr, and the types that
// opt in); other types are move-constructed into a new block.
//
// Not synchronised: an array that several threads modify needs its owner's lock.
#pragma once

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_memoryviews.h"

#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <initializer_list>

namespace Flarewisp
{
	// The growth and storage policy of TArray. _Alignment raises the storage
	// alignment above the default max(alignof(T), 8); 0 keeps the default.
	// Arrays that SIMD code or reflected fields read whole use 16.
	template<u32 _Alignment = 0>
	struct TArrayStaticController
	{
		static_assert((_Alignment & (_Alignment - 1)) == 0, "alignment must be a power of two");
		static constexpr u32	kAlignment = _Alignment;

		// Capacity for `needed` elements, in 64 bits so the caller can reject what
		// does not fit 32.
		static constexpr u64	GrowCapacity(u32 needed) { return u64(needed) + needed / 2 + 8; }
	};

	template<typename T, typename _Controller = TArrayStaticController<>>
	class TArray
	{
	public:
		typedef T	ValueType;

		TArray() = default;
		TArray(const TArray &other) = delete;	// copies can fail: use Copy()
		TArray(TArray &&other) : m_Data(other.m_Data), m_Count(other.m_Count), m_Capacity(other.m_Capacity)
		{
			other.m_Data = nullptr;
			other.m_Count = 0;
			other.m_Capacity = 0;
		}
		~TArray() { Clean(); }

		TArray	&operator=(const TArray &other) = delete;
		TArray	&operator=(TArray &&other)
		{
			if (this != &other)
			{
				Clean();
				m_Data = other.m_Data;
				m_Count = other.m_Count;
				m_Capacity = other.m_Capacity;
				other.m_Data = nullptr;
				other.m_Count = 0;
				other.m_Capacity = 0;
			}
			return *this;
		}

		// Replaces the contents with a copy of `source`; on failure nothing changes.
		bool	Copy(TMemoryView<const T> source)
		{
			TArray	tmp;
			if (!tmp.Reserve(source.Count()))
				return false;
			for (const T &v : source)
				new (tmp.m_Data + tmp.m_Count++) T(v);
			*this = std::move(tmp);
			return true;
		}
		bool	Copy(const TArray &source) { return Copy(source.View()); }

		//--------------------------------------------------------------------------

		u32			Count() const { return m_Count; }
		u32			Capacity() const { return m_Capacity; }
		bool		Empty() const { return m_Count == 0; }
		T			*RawDataPointer() { return m_Data; }
		const T		*RawDataPointer() const { return m_Data; }
		T			*Data() { return m_Data; }
		const T		*Data() const { return m_Data; }

		T			&operator[](u32 i) { return m_Data[i]; }
		const T		&operator[](u32 i) const { return m_Data[i]; }
		T			&First() { return m_Data[0]; }
		const T		&First() const { return m_Data[0]; }
		T			&Last() { return m_Data[m_Count - 1]; }
		const T		&Last() const { return m_Data[m_Count - 1]; }

		T			*begin() { return m_Data; }
		T			*end() { return m_Data + m_Count; }
		const T		*begin() const { return m_Data; }
		const T		*end() const { return m_Data + m_Count; }

		TMemoryView<T>			View() { return TMemoryView<T>(m_Data, m_Count); }
		TMemoryView<const T>	View() const { return TMemoryView<const T>(m_Data, m_Count); }
		operator TMemoryView<T>() { return View(); }
		operator TMemoryView<const T>() const { return View(); }

		template<typename U>
		u32		IndexOf(const U &value) const
		{
			for (u32 i = 0; i < m_Count; ++i)
				if (m_Data[i] == value)
					return i;
			return kInvalidIndex;
		}
		template<typename U>
		bool	Contains(const U &value) const { return IndexOf(value) != kInvalidIndex; }

		//--------------------------------------------------------------------------
		// Appends return the new element's index, or kInvalidIndex on failure.

		u32		PushBack(const T &value)
		{
			if (m_Count == m_Capacity)
			{
				// `value` may live inside this array: copy it before the storage moves.
				T	copy(value);
				if (!_Grow(m_Count + 1ull))
					return kInvalidIndex;
				new (m_Data + m_Count) T(std::move(copy));
			}
			else
				new (m_Data + m_Count) T(value);
			return m_Count++;
		}

		u32		PushBack(T &&value)
		{
			if (m_Count == m_Capacity)
			{
				T	moved(std::move(value));
				if (!_Grow(m_Count + 1ull))
				{
					value = std::move(moved);	// the caller keeps its value on failure
					return kInvalidIndex;
				}
				new (m_Data + m_Count) T(std::move(moved));
			}
			else
				new (m_Data + m_Count) T(std::move(value));
			return m_Count++;
		}

		template<typename... Args>
		u32		Emplace(Args&&... args)
		{
			if (m_Count == m_Capacity && !_Grow(m_Count + 1ull))
				return kInvalidIndex;
			new (m_Data + m_Count) T(std::forward<Args>(args)...);
			return m_Count++;
		}

		// Appends count default-constructed elements; returns the index of the first.
		u32		PushBackUninitialized(u32 count = 1)
		{
			const u32	first = m_Count;
			if (!_GrowFor(u64(m_Count) + count))
				return kInvalidIndex;
			return Resize(u64(m_Count) + count) ? first : kInvalidIndex;
		}

		// Appends copies of a range; nothing is appended on failure.
		u32		PushBack(TMemoryView<const T> values)
		{
			const u32	first = m_Count;
			// The view may point into this array, whose storage may move.
			const bool	inside = values.Data() >= m_Data && values.Data() < m_Data + m_Count;
			const u64	offset = inside ? u64(values.Data() - m_Data) : 0;
			if (!_GrowFor(u64(m_Count) + values.Count()))
				return kInvalidIndex;
			const T		*src = inside ? m_Data + offset : values.Data();
			if constexpr (std::is_trivially_copyable_v<T>)
			{
				if (values.Count() != 0)
					memcpy(static_cast<void*>(m_Data + m_Count), src, u64(values.Count()) * sizeof(T));
			}
			else
			{
				for (u32 i = 0; i < values.Count(); ++i)
					new (m_Data + m_Count + i) T(src[i]);
			}
			m_Count += values.Count();
			return first;
		}

		// Inserts before `index` (index == Count() appends); kInvalidIndex on failure.
		u32		Insert(u32 index, const T &value)
		{
			if (index > m_Count)
				return kInvalidIndex;
			T	copy(value);
			if (m_Count == m_Capacity && !_Grow(m_Count + 1ull))
				return kInvalidIndex;
			if (index == m_Count)
				new (m_Data + m_Count) T(std::move(copy));
			else
			{
				new (m_Data + m_Count) T(std::move(m_Data[m_Count - 1]));
				for (u32 i = m_Count - 1; i > index; --i)
					m_Data[i] = std::move(m_Data[i - 1]);
				m_Data[index] = std::move(copy);
			}
			++m_Count;
			return index;
		}

		//--------------------------------------------------------------------------
		// Removals (indices out of range are ignored and reported).

		// Keeps order: the elements after `index` move down one place.
		bool	Remove(u32 index)
		{
			if (index >= m_Count)
				return false;
			for (u32 i = index; i + 1 < m_Count; ++i)
				m_Data[i] = std::move(m_Data[i + 1]);
			m_Data[--m_Count].~T();
			return true;
		}

		// Does not keep order: the last element takes the removed one's place.
		bool	RemoveUnordered(u32 index)
		{
			if (index >= m_Count)
				return false;
			if (index + 1 != m_Count)
				m_Data[index] = std::move(m_Data[m_Count - 1]);
			m_Data[--m_Count].~T();
			return true;
		}

		template<typename U>
		bool	RemoveElement(const U &value) { return Remove(IndexOf(value)); }
		template<typename U>
		bool	RemoveElementUnordered(const U &value) { return RemoveUnordered(IndexOf(value)); }

		void	PopBack()
		{
			if (m_Count != 0)
				m_Data[--m_Count].~T();
		}

		T		PopBackAndGet()
		{
			T	v(std::move(m_Data[m_Count - 1]));
			PopBack();
			return v;
		}

		//--------------------------------------------------------------------------
		// Size and storage.

		// Room for at least `capacity` elements (exactly that much when growing).
		bool	Reserve(u64 capacity)
		{
			return capacity <= m_Capacity || _Realloc(capacity);
		}

		// New elements are default-constructed (value-initialised), extra ones destroyed.
		bool	Resize(u64 count)
		{
			if (count > m_Capacity && !_Realloc(count))
				return false;
			const u32	newCount = u32(count);
			// Value-initialised scalars are zero bytes: one fill instead of a
			// store per element (counts and index arrays grow by thousands).
			if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>)
			{
				if (newCount > m_Count)
					memset(static_cast<void*>(m_Data + m_Count), 0, u64(newCount - m_Count) * sizeof(T));
			}
			else
			{
				for (u32 i = m_Count; i < newCount; ++i)
					new (m_Data + i) T();
			}
			for (u32 i = newCount; i < m_Count; ++i)
				m_Data[i].~T();
			m_Count = newCount;
			return true;
		}

		// Destroys the elements (first to last), keeps the storage.
		void	Clear()
		{
			for (u32 i = 0; i < m_Count; ++i)
				m_Data[i].~T();
			m_Count = 0;
		}

		// Destroys the elements (first to last) and frees the storage.
		void	Clean()
		{
			Clear();
			if (m_Data != nullptr)
				Mem::_RawFree(m_Data);
			m_Data = nullptr;
			m_Capacity = 0;
		}

		// Releases unused capacity (keeps the array on failure).
		bool	Compact()
		{
			if (m_Count == m_Capacity)
				return true;
			if (m_Count == 0)
			{
				Clean();
				return true;
			}
			return _Realloc(m_Count);
		}

	private:
		static constexpr u32	kTypeAlignment = alignof(T) < 8 ? 8 : u32(alignof(T));
		static constexpr u32	kAlignment = _Controller::kAlignment > kTypeAlignment ? _Controller::kAlignment : kTypeAlignment;

		// Appends grow by the shared rule, so that a file built by many small
		// range appends stays linear; Reserve and Resize keep their exact sizes.
		bool	_GrowFor(u64 needed)
		{
			return needed <= m_Capacity || _Grow(needed);
		}

		bool	_Grow(u64 needed)
		{
			if (needed > 0xFFFFFFFFull)
				return false;
			return _Realloc(_Controller::GrowCapacity(u32(needed)));
		}

		bool	_Realloc(u64 capacity)
		{
			if (capacity > 0xFFFFFFFFull || capacity < m_Count)
				return false;
			const u64	bytes = capacity * sizeof(T);
			T			*data;
			if constexpr (TIsBitwiseRelocatable<T>::value)
			{
				data = static_cast<T*>(Mem::_RawRealloc(m_Data, bytes, kAlignment));
				if (data == nullptr)
					return false;
			}
			else
			{
				data = static_cast<T*>(Mem::_RawRealloc(nullptr, bytes, kAlignment));
				if (data == nullptr)
					return false;
				for (u32 i = 0; i < m_Count; ++i)
				{
					new (data + i) T(std::move(m_Data[i]));
					m_Data[i].~T();
				}
				if (m_Data != nullptr)
					Mem::_RawFree(m_Data);
			}
			m_Data = data;
			m_Capacity = u32(capacity);
			return true;
		}

		T		*m_Data = nullptr;
		u32		m_Count = 0;
		u32		m_Capacity = 0;
	};
}
