// Temporary arrays of the storage's operations: a small inline buffer, the
// kernel allocator (64-byte aligned) past it, freed with the object. Worker
// threads give a call 8 KiB of stack at most: keep the inline part small.
#pragma once

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	template<typename T, u32 _InlineCount>
	class TStorageScratch : public CNonCopyable
	{
		static_assert(sizeof(T) * _InlineCount <= 2048, "inline scratch beyond 2 KiB");

	public:
		TStorageScratch() = default;
		~TStorageScratch() { Mem::_RawFree(m_Heap); }

		// Room for `count` elements (not initialised); false when out of memory.
		bool	Init(u32 count)
		{
			Mem::_RawFree(m_Heap);
			m_Heap = nullptr;
			m_Count = count;
			if (count <= _InlineCount)
			{
				m_Data = m_Inline;
				return true;
			}
			m_Heap = static_cast<T*>(Mem::_RawAlloc(u64(count) * sizeof(T), 64));
			m_Data = m_Heap;
			if (m_Data == nullptr)
				m_Count = 0;
			return m_Data != nullptr;
		}

		T		*Data() { return m_Data; }
		u32		Count() const { return m_Count; }
		T		&operator[](u32 i) { return m_Data[i]; }
		TMemoryView<T>	View() { return TMemoryView<T>(m_Data, m_Count); }

	private:
		alignas(64) T	m_Inline[_InlineCount];
		T		*m_Heap = nullptr;
		T		*m_Data = m_Inline;
		u32		m_Count = 0;
	};
}
