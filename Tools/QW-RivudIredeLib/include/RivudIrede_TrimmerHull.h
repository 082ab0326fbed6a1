// CTrimmerHull: the trimming outline of one atlas frame.
//
// The texture trimmer (RivudIrede_TextureTrimmer.h) grows the outline point
// by point into a convex ring (AddVertex), drops its collinear vertices, then
// reduces it to exactly the vertex budget n (at least 4) of enclosing vertices
// with as little added area as it can find (Relax or Optimize), written into
// the output vertices and filled up by repeating the last one written.
//
// Hull coordinates are texel units from the frame's centre, x along image
// columns, y along image rows (row 0 first), so the ring runs clockwise as
// seen on the image: the outline lies on the non-negative side of each edge.
// Every vertex a reduction creates lies inside the box (bounds included).
// All arithmetic is in 32-bit floats.
//
// Reductions build the enclosing polygon from the lines of k = min(m, n) of
// the ring's m edges, taken in ring order and extended until consecutive
// ones meet (two lines meet when their cross product exceeds 0.01 in
// magnitude and beyond the middle of the first edge):
//   - Relax: greedy; while the ring has more than n vertices, the edge whose
//     collapse into the meeting point of its neighbours adds the least area
//     goes (the first of equal costs in ring order). When no edge can go, or
//     the relaxed polygon is larger than the ring's bounding rectangle
//     (logged at INFO), the output is that rectangle. The ring is changed.
//   - Optimize, with the search limit L and the hybrid flag: when L is at
//     least C(m, k) (a coefficient beyond 64 bits counts as larger than any
//     limit), a brute-force search of every choice of k edges, depth first,
//     keeping the first smallest area; its output runs against the ring
//     (counter-clockwise), and the ring stays unchanged. Otherwise, hybrid:
//     L Monte-Carlo samples, then the better of the best sample and the
//     relaxation; not hybrid: the relaxation. Each case is logged at INFO.
//     The Monte-Carlo draws come from a twister pair of the search's own,
//     seeded 3405660777 every time, so equal inputs give equal outputs and no
//     process-wide generator is reseeded or shared between threads.
// An empty ring gives n zero vertices. The brute force walks its choices
// with an explicit stack (no recursion), so any budget runs within a worker
// thread's stack.
//
// Each ring vertex is one object allocation of the kernel allocator; points
// already inside the ring are rejected before anything is allocated. A
// hull belongs to one thread at a time.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CTrimmerHull
	{
	public:
		struct SHullVertex
		{
			CFloat2			m_Position;
			SHullVertex		*m_Prev = nullptr;
			SHullVertex		*m_Next = nullptr;
		};

		// The line of one ring edge: its start vertex and end minus start.
		struct SHullEdgeRay
		{
			CFloat2		m_Origin;
			CFloat2		m_Direction;
		};

		enum EOptimization : u32
		{
			Optimization_Relaxation = 0,
			Optimization_Bruteforce = 1,
			Optimization_Hybrid = 2,
		};

		static constexpr u32	kMonteCarloSeed = 3405660777u;	// 0xCAFE4269

		CTrimmerHull() = default;
		~CTrimmerHull() { FreeVertices(); }
		CTrimmerHull(CTrimmerHull &&other);
		CTrimmerHull	&operator=(CTrimmerHull &&other);
		CTrimmerHull(const CTrimmerHull &) = delete;
		CTrimmerHull	&operator=(const CTrimmerHull &) = delete;

		// Inserts a point into the convex ring; false only when a vertex cannot
		// be allocated. A point within 0.01 of a vertex, on an edge, or inside
		// the ring changes nothing.
		bool	AddVertex(const CFloat2 &point);
		// Drops each vertex whose neighbours' cross product is at most 0.01.
		void	RemoveCollinearVertices();
		void	SetBounds(const CFloat2 &boxMin, const CFloat2 &boxMax) { m_BoxMin = boxMin; m_BoxMax = boxMax; }
		// Empty ring and zero box; the output vertices and the scale stay.
		void	Reset();
		void	FreeVertices();

		// The reductions into n >= 1 output vertices (the trimmer hands the
		// hull's own output array). Relax always succeeds; Optimize fails only
		// when its working arrays cannot be allocated (the output is then zero).
		bool	Relax(const TMemoryView<CFloat2> &out);
		bool	Optimize(const TMemoryView<CFloat2> &out, u32 searchLimit, bool hybrid);

		u32					VertexCount() const { return m_Count; }
		const SHullVertex	*Head() const { return m_Head; }
		// The ring from the head, for tests and tools.
		void				CopyRing(TArray<CFloat2> &out) const;
		const CFloat2		&BoxMin() const { return m_BoxMin; }
		const CFloat2		&BoxMax() const { return m_BoxMax; }

		// The reduced outline (vertex-budget entries) and the factor the
		// trimmer multiplies into it.
		TArray<CFloat2>		m_Output;
		CFloat2				m_Scale = CFloat2(0.0f);

		// The geometry the strategies share.
		static bool		IntersectRays(const SHullEdgeRay &a, const SHullEdgeRay &b, CFloat2 &outPoint);
		static bool		IsInsideBox(const CFloat2 &p, const CFloat2 &boxMin, const CFloat2 &boxMax);
		// Triangle fan from the first vertex, each triangle counted positive.
		static float	FanArea(const CFloat2 *vertices, u32 count);
		// C(m, k), saturated at the largest u64.
		static u64		ProblemSpace(u32 m, u32 k);

	private:
		SHullVertex	*_NewVertex(const CFloat2 &position);
		void		_Unlink(SHullVertex *vertex);
		// The meeting point of two edge lines when it exists and lies in the box.
		bool		_Corner(const SHullEdgeRay &a, const SHullEdgeRay &b, CFloat2 &outPoint) const;
		bool		_CollapseCheapestEdge();
		void		_RelaxInto(const TMemoryView<CFloat2> &out);
		void		_BruteForceSearch(const SHullEdgeRay *edges, u32 m, u32 k, CFloat2 *scratch, u32 *choice, const TMemoryView<CFloat2> &out);
		void		_MonteCarloSearch(const SHullEdgeRay *edges, u32 m, u32 k, u32 samples, CFloat2 *scratch, const TMemoryView<CFloat2> &out);

		SHullVertex	*m_Head = nullptr;
		u32			m_Count = 0;
		CFloat2		m_BoxMin = CFloat2(0.0f);
		CFloat2		m_BoxMax = CFloat2(0.0f);
	};
}
