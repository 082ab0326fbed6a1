// Edge recovery: the mesh's triangle edges that point insertion did not
// produce are restored by a 2-3 flip (the edge crosses one face) or a 4-4
// flip (it crosses one edge). Edges crossing more are given up.
#include "tetrahedralizer_internal.h"

namespace Flarewisp
{
	using namespace Tetrahedralizer;

	namespace
	{
		// (target - pivot) . n / 6, n the normal of (pivot, u, v) turned away from `fourth`.
		double	SideVolume(const STetraPoint &pivot, const STetraPoint &u, const STetraPoint &v, const STetraPoint &fourth, const STetraPoint &target)
		{
			return Dot(Sub(target, pivot), OutwardNormal(pivot, u, v, fourth)) / 6.0;
		}
	}

	bool	CTetrahedralizer::_RecoverEdges(SRunScratch &scratch)
	{
		u32	n = m_Triangles.Count();
		for (u32 i = 0; i < n; )
		{
			m_Progress.store(0.4f + 0.2f * float(i) / float(n), std::memory_order_relaxed);
			if (_Cancelled())
				return false;
			STetraSurfaceTriangle	&tri = m_Triangles[i];
			u32	*corners[3] = { &tri.m_A, &tri.m_B, &tri.m_C };
			bool	failed = false;
			for (u32 k = 0; k < 3; ++k)
			{
				const u32	r = scratch.Remap(*corners[k]);
				if (r != kInvalidIndex)
					*corners[k] = r;
				else
					failed = true;
			}
			if (tri.m_A == tri.m_B || tri.m_B == tri.m_C || tri.m_A == tri.m_C)
			{
				m_Triangles[i] = m_Triangles.Last();
				m_Triangles.PopBack();
				--n;
				continue;
			}
			if (failed || m_TetraCount == 0)
			{
				++i;
				continue;
			}

			// The first tetrahedron holding most corners; holding all three, the
			// triangle is there already.
			u32	best = 0, hint = kInvalidIndex;
			for (u32 t = 0; t < m_TetraCount && best < 3; ++t)
			{
				const STetrahedron	&tt = m_Pool[t];
				const u32	count = (tt.Contains(tri.m_A) ? 1 : 0) + (tt.Contains(tri.m_B) ? 1 : 0) + (tt.Contains(tri.m_C) ? 1 : 0);
				if (count > best)
				{
					best = count;
					hint = t;
				}
			}
			tri.m_Hint = hint;
			if (best == 3 || best == 0)
			{
				++i;
				continue;
			}
			const u32	edges[3][2] = { { tri.m_A, tri.m_B }, { tri.m_A, tri.m_C }, { tri.m_B, tri.m_C } };
			for (u32 e = 0; e < 3; ++e)
				if (!_RecoverEdge(scratch, m_Triangles[i], edges[e][0], edges[e][1]))
					return false;
			++i;
		}
		return true;
	}

	bool	CTetrahedralizer::_RecoverEdge(SRunScratch &scratch, STetraSurfaceTriangle &tri, u32 p, u32 q)
	{
		const STetraPoint	*points = m_Points.Data();
		const double		eps = m_Epsilon;
		const STetrahedron	&h = m_Pool[tri.m_Hint];
		const bool			hasP = h.Contains(p), hasQ = h.Contains(q);
		if (hasP && hasQ)
			return true;
		if (!hasP && !hasQ)
		{
			++m_Stats.m_EdgesGivenUp;
			return true;
		}
		const u32	pivot = hasQ ? q : p;
		const u32	target = hasQ ? p : q;

		STetraCavity		&cav = scratch.m_Cavity;
		const TArray<u32>	&star = cav.m_Tetrahedra;
		cav.Reset();
		if (!cav.Add(tri.m_Hint))
			return false;
		for (u32 c = 0; c < star.Count(); ++c)
		{
			for (u32 k = 0; k < 4; ++k)
			{
				const u32	n = m_Pool[star[c]].m_Neighbours[3 - k];
				if (n != kInvalidIndex && !cav.Lists(n) && m_Pool[n].Contains(pivot) && !cav.Add(n))
					return false;
			}
		}
		for (u32 t : star)
			if (m_Pool[t].Contains(target))
				return true;

		const STetraPoint	&pp = points[pivot], &pt = points[target];
		for (u32 c = 0; c < star.Count(); ++c)
		{
			const u32	t1 = star[c];
			const STetrahedron	&T1 = m_Pool[t1];
			const u32	t2 = T1.m_Neighbours[T1.SlotOf(pivot)];
			if (t2 == kInvalidIndex || !m_Pool[t2].Contains(target))
				continue;
			u32	xyz[3];
			FaceOpposite(T1, T1.SlotOf(pivot), xyz);
			const u32	x = xyz[0], y = xyz[1], z = xyz[2];
			const STetraPoint	&px = points[x], &py = points[y], &pz = points[z];
			const double	vol[3] =
			{
				SideVolume(pp, px, py, pz, pt),		// (pivot, x, y)
				SideVolume(pp, py, pz, px, pt),		// (pivot, y, z)
				SideVolume(pp, pz, px, py, pt),		// (pivot, z, x)
			};
			if (vol[0] > eps || vol[1] > eps || vol[2] > eps)
				continue;
			const u32	below = (vol[0] < -eps ? 1 : 0) + (vol[1] < -eps ? 1 : 0) + (vol[2] < -eps ? 1 : 0);
			const u32	b = pivot, a = target;
			if (below == 3)
			{
				const u32	t3 = m_TetraCount;
				if (!_NewRecords(1))
					return false;
				const u32	slots[3] = { t1, t2, t3 };
				const u32	verts[12] = { b, a, z, x,   b, a, y, z,   b, a, x, y };
				if (!_Rewrite(scratch, TMemoryView<const u32>(slots, 3), TMemoryView<const u32>(verts, 12)))
					return false;
				++m_Stats.m_Flips23;
			}
			else if (below == 2)
			{
				// The flat side face holds the crossed edge (u, v); s is the
				// shared face's third vertex.
				const u32	flatSide = vol[0] >= -eps ? 0 : vol[1] >= -eps ? 1 : 2;
				const u32	u = xyz[flatSide], v = xyz[(flatSide + 1) % 3], s = xyz[(flatSide + 2) % 3];
				const STetrahedron	&T2 = m_Pool[t2];
				const u32	t3 = T1.m_Neighbours[T1.SlotOf(s)];
				const u32	t4 = T2.m_Neighbours[T2.SlotOf(s)];
				if (t3 == kInvalidIndex || t4 == kInvalidIndex)
					continue;
				const STetrahedron	&T3 = m_Pool[t3], &T4 = m_Pool[t4];
				if (!T3.Contains(u) || !T3.Contains(v) || !T4.Contains(u) || !T4.Contains(v))
					continue;
				if (T3.SlotOf(b) == 4 || T4.SlotOf(a) == 4)
					continue;
				const bool	adjacent = T3.m_Neighbours[0] == t4 || T3.m_Neighbours[1] == t4 || T3.m_Neighbours[2] == t4 || T3.m_Neighbours[3] == t4;
				if (!adjacent)
					continue;
				u32	w = kInvalidIndex;
				for (u32 k = 0; k < 4; ++k)
				{
					const u32	vk = T3.m_Vertices[k];
					if (vk != b && vk != u && vk != v)
						w = vk;
				}
				if (w == kInvalidIndex || !T4.Contains(w) || w == a)
					continue;
				// Around (u, v) = (x, y) of the flip: (b, a, x, z), (b, a, z, y), (b, a, y, w), (b, a, w, x).
				const u32	slots[4] = { t1, t2, t3, t4 };
				const u32	verts[16] = { b, a, u, s,   b, a, s, v,   b, a, v, w,   b, a, w, u };
				if (!_Rewrite(scratch, TMemoryView<const u32>(slots, 4), TMemoryView<const u32>(verts, 16)))
					return false;
				++m_Stats.m_Flips44;
			}
			else
				continue;
			tri.m_Hint = t1;
			return true;
		}
		++m_Stats.m_EdgesGivenUp;
		return true;
	}
}
