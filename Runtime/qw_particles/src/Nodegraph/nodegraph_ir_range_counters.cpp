// Per-bound change counters of value ranges: a bound that keeps changing is
// widened to the full range of its type, so propagation over cycles settles.
#include "ps_nodegraph_frontend_storage.h"

#include <cstring>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Bound i: lower lanes 0-3, then upper lanes 0-3.
			u32		BoundValue(const SValueRange &r, u32 i) { return i < 4 ? r.Min[i] : r.Max[i - 4]; }
			s32		BoundWord(const SValueRange &r, u32 i) { return i < 4 ? r.MinInclusive[i] : r.MaxInclusive[i - 4]; }
			// Uses the same numbering as the two readers above; the three must change together.
			void	SetBound(SValueRange &r, u32 i, u32 value, s32 word)
			{
				if (i < 4)
				{
					r.Min[i] = value;
					r.MinInclusive[i] = word;
				}
				else
				{
					r.Max[i - 4] = value;
					r.MaxInclusive[i - 4] = word;
				}
			}
		}

		// Gives 1 for a bound whose value or inclusive word differs and 0 otherwise, ready to be
		// passed to Add.
		SRangeChangeCounters	SRangeChangeCounters::CompareBounds(const SValueRange &newRange, const SValueRange &oldRange)
		{
			SRangeChangeCounters	flags;
			for (u32 i = 0; i < 8; ++i)
				flags.m_Counts[i] = (BoundValue(newRange, i) != BoundValue(oldRange, i) || BoundWord(newRange, i) != BoundWord(oldRange, i)) ? 1 : 0;
			return flags;
		}

		// True when some count differs from value. With value 0 this asks whether at least one
		// bound changed.
		bool	SRangeChangeCounters::AnyChanged(const SRangeChangeCounters &flags, u8 value)
		{
			for (u32 i = 0; i < 8; ++i)
			{
				if (flags.m_Counts[i] != value)
					return true;
			}
			return false;
		}

		void	SRangeChangeCounters::Add(SRangeChangeCounters &counters, const SRangeChangeCounters &flags)
		{
			for (u32 i = 0; i < 8; ++i)
				counters.m_Counts[i] = u8(counters.m_Counts[i] + flags.m_Counts[i]);
		}

		// The limit is inclusive: a count of 3 passes a limit of 3, whereas WidenByCounters
		// already widens at a threshold of 3.
		bool	SRangeChangeCounters::AllAtMost(const SRangeChangeCounters &counters, u32 limit)
		{
			for (u32 i = 0; i < 8; ++i)
			{
				if (counters.m_Counts[i] > limit)
					return false;
			}
			return true;
		}

		SValueRange	SRangeChangeCounters::WidenByCounters(const SRangeChangeCounters &counters, const SValueRange &newRange,
														  const SValueRange &fullRange, u32 threshold)
		{
			SValueRange	out;
			// Clears whatever the eight SetBound calls below do not write.
			std::memset(&out, 0, sizeof(out));
			for (u32 i = 0; i < 8; ++i)
			{
				// Bounds are chosen one by one: with threshold 3, a lower bound counted 2 keeps
				// its new value while an upper bound counted 3 takes the full range. Value and
				// inclusive word come from the same source.
				const SValueRange	&from = counters.m_Counts[i] < threshold ? newRange : fullRange;
				SetBound(out, i, BoundValue(from, i), BoundWord(from, i));
			}
			return out;
		}
	}
}
