// The mesh kd-tree's data: per-triangle records, adoption of outside arrays
// (checked whole), deep copies, statistics, frame conversion, and the module
// that owns the tree's log class.
#include "ge_mesh_kdtree.h"
#include "kdtree_internal.h"

#include <math.h>

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "mt_vector_ops.h"

namespace Flarewisp
{
	namespace
	{
		class CMeshKdTreeInternals : public TLoggedBootableModule<CQWRevududuzuBase>
		{
		public:
			CMeshKdTreeInternals() : TLoggedBootableModule<CQWRevududuzuBase>("Revududuzu|MeshKdTree") {}
		private:
			bool	_Startup(const Config &) override { return true; }
			void	_Shutdown() override {}
		};

		CMeshKdTreeInternals	g_KdTreeInternals;
		std::atomic<u64>		g_SlowPaths{ 0 };

		template<typename T>
		T	*AllocAligned(u64 count)
		{
			return static_cast<T*>(Mem::_RawAlloc(count * sizeof(T), 64));
		}

		inline u8	Handedness(ECoordinateFrame f) { return CCoordinateFrame::IsAxisPositive(f); }
		inline u8	Handedness(const SAxisSystem &a) { return CCoordinateFrame::IsRightHanded(a) ? 1 : 0; }
	}

	namespace Revududuzu
	{
		CRevududuzuModule	&MeshKdTreeModule() { return g_KdTreeInternals; }
		u32					MeshKdTreeLogClass() { return g_KdTreeInternals.LogClass(); }
	}

	u64		CMeshKdTree::SlowPathCount() { return g_SlowPaths.load(std::memory_order_relaxed); }
	void	CMeshKdTree::_CountSlowPath() { g_SlowPaths.fetch_add(1, std::memory_order_relaxed); }

	//----------------------------------------------------------------------------

	void	TriangleAccelHelper::Setup(const CFloat3 &a, const CFloat3 &b, const CFloat3 &c)
	{
		m_A = a;
		m_AB = b - a;
		m_AC = c - a;
		const CFloat3	n = Cross(m_AB, m_AC);
		const float		len2 = n.LengthSquared();
		m_Normal = len2 > 1e-20f ? n * (1.0f / sqrtf(len2)) : n;
	}

	//----------------------------------------------------------------------------

	CMeshKdTree::~CMeshKdTree()
	{
		Clear();
	}

	void	CMeshKdTree::Clear()
	{
		Mem::_RawFree(m_Nodes);
		Mem::_RawFree(m_Leaves);
		Mem::_RawFree(m_Triangles);
		m_Nodes = nullptr;
		m_Leaves = nullptr;
		m_Triangles = nullptr;
		m_NodeCount = 0;
		m_LeafCount = 0;
		m_TriangleCount = 0;
	}

	bool	CMeshKdTree::Valid() const
	{
		if (m_NodeCount == 0 || m_LeafCount == 0)
			return false;
		if (m_Nodes == nullptr)
		{
			CLog::Log(LogLevel_ErrorCritical, Revududuzu::MeshKdTreeLogClass(), "Valid() : kdtree has %d (%p) nodes, but no node array!", m_NodeCount, static_cast<const void*>(m_Nodes));
			return false;
		}
		if (m_Leaves == nullptr)
		{
			CLog::Log(LogLevel_ErrorCritical, Revududuzu::MeshKdTreeLogClass(), "Valid() : kdtree has %d (%p) leaves, but no leaf array!", m_LeafCount, static_cast<const void*>(m_Leaves));
			return false;
		}
		return true;
	}

	namespace
	{
		// One leaf record at `first`: a count that fits the array, then that
		// many triangle numbers, strictly ascending and below the triangle
		// count. The entries are folded without an early exit: real leaves
		// are short, and a data-dependent exit costs more than it saves.
		constexpr u32	kShortLeaf = 8;

		inline bool	LeafRecordOk(const u32 *leaves, u32 leafCount, u32 first, u32 triangleCount)
		{
			const u32	count = leaves[first];
			if (count > leafCount - first - 1)
				return false;
			const u32	*t = leaves + first + 1;
			u32			bad = 0;
			if (count <= kShortLeaf && leafCount - first - 1 >= kShortLeaf)
			{
				// Most leaves are this short: a fixed number of slots, those
				// past the count ignored, so the loop has no varying trip
				// count to mispredict.
				bad = u32(t[0] >= triangleCount) & u32(count != 0);
				for (u32 k = 1; k < kShortLeaf; ++k)
					bad |= u32(k < count) & (u32(t[k] >= triangleCount) | u32(t[k] <= t[k - 1]));
				return bad == 0;
			}
			for (u32 k = 0; k < count; ++k)
				bad |= u32(t[k] >= triangleCount);
			for (u32 k = 1; k < count; ++k)
				bad |= u32(t[k] <= t[k - 1]);
			return bad == 0;
		}

		// Leaf starts already found sound, one bit per leaf entry. Written
		// trees lay their leaves back to back, so one forward pass over the
		// leaf array proves most of them at sequential speed; any start it
		// did not reach is checked once, the first time a node names it, so
		// a start shared by many nodes is never checked twice.
		class CLeafMarks
		{
		public:
			CLeafMarks(const u32 *leaves, u32 leafCount, u32 triangleCount)
			:	m_Leaves(leaves), m_LeafCount(leafCount), m_TriangleCount(triangleCount)
			{
				const u64	words = (u64(leafCount) + 63) / 64;
				m_Bits = static_cast<u64*>(Mem::_RawAlloc(words * 8, 64));
				if (m_Bits == nullptr)
					return;		// every leaf is then checked where it is named
				__builtin_memset(m_Bits, 0, words * 8);
				u32	p = 0;
				while (p < leafCount && LeafRecordOk(leaves, leafCount, p, triangleCount))
				{
					_Mark(p);
					p += leaves[p] + 1;
				}
			}
			~CLeafMarks() { Mem::_RawFree(m_Bits); }

			// Whether the start `first` is proven sound; any start when there
			// are no marks.
			bool	Marked(u32 first) const { return m_Bits != nullptr && ((m_Bits[first >> 6] >> (first & 63)) & 1) != 0; }

			// Checks a start not marked yet; `first` is below the leaf entry count.
			bool	CheckUnmarked(u32 first)
			{
				if (!LeafRecordOk(m_Leaves, m_LeafCount, first, m_TriangleCount))
					return false;
				if (m_Bits != nullptr)
					_Mark(first);
				return true;
			}

		private:
			void	_Mark(u32 i) { m_Bits[i >> 6] |= u64(1) << (i & 63); }

			const u32	*m_Leaves;
			u32			m_LeafCount;
			u32			m_TriangleCount;
			u64			*m_Bits = nullptr;
		};
	}

	bool	KdTreeInternal::CheckTree(const CMeshKdTree::SNode *nodes, u32 nodeCount, const u32 *leaves, u32 leafCount, u32 triangleCount)
	{
		if (nodes == nullptr || leaves == nullptr || nodeCount == 0 || leafCount == 0 || leaves[0] != 0)
			return false;
		CLeafMarks	marks(leaves, leafCount, triangleCount);
		// The nodes are in pre-order, so the ranges come off the stack in node
		// order: a range starts at the node visited next, and only its end and
		// depth are kept (end in the low word, depth in the high word). Leaf
		// and inner node are told apart without a branch (they alternate
		// unpredictably in a real tree): both kinds' checks are computed, the
		// node's own kind picks one, and an inner node's two child ranges are
		// always written and kept only for an inner node.
		u64		stack[CMeshKdTree::kMaxDepth + 3];
		u32		top = 1;
		stack[0] = nodeCount;
		for (u32 i = 0; top != 0; ++i)
		{
			--top;
			const u32	end = u32(stack[top]);
			const u32	depth = u32(stack[top] >> 32);
			const u32	w0 = nodes[i].m_Word0;
			const u32	leaf = w0 & 1;
			const u32	first = w0 >> 2;
			const u32	firstIn = u32(first < leafCount);
			// A leaf owns exactly its own slot and names a start inside the leaf array.
			const u32	leafBad = u32(end != i + 1) | (firstIn ^ 1);
			const u32	axis = (w0 >> 1) & 3;
			const u32	dist = w0 >> 3;
			const u32	innerBad = u32(axis > 2) | u32(dist < 2) | u32(dist >= end - i) | u32(depth >= CMeshKdTree::kMaxDepth) | u32(top + 2 > CMeshKdTree::kMaxDepth + 2);
			if (((leaf & leafBad) | ((leaf ^ 1) & innerBad)) != 0)
				return false;
			// Inner nodes look at start 0, the empty leaf (proven first), so only
			// leaves touch the marks' memory.
			const u32	markAt = first & (0u - (leaf & firstIn));
			if (!marks.Marked(markAt) && !marks.CheckUnmarked(markAt))
				return false;
			const u64	childDepth = u64(depth + 1) << 32;
			stack[top] = childDepth | end;
			stack[top + 1] = childDepth | (i + dist);
			top += 2 * (leaf ^ 1);
		}
		return true;
	}

	bool	CMeshKdTree::Setup(const CAABB &bounds, u32 leafCount, u32 *leaves, u32 nodeCount, SNode *nodes,
							   const SMeshStreams *streams, TriangleAccelHelper *records, u32 flags)
	{
		Clear();
		m_Bounds = bounds;
		m_LeafCount = leafCount;
		m_Leaves = leaves;
		m_NodeCount = nodeCount;
		m_Nodes = nodes;
		m_Flags = flags;
		bool	ok;
		if (records != nullptr)
		{
			m_Triangles = records;
			m_TriangleCount = streams != nullptr ? KdTreeInternal::TriangleCount(streams->m_IStream.Primitive(), streams->m_IStream.Count()) : 0;
			ok = streams != nullptr;
		}
		else if (streams != nullptr)
		{
			const TStridedMemoryView<const u8>	p = streams->BuiltinStream(VertexSemantic_Position, KdTreeInternal::kFormat_F32x3);
			const CMeshIStream	&is = streams->m_IStream;
			ok = _RebuildTriangleAccel(is.Primitive(), is.IndexSize(), is.Count(), is.RawData(), KdTreeInternal::AsFloat3(p));
		}
		else
			ok = false;
		if (ok && !KdTreeInternal::CheckTree(m_Nodes, m_NodeCount, m_Leaves, m_LeafCount, m_TriangleCount))
		{
			CLog::Log(LogLevel_Error, Revududuzu::MeshKdTreeLogClass(), "kd-tree of %u nodes and %u leaf entries is malformed for %u triangles: refused", m_NodeCount, m_LeafCount, m_TriangleCount);
			ok = false;
		}
		if (!ok)
			Clear();
		return ok;
	}

	bool	CMeshKdTree::CopyFrom(const CMeshKdTree &src, const SMeshStreams &streams, TriangleAccelHelper *records)
	{
		CLog::Log(LogLevel_Info, Revududuzu::MeshKdTreeLogClass(), "Deep-Copying KdTree");
		Clear();
		u32		*leaves = AllocAligned<u32>(src.m_LeafCount);
		SNode	*nodes = AllocAligned<SNode>(src.m_NodeCount);
		if ((leaves == nullptr && src.m_LeafCount != 0) || (nodes == nullptr && src.m_NodeCount != 0))
		{
			Mem::_RawFree(leaves);
			Mem::_RawFree(nodes);
			return false;
		}
		const u32	triangles = KdTreeInternal::TriangleCount(streams.m_IStream.Primitive(), streams.m_IStream.Count());
		if (records == nullptr && triangles != 0)
		{
			records = AllocAligned<TriangleAccelHelper>(triangles);
			if (records == nullptr)
			{
				Mem::_RawFree(leaves);
				Mem::_RawFree(nodes);
				return false;
			}
			// Only the records the source has; any beyond stay zero (never referenced by its leaves).
			const u32	n = src.m_TriangleCount < triangles ? src.m_TriangleCount : triangles;
			if (n != 0)
				__builtin_memcpy(records, src.m_Triangles, u64(n) * sizeof(TriangleAccelHelper));
			if (n < triangles)
				__builtin_memset(static_cast<void*>(records + n), 0, u64(triangles - n) * sizeof(TriangleAccelHelper));
		}
		if (src.m_LeafCount != 0)
			__builtin_memcpy(leaves, src.m_Leaves, u64(src.m_LeafCount) * 4);
		if (src.m_NodeCount != 0)
			__builtin_memcpy(static_cast<void*>(nodes), src.m_Nodes, u64(src.m_NodeCount) * 8);
		m_Leaves = leaves;
		m_Nodes = nodes;
		m_Triangles = records;
		m_TriangleCount = triangles;
		m_Bounds = src.m_Bounds;
		m_LeafCount = src.m_LeafCount;
		m_NodeCount = src.m_NodeCount;
		m_Flags = src.m_Flags;
		return true;
	}

	//----------------------------------------------------------------------------

	bool	CMeshKdTree::_RebuildTriangleAccel(u32 primitive, u32 indexSize, u32 indexCount, const void *indices, const TStridedMemoryView<const CFloat3> &positions)
	{
		QW_PROFILE_SCOPE("_RebuildTriangleAccel");
		if (primitive > 1)
		{
			CLog::Log(LogLevel_Error, Revududuzu::MeshKdTreeLogClass(), "Unsupported primitive type: %d : cannot build KdTree", primitive);
			return false;
		}
		if (indexCount <= 2 || indices == nullptr || positions.Data() == nullptr || positions.Count() == 0)
			return false;
		const KdTreeInternal::SIndexReader	idx{ indices, indexSize == 2 };
		for (u32 i = 0; i < indexCount; ++i)
		{
			if (idx[i] >= positions.Count())
				return false;
		}
		const u32	triangles = KdTreeInternal::TriangleCount(primitive, indexCount);
		Mem::_RawFree(m_Triangles);
		m_Triangles = nullptr;
		m_TriangleCount = 0;
		TriangleAccelHelper	*records = AllocAligned<TriangleAccelHelper>(triangles);
		if (records == nullptr)
			return false;
		if (primitive == CMeshIStream::TriangleStrip)
		{
			for (u32 t = 0; t < triangles; ++t)
			{
				u32	c[3];
				KdTreeInternal::RecordCorners(primitive, idx, t, c);
				records[t].Setup(positions[c[0]], positions[c[1]], positions[c[2]]);
			}
		}
		else
		{
			QW_PROFILE_SCOPE("TriangleAccelHelper Setup -> Optimized path");
			for (u32 t = 0; t < triangles; ++t)
				records[t].Setup(positions[idx[3 * t]], positions[idx[3 * t + 1]], positions[idx[3 * t + 2]]);
		}
		m_Triangles = records;
		m_TriangleCount = triangles;
		return true;
	}

	//----------------------------------------------------------------------------

	bool	CMeshKdTree::ComputeStats(SKdTreeStats &out) const
	{
		out = SKdTreeStats();
		out.m_NodeCount = m_NodeCount;
		out.m_LeafEntryCount = m_LeafCount;
		out.m_MinDepth = 0xFFFFFFFF;
		out.m_MinLeafTriangles = 0xFFFFFFFF;
		if (m_Nodes == nullptr || m_NodeCount == 0)
			return true;
		u32		axes[3] = { 0, 0, 0 };
		u64		depthSum = 0;
		struct SItem { u32 m_Node, m_Depth; };
		SItem	stack[kMaxDepth + 2];
		u32		top = 0;
		stack[top++] = SItem{ 0, 0 };
		while (top != 0)
		{
			const SItem	it = stack[--top];
			const SNode	&n = m_Nodes[it.m_Node];
			if ((n.m_Word0 & 1) == 0)
			{
				const u32	axis = (n.m_Word0 >> 1) & 3;
				const u32	dist = n.m_Word0 >> 3;
				++out.m_InnerNodes;
				if (axis < 3)
					++axes[axis];
				const u32	left = it.m_Node + 1;
				const u32	right = it.m_Node + dist;
				if (dist == 0 || right >= m_NodeCount || left >= m_NodeCount)
				{
					++out.m_CorruptInnerNodes;
					continue;
				}
				if ((m_Nodes[left].m_Word0 & 1) == 0)
					++out.m_LeftInner;
				if ((m_Nodes[right].m_Word0 & 1) == 0)
					++out.m_RightInner;
				if (top + 2 > kMaxDepth + 2)
				{
					++out.m_CorruptInnerNodes;		// deeper than any traversal goes
					continue;
				}
				stack[top++] = SItem{ right, it.m_Depth + 1 };
				stack[top++] = SItem{ left, it.m_Depth + 1 };
				continue;
			}
			const u32	first = n.m_Word0 >> 2;
			if (first >= m_LeafCount || m_Leaves == nullptr)
			{
				++out.m_CorruptLeaves;
				continue;
			}
			const u32	count = m_Leaves[first];
			++out.m_ValidLeaves;
			out.m_TriangleReferences += count;
			depthSum += it.m_Depth;
			if (count < out.m_MinLeafTriangles)
				out.m_MinLeafTriangles = count;
			if (count > out.m_MaxLeafTriangles)
				out.m_MaxLeafTriangles = count;
			if (it.m_Depth < out.m_MinDepth)
				out.m_MinDepth = it.m_Depth;
			if (it.m_Depth > out.m_MaxDepth)
				out.m_MaxDepth = it.m_Depth;
		}
		if (out.m_ValidLeaves != 0)
		{
			out.m_AverageDepth = float(double(depthSum) / out.m_ValidLeaves);
			out.m_AverageLeafTriangles = float(double(out.m_TriangleReferences) / out.m_ValidLeaves);
		}
		if (out.m_InnerNodes != 0)
			out.m_AxisFractions = CFloat3(float(axes[0]), float(axes[1]), float(axes[2])) * (1.0f / float(out.m_InnerNodes));
		out.m_Balance = (float(s32(out.m_RightInner)) - float(s32(out.m_LeftInner))) / float(s32(out.m_LeftInner + out.m_RightInner));
		return out.m_CorruptInnerNodes == 0 && out.m_CorruptLeaves == 0;
	}

	//----------------------------------------------------------------------------

	bool	KdTreeInternal::ConvertNodes(const CFloat4x4 &m, const CMeshKdTree::SNode *src, CMeshKdTree::SNode *dst, u32 count)
	{
		if (count == 0)
			return true;
		if (src == nullptr || dst == nullptr)
			return false;
		s32	mapping[3];
		for (u32 i = 0; i < 3; ++i)
		{
			u32	a = 0;
			for (u32 k = 1; k < 3; ++k)
			{
				if (fabsf(m[i][k]) > fabsf(m[i][a]))
					a = k;
			}
			mapping[i] = m[i][a] < 0.0f ? -s32(a + 1) : s32(a + 1);
		}
		// Each item rewrites the source subtree [begin, end) at dst position out.
		struct SItem { u32 m_Begin, m_End, m_Out; };
		SItem	stack[CMeshKdTree::kMaxDepth + 2];
		u32		top = 0;
		stack[top++] = SItem{ 0, count, 0 };
		while (top != 0)
		{
			const SItem	it = stack[--top];
			if (it.m_Begin >= it.m_End || it.m_Out >= count)
				return false;
			const CMeshKdTree::SNode	&n = src[it.m_Begin];
			if ((n.m_Word0 & 1) != 0)
			{
				dst[it.m_Out] = n;
				continue;
			}
			const u32	axis = (n.m_Word0 >> 1) & 3;
			const u32	dist = n.m_Word0 >> 3;
			if (axis > 2 || dist < 2 || dist >= it.m_End - it.m_Begin || top + 2 > CMeshKdTree::kMaxDepth + 2)
				return false;
			const s32	map = mapping[axis];
			const u32	newAxis = u32((map < 0 ? -map : map) - 1);
			const u32	leftBegin = it.m_Begin + 1, leftEnd = it.m_Begin + dist;
			const u32	rightBegin = leftEnd, rightEnd = it.m_End;
			float		split;
			__builtin_memcpy(&split, &n.m_Word1, 4);
			u32		firstBegin = leftBegin, firstEnd = leftEnd, secondBegin = rightBegin, secondEnd = rightEnd;
			if (map < 0)
			{
				split = -split;
				firstBegin = rightBegin; firstEnd = rightEnd;
				secondBegin = leftBegin; secondEnd = leftEnd;
			}
			const u32	newDist = 1 + (firstEnd - firstBegin);
			CMeshKdTree::SNode	out;
			out.m_Word0 = (newDist << 3) | (newAxis << 1);
			__builtin_memcpy(&out.m_Word1, &split, 4);
			dst[it.m_Out] = out;
			stack[top++] = SItem{ secondBegin, secondEnd, it.m_Out + newDist };
			stack[top++] = SItem{ firstBegin, firstEnd, it.m_Out + 1 };
		}
		return true;
	}

	template<typename TFrame>
	bool	CMeshKdTree::ConvertNodes(const TFrame &from, const TFrame &to, const SNode *src, SNode *dst, u32 count)
	{
		CFloat4x4	m;
		CCoordinateFrame::BuildTransitionFrame(from, to, m);
		return KdTreeInternal::ConvertNodes(m, src, dst, count);
	}

	template<typename TFrame>
	void	CMeshKdTree::ConvertToCoordinateSystem(const TFrame &from, const TFrame &to, const SMeshStreams &streams)
	{
		QW_PROFILE_SCOPE("ConvertToCoordinateSystem");
		const bool	flip = Handedness(from) != Handedness(to);
		if (flip && streams.m_IStream.Primitive() == CMeshIStream::TriangleStrip && m_NodeCount != 0)
		{
			// A reversed strip numbers its triangles the other way round: the
			// leaves no longer match, so the tree is built again from the
			// converted streams.
			Clear();
			SKdTreeBuildConfig	config;
			Build(*this, streams, config);
			return;
		}
		const CFloat3	a = CCoordinateFrame::TransposeVector(from, to, m_Bounds.m_Min);
		const CFloat3	b = CCoordinateFrame::TransposeVector(from, to, m_Bounds.m_Max);
		for (u32 k = 0; k < 3; ++k)
		{
			m_Bounds.m_Min[k] = a[k] < b[k] ? a[k] : b[k];
			m_Bounds.m_Max[k] = a[k] < b[k] ? b[k] : a[k];
		}
		CFloat4x4	m;
		CCoordinateFrame::BuildTransitionFrame(from, to, m);
		if (m_NodeCount != 0 && m_Nodes != nullptr)
		{
			SNode	*nodes = AllocAligned<SNode>(m_NodeCount);
			if (nodes != nullptr)
			{
				if (KdTreeInternal::ConvertNodes(m, m_Nodes, nodes, m_NodeCount))
				{
					Mem::_RawFree(m_Nodes);
					m_Nodes = nodes;
				}
				else
					Mem::_RawFree(nodes);
			}
		}
		if (m_Triangles != nullptr)
		{
			const u32	count = m_TriangleCount < streams.m_IStream.PrimitiveCount() ? m_TriangleCount : streams.m_IStream.PrimitiveCount();
			for (u32 i = 0; i < count; ++i)
			{
				TriangleAccelHelper	&r = m_Triangles[i];
				const CFloat3	p = m.TransformDirection(r.m_A).xyzRef();
				const CFloat3	q = m.TransformDirection(r.m_A + r.m_AB).xyzRef();
				const CFloat3	s = m.TransformDirection(r.m_A + r.m_AC).xyzRef();
				if (flip)
					r.Setup(p, s, q);
				else
					r.Setup(p, q, s);
			}
		}
	}

	template void	CMeshKdTree::ConvertToCoordinateSystem<ECoordinateFrame>(const ECoordinateFrame &, const ECoordinateFrame &, const SMeshStreams &);
	template void	CMeshKdTree::ConvertToCoordinateSystem<SAxisSystem>(const SAxisSystem &, const SAxisSystem &, const SMeshStreams &);
	template bool	CMeshKdTree::ConvertNodes<ECoordinateFrame>(const ECoordinateFrame &, const ECoordinateFrame &, const SNode *, SNode *, u32);
	template bool	CMeshKdTree::ConvertNodes<SAxisSystem>(const SAxisSystem &, const SAxisSystem &, const SNode *, SNode *, u32);
}
