// Shared helpers of the kd-tree sources: index reading, triangle counts and
// corners, the whole-tree check and the node conversion.
#pragma once

#include "ge_mesh_kdtree.h"

namespace Flarewisp
{
	namespace KdTreeInternal
	{
		constexpr u32	kFormat_F32x3 = 30;

		struct SIndexReader
		{
			const void	*m_Data;
			bool		m_16Bit;
			u32	operator[](u32 i) const
			{
				return m_16Bit ? static_cast<const u16*>(m_Data)[i] : static_cast<const u32*>(m_Data)[i];
			}
		};

		inline u32	TriangleCount(u32 primitive, u32 indexCount)
		{
			if (indexCount < 3)
				return 0;
			if (primitive == CMeshIStream::TriangleStrip)
				return indexCount - 2;
			if (primitive == CMeshIStream::TriangleList)
				return indexCount / 3;
			return 0;
		}

		// The vertex indices a triangle's record is built from: index order,
		// except odd strip triangles (i, i+2, i+1) so that a strip's front faces
		// one way.
		inline void	RecordCorners(u32 primitive, const SIndexReader &idx, u32 t, u32 out[3])
		{
			if (primitive == CMeshIStream::TriangleStrip)
			{
				out[0] = idx[t];
				out[1] = idx[t + ((t & 1) ? 2 : 1)];
				out[2] = idx[t + ((t & 1) ? 1 : 2)];
			}
			else
			{
				out[0] = idx[3 * t];
				out[1] = idx[3 * t + 1];
				out[2] = idx[3 * t + 2];
			}
		}

		// Swaps a hit's (u, v) back into index order for odd strip triangles.
		inline bool	SwapsUV(const CMeshIStream *is, u32 t)
		{
			return is != nullptr && is->Primitive() == CMeshIStream::TriangleStrip && (t & 1) != 0;
		}

		inline TStridedMemoryView<const CFloat3>	AsFloat3(const TStridedMemoryView<const u8> &v)
		{
			return TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(v.Data()), v.Count(), v.Stride());
		}

		bool	CheckTree(const CMeshKdTree::SNode *nodes, u32 nodeCount, const u32 *leaves, u32 leafCount, u32 triangleCount);
		bool	ConvertNodes(const CFloat4x4 &transition, const CMeshKdTree::SNode *src, CMeshKdTree::SNode *dst, u32 count);
	}
}
