// The sort of the render sorter: a radix sort for large batches, a quick
// sort (selection sort for short ranges) for small ones.
#include "ge_triangle_sorter.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kRadixThreshold = 109;		// above: radix sort
		constexpr s32	kSelectionRange = 12;		// at most: selection sort
		constexpr u32	kQuickSortStack = 28;

		QW_FORCEINLINE void	_Swap(SSortEntry *entries, s32 a, s32 b)
		{
			const SSortEntry	t = entries[a];
			entries[a] = entries[b];
			entries[b] = t;
		}

		// Moves the largest key of [lo, hi] (the leftmost of equal ones) to hi, and so on down.
		void	_SelectionSort(SSortEntry *entries, s32 lo, s32 hi)
		{
			while (hi > lo)
			{
				s32	largest = lo;
				for (s32 i = lo + 1; i <= hi; ++i)
				{
					if (entries[i].m_Key > entries[largest].m_Key)
						largest = i;
				}
				_Swap(entries, largest, hi);
				--hi;
			}
		}
	}

	void	CTriangleSorter::_RadixSort(SSortEntry *source, SSortEntry *output, u32 n)
	{
		ParallelSort::RadixSortKeys(reinterpret_cast<u64*>(source), n, reinterpret_cast<u64*>(output));
	}

	void	CTriangleSorter::_QuickSort(SSortEntry *e, s32 lo, s32 hi)
	{
		struct SRange { s32 m_Lo, m_Hi; };
		SRange	stack[kQuickSortStack];
		u32		depth = 0;
		for (;;)
		{
			bool	haveRange = lo < hi;
			if (haveRange && hi - lo + 1 <= kSelectionRange)
			{
				_SelectionSort(e, lo, hi);
				haveRange = false;
			}
			if (!haveRange)
			{
				if (depth == 0)
					return;
				--depth;
				lo = stack[depth].m_Lo;
				hi = stack[depth].m_Hi;
				continue;
			}

			// Median of three into lo, mid, hi.
			s32	mid = lo + (hi - lo + 1) / 2;
			if (e[lo].m_Key > e[mid].m_Key)
				_Swap(e, lo, mid);
			if (e[lo].m_Key > e[hi].m_Key)
				_Swap(e, lo, hi);
			if (e[mid].m_Key > e[hi].m_Key)
				_Swap(e, mid, hi);

			// Partition around the entry at mid, following it as it moves.
			s32	a = lo;
			s32	b = hi;
			for (;;)
			{
				if (mid > a)
				{
					do { ++a; } while (a < mid && e[a].m_Key <= e[mid].m_Key);
				}
				if (mid <= a)
				{
					do { ++a; } while (a <= hi && e[a].m_Key <= e[mid].m_Key);
				}
				do { --b; } while (b > mid && e[b].m_Key > e[mid].m_Key);
				if (b < a)
					break;
				_Swap(e, a, b);
				if (mid == b)
					mid = a;
			}

			// Keys equal to the pivot stay out of the left side.
			++b;
			if (mid < b)
			{
				do { --b; } while (b > mid && e[b].m_Key == e[mid].m_Key);
			}
			if (mid >= b)
			{
				do { --b; } while (b > lo && e[b].m_Key == e[mid].m_Key);
			}

			// Push the larger side, go on with the smaller one. The stack cannot fill
			// for the sizes the sorter hands it; a full one sorts the side at once.
			SRange	pushed, next;
			if (b - lo >= hi - a)
			{
				pushed = SRange{ lo, b };
				next = SRange{ a, hi };
			}
			else
			{
				pushed = SRange{ a, hi };
				next = SRange{ lo, b };
			}
			if (pushed.m_Lo < pushed.m_Hi)
			{
				if (depth < kQuickSortStack)
					stack[depth++] = pushed;
				else
					_QuickSort(e, pushed.m_Lo, pushed.m_Hi);
			}
			lo = next.m_Lo;
			hi = next.m_Hi;
		}
	}

	void	CTriangleSorter::Sort(SSortEntry *source, SSortEntry *output, u32 n)
	{
		if (n > kRadixThreshold)
		{
			_RadixSort(source, output, n);
			return;
		}
		if (n != 0)
			memcpy(output, source, u64(n) * sizeof(SSortEntry));
		if (n >= 2)
			_QuickSort(output, 0, s32(n - 1));
	}
}
