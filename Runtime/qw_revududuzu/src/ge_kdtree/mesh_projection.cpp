// Closest-point projection onto a mesh through its kd-tree: four-lane
// triangle rows, the growing search box and the leaf callback.
#include "ge_mesh_projection.h"
#include "kdtree_internal.h"

#include <math.h>

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "mt_simd_sse2.h"
#include "mt_vector_ops.h"

namespace Flarewisp
{
	namespace
	{
		using namespace SIMD;

		// Finds the offset from a point to the mesh surface, using rows precomputed for each
		// triangle. Setup() checks the indices, builds the rows in _UpdateMesh() and derives the
		// search sizes in _SetupSearch(); Project() relies on both. It grows a box around the
		// point and passes this functor to QueryBox(), which supplies triangle numbers, while
		// m_Result carries the best candidate from leaf to leaf. ConvertToCoordinateSystem()
		// converts the box and rebuilds the rows from the positions given.
		struct SProjectLeaf
		{
			const CMeshProjection::STriangle	*m_Triangles;
			u32									m_TriangleCount;
			CFloat4								m_Point;
			CMeshProjection::SResult			*m_Result;

			bool	operator()(u32 count, const u32 *numbers)
			{
				const Float4	px = Splat(m_Point.x()), py = Splat(m_Point.y()), pz = Splat(m_Point.z());
				const Float4	zero = Splat(0.0f);
				SResult			&r = *m_Result;
				for (u32 k = 0; k < count; ++k)
				{
					const u32	t = numbers[k];
					if (t >= m_TriangleCount)
						continue;
					if (k + 1 < count && numbers[k + 1] < m_TriangleCount)
						__builtin_prefetch(&m_Triangles[numbers[k + 1]]);
					const CFloat4	*rows = m_Triangles[t].m_Rows;
					// Lanes 0-2: P minus each corner; lane 3: P - G.
					const Float4	dx = Sub(px, Load(rows[0].Data()));
					const Float4	dy = Sub(py, Load(rows[1].Data()));
					const Float4	dz = Sub(pz, Load(rows[2].Data()));
					const Float4	mx = Load(rows[3].Data()), my = Load(rows[4].Data()), mz = Load(rows[5].Data());
					// Lanes 0-2: e_k = (P - corner_k).m_k; lane 3: q = dG.n.
					const Float4	e = Add(Add(Mul(dx, mx), Mul(dy, my)), Mul(dz, mz));
					const Float4	gx = Broadcast<3>(dx), gy = Broadcast<3>(dy), gz = Broadcast<3>(dz);
					// Lanes 0-2: f_k = dG.m_k.
					const Float4	f = Add(Add(Mul(gx, mx), Mul(gy, my)), Mul(gz, mz));
					// Edge normals point outward, so e < 0 is inside that edge and needs no move.
					// Otherwise e / f is the share of the way back to the centroid G at which the
					// edge line is met, and the largest share satisfies all three edges. For
					// corners (0,0,0), (3,0,0), (0,3,0) and P = (1,-1,2), G is (1,1,0), e = 1, f =
					// 2 and s is about 0.5.
					const Float4	s4 = Select(CmpLt(e, zero), zero, Mul(e, RcpEstimate(f)));
					alignas(16) float	sv[4], ev[4];
					Store(sv, s4);
					Store(ev, e);
					const float	q = ev[3];
					float	s = sv[0];
					s = sv[1] > s ? sv[1] : s;
					s = sv[2] > s ? sv[2] : s;
					const CFloat3	dGv(Lane0(gx), Lane0(gy), Lane0(gz));
					const CFloat3	n(rows[3].w(), rows[4].w(), rows[5].w());
					const CFloat3	inPlane = dGv - n * q;
					// In that example n is (0,0,-1), q is -2 and inPlane is (0,-2,0), so offset is
					// about (0,1,-2) and takes P to (1,0,0) on the first edge.
					const CFloat3	offset = -(inPlane * s + n * q);
					const float		d2 = offset.LengthSquared();
					// The incoming m_DistanceSq is the limit to beat; ties keep the earlier
					// triangle, and a NaN distance never wins.
					if (d2 < r.m_DistanceSq.x())
					{
						r.m_DistanceSq = CFloat4(d2);
						r.m_Offset = CFloat4(offset, 0.0f);
						r.m_Normal = CFloat4(n, 0.0f);
						r.m_Triangle = CUint4(t);
					}
				}
				return true;
			}
			typedef CMeshProjection::SResult	SResult;
		};

		CFloat3	SafeNormalize(const CFloat3 &v)
		{
			return v.Normalized();
		}
	}

	CMeshProjection::CMeshProjection()
	{
		QW_ASSERT((reinterpret_cast<uintptr_t>(&m_BoxMin) & 0xF) == 0);
	}

	CMeshProjection::~CMeshProjection()
	{
		Mem::_RawFree(m_Triangles);
		Mem::_RawFree(m_Barycentric);
	}

	// The old rows go first, so a failure leaves m_TriangleCount at 0. Anything but a strip is
	// read as a list: 8 indices give 6 strip triangles or 2 list triangles.
	bool	CMeshProjection::_UpdateMesh(u32 primitive, u32 indexSize, u32 indexCount, const void *indices, const TStridedMemoryView<const CFloat3> &positions)
	{
		const bool	strip = primitive == CMeshIStream::TriangleStrip;
		const u32	triangles = indexCount < 3 ? 0 : (strip ? indexCount - 2 : indexCount / 3);
		Mem::_RawFree(m_Triangles);
		Mem::_RawFree(m_Barycentric);
		m_Triangles = nullptr;
		m_Barycentric = nullptr;
		m_TriangleCount = 0;
		if (triangles == 0 || indices == nullptr)
			return false;
		const KdTreeInternal::SIndexReader	idx{ indices, indexSize == 2 };
		for (u32 i = 0; i < (strip ? indexCount : triangles * 3); ++i)
		{
			if (idx[i] >= positions.Count())
				return false;		// never follow an index beyond the vertices
		}
		m_Triangles = static_cast<STriangle*>(Mem::_RawAlloc(u64(triangles) * sizeof(STriangle), 64));
		m_Barycentric = static_cast<CFloat4*>(Mem::_RawAlloc(u64(triangles) * sizeof(CFloat4), 64));
		if (m_Triangles == nullptr || m_Barycentric == nullptr)
		{
			Mem::_RawFree(m_Triangles);
			Mem::_RawFree(m_Barycentric);
			m_Triangles = nullptr;
			m_Barycentric = nullptr;
			return false;
		}
		for (u32 t = 0; t < triangles; ++t)
		{
			const u32	first = strip ? t : 3 * t;
			const CFloat3	a = positions[idx[first]], b = positions[idx[first + 1]], c = positions[idx[first + 2]];
			const CFloat3	g = (a + b + c) * (1.0f / 3.0f);
			// n flips with the winding and the edge vectors do too, so mAB, mBC and mCA point out
			// of the triangle either way, as the leaf's sign test needs.
			const CFloat3	n = SafeNormalize(Cross(b - a, a - c));
			const CFloat3	mAB = SafeNormalize(Cross(n, b - a));
			const CFloat3	mBC = SafeNormalize(Cross(n, c - b));
			const CFloat3	mCA = SafeNormalize(Cross(n, a - c));
			STriangle	&s = m_Triangles[t];
			for (u32 k = 0; k < 3; ++k)
			{
				s.m_Rows[k] = CFloat4(a[k], b[k], c[k], g[k]);
				s.m_Rows[3 + k] = CFloat4(mAB[k], mBC[k], mCA[k], n[k]);
			}
			const CFloat3	u = a - c, v = b - c;
			const float	d00 = Dot(u, u), d01 = Dot(u, v), d11 = Dot(v, v);
			// Constants for solving the weights of a and b from a point relative to c. Corners
			// (0,0,0), (3,0,0), (0,3,0) give 1/81, 18, 9 and 9.
			m_Barycentric[t] = CFloat4(1.0f / (d00 * d11 - d01 * d01), d11, d01, d00);
		}
		m_TriangleCount = triangles;
		return true;
	}

	void	CMeshProjection::_SetupSearch(const CFloat3 &settings, const CAABB &box)
	{
		const CFloat3	ext = box.m_Max - box.m_Min;
		float	e = fabsf(ext.x());
		e = fabsf(ext.y()) > e ? fabsf(ext.y()) : e;
		e = fabsf(ext.z()) > e ? fabsf(ext.z()) : e;
		// Starting half-size, first step and growth factor of the search box. A longest side of 8
		// with settings (0.25, 0.125, 2) gives 2, 1 and 2; steps is then the square root of 8, so
		// the limit is 3 boxes.
		m_Search = CFloat4(settings.x() * e, settings.y() * e, settings.z(), 0.0f);
		m_BoxMin = CFloat4(box.m_Min, 0.0f);
		m_BoxMax = CFloat4(box.m_Max, 0.0f);
		const float	steps = powf(e / (settings.y() * e), 1.0f / settings.z());
		// A flat box (E = 0) gives NaN: one box size then.
		m_IterationLimit = steps >= 0.0f && steps < 4.0e9f ? u32(floorf(steps)) + 1 : 1;
	}

	bool	CMeshProjection::Setup(u32 primitive, u32 indexSize, u32 indexCount, const void *indices,
								   const TStridedMemoryView<const CFloat3> &positions, const CAABB &box, const CFloat3 &settings)
	{
		if (indexCount < 3 || positions.Data() == nullptr || positions.Count() == 0)
			return false;
		if (!_UpdateMesh(primitive, indexSize, indexCount, indices, positions))
			return false;
		_SetupSearch(settings, box);
		return true;
	}

	bool	CMeshProjection::Setup(const CMeshNew &mesh, const CFloat3 &settings)
	{
		const CMeshKdTree	*tree = mesh.KdTree();
		if (tree == nullptr || !tree->Valid())
			return false;
		const SMeshStreams	&s = mesh.Streams();
		const TStridedMemoryView<const u8>	p = s.BuiltinStream(VertexSemantic_Position, KdTreeInternal::kFormat_F32x3);
		return Setup(s.m_IStream.Primitive(), s.m_IStream.IndexSize(), s.m_IStream.Count(), s.m_IStream.RawData(),
					 KdTreeInternal::AsFloat3(p), tree->Bounds(), settings);
	}

	// The search sizes and iteration limit stay as they were; with too few indices or no
	// positions, so do the rows.
	template<typename TFrame>
	void	CMeshProjection::ConvertToCoordinateSystem(const TFrame &from, const TFrame &to, u32 primitive, u32 indexSize, u32 indexCount,
													   const void *indices, const TStridedMemoryView<const CFloat3> &positions)
	{
		QW_PROFILE_SCOPE("ConvertToCoordinateSystem");
		const CFloat3	a = CCoordinateFrame::TransposeVector(from, to, m_BoxMin.xyzRef());
		const CFloat3	b = CCoordinateFrame::TransposeVector(from, to, m_BoxMax.xyzRef());
		for (u32 k = 0; k < 3; ++k)
		{
			// A flipped axis reverses the corners: 1 and 3 become -1 and -3, stored as -3 and -1.
			m_BoxMin[k] = a[k] < b[k] ? a[k] : b[k];
			m_BoxMax[k] = a[k] < b[k] ? b[k] : a[k];
		}
		if (indexCount >= 3 && positions.Count() != 0)
			_UpdateMesh(primitive, indexSize, indexCount, indices, positions);
	}

	template<typename TFrame>
	void	CMeshProjection::ConvertToCoordinateSystem(const TFrame &from, const TFrame &to, const CMeshNew &mesh)
	{
		const SMeshStreams	&s = mesh.Streams();
		const TStridedMemoryView<const u8>	p = s.BuiltinStream(VertexSemantic_Position, KdTreeInternal::kFormat_F32x3);
		ConvertToCoordinateSystem(from, to, s.m_IStream.Primitive(), s.m_IStream.IndexSize(), s.m_IStream.Count(), s.m_IStream.RawData(), KdTreeInternal::AsFloat3(p));
	}

	// The template bodies live in this source file, so another frame type needs its own line here
	// to link.
	template void	CMeshProjection::ConvertToCoordinateSystem<ECoordinateFrame>(const ECoordinateFrame &, const ECoordinateFrame &, const CMeshNew &);
	template void	CMeshProjection::ConvertToCoordinateSystem<SAxisSystem>(const SAxisSystem &, const SAxisSystem &, const CMeshNew &);

	// result isn't reset here: the caller sets the distance limit and starts m_Triangle at
	// 0xFFFFFFFF, or an old number would count as a hit.
	bool	CMeshProjection::Project(const CMeshKdTree &tree, SResult &result, const CFloat4 &point) const
	{
		for (u32 k = 0; k < 4; ++k)
		{
			if (!isfinite(point[k]))
				return false;
		}
		CFloat3	pc;
		// Only the search centre is clamped, so a far point still searches at the mesh; distances
		// are measured from the point itself.
		for (u32 k = 0; k < 3; ++k)
		{
			const float	v = point[k] < m_BoxMin[k] ? m_BoxMin[k] : point[k];
			pc[k] = v > m_BoxMax[k] ? m_BoxMax[k] : v;
		}
		float	h = m_Search.x(), step = m_Search.y();
		const float	g = m_Search.z();
		SProjectLeaf	leaf{ m_Triangles, m_TriangleCount, point, &result };
		bool	touched = false;
		// The step grows before it is added, so sizes 2, 1 and 2 give half-sizes 2, 4 and 8. The
		// first box for which QueryBox() returns true ends the search.
		for (u32 k = 0; k < m_IterationLimit && !touched; ++k)
		{
			touched = CMeshKdTree::QueryBox(tree, leaf, pc - CFloat3(h), pc + CFloat3(h));
			step = step * g;
			h = h + step;
		}
		if (!touched)
			return false;
		return result.m_Triangle.x() != 0xFFFFFFFFu;
	}
}
