// Mesh shape queries: closest points through the mesh's projection structure
// and kd-tree in the scaled shape space, the distance field, parametric
// coordinates of closest points, and ray packets through the mesh's tree.
#include "ge_shape_mesh.h"
#include "ge_mesh_projection.h"
#include "ge_mesh_kdtree.h"
#include "shapes_raytrace.h"

#include <cmath>

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		// The caller's transform with rows 0-2 scaled by the shape's scale.
		CFloat4x4	ScaledTransform(const CFloat4x4 &t, const CFloat3 &scale)
		{
			// Row 3, the translation, is copied unchanged, so the scale acts along the shape's own
			// axes before the caller's rotation and leaves the origin where it was.
			CFloat4x4	s = t;
			for (u32 r = 0; r < 3; ++r)
				s[r] = t[r] * scale[r];
			return s;
		}

		// One closest-point query in the shape's space: the world offset, its
		// local form and the structure's answer; false leaves outputs alone.
		struct SProjector
		{
			// Held by reference, so the matrix given to the constructor must outlive the
			// projector; the methods below keep it in a local declared earlier.
			const CFloat4x4			&m_T;
			// Taken from the scaled matrix, so it undoes the shape's scale as well as the caller's
			// transform. Computed once and reused for each point of a call.
			const SInverse3			m_Inverse;
			const CMeshProjection	&m_Projection;
			const CMeshKdTree		&m_Tree;

			SProjector(const CFloat4x4 &t, const CMeshProjection &projection, const CMeshKdTree &tree) : m_T(t), m_Inverse(t), m_Projection(projection), m_Tree(tree) {}

			bool	Query(const CFloat3 &p, CFloat3 &outLocal, CFloat3 &outWorldOffset, CMeshProjection::SResult &r) const
			{
				float	local[3];
				const float	v[3] = { p.x() - m_Inverse.t[0], p.y() - m_Inverse.t[1], p.z() - m_Inverse.t[2] };
				for (u32 k = 0; k < 3; ++k)
					local[k] = (v[0] * m_Inverse.c[k][0] + v[1] * m_Inverse.c[k][1]) + v[2] * m_Inverse.c[k][2];
				// Reset comes first so that the values set after it are the ones Project receives:
				// an infinite distance puts no finite limit on the search.
				r.Reset();
				r.m_Offset = CFloat4(INFINITY);
				r.m_Normal = CFloat4(1.0f, 0.0f, 0.0f, 0.0f);
				r.m_DistanceSq = CFloat4(INFINITY);
				if (!m_Projection.Project(m_Tree, r, CFloat4(local[0], local[1], local[2], 1.0f)))
					return false;
				outLocal = CFloat3(local[0], local[1], local[2]);
				// The offset is a local vector from the query point to the surface. It goes to
				// world through rows 0-2 only, because a vector takes no translation: with a scale
				// of 2 and no rotation, (1, 0, 0) becomes (2, 0, 0).
				const CFloat3	d = r.m_Offset.xyzRef();
				outWorldOffset = (m_T[0].xyzRef() * d.x() + m_T[1].xyzRef() * d.y()) + m_T[2].xyzRef() * d.z();
				return true;
			}
		};
	}

	// Structures attached to the shape win over the mesh's own, which are built on demand, so a
	// first query can cost much more than later ones. The two pointers may be written even when
	// this returns false; outScaled is written only on success.
	bool	CShapeDescriptor_Mesh::_ProjectionSetup(const CFloat4x4 &transform, CFloat4x4 &outScaled, const CMeshProjection *&outProjection, const CMeshKdTree *&outTree) const
	{
		// The tree first: the mesh's projection structure is built over it.
		CMeshNew	*mesh = m_Mesh.Get();
		outTree = m_KdTree;
		if (outTree == nullptr && mesh != nullptr)
		{
			mesh->SetupRuntimeStructs(false, true);
			outTree = mesh->KdTree();
		}
		outProjection = m_ProjectionStruct;
		if (outProjection == nullptr && mesh != nullptr)
			outProjection = mesh->SetupProjectionAccel();
		if (outProjection == nullptr || outTree == nullptr)
			return false;
		outScaled = ScaledTransform(transform, m_Scale);
		return true;
	}

	// The output count drives the loop, so positions must hold at least as many entries. A point
	// without an answer keeps its old output, and the call still returns true.
	bool	CShapeDescriptor_Mesh::Project(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &out) const
	{
		QW_SHAPE_SCOPE("Project");
		CFloat4x4	t;
		const CMeshProjection	*projection;
		const CMeshKdTree		*tree;
		if (!_ProjectionSetup(transform, t, projection, tree))
			return false;
		const SProjector	projector(t, *projection, *tree);
		for (u32 i = 0; i < out.Count(); ++i)
		{
			CFloat3	local, D;
			CMeshProjection::SResult	r;
			// xyz leads from the point to the surface in world space and w is its length: an
			// offset of (3, 0, 4) is stored with w = 5.
			if (projector.Query(positions[i], local, D, r))
				out[i] = CFloat4(D, D.Length());
		}
		return true;
	}

	bool	CShapeDescriptor_Mesh::DistanceField(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<float> &out) const
	{
		QW_SHAPE_SCOPE("DistanceField");
		CFloat4x4	t;
		const CMeshProjection	*projection;
		const CMeshKdTree		*tree;
		// Unlike Project, this needs the mesh itself; attached structures alone are not enough.
		if (m_Mesh == nullptr || !_ProjectionSetup(transform, t, projection, tree))
			return false;
		const SProjector	projector(t, *projection, *tree);
		for (u32 i = 0; i < out.Count(); ++i)
		{
			CFloat3	local, D;
			CMeshProjection::SResult	r;
			if (!projector.Query(positions[i], local, D, r))
				continue;
			// The sign is decided in local space, the length in world space. With a surface at x =
			// 1 whose normal is +x, a point at x = 3 has d = (-2, 0, 0) and gets -2, while one at
			// x = 0 has d = (1, 0, 0) and gets +1. So the side the normal faces is negative.
			const CFloat3	d = r.m_Offset.xyzRef(), n = r.m_Normal.xyzRef();
			const float		side = (d.x() * n.x() + d.y() * n.y()) + d.z() * n.z();
			const float		len = D.Length();
			out[i] = side < 0.0f ? -len : len;
		}
		return true;
	}

	bool	CShapeDescriptor_Mesh::_ProjectImpl(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		QW_SHAPE_SCOPE("_ProjectImpl");
		CFloat4x4	t;
		const CMeshProjection	*projection;
		const CMeshKdTree		*tree;
		if (!_ProjectionSetup(transform, t, projection, tree))
			return false;
		const SProjector	projector(t, *projection, *tree);
		// An empty view, as ProjectParametricCoords passes, turns the offsets off. The loop below
		// follows the count of outPCoords, so a shorter projection view is checked again per
		// point.
		const bool	withProjection = outProjection.Data() != nullptr && outProjection.Count() != 0 && outProjection.Stride() != 0;
		const bool	strips = m_SamplingView.m_PrimitiveMode == 0;
		for (u32 i = 0; i < outPCoords.Count(); ++i)
		{
			CFloat3	local, D;
			CMeshProjection::SResult	r;
			if (!projector.Query(positions[i], local, D, r))
				continue;
			if (withProjection && i < outProjection.Count())
				outProjection[i] = CFloat4(D, D.Length());
			const u32	tri = r.m_Triangle.x();
			// Guards the two table reads below. The offset has already been written by then, so a
			// point can get an offset while its PCoords stay as they were.
			if (tri >= projection->TriangleCount())
				continue;
			// Weights of corners A and B of the closest point X: w = X - C,
			// u = A - C, v = B - C, with the triangle's stored 2 x 2 terms.
			const CMeshProjection::STriangle	&rows = projection->Triangles()[tri];
			const CFloat4	&terms = projection->BarycentricTerms()[tri];
			const CFloat3	x = local + r.m_Offset.xyzRef();
			// Each stored row holds one coordinate of the three corners, so a corner is gathered
			// down the rows: A from the x lanes, B from y, C from z.
			const CFloat3	a(rows.m_Rows[0].x(), rows.m_Rows[1].x(), rows.m_Rows[2].x());
			const CFloat3	b(rows.m_Rows[0].y(), rows.m_Rows[1].y(), rows.m_Rows[2].y());
			const CFloat3	c(rows.m_Rows[0].z(), rows.m_Rows[1].z(), rows.m_Rows[2].z());
			const CFloat3	u = a - c, v = b - c, w = x - c;
			const float	wu = (w.x() * u.x() + w.y() * u.y()) + w.z() * u.z();
			const float	wv = (w.x() * v.x() + w.y() * v.y()) + w.z() * v.z();
			// Cramer's rule, with terms holding 1/det, v.v, u.v and u.u. For u = (1, 0, 0), v =
			// (0, 1, 0) and w = (0.25, 0.5, 0) the terms are (1, 1, 0, 1), giving wa = 0.25 and wb
			// = 0.5; C has the remaining 0.25.
			const float	wa = (wu * terms.y() - terms.z() * wv) * terms.x();
			const float	wb = (wv * terms.w() - terms.z() * wu) * terms.x();
			// The first word is an integer, not a float value: triangle 5 is stored as 5 in strip
			// mode and as 15 otherwise. Copying raw bytes keeps its bits intact.
			u32	words[3] = { strips ? tri : tri * 3, FloatBits(wa), FloatBits(wb) };
			memcpy(&outPCoords[i], words, 12);
		}
		return true;
	}

	bool	CShapeDescriptor_Mesh::ProjectParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		return _ProjectImpl(transform, positions, TStridedMemoryView<SShapeProjection>(), outPCoords);
	}

	bool	CShapeDescriptor_Mesh::ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		return _ProjectImpl(transform, positions, outProjection, outPCoords);
	}

	void	CShapeDescriptor_Mesh::RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		RayTracePacket(transform, packet, results, false);
	}

	void	CShapeDescriptor_Mesh::RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results, bool twoSided) const
	{
		QW_SHAPE_SCOPE_YELLOW("RayTracePacket");
		if (m_Mesh == nullptr)
			return;
		const CFloat4x4	t = ScaledTransform(transform, m_Scale);
		CFloat4x4	inverse;
		CFloat4x4::Inverse(t, inverse);
		// Hits name the default hit object; the first tags are not the shape's.
		SRayTraceResults	r = results;
		// Cleared on a copy, so the caller's struct keeps its pointer, while hits still land in
		// the caller's arrays through the other pointers.
		r.m_FirstTags = nullptr;
		m_Mesh->Trace(twoSided ? 4u : 0u, packet, r, &t[0], &inverse, 0, kShapeDefaultHitObject);
	}
}
