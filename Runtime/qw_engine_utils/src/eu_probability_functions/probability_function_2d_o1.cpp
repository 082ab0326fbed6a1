// Two-dimensional alias tables: one alias table per row and a marginal.
#include "rows.h"
#include "probability_common.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace ProbabilityInternal;

	template class TProbabilityRows<CProbabilityFunction1D_O1>;

	namespace
	{
		bool	SizeFits(u32 width, u32 height)
		{
			return height < 0xFFFFFFFFu && u64(width) * sizeof(SAliasEntry) * (u64(height) + 1) < (1ull << 40);
		}
	}

	void	CProbabilityFunction2D_O1::_Fail()
	{
		Clear();
	}

	void	CProbabilityFunction2D_O1::Clear()
	{
		m_Marginal.Clear();
		m_Rows.Clear();
		m_Width = 0;
		m_Height = 0;
		m_Total = 0.0f;
		m_Uniform = true;
	}

	bool	CProbabilityFunction2D_O1::Setup(u32 width, u32 height, const SNextWeightCallback &next)
	{
		QW_PROFILE_SCOPE("Setup");
		// Rows are rebuilt in place, so a table set up again reuses their storage.
		m_Width = 0;
		m_Height = 0;
		m_Total = 0.0f;
		m_Uniform = true;
		if (height == 0 || !next.Valid() || !SizeFits(width, height))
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
		CProbabilityFunctionScratch	scratch;
		bool	uniform = true;
		float	total = 0.0f;
		for (u32 i = 0; i < height; ++i)
		{
			CProbabilityFunction1D_O1	&row = m_Rows[i];
			const SNextWeightCallback	rowNext = next;	// its state lives in the shared object
			if (!row.Setup(width, rowNext, &scratch))
			{
				Mem::_RawFree(rowTotals);
				_Fail();
				return false;
			}
			const float	rowTotal = row.Total();
			rowTotals[i] = rowTotal;
			total += rowTotal;
			if (rowTotal == 0.0f)
				row.Clear();
			uniform = uniform && row.Uniform();
			if (uniform && i > 0 && !WithinUlps64(rowTotal, rowTotals[i - 1]))
				uniform = false;
		}
		SLinearWeights	totals = { rowTotals };
		const bool	ok = m_Rows[height].CopyFrom(m_Rows[height - 1]) && m_Marginal.Setup(height, totals.Callback(), &scratch);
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

	bool	CProbabilityFunction2D_O1::SetupUniform(u32 width, u32 height, float weight)
	{
		if (width == 0 || height == 0)
		{
			Clear();
			return false;
		}
		SConstantWeight	constant = { &weight };
		return Setup(width, height, constant.Callback());
	}

	void	CProbabilityFunction2D_O1::Swap(u32 width, u32 height, bool uniform, CProbabilityFunction1D_O1 &marginal, TProbabilityRows<CProbabilityFunction1D_O1> &rows, float total)
	{
		Clear();
		m_Marginal.MoveFrom(marginal);
		m_Rows.Swap(rows);
		m_Width = width;
		m_Height = height;
		m_Uniform = uniform;
		m_Total = total;
	}

	void	CProbabilityFunction2D_O1::SetUserValue(u32 value)
	{
		m_Marginal.SetUserValue(value);
		for (u32 i = 0; i < m_Rows.Count(); ++i)
			m_Rows[i].SetUserValue(value);
	}

	bool	CProbabilityFunction2D_O1::Sample(float u0, float u1, float u2, float u3, u32 &outX, u32 &outY) const
	{
		const u32	y = m_Marginal.Sample(u0, u1);
		if (y >= m_Height)
			return false;
		const u32	x = m_Rows[y].Sample(u2, u3);
		if (x >= m_Width)
			return false;
		outX = x;
		outY = y;
		return true;
	}
}
