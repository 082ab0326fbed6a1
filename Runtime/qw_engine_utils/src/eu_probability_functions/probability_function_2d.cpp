// Two-dimensional cumulative tables: one table per row and a marginal.
#include "rows.h"
#include "probability_common.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace ProbabilityInternal;

	template class TProbabilityRows<CProbabilityFunction1D>;
	template class TProbabilityGrid<CProbabilityFunction1D>;

	namespace
	{
		// A row holds width + 1 values and the table height + 1 rows: refuse sizes
		// whose storage cannot even be addressed.
		bool	SizeFits(u32 width, u32 height)
		{
			return width < 0xFFFFFFFFu && height < 0xFFFFFFFFu && u64(width + 1ull) * sizeof(float) * (u64(height) + 1) < (1ull << 40);
		}

		// Row h repeats row h - 1.
		bool	CopyLastRow(TProbabilityRows<CProbabilityFunction1D> &rows, u32 height)
		{
			return ProbabilityFunction1D::CopyWhole(rows[height], rows[height - 1]);
		}
	}

	bool	CProbabilityFunction2D::Setup(u32 width, u32 height, SImportanceFunctor *functor, float threshold, float minWeight)
	{
		QW_PROFILE_SCOPE("Setup");
		// Rows are rebuilt in place, so a table set up again reuses their storage.
		_ResetFigures();
		if (height == 0 || functor == nullptr || !SizeFits(width, height))
		{
			Clear();
			return false;
		}
		CRowTally	tally(height);
		if (!tally.Valid() || !m_Rows.Resize(height + 1))
		{
			Clear();
			return false;
		}
		for (u32 i = 0; i < height; ++i)
		{
			CProbabilityFunction1D	&row = m_Rows[i];
			if (!ProbabilityFunction1D::Setup(row, width, functor, threshold, minWeight))
			{
				Clear();
				return false;
			}
			tally.Add(i, row);
		}
		SLinearImportanceFunctor	totals(tally.RowTotals());
		if (!CopyLastRow(m_Rows, height) || !ProbabilityFunction1D::Setup(m_Marginal, height, &totals, threshold, minWeight))
		{
			Clear();
			return false;
		}
		_SetFigures(width, height, tally.Total(), tally.Uniform());
		return true;
	}

	bool	CProbabilityFunction2D::SetupUniform(u32 width, u32 height, float weight)
	{
		Clear();
		if (width == 0 || height == 0 || !SizeFits(width, height) || !m_Rows.Resize(height + 1))
		{
			Clear();
			return false;
		}
		for (u32 i = 0; i < height; ++i)
		{
			if (!m_Rows[i].SetupUniform(width, weight))
			{
				Clear();
				return false;
			}
		}
		if (!CopyLastRow(m_Rows, height) || !m_Marginal.SetupUniform(height, float(width) * weight))
		{
			Clear();
			return false;
		}
		// The cell count in 64 bits: a 32-bit product would wrap for large grids.
		_SetFigures(width, height, float(u64(width) * height) * weight, true);
		return true;
	}

	void	CProbabilityFunction2D::SetUserValue(u32 value)
	{
		m_Marginal.SetExtra(value);
		for (u32 i = 0; i < m_Rows.Count(); ++i)
			m_Rows[i].SetExtra(value);
	}

	void	CProbabilityFunction2D::SetStorageMode(u32 mode)
	{
		m_Marginal.SetStorageMode(mode);
		for (u32 i = 0; i < m_Rows.Count(); ++i)
			m_Rows[i].SetStorageMode(mode);
	}

	bool	CProbabilityFunction2D::Sample(float u0, float u1, u32 &outX, u32 &outY) const
	{
		if (m_Height == 0)
			return false;
		const u32	y = ProbabilityFunction1D::SampleCumulative(m_Marginal, u0);
		if (y >= m_Height)
			return false;
		const u32	x = ProbabilityFunction1D::SampleCumulative(m_Rows[y], u1);
		if (x >= m_Width)
			return false;
		outX = x;
		outY = y;
		return true;
	}
}
