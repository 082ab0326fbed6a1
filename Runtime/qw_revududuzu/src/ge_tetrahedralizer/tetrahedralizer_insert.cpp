// Point insertion: each step takes the largest active tetrahedron, inserts
// the remaining point inside it nearest its centroid, and replaces the
// tetrahedra whose circumspheres hold that point (a star-shaped cavity) by
// tetrahedra joining the point to the cavity's boundary.
#include "tetrahedralizer_internal.h"

#include <string.h>

#include <algorithm>

#include "kr_log.h"

namespace Flarewisp
{
	using namespace Tetrahedralizer;

	namespace
	{
		// p in t by its barycentric coordinates (false for a flat t).
		bool	Inside(const STetrahedron &t, const STetraPoint *points, const STetraPoint &p)
		{
			const STetraPoint	&v0 = points[t.m_Vertices[0]];
			const STetraPoint	e1 = Sub(points[t.m_Vertices[1]], v0);
			const STetraPoint	e2 = Sub(points[t.m_Vertices[2]], v0);
			const STetraPoint	e3 = Sub(points[t.m_Vertices[3]], v0);
			const STetraPoint	r = Sub(p, v0);
			// E has rows e1, e2, e3; beta = E^-T r, with E^-1 = adj(E) / det(E).
			const STetraPoint	c23 = Cross(e2, e3), c31 = Cross(e3, e1), c12 = Cross(e1, e2);
			const double	invDet = 1.0 / Dot(e1, c23);
			const double	b1 = Dot(c23, r) * invDet;
			const double	b2 = Dot(c31, r) * invDet;
			const double	b3 = Dot(c12, r) * invDet;
			// Written so that a NaN (flat tetrahedron) is outside.
			return b1 >= 0.0 && b2 >= 0.0 && b3 >= 0.0 && b1 + b2 + b3 <= 1.0;
		}

		// Edges 0 (a, b), 1 (a, c), 2 (b, c) of a face.
		constexpr u32	kEdge[3][2] = { { 0, 1 }, { 0, 2 }, { 1, 2 } };
	}

	bool	CTetrahedralizer::_InsertPoints(SRunScratch &scratch, u32 maxTetras)
	{
		const u32	initial = m_PointList.Count();
		u32			&failures = m_Stats.m_InsertionFailures;
		while (m_PointList.Count() != 0)
		{
			m_Progress.store((1.0f - float(m_PointList.Count()) / float(initial)) * 0.4f, std::memory_order_relaxed);
			if (_Cancelled())
				return false;
			if (m_TetraCount == 0)
				break;

			u32		best = kInvalidIndex;
			float	bestVolume = 0.0f;
			for (u32 i = 0; i < m_TetraCount; ++i)
			{
				const STetrahedron	&t = m_Pool[i];
				if ((t.m_Flags & STetrahedron::Flag_Active) != 0 && !t.Free() && (best == kInvalidIndex || t.m_Volume > bestVolume))
				{
					best = i;
					bestVolume = t.m_Volume;
				}
			}
			if (best == kInvalidIndex)
				break;

			STetrahedron	&t = m_Pool[best];
			const STetraPoint	g = Scale(Add(Add(m_Points[t.m_Vertices[0]], m_Points[t.m_Vertices[1]]),
											  Add(m_Points[t.m_Vertices[2]], m_Points[t.m_Vertices[3]])), 0.25);
			// A point outside the tetrahedron's box cannot be inside it: the box
			// test only spares the barycentric one.
			STetraPoint	lo = m_Points[t.m_Vertices[0]], hi = lo;
			for (u32 k = 1; k < 4; ++k)
			{
				const STetraPoint	&v = m_Points[t.m_Vertices[k]];
				lo = STetraPoint{ v.x < lo.x ? v.x : lo.x, v.y < lo.y ? v.y : lo.y, v.z < lo.z ? v.z : lo.z };
				hi = STetraPoint{ v.x > hi.x ? v.x : hi.x, v.y > hi.y ? v.y : hi.y, v.z > hi.z ? v.z : hi.z };
			}
			u32		candidate = kInvalidIndex;
			double	candidateDistance = 0.0;
			for (u32 k = 0; k < m_PointList.Count(); ++k)
			{
				const STetraPoint	&p = m_Points[m_PointList[k]];
				if (p.x < lo.x || p.x > hi.x || p.y < lo.y || p.y > hi.y || p.z < lo.z || p.z > hi.z)
					continue;
				const double	d = LengthSq(Sub(g, p));
				if (candidate != kInvalidIndex && candidateDistance <= d)
					continue;
				if (Inside(t, m_Points.Data(), p))
				{
					candidate = k;
					candidateDistance = d;
				}
			}
			if (candidate == kInvalidIndex)
			{
				t.m_Flags &= ~u32(STetrahedron::Flag_Active);
				continue;
			}
			const u32	point = m_PointList[candidate];
			m_PointList[candidate] = m_PointList.Last();
			m_PointList.PopBack();

			if (!_InsertOne(scratch, best, point))
				return false;
			if (maxTetras != kInvalidIndex && EstimatedTetraCount() >= maxTetras)
				break;
		}

		// Whatever is left was never inserted.
		for (u32 v : m_PointList)
		{
			scratch.Remap(v) = kInvalidIndex;
			++failures;
		}
		m_PointList.Clear();
		if (failures != 0)
			CLog::Log(LogLevel_Warning, kInvalidIndex, "Tetrahedrizer: there are %d insertion-fails, over %d vertices", int(failures), int(initial));
		return true;
	}

	bool	CTetrahedralizer::_InsertOne(SRunScratch &scratch, u32 tetra, u32 point)
	{
		const STetraPoint	*points = m_Points.Data();
		const STetraPoint	&p = points[point];
		const double		eps = m_Epsilon;
		STetraCavity		&cav = scratch.m_Cavity;
		const TArray<u32>	&cavity = cav.m_Tetrahedra;
		cav.Reset();

		// Faces of the tetrahedron that p lies on, tested opposite V3, V2, V1, V0.
		const STetrahedron	&t = m_Pool[tetra];
		bool	flat[4];
		u32		flatCount = 0;
		for (u32 k = 0; k < 4; ++k)
		{
			const u32	i = 3 - k;
			u32	face[3];
			FaceOpposite(t, i, face);
			const STetraPoint	&a = points[face[0]];
			const STetraPoint	n = Cross(Sub(points[face[1]], a), Sub(points[face[2]], a));
			flat[i] = fabs(Dot(Sub(p, a), n)) / 6.0 <= eps;
			flatCount += flat[i] ? 1 : 0;
		}

		if (flatCount >= 3)
		{
			// On a vertex: p stands for nothing new. A mesh vertex whose three
			// faces are all flat takes it (the last such one).
			for (u32 i = 0; i < 4; ++i)
			{
				bool	all = true;
				for (u32 j = 0; j < 4; ++j)
					all = all && (j == i || flat[j]);
				if (all && t.m_Vertices[i] < m_VertexCount)
					scratch.Remap(point) = t.m_Vertices[i];
			}
			++m_Stats.m_Coincident;
			return true;
		}
		if (!cav.Add(tetra))
			return false;
		if (flatCount == 1)
		{
			for (u32 i = 0; i < 4; ++i)
				if (flat[i] && t.m_Neighbours[i] != kInvalidIndex && !cav.Add(t.m_Neighbours[i]))
					return false;
		}
		else if (flatCount == 2)
		{
			// On the edge that the two flat faces share: its two vertices are
			// the ones opposite the non-flat faces.
			u32	edge[2], e = 0;
			for (u32 i = 0; i < 4; ++i)
				if (!flat[i])
					edge[e++] = t.m_Vertices[i];
			for (u32 c = 0; c < cavity.Count(); ++c)
			{
				for (u32 k = 0; k < 4; ++k)
				{
					const u32	n = m_Pool[cavity[c]].m_Neighbours[3 - k];
					if (n == kInvalidIndex || cav.Lists(n))
						continue;
					const STetrahedron	&nt = m_Pool[n];
					if (nt.Contains(edge[0]) && nt.Contains(edge[1]) && !cav.Add(n))
						return false;
				}
			}
		}

		// Grow while a pass adds something: a neighbour refused once may pass
		// once more of its faces lie inside the cavity.
		for (bool grown = true; grown; )
		{
			grown = false;
			for (u32 c = 0; c < cavity.Count(); ++c)
			{
				for (u32 k = 0; k < 4; ++k)
				{
					const u32	n = m_Pool[cavity[c]].m_Neighbours[3 - k];
					if (n == kInvalidIndex || cav.Lists(n))
						continue;
					if (InSphere(m_Pool[n], points, p, eps) && STetraCavity::AcceptsNeighbour(scratch.m_Cavity, m_Pool, points, n, p, eps))
					{
						if (!cav.Add(n))
							return false;
						grown = true;
					}
				}
			}
		}

		// Boundary faces, outward, in cavity order and face order N0 .. N3.
		TArray<SCavityFace>	&faces = scratch.m_Faces;
		faces.Clear();
		for (u32 c = 0; c < cavity.Count(); ++c)
		{
			const STetrahedron	&ct = m_Pool[cavity[c]];
			for (u32 j = 0; j < 4; ++j)
			{
				const u32	n = ct.m_Neighbours[j];
				if (n != kInvalidIndex && cav.Lists(n))
					continue;
				SCavityFace	f;
				FaceOpposite(ct, j, f.m_V);
				f.m_Outside = n;
				f.m_Links[0] = f.m_Links[1] = f.m_Links[2] = kInvalidIndex;
				f.m_Normal = OutwardNormal(points[f.m_V[0]], points[f.m_V[1]], points[f.m_V[2]], points[ct.m_Vertices[j]]);
				if (faces.PushBack(f) == kInvalidIndex)
					return false;
			}
		}

		// Every boundary face must see p from inside.
		for (const SCavityFace &f : faces)
		{
			if (Dot(Sub(p, points[f.m_V[0]]), f.m_Normal) / 6.0 > -eps)
			{
				++m_Stats.m_InsertionFailures;
				scratch.Remap(point) = kInvalidIndex;
				return true;
			}
		}

		// Link the faces across their shared edges: sort the edges by their
		// vertex pair, faces in order within a pair.
		TArray<SEdgeRef>	&edges = scratch.m_Edges;
		if (!edges.Resize(u64(faces.Count()) * 3))
			return false;
		for (u32 f = 0; f < faces.Count(); ++f)
			for (u32 e = 0; e < 3; ++e)
			{
				const u32	a = faces[f].m_V[kEdge[e][0]], b = faces[f].m_V[kEdge[e][1]];
				edges[3 * f + e] = SEdgeRef{ (u64(a < b ? a : b) << 32) | (a < b ? b : a), f, e };
			}
		std::sort(edges.begin(), edges.end(), [](const SEdgeRef &x, const SEdgeRef &y) {
			return x.m_Key != y.m_Key ? x.m_Key < y.m_Key : x.m_Face < y.m_Face;
		});
		for (u32 i = 0; i < edges.Count(); )
		{
			u32	j = i + 1;
			while (j < edges.Count() && edges[j].m_Key == edges[i].m_Key)
				++j;
			for (u32 x = i; x < j; ++x)
				for (u32 y = x + 1; y < j; ++y)
				{
					faces[edges[x].m_Face].m_Links[edges[x].m_Edge] = edges[y].m_Face;
					faces[edges[y].m_Face].m_Links[edges[y].m_Edge] = edges[x].m_Face;
				}
			i = j;
		}

		// New tetrahedra take the cavity's slots in order, then new records.
		const u32	F = faces.Count(), C = cavity.Count();
		TArray<u32>	&slots = scratch.m_Slots;
		if (!slots.Resize(F))
			return false;
		for (u32 k = 0; k < F && k < C; ++k)
			slots[k] = cavity[k];
		if (F > C)
		{
			const u32	first = m_TetraCount;
			if (!_NewRecords(F - C))
				return false;
			for (u32 k = C; k < F; ++k)
				slots[k] = first + (k - C);
		}
		for (u32 c : cavity)
			m_Pool[c].Clear();
		for (u32 k = 0; k < F; ++k)
		{
			const SCavityFace	&f = faces[k];
			STetrahedron		&nt = m_Pool[slots[k]];
			nt.m_Vertices[0] = point;
			nt.m_Vertices[1] = f.m_V[0];
			nt.m_Vertices[2] = f.m_V[1];
			nt.m_Vertices[3] = f.m_V[2];
			nt.m_Neighbours[0] = f.m_Outside;
			nt.m_Neighbours[1] = f.m_Links[2] != kInvalidIndex ? slots[f.m_Links[2]] : kInvalidIndex;	// across (b, c)
			nt.m_Neighbours[2] = f.m_Links[1] != kInvalidIndex ? slots[f.m_Links[1]] : kInvalidIndex;	// across (a, c)
			nt.m_Neighbours[3] = f.m_Links[0] != kInvalidIndex ? slots[f.m_Links[0]] : kInvalidIndex;	// across (a, b)
			nt.m_Volume = Volume(nt, points);
			nt.m_Flags = STetrahedron::Flag_Active;
			if (f.m_Outside != kInvalidIndex)
			{
				STetrahedron	&o = m_Pool[f.m_Outside];
				const u32	back = SlotFacing(o, f.m_V);
				if (back < 4)
					o.m_Neighbours[back] = slots[k];
			}
		}

		++m_Stats.m_Inserted;
		if (F < C)
		{
			// Fill the freed slots with the last records so the pool stays dense.
			for (u32 i = m_TetraCount; i-- > 0; )
			{
				if (!m_Pool[i].Free())
					continue;
				const u32	last = m_TetraCount - 1;
				if (i != last)
				{
					STetrahedron	&dst = m_Pool[i];
					dst = m_Pool[last];
					for (u32 j = 0; j < 4; ++j)
					{
						const u32	n = dst.m_Neighbours[j];
						if (n == kInvalidIndex)
							continue;
						STetrahedron	&o = m_Pool[n];
						for (u32 s = 0; s < 4; ++s)
							if (o.m_Neighbours[s] == last)
								o.m_Neighbours[s] = i;
					}
				}
				m_Pool[last].Clear();
				--m_TetraCount;
			}
		}
		return true;
	}
}
