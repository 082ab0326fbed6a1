/*
 * Sorts layer records in place by depth with an iterative quicksort that hands short ranges to a
 * selection pass. Each split puts the larger part on a heap stack and goes on with the smaller, so
 * a range that reaches the selection pass is finished and the next one is popped. Records are only
 * swapped, so a failed push leaves them partly sorted but none lost.
 */
#include "nodegraph_event_frontend_walks.h"

namespace Flarewisp
{
namespace Nodegraph
{
	namespace
	{
		struct SRange
		{
			u32		m_Begin;
			u32		m_End;
		};

		constexpr u32	kSmallRange = 12;

		void	_Swap(SLayerDepth &a, SLayerDepth &b)
		{
			const SLayerDepth	t = a;
			a = b;
			b = t;
		}

		// Moves the leftmost deepest record to the end, then shrinks the range.
		void	_FinishSmallRange(SLayerDepth *d, u32 begin, u32 end)
		{
			for (u32 last = end; last > begin + 1; --last)
			{
				u32	deepest = begin;
				for (u32 i = begin + 1; i < last; ++i)
				{
					if (d[i].m_Depth > d[deepest].m_Depth)
						deepest = i;
				}
				if (deepest != last - 1)
					_Swap(d[deepest], d[last - 1]);
			}
		}

		// Orders a and b, caps b at c, then takes the larger: 9, 2, 5 becomes 2, 9, then 2, 5, and
		// gives 5.
		u16		_MedianOfThree(u16 a, u16 b, u16 c)
		{
			if (a > b)
			{
				const u16	t = a;
				a = b;
				b = t;
			}
			if (b > c)
				b = c;
			return a > b ? a : b;
		}
	}

	bool	SortLayerDepths(TMemoryView<SLayerDepth> depths)
	{
		SLayerDepth		*d = depths.Data();
		TArray<SRange>	stack;
		SRange			range{ 0, depths.Count() };
		for (;;)
		{
			if (range.m_End - range.m_Begin <= kSmallRange)
			{
				_FinishSmallRange(d, range.m_Begin, range.m_End);
				if (stack.Empty())
					return true;
				range = stack.PopBackAndGet();
				continue;
			}
			const u32	mid = range.m_Begin + (range.m_End - range.m_Begin) / 2;
			const u16	pivot = _MedianOfThree(d[range.m_Begin].m_Depth, d[mid].m_Depth, d[range.m_End - 1].m_Depth);
			// The pivot value lies inside the range, so both scans stop in it.
			i64			i = range.m_Begin;
			// Signed, because j ends at -1 when the split falls before record 0.
			i64			j = i64(range.m_End) - 1;
			while (i <= j)
			{
				while (d[i].m_Depth < pivot)
					++i;
				while (d[j].m_Depth > pivot)
					--j;
				if (i <= j)
				{
					if (i != j)
						_Swap(d[i], d[j]);
					++i;
					--j;
				}
			}
			// With 13 equal depths both scans stop at every record and meet at 6, giving [0, 6)
			// and [7, 13); record 6 is already in place.
			const SRange	left{ range.m_Begin, u32(j + 1) };
			const SRange	right{ u32(i), range.m_End };
			const bool		leftSmaller = (left.m_End - left.m_Begin) < (right.m_End - right.m_Begin);
			const SRange	later = leftSmaller ? right : left;
			if (later.m_End > later.m_Begin + 1 && stack.PushBack(later) == kInvalidIndex)
				return false;
			range = leftSmaller ? left : right;
		}
	}
}
}
