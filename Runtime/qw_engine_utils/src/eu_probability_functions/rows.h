// The owned row arrays of the two-dimensional tables.
#pragma once

#include "eu_probability_function_2d.h"
#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	template<typename T>
	bool	TProbabilityRows<T>::Resize(u32 count)
	{
		if (count == m_Count)
			return true;
		if (count < m_Count)
		{
			for (u32 i = count; i < m_Count; ++i)
				m_Data[i].~T();
			m_Count = count;
			if (count == 0)
			{
				Mem::_RawFree(m_Data);
				m_Data = nullptr;
			}
			return true;
		}
		// The rows own heap storage and cannot be moved bytewise safely in general,
		// so growing builds a new array and hands each row's contents over.
		T	*data = static_cast<T *>(Mem::_RawAlloc(u64(count) * sizeof(T), 16));
		if (data == nullptr)
			return false;
		for (u32 i = 0; i < count; ++i)
			new (&data[i]) T();
		for (u32 i = 0; i < m_Count; ++i)
		{
			data[i].MoveFrom(m_Data[i]);
			m_Data[i].~T();
		}
		Mem::_RawFree(m_Data);
		m_Data = data;
		m_Count = count;
		return true;
	}

	template<typename T>
	void	TProbabilityRows<T>::Clear()
	{
		Resize(0);
	}

	template<typename T>
	void	TProbabilityRows<T>::Swap(TProbabilityRows &other)
	{
		T	*d = m_Data;
		const u32	c = m_Count;
		m_Data = other.m_Data;
		m_Count = other.m_Count;
		other.m_Data = d;
		other.m_Count = c;
	}
}
