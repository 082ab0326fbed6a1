// The UV-to-parametric-coordinates quadtree: build, adoption of stored
// nodes, and lookups.
#include "ge_mesh_uv_accel.h"
#include "ge_mesh_sampler.h"

#include <cmath>
#include <cstring>

#include "kr_assert.h"

namespace Flarewisp
{
	namespace
	{
		// A record whose first word has this bit is a leaf: the low 31 bits give its triangle
		// count and the ids follow. Without the bit the record is four child offsets, each counted
		// from the record's own first word.
		constexpr u32	kLeafBit = 0x80000000u;
		// Bits 24 to 27 of a list entry note which of the four children a triangle touches, so
		// triangle ids must stay below 1 << 24.
		constexpr u32	kScratchBits = 0x0F000000u;

		struct SCell
		{
			float	m_Min[2];
			float	m_Max[2];
			float	Width() const { return m_Max[0] - m_Min[0]; }
			float	Height() const { return m_Max[1] - m_Min[1]; }
			// Bit 0 of k picks the upper half in u and bit 1 the upper half in v, so child 2 of
			// the unit square spans u 0 to 0.5 and v 0.5 to 1. The lookups number children the
			// same way; changing one side alone would send points to the wrong cell.
			SCell	Child(u32 k) const
			{
				const float	cu = (m_Min[0] + m_Max[0]) * 0.5f, cv = (m_Min[1] + m_Max[1]) * 0.5f;
				SCell	c = *this;
				if (k & 1) c.m_Min[0] = cu; else c.m_Max[0] = cu;
				if (k & 2) c.m_Min[1] = cv; else c.m_Max[1] = cv;
				return c;
			}
		};

		struct SNodeBuildContext
		{
			const SUV2PCBuildSettings	*m_Settings;
			u32				m_PrimitiveMode;
			u32				m_IndexSize;
			u32				m_IndexCount;
			const void		*m_IndexData;
			const CFloat2	*m_UVs;
		};

		u32		ReadIndex(const void *data, u32 indexSize, u32 i)
		{
			return indexSize == 2 ? u32(static_cast<const u16*>(data)[i]) : static_cast<const u32*>(data)[i];
		}

		// In mode 1 triangle t owns indices 3t to 3t + 2. Otherwise the indices form a strip,
		// where each triangle starts one index after the one before.
		void	TriangleIndices(const SNodeBuildContext &c, u32 t, u32 out[3])
		{
			const u32	offset = c.m_PrimitiveMode == 1 ? 3 * t : t;
			for (u32 k = 0; k < 3; ++k)
				out[k] = ReadIndex(c.m_IndexData, c.m_IndexSize, offset + k);
		}

		// Strips repeat an index to join separate runs, and those filler triangles cover no area.
		// List triangles always pass, whatever their indices.
		bool	Degenerate(const SNodeBuildContext &c, const u32 v[3])
		{
			return c.m_PrimitiveMode != 1 && (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]);
		}

		// Separating axes u, v and the three edge normals; touching intervals overlap.
		bool	_TriangleOverlapsBox(const CFloat2 p[3], const SCell &box)
		{
			// The corners are moved so that the cell centre is the origin; the cell then projects
			// onto each axis as the symmetric interval from -r to r.
			const float	cu = (box.m_Min[0] + box.m_Max[0]) * 0.5f, cv = (box.m_Min[1] + box.m_Max[1]) * 0.5f;
			const float	hu = box.Width() * 0.5f, hv = box.Height() * 0.5f;
			float	q[3][2];
			for (u32 i = 0; i < 3; ++i)
			{
				q[i][0] = p[i].x() - cu;
				q[i][1] = p[i].y() - cv;
			}
			for (u32 axis = 0; axis < 2; ++axis)
			{
				const float	h = axis == 0 ? hu : hv;
				const float	lo = fminf(q[0][axis], fminf(q[1][axis], q[2][axis]));
				const float	hi = fmaxf(q[0][axis], fmaxf(q[1][axis], q[2][axis]));
				if (lo > h || hi < -h)
					return false;
			}
			for (u32 e = 0; e < 3; ++e)
			{
				const float	*a = q[e], *b = q[(e + 1) % 3];
				// The normal keeps the edge's length, since the corner projections and r scale
				// alike. A zero-length edge gives 0 on both sides and so never separates.
				const float	nu = -(b[1] - a[1]), nv = b[0] - a[0];
				float	lo = INFINITY, hi = -INFINITY;
				for (u32 i = 0; i < 3; ++i)
				{
					const float	d = q[i][0] * nu + q[i][1] * nv;
					lo = fminf(lo, d);
					hi = fmaxf(hi, d);
				}
				const float	r = hu * fabsf(nu) + hv * fabsf(nv);
				if (lo > r || hi < -r)
					return false;
			}
			return true;
		}

		// The triangle clipped to the cell by four half-planes; the area of what remains.
		float	ClippedArea(const CFloat2 p[3], const SCell &cell)
		{
			// Each half-plane adds at most one corner to a convex polygon, so a triangle ends with
			// at most 7. The two buffers swap roles as source and target after each clip.
			float	poly[2][16][2];
			u32		n = 3;
			for (u32 i = 0; i < 3; ++i)
			{
				poly[0][i][0] = p[i].x();
				poly[0][i][1] = p[i].y();
			}
			u32	cur = 0;
			for (u32 clip = 0; clip < 4 && n != 0; ++clip)
			{
				// The clips run in the order u min, u max, v min, v max.
				const u32	axis = clip >> 1;
				const bool	keepAbove = (clip & 1) == 0;
				const float	line = keepAbove ? cell.m_Min[axis] : cell.m_Max[axis];
				u32	m = 0;
				for (u32 i = 0; i < n; ++i)
				{
					const float	*a = poly[cur][i], *b = poly[cur][(i + 1) % n];
					const bool	ina = keepAbove ? a[axis] >= line : a[axis] <= line;
					const bool	inb = keepAbove ? b[axis] >= line : b[axis] <= line;
					if (ina)
					{
						poly[cur ^ 1][m][0] = a[0];
						poly[cur ^ 1][m][1] = a[1];
						++m;
					}
					if (ina != inb)
					{
						// The two ends lie on opposite sides of the line, so the divisor is not
						// zero.
						const float	t = (line - a[axis]) / (b[axis] - a[axis]);
						poly[cur ^ 1][m][0] = a[0] + (b[0] - a[0]) * t;
						poly[cur ^ 1][m][1] = a[1] + (b[1] - a[1]) * t;
						// Set exactly, so that rounding in the interpolation can't leave the new
						// corner just off the line.
						poly[cur ^ 1][m][axis] = line;
						++m;
					}
				}
				n = m;
				cur ^= 1;
			}
			if (n < 3)
				return 0.0f;
			// A fan around the last corner: the sum is twice the signed area, and the absolute
			// value makes both windings count alike.
			const float	*o = poly[cur][n - 1];
			float	sum = 0.0f;
			for (u32 i = 0; i + 2 < n; ++i)
			{
				const float	*a = poly[cur][i], *b = poly[cur][i + 1];
				sum += (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
			}
			return fabsf(sum) * 0.5f;
		}

		void	TriangleUVs(const SNodeBuildContext &c, const u32 v[3], CFloat2 out[3])
		{
			for (u32 k = 0; k < 3; ++k)
				out[k] = c.m_UVs[v[k]];
		}

		// Writes a leaf record at base. Cutting the array back to base drops the four offset words
		// a node had reserved before it chose to be a leaf; for a fresh child, base is already the
		// end and nothing is dropped. False means the array could not grow.
		bool	MakeLeaf(const SNodeBuildContext &c, const TArray<u32> &list, u32 first, u32 count, const SCell &cell, TArray<u32> &nodes, u32 base)
		{
			if (!nodes.Resize(base))
				return false;
			if (nodes.PushBack(kLeafBit | count) == kInvalidIndex)
				return false;
			const u32	start = nodes.Count();
			if (nodes.PushBackUninitialized(count) == kInvalidIndex)
				return false;
			for (u32 i = 0; i < count; ++i)
				nodes[start + i] = list[first + i] & ~kScratchBits;
			if (!c.m_Settings->SortLargestTriangleFirst || count < 2)
				return true;
			const float	cellArea = cell.Width() * cell.Height();
			u32		best = 0;
			float	bestCoverage = 0.0f;
			// Only the front place matters: lookups stop at the first hit, so a triangle filling
			// most of the cell should be tested first. The search ends at 80% coverage; with 0.3,
			// 0.85 and 0.9 the second triangle is moved to the front and the third is never
			// measured.
			for (u32 i = 0; i < count && bestCoverage < 0.8f; ++i)
			{
				u32	v[3];
				TriangleIndices(c, nodes[start + i], v);
				float	coverage = 0.0f;
				if (!Degenerate(c, v))
				{
					CFloat2	p[3];
					TriangleUVs(c, v, p);
					coverage = ClippedArea(p, cell) / cellArea;
				}
				if (coverage > bestCoverage)
				{
					best = i;
					bestCoverage = coverage;
				}
			}
			if (best != 0)
			{
				const u32	tmp = nodes[start];
				nodes[start] = nodes[start + best];
				nodes[start + best] = tmp;
			}
			return true;
		}

		// Handles the triangles in list[first, first + count). The node either becomes one leaf,
		// by any of three tests, or writes four offsets followed by its children's records, depth
		// first. Both arrays may move when they grow, so positions are kept as indices and not as
		// pointers.
		bool	_RecursiveBuildNode(const SNodeBuildContext &c, TArray<u32> &list, u32 first, u32 count, const TArray<float> &areas,
									TArray<u32> &nodes, const SCell &cell, u32 depth)
		{
			const SUV2PCBuildSettings	&s = *c.m_Settings;
			const u32	base = nodes.Count();
			// The offsets are reserved before any child is written, so they sit together at the
			// start of the record and are filled in as each child's position becomes known.
			if (nodes.PushBackUninitialized(4) == kInvalidIndex)
				return false;
			const SCell	children[4] = { cell.Child(0), cell.Child(1), cell.Child(2), cell.Child(3) };

			if (s.CellToTriMaxReduction != 0.0f)
			{
				// The smallest triangle that has a real area is compared with the cell. With a
				// factor of 2, a cell of area 0.01 becomes a leaf once its smallest triangle
				// exceeds 0.02. A factor of 0 turns the test off.
				float	m = INFINITY;
				for (u32 i = 0; i < count; ++i)
				{
					const float	a = areas[list[first + i] & ~kScratchBits];
					if (a > 1e-12f && a < m)
						m = a;
				}
				if (m == INFINITY)
					m = 1e-12f;
				if (m > cell.Width() * cell.Height() * s.CellToTriMaxReduction)
					return MakeLeaf(c, list, first, count, cell, nodes, base);
			}

			u32	counts[4] = { 0, 0, 0, 0 };
			for (u32 i = 0; i < count; ++i)
			{
				u32	&entry = list[first + i];
				// Entries copied from the parent's list still carry the parent's child bits, which
				// would otherwise be mixed with this node's.
				entry &= ~kScratchBits;
				u32	v[3];
				TriangleIndices(c, entry, v);
				// A strip filler gets no child bits, so it drops out of everything below this
				// node.
				if (Degenerate(c, v))
					continue;
				CFloat2	p[3];
				TriangleUVs(c, v, p);
				for (u32 k = 0; k < 4; ++k)
				{
					if (_TriangleOverlapsBox(p, children[k]))
					{
						// A triangle crossing a cell border is flagged for each child it touches,
						// so the four counts can add up to more than count.
						entry |= 1u << (24 + k);
						++counts[k];
					}
				}
			}

			if (s.MinChildTriangleReductionFactor < 1.0f)
			{
				// f is the smallest share of the triangles that any child keeps. With 10 triangles
				// and child counts 9, 8, 10 and 7 it is 0.7, so a setting of 0.6 makes a leaf: no
				// child sheds enough to pay for the split.
				float	f = 1.0f;
				for (u32 k = 0; k < 4 && count != 0; ++k)
					f = fminf(f, float(counts[k]) / float(count));
				if (s.MinChildTriangleReductionFactor <= f)
					return MakeLeaf(c, list, first, count, cell, nodes, base);
			}

			// Compares the cost of a query ending here with the mean over the four children, which
			// are equal in area. With both costs 1, a fraction of 0.5 and depth 0, 2 triangles
			// cost 1 as a leaf and 2 when split, so they stay a leaf; 20 triangles with 8 in each
			// child cost 10 against 5, so they are split.
			const float	ct = s.QueryCost_TriangleIntersect, cn = s.QueryCost_NodeTraversal;
			const float	a = s.QueryCost_AverageTriIterationFraction * ct;
			const float	leafCost = float(depth) * cn + ct * fmaxf(1.0f, float(count) * a);
			float	childCost = 0.0f;
			for (u32 k = 0; k < 4; ++k)
				childCost += ct * fmaxf(1.0f, float(counts[k]) * a) + float(depth + 1) * cn;
			if (childCost / 4.0f >= 1.1f * leafCost)
				return MakeLeaf(c, list, first, count, cell, nodes, base);

			// Child lists go just past this node's own list, and the four siblings reuse the same
			// space in turn. Deeper nodes write only beyond their own range, so this list is
			// intact for the next child. If the root has 100 entries and a child 40, the child
			// uses 100 to 139 and its children start at 140.
			const u32	scratch = first + count;
			const u32	maxChild = counts[0] > counts[1] ? (counts[0] > counts[2] ? (counts[0] > counts[3] ? counts[0] : counts[3]) : (counts[2] > counts[3] ? counts[2] : counts[3]))
														 : (counts[1] > counts[2] ? (counts[1] > counts[3] ? counts[1] : counts[3]) : (counts[2] > counts[3] ? counts[2] : counts[3]));
			if (list.Count() < scratch + maxChild && !list.Resize(u64(scratch) + maxChild))
				return false;
			for (u32 k = 0; k < 4; ++k)
			{
				u32	childTriangleCount = 0;
				for (u32 i = 0; i < count; ++i)
				{
					const u32	entry = list[first + i];
					if (entry & (1u << (24 + k)))
						list[scratch + childTriangleCount++] = entry;
				}
				QW_RELEASE_ASSERT_MESSAGE(counts[k] == childTriangleCount, "childCounts[i] == childTriangleCount");
				// The first child starts right after the four offset words, so no offset is below
				// 4; AdoptNodes relies on that.
				nodes[base + k] = nodes.Count() - base;
				// The root skips this test, so it may split even when its triangles would fit in
				// one leaf.
				const bool	ok = (counts[k] > s.MaxLeafTriangles && depth + 1 < s.MaxDepth)
								 ? _RecursiveBuildNode(c, list, scratch, childTriangleCount, areas, nodes, children[k], depth + 1)
								 : MakeLeaf(c, list, scratch, childTriangleCount, children[k], nodes, nodes.Count());
				if (!ok)
					return false;
			}
			return true;
		}
	}

	bool	SUV2PCBuildSettings::IsValid() const
	{
		// Each float is tested with >=, which is false for NaN, so NaN settings are refused.
		return MaxDepth <= 20 && CellToTriMaxReduction >= 0.0f &&
			   MinChildTriangleReductionFactor >= 0.0f && MinChildTriangleReductionFactor <= 1.0f &&
			   QueryCost_NodeTraversal >= 0.0f && QueryCost_TriangleIntersect >= 0.0f &&
			   QueryCost_AverageTriIterationFraction >= 0.0f && QueryCost_AverageTriIterationFraction <= 1.0f;
	}

	// Computes the UV bounds, drops unusable triangles, builds the tree and appends four zero
	// words. A refusal by the first test keeps the previous tree; any later failure leaves no
	// nodes.
	bool	SUV2PCAccel::Build(const SUV2PCBuildSettings &settings, u32 primitiveMode, u32 indexSize, u32 indexCount,
							   const void *indexData, const CFloat2 *uvs, u32 uvCount)
	{
		if (primitiveMode > 1 || uvs == nullptr || uvCount == 0)
			return false;
		m_Nodes.Clear();
		float	lo[2] = { INFINITY, INFINITY }, hi[2] = { -INFINITY, -INFINITY };
		for (u32 i = 0; i < uvCount; ++i)
		{
			for (u32 a = 0; a < 2; ++a)
			{
				const float	x = uvs[i][a];
				// Both comparisons are false for NaN, so NaN UVs don't disturb the bounds. If no
				// value is usable the bounds stay infinite and the area test below refuses them.
				if (x < lo[a]) lo[a] = x;
				if (x > hi[a]) hi[a] = x;
			}
		}
		m_Bounds = CFloat4(lo[0], lo[1], hi[0], hi[1]);
		const float	area = (hi[0] - lo[0]) * (hi[1] - lo[1]);
		// Lookups divide by the extents, so a flat box can't be used.
		if (!(area != 0.0f) || !std::isfinite(area))
			return false;
		const u32	triangles = primitiveMode == 1 ? indexCount / 3 : (indexCount > 2 ? indexCount - 2 : 0);
		if (triangles != 0 && indexData == nullptr)
			return false;
		TArray<u32>		list;
		TArray<float>	areas;
		// Room for twice the triangles lets the root hand a full-size list to a child without
		// growing the array.
		if (!list.Reserve(2 * u64(triangles)) || !list.Resize(triangles) || !areas.Resize(triangles))
			return false;
		SNodeBuildContext	c = { &settings, primitiveMode, indexSize, indexCount, indexData, uvs };
		for (u32 t = 0; t < triangles; ++t)
		{
			list[t] = t;
			u32	v[3];
			TriangleIndices(c, t, v);
			// NaN marks a triangle with a corner past the UVs, so the pass below removes it before
			// its UVs are read again.
			float	a = NAN;
			if (v[0] < uvCount && v[1] < uvCount && v[2] < uvCount)
			{
				const CFloat2	&p0 = uvs[v[0]], &p1 = uvs[v[1]], &p2 = uvs[v[2]];
				a = fabsf((p1.x() - p0.x()) * (p2.y() - p0.y()) - (p1.y() - p0.y()) * (p2.x() - p0.x())) * 0.5f;
			}
			areas[t] = a;
		}
		// Triangles without a finite area (NaN UVs, corners past the UVs) stay out of the tree.
		for (u32 i = 0; i < list.Count(); )
		{
			const float	a = areas[list[i]];
			// Ids from 16777216 up would run into the child bits. The last entry takes the freed
			// place and i stays put, so the moved entry is tested too.
			if (a < 0.0f || !std::isfinite(a) || list[i] >= (1u << 24))
			{
				list[i] = list.Last();
				list.PopBack();
			}
			else
				++i;
		}
		if (!m_Nodes.Reserve(16384))
			return false;
		const SCell	root = { { lo[0], lo[1] }, { hi[0], hi[1] } };
		bool	ok = _RecursiveBuildNode(c, list, 0, list.Count(), areas, m_Nodes, root, 0);
		if (ok)
		{
			const u32	end = m_Nodes.Count();
			ok = m_Nodes.PushBackUninitialized(4) != kInvalidIndex;
			if (ok)
			{
				// AdoptNodes refuses an array that does not end in these four zero words.
				memset(m_Nodes.Data() + end, 0, 16);
				// Spare room of more than a tenth is given back: with capacity 16384 and 10000
				// words used, 6384 exceeds 1638.
				if (m_Nodes.Capacity() - m_Nodes.Count() > m_Nodes.Capacity() / 10)
					m_Nodes.Compact();
			}
		}
		if (!ok)
			m_Nodes.Clean();
		return ok;
	}

	// Takes over a stored tree only after checking every record reachable from the root, so that
	// the lookups can follow offsets without range tests. On false, both the given array and the
	// current tree are left as they were.
	bool	SUV2PCAccel::AdoptNodes(TArray<u32> &nodes, const CFloat4 &bounds, u32 triangleCount)
	{
		const float	area = (bounds.z() - bounds.x()) * (bounds.w() - bounds.y());
		if (!std::isfinite(bounds.x()) || !std::isfinite(bounds.y()) || !std::isfinite(bounds.z()) || !std::isfinite(bounds.w()) ||
			!std::isfinite(area) || area == 0.0f)
			return false;
		const u32	n = nodes.Count();
		// The smallest tree is an empty leaf, one word, plus the four closing zeros.
		if (n < 5)
			return false;
		const u32	treeEnd = n - 4;
		for (u32 i = treeEnd; i < n; ++i)
		{
			if (nodes[i] != 0)
				return false;
		}
		// Walk every record from the root once (offsets of at least 4 move
		// strictly forward; shared records are not walked again).
		TArray<u8>	visited;
		if (!visited.Resize(treeEnd))
			return false;
		memset(visited.Data(), 0, treeEnd);
		// Each inner record removes one entry and adds at most four, a net gain of 3 per level. A
		// tree 20 levels deep therefore needs at most 61 of the 256 places.
		u32	stack[64 * 4];
		u32	depth = 0;
		stack[depth++] = 0;
		visited[0] = 1;
		while (depth != 0)
		{
			const u32	p = stack[--depth];
			const u32	w = nodes[p];
			if (w & kLeafBit)
			{
				const u32	count = w & ~kLeafBit;
				// p is always below treeEnd, so this difference can't wrap, whereas adding a huge
				// count to p could.
				if (count > treeEnd - p - 1)
					return false;
				for (u32 i = 0; i < count; ++i)
				{
					if (nodes[p + 1 + i] >= triangleCount)
						return false;
				}
				continue;
			}
			if (p + 4 > treeEnd || depth + 4 > sizeof(stack) / sizeof(stack[0]))
				return false;
			for (u32 k = 0; k < 4; ++k)
			{
				const u32	offset = nodes[p + k];
				// Moving forward by at least 4 means a descent can't loop, and the upper limit
				// keeps the target's first word inside the tree.
				if (offset < 4 || offset >= treeEnd - p)
					return false;
				if (visited[p + offset] == 0)
				{
					visited[p + offset] = 1;
					stack[depth++] = p + offset;
				}
			}
		}
		m_Nodes.Clean();
		m_Nodes = std::move(nodes);
		m_Bounds = bounds;
		return true;
	}

	// Returns the position of the leaf whose cell holds uv. An empty tree also gives 0, so callers
	// must test for that first. Points outside the bounds end in a border cell and NaN goes to
	// child 0; the triangle test then decides.
	u32	SUV2PCAccel::FindLeaf(const CFloat2 &uv) const
	{
		const u32	*w = m_Nodes.Data();
		if (m_Nodes.Empty() || (w[0] & kLeafBit))
			return 0;
		const float	x = (uv.x() - m_Bounds.x()) / (m_Bounds.z() - m_Bounds.x());
		const float	y = (uv.y() - m_Bounds.y()) / (m_Bounds.w() - m_Bounds.y());
		// cx and cy are the centre of the current cell in 0 to 1 coordinates. For x 0.7, y 0.2 the
		// first step takes child 1 and moves the centre to 0.75, 0.25; the next takes child 0.
		float	cx = 0.5f, cy = 0.5f, step = 0.25f;
		u32		p = 0;
		while ((w[p] & kLeafBit) == 0)
		{
			const bool	hx = x >= cx, hy = y >= cy;
			cx += hx ? step : -step;
			cy += hy ? step : -step;
			step *= 0.5f;
			p += w[p + u32(hx) + 2 * u32(hy)];
		}
		return p;
	}

	namespace SurfaceSampler
	{
		namespace
		{
			// Accepts packed float2 UVs, or a single UV that stands for every vertex.
			bool	UsableUV(const SStridedView &uv)
			{
				return uv.m_Data != nullptr && ((uv.m_Stride == 8 && uv.m_Count != 0) || uv.m_Count == 1);
			}

			// Solves point = p0 + w1 * e1 + w2 * e2 for each triangle in leaf order and keeps the
			// first hit, so order decides where UVs overlap. A miss writes zeros.
			void	LookupInLeaf(const SMeshSamplingSource &source, const SStridedView &uvs, const u32 *leaf, const CFloat2 &point, SSurfacePCoords &out)
			{
				const u32	n = leaf[0] & ~kLeafBit;
				const bool	list = source.m_PrimitiveMode == 1;
				for (u32 i = 0; i < n; ++i)
				{
					const u32	t = leaf[1 + i];
					const u32	offset = list ? 3 * t : t;
					// The source may have fewer indices than the tree was built from; the 64-bit
					// sum keeps the test from wrapping.
					if (u64(offset) + 3 > source.m_IndexCount)
						continue;
					u32	v[3];
					bool	inside = true;
					for (u32 k = 0; k < 3; ++k)
					{
						v[k] = ReadIndex(source.m_IndexData, source.m_IndexSize, offset + k);
						inside &= v[k] < uvs.m_Count || uvs.m_Count == 1;
					}
					if (!inside)
						continue;
					const float	*p0 = uvs.At<const float>(uvs.m_Count == 1 ? 0 : v[0]);
					const float	*p1 = uvs.At<const float>(uvs.m_Count == 1 ? 0 : v[1]);
					const float	*p2 = uvs.At<const float>(uvs.m_Count == 1 ? 0 : v[2]);
					const float	e1x = p1[0] - p0[0], e1y = p1[1] - p0[1];
					const float	e2x = p2[0] - p0[0], e2y = p2[1] - p0[1];
					const float	dx = point.x() - p0[0], dy = point.y() - p0[1];
					const float	d1 = dx * e1x + dy * e1y, d2 = dx * e2x + dy * e2y;
					const float	e11 = e1x * e1x + e1y * e1y, e22 = e2x * e2x + e2y * e2y, e12 = e1x * e2x + e1y * e2y;
					// A den of exactly 0 yields infinities or NaN, which can't pass the test
					// below, so a flat triangle is never hit.
					const float	den = e11 * e22 - e12 * e12;
					const float	w1 = (d1 * e22 - d2 * e12) / den;
					const float	w2 = (d2 * e11 - d1 * e12) / den;
					// The edge opposite p0 is left out while the other two count as inside. For
					// corners (0,0), (1,0), (0,1) and point (0.25, 0.5), w1 is 0.25, w2 is 0.5 and
					// the stored first weight is 0.25.
					if (w2 >= 0.0f && w1 >= 0.0f && w1 + w2 < 1.0f)
					{
						out.m_IndexOffset = offset;
						out.m_W0 = 1.0f - w1 - w2;
						out.m_W1 = w1;
						return;
					}
				}
				out.m_IndexOffset = 0;
				out.m_W0 = 0.0f;
				out.m_W1 = 0.0f;
			}

			// Four descents side by side (the same steps as FindLeaf).
			void	FindLeaves4(const SUV2PCAccel &accel, const CFloat2 *points, u32 out[4])
			{
				const u32	*w = accel.m_Nodes.Data();
				const CFloat4	&b = accel.m_Bounds;
				float	x[4], y[4], cx[4], cy[4];
				for (u32 l = 0; l < 4; ++l)
				{
					x[l] = (points[l].x() - b.x()) / (b.z() - b.x());
					y[l] = (points[l].y() - b.y()) / (b.w() - b.y());
					cx[l] = 0.5f;
					cy[l] = 0.5f;
					out[l] = 0;
				}
				float	step = 0.25f;
				bool	any = (w[0] & kLeafBit) == 0;
				while (any)
				{
					any = false;
					for (u32 l = 0; l < 4; ++l)
					{
						const u32	p = out[l];
						if (w[p] & kLeafBit)
							continue;
						const bool	hx = x[l] >= cx[l], hy = y[l] >= cy[l];
						cx[l] += hx ? step : -step;
						cy[l] += hy ? step : -step;
						out[l] = p + w[p + u32(hx) + 2 * u32(hy)];
						any |= (w[out[l]] & kLeafBit) == 0;
					}
					step *= 0.5f;
				}
			}
		}

		// Finds a triangle and weights for each input UV. If the UV set, the indices or the tree
		// can't be used, all outputs are zeroed and the result is false. A point that hits no
		// triangle also gives zeros, but the call still returns true.
		bool	UVToPCoords(const SMeshSamplingSource &source, const SUV2PCAccel &accel, u32 uvSlot, const SStridedView &out, const SStridedView &in)
		{
			const u32	outCount = out.m_Stride == 0 ? (out.m_Count != 0 ? 1 : 0) : out.m_Count;
			const SStridedView	*uvs = uvSlot < SMeshSamplingSource::kSets ? &source.m_Texcoords[uvSlot] : nullptr;
			if (uvs == nullptr || !UsableUV(*uvs) || source.m_IndexData == nullptr || accel.m_Nodes.Empty())
			{
				for (u32 i = 0; i < outCount; ++i)
					memset(out.At<u8>(i), 0, 12);
				return false;
			}
			// An input stride of 0 repeats one point for all outputs. When a strided input is
			// shorter than the output, the records past its end are not written.
			u32	count = outCount;
			if (in.m_Stride != 0 && in.m_Count < count)
				count = in.m_Count;		// never read points past the input
			u32	i = 0;
			// Groups of four need packed points and packed records, as both are indexed as plain
			// arrays; the loop below does the remainder and all other layouts.
			if (out.m_Stride == 12 && in.m_Stride == 8 && (reinterpret_cast<uintptr_t>(out.m_Data) & 15) == 0)
			{
				const CFloat2	*points = static_cast<const CFloat2*>(in.m_Data);
				SSurfacePCoords	*dst = static_cast<SSurfacePCoords*>(out.m_Data);
				for (; i + 4 <= count; i += 4)
				{
					u32	leaves[4];
					FindLeaves4(accel, points + i, leaves);
					for (u32 l = 0; l < 4; ++l)
						LookupInLeaf(source, *uvs, accel.m_Nodes.Data() + leaves[l], points[i + l], dst[i + l]);
				}
			}
			for (; i < count; ++i)
			{
				const CFloat2	point = *in.At<const CFloat2>(i);
				LookupInLeaf(source, *uvs, accel.m_Nodes.Data() + accel.FindLeaf(point), point, *out.At<SSurfacePCoords>(i));
			}
			return true;
		}
	}
}
