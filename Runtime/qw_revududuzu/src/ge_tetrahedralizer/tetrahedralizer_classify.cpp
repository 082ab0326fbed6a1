// Classification and removal: a tetrahedron is inside when the sum over the
// mesh's triangles of (sign of the side its centroid lies on) x (spread of
// the triangle seen from the centroid) / (distance + epsilon) is positive;
// outside ones and those touching the enclosing box are removed.
#include "tetrahedralizer_internal.h"

#include "kr_log.h"

namespace Flarewisp
{
	using namespace Tetrahedralizer;

	namespace
	{
		// Distance to a segment (unit direction, length) from the point that
		// lies d away from the segment's start.
		double	SegmentDistance(const STetraPoint &d, const STetraPoint &dir, double length)
		{
			double	t = Dot(d, dir);
			// Clamping keeps the nearest point on the segment: with length 2, a projection of 3
			// becomes 2 and the distance is taken to the end point.
			t = t < 0.0 ? 0.0 : t > length ? length : t;
			return sqrt(LengthSq(Sub(Scale(dir, t), d)));
		}
	}

	// Ors a flag into the record and clears none; free records are left untouched.
	void	CTetrahedralizer::_Classify(u32 index, TMemoryView<const STriangleTerms> triangles)
	{
		STetrahedron	&t = m_Pool[index];
		if (t.Free())
			return;
		if (triangles.Count() == 0)
		{
			t.m_Flags |= STetrahedron::Flag_Exterior;
			return;
		}
		const STetraPoint	*points = m_Points.Data();
		const STetraPoint	c = Scale(Add(Add(points[t.m_Vertices[0]], points[t.m_Vertices[1]]),
										  Add(points[t.m_Vertices[2]], points[t.m_Vertices[3]])), 0.25);
		const double	eps = m_Epsilon;
		double	sum = 0.0;
		for (const STriangleTerms &tri : triangles)
		{
			const STetraPoint	da = Sub(c, tri.m_A), db = Sub(c, tri.m_B), dc = Sub(c, tri.m_C);
			const double	side = Dot(da, tri.m_Normal);
			double	delta;
			// If the centroid projects beyond an edge, the nearest point lies on the border, so
			// the smallest edge distance counts. Otherwise the plane distance is exact, because
			// the normal has unit length.
			if (Dot(tri.m_OutAB, da) > 0.0 || Dot(tri.m_OutBC, db) > 0.0 || Dot(tri.m_OutCA, dc) > 0.0)
			{
				const double	d0 = SegmentDistance(da, tri.m_EdgeAB, tri.m_Lengths[0]);
				const double	d1 = SegmentDistance(db, tri.m_EdgeBC, tri.m_Lengths[1]);
				const double	d2 = SegmentDistance(dc, tri.m_EdgeCA, tri.m_Lengths[2]);
				delta = d0 < d1 ? (d0 < d2 ? d0 : d2) : (d1 < d2 ? d1 : d2);
			}
			else
				delta = fabs(side);
			// Positive behind the normal; a centroid exactly in the plane counts as in front.
			const double	sigma = side < 0.0 ? 1.0 : -1.0;
			const STetraPoint	ua = Normalized(da), ub = Normalized(db), uc = Normalized(dc);
			// Twice the area of the triangle spanned by the three unit directions, so it shrinks
			// as the triangle recedes. Directions along x, y and z give sqrt(3), about 1.73.
			const double	omega = sqrt(LengthSq(Cross(Sub(ub, ua), Sub(uc, ua))));
			sum += sigma * omega / (delta + eps);
		}
		// A sum of exactly zero, or NaN, falls to exterior.
		t.m_Flags |= sum > 0.0 ? u32(STetrahedron::Flag_Interior) : u32(STetrahedron::Flag_Exterior);
	}

	// Returns false both when the allocation fails and when the run is cancelled; in the latter
	// case earlier records already carry their flags.
	bool	CTetrahedralizer::_ClassifyAll()
	{
		// What every tetrahedron reads of a triangle, computed once.
		TArray<STriangleTerms>	terms;
		if (!terms.Resize(m_Triangles.Count()))
			return false;
		const STetraPoint	*points = m_Points.Data();
		for (u32 i = 0; i < m_Triangles.Count(); ++i)
		{
			const STetraSurfaceTriangle	&tri = m_Triangles[i];
			STriangleTerms	&o = terms[i];
			o.m_A = points[tri.m_A];
			o.m_B = points[tri.m_B];
			o.m_C = points[tri.m_C];
			o.m_Normal = FromFloats(tri.m_Normal);
			o.m_EdgeAB = FromFloats(tri.m_EdgeAB);
			o.m_EdgeBC = FromFloats(tri.m_EdgeBC);
			o.m_EdgeCA = FromFloats(tri.m_EdgeCA);
			// Points outward only if A, B, C run counterclockwise about the normal: edge (1,0,0)
			// and normal (0,0,1) give (0,-1,0), away from a triangle on the +y side.
			o.m_OutAB = Cross(o.m_EdgeAB, o.m_Normal);
			o.m_OutBC = Cross(o.m_EdgeBC, o.m_Normal);
			o.m_OutCA = Cross(o.m_EdgeCA, o.m_Normal);
			o.m_Lengths[0] = sqrt(LengthSq(Sub(o.m_B, o.m_A)));
			o.m_Lengths[1] = sqrt(LengthSq(Sub(o.m_C, o.m_B)));
			o.m_Lengths[2] = sqrt(LengthSq(Sub(o.m_A, o.m_C)));
		}
		const u32	count = m_TetraCount;
		for (u32 i = 0; i < count; ++i)
		{
			m_Progress.store(0.7f + 0.3f * float(i) / float(count), std::memory_order_relaxed);
			if (_Cancelled())
				return false;
			_Classify(i, terms.View());
		}
		return true;
	}

	// Relies on the flags set by _Classify. Records are freed in place and m_TetraCount stays, so
	// the pool has holes afterwards.
	void	CTetrahedralizer::_RemoveOutside()
	{
		m_Progress.store(1.0f, std::memory_order_relaxed);
		bool	interiorRemoved = false;
		for (u32 i = 0; i < m_TetraCount; ++i)
		{
			STetrahedron	&t = m_Pool[i];
			if (t.Free())
				continue;
			const bool	touchesBox = t.m_Vertices[0] >= m_VertexCount || t.m_Vertices[1] >= m_VertexCount ||
									 t.m_Vertices[2] >= m_VertexCount || t.m_Vertices[3] >= m_VertexCount;
			// Box contact removes a tetrahedron whatever its flag; the interior flag only decides
			// the warning.
			if (touchesBox)
				interiorRemoved = interiorRemoved || (t.m_Flags & STetrahedron::Flag_Interior) != 0;
			else if ((t.m_Flags & STetrahedron::Flag_Exterior) == 0)
				continue;
			// Unlink before Clear, while the neighbour indices are still readable, so no survivor
			// refers to a freed slot.
			for (u32 j = 0; j < 4; ++j)
			{
				const u32	n = t.m_Neighbours[j];
				if (n == kInvalidIndex)
					continue;
				STetrahedron	&o = m_Pool[n];
				for (u32 s = 0; s < 4; ++s)
					if (o.m_Neighbours[s] == i)
					{
						o.m_Neighbours[s] = kInvalidIndex;
						break;
					}
			}
			t.Clear();
		}
		if (interiorRemoved)
			CLog::Log(LogLevel_Warning, kInvalidIndex, "tetrahedralizer: there are interior tetrahedrons that have been removed.");
	}
}
