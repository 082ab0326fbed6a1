// The tetrahedralizer's object: record pool, set-up, the run's phases in
// order, extraction, and the predicates and rewriting shared by the phases.
#include "tetrahedralizer_internal.h"

#include <float.h>
#include <string.h>

#include "kr_mem.h"
#include "kr_timers.h"

namespace Flarewisp
{
	using namespace Tetrahedralizer;

	// Fills the volume of a triangle mesh with tetrahedra. Setup copies the positions, adds the
	// corners of an enlarged bounding box and splits that box into five linked records;
	// Tetrahedralize runs its phases over them in order, and ExtractTetrahedra copies out the
	// result. Records live in a block pool and name vertices and each other by index,
	// kInvalidIndex meaning none. Setup must succeed before a run, and a failed phase clears the
	// object, so Setup is needed again.
	void	STetrahedron::Clear()
	{
		for (u32 i = 0; i < 4; ++i)
		{
			m_Vertices[i] = kInvalidIndex;
			m_Neighbours[i] = kInvalidIndex;
		}
	}

	//----------------------------------------------------------------------------

	bool	TTetraBlockPool::Reserve(u32 n)
	{
		// Rounds up to whole blocks, in 64 bits so that a large n cannot wrap: kBlockSize + 1
		// records need two blocks.
		const u32	needed = u32((u64(n) + kBlockSize - 1) / kBlockSize);
		while (m_BlockCount < needed)
		{
			// Only the pointer table is reallocated. Blocks stay where they are, so references to
			// records survive growth.
			if (m_BlockCount == m_Capacity)
			{
				const u32	capacity = m_Capacity + 128;
				STetrahedron	**table = static_cast<STetrahedron**>(Mem::_RawAlloc(u64(capacity) * sizeof(STetrahedron*)));
				if (table == nullptr)
					return false;
				if (m_BlockCount != 0)
					memcpy(table, m_Blocks, m_BlockCount * sizeof(STetrahedron*));
				// The table just replaced stays allocated until the next growth, so a lookup
				// already holding it still reaches its blocks.
				Mem::_RawFree(m_PreviousBlocks);
				m_PreviousBlocks = m_Blocks;
				m_Blocks = table;
				m_Capacity = capacity;
			}
			STetrahedron	*block = static_cast<STetrahedron*>(Mem::_RawAlloc(kBlockSize * sizeof(STetrahedron), 16));
			if (block == nullptr)
				return false;
			// Fresh records are free (every reference none) with zero volume and flags.
			for (u32 i = 0; i < kBlockSize; ++i)
			{
				block[i].Clear();
				block[i].m_Volume = 0.0f;
				block[i].m_Flags = 0;
			}
			// Counted only once initialised, so after a failed allocation the pool still consists
			// of complete blocks.
			m_Blocks[m_BlockCount++] = block;
		}
		return true;
	}

	void	TTetraBlockPool::Clean()
	{
		for (u32 i = 0; i < m_BlockCount; ++i)
			Mem::_RawFree(m_Blocks[i]);
		Mem::_RawFree(m_Blocks);
		Mem::_RawFree(m_PreviousBlocks);
		m_Blocks = nullptr;
		m_PreviousBlocks = nullptr;
		m_BlockCount = 0;
		m_Capacity = 0;
	}

	//----------------------------------------------------------------------------

	namespace Tetrahedralizer
	{
		namespace
		{
			double	Det3(double a, double b, double c, double d, double e, double f, double g, double h, double i)
			{
				return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
			}
		}

		// Tests the sign of a 4x4 determinant whose rows hold each vertex relative to p and its
		// squared distance. Swapping two vertices flips both the determinant and the orientation,
		// so s makes the answer independent of vertex order. A point on the sphere gives 0, which
		// passes when the tolerance is positive.
		bool	InSphere(const STetrahedron &t, const STetraPoint *points, const STetraPoint &p, double tolerance)
		{
			double	m[4][4];
			for (u32 i = 0; i < 4; ++i)
			{
				const STetraPoint	d = Sub(points[t.m_Vertices[i]], p);
				m[i][0] = d.x;
				m[i][1] = d.y;
				m[i][2] = d.z;
				m[i][3] = LengthSq(d);
			}
			// Expansion along the last column.
			const double	det =
				- m[0][3] * Det3(m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2], m[3][0], m[3][1], m[3][2])
				+ m[1][3] * Det3(m[0][0], m[0][1], m[0][2], m[2][0], m[2][1], m[2][2], m[3][0], m[3][1], m[3][2])
				- m[2][3] * Det3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[3][0], m[3][1], m[3][2])
				+ m[3][3] * Det3(m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]);
			const double	o = Orient(points[t.m_Vertices[0]], points[t.m_Vertices[1]], points[t.m_Vertices[2]], points[t.m_Vertices[3]]);
			const double	s = o < 0.0 ? 1.0 : -1.0;
			return det * s > -tolerance;
		}

		float	Volume(const STetrahedron &t, const STetraPoint *points)
		{
			const double	o = Orient(points[t.m_Vertices[0]], points[t.m_Vertices[1]], points[t.m_Vertices[2]], points[t.m_Vertices[3]]);
			return float(fabs(o) / 6.0);
		}
	}

	// A new stamp drops all marks without touching the array. When the counter wraps to 0, old
	// marks could match again, so they are zeroed and counting restarts at 1.
	void	STetraCavity::Reset()
	{
		m_Tetrahedra.Clear();
		if (++m_Stamp == 0)
		{
			memset(m_Marks.Data(), 0, m_Marks.Count() * sizeof(u32));
			m_Stamp = 1;
		}
	}

	bool	STetraCavity::Add(u32 t)
	{
		if (t >= m_Marks.Count())
		{
			const u32	old = m_Marks.Count();
			// Leaves room beyond t so that growth stays rare: t = 100 gives 151 entries. The new
			// part is zeroed because leftover memory could equal the current stamp.
			if (!m_Marks.Resize(u64(t) + 1 + t / 2))
				return false;
			memset(m_Marks.Data() + old, 0, (m_Marks.Count() - old) * sizeof(u32));
		}
		if (m_Tetrahedra.PushBack(t) == kInvalidIndex)
			return false;
		m_Marks[t] = m_Stamp;
		return true;
	}

	// Tells whether candidate may join the cavity around p: p must lie behind each of its faces
	// that would become cavity boundary. Faces shared with a listed record turn interior and are
	// skipped; faces without a neighbour are tested.
	bool	STetraCavity::AcceptsNeighbour(const STetraCavity &cavity, const TTetraBlockPool &pool, const STetraPoint *points,
										   u32 candidate, const STetraPoint &p, double tolerance)
	{
		const STetrahedron	&t = pool[candidate];
		for (u32 k = 0; k < 4; ++k)
		{
			const u32	i = 3 - k;	// faces across N3, N2, N1, N0
			const u32	n = t.m_Neighbours[i];
			if (n != kInvalidIndex && cavity.Lists(n))
				continue;
			u32	face[3];
			FaceOpposite(t, i, face);
			const STetraPoint	&a = points[face[0]];
			const STetraPoint	normal = OutwardNormal(a, points[face[1]], points[face[2]], points[t.m_Vertices[i]]);
			// Negative means the inner side. With a tolerance of 0.001, -0.5 passes, while 0, a
			// point in the face's plane, is refused.
			if (Dot(Sub(p, a), normal) / 6.0 > -tolerance)
				return false;
		}
		return true;
	}

	//----------------------------------------------------------------------------

	CTetrahedralizer::CTetrahedralizer() = default;

	CTetrahedralizer::~CTetrahedralizer() = default;

	// Returns to the state before Setup. Setting m_Running back to 1 also discards a pending
	// cancel, so one requested before Setup does not stop the next run.
	void	CTetrahedralizer::Clear()
	{
		m_Ready = false;
		m_Epsilon = 0.0f;
		m_TetraCount = 0;
		m_Progress.store(0.0f, std::memory_order_relaxed);
		m_VertexCount = 0;
		m_FirstVertex = 0;
		m_LastVertex = 0;
		m_Points.Clear();
		m_PointList.Clear();
		m_Triangles.Clear();
		m_Pool.Clean();
		m_Stats = SRunStats();
		m_Running.store(1, std::memory_order_relaxed);
	}

	bool	CTetrahedralizer::Setup(const SMeshStreams &streams)
	{
		Clear();
		const CMeshIStream	&is = streams.m_IStream;
		const u32	indexCount = is.Count();
		if (is.Primitive() != CMeshIStream::TriangleList || indexCount < 3 || is.RawData() == nullptr)
			return false;
		const TStridedMemoryView<const u8>	positions = streams.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
		// The upper bound below keeps the last corner number, V + 7, under kInvalidIndex.
		const u32	vertexCount = positions.Count();
		// Corners take the eight numbers after the mesh's vertices.
		if (positions.Data() == nullptr || vertexCount == 0 || vertexCount > kInvalidIndex - 8)
			return false;

		const u32	triangleCount = indexCount / 3;
		if (!m_PointList.Resize(triangleCount * 3) || !m_Points.Resize(u64(vertexCount) + 8) || !m_Triangles.Reserve(triangleCount))
		{
			Clear();
			return false;
		}
		for (u32 i = 0; i < triangleCount * 3; ++i)
		{
			const u32	v = is.Index(i);
			if (v >= vertexCount)
			{
				Clear();
				return false;
			}
			m_PointList[i] = v;
		}
		for (u32 v = 0; v < vertexCount; ++v)
		{
			float	f[3];
			memcpy(f, &positions[v], sizeof(f));
			m_Points[v] = FromFloats(f);
		}
		m_VertexCount = vertexCount;

		for (u32 k = 0; k < triangleCount; ++k)
		{
			const u32	a = m_PointList[3 * k], b = m_PointList[3 * k + 1], c = m_PointList[3 * k + 2];
			const STetraPoint	&pa = m_Points[a], &pb = m_Points[b], &pc = m_Points[c];
			const STetraPoint	n = Cross(Sub(pb, pa), Sub(pc, pa));
			// A triangle without area has no normal and is left out of m_Triangles, but its
			// vertices stay in m_PointList.
			if (LengthSq(n) == 0.0)
				continue;
			STetraSurfaceTriangle	t;
			t.m_A = a;
			t.m_B = b;
			t.m_C = c;
			t.m_Hint = kInvalidIndex;
			const STetraPoint	dirs[4] = { Normalized(n), Normalized(Sub(pb, pa)), Normalized(Sub(pc, pb)), Normalized(Sub(pa, pc)) };
			float	*out[4] = { t.m_Normal, t.m_EdgeAB, t.m_EdgeBC, t.m_EdgeCA };
			for (u32 i = 0; i < 4; ++i)
			{
				out[i][0] = float(dirs[i].x);
				out[i][1] = float(dirs[i].y);
				out[i][2] = float(dirs[i].z);
			}
			m_Triangles.PushBack(t);	// reserved above
		}

		// The distinct indices, ascending.
		u32	lo = kInvalidIndex, hi = 0;
		for (u32 v : m_PointList)
		{
			lo = v < lo ? v : lo;
			hi = v > hi ? v : hi;
		}
		{
			// One flag per value from lo to hi replaces a sort: indices 7, 3, 5, 3 take 5 flags
			// and leave 3, 5, 7. The list can be overwritten in place because it has been read in
			// full by then.
			TArray<u8>	used;
			if (!used.Resize(u64(hi - lo) + 1))
			{
				Clear();
				return false;
			}
			memset(used.Data(), 0, used.Count());
			for (u32 v : m_PointList)
				used[v - lo] = 1;
			u32	n = 0;
			for (u32 i = 0; i < used.Count(); ++i)
				if (used[i] != 0)
					m_PointList[n++] = lo + i;
			m_PointList.Resize(n);	// shrinking never fails
		}
		if (m_PointList.Count() < 3)
		{
			Clear();
			return false;
		}
		m_FirstVertex = lo;
		m_LastVertex = hi;

		// Covers unreferenced vertices too. A NaN coordinate fails both compares and is passed
		// over; if an axis holds nothing else, its minimum stays above its maximum and the mesh is
		// refused below.
		float	bmin[3] = { FLT_MAX, FLT_MAX, FLT_MAX }, bmax[3] = { -FLT_MAX, -FLT_MAX, -FLT_MAX };
		for (u32 v = 0; v < vertexCount; ++v)
		{
			float	f[3];
			memcpy(f, &positions[v], sizeof(f));
			for (u32 k = 0; k < 3; ++k)
			{
				bmin[k] = f[k] < bmin[k] ? f[k] : bmin[k];
				bmax[k] = f[k] > bmax[k] ? f[k] : bmax[k];
			}
		}
		if (!(bmin[0] <= bmax[0] && bmin[1] <= bmax[1] && bmin[2] <= bmax[2]))
		{
			Clear();
			return false;
		}
		const float	volume = (bmax[0] - bmin[0]) * (bmax[1] - bmin[1]) * (bmax[2] - bmin[2]);
		if (volume == 0.0f)
		{
			Clear();
			return false;
		}
		// Follows the size of the mesh: a 2 x 3 x 4 box gives 2.4e-6.
		m_Epsilon = 1e-7f * volume;

		// Corner cXYZ sits at V + 4X + 2Y + Z.
		for (u32 corner = 0; corner < 8; ++corner)
		{
			float	f[3];
			for (u32 k = 0; k < 3; ++k)
			{
				const float	c = (bmin[k] + bmax[k]) / 2.0f;
				// The 1.4 keeps the mesh strictly inside the box: an extent of 0 to 10 has centre
				// 5 and h = 7, so the corners lie at -2 and 12.
				const float	h = 1.4f * (bmax[k] - bmin[k]) / 2.0f;
				// The highest of the three bits is x: corner 5, binary 101, is +x, -y, +z.
				const bool	plus = ((corner >> (2 - k)) & 1) != 0;
				f[k] = plus ? c + h : c - h;
			}
			m_Points[vertexCount + corner] = FromFloats(f);
		}

		if (!m_Pool.Reserve(5))
		{
			Clear();
			return false;
		}
		const u32	V = vertexCount;
		const u32	c000 = V + 0, c001 = V + 1, c010 = V + 2, c011 = V + 3, c100 = V + 4, c101 = V + 5, c110 = V + 6, c111 = V + 7;
		// Each row holds four vertices, then the neighbour across the face opposite each one.
		// Records 0 to 3 cut off alternate box corners and record 4 is the middle, touching them
		// all. Links must be mutual: record 4 names 3 opposite c010, and record 3 names 4 opposite
		// c101.
		const u32	start[5][8] =
		{
			{ c000, c010, c001, c100, 4, kInvalidIndex, kInvalidIndex, kInvalidIndex },
			{ c110, c010, c111, c100, 4, kInvalidIndex, kInvalidIndex, kInvalidIndex },
			{ c011, c010, c001, c111, 4, kInvalidIndex, kInvalidIndex, kInvalidIndex },
			{ c101, c111, c001, c100, 4, kInvalidIndex, kInvalidIndex, kInvalidIndex },
			{ c010, c111, c001, c100, 3, 0, 1, 2 },
		};
		for (u32 r = 0; r < 5; ++r)
		{
			STetrahedron	&t = m_Pool[r];
			memcpy(t.m_Vertices, start[r], 4 * sizeof(u32));
			memcpy(t.m_Neighbours, start[r] + 4, 4 * sizeof(u32));
			t.m_Volume = Volume(t, m_Points.Data());
			t.m_Flags = STetrahedron::Flag_Active;
		}
		m_TetraCount = 5;
		m_Ready = true;
		return true;
	}

	//----------------------------------------------------------------------------

	bool	CTetrahedralizer::_Cancelled()
	{
		return m_Running.load(std::memory_order_relaxed) == 0;
	}

	bool	CTetrahedralizer::Tetrahedralize(u32 maxTetras)
	{
		if (!m_Ready)
			return false;
		SRunScratch	scratch;
		// The map starts as the identity, offset by the first used vertex: for vertices 3 to 7,
		// entry 2 holds 5.
		scratch.m_RemapBase = m_FirstVertex;
		if (!scratch.m_Remap.Resize(u64(m_LastVertex - m_FirstVertex) + 1))
		{
			Clear();
			return false;
		}
		for (u32 i = 0; i < scratch.m_Remap.Count(); ++i)
			scratch.m_Remap[i] = m_FirstVertex + i;

		// A cancelled or failed phase leaves a cleared object.
		m_Stats = SRunStats();
		double	t0 = Timers::WallClockSeconds();
		for (u32 phase = 0; phase < 4; ++phase)
		{
			bool	ok = true;
			switch (phase)
			{
			case 0:	ok = _InsertPoints(scratch, maxTetras); break;
			case 1:	ok = _RecoverEdges(scratch); break;
			case 2:	ok = _ClassifyAll(); break;
			default: _RemoveOutside(); break;
			}
			const double	t1 = Timers::WallClockSeconds();
			m_Stats.m_Seconds[phase] = t1 - t0;
			t0 = t1;
			if (!ok)
			{
				Clear();
				return false;
			}
		}
		// The last phase reports no status, so the answer comes from m_Ready, which Clear sets to
		// false.
		return m_Ready;
	}

	// Appends n records, whose indices start at the old m_TetraCount. On failure the count is
	// unchanged.
	bool	CTetrahedralizer::_NewRecords(u32 n)
	{
		if (u64(m_TetraCount) + n > 0xFFFFFF00u || !m_Pool.Reserve(m_TetraCount + n))
			return false;
		m_TetraCount += n;
		return true;
	}

	// Replaces the tetrahedra in slots by new ones within the same outer boundary, taking four
	// vertices per slot. Slots may include free records: turning two tetrahedra into three takes 3
	// slots and 12 vertices. Links are rebuilt by matching faces. It can fail only while
	// collecting outer faces, before any record changes.
	bool	CTetrahedralizer::_Rewrite(SRunScratch &scratch, TMemoryView<const u32> slots, TMemoryView<const u32> vertices)
	{
		TArray<SOuterFace>	&outer = scratch.m_Outer;
		outer.Clear();
		for (u32 s : slots)
		{
			const STetrahedron	&t = m_Pool[s];
			if (t.Free())
				continue;
			for (u32 j = 0; j < 4; ++j)
			{
				const u32	n = t.m_Neighbours[j];
				// Faces between two slots vanish with the old tetrahedra; the others are saved
				// with the record beyond them, since the slots are cleared next.
				if (n != kInvalidIndex && slots.Contains(n))
					continue;
				SOuterFace	f;
				FaceOpposite(t, j, f.m_V);
				f.m_Outside = n;
				if (outer.PushBack(f) == kInvalidIndex)
					return false;
			}
		}
		for (u32 s : slots)
			m_Pool[s].Clear();
		// All vertices are written before any linking, because the search below reads every slot.
		for (u32 k = 0; k < slots.Count(); ++k)
			memcpy(m_Pool[slots[k]].m_Vertices, vertices.Data() + 4 * k, 4 * sizeof(u32));
		for (u32 k = 0; k < slots.Count(); ++k)
		{
			STetrahedron	&t = m_Pool[slots[k]];
			for (u32 j = 0; j < 4; ++j)
			{
				u32	face[3];
				FaceOpposite(t, j, face);
				u32	neighbour = kInvalidIndex;
				for (u32 m = 0; m < slots.Count() && neighbour == kInvalidIndex; ++m)
				{
					const STetrahedron	&o = m_Pool[slots[m]];
					if (m != k && o.Contains(face[0]) && o.Contains(face[1]) && o.Contains(face[2]))
						neighbour = slots[m];
				}
				if (neighbour == kInvalidIndex)
				{
					for (const SOuterFace &f : outer)
						if (SameFace(f.m_V, face))
						{
							neighbour = f.m_Outside;
							if (neighbour != kInvalidIndex)
							{
								STetrahedron	&o = m_Pool[neighbour];
								// The outside record still names the face's old owner, so its link
								// is turned to the new one.
								const u32	back = SlotFacing(o, face);
								if (back < 4)
									o.m_Neighbours[back] = slots[k];
							}
							break;
						}
				}
				t.m_Neighbours[j] = neighbour;
			}
			t.m_Volume = Volume(t, m_Points.Data());
			t.m_Flags = STetrahedron::Flag_Active;
		}
		return true;
	}

	//----------------------------------------------------------------------------

	u32		CTetrahedralizer::EstimatedTetraCount() const
	{
		u32	n = 0;
		// Scans whole blocks rather than m_TetraCount; unused records hold kInvalidIndex and fail
		// the vertex test.
		const u32	records = m_Pool.BlockCount() * TTetraBlockPool::kBlockSize;
		for (u32 i = 0; i < records; ++i)
		{
			const STetrahedron	&t = m_Pool[i];
			if (t.m_Vertices[0] < m_VertexCount && t.m_Vertices[1] < m_VertexCount &&
				t.m_Vertices[2] < m_VertexCount && t.m_Vertices[3] < m_VertexCount)
				++n;
		}
		// Half the count, rounded up: 7 gives 4.
		return n - n / 2;
	}

	// The caller owns the returned buffer, which comes from Mem::_RawAlloc. outCount counts
	// indices, so 3 tetrahedra give 12. Having none is not a failure: the result is true with a
	// null buffer and 0.
	bool	CTetrahedralizer::ExtractTetrahedra(u32 *&outIndices, u32 &outCount) const
	{
		outIndices = nullptr;
		outCount = 0;
		if (m_TetraCount == 0)
			return true;
		u32	*buffer = static_cast<u32*>(Mem::_RawAlloc(u64(m_TetraCount) * 4 * sizeof(u32), 16));
		if (buffer == nullptr)
			return false;
		u32	n = 0;
		for (u32 i = 0; i < m_TetraCount; ++i)
		{
			// Only tetrahedra of four mesh vertices: a record that still touches
			// the box (no complete run) would name vertices the mesh lacks.
			const STetrahedron	&t = m_Pool[i];
			if (t.m_Vertices[0] < m_VertexCount && t.m_Vertices[1] < m_VertexCount &&
				t.m_Vertices[2] < m_VertexCount && t.m_Vertices[3] < m_VertexCount)
			{
				memcpy(buffer + n, t.m_Vertices, 4 * sizeof(u32));
				n += 4;
			}
		}
		if (n == 0)
		{
			Mem::_RawFree(buffer);
			return true;
		}
		outIndices = buffer;
		outCount = n;
		return true;
	}

	bool	CTetrahedralizer::ExtractWeightedVertices(CMeshNew::SWeightedVertex *&outVertices, u32 &outCount) const
	{
		outVertices = nullptr;
		outCount = 0;
		return true;
	}
}
