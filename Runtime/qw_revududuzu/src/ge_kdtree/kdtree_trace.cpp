// Ray and sphere-sweep traces through a kd-tree: packets, single prepared
// rays, and the hit recorder.
#include "ge_mesh_kdtree.h"
#include "kdtree_internal.h"

#include <math.h>

#include "kr_log.h"
#include "kr_profiler_scope.h"
#include "mt_vector_ops.h"

namespace Flarewisp
{
	namespace
	{
		// Finds the nearest triangle along a ray or the path of a moving sphere. Trace() takes a
		// packet: it moves each ray into tree space if a transform is given, clips it to the
		// tree's bounds and hands the sub-ray to StackedRayTrace(), which visits cells front to
		// back and tests their triangles in IntersectLeaf(). TraceRay() does the same for one ray
		// readied by SetRay(). The steps share one SKdTreeRayHit through this context, and
		// m_Triangle still at 0xFFFFFFFF afterwards means a miss.
		struct STraceContext
		{
			SKdTreeRayHit		*m_Ray;
			const CMeshKdTree	*m_Tree;
			bool				m_TwoSided;
			float				m_Radius;
		};

		// leaf[0] is the triangle count and the numbers follow, so {2, 7, 9} names triangles 7 and
		// 9. Distances count from o, the start of the clipped sub-ray, not from the ray's own
		// origin.
		bool	IntersectLeaf(STraceContext &ctx, const u32 *leaf, const CFloat3 &o, const CFloat3 &d)
		{
			SKdTreeRayHit	&ray = *ctx.m_Ray;
			if (ray.m_IStream != nullptr && (ray.m_IStream->Primitive() & 2) != 0)
				return false;		// line lists have no faces
			const TriangleAccelHelper	*records = ctx.m_Tree->TriangleRecords();
			const u32	count = leaf[0];
			bool		replaced = false;
			SKdTreeHit	hit;
			hit.m_T = ray.m_T;
			for (u32 k = 0; k < count; ++k)
			{
				const u32	t = leaf[1 + k];
				const TriangleAccelHelper	&tri = records[t];
				bool	took;
				if (ctx.m_Radius == 0.0f)
				{
					took = ctx.m_TwoSided ? tri.RaytraceTwoSided(o, d, hit) : tri.Raytrace(o, d, hit);
					if (took)
					{
						ray.m_T = hit.m_T;
						ray.m_U = hit.m_U;
						ray.m_V = hit.m_V;
						ray.m_HitNormal = ctx.m_TwoSided ? hit.m_Normal : tri.m_Normal;
					}
				}
				else
				{
					SKdTreeHit	local;
					local.m_T = INFINITY;
					took = (ctx.m_TwoSided ? tri.SphereSweepTwoSided(o, d, ctx.m_Radius, local) : tri.SphereSweep(o, d, ctx.m_Radius, local)) && local.m_T < ray.m_T;
					if (took)
					{
						ray.m_HitPosition = local.m_Position;
						ray.m_HitNormal = local.m_Normal;
						ray.m_T = local.m_T;
						ray.m_U = local.m_U;
						ray.m_V = local.m_V;
						hit.m_T = local.m_T;
					}
				}
				if (took)
				{
					ray.m_Triangle = t;
					replaced = true;
				}
			}
			return replaced;
		}

		struct SStackEntry
		{
			u32		m_Node;
			float	m_TMin;
			float	m_TMax;
		};

		// Walks the tree front to back along the sub-ray (origin o, length l).
		bool	StackedRayTrace(STraceContext &ctx, const CFloat3 &o, const CFloat3 &d, float l, const CFloat3 &inv)
		{
			QW_PROFILE_SCOPE("StackedRayTrace");
			const CMeshKdTree	&tree = *ctx.m_Tree;
			const CMeshKdTree::SNode	*nodes = tree.Nodes();
			const u32	*leaves = tree.Leaves();
			SKdTreeRayHit	&ray = *ctx.m_Ray;
			const float	r = ctx.m_Radius;
			SStackEntry	stack[CMeshKdTree::kMaxDepth];
			u32		top = 0;
			u32		node = 0;
			float	tmin = 0.0f, tmax = l;
			// The return value is no hit test: an untouched m_T equal to tmax also returns true,
			// so both callers look at m_Triangle instead.
			for (;;)
			{
				const CMeshKdTree::SNode	&n = nodes[node];
				// Bit 0 marks a leaf, with the position of its list in the leaf array from bit 2
				// up. An inner node has its axis in bits 1 and 2, the offset to its right child
				// from bit 3 up and the split as float bits in m_Word1; its left child is the next
				// node.
				if ((n.m_Word0 & 1) != 0)
				{
					++ray.m_LeafVisits;
					const u32	*leaf = leaves + (n.m_Word0 >> 2);
					if (leaf[0] == 0)
					{
						if (ray.m_LeafVisits < 0)
							CLog::Log(LogLevel_Info, Revududuzu::MeshKdTreeLogClass(), "%.3f (-.---) / [%.3f, %.3f] <EMPTY>", l, tmin, tmax);
					}
					else
					{
						IntersectLeaf(ctx, leaf, o, d);
						// A triangle can reach across cells, so a hit past tmax may lie behind one
						// in a later cell and the walk goes on. A sweep doesn't stop early,
						// because the sphere overlaps neighbouring cells.
						if (r == 0.0f && ray.m_T <= tmax)
							return true;	// the hit lies in this cell: no later cell holds a nearer one
					}
					if (top == 0)
						return false;
					--top;
					node = stack[top].m_Node;
					tmin = stack[top].m_TMin;
					tmax = stack[top].m_TMax;
					continue;
				}
				const u32	axis = (n.m_Word0 >> 1) & 3;
				float		split;
				__builtin_memcpy(&split, &n.m_Word1, 4);
				const float	delta = split - o[axis];
				const float	w = inv[axis];
				// h takes the sign of w so that t0 <= t1 in either direction: the sphere enters
				// the far side at t0 and leaves the near side at t1. With o = 0, split = 5, d = 1
				// and r = 1 these are 4 and 6, and both children cover that stretch. A zero
				// radius, d = 0 and an origin on the plane give NaN; both tests then fail and both
				// children are visited.
				const float	h = w >= 0.0f ? r : -r;
				const u32	left = node + 1;
				const u32	right = node + (n.m_Word0 >> 3);
				const u32	nearChild = w > 0.0f ? left : right;
				const u32	farChild = w > 0.0f ? right : left;
				const float	t0 = (delta - h) * w;
				if (t0 > tmax)
				{
					node = nearChild;
					continue;
				}
				const float	t1 = (delta + h) * w;
				if (t1 < tmin)
				{
					node = farChild;
					continue;
				}
				// A full stack also discards a hit already found, as a nearer one could lie in the
				// cell that can't be stored.
				if (top == CMeshKdTree::kMaxDepth)
				{
					CMeshKdTree::_CountSlowPath();
					ray.m_Triangle = 0xFFFFFFFF;	// the query misses rather than skip cells
					return false;
				}
				stack[top++] = SStackEntry{ farChild, tmin > t0 ? tmin : t0, tmax };
				tmax = tmax < t1 ? tmax : t1;
				node = nearChild;
			}
		}

		// Hits are gathered locally to take the recorder's lock less often: 40 hits take it three
		// times, for 16, 16 and 8 pairs.
		constexpr u32	kRecorderBatch = 16;
	}

	//----------------------------------------------------------------------------

	CKdTreeTraceRecorder::~CKdTreeTraceRecorder()
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Pairs.Clean();
	}

	void	CKdTreeTraceRecorder::Clear()
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Pairs.Clear();
	}

	// Stores what still fits under kMaxPairs and counts the rest. With room for 2, a call with 5
	// keeps the first 2 and drops 3; if PushBack() fails, all 5 count as dropped.
	void	CKdTreeTraceRecorder::Append(const SPair *pairs, u32 count)
	{
		if (count == 0)
			return;
		CCriticalSectionScope	lock(m_Lock);
		const u32	room = m_Pairs.Count() < kMaxPairs ? kMaxPairs - m_Pairs.Count() : 0;
		const u32	n = count < room ? count : room;
		if (n != 0 && m_Pairs.PushBack(TMemoryView<const SPair>(pairs, n)) == kInvalidIndex)
		{
			m_Dropped += count;
			return;
		}
		m_Dropped += count - n;
	}

	bool	CKdTreeTraceRecorder::CopyPairs(TArray<SPair> &out) const
	{
		CCriticalSectionScope	lock(m_Lock);
		return out.Copy(m_Pairs);
	}

	u32		CKdTreeTraceRecorder::Count() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Pairs.Count();
	}

	u64		CKdTreeTraceRecorder::Dropped() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Dropped;
	}

	//----------------------------------------------------------------------------

	bool	ClipRayToBox(const CFloat3 &o, const CFloat3 &d, const CAABB &box, float m, float &tmin, float &tmax)
	{
		// Each axis narrows the caller's starting range to the stretch between two planes moved
		// out by m. For o = 5, d = -1 and planes 1 and 3, the distances 4 and 2 are swapped to 2
		// and 4.
		for (u32 k = 0; k < 3; ++k)
		{
			const float	lo = box.m_Min[k] - m, hi = box.m_Max[k] + m;
			if (fabsf(d[k]) > 1e-8f)
			{
				float	t1 = (lo - o[k]) / d[k];
				float	t2 = (hi - o[k]) / d[k];
				if (1.0f / d[k] < 0.0f)
				{
					const float	s = t1;
					t1 = t2;
					t2 = s;
				}
				if (t2 < tmin || t1 > tmax)
					return false;
				tmin = tmin > t1 ? tmin : t1;
				tmax = tmax < t2 ? tmax : t2;
			}
			else if (o[k] < lo || o[k] > hi)
				return false;
		}
		return true;
	}

	void	SKdTreeRayHit::SetRay(const CFloat3 &origin, const CFloat3 &direction, float length)
	{
		m_Origin = CFloat4(origin, 1.0f);
		m_Direction = CFloat4(direction, 1.0f);
		m_InvDirection = CFloat4(1.0f / direction.x(), 1.0f / direction.y(), 1.0f / direction.z(), 1.0f);
		m_Length = length;
	}

	// A zero direction with the origin on a face makes 0 * infinity, a NaN; fmaxf and fminf then
	// return the other operand, so that plane sets no limit. Plane distances of -6 and -2 give an
	// exit of -2, a miss. Both outputs are written even then.
	bool	SKdTreeRayHit::ClipToBox(const SKdTreeRayHit &ray, const CAABB &box, float &outEntry, float &outExit)
	{
		float	entry = -INFINITY, exit = INFINITY;
		const float	l = ray.m_Length;
		for (u32 k = 0; k < 3; ++k)
		{
			const float	t1 = (box.m_Min[k] - ray.m_Origin[k]) * ray.m_InvDirection[k];
			const float	t2 = (box.m_Max[k] - ray.m_Origin[k]) * ray.m_InvDirection[k];
			const float	c1 = fmaxf(t1, 0.0f), c2 = fmaxf(t2, 0.0f);
			const float	e1 = fminf(t1, l), e2 = fminf(t2, l);
			entry = fmaxf(entry, fminf(c1, c2));
			exit = fminf(exit, fmaxf(e1, e2));
		}
		outEntry = entry;
		outExit = exit;
		return exit >= 0.0f && entry <= exit;
	}

	//----------------------------------------------------------------------------

	bool	CMeshKdTree::Trace(const CMeshKdTree &tree, const SKdTreeTraceQuery &query, bool culled)
	{
		QW_PROFILE_SCOPE("Trace");
		if (tree.m_Nodes == nullptr || tree.m_Leaves == nullptr || tree.m_Triangles == nullptr || tree.m_NodeCount == 0)
			return false;
		const SSweptPointsBounds	&packet = query.m_Packet;
		const SSweptPointsResults	&res = query.m_Results;
		const bool	transformed = query.m_Transform != nullptr && query.m_NormalRows != nullptr;
		CFloat4x4	m = CFloat4x4::Identity();
		CFloat3		nrm[3] = { CFloat3(1, 0, 0), CFloat3(0, 1, 0), CFloat3(0, 0, 1) };
		if (!transformed)
		{
			for (u32 k = 0; k < 3; ++k)
			{
				if (!(packet.m_Bounds.m_Min[k] < tree.m_Bounds.m_Max[k] && tree.m_Bounds.m_Min[k] < packet.m_Bounds.m_Max[k]))
					return false;
			}
		}
		else
		{
			m = *query.m_Transform;
			for (u32 k = 0; k < 3; ++k)
				nrm[k] = query.m_NormalRows[k].xyzRef().Normalized();
		}
		const u32	rayCount = packet.m_Origins.Count() < packet.m_Directions.Count() ? packet.m_Origins.Count() : packet.m_Directions.Count();
		const bool	masked = packet.m_Mask.Data() != nullptr && packet.m_Mask.Count() != 0;
		const bool	radii = packet.m_Radii.Data() != nullptr && packet.m_Radii.Count() != 0;
		CKdTreeTraceRecorder::SPair	pending[kRecorderBatch];
		u32		pendingCount = 0;
		const u32	count = res.m_Count != 0 && res.m_Count < rayCount ? res.m_Count : rayCount;
		for (u32 i = 0; i < count; ++i)
		{
			// m_Distances holds the limit going in and the hit distance coming out, so reusing the
			// results against another tree accepts no hit farther away. Skipped and missing rays
			// keep their values; the negated test also skips NaN limits.
			if ((masked && (i >= packet.m_Mask.Count() || packet.m_Mask[i] == 0)) || res.m_Distances == nullptr || !(res.m_Distances[i] > 0.0f) || packet.m_Directions[i].w() == 0.0f)
				continue;
			float		dmax = res.m_Distances[i];
			const float	r = radii && i < packet.m_Radii.Count() ? packet.m_Radii[i] : 0.0f;
			float		s = 1.0f;
			const CFloat3	o = packet.m_Origins[i].xyzRef();
			const CFloat3	d = packet.m_Directions[i].xyzRef();
			CFloat3		o2 = o, d2 = d;
			if (transformed)
			{
				o2 = m.TransformPosition(o).xyzRef();
				const CFloat3	dd = m.TransformDirection(d).xyzRef();
				// The transform may scale: at a factor of 2 with a unit d, s is 2, a limit of 10
				// becomes 20, and a hit at 6 in tree space is written back as 3.
				s = dd.Length();
				d2 = s > 1e-8f ? dd * (1.0f / s) : CFloat3(1.0f, 0.0f, 0.0f);
				dmax = dmax * s;
			}
			// A sphere can touch a face while its centre is r outside the box; the small extra
			// keeps triangles in the box surface from being lost to rounding.
			const float	margin = r + fmaxf(1e-4f, 1e-4f * r);
			float		tmin = 0.0f, tmax = dmax;
			if (!ClipRayToBox(o2, d2, tree.m_Bounds, margin, tmin, tmax))
				continue;
			SKdTreeRayHit	ray;
			// The walk starts at the box entry, so its distances lack tmin until it is added back:
			// with tmin = 3, a hit at 2 is 5 along the ray.
			const CFloat3	so = o2 + d2 * tmin;
			const float		l = tmax - tmin;
			ray.SetRay(so, d2, l);
			ray.m_T = r + l;
			ray.m_HitPosition = CFloat3(0.0f);
			ray.m_HitNormal = CFloat3(0.0f);
			ray.m_Triangle = 0xFFFFFFFF;
			ray.m_LeafVisits = res.m_LeafVisits != nullptr ? res.m_LeafVisits[i] : 0;
			ray.m_IStream = query.m_IStream;
			ray.m_Recorder = query.m_Recorder;
			STraceContext	ctx{ &ray, &tree, !culled, r };
			StackedRayTrace(ctx, so, d2, l, ray.m_InvDirection.xyzRef());
			if (res.m_LeafVisits != nullptr)
				res.m_LeafVisits[i] = ray.m_LeafVisits;
			// The search starts at r + l so that a contact at the very end is
			// found; one beyond the length is no hit.
			if (ray.m_Triangle == 0xFFFFFFFF || ray.m_T > l)
				continue;
			float	t = fminf(fmaxf(ray.m_T + tmin, 0.0f), dmax);
			if (transformed)
				t = t / s;
			res.m_Distances[i] = t;
			if (res.m_Positions != nullptr)
				res.m_Positions[i] = CFloat4(o + d * t, res.m_Positions[i].w());
			const CFloat3	n = (r == 0.0f && culled) ? tree.m_Triangles[ray.m_Triangle].m_Normal : ray.m_HitNormal;
			if (res.m_Normals != nullptr)
			{
				const CFloat3	out = transformed ? (nrm[0] * n.x() + nrm[1] * n.y()) + nrm[2] * n.z() : n;
				res.m_Normals[i] = CFloat4(out, res.m_Normals[i].w());
			}
			if (res.m_PCoords != nullptr)
			{
				float	u = ray.m_U, v = ray.m_V;
				if (KdTreeInternal::SwapsUV(query.m_IStream, ray.m_Triangle))
				{
					u = ray.m_V;
					v = ray.m_U;
				}
				const bool	strip = query.m_IStream == nullptr || query.m_IStream->Primitive() == CMeshIStream::TriangleStrip;
				// Three words are written: the position of the triangle's first index, 1 - u - v,
				// and u. List triangle 5 gives 15, strip triangle 5 gives 5; v follows from the
				// other two.
				u32	*pc = reinterpret_cast<u32*>(&res.m_PCoords[i]);
				pc[0] = strip ? ray.m_Triangle : ray.m_Triangle * 3;
				const float	w0 = 1.0f - u - v;
				__builtin_memcpy(pc + 1, &w0, 4);
				__builtin_memcpy(pc + 2, &u, 4);
			}
			if (res.m_FirstTags != nullptr)
				res.m_FirstTags[i] = query.m_FirstTag;
			if (res.m_SecondTags != nullptr)
				res.m_SecondTags[i] = query.m_SecondTag;
			if (query.m_Recorder != nullptr)
			{
				if (pendingCount == kRecorderBatch)
				{
					query.m_Recorder->Append(pending, pendingCount);
					pendingCount = 0;
				}
				// Recorded pairs stay in tree space, unlike the results above.
				pending[pendingCount++] = CKdTreeTraceRecorder::SPair{ o2 + d2 * (ray.m_T + tmin), n };
			}
		}
		if (query.m_Recorder != nullptr)
			query.m_Recorder->Append(pending, pendingCount);
		// True means the packet was run, not that a ray hit.
		return true;
	}

	// A miss past the box test still overwrites m_T and m_Triangle, and m_LeafVisits adds to the
	// caller's count.
	bool	CMeshKdTree::TraceRay(const CMeshKdTree &tree, SKdTreeRayHit &ray, bool culled)
	{
		if (tree.m_Triangles == nullptr || tree.m_Nodes == nullptr || tree.m_Leaves == nullptr || tree.m_NodeCount == 0)
			return false;
		float	entry, exit;
		if (!SKdTreeRayHit::ClipToBox(ray, tree.m_Bounds, entry, exit))
			return false;
		// Widening keeps hits on the box faces in range, even for a flat box where entry equals
		// exit. An infinite exit is left alone, as widen would be infinite too and push entry to
		// minus infinity.
		if (isfinite(exit))
		{
			const float	widen = fmaxf(1e-5f, 1e-5f * (exit - entry));
			entry -= widen;
			exit += widen;
		}
		ray.m_T = exit - entry;
		ray.m_Triangle = 0xFFFFFFFF;
		const CFloat3	o = ray.m_Origin.xyzRef();
		const CFloat3	d = ray.m_Direction.xyzRef();
		STraceContext	ctx{ &ray, &tree, !culled, 0.0f };
		StackedRayTrace(ctx, o + d * entry, d, exit - entry, ray.m_InvDirection.xyzRef());
		if (ray.m_Triangle == 0xFFFFFFFF)
			return false;
		if (KdTreeInternal::SwapsUV(ray.m_IStream, ray.m_Triangle))
		{
			const float	u = ray.m_U;
			ray.m_U = ray.m_V;
			ray.m_V = u;
		}
		const float	t = fminf(fmaxf(ray.m_T + entry, 0.0f), ray.m_Length);
		ray.m_T = t;
		ray.m_HitPosition = o + d * t;
		if (culled)
			ray.m_HitNormal = tree.m_Triangles[ray.m_Triangle].m_Normal;
		if (ray.m_IStream != nullptr)
		{
			const CMeshIStream	&is = *ray.m_IStream;
			const u32	first = is.Primitive() == CMeshIStream::TriangleStrip ? ray.m_Triangle : ray.m_Triangle * 3;
			// m_Indices keeps its old values if the triangle would run past the stream. The
			// indices are in index order, which is why u and v were swapped above.
			if (first + 2 < is.Count())
			{
				ray.m_Indices[0] = is.Index(first);
				ray.m_Indices[1] = is.Index(first + 1);
				ray.m_Indices[2] = is.Index(first + 2);
			}
		}
		if (ray.m_Recorder != nullptr)
		{
			const CKdTreeTraceRecorder::SPair	pair{ ray.m_HitPosition, ray.m_HitNormal };
			ray.m_Recorder->Append(&pair, 1);
		}
		return true;
	}
}
