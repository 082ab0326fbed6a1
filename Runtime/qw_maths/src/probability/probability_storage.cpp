/*
 * Manages the growable float buffer of a 1D function and hands it between objects by swapping
 * pointers, without copying floats. Resize reallocates only to grow, and SetupUniform builds on it
 * to write n + 1 cumulative steps from 0 to 1. SetupUniform zeroes the count first, so a failed
 * growth leaves the function empty.
 */
#include "mt_probability_storage.h"
#include "kr_mem.h"

#include <utility>

namespace Flarewisp
{
	void	CProbabilityFunction1D::Clear()
	{
		m_Count = 0;
		Mem::_RawFree(m_Data);
		m_Data = nullptr;
		m_Capacity = 0;
		m_Total = 0.0f;
		m_State = 1;
	}

	bool	CProbabilityFunction1D::Resize(u32 count)
	{
		if (count > m_Capacity)
		{
			// The first allocation is exact, later ones add slack: growing to 100 reserves 158.
			const u64	capacity = m_Capacity == 0 ? u64(count) : u64(count) + count / 2 + 8;
			if (capacity > 0xFFFFFFFFu || capacity * sizeof(float) < capacity)
				return false;
			void	*data = Mem::_RawRealloc(m_Data, capacity * sizeof(float), 16);
			if (data == nullptr)
				return false;
			m_Data = static_cast<float*>(data);
			m_Capacity = u32(capacity);
		}
		m_Count = count;
		return true;
	}

	bool	CProbabilityFunction1D::SetupUniform(u32 n, float weight)
	{
		if (n == 0 || n == 0xFFFFFFFFu)
			return false;
		m_State = 1;
		m_Total = 0.0f;
		m_Count = 0;
		if (!Resize(n + 1))
			return false;
		const float	step = 1.0f / float(n);
		for (u32 i = 0; i < n; ++i)
			m_Data[i] = step * float(i);
		// Written as exactly 1, since step * n may round to a neighbour.
		m_Data[n] = 1.0f;
		m_Total = weight * float(n);
		return true;
	}

	void	CProbabilityFunction1D::MoveFrom(CProbabilityFunction1D &other)
	{
		if (&other == this)
			return;
		m_Total = other.m_Total;
		m_State = other.m_State;
		m_StorageMode = other.m_StorageMode;
		std::swap(m_Data, other.m_Data);
		std::swap(m_Count, other.m_Count);
		std::swap(m_Capacity, other.m_Capacity);
		other.Clear();
	}

	void	CProbabilityFunction1D::SwapBuffer(CProbabilityFunction1D &other, u32 state, float total)
	{
		m_Count = 0;
		m_State = state;
		m_Total = total;
		if (&other == this)
			return;
		std::swap(m_Data, other.m_Data);
		std::swap(m_Count, other.m_Count);
		std::swap(m_Capacity, other.m_Capacity);
	}
}
