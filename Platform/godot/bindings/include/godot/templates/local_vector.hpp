// LocalVector: a growable array on the engine's allocator, not shared.
#pragma once

#include <initializer_list>
#include <new>
#include <utility>

#include "godot/core/memory.hpp"

namespace godot
{
	// Keeps its elements in one block of raw storage, of which only the first m_Size slots hold
	// constructed objects. Growth goes through reserve, which moves the elements to a new block,
	// so pointers, references and iterators into the vector end there. Shrinking destroys elements
	// but keeps the block; only destruction and move assignment give it back.
	template <class T>
	class LocalVector
	{
	public:
		LocalVector() = default;
		LocalVector(std::initializer_list<T> p_items) { for (const T &item : p_items) push_back(item); }
		LocalVector(const LocalVector &p_other) { *this = p_other; }
		// The members start out empty, so the swap leaves the source empty and owning nothing.
		LocalVector(LocalVector &&p_other) noexcept { swap(p_other); }
		~LocalVector() { reset(); }
		LocalVector	&operator=(const LocalVector &p_other)
		{
			if (this != &p_other)
			{
				clear();
				// One allocation up front, so the pushes below never have to grow.
				reserve(p_other.m_Size);
				for (const T &item : p_other)
					push_back(item);
			}
			return *this;
		}
		LocalVector	&operator=(LocalVector &&p_other) noexcept
		{
			if (this != &p_other)
			{
				reset();
				swap(p_other);
			}
			return *this;
		}

		uint32_t	size() const { return m_Size; }
		uint32_t	capacity() const { return m_Capacity; }
		bool		is_empty() const { return m_Size == 0; }
		T			*ptr() { return m_Data; }
		const T		*ptr() const { return m_Data; }
		T			&operator[](uint32_t p_index) { return m_Data[p_index]; }
		const T		&operator[](uint32_t p_index) const { return m_Data[p_index]; }
		T			*begin() { return m_Data; }
		T			*end() { return m_Data + m_Size; }
		const T		*begin() const { return m_Data; }
		const T		*end() const { return m_Data + m_Size; }

		void	reserve(uint32_t p_capacity)
		{
			if (p_capacity <= m_Capacity)
				return;
			T	*data = static_cast<T *>(Memory::alloc_static(sizeof(T) * p_capacity));
			for (uint32_t i = 0; i < m_Size; ++i)
			{
				// The new slots are raw memory, hence construction in place rather than
				// assignment; each moved-from original is still destroyed before its block is
				// freed.
				new (&data[i]) T(std::move(m_Data[i]));
				m_Data[i].~T();
			}
			Memory::free_static(m_Data);
			m_Data = data;
			m_Capacity = p_capacity;
		}
		template <class... A>
		T	&emplace_back(A &&...p_arguments)
		{
			// Capacity runs 4, 8, 16 and so on, or doubles from whatever reserve last set.
			if (m_Size == m_Capacity)
				reserve(m_Capacity ? m_Capacity * 2 : 4);
			return *new (&m_Data[m_Size++]) T(std::forward<A>(p_arguments)...);
		}
		void	push_back(const T &p_item) { emplace_back(p_item); }
		void	push_back(T &&p_item) { emplace_back(std::move(p_item)); }
		void	pop_back() { m_Data[--m_Size].~T(); }
		// Keeps the order of the others.
		void	remove_at(uint32_t p_index)
		{
			// Removing index 1 of a, b, c, d shifts to a, c, d, d, and pop_back then destroys the
			// spare last one. The index must be below size().
			for (uint32_t i = p_index; i + 1 < m_Size; ++i)
				m_Data[i] = std::move(m_Data[i + 1]);
			pop_back();
		}
		// -1 when absent.
		int64_t	find(const T &p_item) const
		{
			for (uint32_t i = 0; i < m_Size; ++i)
				if (m_Data[i] == p_item)
					return i;
			return -1;
		}
		void	resize(uint32_t p_size)
		{
			// Reserves exactly p_size, so a growing resize allocates at most once; added elements
			// are value-initialised, which makes numbers zero.
			reserve(p_size);
			while (m_Size < p_size)
				emplace_back();
			while (m_Size > p_size)
				pop_back();
		}
		void	clear()
		{
			while (m_Size)
				pop_back();
		}

	private:
		void	reset()
		{
			clear();
			Memory::free_static(m_Data);
			m_Data = nullptr;
			m_Capacity = 0;
		}
		void	swap(LocalVector &p_other)
		{
			std::swap(m_Data, p_other.m_Data);
			std::swap(m_Size, p_other.m_Size);
			std::swap(m_Capacity, p_other.m_Capacity);
		}

		T			*m_Data = nullptr;
		uint32_t	m_Size = 0;
		uint32_t	m_Capacity = 0;
	};
}
