#include "kr_parallel_sort.h"

#include <cstring>

namespace Flarewisp
{
	void	ParallelSort::RadixSortKeys(u64 *source, u32 count, u64 *output)
	{
		if (count == 0)
			return;
		u32	counts0[2048];
		u32	counts1[2048];
		u32	counts2[1024];
		memset(counts0, 0, sizeof(counts0));
		memset(counts1, 0, sizeof(counts1));
		memset(counts2, 0, sizeof(counts2));

		for (u32 i = 0; i < count; ++i)
		{
			const u32	key = u32(source[i]);
			++counts0[key & 0x7FF];
			++counts1[(key >> 11) & 0x7FF];
			++counts2[key >> 22];
		}

		u32	sum0 = 0, sum1 = 0, sum2 = 0;
		for (u32 b = 0; b < 2048; ++b)
		{
			const u32	c0 = counts0[b];
			const u32	c1 = counts1[b];
			counts0[b] = sum0;
			counts1[b] = sum1;
			sum0 += c0;
			sum1 += c1;
		}
		for (u32 b = 0; b < 1024; ++b)
		{
			const u32	c2 = counts2[b];
			counts2[b] = sum2;
			sum2 += c2;
		}

		for (u32 i = 0; i < count; ++i)
		{
			const u64	entry = source[i];
			output[counts0[u32(entry) & 0x7FF]++] = entry;
		}
		for (u32 i = 0; i < count; ++i)
		{
			const u64	entry = output[i];
			source[counts1[(u32(entry) >> 11) & 0x7FF]++] = entry;
		}
		for (u32 i = 0; i < count; ++i)
		{
			const u64	entry = source[i];
			output[counts2[u32(entry) >> 22]++] = entry;
		}
	}
}
