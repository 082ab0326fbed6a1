// The element modes' passes: fill, sort, write, serially here or through the
// parallel sort job's policy.
#include "ge_triangle_sorter.h"
#include "triangle_sorter_internal.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	// Turns one sort key per element into a draw-ordered index buffer: keys are filled, sorted
	// ascending, then expanded through the index pattern into 16 or 32 bit indices. SortIndices
	// runs all three steps in one scratch buffer, while the parallel policy supplies the fill and
	// write steps around a sort run elsewhere. Both paths end in _WriteIndices, which drops low
	// keys first when the index buffer is short.
	void	CTriangleSorter::_WriteIndices(const SSortEntry *sorted) const
	{
		const u32	n = m_ElementCount;
		const u32	perElement = m_IndexPattern.Count();
		if (perElement == 0 || !_HasPages())
			return;
		// Only whole elements are written. With capacity 20 and 6 indices each, 3 fit; of 10
		// elements, the window starts at 7 & ~1 = 6 and covers entries 6 to 8.
		const u32	fit = m_IndexCapacity / perElement;
		const u32	h = n < fit ? n : fit;
		if (h == 0)
			return;
		// The window starts on an even entry: when n - h is odd it takes in the
		// entry just below the cut and leaves out the one with the highest key.
		const SSortEntry	*window = sorted + ((n - h) & ~1u);
		if (m_Mode == Elements || m_Mode == Indirection)
		{
			if (m_IndexFormat == U32)
				ExpandIndices<u32>(m_IndexPattern, window, m_Indices32.Data(), h);
			else if (m_IndexFormat == U16)
				ExpandIndices<u16>(m_IndexPattern, window, m_Indices16.Data(), h);
		}
		else if (m_Mode == IndirectionTubeQuads)
		{
			if (m_IndexFormat == U32)
				ExpandAndSortIndices<u32>(m_IndexPattern, m_TubeQuadCenters, m_ViewPosition, window, m_Indices32.Data(), h, m_VerticesPerElement);
			else if (m_IndexFormat == U16)
				ExpandAndSortIndices<u16>(m_IndexPattern, m_TubeQuadCenters, m_ViewPosition, window, m_Indices16.Data(), h, m_VerticesPerElement);
		}
	}

	void	CTriangleSorter::SortIndices(void *scratch) const
	{
		const u32	n = m_ElementCount;
		const TriangleSortInternal::CRunScratch	run(scratch, KeyBufferSize(n));
		void		*buffer = run.Get();
		if (buffer == nullptr)
			return;
		SSortEntry	*sorted = ElementKeysView(buffer, n, 0).Data();
		SSortEntry	*keys = ElementKeysView(buffer, n, 1).Data();
		bool		filled = false;
		{
			QW_PROFILE_SCOPE("CTriangleSorter::FillSource");
			// Without pages the keys stay unwritten, so the sort and the write are both skipped.
			if (_HasPages())
			{
				_FillElements(0, n, keys);
				filled = true;
			}
		}
		if (filled)
		{
			{
				QW_PROFILE_SCOPE("CTriangleSorter::Sort");
				Sort(keys, sorted, n);
			}
			_WriteIndices(sorted);
		}
	}

	//----------------------------------------------------------------------------

	u32		CTriangleSorter_Parallel_Policy::SortKeyCount() const
	{
		const u32	even = Even(m_ElementCount);
		if (m_Mode != PointsNoIndices)
			return even;
		const u32	c = m_IndexCapacity;
		// Each term is rounded up to even: a capacity of 100 gives 50 + 34 = 84 keys.
		const u32	perMode = ((c / 2 + 1) & ~1u) + ((c / 3 + 1) & ~1u);
		return perMode > even ? perMode : even;
	}

	void	CTriangleSorter_Parallel_Policy::FillSource(u32 start, u32 count, SSortEntry **destination) const
	{
		QW_PROFILE_SCOPE("CTriangleSorter_Parallel_Policy::FillSource");
		_FillElements(start, count, *destination);
	}

	void	CTriangleSorter_Parallel_Policy::Finished(TMemoryView<SSortEntry> sorted) const
	{
		QW_PROFILE_SCOPE("CTriangleSorter_Parallel_Policy::Finished");
		// The view's count is not passed on: _WriteIndices relies on m_ElementCount, so the view
		// must hold at least that many entries.
		_WriteIndices(sorted.Data());
	}
}
