#include "mt_probability_storage.h"

namespace Flarewisp
{
	// In-order walk: left subtree, the node, then the right subtree by iteration.
	// The visit order fixes every rounding of the running total, so it must not
	// change. Depth is the tree's height (at most 32 levels for a u32 count).
	void	BuildCumulativeRangeTree(const SWeightedElement *source, u32 count, float *ranges, u32 position, u32 level, float *total)
	{
		while (level < 32)
		{
			const u64	index = u64(position) + (u64(1) << level) - 1;
			if (index >= count)
				return;
			BuildCumulativeRangeTree(source, count, ranges, position * 2, level + 1, total);
			ranges[2 * index] = *total;
			*total = *total + source[index].m_Weight;
			ranges[2 * index + 1] = *total;
			position = position * 2 + 1;
			++level;
		}
	}

	void	BuildCumulativeRangeTree(const TArray<SWeightedElement> &source, TArray<float> &ranges, u32 position, u32 level, float *total)
	{
		BuildCumulativeRangeTree(source.Data(), source.Count(), ranges.Data(), position, level, total);
	}
}
