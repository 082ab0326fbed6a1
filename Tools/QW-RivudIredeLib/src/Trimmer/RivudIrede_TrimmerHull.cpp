// The trimming outline: its convex ring and the reductions to the vertex
// budget.
#include "RivudIrede_TrimmerHull.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_random_generators.h"

#include <cfloat>
#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// Builds a convex outline as a circular doubly linked ring, one point at a time, then
		// reduces it to a fixed number of vertices. AddVertex grows the ring,
		// RemoveCollinearVertices thins it, and Relax or Optimize writes the result into a view
		// sized by the caller, where spare entries repeat the last vertex found. Both reductions
		// make new corners by extending ring edges until they meet inside the box from m_BoxMin to
		// m_BoxMax. Optimize chooses between an exhaustive search, random sampling and relaxation.
		// Relaxation collapses the ring itself, so a caller that still needs the full outline must
		// take it with CopyRing first.
		inline float	Cross(const CFloat2 &a, const CFloat2 &b) { return a.x() * b.y() - a.y() * b.x(); }
		inline float	Dot(const CFloat2 &a, const CFloat2 &b) { return a.x() * b.x() + a.y() * b.y(); }

		// Which side of the edge from v to its successor p lies on.
		inline float	Side(const CTrimmerHull::SHullVertex *v, const CFloat2 &p)
		{
			// The ring runs counter-clockwise, so a positive result puts p on the inner side and a
			// negative one means the edge sees p from outside. For the edge (0,0) to (2,0), p =
			// (1,1) gives 2 and p = (1,-1) gives -2.
			const CFloat2	&a = v->m_Position;
			const CFloat2	&b = v->m_Next->m_Position;
			return (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
		}

		// p repeats v, or lies on the edge from v to its successor.
		inline bool		IsOnVertexOrEdge(const CTrimmerHull::SHullVertex *v, const CFloat2 &p, float side)
		{
			const CFloat2	d = p - v->m_Position;
			// The distance is squared, so 0.0001 merges points closer than 0.01.
			if (Dot(d, d) < 0.0001f)
				return true;
			if (side != 0.0f)
				return false;
			const CFloat2	e = v->m_Next->m_Position - v->m_Position;
			// The two projections place p past the start and no further than the end; a collinear
			// point beyond either end is left for AddVertex to handle.
			return Dot(d, e) > 0.0f && Dot(p - v->m_Next->m_Position, e) <= 0.0f;
		}

		void	Zero(const TMemoryView<CFloat2> &out)
		{
			for (CFloat2 &v : out)
				v = CFloat2(0.0f);
		}

		// A candidate that encloses less than the best so far becomes the output.
		bool	KeepIfSmaller(const CFloat2 *candidate, u32 k, float &bestArea, const TMemoryView<CFloat2> &out)
		{
			const float	area = CTrimmerHull::FanArea(candidate, k);
			// The negated less-than also refuses a NaN area, and on a tie the earlier candidate
			// stays.
			if (!(area < bestArea))
				return false;
			bestArea = area;
			for (u32 i = 0; i < k; ++i)
				out[i] = candidate[i];
			return true;
		}

		// Output vertices from k on repeat vertex k - 1.
		void	FillUp(const TMemoryView<CFloat2> &out, u32 k)
		{
			// There is no vertex to repeat, and k - 1 would wrap; out stays as the caller left it.
			if (k == 0)
				return;
			for (u32 i = k; i < out.Count(); ++i)
				out[i] = out[k - 1];
		}
	}

	CTrimmerHull::CTrimmerHull(CTrimmerHull &&other)
	:	m_Output(std::move(other.m_Output))
	,	m_Scale(other.m_Scale)
	,	m_Head(other.m_Head)
	,	m_Count(other.m_Count)
	,	m_BoxMin(other.m_BoxMin)
	,	m_BoxMax(other.m_BoxMax)
	{
		// The source must end up empty: FreeVertices walks m_Count nodes from m_Head and would
		// otherwise delete nodes this hull now owns.
		other.m_Head = nullptr;
		other.m_Count = 0;
	}

	CTrimmerHull	&CTrimmerHull::operator=(CTrimmerHull &&other)
	{
		// On self-assignment FreeVertices would delete the very ring that is about to be taken
		// over.
		if (this != &other)
		{
			FreeVertices();
			m_Output = std::move(other.m_Output);
			m_Scale = other.m_Scale;
			m_Head = other.m_Head;
			m_Count = other.m_Count;
			m_BoxMin = other.m_BoxMin;
			m_BoxMax = other.m_BoxMax;
			other.m_Head = nullptr;
			other.m_Count = 0;
		}
		return *this;
	}

	//----------------------------------------------------------------------------
	// The ring.

	CTrimmerHull::SHullVertex	*CTrimmerHull::_NewVertex(const CFloat2 &position)
	{
		// The links are left for the caller to set; null means the allocation failed.
		SHullVertex	*v = Mem::New<SHullVertex>();
		if (v != nullptr)
			v->m_Position = position;
		return v;
	}

	// m_Head is not adjusted here, so a caller that removes the head must first move m_Head to a
	// surviving vertex.
	void	CTrimmerHull::_Unlink(SHullVertex *vertex)
	{
		vertex->m_Prev->m_Next = vertex->m_Next;
		vertex->m_Next->m_Prev = vertex->m_Prev;
		Mem::Delete(vertex);
		--m_Count;
	}

	void	CTrimmerHull::FreeVertices()
	{
		SHullVertex	*v = m_Head;
		for (u32 i = 0; i < m_Count; ++i)
		{
			// The successor is read before its node is deleted. The loop counts nodes because a
			// ring has no null end.
			SHullVertex	*next = v->m_Next;
			Mem::Delete(v);
			v = next;
		}
		m_Head = nullptr;
		m_Count = 0;
	}

	void	CTrimmerHull::Reset()
	{
		FreeVertices();
		m_BoxMin = CFloat2(0.0f);
		m_BoxMax = CFloat2(0.0f);
	}

	void	CTrimmerHull::CopyRing(TArray<CFloat2> &out) const
	{
		out.Clear();
		const SHullVertex	*v = m_Head;
		for (u32 i = 0; i < m_Count; ++i, v = v->m_Next)
			out.PushBack(v->m_Position);
	}

	bool	CTrimmerHull::AddVertex(const CFloat2 &p)
	{
		// The first two points are linked untested. Two vertices already form an edge each way,
		// with opposite sides, so the third point settles the winding: (0,0), (1,0), then (0,1)
		// goes in after (1,0).
		if (m_Count < 2)
		{
			SHullVertex	*node = _NewVertex(p);
			if (node == nullptr)
				return false;
			if (m_Count == 0)
			{
				node->m_Prev = node;
				node->m_Next = node;
				m_Head = node;
			}
			else
			{
				node->m_Prev = m_Head;
				node->m_Next = m_Head;
				m_Head->m_Prev = node;
				m_Head->m_Next = node;
			}
			++m_Count;
			return true;
		}

		// s: the first vertex of the chain of edges that see p.
		SHullVertex	*s = nullptr;
		float		side = Side(m_Head, p);
		if (IsOnVertexOrEdge(m_Head, p, side))
			return true;
		if (side < 0.0f)
		{
			// The head's edge sees p, so the visible chain may start earlier. Walk back to the
			// first edge that does not see p; the chain starts at its end.
			SHullVertex	*v = m_Head->m_Prev;
			for (;;)
			{
				// Every edge claims to see p, so the chain has no start and p is dropped. True
				// means no failure, not that p was added; false is kept for a failed allocation.
				if (v == m_Head)
					return true;
				side = Side(v, p);
				if (IsOnVertexOrEdge(v, p, side))
					return true;
				if (side >= 0.0f)
					break;
				v = v->m_Prev;
			}
			s = v->m_Next;
		}
		else
		{
			// The head's edge does not see p, so walk forward to the first edge that does. Meeting
			// none means p is inside.
			float		lastSide = side;
			SHullVertex	*v = m_Head->m_Next;
			for (;;)
			{
				if (v == m_Head)
				{
					// Back at the head: only a point on the line of the last edge
					// (beyond its ends) is taken.
					if (lastSide != 0.0f)
						return true;
					s = m_Head->m_Prev;
					break;
				}
				side = Side(v, p);
				if (IsOnVertexOrEdge(v, p, side))
					return true;
				if (side < 0.0f)
				{
					s = v;
					break;
				}
				lastSide = side;
				v = v->m_Next;
			}
		}

		// Allocating before any vertex is unlinked keeps the ring intact on failure.
		SHullVertex	*node = _NewVertex(p);
		if (node == nullptr)
			return false;
		// The vertices between the ends of the visible chain go; s itself
		// stays whatever rounding says.
		SHullVertex	*w = s->m_Next;
		// Take the square (0,0), (2,0), (2,2), (0,2) and p = (3,3). Two edges see p, so s is
		// (2,0), the corner (2,2) is removed, and w stops at (0,2).
		while (w != s && Side(w, p) < 0.0f)
		{
			SHullVertex	*next = w->m_Next;
			if (w == m_Head)
				m_Head = s;
			_Unlink(w);
			w = next;
		}
		node->m_Prev = s;
		node->m_Next = w;
		s->m_Next = node;
		w->m_Prev = node;
		m_Head = node;
		++m_Count;
		return true;
	}

	void	CTrimmerHull::RemoveCollinearVertices()
	{
		if (m_Count == 0)
			return;
		SHullVertex	*a = m_Head;
		// Two remaining vertices give a cross of zero, so a ring without area shrinks to a single
		// vertex, where the count ends the loop.
		while (m_Count > 1)
		{
			SHullVertex			*b = a->m_Next;
			const SHullVertex	*c = b->m_Next;
			const CFloat2		&pa = a->m_Position;
			const CFloat2		&pb = b->m_Position;
			const CFloat2		&pc = c->m_Position;
			// This is twice the signed area of the triangle a, b, c, so b goes when that triangle
			// covers at most 0.005.
			const float			cross = (pc.y() - pb.y()) * (pb.x() - pa.x()) - (pc.x() - pb.x()) * (pb.y() - pa.y());
			if (fabsf(cross) <= 0.01f)
			{
				if (b == m_Head)
					m_Head = a;
				_Unlink(b);
				// a stays in place so that it is tested again with its new successor.
				continue;
			}
			// The head has now been tested as the middle vertex and kept, which closes the round.
			if (b == m_Head)
				break;
			a = b;
		}
	}

	//----------------------------------------------------------------------------
	// Geometry.

	bool	CTrimmerHull::IntersectRays(const SHullEdgeRay &a, const SHullEdgeRay &b, CFloat2 &outPoint)
	{
		const float	den = a.m_Direction.x() * b.m_Direction.y() - a.m_Direction.y() * b.m_Direction.x();
		// The directions are not normalised, so short edges fall under this limit at wider angles
		// than long ones.
		if (!(fabsf(den) > 0.01f))
			return false;
		const float	t = ((a.m_Origin.y() - b.m_Origin.y()) * b.m_Direction.x() - (a.m_Origin.x() - b.m_Origin.x()) * b.m_Direction.y()) / den;
		// t is measured in lengths of a's edge, with 1 at its end, so the crossing must lie past
		// the edge's midpoint. For a from (0,0) along (1,0) and b from (2,-1) along (0,1), den is
		// 1, t is 2 and the point is (2,0).
		if (!(t > 0.5f))
			return false;
		outPoint = a.m_Origin + a.m_Direction * t;
		return true;
	}

	bool	CTrimmerHull::_Corner(const SHullEdgeRay &a, const SHullEdgeRay &b, CFloat2 &outPoint) const
	{
		CFloat2	x;
		if (!IntersectRays(a, b, x) || !IsInsideBox(x, m_BoxMin, m_BoxMax))
			return false;
		outPoint = x;
		return true;
	}

	bool	CTrimmerHull::IsInsideBox(const CFloat2 &p, const CFloat2 &boxMin, const CFloat2 &boxMax)
	{
		return boxMin.y() <= p.y() && boxMin.x() <= p.x() && p.y() <= boxMax.y() && p.x() <= boxMax.x();
	}

	float	CTrimmerHull::FanArea(const CFloat2 *v, u32 count)
	{
		if (count < 2)
			return 0.0f;
		float	area = 0.0f;
		// Absolute areas make the sum independent of winding, and repeated vertices add nothing.
		// It equals the true area only when the outline is convex.
		for (u32 k = 1; k + 1 < count; ++k)
			area += 0.5f * fabsf(Cross(v[k] - v[0], v[k + 1] - v[0]));
		return area;
	}

	u64		CTrimmerHull::ProblemSpace(u32 m, u32 k)
	{
		if (k > m)
			return 0;
		// C(m, k) equals C(m, m - k), and with the smaller k the intermediate values never fall,
		// so one that passes 64 bits settles the answer.
		if (k > m - k)
			k = m - k;
		// C(m, i + 1) = C(m, i) (m - i) / (i + 1) stays exact; 128-bit
		// intermediates tell when it leaves 64 bits.
		unsigned __int128	c = 1;
		for (u32 i = 0; i < k; ++i)
		{
			// Multiplying first keeps the division exact: C(5, 2) goes 1, 5, then 5 * 4 / 2 = 10.
			c = c * (m - i) / (i + 1);
			if (c > ~u64(0))
				return ~u64(0);
		}
		return u64(c);
	}

	//----------------------------------------------------------------------------
	// Relaxation.

	bool	CTrimmerHull::_CollapseCheapestEdge()
	{
		SHullVertex	*best = nullptr;
		CFloat2		bestPoint;
		float		bestCost = FLT_MAX;
		SHullVertex	*q = m_Head;
		for (u32 i = 0; i < m_Count; ++i, q = q->m_Next)
		{
			const SHullVertex	*a = q->m_Next;
			// Dropping the edge from q to a extends its two neighbours until they meet at x, which
			// replaces both vertices.
			const SHullEdgeRay	before = { q->m_Prev->m_Position, q->m_Position - q->m_Prev->m_Position };
			const SHullEdgeRay	after = { a->m_Position, a->m_Next->m_Position - a->m_Position };
			CFloat2	x;
			if (!_Corner(before, after, x))
				continue;
			const CFloat2	&pq = q->m_Position;
			const CFloat2	&pa = a->m_Position;
			// The cost is the area added, the triangle x, q, a. With neighbours running (0,0) to q
			// = (1,0) and a = (2,1) to (2,2), x is (2,0) and the cost is 0.5.
			const float		cost = 0.5f * fabsf((x.x() - pq.x()) * (pa.y() - pq.y()) - (x.y() - pq.y()) * (pa.x() - pq.x()));
			if (cost < bestCost)
			{
				bestCost = cost;
				best = q;
				bestPoint = x;
			}
		}
		if (best == nullptr)
			return false;
		SHullVertex	*a = best->m_Next;
		best->m_Position = bestPoint;
		if (a == m_Head)
			m_Head = best;
		_Unlink(a);
		return true;
	}

	void	CTrimmerHull::_RelaxInto(const TMemoryView<CFloat2> &out)
	{
		const u32	n = out.Count();
		// The bounds are taken before collapsing, because each collapse moves vertices outwards.
		CFloat2		lo = m_Head->m_Position;
		CFloat2		hi = m_Head->m_Position;
		const SHullVertex	*v = m_Head;
		for (u32 i = 0; i < m_Count; ++i, v = v->m_Next)
		{
			lo = CFloat2(fminf(lo.x(), v->m_Position.x()), fminf(lo.y(), v->m_Position.y()));
			hi = CFloat2(fmaxf(hi.x(), v->m_Position.x()), fmaxf(hi.y(), v->m_Position.y()));
		}

		bool	useRectangle = false;
		while (m_Count > n)
		{
			if (!_CollapseCheapestEdge())
			{
				useRectangle = true;
				break;
			}
		}
		u32	k = 0;
		if (!useRectangle)
		{
			v = m_Head;
			for (; k < m_Count; ++k, v = v->m_Next)
				out[k] = v->m_Position;
			const float	polygonArea = FanArea(out.Data(), k);
			const float	rectangleArea = (hi.x() - lo.x()) * (hi.y() - lo.y());
			if (polygonArea > rectangleArea)
			{
				CLog::Log(LogLevel_Info, 0, "!!!! SIMPLE BBOX SMALLER THAN RELAXED HULL !!!! : %.1f%% of the relaxation area", 100.0f * rectangleArea / polygonArea);
				useRectangle = true;
			}
		}
		// The rectangle needs four entries. With a smaller budget a finished polygon is kept, and
		// a failed collapse leaves k at 0 and out unchanged.
		if (useRectangle && n >= 4)
		{
			out[0] = lo;
			out[1] = CFloat2(hi.x(), lo.y());
			out[2] = hi;
			out[3] = CFloat2(lo.x(), hi.y());
			k = 4;
		}
		FillUp(out, k);
	}

	bool	CTrimmerHull::Relax(const TMemoryView<CFloat2> &out)
	{
		Zero(out);
		if (m_Count != 0 && out.Count() != 0)
			_RelaxInto(out);
		return true;
	}

	//----------------------------------------------------------------------------
	// Searches.

	void	CTrimmerHull::_BruteForceSearch(const SHullEdgeRay *edges, u32 m, u32 k, CFloat2 *scratch, u32 *choice, const TMemoryView<CFloat2> &out)
	{
		// Depth-first over e1 < e2 < ... < ek, e1 ascending first. Depth d holds
		// choice[d]; the vertex of the pair (choice[d - 1], choice[d]) goes to
		// scratch[k - d], the closing one (choice[k - 1], choice[0]) to
		// scratch[0]. A failed vertex cuts every continuation.
		float	bestArea = FLT_MAX;
		bool	found = false;
		s64		d = 0;
		choice[0] = ~u32(0);
		while (d >= 0)
		{
			++choice[d];
			// Depth d must leave k - 1 - d later edges to choose. With m = 5 and k = 3 the highest
			// choices are 2, 3 and 4.
			if (choice[d] > m - k + u32(d))
			{
				--d;
				continue;
			}
			if (d >= 1 && !_Corner(edges[choice[d - 1]], edges[choice[d]], scratch[k - u32(d)]))
				continue;
			if (u32(d) + 1 < k)
			{
				// The increment at the top of the loop turns this into the next edge, which keeps
				// the choices strictly ascending.
				choice[d + 1] = choice[d];
				++d;
				continue;
			}
			if (_Corner(edges[choice[k - 1]], edges[choice[0]], scratch[0]))
				found |= KeepIfSmaller(scratch, k, bestArea, out);
		}
		if (found)
			FillUp(out, k);
	}

	void	CTrimmerHull::_MonteCarloSearch(const SHullEdgeRay *edges, u32 m, u32 k, u32 samples, CFloat2 *scratch, const TMemoryView<CFloat2> &out)
	{
		const u32	n = out.Count();
		CMersenneTwisterRandomGenerators	random;
		// A fixed seed repeats the same samples, so equal input gives an equal outline.
		random.Seed(kMonteCarloSeed);
		float	bestArea = FLT_MAX;
		bool	accepted = false;
		if (random.Valid())
		{
			const float	firstRange = float(m) - 0.5f;
			for (u32 s = 0; s < samples; ++s)
			{
				const u32	first = u32(random.RandomFloat() * firstRange);
				// The last edge has no later one to pair with, and a draw from it would step to
				// index m, past the array. The sample still counts as spent.
				if (first == m - 1)
					continue;
				u32		cur = first;
				bool	complete = true;
				for (u32 j = 1; j <= k; ++j)
				{
					u32	next = first;
					// Subtracting 0.5 keeps the draw in range even for a random value of 1. With m
					// = 10 and cur = 6 the factor is 2.5, so next is 7, 8 or 9.
					if (j != k)
						next = cur + u32(random.RandomFloat() * (float(m - 1 - cur) - 0.5f)) + 1;
					if (!_Corner(edges[cur], edges[next], scratch[j - 1]))
					{
						complete = false;
						break;
					}
					if (j < k)
					{
						cur = next;
						if (cur == m - 1)
						{
							complete = false;
							break;
						}
					}
				}
				if (complete)
					accepted |= KeepIfSmaller(scratch, k, bestArea, out);
			}
		}
		FillUp(out, k);

		// The search is finished with scratch, so relaxation reuses it; this is why scratch holds
		// n entries and not k.
		const TMemoryView<CFloat2>	relaxed(scratch, n);
		Zero(relaxed);
		if (m_Count != 0)
			_RelaxInto(relaxed);
		if (!accepted || bestArea > FanArea(relaxed.Data(), n))
		{
			for (u32 i = 0; i < n; ++i)
				out[i] = relaxed[i];
		}
	}

	bool	CTrimmerHull::Optimize(const TMemoryView<CFloat2> &out, u32 searchLimit, bool hybrid)
	{
		Zero(out);
		if (m_Count == 0 || out.Count() == 0)
			return true;
		const u32	m = m_Count;
		const u32	n = out.Count();
		const u32	k = m < n ? m : n;
		SHullEdgeRay	*edges = static_cast<SHullEdgeRay*>(Mem::_RawAlloc(u64(m) * sizeof(SHullEdgeRay), 16));
		CFloat2			*scratch = static_cast<CFloat2*>(Mem::_RawAlloc(u64(n) * sizeof(CFloat2), 16));
		u32				*choice = static_cast<u32*>(Mem::_RawAlloc(u64(k) * sizeof(u32), 16));
		if (edges == nullptr || scratch == nullptr || choice == nullptr)
		{
			Mem::_RawFree(edges);
			Mem::_RawFree(scratch);
			Mem::_RawFree(choice);
			return false;
		}
		// Edge j ends at ring vertex j: edge 0 ends at the head.
		const SHullVertex	*v = m_Head;
		// The edges are copies, so they stay valid whatever later happens to the ring.
		for (u32 j = 0; j < m; ++j, v = v->m_Next)
			edges[j] = SHullEdgeRay{ v->m_Prev->m_Position, v->m_Position - v->m_Prev->m_Position };
		Zero(out);

		const u64	space = ProblemSpace(m, k);
		// searchLimit bounds the exhaustive search and doubles as the sample count otherwise. For
		// m = 12 and n = 4 the space is 495, so a limit of 495 or more tries every set.
		if (u64(searchLimit) >= space)
		{
			CLog::Log(LogLevel_Info, 0, "Problem space = %llu, performing bruteforce search", (unsigned long long)space);
			_BruteForceSearch(edges, m, k, scratch, choice, out);
		}
		else if (hybrid)
		{
			CLog::Log(LogLevel_Info, 0, "Problem space too large (%llu), performing monte-carlo sampling", (unsigned long long)space);
			_MonteCarloSearch(edges, m, k, searchLimit, scratch, out);
		}
		else
		{
			CLog::Log(LogLevel_Info, 0, "Problem space too large (%llu), performing fast relax", (unsigned long long)space);
			Zero(out);
			_RelaxInto(out);
		}
		Mem::_RawFree(edges);
		Mem::_RawFree(scratch);
		Mem::_RawFree(choice);
		return true;
	}
}
