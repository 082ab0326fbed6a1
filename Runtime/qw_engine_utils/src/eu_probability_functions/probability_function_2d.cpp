// Two-dimensional cumulative tables: one table per row and a marginal.
#include "rows.h"
#include "probability_common.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace ProbabilityInternal;

	template class TProbabilityRows<CProbabilityFunction1D>;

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
			CProbabilityFunction1D	&dst = rows[height];
			const CProbabilityFunction1D	&src = rows[height - 1];
			if (!ProbabilityFunction1D::CopyFrom(dst, src))
				return false;
			// Total and flag through the storage's hand-over, then the user value.
			CProbabilityFunction1D	tmp;
			tmp.SwapBuffer(dst, 1, 0.0f);
			dst.SwapBuffer(tmp, src.State(), src.Total());
			dst.SetExtra(src.Extra());
			return true;
		}
	}

	void	CProbabilityFunction2D::_Fail()
	{
		Clear();
	}

	void	CProbabilityFunction2D::Clear()
	{
		m_Marginal.Clear();
		m_Rows.Clear();
		m_Width = 0;
		m_Height = 0;
		m_Total = 0.0f;
		m_Uniform = true;
	}

	bool	CProbabilityFunction2D::Setup(u32 width, u32 height, SImportanceFunctor *functor, float threshold, float minWeight)
	{
		QW_PROFILE_SCOPE("Setup");
		// Rows are rebuilt in place, so a table set up again reuses their storage.
		m_Width = 0;
		m_Height = 0;
		m_Total = 0.0f;
		m_Uniform = true;
		if (height == 0 || functor == nullptr || !SizeFits(width, height))
		{
			_Fail();
			return false;
		}
		float	*rowTotals = static_cast<float *>(Mem::_RawAlloc(u64(height) * sizeof(float), 16));
		if (rowTotals == nullptr || !m_Rows.Resize(height + 1))
		{
			Mem::_RawFree(rowTotals);
			_Fail();
			return false;
		}
		bool	uniform = true;
		float	total = 0.0f;
		for (u32 i = 0; i < height; ++i)
		{
			CProbabilityFunction1D	&row = m_Rows[i];
			if (!ProbabilityFunction1D::Setup(row, width, functor, threshold, minWeight))
			{
				Mem::_RawFree(rowTotals);
				_Fail();
				return false;
			}
			const float	rowTotal = row.Total();
			rowTotals[i] = rowTotal;
			total += rowTotal;
			if (rowTotal == 0.0f)
				row.Clear();		// an all-zero row has no table
			uniform = uniform && ProbabilityFunction1D::IsUniform(row);
			if (uniform && i > 0 && !WithinUlps64(rowTotal, rowTotals[i - 1]))
				uniform = false;
		}
		if (!CopyLastRow(m_Rows, height))
		{
			Mem::_RawFree(rowTotals);
			_Fail();
			return false;
		}
		SLinearImportanceFunctor	totals(rowTotals);
		const bool	ok = ProbabilityFunction1D::Setup(m_Marginal, height, &totals, threshold, minWeight);
		Mem::_RawFree(rowTotals);
		if (!ok)
		{
			_Fail();
			return false;
		}
		m_Width = width;
		m_Height = height;
		m_Total = total;
		m_Uniform = uniform;
		return true;
	}

	bool	CProbabilityFunction2D::SetupUniform(u32 width, u32 height, float weight)
	{
		Clear();
		if (width == 0 || height == 0 || !SizeFits(width, height) || !m_Rows.Resize(height + 1))
		{
			_Fail();
			return false;
		}
		for (u32 i = 0; i < height; ++i)
		{
			if (!m_Rows[i].SetupUniform(width, weight))
			{
				_Fail();
				return false;
			}
		}
		if (!CopyLastRow(m_Rows, height) || !m_Marginal.SetupUniform(height, float(width) * weight))
		{
			_Fail();
			return false;
		}
		m_Width = width;
		m_Height = height;
		// The cell count in 64 bits: a 32-bit product would wrap for large grids.
		m_Total = float(u64(width) * height) * weight;
		m_Uniform = true;
		return true;
	}

	void	CProbabilityFunction2D::Swap(u32 width, u32 height, bool uniform, CProbabilityFunction1D &marginal, TProbabilityRows<CProbabilityFunction1D> &rows, float total)
	{
		Clear();
		m_Marginal.MoveFrom(marginal);
		m_Rows.Swap(rows);
		m_Width = width;
		m_Height = height;
		m_Uniform = uniform;
		m_Total = total;
	}

	void	CProbabilityFunction2D::SetUserValue(u32 value)
	{
		m_Marginal.SetExtra(value);
		for (u32 i = 0; i < m_Rows.Count(); ++i)
			m_Rows[i].SetExtra(value);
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
