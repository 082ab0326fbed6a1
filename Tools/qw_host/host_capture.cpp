/*
 * Keeps one frame's triangles in batch slots that later frames reuse. AddBatch claims the slot at
 * m_BatchCount, and the views and AddDrawCall accept only batches below that count. Clear just
 * resets the count.
 */
#include "host_capture.h"

namespace QwHost
{
	u32		CTriangleCapture::AddBatch(u32 vertexCount, u32 indexCount, bool withColors)
	{
		// The array grows only when every slot is taken: after a frame of five batches and a
		// Clear, the next five calls reuse slots 0 to 4.
		if (m_BatchCount == m_Batches.Count() && m_Batches.Emplace() == kInvalidIndex)
		{
			m_OutOfMemory = true;
			return kInvalidIndex;
		}
		SBatch	&batch = m_Batches[m_BatchCount];
		if (!batch.m_Indices.Resize(indexCount) ||
			!batch.m_Positions.Resize(vertexCount) ||
			!batch.m_Colors.Resize(withColors ? vertexCount : 0))
		{
			m_OutOfMemory = true;
			return kInvalidIndex;	// the slot stays free for the next frame's batches
		}
		return m_BatchCount++;
	}

	TMemoryView<u32>	CTriangleCapture::Indices(u32 batch)
	{
		return batch < m_BatchCount ? m_Batches[batch].m_Indices.View() : TMemoryView<u32>();
	}

	TMemoryView<CFloat3>	CTriangleCapture::Positions(u32 batch)
	{
		return batch < m_BatchCount ? m_Batches[batch].m_Positions.View() : TMemoryView<CFloat3>();
	}

	TMemoryView<CFloat4>	CTriangleCapture::Colors(u32 batch)
	{
		return batch < m_BatchCount ? m_Batches[batch].m_Colors.View() : TMemoryView<CFloat4>();
	}

	bool	CTriangleCapture::AddDrawCall(u32 batch, u32 firstIndex, u32 indexCount)
	{
		if (batch >= m_BatchCount || indexCount % 3 != 0)
			return false;
		const u32	available = m_Batches[batch].m_Indices.Count();
		// Subtracting after the first test avoids a u32 sum that could wrap: with 12 indices, a
		// start of 6 and a count of 9 fail because 9 > 6.
		if (firstIndex > available || indexCount > available - firstIndex)
			return false;
		if (m_DrawCalls.PushBack(SCaptureDrawCall{ batch, firstIndex, indexCount }) != kInvalidIndex)
			return true;
		m_OutOfMemory = true;
		return false;
	}

	void	CTriangleCapture::Clear()
	{
		m_BatchCount = 0;
		m_DrawCalls.Clear();
		m_OutOfMemory = false;
	}
}
