// Density split tree: recursive halving of an image region by weight.
#include "eu_density_table.h"

#include "kr_mem.h"

#include <math.h>
#include <new>
#include <string.h>

namespace Flarewisp
{
	namespace
	{
		// Stands for "no node": a part that is a single texel or a collapsed region, and also the
		// failure result of BuildNode and Flatten.
		constexpr u32	kInvalid = 0xFFFFFFFFu;

		struct SBuildNode
		{
			u32		m_Left = kInvalid;
			u32		m_Right = kInvalid;
			float	m_Total = 0.0f;
			float	m_Origin = 0.0f;
			float	m_Extent = 0.0f;
			float	m_Ratio = 0.5f;
			u32		m_Axis = 0;
			u32		m_Depth = 0;
		};

		// Growth shared by the node and record arrays: n + n / 2 + 8 for the new count n.
		template<typename T>
		bool	Append(T *&data, u32 &count, u32 &capacity, u32 &outIndex)
		{
			// Growth for a full array of 8: n is 9, so the new capacity is 9 + 4 + 8 = 21. The
			// pointer and capacity change only after the reallocation succeeded, so a failure
			// leaves the array usable.
			if (count == capacity)
			{
				const u64	n = u64(count) + 1;
				const u64	grown = n + n / 2 + 8;
				if (grown > 0xFFFFFFFFu)
					return false;
				void	*mem = Mem::_RawRealloc(data, grown * sizeof(T), 16);
				if (mem == nullptr)
					return false;
				data = static_cast<T *>(mem);
				capacity = u32(grown);
			}
			// The slot is handed out uninitialised; the caller must write it.
			outIndex = count++;
			return true;
		}

		struct SBuildContext
		{
			const float	*m_Weights;
			u32			m_Stride;
			float		m_InvSize[2];
			float		m_Threshold;
			SBuildNode	*m_Nodes = nullptr;
			u32			m_Count = 0;
			u32			m_Capacity = 0;

			~SBuildContext() { Mem::_RawFree(m_Nodes); }

			// Splits the region across its longer side, a square across x, and sums the weights on
			// the way back up. The node takes its index before its parts do, so the root is at 0
			// and a parent precedes its children. A failure in either part abandons the whole
			// tree.
			u32		BuildNode(u32 x, u32 y, u32 w, u32 h)
			{
				// Reached for a 1 x 1 image: its side halves into 0 and 1, the first part is
				// empty, and Build returns false.
				if (w == 0 || h == 0)
					return kInvalid;
				u32	index;
				if (!Append(m_Nodes, m_Count, m_Capacity, index))
					return kInvalid;
				new (&m_Nodes[index]) SBuildNode();

				const u32	axis = w < h ? 1u : 0u;
				const u32	d = axis == 0 ? w : h;
				// An odd side gives the extra texel to the second part: 5 texels starting at x = 4
				// become 2 at x = 4 and 3 at x = 6.
				const u32	half = d / 2;
				const u32	partX[2] = { x, axis == 0 ? x + half : x };
				const u32	partY[2] = { y, axis == 1 ? y + half : y };
				const u32	partW[2] = { axis == 0 ? half : w, axis == 0 ? d - half : w };
				const u32	partH[2] = { axis == 1 ? half : h, axis == 1 ? d - half : h };

				u32		child[2] = { kInvalid, kInvalid };
				float	weight[2];
				u32		depth[2];
				for (u32 p = 0; p < 2; ++p)
				{
					// A single texel gets no node of its own; its weight is read here, by
					// magnitude, so a negative weight counts like a positive one.
					if (partW[p] == 1 && partH[p] == 1)
					{
						weight[p] = fabsf(m_Weights[u64(partY[p]) * m_Stride + partX[p]]);
						depth[p] = 0;
						continue;
					}
					child[p] = BuildNode(partX[p], partY[p], partW[p], partH[p]);
					if (child[p] == kInvalid)
						return kInvalid;
					weight[p] = m_Nodes[child[p]].m_Total;
					depth[p] = m_Nodes[child[p]].m_Depth;
				}

				SBuildNode	&node = m_Nodes[index];	// the array may have moved
				node.m_Left = child[0];
				node.m_Right = child[1];
				node.m_Axis = axis;
				node.m_Depth = 1 + (depth[0] > depth[1] ? depth[0] : depth[1]);
				node.m_Total = weight[0] + weight[1];
				if (node.m_Total == 0.0f)
				{
					Collapse(node);
					return index;
				}
				node.m_Ratio = weight[0] / node.m_Total;
				const float	dev = fabsf(node.m_Ratio - 0.5f);
				// Only a node whose parts are both texels or collapsed regions may collapse, so
				// flat areas fold upwards one level at a time. With a precision of 0.9 the ratio
				// may stray 0.05 from one half: weights 12 and 13 give 0.48 and collapse. A NaN
				// ratio at this depth collapses too.
				if (node.m_Depth <= 1 && (dev <= m_Threshold * 0.5f || node.m_Ratio != node.m_Ratio))
				{
					Collapse(node);
					return index;
				}
				const u32	start = axis == 0 ? x : y;
				node.m_Origin = float(start) * m_InvSize[axis];
				node.m_Extent = float(d) * m_InvSize[axis];
				return index;
			}

			// Sets the pair that Flatten recognises, depth 0 with ratio 0.5. The total stays,
			// because the parent still needs it for its own ratio.
			static void	Collapse(SBuildNode &node)
			{
				node.m_Depth = 0;
				node.m_Ratio = 0.5f;
				node.m_Left = kInvalid;
				node.m_Right = kInvalid;
			}
		};

		struct SFlattenContext
		{
			const SBuildNode	*m_Nodes;
			SDensityTable		&m_Table;
			bool				m_OutOfMemory = false;

			// Writes the surviving nodes depth first, parent before children. The result kInvalid
			// means either a collapsed node or a failed growth, so callers must look at
			// m_OutOfMemory to tell them apart.
			u32		Flatten(u32 nodeIndex)
			{
				const SBuildNode	&node = m_Nodes[nodeIndex];
				if (node.m_Depth == 0 && node.m_Ratio == 0.5f)
					return kInvalid;
				u32	index;
				if (!Append(m_Table.m_Items, m_Table.m_Count, m_Table.m_Capacity, index))
				{
					m_OutOfMemory = true;
					return kInvalid;
				}
				memset(&m_Table.m_Items[index], 0, sizeof(SDensityCut));
				const u32	left = node.m_Left != kInvalid ? Flatten(node.m_Left) : kInvalid;
				if (m_OutOfMemory)
					return kInvalid;
				const u32	right = node.m_Right != kInvalid ? Flatten(node.m_Right) : kInvalid;
				if (m_OutOfMemory)
					return kInvalid;

				u32	links = 0;
				// One bit is enough for the left child: it is appended straight after its parent,
				// at index + 1. The right child follows the whole left subtree, so its distance is
				// stored; a right child at 4 under a parent at 0 gives 4 * 5 = 20.
				if (left != kInvalid)
					links |= kDensityLeftLink;
				if (right != kInvalid)
					links |= (right - index) * 5u;
				const float	ratio = node.m_Ratio;
				// Taken only after both recursions, which may have moved the array.
				SDensityCut	&cut = m_Table.m_Items[index];
				cut.m_Links = links;
				cut.m_Split = node.m_Origin + node.m_Extent * ratio;
				cut.m_Middle = node.m_Origin + node.m_Extent * 0.5f;
				// The scales stretch each side of the split to half the extent. With origin 0.25,
				// extent 0.5 and ratio 0.75 the split is 0.625 and the middle 0.5; the lower side,
				// 0.375 long, times 0.5 / 0.75 gives 0.25, and the upper, 0.125 long, times 2
				// gives 0.25. A side with almost no weight gets scale 0 instead of a huge
				// quotient.
				cut.m_LowerScale = ratio > 0.000001f ? 0.5f / ratio : 0.0f;
				cut.m_UpperScale = (1.0f - ratio) > 0.000001f ? 0.5f / (1.0f - ratio) : 0.0f;
				// The sign bit of the split marks a cut across y. Setting the bit directly also
				// marks a split of 0.
				if (node.m_Axis == 1)
				{
					u32	bits;
					memcpy(&bits, &cut.m_Split, sizeof(bits));
					bits |= 0x80000000u;
					memcpy(&cut.m_Split, &bits, sizeof(bits));
				}
				return index;
			}
		};
	}

	bool	SDensityTable::Build(u32 width, u32 height, const float *weights, u64 weightCount, u32 rowStride, float precision)
	{
		m_Count = 0;
		m_Total = 0.0f;
		// The last texel read is (h - 1) * stride + (w - 1): it must lie inside the weights.
		if (weights == nullptr || weightCount == 0 || width == 0 || height == 0 || rowStride < width)
			return false;
		const u64	cells = u64(width) * height;
		// A 4 x 3 region with a stride of 6 ends at 2 * 6 + 3 = 15, so it needs 16 weights
		// although it has only 12 cells.
		const u64	lastIndex = u64(height - 1) * rowStride + (width - 1);
		if (weightCount < cells || lastIndex >= weightCount)
			return false;

		SBuildContext	ctx;
		ctx.m_Weights = weights;
		ctx.m_Stride = rowStride;
		ctx.m_InvSize[0] = 1.0f / float(width);
		ctx.m_InvSize[1] = 1.0f / float(height);
		ctx.m_Threshold = 1.0f - precision;
		// Halving down to single texels makes one node fewer than there are cells, so this
		// capacity covers the whole tree.
		if (cells <= 0xFFFFFFFFu)
		{
			// A reservation that fails is not an error: the array grows as needed.
			void	*mem = Mem::_RawAlloc(cells * sizeof(SBuildNode), 16);
			if (mem != nullptr)
			{
				ctx.m_Nodes = static_cast<SBuildNode *>(mem);
				ctx.m_Capacity = u32(cells);
			}
		}
		const u32	root = ctx.BuildNode(0, 0, width, height);
		if (root != 0 || ctx.m_Count == 0)
			return false;
		m_Total = ctx.m_Nodes[0].m_Total;

		// Only a first guess, as collapsed nodes are not written; Flatten grows the array when
		// more cuts survive.
		const u32	wanted = ctx.m_Count / 8;
		if (m_Capacity < wanted)
		{
			void	*mem = Mem::_RawRealloc(m_Items, u64(wanted) * sizeof(SDensityCut), 16);
			if (mem != nullptr)
			{
				m_Items = static_cast<SDensityCut *>(mem);
				m_Capacity = wanted;
			}
		}
		SFlattenContext	flat = { ctx.m_Nodes, *this };
		if (flat.Flatten(0) == kInvalid)
		{
			m_Count = 0;	// nothing usable: the whole region collapsed or memory ran out
			return false;
		}
		m_Width = width;
		m_Height = height;
		return true;
	}

	bool	SDensityTable::SetupUniform(u32 width, u32 height, float weight)
	{
		m_Count = 0;
		u32	index;
		if (!Append(m_Items, m_Count, m_Capacity, index))
			return false;
		SDensityCut	&cut = m_Items[index];
		cut.m_Links = 0;
		cut.m_Split = 0.0f;
		cut.m_Middle = 0.0f;
		cut.m_LowerScale = 1.0f;
		cut.m_UpperScale = 1.0f;
		m_Total = float(u64(width) * height) * weight;
		m_Width = width;
		m_Height = height;
		return true;
	}

	void	SDensityTable::Clear()
	{
		m_Count = 0;
		Mem::_RawFree(m_Items);
		m_Items = nullptr;
		m_Capacity = 0;
		m_Width = 0;
		m_Height = 0;
	}

	void	SDensityTable::Swap(u32 width, u32 height, SDensityCut *&items, u32 &count, u32 &capacity, float total)
	{
		// Frees the table's own cuts before taking over the caller's, so the buffer passed in must
		// be a different one. It must come from the Mem raw allocator, since Clear releases it
		// there. The caller's pointer and counts are zeroed to leave a single owner.
		Clear();
		m_Items = items;
		m_Count = count;
		m_Capacity = capacity;
		items = nullptr;
		count = 0;
		capacity = 0;
		m_Width = width;
		m_Height = height;
		m_Total = total;
	}
}
