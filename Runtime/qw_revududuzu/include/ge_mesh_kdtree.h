// CMeshKdTree: the spatial index over the triangles of one mesh, its builder
// entry points, its ray and sphere-sweep packet traces and its box query;
// TriangleAccelHelper, the per-triangle record the traces test.
//
// Encoding (also the stored form of a baked mesh):
// - a node is two u32 words. Leaf: word 0 = (first leaf entry x 4) | 1, word
//   1 = 0. Inner: bits 1-2 the split axis, bits 3-31 the distance in nodes to
//   the right child, word 1 the split position's float bits. The left child
//   is the next node; left holds coordinates below the split, right at or
//   above it. Nodes are in pre-order, node 0 the root.
// - a leaf is a count N then N ascending triangle numbers; entry 0 of the
//   leaf array is the shared empty leaf every empty child points at.
// - triangle numbers are index-stream positions: strip triangle i uses
//   indices i, i+1, i+2, list triangle i uses 3i, 3i+1, 3i+2.
//
// Strip facing: odd strip triangles turn the other way, so their records take
// the corners (i, i+2, i+1): culled traces hit a strip's front side. Their
// hits swap u and v back, so parametric coordinates always follow index
// order.
//
// Trees from outside: Setup with adopted arrays walks the whole tree and
// refuses it (freeing the arrays) unless every axis is at most 2, every
// right-child distance lies inside its subtree, the subtrees fill their
// ranges exactly, the depth is at most 128, and every leaf lies inside the
// leaf array with triangle numbers ascending below the triangle count. Valid
// stays the cheap presence test.
//
// Traversals keep 128-entry stacks on the machine stack; a push that would
// overflow makes that query miss and is counted (SlowPathCount).
#pragma once

#include <atomic>

#include "ge_mesh.h"
#include "ge_ray_packet.h"
#include "ge_revududuzu.h"
#include "kr_containers_array.h"
#include "kr_locks.h"
#include "mt_aabb.h"
#include "mt_matrix.h"

namespace Flarewisp
{
	// One ray or sweep hit: position, normal, distance t along the direction,
	// and u, v the barycentric weights of the second and third corners.
	struct SKdTreeHit
	{
		CFloat3		m_Position;
		CFloat3		m_Normal;
		float		m_T = 0.0f;
		float		m_U = 0.0f;
		float		m_V = 0.0f;
	};

	struct TriangleAccelHelper
	{
		CFloat3		m_Normal;	// AB x AC, normalised when its squared length exceeds 1e-20
		CFloat3		m_A;
		CFloat3		m_AB;
		CFloat3		m_AC;

		void	Setup(const CFloat3 &a, const CFloat3 &b, const CFloat3 &c);

		// Exact tests of a ray (origin o, unit direction d) or of a sphere of
		// radius r swept along it. Each writes the hit only for something
		// strictly nearer than hit.m_T and says whether it did. One-sided forms
		// only hit the front side (d . normal < 0). Ray forms write t, u, v (the
		// two-sided one also the normal, facing the ray); sweeps write all.
		bool	Raytrace(const CFloat3 &o, const CFloat3 &d, SKdTreeHit &hit) const;
		bool	RaytraceTwoSided(const CFloat3 &o, const CFloat3 &d, SKdTreeHit &hit) const;
		bool	SphereSweep(const CFloat3 &o, const CFloat3 &d, float r, SKdTreeHit &hit) const;
		bool	SphereSweepTwoSided(const CFloat3 &o, const CFloat3 &d, float r, SKdTreeHit &hit) const;
	};
	static_assert(sizeof(TriangleAccelHelper) == 48, "records are packed");

	// A sphere swept against an edge (start s, vector e; u = the edge
	// parameter) or a point. t may be negative when the sphere starts in
	// contact with the segment or point itself (not merely the edge's line).
	// The triangle sweeps test the face, the three edges and the three
	// corners and keep the nearest contact.
	bool	SphereSweepEdge(const CFloat3 &o, const CFloat3 &d, const CFloat3 &s, const CFloat3 &e, float r, SKdTreeHit &hit);
	bool	SphereSweepPoint(const CFloat3 &o, const CFloat3 &d, const CFloat3 &p, float r, SKdTreeHit &hit);
	// The same tests on three corners (a temporary record).
	bool	RaytraceTriangle(const CFloat3 &o, const CFloat3 &d, const CFloat3 &a, const CFloat3 &b, const CFloat3 &c, SKdTreeHit &hit);
	bool	RaytraceTriangleTwoSided(const CFloat3 &o, const CFloat3 &d, const CFloat3 &a, const CFloat3 &b, const CFloat3 &c, SKdTreeHit &hit);
	bool	SphereSweepTriangle(const CFloat3 &o, const CFloat3 &d, float r, const CFloat3 &a, const CFloat3 &b, const CFloat3 &c, SKdTreeHit &hit);
	bool	SphereSweepTriangleTwoSided(const CFloat3 &o, const CFloat3 &d, float r, const CFloat3 &a, const CFloat3 &b, const CFloat3 &c, SKdTreeHit &hit);

	//----------------------------------------------------------------------------

	struct SKdTreeBuildConfig
	{
		enum : u32 { Flag_FastBuild = 1 };

		u32		m_Flags = 0;
		u32		m_LeafThreshold = 15;			// fast build: fewer triangles make a leaf
		u32		m_SplitCandidates = 32;			// full build: (this + 1) positions per axis on small nodes
		u32		m_MaxDepth = 30;				// at most 128
		float	m_MinNodeExtent = 1e-15f;
		float	m_NodeTraversalCost = 0.05f;
		float	m_TriangleIntersectionCost = 1.0f;
	};

	struct SKdTreeStats
	{
		u32		m_NodeCount = 0;
		u32		m_LeafEntryCount = 0;
		float	m_AverageDepth = 0.0f;
		u32		m_MaxDepth = 0;
		u32		m_MinDepth = 0;
		float	m_AverageLeafTriangles = 0.0f;
		u32		m_MinLeafTriangles = 0;
		u32		m_MaxLeafTriangles = 0;
		u32		m_TriangleReferences = 0;
		u32		m_InnerNodes = 0;
		u32		m_ValidLeaves = 0;
		u32		m_CorruptInnerNodes = 0;		// right-child distance 0 (or outside the array)
		u32		m_CorruptLeaves = 0;			// first entry not below the leaf entry count
		u32		m_LeftInner = 0;
		u32		m_RightInner = 0;
		float	m_Balance = 0.0f;				// (right - left) / (left + right) inner children
		CFloat3	m_AxisFractions;
	};

	// Receives the (position, normal) pairs of traces through a mesh; keeps at
	// most kMaxPairs, then drops and counts.
	class CKdTreeTraceRecorder
	{
	public:
		static constexpr u32	kMaxPairs = 1048576;
		struct SPair
		{
			CFloat3	m_Position;
			CFloat3	m_Normal;
		};

		CKdTreeTraceRecorder() = default;
		~CKdTreeTraceRecorder();
		void	Clear();
		void	Append(const SPair *pairs, u32 count);
		// A copy of the pairs (under the lock).
		bool	CopyPairs(TArray<SPair> &out) const;
		u32		Count() const;
		u64		Dropped() const;

	private:
		mutable CCriticalSection	m_Lock;
		TArray<SPair>	m_Pairs;
		u64				m_Dropped = 0;
	};

	// One prepared ray and its hit (the single-ray entry and the traversal).
	struct SKdTreeRayHit
	{
		CFloat4		m_Origin;
		CFloat4		m_Direction;
		CFloat4		m_InvDirection;
		float		m_Length = 0.0f;
		CFloat3		m_HitPosition;
		CFloat3		m_HitNormal;
		float		m_T = 0.0f;
		float		m_U = 0.0f;
		float		m_V = 0.0f;
		u32			m_Triangle = 0xFFFFFFFF;
		u32			m_Indices[3] = { 0, 0, 0 };
		s32			m_LeafVisits = 0;
		const CMeshIStream			*m_IStream = nullptr;
		CKdTreeTraceRecorder		*m_Recorder = nullptr;

		// Sets origin, direction (w = 1), inverse direction and length.
		void	SetRay(const CFloat3 &origin, const CFloat3 &direction, float length);
		// Entry and exit distances within [0, length]; false on a miss.
		static bool	ClipToBox(const SKdTreeRayHit &ray, const CAABB &box, float &outEntry, float &outExit);
	};

	struct SKdTreeTraceQuery
	{
		SSweptPointsBounds		m_Packet;
		SSweptPointsResults		m_Results;
		u64						m_FirstTag = 0;
		u64						m_SecondTag = 0;
		const CMeshIStream		*m_IStream = nullptr;
		const CFloat4			*m_NormalRows = nullptr;	// three rows, xyz used
		const CFloat4x4			*m_Transform = nullptr;		// with the rows: traced in the transformed space
		CKdTreeTraceRecorder	*m_Recorder = nullptr;
	};

	// Narrows [inOutEntry, inOutExit] to the part of a ray inside a box grown by
	// a margin; false on a miss.
	bool	ClipRayToBox(const CFloat3 &origin, const CFloat3 &direction, const CAABB &box, float margin, float &inOutEntry, float &inOutExit);

	class CMeshKdTree
	{
	public:
		struct SNode
		{
			u32		m_Word0;
			u32		m_Word1;
		};
		static_assert(sizeof(SNode) == 8, "two words");

		static constexpr u32	kMaxDepth = 128;

		CMeshKdTree() = default;
		~CMeshKdTree();
		CMeshKdTree(const CMeshKdTree &) = delete;
		CMeshKdTree	&operator=(const CMeshKdTree &) = delete;

		const CAABB			&Bounds() const { return m_Bounds; }
		u32					LeafEntryCount() const { return m_LeafCount; }
		const u32			*Leaves() const { return m_Leaves; }
		u32					NodeCount() const { return m_NodeCount; }
		const SNode			*Nodes() const { return m_Nodes; }
		u32					StorageFlags() const { return m_Flags; }
		void				SetStorageFlags(u32 flags) { m_Flags = flags; }
		const TriangleAccelHelper	*TriangleRecords() const { return m_Triangles; }
		u32					TriangleCount() const { return m_TriangleCount; }

		// Frees nodes, leaves and records; bounds and flags stay.
		void	Clear();
		// Adopts the arrays (allocated with Mem::_RawAlloc; the tree owns them
		// whatever the result). With records (one per triangle of the streams'
		// index stream) they are adopted, otherwise rebuilt from the streams.
		// The whole tree is checked (above); a refused tree is cleared.
		bool	Setup(const CAABB &bounds, u32 leafCount, u32 *leaves, u32 nodeCount, SNode *nodes,
					  const SMeshStreams *streams, TriangleAccelHelper *records, u32 flags);
		// Deep copy for a mesh's streams; records given are adopted.
		bool	CopyFrom(const CMeshKdTree &src, const SMeshStreams &streams, TriangleAccelHelper *records);
		// Node and leaf arrays present (messages when a count has no array).
		bool	Valid() const;
		// True when no corrupt node or leaf was met.
		bool	ComputeStats(SKdTreeStats &out) const;

		template<typename TFrame>
		void	ConvertToCoordinateSystem(const TFrame &from, const TFrame &to, const SMeshStreams &streams);
		// Rewrites a node array into another frame (mirrored axes exchange
		// their children); false on a malformed array (dst then undefined).
		template<typename TFrame>
		static bool	ConvertNodes(const TFrame &from, const TFrame &to, const SNode *src, SNode *dst, u32 count);

		bool	_RebuildTriangleAccel(u32 primitive, u32 indexSize, u32 indexCount, const void *indices, const TStridedMemoryView<const CFloat3> &positions);

		//--------------------------------------------------------------------------
		// Builds (ge_kdtree/kdtree_builder.cpp). A NaN or infinite position
		// fails the build (with a warning). No node splits where the split
		// position rounds onto its side, where (full build) every triangle would
		// go to both children, or once the leaf entries or nodes pass 256 per
		// triangle plus 65536: hostile geometry ends in larger leaves, never in
		// a runaway build. The walk keeps its stack on the heap.

		static bool	Build(CMeshKdTree &tree, u32 primitive, u32 indexSize, u32 indexCount, const void *indices,
						  const TStridedMemoryView<const CFloat3> &positions, const SKdTreeBuildConfig &config);
		static bool	Build(CMeshKdTree &tree, const SMeshStreams &streams, const SKdTreeBuildConfig &config);

		//--------------------------------------------------------------------------
		// Queries (ge_kdtree/kdtree_trace.cpp, kdtree_query.cpp)

		// False only when the packet's bounds miss the tree (nothing written).
		// A sweep reports its first contact within the ray's length (one that
		// starts in contact at distance 0), or nothing.
		static bool	Trace(const CMeshKdTree &tree, const SKdTreeTraceQuery &query, bool culled);
		static bool	TraceRay(const CMeshKdTree &tree, SKdTreeRayHit &ray, bool culled);

		// Calls callback(count, numbers) -> bool for every non-empty leaf the
		// box touches (bounds compared as ordered integers, -0 below +0); the OR
		// of the answers.
		template<typename TCallback>
		static bool	QueryBox(const CMeshKdTree &tree, TCallback &callback, const CFloat3 &boxMin, const CFloat3 &boxMax);
		template<typename TCallback>
		static bool	QueryAABB(const CMeshKdTree &tree, TCallback &callback, const CAABB &box);

		// Queries that missed because a traversal stack would have overflowed.
		static u64	SlowPathCount();
		static void	_CountSlowPath();

	private:
		CAABB		m_Bounds = CAABB(CFloat3(0.0f), CFloat3(0.0f));
		u32			m_LeafCount = 0;
		u32			*m_Leaves = nullptr;
		u32			m_NodeCount = 0;
		SNode		*m_Nodes = nullptr;
		u32			m_Flags = 0;
		TriangleAccelHelper	*m_Triangles = nullptr;
		u32			m_TriangleCount = 0;

		friend class CPvMeshKdTreeBuilder;
	};

	namespace Revududuzu
	{
		// "Revududuzu|MeshKdTree": the log class of the tree code.
		CRevududuzuModule	&MeshKdTreeModule();
		u32					MeshKdTreeLogClass();
	}

	//----------------------------------------------------------------------------

	namespace KdTreeInternal
	{
		// The order-preserving integer form of a float's bits (-0 below +0).
		inline s32	OrderedBits(float f)
		{
			s32	i;
			__builtin_memcpy(&i, &f, 4);
			return i >= 0 ? i : s32(0x80000000u - u32(i)) - 1;
		}
	}

	template<typename TCallback>
	bool	CMeshKdTree::QueryBox(const CMeshKdTree &tree, TCallback &callback, const CFloat3 &boxMin, const CFloat3 &boxMax)
	{
		if (tree.m_NodeCount == 0 || tree.m_Nodes == nullptr || tree.m_Leaves == nullptr)
			return false;
		const s32	lo[3] = { KdTreeInternal::OrderedBits(boxMin.x()), KdTreeInternal::OrderedBits(boxMin.y()), KdTreeInternal::OrderedBits(boxMin.z()) };
		const s32	hi[3] = { KdTreeInternal::OrderedBits(boxMax.x()), KdTreeInternal::OrderedBits(boxMax.y()), KdTreeInternal::OrderedBits(boxMax.z()) };
		u32		stack[kMaxDepth];
		u32		depth = 0;
		u32		node = 0;
		bool	answer = false;
		for (;;)
		{
			const SNode	&n = tree.m_Nodes[node];
			if ((n.m_Word0 & 1) == 0)
			{
				const u32	axis = (n.m_Word0 >> 1) & 3;
				float		split;
				__builtin_memcpy(&split, &n.m_Word1, 4);
				const s32	p = KdTreeInternal::OrderedBits(split);
				const u32	right = node + (n.m_Word0 >> 3);
				if (lo[axis] < p && hi[axis] < p)
					node = node + 1;
				else if (lo[axis] >= p && hi[axis] >= p)
					node = right;
				else
				{
					if (depth == kMaxDepth)
					{
						_CountSlowPath();
						return false;
					}
					stack[depth++] = right;
					node = node + 1;
				}
				continue;
			}
			const u32	*leaf = tree.m_Leaves + (n.m_Word0 >> 2);
			if (leaf[0] != 0)
				answer |= callback(leaf[0], leaf + 1);
			if (depth == 0)
				return answer;
			node = stack[--depth];
		}
	}

	template<typename TCallback>
	bool	CMeshKdTree::QueryAABB(const CMeshKdTree &tree, TCallback &callback, const CAABB &box)
	{
		for (u32 k = 0; k < 3; ++k)
		{
			if (!(box.m_Min[k] < tree.m_Bounds.m_Max[k] && tree.m_Bounds.m_Min[k] < box.m_Max[k]))
				return false;
		}
		return QueryBox(tree, callback, box.m_Min, box.m_Max);
	}
}
