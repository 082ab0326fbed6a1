// Two-dimensional alias tables: one alias table per row and a marginal.
#include "rows.h"
#include "probability_common.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace ProbabilityInternal;

	// The member bodies live in rows.h, so this instantiation and the next emit them for alias
	// rows.
	template class TProbabilityRows<CProbabilityFunction1D_O1>;
	template class TProbabilityGrid<CProbabilityFunction1D_O1>;

	namespace
	{
		bool	SizeFits(u32 width, u32 height)
		{
			// The bound on height keeps the 32-bit height + 1 that Setup passes to Resize from
			// wrapping to zero.
			return height < 0xFFFFFFFFu && u64(width) * sizeof(SAliasEntry) * (u64(height) + 1) < (1ull << 40);
		}
	}

	bool	CProbabilityFunction2D_O1::Setup(u32 width, u32 height, const SNextWeightCallback &next)
	{
		QW_PROFILE_SCOPE("Setup");
		// Rows are rebuilt in place, so a table set up again reuses their storage.
		_ResetFigures();
		// With the figures already reset, each failing exit also clears the rows, so a failed
		// set-up leaves an empty table and not the previous one.
		if (height == 0 || !next.Valid() || !SizeFits(width, height))
		{
			Clear();
			return false;
		}
		CRowTally	tally(height);
		// One row more than height: the spare one at index height later receives a copy of the
		// last row.
		if (!tally.Valid() || !m_Rows.Resize(height + 1))
		{
			Clear();
			return false;
		}
		// One scratch object serves each row in turn and then the marginal.
		CProbabilityFunctionScratch	scratch;
		for (u32 i = 0; i < height; ++i)
		{
			CProbabilityFunction1D_O1	&row = m_Rows[i];
			const SNextWeightCallback	rowNext = next;	// its state lives in the shared object
			if (!row.Setup(width, rowNext, &scratch))
			{
				Clear();
				return false;
			}
			tally.Add(i, row);
		}
		// The row totals are the marginal's weights: rows totalling 1 and 3 are meant to be picked
		// a quarter and three quarters of the time.
		SLinearWeights	totals = { tally.RowTotals() };
		if (!m_Rows[height].CopyFrom(m_Rows[height - 1]) || !m_Marginal.Setup(height, totals.Callback(), &scratch))
		{
			Clear();
			return false;
		}
		_SetFigures(width, height, tally.Total(), tally.Uniform());
		return true;
	}

	bool	CProbabilityFunction2D_O1::SetupUniform(u32 width, u32 height, float weight)
	{
		if (width == 0 || height == 0)
		{
			Clear();
			return false;
		}
		// The callback reaches weight through a pointer to this parameter, which is enough because
		// Setup has finished with it before returning.
		SConstantWeight	constant = { &weight };
		return Setup(width, height, constant.Callback());
	}

	void	CProbabilityFunction2D_O1::SetUserValue(u32 value)
	{
		m_Marginal.SetUserValue(value);
		for (u32 i = 0; i < m_Rows.Count(); ++i)
			m_Rows[i].SetUserValue(value);
	}

	void	CProbabilityFunction2D_O1::SetStorageMode(u32 mode)
	{
		m_Marginal.SetStorageMode(mode);
		for (u32 i = 0; i < m_Rows.Count(); ++i)
			m_Rows[i].SetStorageMode(mode);
	}

	bool	CProbabilityFunction2D_O1::Sample(float u0, float u1, float u2, float u3, u32 &outX, u32 &outY) const
	{
		const u32	y = m_Marginal.Sample(u0, u1);
		// An empty table has m_Height 0, so whatever y comes back is refused before m_Rows is
		// indexed, and the outputs stay untouched.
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
