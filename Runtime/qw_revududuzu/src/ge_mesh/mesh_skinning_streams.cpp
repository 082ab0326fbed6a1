// Skinning streams: creation with the narrowest index width, copies and the
// weight checks.
#include "ge_skinning_streams.h"
#include "ge_revududuzu.h"

#include "kr_log.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Every vertex has count / vertices pairs without a table, kept in 8 bits.
		u8	MaxInfluences(u32 count, u32 vertexCount, u32 rangeCount)
		{
			// Build rejects a zero vertexCount before this division can run. Without a table, 12
			// weights over 3 vertices give 12 / 3 = 4.
			return rangeCount != 0 ? u8(rangeCount) : u8(count / vertexCount);
		}

		// A table made of a single 0 counts as no table. Build then passes an empty view on, and
		// the streams use the layout with a fixed number of pairs per vertex.
		bool	HasRangeTable(TMemoryView<const u32> ranges)
		{
			return ranges.Count() > 1 || (ranges.Count() == 1 && ranges[0] != 0);
		}

		// The shared steps of both creations: checks, allocation and copies of
		// one of the two index views.
		template<typename T>
		TSkinningStreams<T>	*Build(u32 vertexCount, TMemoryView<const float> weights, TMemoryView<const u32> ranges,
								   TMemoryView<const T> indices, TMemoryView<const u32> wideIndices)
		{
			// Callers fill one of the two index views and leave the other empty, so the sum is the
			// size of the one in use.
			const u32	indexCount = indices.Count() + wideIndices.Count();
			if (weights.Count() != indexCount)
			{
				CLog::Log(LogLevel_ErrorCritical, Revududuzu::MeshDeformersLogClass(),
						  "mismatching bone weights and indices count: %d / %d", weights.Count(), indexCount);
				return nullptr;
			}
			// These cases fail without a log. The zero vertex count must stop here because
			// MaxInfluences divides by it.
			if (weights.Data() == nullptr || weights.Empty() || vertexCount == 0)
				return nullptr;
			TSkinningStreams<T>	*streams = Mem::New<TSkinningStreams<T>>();
			if (streams == nullptr)
				return nullptr;
			if (!streams->_Store(vertexCount, weights, HasRangeTable(ranges) ? ranges : TMemoryView<const u32>(), indices, wideIndices))
			{
				// Nobody else has seen the object yet, so a partial store is released here and the
				// caller gets null.
				Mem::Delete(streams);
				return nullptr;
			}
			return streams;
		}
	}

	// Fills the owned arrays first and publishes them last, so a failed allocation returns false
	// before the public pointers are set.
	template<typename T>
	bool	TSkinningStreams<T>::_Store(u32 vertexCount, TMemoryView<const float> weights, TMemoryView<const u32> ranges,
									TMemoryView<const T> indices, TMemoryView<const u32> wideIndices)
	{
		if (!ranges.Empty() && !m_RangeArray.Copy(ranges))
			return false;
		const u32	count = weights.Count();
		if (!m_WeightArray.Resize(count) || !m_IndexArray.Resize(count))
			return false;
		memcpy(m_WeightArray.Data(), weights.Data(), u64(count) * sizeof(float));
		T	*out = m_IndexArray.Data();
		// Indices already of type T are copied as a block. Wide ones are narrowed one by one in
		// the loop below, which does nothing when that view is empty.
		if (!indices.Empty())
			memcpy(out, indices.Data(), u64(count) * sizeof(T));
		for (u32 i = 0; i < wideIndices.Count(); ++i)
			out[i] = T(wideIndices[i]);		// within the width: checked by the caller
		_Publish(vertexCount, MaxInfluences(count, vertexCount, m_RangeArray.Count()));
		return true;
	}

	// Mirrors the owned arrays into the plain pointers and counts that code without knowledge of T
	// reads, such as CheckWeights. It has to run after the last resize or copy, since it stores
	// the arrays' current addresses.
	template<typename T>
	void	TSkinningStreams<T>::_Publish(u32 vertexCount, u8 maxInfluences)
	{
		m_Weights = m_WeightArray.Data();
		m_Indices = m_IndexArray.Data();
		m_Count = m_WeightArray.Count();
		// Size of one index in bytes, 1 or 2, which tells readers of the untyped pointer how to
		// step through it.
		m_IndexSize = sizeof(T);
		m_VertexCount = vertexCount;
		m_MaxInfluences = maxInfluences;
		m_InfluenceRanges = m_RangeArray.Empty() ? nullptr : m_RangeArray.Data();
		m_InfluenceRangeCount = m_RangeArray.Count();
	}

	// The indices already have the final width, so they are copied as given, with no scan for the
	// largest bone.
	template<typename T>
	TSkinningStreams<T>	*TSkinningStreams<T>::Create(u32 vertexCount, TMemoryView<const float> weights, TMemoryView<const T> boneIndices,
													 TMemoryView<const u32> influenceRanges)
	{
		return Build<T>(vertexCount, weights, influenceRanges, boneIndices, TMemoryView<const u32>());
	}

	template<typename T>
	CBaseSkinningStreams	*TSkinningStreams<T>::Clone() const
	{
		TSkinningStreams	*copy = Mem::New<TSkinningStreams>();
		if (copy == nullptr)
			return nullptr;
		// Each array is copied in full. If one copy fails, the whole clone is dropped.
		if (!copy->m_WeightArray.Copy(m_WeightArray.View()) ||
			!copy->m_IndexArray.Copy(m_IndexArray.View()) ||
			!copy->m_RangeArray.Copy(m_RangeArray.View()))
		{
			Mem::Delete(copy);
			return nullptr;
		}
		// Publishing on the copy points it at its own arrays. Taking over the source's pointers
		// would leave them dangling once the source is destroyed.
		copy->_Publish(m_VertexCount, m_MaxInfluences);
		return copy;
	}

	// The member definitions live in this source file, so other files can link only against the
	// widths instantiated here.
	template class TSkinningStreams<u8>;
	template class TSkinningStreams<u16>;

	//----------------------------------------------------------------------------

	CBaseSkinningStreams	*CBaseSkinningStreams::Create(u32 vertexCount, TMemoryView<const float> weights, TMemoryView<const u32> boneIndices,
													  TMemoryView<const u32> influenceRanges, u32 largestBoneIndex)
	{
		// The true maximum is computed even when the caller supplies one, because the width check
		// below compares the two.
		u32	computed = 0;
		for (u32 index : boneIndices)
			computed = index > computed ? index : computed;
		// Zero stands for "not given" and falls back to the computed maximum. A mesh bound only to
		// bone 0 gives zero both ways and uses 8 bits.
		const u32	largest = largestBoneIndex != 0 ? largestBoneIndex : computed;
		if (largest > 0xFFFF)
		{
			CLog::Log(LogLevel_Error, Revududuzu::MeshDeformersLogClass(),
					  "mesh has more than 65536 bones: %d (%08X) max referenced bone index (actual computed max = %d (%08X))",
					  largest, largest, computed, computed);
			return nullptr;
		}
		// The given largest index chooses the width and is otherwise trusted: an
		// index above it that still fits is stored as it is. One that does not
		// fit would lose its high bits and bind its vertices to another bone.
		const u32	widest = largest <= 0xFF ? 0xFFu : 0xFFFFu;
		// With 200 given and 300 found, widest is 255 and the mesh is refused, since 300 cut to 8
		// bits would become 44. With 200 given and 250 found, the indices are stored in 8 bits.
		if (computed > widest)
		{
			CLog::Log(LogLevel_Error, Revududuzu::MeshDeformersLogClass(),
					  "bone index %u does not fit the %u-bit indices of the given largest bone index %u: skinning refused",
					  computed, widest == 0xFF ? 8u : 16u, largest);
			return nullptr;
		}
		if (largest <= 0xFF)
			return Build<u8>(vertexCount, weights, influenceRanges, TMemoryView<const u8>(), boneIndices);
		return Build<u16>(vertexCount, weights, influenceRanges, TMemoryView<const u16>(), boneIndices);
	}

	void	CBaseSkinningStreams::CheckWeights(u32 &outUnsortedCount, u32 &outNotNormalizedCount, float tolerance) const
	{
		outUnsortedCount = 0;
		outNotNormalizedCount = 0;
		// With a range table the number of pairs differs from the fixed stride used below, so
		// nothing is checked and both counts stay zero.
		if (m_InfluenceRangeCount != 0)
			return;
		// At least one pair per vertex keeps the division valid. With 10 weights and n = 4, only
		// 10 / 4 = 2 vertices are examined, even if m_VertexCount is 3.
		const u32	n = m_MaxInfluences > 1 ? m_MaxInfluences : 1;
		// Only vertices whose pairs all lie within the arrays.
		const u64	vertices = u64(m_Count) / n < m_VertexCount ? u64(m_Count) / n : m_VertexCount;
		for (u64 v = 0; v < vertices; ++v)
		{
			const float	*w = m_Weights + v * n;
			bool	unsorted = false;
			float	sum = w[0];
			for (u32 k = 1; k < n; ++k)
			{
				// Sorted means descending, and equal neighbours pass. Weights 0.5, 0.2, 0.3 are
				// unsorted because 0.3 follows 0.2.
				unsorted |= w[k] > w[k - 1];
				sum += w[k];
			}
			// A vertex adds at most one to each count, however many of its pairs are out of order.
			outUnsortedCount += unsorted ? 1 : 0;
			outNotNormalizedCount += std::fabs(sum - 1.0f) > tolerance ? 1 : 0;
		}
	}
}
