// CMeshProjection: approximate closest points on a mesh's surface. A search
// box grows around the (clamped) query point until it touches a non-empty
// kd-tree leaf; the best triangle of the leaves that box touches wins.
//
// Per triangle (corners A, B, C in index order, centroid G) six four-lane
// rows: (A, B, C, G) per axis, then (mAB, mBC, mCA, n) per axis with n =
// normalize((B - A) x (A - C)) and the m the in-plane edge normals pointing
// out. The found point is where the segment from G to the in-plane projection
// of the query crosses the border (or that projection when inside).
//
// Barycentric terms per triangle: (1 / (d00 d11 - d01^2), d11, d01, d00) with
// u = A - C, v = B - C, d00 = u.u, d01 = u.v, d11 = v.v; for X on the triangle
// and w = X - C: weight A = (w.u d11 - d01 w.v) x first term, weight B =
// (w.v d00 - d01 w.u) x first term, weight C = 1 - both.
//
// Project only reads; any number may run at once on one projection and tree.
#pragma once

#include "ge_mesh.h"
#include "ge_mesh_kdtree.h"

namespace Flarewisp
{
	class alignas(16) CMeshProjection
	{
	public:
		struct alignas(16) STriangle
		{
			CFloat4	m_Rows[6];
		};

		struct alignas(16) SResult
		{
			CFloat4	m_DistanceSq;		// all lanes equal; set large before a query
			CFloat4	m_Offset;			// query point to found point (xyz)
			CFloat4	m_Normal;			// plane normal n of the found triangle
			CUint4	m_Triangle;			// four equal numbers; 0xFFFFFFFF before a query

			void	Reset() { m_DistanceSq = CFloat4(3.4e38f); m_Offset = CFloat4(0.0f); m_Normal = CFloat4(0.0f); m_Triangle = CUint4(0xFFFFFFFFu); }
		};

		// (initial half-size, first step) as fractions of the box's largest
		// extent, and the growth factor.
		static CFloat3	DefaultSettings() { return CFloat3(0.002f, 0.004f, 1.0f); }

		CMeshProjection();
		~CMeshProjection();
		CMeshProjection(const CMeshProjection &) = delete;
		CMeshProjection	&operator=(const CMeshProjection &) = delete;

		// From a mesh and its tree (as the mesh has it) and from raw data with
		// an explicit box. False without a valid tree, under 3 indices, without
		// float3 positions, or when an array cannot be allocated.
		bool	Setup(const CMeshNew &mesh, const CFloat3 &settings);
		bool	Setup(u32 primitive, u32 indexSize, u32 indexCount, const void *indices,
					  const TStridedMemoryView<const CFloat3> &positions, const CAABB &box, const CFloat3 &settings);

		// The box follows the frame; the rows are rebuilt from the (already
		// converted) positions.
		template<typename TFrame>
		void	ConvertToCoordinateSystem(const TFrame &from, const TFrame &to, u32 primitive, u32 indexSize, u32 indexCount,
										  const void *indices, const TStridedMemoryView<const CFloat3> &positions);
		template<typename TFrame>
		void	ConvertToCoordinateSystem(const TFrame &from, const TFrame &to, const CMeshNew &mesh);

		// False for a non-finite point, when no box within the limit touches a
		// non-empty leaf, or when no triangle was taken. Distances are from the
		// unclamped point.
		bool	Project(const CMeshKdTree &tree, SResult &result, const CFloat4 &point) const;

		const CFloat4	&SearchVector() const { return m_Search; }
		u32				IterationLimit() const { return m_IterationLimit; }
		u32				TriangleCount() const { return m_TriangleCount; }
		const STriangle	*Triangles() const { return m_Triangles; }
		const CFloat4	*BarycentricTerms() const { return m_Barycentric; }
		CAABB			Box() const { return CAABB(m_BoxMin.xyzRef(), m_BoxMax.xyzRef()); }

	private:
		bool	_UpdateMesh(u32 primitive, u32 indexSize, u32 indexCount, const void *indices, const TStridedMemoryView<const CFloat3> &positions);
		void	_SetupSearch(const CFloat3 &settings, const CAABB &box);

		CFloat4		m_Search;
		CFloat4		m_BoxMin;
		CFloat4		m_BoxMax;
		u32			m_IterationLimit = 0;
		u32			m_TriangleCount = 0;
		STriangle	*m_Triangles = nullptr;		// 64-byte aligned
		CFloat4		*m_Barycentric = nullptr;	// 64-byte aligned
	};
}
