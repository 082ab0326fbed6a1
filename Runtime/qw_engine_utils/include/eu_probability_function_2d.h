// Two-dimensional probability tables: one 1D table per row plus a marginal
// table over the row totals. Sampling picks a row from the marginal, then a
// cell from that row.
//
// After a successful set-up there are height + 1 rows, the last a copy of row
// height - 1, so a row index taken from u * height with u just below 1 still
// lands on a table. An all-zero row is left empty (no storage).
//
// Any failure (a height or width of 0 where a set-up needs one, a size whose
// tables cannot be allocated, a failed row or marginal) leaves the table
// empty: width and height 0, no rows, total 0, uniform.
#pragma once

#include "eu_probability_function.h"

namespace Flarewisp
{
	// A plain owned array of row tables.
	template<typename T>
	class TProbabilityRows : public CNonCopyable
	{
	public:
		~TProbabilityRows() { Clear(); }
		bool	Resize(u32 count);	// new rows empty; false (unchanged) when out of memory
		void	Clear();
		void	Swap(TProbabilityRows &other);
		u32		Count() const { return m_Count; }
		T		&operator [] (u32 i) { return m_Data[i]; }
		const T	&operator [] (u32 i) const { return m_Data[i]; }
	private:
		T		*m_Data = nullptr;
		u32		m_Count = 0;
	};

	// What both kinds of grid share: the row tables, the marginal over their
	// totals and the figures of the last set-up. TRow is the row table type.
	template<typename TRow>
	class TProbabilityGrid : public CNonCopyable
	{
	public:
		void	Clear();
		void	Swap(u32 width, u32 height, bool uniform, TRow &marginal, TProbabilityRows<TRow> &rows, float total);

		u32								Width() const { return m_Width; }
		u32								Height() const { return m_Height; }
		const TRow						&Marginal() const { return m_Marginal; }
		const TProbabilityRows<TRow>	&Rows() const { return m_Rows; }
		float							Total() const { return m_Total; }
		bool							Uniform() const { return m_Uniform; }

	protected:
		// Empties the figures but keeps the tables, whose storage a new set-up reuses.
		void	_ResetFigures();
		void	_SetFigures(u32 width, u32 height, float total, bool uniform);

		u32							m_Width = 0;
		u32							m_Height = 0;
		TRow						m_Marginal;
		TProbabilityRows<TRow>		m_Rows;
		float						m_Total = 0.0f;
		bool						m_Uniform = true;
	};

	class CProbabilityFunction2D : public TProbabilityGrid<CProbabilityFunction1D>
	{
	public:
		bool	Setup(u32 width, u32 height, SImportanceFunctor *functor, float threshold, float minWeight);
		bool	SetupUniform(u32 width, u32 height, float weight);
		void	SetUserValue(u32 value);
		// The marginal's and every row's storage mode.
		void	SetStorageMode(u32 mode);

		// Row from the marginal with u0, cell from that row with u1.
		bool	Sample(float u0, float u1, u32 &outX, u32 &outY) const;
	};

	class CProbabilityFunction2D_O1 : public TProbabilityGrid<CProbabilityFunction1D_O1>
	{
	public:
		// Each row reads its own copy of the callback, so rows read consecutive cells.
		bool	Setup(u32 width, u32 height, const SNextWeightCallback &next);
		bool	SetupUniform(u32 width, u32 height, float weight);
		void	SetUserValue(u32 value);
		void	SetStorageMode(u32 mode);

		bool	Sample(float u0, float u1, float u2, float u3, u32 &outX, u32 &outY) const;
	};
}
