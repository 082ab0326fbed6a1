// Double-precision vector helpers and the per-run scratch of the
// tetrahedralizer.
#pragma once

#include "ge_mesh_tetrahedralizer.h"

#include <math.h>

namespace Flarewisp
{
	namespace Tetrahedralizer
	{
		QW_FORCEINLINE STetraPoint	Sub(const STetraPoint &a, const STetraPoint &b) { return STetraPoint{ a.x - b.x, a.y - b.y, a.z - b.z }; }
		QW_FORCEINLINE STetraPoint	Add(const STetraPoint &a, const STetraPoint &b) { return STetraPoint{ a.x + b.x, a.y + b.y, a.z + b.z }; }
		QW_FORCEINLINE STetraPoint	Scale(const STetraPoint &a, double s) { return STetraPoint{ a.x * s, a.y * s, a.z * s }; }
		QW_FORCEINLINE double		Dot(const STetraPoint &a, const STetraPoint &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
		QW_FORCEINLINE STetraPoint	Cross(const STetraPoint &a, const STetraPoint &b)
		{
			return STetraPoint{ a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
		}
		QW_FORCEINLINE double		LengthSq(const STetraPoint &a) { return Dot(a, a); }
		// A zero vector stays zero.
		QW_FORCEINLINE STetraPoint	Normalized(const STetraPoint &a)
		{
			const double	l = sqrt(LengthSq(a));
			return l > 0.0 ? Scale(a, 1.0 / l) : STetraPoint{ 0.0, 0.0, 0.0 };
		}
		QW_FORCEINLINE STetraPoint	FromFloats(const float *v) { return STetraPoint{ v[0], v[1], v[2] }; }
		// (b - a) . ((c - a) x (d - a))
		QW_FORCEINLINE double		Orient(const STetraPoint &a, const STetraPoint &b, const STetraPoint &c, const STetraPoint &d)
		{
			return Dot(Sub(b, a), Cross(Sub(c, a), Sub(d, a)));
		}
		// The normal (b - a) x (c - a) of face (a, b, c), turned away from `inner`.
		QW_FORCEINLINE STetraPoint	OutwardNormal(const STetraPoint &a, const STetraPoint &b, const STetraPoint &c, const STetraPoint &inner)
		{
			const STetraPoint	n = Cross(Sub(b, a), Sub(c, a));
			return Dot(n, Sub(inner, a)) > 0.0 ? Scale(n, -1.0) : n;
		}

		// The three vertices of the face opposite slot i, in slot order.
		QW_FORCEINLINE void	FaceOpposite(const STetrahedron &t, u32 i, u32 out[3])
		{
			u32	k = 0;
			for (u32 j = 0; j < 4; ++j)
				if (j != i)
					out[k++] = t.m_Vertices[j];
		}
		QW_FORCEINLINE bool	SameFace(const u32 a[3], const u32 b[3])
		{
			for (u32 i = 0; i < 3; ++i)
				if (a[i] != b[0] && a[i] != b[1] && a[i] != b[2])
					return false;
			return true;
		}
		// The first slot of t whose vertex is not one of the face's: the slot
		// through which t sees that face.
		QW_FORCEINLINE u32	SlotFacing(const STetrahedron &t, const u32 face[3])
		{
			for (u32 i = 0; i < 4; ++i)
			{
				const u32	v = t.m_Vertices[i];
				if (v != face[0] && v != face[1] && v != face[2])
					return i;
			}
			return 4;
		}
	}

	// A boundary face of a cavity: corners, the tetrahedron beyond it, the
	// faces across its edges (a, b), (a, c), (b, c), and its outward normal.
	struct SCavityFace
	{
		u32			m_V[3];
		u32			m_Outside;
		u32			m_Links[3];
		STetraPoint	m_Normal;
	};

	// A face of a set of tetrahedra being rewritten that leads out of the set.
	struct SOuterFace
	{
		u32		m_V[3];
		u32		m_Outside;
	};

	// A surface triangle as the classification reads it: corners, unit normal,
	// unit edges, the in-plane normals pointing out of each edge (edge x
	// normal), and the edge lengths.
	struct STriangleTerms
	{
		STetraPoint	m_A, m_B, m_C;
		STetraPoint	m_Normal;
		STetraPoint	m_EdgeAB, m_EdgeBC, m_EdgeCA;
		STetraPoint	m_OutAB, m_OutBC, m_OutCA;
		double		m_Lengths[3];
	};

	// An edge of a cavity face: its vertex pair (smaller first) as one key.
	struct SEdgeRef
	{
		u64		m_Key;
		u32		m_Face;
		u32		m_Edge;
	};

	struct CTetrahedralizer::SRunScratch
	{
		TArray<u32>			m_Remap;		// vertex (from m_RemapBase) -> the vertex standing for it
		u32					m_RemapBase = 0;
		STetraCavity		m_Cavity;		// cavity, then the star of a vertex
		TArray<SCavityFace>	m_Faces;
		TArray<SEdgeRef>	m_Edges;
		TArray<u32>			m_Slots;
		TArray<SOuterFace>	m_Outer;

		u32		&Remap(u32 v) { return m_Remap[v - m_RemapBase]; }
	};
}
