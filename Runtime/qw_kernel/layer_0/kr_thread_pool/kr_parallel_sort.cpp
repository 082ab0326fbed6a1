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

	// The merge runs from both ends at once: the front takes the smaller key (the
	// right run's on a tie), the back the larger (the left run's on a tie), so the
	// two halves of the output meet exactly and the two dependency chains overlap.
	// Neither side branches on a comparison: random keys would mispredict half the time.
	void	ParallelSort::MergeRuns(const u64 *left, u32 leftCount, const u64 *right, u32 rightCount, u64 *output)
	{
		const u64	total = u64(leftCount) + rightCount;
		const u64	front = (total + 1) / 2;
		u64			i = 0, j = 0, k = 0;			// front: left, right, output
		s64			a = s64(leftCount) - 1;		// back: left, right, output
		s64			b = s64(rightCount) - 1;
		s64			o = s64(total) - 1;
		const s64	backEnd = s64(front);

		while (o >= backEnd && i < leftCount && j < rightCount && a >= 0 && b >= 0)
		{
			const u64	fl = left[i], fr = right[j];
			const u64	bl = left[a], br = right[b];
			const u64	takeLeft = u32(fl) < u32(fr) ? 1 : 0;
			const u64	keepLeft = u32(bl) >= u32(br) ? 1 : 0;
			const u64	frontMask = u64(0) - takeLeft;
			const u64	backMask = u64(0) - keepLeft;
			output[k++] = (fl & frontMask) | (fr & ~frontMask);
			output[o--] = (bl & backMask) | (br & ~backMask);
			i += takeLeft;
			j += 1 - takeLeft;
			a -= s64(keepLeft);
			b -= s64(1 - keepLeft);
		}

		while (k < front && i < leftCount && j < rightCount)
		{
			const u64	fl = left[i], fr = right[j];
			const u64	takeLeft = u32(fl) < u32(fr) ? 1 : 0;
			const u64	mask = u64(0) - takeLeft;
			output[k++] = (fl & mask) | (fr & ~mask);
			i += takeLeft;
			j += 1 - takeLeft;
		}
		while (k < front && i < leftCount)
			output[k++] = left[i++];
		while (k < front && j < rightCount)
			output[k++] = right[j++];

		while (o >= backEnd && a >= 0 && b >= 0)
		{
			const u64	bl = left[a], br = right[b];
			const u64	keepLeft = u32(bl) >= u32(br) ? 1 : 0;
			const u64	mask = u64(0) - keepLeft;
			output[o--] = (bl & mask) | (br & ~mask);
			a -= s64(keepLeft);
			b -= s64(1 - keepLeft);
		}
		while (o >= backEnd && a >= 0)
			output[o--] = left[a--];
		while (o >= backEnd && b >= 0)
			output[o--] = right[b--];
	}
}
