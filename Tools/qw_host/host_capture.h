// The triangles of one frame, as the host's batch drawers hand them to its
// software rasteriser.
//
// A frame is a list of batches and an ordered list of draw calls. A batch owns
// the buffers a drawer fills: 32-bit indices, float3 positions and, when asked
// for, a float4 straight-alpha colour per vertex (without one every vertex is
// opaque white). Its indices count from the batch's own first vertex, as they
// would in a mesh of its own. A draw call names a batch and a range of its
// indices, whole triangles; the rasteriser draws the calls in the order they
// were added and each call's triangles in index order.
//
// A drawer's steps map onto it like this: allocating buffers is `AddBatch`
// (with the drawer's total vertex and index counts), mapping them is
// `Indices` / `Positions` / `Colors` of that batch, emitting a draw call is
// `AddDrawCall`. A batch's buffers stay where they are until `Clear`, so
// worker threads may keep writing into one batch while the next is added;
// adding batches and draw calls is not synchronised.
#pragma once

#include "kr_containers_array.h"
#include "mt_vector.h"

namespace QwHost
{
	using namespace Flarewisp;

	struct SCaptureDrawCall
	{
		u32		m_Batch;
		u32		m_FirstIndex;		// into the batch's indices
		u32		m_IndexCount;		// a multiple of 3
	};

	class CTriangleCapture
	{
	public:
		// A new batch of `vertexCount` vertices and `indexCount` indices; the
		// drawer writes its buffers whole (they may hold an earlier frame's
		// values). kInvalidIndex when out of memory: nothing is added then, and
		// OutOfMemory says so.
		u32		AddBatch(u32 vertexCount, u32 indexCount, bool withColors);

		u32		BatchCount() const { return m_BatchCount; }
		// Empty views for a batch that does not exist (and Colors for a batch
		// without colours).
		TMemoryView<u32>			Indices(u32 batch);
		TMemoryView<CFloat3>		Positions(u32 batch);
		TMemoryView<CFloat4>		Colors(u32 batch);
		TMemoryView<const u32>		Indices(u32 batch) const { return const_cast<CTriangleCapture*>(this)->Indices(batch); }
		TMemoryView<const CFloat3>	Positions(u32 batch) const { return const_cast<CTriangleCapture*>(this)->Positions(batch); }
		TMemoryView<const CFloat4>	Colors(u32 batch) const { return const_cast<CTriangleCapture*>(this)->Colors(batch); }

		// False (and nothing added) for an unknown batch, a range outside the
		// batch's indices, a count that is not whole triangles, or out of memory.
		bool	AddDrawCall(u32 batch, u32 firstIndex, u32 indexCount);
		TMemoryView<const SCaptureDrawCall>	DrawCalls() const { return m_DrawCalls.View(); }

		// Drops every batch and draw call; the buffers are kept for the next frame.
		void	Clear();

		// A batch or draw call of the frame could not be had for lack of
		// memory (since Clear): the frame misses what it would have drawn.
		bool	OutOfMemory() const { return m_OutOfMemory; }

	private:
		struct SBatch
		{
			TArray<u32>		m_Indices;
			TArray<CFloat3>	m_Positions;
			TArray<CFloat4>	m_Colors;
		};

		TArray<SBatch>				m_Batches;		// the first m_BatchCount are this frame's
		u32							m_BatchCount = 0;
		TArray<SCaptureDrawCall>	m_DrawCalls;
		bool						m_OutOfMemory = false;
	};
}
