// The owned row arrays of the two-dimensional tables.
#pragma once

#include "eu_probability_function_2d.h"
#include "kr_mem.h"
#include "probability_common.h"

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

	template<typename TRow>
	void	TProbabilityGrid<TRow>::Clear()
	{
		m_Marginal.Clear();
		m_Rows.Clear();
		_ResetFigures();
	}

	template<typename TRow>
	void	TProbabilityGrid<TRow>::Swap(u32 width, u32 height, bool uniform, TRow &marginal, TProbabilityRows<TRow> &rows, float total)
	{
		Clear();
		m_Marginal.MoveFrom(marginal);
		m_Rows.Swap(rows);
		_SetFigures(width, height, total, uniform);
	}

	template<typename TRow>
	void	TProbabilityGrid<TRow>::_ResetFigures()
	{
		_SetFigures(0, 0, 0.0f, true);
	}

	template<typename TRow>
	void	TProbabilityGrid<TRow>::_SetFigures(u32 width, u32 height, float total, bool uniform)
	{
		m_Width = width;
		m_Height = height;
		m_Total = total;
		m_Uniform = uniform;
	}

	namespace ProbabilityInternal
	{
		inline bool	RowIsUniform(const CProbabilityFunction1D &row) { return ProbabilityFunction1D::IsUniform(row); }
		inline bool	RowIsUniform(const CProbabilityFunction1D_O1 &row) { return row.Uniform(); }

		// The row totals of a grid set-up, kept for its marginal, and their sum.
		// The grid is uniform while every row is, each with the total of the one
		// before.
		class CRowTally : public CNonCopyable
		{
		public:
			explicit CRowTally(u32 height) : m_RowTotals(static_cast<float *>(Mem::_RawAlloc(u64(height) * sizeof(float), 16))) {}
			~CRowTally() { Mem::_RawFree(m_RowTotals); }

			bool	Valid() const { return m_RowTotals != nullptr; }

			// Row i has just been built; an all-zero row gives up its table.
			template<typename TRow>
			void	Add(u32 i, TRow &row)
			{
				const float	rowTotal = row.Total();
				m_RowTotals[i] = rowTotal;
				m_Total += rowTotal;
				if (rowTotal == 0.0f)
					row.Clear();
				m_Uniform = m_Uniform && RowIsUniform(row);
				if (m_Uniform && i > 0 && !WithinUlps64(rowTotal, m_RowTotals[i - 1]))
					m_Uniform = false;
			}

			float	*RowTotals() const { return m_RowTotals; }
			float	Total() const { return m_Total; }
			bool	Uniform() const { return m_Uniform; }

		private:
			float	*m_RowTotals;
			float	m_Total = 0.0f;
			bool	m_Uniform = true;
		};
	}
}
