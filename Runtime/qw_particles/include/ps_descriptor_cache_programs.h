// The back-end program tables of a layer's implementation cache
// (SParticleImplementationCache::m_Backends and m_EventBackends): appending
// entries and programs, and the ordering a compile gives them.
//
// Appends grow the arrays as every TArray does and answer the new index, or
// kInvalidIndex (nothing changed) when the array cannot grow. Entries hold
// one reference per listed program.
//
// SortBackendPrograms orders the entries by back-end name id (unsigned, the
// interning order, not the texts), then the programs of every entry by
// identifier. Both use one in-place quicksort: a median-of-three pivot for
// ranges above 12 elements, the larger side deferred on a stack of 28
// ranges, selection sort below. Moving an entry moves its list; no reference
// count changes. Names and identifiers are unique in their tables, so the
// order of equal keys does not matter.
#pragma once

#include "ps_descriptor.h"

#include <utility>

namespace Flarewisp
{
	namespace BytecodeCache
	{
		// A new entry named `name` listing `programs` (each gains a reference).
		u32		AppendBackend(TArray<SBackendPrograms> &table, CStringId name, TMemoryView<const PBytecodeCache> programs = TMemoryView<const PBytecodeCache>());
		// `program` appended to the entry (one reference more).
		u32		AppendProgram(SBackendPrograms &entry, CBytecodeCache *program);
		void	SortBackendPrograms(TArray<SBackendPrograms> &table);

		// The sort itself, on any array of keyed elements (exposed for tests).
		template<typename T, typename K>
		void	SortByKey(T *data, u32 count, K key);
	}

	//----------------------------------------------------------------------------

	template<typename T, typename K>
	void	BytecodeCache::SortByKey(T *data, u32 count, K key)
	{
		using std::swap;
		struct SRange { u32 m_Begin; u32 m_End; };
		static constexpr u32	kStackSize = 28;
		static constexpr u32	kSmallRange = 12;
		SRange	stack[kStackSize];
		u32		depth = 0;
		u32		begin = 0;
		u32		end = count;
		for (;;)
		{
			while (end - begin > kSmallRange && depth < kStackSize)
			{
				const u32	mid = begin + (end - begin) / 2;
				const u32	last = end - 1;
				if (key(data[mid]) < key(data[begin]))
					swap(data[mid], data[begin]);
				if (key(data[last]) < key(data[begin]))
					swap(data[last], data[begin]);
				if (key(data[last]) < key(data[mid]))
					swap(data[last], data[mid]);
				// The pivot waits before the last element; the first and last
				// bound the scans.
				swap(data[mid], data[last - 1]);
				const auto	pivot = key(data[last - 1]);
				u32	i = begin;
				u32	j = last - 1;
				for (;;)
				{
					while (key(data[++i]) < pivot) {}
					while (pivot < key(data[--j])) {}
					if (i >= j)
						break;
					swap(data[i], data[j]);
				}
				swap(data[i], data[last - 1]);
				// [begin, i) and [i + 1, end): the smaller side next.
				if (i - begin < end - (i + 1))
				{
					stack[depth++] = SRange{ i + 1, end };
					end = i;
				}
				else
				{
					stack[depth++] = SRange{ begin, i };
					begin = i + 1;
				}
			}
			// Selection sort: the largest key of the unsorted prefix to its end.
			for (u32 n = end - begin; n > 1; --n)
			{
				u32	largest = begin;
				for (u32 k = begin + 1; k < begin + n; ++k)
				{
					if (key(data[largest]) < key(data[k]))
						largest = k;
				}
				if (largest != begin + n - 1)
					swap(data[largest], data[begin + n - 1]);
			}
			if (depth == 0)
				break;
			--depth;
			begin = stack[depth].m_Begin;
			end = stack[depth].m_End;
		}
	}
}
