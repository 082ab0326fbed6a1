// Skinning streams: the bone influences of a skinned mesh, for every vertex a
// number of (bone index, weight) pairs.
//
// CBaseSkinningStreams is what the skinning reads: two parallel arrays of
// m_Count weights and bone indices (m_IndexSize bytes each: 1 when every bone
// index fits 8 bits, 2 when it fits 16), the vertex count, the largest number
// of influences of a vertex and an optional table of influence ranges.
// TSkinningStreams<u8> and TSkinningStreams<u16> own the storage (64-byte
// aligned weights and indices for the SIMD kernels).
//
// Influence ranges: vertices are ordered by ascending influence count; entry
// k is the first vertex with k + 1 influences (vertices before entry 0 have
// none, vertices from the last entry on have m_InfluenceRangeCount). The
// pairs of the vertices follow one another in vertex order. Without a table
// every vertex has m_MaxInfluences pairs and vertex v starts at pair
// v * m_MaxInfluences. A table of one entry holding 0 counts as no table.
//
// Objects are built once, never changed, read from any number of threads,
// and destroyed through Mem::Delete. Failures are logged under
// "Revududuzu|MeshDeformers" and give null.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	class CBaseSkinningStreams
	{
	public:
		virtual ~CBaseSkinningStreams() = default;
		CBaseSkinningStreams(const CBaseSkinningStreams &) = delete;
		CBaseSkinningStreams	&operator=(const CBaseSkinningStreams &) = delete;

		// A copy of the same index width, owned by the caller; null without memory.
		virtual CBaseSkinningStreams	*Clone() const = 0;
		// Bytes of index data: m_Count * m_IndexSize.
		virtual u32						IndexDataSize() const { return m_Count * m_IndexSize; }

		// Copies with the indices narrowed to the smallest width that holds
		// `largestBoneIndex` (0: the largest index of the view). Null (logged)
		// past 65535 bones, when the given largest index is below an index of
		// the view (indices are never cut), when weights and indices differ in
		// count; null without a message for empty weights, a vertex count of 0
		// or a failed allocation.
		static CBaseSkinningStreams	*Create(u32 vertexCount, TMemoryView<const float> weights, TMemoryView<const u32> boneIndices,
											TMemoryView<const u32> influenceRanges, u32 largestBoneIndex);

		// Without an influence table: counts the vertices whose weights are not
		// in descending order and those whose weights do not sum to 1 within
		// `tolerance`. Both are 0 when the table exists.
		void	CheckWeights(u32 &outUnsortedCount, u32 &outNotNormalizedCount, float tolerance) const;

		TMemoryView<const u32>	InfluenceRanges() const { return TMemoryView<const u32>(m_InfluenceRanges, m_InfluenceRangeCount); }
		const u8				*IndexData() const { return static_cast<const u8*>(m_Indices); }

		// Read-only once built.
		const float		*m_Weights = nullptr;
		const void		*m_Indices = nullptr;
		u32				m_Count = 0;
		u32				m_IndexSize = 0;
		u32				m_VertexCount = 0;
		u8				m_MaxInfluences = 0;
		const u32		*m_InfluenceRanges = nullptr;
		u32				m_InfluenceRangeCount = 0;

	protected:
		CBaseSkinningStreams() = default;
	};

	template<typename T>
	class TSkinningStreams : public CBaseSkinningStreams
	{
		static_assert(sizeof(T) == 1 || sizeof(T) == 2, "bone indices are 8 or 16 bits");
	public:
		typedef TArray<T, TArrayStaticController<64>>		CIndexArray;
		typedef TArray<float, TArrayStaticController<64>>	CWeightArray;

		// Copies; null (logged) when weights and indices differ in count, null
		// without a message for empty weights, a vertex count of 0 or a failed
		// allocation.
		static TSkinningStreams	*Create(u32 vertexCount, TMemoryView<const float> weights, TMemoryView<const T> boneIndices,
										TMemoryView<const u32> influenceRanges);

		CBaseSkinningStreams	*Clone() const override;

		TMemoryView<const T>	Indices() const { return m_IndexArray.View(); }

		TSkinningStreams() { m_IndexSize = sizeof(T); }

		// Creation's storage step: copies the weights, the ranges (empty for no
		// table) and the indices of one of the two views, wide ones narrowed.
		bool	_Store(u32 vertexCount, TMemoryView<const float> weights, TMemoryView<const u32> ranges,
					   TMemoryView<const T> indices, TMemoryView<const u32> wideIndices);

	private:
		void	_Publish(u32 vertexCount, u8 maxInfluences);

		CIndexArray		m_IndexArray;
		CWeightArray	m_WeightArray;
		TArray<u32>		m_RangeArray;
	};

	extern template class TSkinningStreams<u8>;
	extern template class TSkinningStreams<u16>;
}
