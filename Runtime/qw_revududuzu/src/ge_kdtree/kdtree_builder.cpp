// The kd-tree builder: a full-quality build choosing splits by a sampled
// surface-area cost, and a fast build halving nodes along their longest axis.
// Triangle lists live on one scratch stack, shrunk after each subtree.
#include "ge_mesh_kdtree.h"
#include "kdtree_internal.h"

#include <float.h>
#include <math.h>
#include <algorithm>

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"
#include "kr_timers.h"
#include "mt_vector_ops.h"

namespace Flarewisp
{
	class CPvMeshKdTreeBuilder
	{
	public:
		struct SBuildNode
		{
			u32		m_Word0;
			u32		m_Word1;
			u32		m_List;
			u32		m_LeftList;
			u32		m_RightList;
		};

		explicit CPvMeshKdTreeBuilder(const SKdTreeBuildConfig &config) : m_Config(&config) {}
		~CPvMeshKdTreeBuilder() { Mem::_RawFree(m_Triangles); Mem::_RawFree(m_Stack); }

		bool	Setup(u32 primitive, u32 indexSize, u32 indexCount, const void *indices, const TStridedMemoryView<const CFloat3> &positions, const CAABB &bounds)
		{
			m_Bounds = bounds;
			if (!_CreateTriangleList(primitive, indexSize, indexCount, indices, positions))
			{
				m_Config = nullptr;
				return false;
			}
			return true;
		}

		bool	Build();
		bool	ExportLeaves(u32 *&outArray, u32 &outCount) const;
		bool	ExportNodes(CMeshKdTree::SNode *&outArray, u32 &outCount) const;
		const CAABB	&Bounds() const { return m_Bounds; }

	private:
		bool	_CreateTriangleList(u32 primitive, u32 indexSize, u32 indexCount, const void *indices, const TStridedMemoryView<const CFloat3> &positions);
		// One step of the build walk: a node to build, the right child of a
		// split whose left subtree is done, or the end of a split's subtrees.
		struct STask
		{
			enum : u32 { Kind_Build, Kind_Right, Kind_Release };
			u32		m_Kind;
			u32		m_Node;
			u32		m_ParentCount;
			u32		m_Depth;
			u32		m_Extra;		// Kind_Right: the split axis; Kind_Release: the scratch stack's size to return to
			CFloat3	m_Min;
			CFloat3	m_Extent;
		};

		bool	BuildNode(u32 parentCount, u32 count, const CFloat3 &nodeMin, const CFloat3 &extent, u32 depth);
		bool	_BuildOne(const STask &task);
		bool	_PushChild(u32 parentCount, u32 list, const CFloat3 &nodeMin, const CFloat3 &extent, u32 depth);
		void	_FindBestSplit(u32 list, u32 n, const CFloat3 &nodeMin, const CFloat3 &extent, float &outF, u32 &outAxis, float &outCost) const;
		float	_SplitCost(u32 list, u32 n, const CFloat3 &nodeMin, const CFloat3 &extent, float f, u32 axis) const;
		bool	_SplitTriangles(u32 node, float f, u32 axis, const CFloat3 &nodeMin, const CFloat3 &extent);
		bool	_MakeLeaf(u32 node);
		u32		_PushNode();
		bool	_GrowStack(u64 count);
		// 0 left only, 1 right only, 2 both.
		u32		_Classify(u32 t, u32 axis, float p) const
		{
			const CFloat3	*c = m_Triangles + 3 * u64(t);
			const u32	mask = (c[0][axis] < p ? 1u : 0u) | (c[1][axis] < p ? 2u : 0u) | (c[2][axis] < p ? 4u : 0u);
			static constexpr u8	kClass[8] = { 1, 2, 2, 2, 2, 2, 2, 0 };
			return kClass[mask];
		}

		const SKdTreeBuildConfig	*m_Config;
		u32			m_TriangleCount = 0;		// entered into the tree
		u32			m_SlotCount = 0;			// triangle array slots
		CFloat3		*m_Triangles = nullptr;
		u32			*m_Stack = nullptr;
		u32			m_StackSize = 0;
		u32			m_StackCapacity = 0;
		u32			m_RootCount = 0;
		CAABB		m_Bounds;
		TArray<u32>			m_Leaves;
		TArray<SBuildNode>	m_Nodes;
		TArray<STask>		m_Tasks;		// the walk's own stack, on the heap
		u64					m_Budget = 0;	// leaf entries and nodes past which no node splits
	};

	namespace
	{
		// Splits multiply the references of the triangles that straddle them.
		// Sound trees stay far below this (a dense mesh at the default depth
		// makes some 50 leaf entries and 35 nodes per triangle); past it every
		// node left becomes a leaf, so that no geometry makes the build run away.
		constexpr u64	kBudgetPerTriangle = 256;
		constexpr u64	kBudgetBase = 1u << 16;
	}

	bool	CPvMeshKdTreeBuilder::_GrowStack(u64 count)
	{
		if (count <= m_StackCapacity)
			return true;
		if (count > 0xFFFFFFF0u)
			return false;
		u64	cap = m_StackCapacity + (m_StackCapacity >> 1) + 16;
		if (cap < count)
			cap = count;
		if (cap > 0xFFFFFFF0u)
			cap = 0xFFFFFFF0u;
		void	*p = Mem::_RawRealloc(m_Stack, cap * 4, 16);
		if (p == nullptr)
			return false;
		m_Stack = static_cast<u32*>(p);
		m_StackCapacity = u32(cap);
		return true;
	}

	bool	CPvMeshKdTreeBuilder::_CreateTriangleList(u32 primitive, u32 indexSize, u32 indexCount, const void *indices, const TStridedMemoryView<const CFloat3> &positions)
	{
		QW_PROFILE_SCOPE("_CreateTriangleList");
		if (indexCount <= 2 || primitive > 1 || indices == nullptr)
			return false;
		const KdTreeInternal::SIndexReader	idx{ indices, indexSize == 2 };
		for (u32 i = 0; i < indexCount; ++i)
		{
			if (idx[i] >= positions.Count())
				return false;		// also refuses any index without positions
		}
		const bool	strip = primitive == CMeshIStream::TriangleStrip;
		m_SlotCount = KdTreeInternal::TriangleCount(primitive, indexCount);
		m_Triangles = static_cast<CFloat3*>(Mem::_RawAlloc(u64(m_SlotCount) * 3 * sizeof(CFloat3), 128));
		if (m_Triangles == nullptr)
			return false;
		// The root list: count, then the numbers of the triangles entered (a
		// strip triangle with two equal indices is left out).
		if (!_GrowStack(4 * (u64(m_SlotCount) + 1)))
			return false;
		m_TriangleCount = 0;
		for (u32 t = 0; t < m_SlotCount; ++t)
		{
			const u32	first = strip ? t : 3 * t;
			const u32	a = idx[first], b = idx[first + 1], c = idx[first + 2];
			m_Triangles[3 * t] = positions[a];
			m_Triangles[3 * t + 1] = positions[b];
			m_Triangles[3 * t + 2] = positions[c];
			// Zero in every lane unless a corner coordinate is NaN or infinite
			// (the bounds may pass over a NaN).
			const CFloat3	z = (m_Triangles[3 * t] * 0.0f + m_Triangles[3 * t + 1] * 0.0f) + m_Triangles[3 * t + 2] * 0.0f;
			if (!(z.x() == 0.0f && z.y() == 0.0f && z.z() == 0.0f))
			{
				CLog::Log(LogLevel_Warning, Revududuzu::MeshKdTreeLogClass(), "Positions are not finite: cannot build KdTree");
				return false;
			}
			if (!strip || (a != b && b != c && a != c))
				m_Stack[1 + m_TriangleCount++] = t;
		}
		m_Stack[0] = m_TriangleCount;
		m_RootCount = m_TriangleCount;
		return true;
	}

	u32		CPvMeshKdTreeBuilder::_PushNode()
	{
		const u32	i = m_Nodes.PushBack(SBuildNode{ 0, 0, 0, 0, 0 });
		return i;
	}

	bool	CPvMeshKdTreeBuilder::Build()
	{
		QW_PROFILE_SCOPE("Build");
		if (m_Config == nullptr)
			return false;
		const u32	threshold = m_Config->m_LeafThreshold != 0 ? m_Config->m_LeafThreshold : 1;
		m_Nodes.Reserve(u64(m_TriangleCount / threshold) * 2 + 2);
		m_Leaves.Reserve(u64(m_TriangleCount) * 2 + 2);
		if (m_Config->m_MaxDepth > CMeshKdTree::kMaxDepth)
			return false;
		if (_PushNode() == kInvalidIndex || m_Leaves.PushBack(0u) == kInvalidIndex)
			return false;
		m_StackSize = 1 + m_TriangleCount;
		m_Budget = u64(m_TriangleCount) * kBudgetPerTriangle + kBudgetBase;
		QW_PROFILE_SCOPE("CPvMeshKdTreeBuilder::Build::BuildNode");
		return BuildNode(0xFFFFFFFF, m_TriangleCount, m_Bounds.m_Min, m_Bounds.m_Max - m_Bounds.m_Min, 0);
	}

	// Depth first, left subtree before right, as a recursion would, but from a
	// task stack on the heap: deep trees cost no machine stack.
	bool	CPvMeshKdTreeBuilder::BuildNode(u32 parentCount, u32 n, const CFloat3 &nodeMin, const CFloat3 &extent, u32 depth)
	{
		(void)n;		// read from the node's list
		m_Tasks.Clear();
		if (!m_Tasks.Reserve(2 * (u64(m_Config->m_MaxDepth) + 2)) ||
			m_Tasks.PushBack(STask{ STask::Kind_Build, m_Nodes.Count() - 1, parentCount, depth, 0, nodeMin, extent }) == kInvalidIndex)
			return false;
		while (m_Tasks.Count() != 0)
		{
			const STask	task = m_Tasks[m_Tasks.Count() - 1];
			m_Tasks.PopBack();
			if (task.m_Kind == STask::Kind_Build)
			{
				if (!_BuildOne(task))
					return false;
			}
			else if (task.m_Kind == STask::Kind_Right)
			{
				// The left subtree is laid out: the right child comes next.
				SBuildNode	&node = m_Nodes[task.m_Node];
				node.m_Word0 = ((m_Nodes.Count() - task.m_Node) << 3) | (task.m_Extra << 1);
				if (!_PushChild(task.m_ParentCount, node.m_RightList, task.m_Min, task.m_Extent, task.m_Depth))
					return false;
			}
			else
				m_StackSize = task.m_Extra;
		}
		return true;
	}

	bool	CPvMeshKdTreeBuilder::_PushChild(u32 parentCount, u32 list, const CFloat3 &nodeMin, const CFloat3 &extent, u32 depth)
	{
		const u32	child = _PushNode();
		if (child == kInvalidIndex)
			return false;
		if (m_Stack[list] == 0)
		{
			m_Nodes[child].m_Word0 = 1;		// the shared empty leaf
			m_Nodes[child].m_Word1 = 0;
			return true;
		}
		m_Nodes[child].m_List = list;
		return m_Tasks.PushBack(STask{ STask::Kind_Build, child, parentCount, depth, 0, nodeMin, extent }) != kInvalidIndex;
	}

	bool	CPvMeshKdTreeBuilder::_BuildOne(const STask &task)
	{
		QW_PROFILE_SCOPE("BuildNode");
		const SKdTreeBuildConfig	&cfg = *m_Config;
		const u32		node = task.m_Node;
		const u32		n = m_Stack[m_Nodes[node].m_List];
		const u32		depth = task.m_Depth;
		const CFloat3	&nodeMin = task.m_Min;
		const CFloat3	&extent = task.m_Extent;
		const bool		full = (cfg.m_Flags & SKdTreeBuildConfig::Flag_FastBuild) == 0;
		bool		split = false;
		float		f = 0.5f;
		u32			axis = 0;
		const bool	flat = extent.x() == 0.0f && extent.y() == 0.0f && extent.z() == 0.0f;
		if (!flat && !(m_Leaves.Count() > m_Budget || m_Nodes.Count() > m_Budget))
		{
			if (full)
			{
				if (depth < cfg.m_MaxDepth && n > 1)
				{
					float	cost;
					_FindBestSplit(m_Nodes[node].m_List, n, nodeMin, extent, f, axis, cost);
					const float	h = (extent.z() + extent.x()) * extent.y() + extent.x() * extent.z();
					// The leaf side is weighed with the node's half area, the scale
					// of the children's areas in the split cost: with the full area
					// a split of triangles that all straddle it always looks
					// cheaper, and such nodes would split down to the depth limit.
					split = cost < h * (float(n) * cfg.m_TriangleIntersectionCost) + cfg.m_NodeTraversalCost &&
							extent[axis] >= cfg.m_MinNodeExtent;
				}
			}
			else
			{
				axis = extent.y() > extent.x() ? 1 : 0;
				if (extent.z() > extent[axis])
					axis = 2;
				split = !(n == task.m_ParentCount || n < cfg.m_LeafThreshold || extent[axis] < cfg.m_MinNodeExtent || depth == cfg.m_MaxDepth);
				f = 0.5f;
			}
		}
		const float	leftExtent = extent[axis] * f;
		const float	splitPos = nodeMin[axis] + leftExtent;
		// A split position that rounds onto the node's side divides nothing, and
		// its children would be split the same way again (far from the origin
		// or on huge extents, floats run out of positions before the depth does).
		if (split && !(splitPos > nodeMin[axis] && splitPos < nodeMin[axis] + extent[axis] && extent[axis] - leftExtent > 0.0f))
			split = false;
		if (!split)
			return _MakeLeaf(node);

		const u32	mark = m_StackSize;
		if (!_SplitTriangles(node, f, axis, nodeMin, extent))
			return false;
		// A split that leaves every triangle on both sides only doubles the work
		// below it: the surface cost can prefer one by rounding alone.
		if (full && m_Stack[m_Nodes[node].m_LeftList] == n && m_Stack[m_Nodes[node].m_RightList] == n)
		{
			m_StackSize = mark;
			return _MakeLeaf(node);
		}
		__builtin_memcpy(&m_Nodes[node].m_Word1, &splitPos, 4);
		CFloat3	rightMin = nodeMin;
		CFloat3	rightExtent = extent;
		rightMin[axis] = splitPos;
		rightExtent[axis] = extent[axis] - leftExtent;
		CFloat3	leftExtent3 = extent;
		leftExtent3[axis] = leftExtent;
		if (m_Tasks.PushBack(STask{ STask::Kind_Release, node, 0, 0, mark, nodeMin, extent }) == kInvalidIndex ||
			m_Tasks.PushBack(STask{ STask::Kind_Right, node, n, depth + 1, axis, rightMin, rightExtent }) == kInvalidIndex)
			return false;
		return _PushChild(n, m_Nodes[node].m_LeftList, nodeMin, leftExtent3, depth + 1);
	}

	void	CPvMeshKdTreeBuilder::_FindBestSplit(u32 list, u32 n, const CFloat3 &nodeMin, const CFloat3 &extent, float &outF, u32 &outAxis, float &outCost) const
	{
		u32	k;
		if (n <= 256)
			k = m_Config->m_SplitCandidates + 1;
		else if (n <= 1024)
			k = (m_Config->m_SplitCandidates + 1) / 2;
		else
			k = 1;
		if (k > n - 1)
			k = n - 1;
		outF = 0.5f;
		outAxis = 0;
		outCost = INFINITY;
		for (u32 a = 0; a < 3; ++a)
		{
			for (u32 i = 0; i < k; ++i)
			{
				const float	f = (float(i) + 0.5f) / float(k);
				const float	c = _SplitCost(list, n, nodeMin, extent, f, a);
				if (c < outCost)
				{
					outCost = c;
					outF = f;
					outAxis = a;
				}
			}
		}
	}

	float	CPvMeshKdTreeBuilder::_SplitCost(u32 list, u32 n, const CFloat3 &nodeMin, const CFloat3 &extent, float f, u32 a) const
	{
		const float	p = nodeMin[a] + extent[a] * f;
		u32	counts[3] = { 0, 0, 0 };
		const u32	*numbers = m_Stack + list + 1;
		for (u32 i = 0; i < n; ++i)
			++counts[_Classify(numbers[i], a, p)];
		const float	l = float(counts[0] + counts[2]);
		const float	r = float(counts[1] + counts[2]);
		const float	e = extent[a];
		const float	b = extent[(a + 1) % 3];
		const float	c = extent[(a + 2) % 3];
		const float	leftArea = (b + c) * e * f + b * c;
		const float	rightArea = (b + c) * e * (1.0f - f) + b * c;
		return (leftArea * l + rightArea * r) * m_Config->m_TriangleIntersectionCost + m_Config->m_NodeTraversalCost;
	}

	bool	CPvMeshKdTreeBuilder::_SplitTriangles(u32 node, float f, u32 a, const CFloat3 &nodeMin, const CFloat3 &extent)
	{
		const u32	list = m_Nodes[node].m_List;
		const u32	n = m_Stack[list];
		const float	p = nodeMin[a] + extent[a] * f;
		if (!_GrowStack(u64(m_StackSize) + 2 * (u64(n) + 1)))
			return false;
		u32	l = 0, r = 0;
		for (u32 i = 0; i < n; ++i)
		{
			const u32	c = _Classify(m_Stack[list + 1 + i], a, p);
			l += c != 1;
			r += c != 0;
		}
		const u32	leftPos = m_StackSize;
		const u32	rightPos = leftPos + 1 + l;
		m_Stack[leftPos] = l;
		m_Stack[rightPos] = r;
		u32	*lo = m_Stack + leftPos + 1;
		u32	*ro = m_Stack + rightPos + 1;
		for (u32 i = 0; i < n; ++i)
		{
			const u32	t = m_Stack[list + 1 + i];
			const u32	c = _Classify(t, a, p);
			if (c != 1)
				*lo++ = t;
			if (c != 0)
				*ro++ = t;
		}
		m_StackSize = rightPos + 1 + r;
		m_Nodes[node].m_LeftList = leftPos;
		m_Nodes[node].m_RightList = rightPos;
		return true;
	}

	bool	CPvMeshKdTreeBuilder::_MakeLeaf(u32 node)
	{
		const u32	list = m_Nodes[node].m_List;
		const u32	n = m_Stack[list];
		const u32	s = m_Leaves.Count();
		// Grown geometrically: an exact resize per leaf copies the array anew
		// for every leaf.
		const u64	needed = u64(s) + n + 1;
		u64	grown = 2 * u64(s) > needed ? 2 * u64(s) : needed;
		grown = grown < 0xFFFFFFFFull ? grown : 0xFFFFFFFFull;
		if (needed > m_Leaves.Capacity() && !m_Leaves.Reserve(grown))
			return false;
		if (!m_Leaves.Resize(needed))
			return false;
		u32	*out = m_Leaves.Data() + s;
		__builtin_memcpy(out, m_Stack + list, (u64(n) + 1) * 4);
		std::sort(out + 1, out + 1 + n);
		m_Nodes[node].m_Word0 = s * 4 + 1;
		m_Nodes[node].m_Word1 = 0;
		return true;
	}

	bool	CPvMeshKdTreeBuilder::ExportLeaves(u32 *&outArray, u32 &outCount) const
	{
		Profiler::CTimer	timer("CPvMeshKdTreeBuilder::ExportLeaves");
		outArray = static_cast<u32*>(Mem::_RawAlloc(u64(m_Leaves.Count()) * 4, 64));
		outCount = 0;
		if (outArray == nullptr)
			return false;
		__builtin_memcpy(outArray, m_Leaves.Data(), u64(m_Leaves.Count()) * 4);
		outCount = m_Leaves.Count();
		timer.PrintElapsed();
		return true;
	}

	bool	CPvMeshKdTreeBuilder::ExportNodes(CMeshKdTree::SNode *&outArray, u32 &outCount) const
	{
		Profiler::CTimer	timer("CPvMeshKdTreeBuilder::ExportNodes");
		outArray = static_cast<CMeshKdTree::SNode*>(Mem::_RawAlloc(u64(m_Nodes.Count()) * 8, 64));
		outCount = 0;
		if (outArray == nullptr)
			return false;
		for (u32 i = 0; i < m_Nodes.Count(); ++i)
			outArray[i] = CMeshKdTree::SNode{ m_Nodes[i].m_Word0, m_Nodes[i].m_Word1 };
		outCount = m_Nodes.Count();
		timer.PrintElapsed();
		return true;
	}

	//----------------------------------------------------------------------------

	bool	CMeshKdTree::Build(CMeshKdTree &tree, u32 primitive, u32 indexSize, u32 indexCount, const void *indices,
							   const TStridedMemoryView<const CFloat3> &positions, const SKdTreeBuildConfig &config)
	{
		QW_PROFILE_SCOPE("Build");
		const bool	fast = (config.m_Flags & SKdTreeBuildConfig::Flag_FastBuild) != 0;
		CLog::Log(LogLevel_Debug, Revududuzu::MeshKdTreeLogClass(), "Building KdTree (%d verts, %d indices, %s)",
				  positions.Count(), indexCount, fast ? "fast low-quality build" : "full-quality build");
		const double	start = Timers::WallClockSeconds();
		CAABB	bounds(CFloat3(0.0f), CFloat3(0.0f));
		if (positions.Data() != nullptr && positions.Count() != 0)
		{
			bounds = CAABB(CFloat3(FLT_MAX), CFloat3(-FLT_MAX));
			CAABB::ExtendWithPoints(bounds, positions);
		}
		tree.Clear();
		// A NaN or infinite position has no place along a split axis: every
		// split around it is meaningless.
		for (u32 k = 0; k < 3; ++k)
		{
			if (!isfinite(bounds.m_Min[k]) || !isfinite(bounds.m_Max[k]))
			{
				CLog::Log(LogLevel_Warning, Revududuzu::MeshKdTreeLogClass(), "Positions are not finite: cannot build KdTree");
				return false;
			}
		}
		CPvMeshKdTreeBuilder	builder(config);
		if (!builder.Setup(primitive, indexSize, indexCount, indices, positions, bounds) || !builder.Build())
			return false;
		u32		*leaves = nullptr;
		SNode	*nodes = nullptr;
		u32		leafCount = 0, nodeCount = 0;
		builder.ExportLeaves(leaves, leafCount);
		builder.ExportNodes(nodes, nodeCount);
		tree.m_Leaves = leaves;
		tree.m_LeafCount = leafCount;
		tree.m_Nodes = nodes;
		tree.m_NodeCount = nodeCount;
		tree.m_Bounds = builder.Bounds();
		if (!tree._RebuildTriangleAccel(primitive, indexSize, indexCount, indices, positions))
			return false;
		const double	ms = (Timers::WallClockSeconds() - start) * 1000.0;
		CLog::Log(LogLevel_Debug, Revududuzu::MeshKdTreeLogClass(), "Finished building KdTree: %.3f ms, %d nodes, %d leaves", ms, tree.m_NodeCount, tree.m_LeafCount);
		return true;
	}

	bool	CMeshKdTree::Build(CMeshKdTree &tree, const SMeshStreams &streams, const SKdTreeBuildConfig &config)
	{
		const TStridedMemoryView<const u8>	p = streams.BuiltinStream(VertexSemantic_Position, KdTreeInternal::kFormat_F32x3);
		const CMeshIStream	&is = streams.m_IStream;
		return Build(tree, is.Primitive(), is.IndexSize(), is.Count(), is.RawData(), KdTreeInternal::AsFloat3(p), config);
	}
}
