// The grid descriptor's cell operations: reads and writes of whole
// elements, and the atomic operations on 32-bit words.
#include "ps_samplers_grid.h"
#include "sampler_cpu_grid_internal.h"

#include <atomic>
#include <cstring>

namespace Flarewisp
{
	namespace GridCells
	{
		// Reads, writes and atomically updates elements of a grid's memory block, for a whole
		// batch of particles per call. Each operation first derives the number of whole elements
		// from the block's byte size and checks the caller's views, returning false before it
		// touches a cell if anything fails. After that no index can fail: it is clamped to the
		// last element. Writes and atomics skip the particles whose condition is zero.
		u32		IntWidth(u32 type)
		{
			switch (type)
			{
			case BaseType_Int:	return 4;
			case BaseType_Int2:	return 8;
			case BaseType_Int3:	return 12;
			case BaseType_Int4:	return 16;
			default:			return 0;
			}
		}

		bool	ElementCount(const CParticleSamplerDescriptor_Grid_Default &grid, u32 width, u32 &count)
		{
			// A width of 0 is how IntWidth reports an unsupported type, so this test rejects the
			// type and also keeps the division below from dividing by zero.
			if (!grid.HasData() || grid.m_Data == nullptr || grid.m_DataSizeInBytes == 0 || width == 0)
				return false;
			// Rounded down: a partial element at the end of the block is never
			// touched, and a block smaller than one element has none.
			count = grid.m_DataSizeInBytes / width;
			// Success guarantees count >= 1, which lets callers compute count - 1 without
			// wrapping. A 30-byte block at width 12 holds 2 elements; a 10-byte block holds none
			// and fails.
			return count != 0;
		}
	}

	namespace
	{
		using GridCells::Covers;
		using GridCells::ClampIndex;

		// The 32-bit words of the block, for the atomics (int-tagged values).
		bool	Words(const CParticleSamplerDescriptor_Grid_Default &grid, const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values,
					  const TStridedMemoryView<const s32> &conditions, s32 *&words, u32 &last)
		{
			u32	count = 0;
			// Only single-int values pass, and the block is counted in 4-byte words whatever the
			// grid's own element type is.
			if (values.m_Type != u32(BaseType_Int) || !GridCells::ElementCount(grid, 4, count))
				return false;
			if (!Covers(indices, values.m_Count) || !Covers(conditions, values.m_Count) || (values.m_Count != 0 && values.m_Data == nullptr))
				return false;
			words = static_cast<s32*>(grid.m_Data);
			last = count - 1;
			return true;
		}

		s32		ValueAt(const SParticleEvaluationBuffer &values, u32 i)
		{
			s32	v;
			memcpy(&v, values.At(i), 4);
			return v;
		}

		// Calls `f(i)` for every particle of [0, n) that the condition lets through.
		template<typename _F>
		void	ForEachChosen(const TStridedMemoryView<const s32> &conditions, u32 n, _F &&f)
		{
			// Stride 0 is one condition shared by the batch, so it is tested once; when it is zero
			// nothing runs, and the callers still return true.
			if (conditions.Stride() == 0)
			{
				if (conditions[0] == 0)
					return;
				for (u32 i = 0; i < n; ++i)
					f(i);
				return;
			}
			for (u32 i = 0; i < n; ++i)
			{
				if (conditions[i] != 0)
					f(i);
			}
		}

		// The word ends at `keep(c, v) ? c : v`, whatever other threads do meanwhile.
		template<typename _Keep>
		void	AtomicReplaceUnless(s32 &word, s32 v, _Keep &&keep)
		{
			std::atomic_ref<s32>	w(word);
			s32	c = w.load();
			// A failed exchange reloads c, so keep is asked again about the newest value. For a
			// minimum with word 7 and v 5, if another thread stores 3 first, the exchange fails, c
			// becomes 3 and the loop ends with 3 in place. A spurious failure only costs another
			// round.
			while (!keep(c, v) && !w.compare_exchange_weak(c, v))
			{
			}
		}
	}

	bool	CParticleSamplerDescriptor_Grid_Default::Read(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &indices) const
	{
		// The element size follows the result's type, not the grid's element type: index 3 is byte
		// 12 for an int and byte 48 for an int4.
		const u32	width = GridCells::IntWidth(result.m_Type);
		u32			count = 0;
		if (result.m_Data == nullptr || !GridCells::ElementCount(*this, width, count))
			return false;
		// A result of stride 0 has a single slot, so only the first index is needed and read.
		const u32	n = result.m_Stride == 0 ? 1u : result.m_Count;
		if (!Covers(indices, n))
			return false;
		const u8	*cells = static_cast<const u8*>(m_Data);
		// With 60 bytes and width 12, count is 5, so indices 7 and -1 both read element 4 at byte
		// 48.
		for (u32 i = 0; i < n; ++i)
			memcpy(result.At(i), cells + u64(ClampIndex(indices[i], count - 1)) * width, width);
		return true;
	}

	bool	CParticleSamplerDescriptor_Grid_Default::Write(const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const
	{
		const u32	width = GridCells::IntWidth(values.m_Type);
		u32			count = 0;
		if (!GridCells::ElementCount(*this, width, count))
			return false;
		const u32	n = values.m_Count;
		if (!Covers(indices, n) || !Covers(conditions, n) || (n != 0 && values.m_Data == nullptr))
			return false;
		u8	*cells = static_cast<u8*>(m_Data);
		// Particles are written in ascending order with plain copies, so among those that share a
		// cell the last chosen one wins.
		ForEachChosen(conditions, n, [&](u32 i)
		{
			memcpy(cells + u64(ClampIndex(indices[i], count - 1)) * width, values.At(i), width);
		});
		return true;
	}

	bool	CParticleSamplerDescriptor_Grid_Default::AtomicAdd(const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const
	{
		s32	*words = nullptr;
		u32	last = 0;
		if (!Words(*this, indices, values, conditions, words, last))
			return false;
		ForEachChosen(conditions, values.m_Count, [&](u32 i)
		{
			// Particles that share a word accumulate in it, and a sum past the s32 range wraps, as
			// atomic integer addition defines.
			std::atomic_ref<s32>(words[ClampIndex(indices[i], last)]).fetch_add(ValueAt(values, i));
		});
		return true;
	}

	bool	CParticleSamplerDescriptor_Grid_Default::AtomicMin(const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const
	{
		s32	*words = nullptr;
		u32	last = 0;
		if (!Words(*this, indices, values, conditions, words, last))
			return false;
		ForEachChosen(conditions, values.m_Count, [&](u32 i)
		{
			// Equal values count as kept, which avoids a needless store: from 7, the values 9, 5,
			// 5 store only once and leave 5.
			AtomicReplaceUnless(words[ClampIndex(indices[i], last)], ValueAt(values, i), [](s32 c, s32 v) { return c <= v; });
		});
		return true;
	}

	bool	CParticleSamplerDescriptor_Grid_Default::AtomicMax(const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const
	{
		s32	*words = nullptr;
		u32	last = 0;
		if (!Words(*this, indices, values, conditions, words, last))
			return false;
		ForEachChosen(conditions, values.m_Count, [&](u32 i)
		{
			AtomicReplaceUnless(words[ClampIndex(indices[i], last)], ValueAt(values, i), [](s32 c, s32 v) { return c >= v; });
		});
		return true;
	}

	bool	CParticleSamplerDescriptor_Grid_Default::AtomicFetchAdd(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values,
																	  const TStridedMemoryView<const s32> &conditions) const
	{
		s32	*words = nullptr;
		u32	last = 0;
		if (result.m_Type != u32(BaseType_Int) || result.m_Data == nullptr || !Words(*this, indices, values, conditions, words, last))
			return false;
		const u32	n = values.m_Count;
		// A strided result needs a slot for each particle of the batch; with stride 0 there is one
		// slot for all, so the count does not matter.
		if (result.m_Stride != 0 && result.m_Count < n)
			return false;
		auto	store = [&](u32 i, s32 previous) { memcpy(result.At(i), &previous, 4); };
		if (conditions.Stride() == 0 && conditions[0] != 0 && values.m_Stride == 0 && indices.Stride() == 0)
		{
			// Fully uniform: one add for the whole call, one previous value for all.
			if (n == 0)
				return true;
			// With word 10, value 3 and four particles, the word ends at 13 and every particle
			// receives 10. AtomicAdd with the same arguments adds four times and leaves 22.
			const s32	previous = std::atomic_ref<s32>(words[ClampIndex(indices[0], last)]).fetch_add(ValueAt(values, 0));
			for (u32 i = 0; i < n; ++i)
				store(i, previous);
			return true;
		}
		ForEachChosen(conditions, n, [&](u32 i)
		{
			// Particles that share a word see each other's additions: from 10, values 3 and 4
			// return 10 and 13 if no other thread intervenes. The slot of a skipped particle is
			// not written.
			store(i, std::atomic_ref<s32>(words[ClampIndex(indices[i], last)]).fetch_add(ValueAt(values, i)));
		});
		return true;
	}
}
