// The per-triangle sort of batches whose pages each carry their own index
// pattern: every particle is keyed as a point, each of its triangles becomes
// one entry with that key, and the output is gathered triangle by triangle
// from a copy of the generated indices.
#include "ge_triangle_sorter.h"
#include "triangle_sorter_internal.h"

#include "kr_profiler_scope.h"

#include <type_traits>

namespace Flarewisp
{
	void	CTriangleSorter::SortPointsNoIndices(void *scratch) const
	{
		if (m_IndexFormat == U32)
			_SortPointsNoIndices<u32>(scratch);
		else if (m_IndexFormat == U16)
			_SortPointsNoIndices<u16>(scratch);
	}

	template<typename _Index>
	void	CTriangleSorter::_SortPointsNoIndices(void *scratch) const
	{
		const u32	k = m_TriangleIndexCount;
		const u32	t = k / 3;
		if (t == 0)
			return;
		const TriangleSortInternal::CRunScratch	run(scratch, ScratchBufferSize(k));
		void	*buffer = run.Get();
		if (buffer == nullptr)
			return;
		SSortEntry	*sorted = TriangleKeysView(buffer, k, 0).Data();
		SSortEntry	*keys = TriangleKeysView(buffer, k, 1).Data();
		_Index		*copy;
		if constexpr (std::is_same_v<_Index, u32>)
			copy = TriangleCopyView32(buffer, k).Data();
		else
			copy = TriangleCopyView16(buffer, k).Data();

		u32	m = 0;		// triangle slots filled
		{
			QW_PROFILE_SCOPE("FillSortingIndirectionsListPoint_NoIndices_And_Expand");
			if (m_KeySource == Positions || m_KeySource == SortValues)
			{
				u32	pageCount = m_PageDrawnCounts.Count();
				const u32	streamPages = m_KeySource == Positions ? m_PagePositions.Count() : m_PageSortValues.Count();
				pageCount = pageCount < streamPages ? pageCount : streamPages;
				pageCount = pageCount < m_PageIndexPatterns.Count() ? pageCount : m_PageIndexPatterns.Count();
				pageCount = pageCount < m_PageVerticesPerElement.Count() ? pageCount : m_PageVerticesPerElement.Count();
				u32	firstVertex = 0;
				for (u32 p = 0; p < pageCount; ++p)
				{
					const u32					V = m_PageVerticesPerElement[p];
					const TMemoryView<const u32>	&pattern = m_PageIndexPatterns[p];
					const u32					i = pattern.Count();
					// Pages past one without vertices or with a partial triangle would
					// take wrong vertices or slots: the walk ends there.
					if (V == 0 || i % 3 != 0 || u64(firstVertex) + V > m_VertexCount)
						break;
					u32			c = m_PageDrawnCounts[p];
					const u32	fit = (m_VertexCount - firstVertex) / V;
					c = c < fit ? c : fit;
					const u32	r = i / 3;
					bool		full = false;
					if (r != 0 && c > (t - m) / r)
					{
						c = (t - m) / r;		// the particles past the slots are left out
						full = true;
					}
					if (c != 0 && r != 0)
					{
						const TMemoryView<SSortEntry>	out(keys + m, c);
						TMemoryView<const u8>			mask;
						if (p < m_PageEnabledMasks.Count())
							mask = TMemoryView<const u8>(m_PageEnabledMasks[p].Data(), m_PageEnabledMasks[p].Count());
						if (m_KeySource == Positions)
							_BuildPositionKeys(out, m_PagePositions[p], m_ViewPosition, mask, firstVertex, V);
						else
							_BuildSortValueKeys(out, m_PageSortValues[p], mask, firstVertex, V);
						ExpandIndices<_Index>(pattern, keys + m, copy + u64(m) * 3, c);
						ExpandSortToTriangles(keys + m, c, r, m);
						m += c * r;
					}
					firstVertex += c * V;
					if (full)
						break;
				}
			}
			for (u32 j = m; j < t; ++j)
			{
				keys[j] = SSortEntry{ SortKeys::kFiller, j };
				copy[u64(j) * 3 + 0] = 0;
				copy[u64(j) * 3 + 1] = 0;
				copy[u64(j) * 3 + 2] = 0;
			}
		}
		{
			QW_PROFILE_SCOPE("Sort");
			Sort(keys, sorted, t);
		}
		{
			QW_PROFILE_SCOPE("ApplySortingToIndices");
			const u32	room = m_IndexCapacity / 3;
			const u32	u = t < room ? t : room;
			_Index		*output;
			if constexpr (std::is_same_v<_Index, u32>)
				output = m_Indices32.Data();
			else
				output = m_Indices16.Data();
			const SSortEntry	*drawn = sorted + (t - u);
			for (u32 j = 0; j < u; ++j)
			{
				const _Index	*triangle = copy + u64(drawn[j].m_Value) * 3;
				output[u64(j) * 3 + 0] = triangle[0];
				output[u64(j) * 3 + 1] = triangle[1];
				output[u64(j) * 3 + 2] = triangle[2];
			}
		}
	}

	template void	CTriangleSorter::_SortPointsNoIndices<u32>(void *scratch) const;
	template void	CTriangleSorter::_SortPointsNoIndices<u16>(void *scratch) const;
}
