// Draw calls: per view, gathered, sorted back to front by override and
// distance, merged when they are neighbouring slices of one drawer, and
// handed back to their drawers.
#include "rh_frame_collector.h"

#include "ps_bounds.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Key that MergeDrawCalls gives to a call folded into another one; SortAndEmitDrawCalls
		// skips calls that carry it.
		constexpr u64	kMergedAway = ~u64(0);
		constexpr u32	kSelectionSortMax = 12;
		// The sort goes on with the smaller side and stacks the larger, so the range in hand at
		// least halves with each stacked one. Halving 28 times brings even 3.2 billion calls down
		// to 12, the size selection sort takes over.
		constexpr u32	kStackRanges = 28;

		void	Swap(SDrawCallDesc *&a, SDrawCallDesc *&b) { SDrawCallDesc *t = a; a = b; b = t; }

		// Largest key first: repeatedly moves the smallest key to the range's end.
		void	SelectionSort(SDrawCallDesc **first, u32 count)
		{
			for (u32 end = count; end > 1; --end)
			{
				u32	smallest = 0;
				for (u32 i = 1; i < end; ++i)
				{
					if (first[i]->m_SortKey < first[smallest]->m_SortKey)
						smallest = i;
				}
				Swap(first[smallest], first[end - 1]);
			}
		}

		// Merging is opted into through the first request's flags; a call without a billboarding
		// request is not merged.
		bool	MergeBit(const SDrawCallDesc &dc)
		{
			const SBase_BillboardingRequest	*request = dc.FirstRequest();
			return request != nullptr && (request->m_Flags & 2u) != 0;
		}
	}

	// Packs the override and the distance into one integer whose descending order is the draw
	// order. The override fills the high half, so distance only decides between calls with equal
	// overrides.
	u64		CFrameCollector::MakeDrawCallSortKey(float distance, u32 sortOverride)
	{
		u32	bits;
		memcpy(&bits, &distance, 4);
		// Makes float bits compare as unsigned integers: a positive value gets its sign bit set, a
		// negative one has all its bits flipped. So 1.0 (0x3F800000) becomes 0xBF800000, -1.0
		// becomes 0x407FFFFF and -2.0 becomes 0x3FFFFFFF, in the same order as the floats.
		const u32	mask = u32(s32(bits) >> 31) | 0x80000000u;
		const u32	low = bits ^ mask;
		// A larger override gives a smaller key and is drawn later: 0 gives 0x7FFFFFFF and 1 gives
		// 0x7FFFFFFE. A negative override wraps to the right place, as -1 gives 0x80000000 and
		// comes before 0.
		const u32	high = 0x7FFFFFFFu - sortOverride;
		return (u64(high) << 32) | low;
	}

	// The distance is the offset from the box centre to the camera, projected on the view's Z
	// axis. With the camera at z 10, axis (0, 0, 1) and a box from 2 to 4, it is 10 - 3 = 7.
	void	CFrameCollector::BuildDrawCallsSortKeys(const SRenderContext &ctx, u32 view, TMemoryView<SDrawCallDesc* const> list)
	{
		QW_PROFILE_SCOPE("CFrameCollector::BuildDrawCallsSortKeys");
		const CFloat4x4	&m = ctx.m_Views[view].m_InvViewMatrix;
		const CFloat4	&axisZ = m[2];
		const CFloat4	&position = m[3];
		for (SDrawCallDesc *dc : list)
		{
			float	centre[3];
			for (u32 c = 0; c < 3; ++c)
			{
				const float	sum = dc->m_Bounds.m_Min[c] + dc->m_Bounds.m_Max[c];
				centre[c] = sum * 0.5f;
			}
			// This evaluation order, in single precision: the keys of equal
			// distances must tie exactly.
			float	distance = (position.x() - centre[0]) * axisZ.x();
			// Turns a negative zero into a positive one. The two compare equal as floats but have
			// different bits, and so would get different keys.
			distance = distance + 0.0f;
			distance = distance + (position.y() - centre[1]) * axisZ.y();
			distance = distance + (position.z() - centre[2]) * axisZ.z();
			const SBase_BillboardingRequest	*request = dc->FirstRequest();
			const u32	override = request != nullptr ? u32(request->m_GlobalSortOverride) : 0;
			dc->m_SortKey = MakeDrawCallSortKey(distance, override);
		}
	}

	// Sorts the pointers in place, largest key first, with an explicit stack instead of recursion.
	// Calls with equal keys may change their relative order.
	void	CFrameCollector::QuickSortDrawCalls(const SRenderContext &, u32, TMemoryView<SDrawCallDesc*> list)
	{
		QW_PROFILE_SCOPE("CFrameCollector::QuickSortDrawCalls");
		if (list.Count() < 2)
			return;
		struct SRange { u32 m_First; u32 m_Count; };
		SRange	stack[kStackRanges];
		u32		depth = 0;
		SDrawCallDesc	**a = list.Data();
		SRange	range = { 0, list.Count() };
		for (;;)
		{
			// Small ranges, and any range once the stack is full, end by
			// selection sort: the stack never overflows.
			if (range.m_Count <= kSelectionSortMax || depth == kStackRanges)
			{
				SelectionSort(a + range.m_First, range.m_Count);
				if (depth == 0)
					return;
				range = stack[--depth];
				continue;
			}
			SDrawCallDesc	**r = a + range.m_First;
			const u32	last = range.m_Count - 1;
			const u32	mid = range.m_Count / 2;
			// Median of three: first the largest, middle the median, last the smallest.
			if (r[0]->m_SortKey < r[mid]->m_SortKey)
				Swap(r[0], r[mid]);
			if (r[0]->m_SortKey < r[last]->m_SortKey)
				Swap(r[0], r[last]);
			if (r[mid]->m_SortKey < r[last]->m_SortKey)
				Swap(r[mid], r[last]);
			// Held by value, since the swaps below move the pointer at the middle.
			const u64	pivot = r[mid]->m_SortKey;
			// Three-way partition: [ > pivot | == pivot | < pivot ].
			u32	lt = 0, i = 0, gt = range.m_Count;
			// Keys 5 9 5 2 with pivot 5 become 9 5 5 2, with lt = 1 and gt = 3. After a swap with
			// the end, i stays where it is because the key brought in has not been looked at yet.
			while (i < gt)
			{
				const u64	key = r[i]->m_SortKey;
				if (key > pivot)
					Swap(r[lt++], r[i++]);
				else if (key < pivot)
					Swap(r[i], r[--gt]);
				else
					++i;
			}
			// The keys equal to the pivot are already in place and belong to neither side, so both
			// sides are shorter than the range and the loop ends.
			SRange	left = { range.m_First, lt };
			SRange	right = { range.m_First + gt, range.m_Count - gt };
			if (left.m_Count > right.m_Count)
			{
				const SRange	t = left;
				left = right;
				right = t;
			}
			// The smaller side next, the larger one kept for later.
			if (right.m_Count > 1)
				stack[depth++] = right;
			if (left.m_Count > 1)
				range = left;
			else if (depth != 0)
				range = stack[--depth];
			else
				return;
		}
	}

	void	CFrameCollector::SortDrawCalls(const SRenderContext &ctx, u32 view, TMemoryView<SDrawCallDesc*> list)
	{
		// Without a sort mode the calls keep the order in which the drawers emitted them.
		if (m_ActiveSortMode == SortMode_None)
			return;
		BuildDrawCallsSortKeys(ctx, view, TMemoryView<SDrawCallDesc* const>(list.Data(), list.Count()));
		QuickSortDrawCalls(ctx, view, list);
	}

	// Folds calls into an earlier call of the same drawer when their index ranges join up. The
	// base call is widened in place, and a call it absorbs stays in the list, marked by its key.
	void	CFrameCollector::MergeDrawCalls(TMemoryView<SDrawCallDesc*> list)
	{
		QW_PROFILE_SCOPE("CFrameCollector::MergeDrawCalls");
		const u32	count = list.Count();
		u32	b = 0;
		while (b < count)
		{
			SDrawCallDesc	&base = *list[b];
			u32	next = b + 1;
			if (!MergeBit(base))
			{
				b = next;
				continue;
			}
			u32	end = base.m_IndexStart + base.m_IndexCount;
			for (; next < count; ++next)
			{
				SDrawCallDesc	&dc = *list[next];
				if (!MergeBit(dc))
					continue;
				if (dc.m_BatchDrawer != base.m_BatchDrawer)
					break;
				const u32	dcEnd = dc.m_IndexStart + dc.m_IndexCount;
				const u32	newEnd = end > dcEnd ? end : dcEnd;
				const u32	newStart = dc.m_IndexStart < base.m_IndexStart ? dc.m_IndexStart : base.m_IndexStart;
				// The joined range is as long as both parts together only if they touch without a
				// gap or overlap. A base of 0 to 6 takes 6 to 12, as 12 = 6 + 6; a slice from 9 to
				// 15 would give 15 instead of 12 and ends the run.
				if (newEnd - newStart != base.m_IndexCount + dc.m_IndexCount)
					break;
				base.m_IndexStart = newStart;
				base.m_ParticleCount += dc.m_ParticleCount;
				base.m_IndexCount += dc.m_IndexCount;
				base.m_VertexCount += dc.m_VertexCount;
				CParticleStorageBounds::Widen(base.m_Bounds, dc.m_Bounds);
				dc.m_SortKey = kMergedAway;
				end = newEnd;
			}
			// The call that ended the run becomes the next base.
			b = next;
		}
	}

	bool	CFrameCollector::SortAndEmitDrawCalls(SRenderContext &ctx)
	{
		QW_PROFILE_SCOPE("CFrameCollector::SortAndEmitDrawCalls");
		const u32	count = m_DrawCalls.Count();
		if (count == 0)
			return true;
		// The list keeps its storage from frame to frame: a steady frame
		// allocates nothing.
		if (!m_SortList.Reserve(count))
			return false;
		SDrawCallDesc	**list = m_SortList.Data();
		// Without view masks a single list holds the calls for all views and is sorted again for
		// each view that asks for it.
		const bool	perView = !m_ViewMasks.Empty() && m_ViewMasks.Data() != nullptr;
		u32	listCount = 0;
		if (!perView)
		{
			for (u32 i = 0; i < count; ++i)
				list[listCount++] = &m_DrawCalls[i];
		}
		for (u32 v = 0; v < ctx.m_Views.Count(); ++v)
		{
			const SRenderViewDesc	&view = ctx.m_Views[v];
			if (perView)
			{
				listCount = 0;
				const u32	bit = 1u << (v % 32);
				for (u32 i = 0; i < count && i < m_ViewMasks.Count(); ++i)
				{
					if (m_ViewMasks[i] & bit)
						list[listCount++] = &m_DrawCalls[i];
				}
			}
			const TMemoryView<SDrawCallDesc*>	listView(list, listCount);
			if (view.m_SortDrawCalls && (!perView || view.m_MaxSliceCount != 0))
			{
				// Merging is kept to per-view lists because it rewrites the draw calls themselves,
				// and a shared list is still needed unmerged by the next view.
				SortDrawCalls(ctx, v, listView);
				if (perView)
					MergeDrawCalls(listView);
			}
			for (u32 i = 0; i < listCount; ++i)
			{
				SDrawCallDesc	&dc = *list[i];
				if (dc.m_SortKey == kMergedAway)
					continue;
				// Written again for each view, since a shared call is emitted once per view.
				dc.m_ViewIndex = v;
				if (dc.m_BatchDrawer != nullptr)
					dc.m_BatchDrawer->EmitDrawCall(ctx, dc);
			}
		}
		return true;
	}
}
