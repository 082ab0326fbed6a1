// CTetrahedralizer: fills the volume of a closed triangle mesh with
// tetrahedra made of the mesh's own vertices (bake time only).
//
// A run inserts the mesh's vertices into an enclosing box split into five
// tetrahedra (Bowyer-Watson cavities, each step taking the largest active
// tetrahedron and the remaining point inside it nearest its centroid), then
// restores the mesh's edges by 2-3 and 4-4 flips, classifies each tetrahedron
// by a signed, solid-angle weighted sum over the mesh's triangles (positive:
// inside, for triangles wound counter-clockwise seen from outside), and
// removes the outside ones and everything that touches the box. Every
// tolerance is one number, 1e-7 x the volume of the mesh's bounding box;
// geometric predicates are evaluated in double precision.
//
// Vertex references are numbers: a mesh vertex is its index (below the
// vertex count V), the eight box corners are V to V + 7; tetrahedra refer to
// each other by their record number. kInvalidIndex stands for "none"; a record
// whose four vertices are none is free.
//
// Use: Setup (mesh), Tetrahedralize (cap), ExtractTetrahedra. The mesh's
// positions are copied by Setup, so the mesh may change afterwards. One thread
// runs a tetrahedralizer; any other may read its progress (0 to 1: insertion
// up to 0.4, edge recovery up to 0.6, classification from 0.7 to 1) and ask it
// to stop (RequestCancel): the run then clears the object and returns false.
#pragma once

#include <atomic>

#include "ge_mesh.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	struct STetrahedron
	{
		enum : u32
		{
			Flag_Interior = 1,
			Flag_Exterior = 2,
			Flag_Active = 16,
		};

		u32		m_Vertices[4];		// V0 .. V3
		u32		m_Neighbours[4];	// Ni: across the face opposite Vi (none: outside the box)
		float	m_Volume;			// |det(V1 - V0, V2 - V0, V3 - V0)| / 6
		u32		m_Flags;

		bool	Free() const { return (m_Vertices[0] & m_Vertices[1] & m_Vertices[2] & m_Vertices[3]) == kInvalidIndex; }
		bool	Contains(u32 v) const { return m_Vertices[0] == v || m_Vertices[1] == v || m_Vertices[2] == v || m_Vertices[3] == v; }
		// The slot of vertex v, or 4 when absent.
		u32		SlotOf(u32 v) const { return m_Vertices[0] == v ? 0 : m_Vertices[1] == v ? 1 : m_Vertices[2] == v ? 2 : m_Vertices[3] == v ? 3 : 4; }
		void	Clear();
	};

	// Tetrahedron records in blocks of 128 that never move; growing copies only
	// the block table (by 128 entries), and the table it replaces lives until
	// the next growth or Clean.
	class TTetraBlockPool
	{
	public:
		static constexpr u32	kBlockSize = 128;

		TTetraBlockPool() = default;
		~TTetraBlockPool() { Clean(); }
		TTetraBlockPool(const TTetraBlockPool &) = delete;
		TTetraBlockPool	&operator=(const TTetraBlockPool &) = delete;

		// Zeroed blocks until ceil(n / 128) exist; false when an allocation fails.
		bool	Reserve(u32 n);
		void	Clean();

		u32					BlockCount() const { return m_BlockCount; }
		STetrahedron		&operator[](u32 i) { return m_Blocks[i / kBlockSize][i % kBlockSize]; }
		const STetrahedron	&operator[](u32 i) const { return m_Blocks[i / kBlockSize][i % kBlockSize]; }

	private:
		STetrahedron	**m_Blocks = nullptr;
		STetrahedron	**m_PreviousBlocks = nullptr;
		u32				m_BlockCount = 0;
		u32				m_Capacity = 0;
	};

	// One non-degenerate mesh triangle, with its unit normal and unit edge
	// directions taken from the positions at set-up.
	struct STetraSurfaceTriangle
	{
		u32		m_A, m_B, m_C;
		u32		m_Hint;				// a tetrahedron holding most of its corners (edge recovery)
		float	m_Normal[3];		// normalize((b - a) x (c - a))
		float	m_EdgeAB[3];		// normalize(b - a)
		float	m_EdgeBC[3];		// normalize(c - b)
		float	m_EdgeCA[3];		// normalize(a - c)
	};

	struct STriangleTerms;

	// A position in double precision (predicates run in double).
	struct STetraPoint
	{
		double	x, y, z;
	};

	// The tetrahedra that one insertion replaces (and, during edge recovery,
	// the star of a vertex).
	struct STetraCavity
	{
		TArray<u32>	m_Tetrahedra;
		TArray<u32>	m_Marks;		// per record: the stamp of the list holding it
		u32			m_Stamp = 0;

		// Empties the list (the marks of the previous list lapse).
		void	Reset();
		// False when an allocation fails.
		bool	Add(u32 t);
		bool	Lists(u32 t) const { return t < m_Marks.Count() && m_Marks[t] == m_Stamp; }
		// True when p lies strictly inside (by more than the tolerance) every
		// face of the candidate whose neighbour is not listed.
		static bool	AcceptsNeighbour(const STetraCavity &cavity, const TTetraBlockPool &pool, const STetraPoint *points,
									 u32 candidate, const STetraPoint &p, double tolerance);
	};

	namespace Tetrahedralizer
	{
		// True when p lies inside the circumsphere of t, or within the
		// tolerance of it (compared with the determinant, unscaled).
		bool	InSphere(const STetrahedron &t, const STetraPoint *points, const STetraPoint &p, double tolerance);
		// |det(V1 - V0, V2 - V0, V3 - V0)| / 6.
		float	Volume(const STetrahedron &t, const STetraPoint *points);
	}

	class CTetrahedralizer
	{
	public:
		// What the last run did, for the baker's report and for measurements.
		struct SRunStats
		{
			u32		m_Inserted = 0;
			u32		m_InsertionFailures = 0;	// refused by visibility, or left by the cap
			u32		m_Coincident = 0;			// points that fell on an inserted vertex
			u32		m_Flips23 = 0;
			u32		m_Flips44 = 0;
			u32		m_EdgesGivenUp = 0;
			double	m_Seconds[4] = {};			// insertion, recovery, classification, removal
		};

		CTetrahedralizer();
		~CTetrahedralizer();
		CTetrahedralizer(const CTetrahedralizer &) = delete;
		CTetrahedralizer	&operator=(const CTetrahedralizer &) = delete;

		// Clears, then takes the mesh's float3 positions and list triangles and
		// builds the enclosing box. False for anything but a triangle list of at
		// least one triangle, an index at or above the vertex count, no float3
		// positions, under 3 distinct vertices, a flat or empty bounding box, or
		// a failed allocation.
		bool	Setup(const SMeshStreams &streams);
		bool	Setup(const CMeshNew &mesh) { return Setup(mesh.Streams()); }

		// The four phases. `maxTetras` caps the insertion by EstimatedTetraCount
		// (kInvalidIndex: no cap). False when not set up, cancelled (the object
		// is then cleared) or out of memory.
		bool	Tetrahedralize(u32 maxTetras);

		// Four mesh-vertex indices per remaining tetrahedron in pool order, in a
		// 16-byte aligned buffer (Mem::_RawAlloc) that the caller frees with
		// Mem::_RawFree. Nothing left: null, 0 and true. False only when the
		// allocation fails (the pointer is then null).
		bool	ExtractTetrahedra(u32 *&outIndices, u32 &outCount) const;
		// This tetrahedralizer creates no weighted vertices: null, 0 and true.
		bool	ExtractWeightedVertices(CMeshNew::SWeightedVertex *&outVertices, u32 &outCount) const;

		void	Clear();

		// Records made of four mesh vertices, rounded up to half more:
		// n - n / 2.
		u32		EstimatedTetraCount() const;

		// Any thread: the progress of the run, and a request to stop it.
		float	Progress() const { return m_Progress.load(std::memory_order_relaxed); }
		void	RequestCancel() { m_Running.store(0, std::memory_order_relaxed); }

		const SRunStats				&Stats() const { return m_Stats; }
		bool						Ready() const { return m_Ready; }
		float						Epsilon() const { return m_Epsilon; }
		u32							VertexCount() const { return m_VertexCount; }
		u32							TetrahedronCount() const { return m_TetraCount; }
		const STetrahedron			&Tetrahedron(u32 i) const { return m_Pool[i]; }
		TMemoryView<const STetraSurfaceTriangle>	SurfaceTriangles() const { return m_Triangles.View(); }
		// Mesh vertices first, then the eight box corners (cXYZ at V + 4X + 2Y + Z).
		const STetraPoint			&Point(u32 v) const { return m_Points[v]; }

	private:
		struct SRunScratch;

		bool	_Cancelled();
		bool	_InsertPoints(SRunScratch &scratch, u32 maxTetras);
		bool	_InsertOne(SRunScratch &scratch, u32 tetra, u32 point);
		bool	_RecoverEdges(SRunScratch &scratch);
		bool	_RecoverEdge(SRunScratch &scratch, STetraSurfaceTriangle &tri, u32 p, u32 q);
		void	_Classify(u32 index, TMemoryView<const STriangleTerms> triangles);
		bool	_ClassifyAll();
		void	_RemoveOutside();
		bool	_NewRecords(u32 n);
		// Rewrites `slots` (old tetrahedra, in order) as the tetrahedra of
		// `vertices` (4 per slot), linking them with each other and with what
		// surrounded the old ones.
		bool	_Rewrite(SRunScratch &scratch, TMemoryView<const u32> slots, TMemoryView<const u32> vertices);

		bool				m_Ready = false;
		float				m_Epsilon = 0.0f;
		u32					m_TetraCount = 0;
		std::atomic<float>	m_Progress{ 0.0f };
		std::atomic<u8>		m_Running{ 1 };
		u32					m_VertexCount = 0;
		u32					m_FirstVertex = 0;		// smallest and largest index the triangles use
		u32					m_LastVertex = 0;
		TArray<STetraPoint>	m_Points;		// V mesh positions, then the 8 corners
		TArray<u32>			m_PointList;	// vertices still to insert
		TArray<STetraSurfaceTriangle>	m_Triangles;
		TTetraBlockPool		m_Pool;
		SRunStats			m_Stats;
	};
}
