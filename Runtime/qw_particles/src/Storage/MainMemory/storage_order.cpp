// The page orders the workers' timing must not change: the new particles of
// an update in the order of their keys (the spawn and event-kick tasks of
// several workers take their ranges of a spawn stream in the order they run),
// and the render copies in the order of the main pages they copy (each page
// task hands its page over when it finishes). Both decide the order in which
// overlapping transparent particles are drawn. Putting newborns in order
// costs a copy of them, made by the workers that evolve them, and only when
// they were taken out of order.
#include "ps_storage.h"
#include "storage_scratch.h"

#include "kr_profiler_scope.h"

#include <algorithm>

namespace Flarewisp
{
	namespace
	{
		struct SPageIndex
		{
			const CParticlePage	*m_Page;
			u32					m_Index;
		};

		bool	PageBefore(const SPageIndex &a, const SPageIndex &b) { return a.m_Page < b.m_Page; }
	}

	//----------------------------------------------------------------------------
	// New particles

	void	CParticleStorage_MainMemory::_RecordSpawnRange(u32 spawnIndex, const SParticleRange &range, u64 order)
	{
		// An unkeyed range is not kept: its particles are covered by no range,
		// which leaves the stream in allocation order. So does a range that
		// finds no room in the list.
		if (order == kUnordered)
			return;
		SSpawnRange	entry;
		entry.m_Page = range.m_Page;
		entry.m_First = range.m_FirstIndex;
		entry.m_Count = range.m_Count;
		entry.m_Order = order;
		CParticleStream_MainMemory	&stream = m_SpawnStreams[spawnIndex];
		stream.LockPages();
		m_SpawnRanges[spawnIndex].PushBack(std::move(entry));
		stream.UnlockPages();
	}

	void	CParticleStorage_MainMemory::_ForgetSpawnRanges(u32 spawnIndex)
	{
		m_SpawnRanges[spawnIndex & 1].Clear();
	}

	void	CParticleStorage_MainMemory::OrderRetiredSpawns()
	{
		QW_PROFILE_SCOPE("OrderRetiredSpawns");
		const u32	retired = 1 - SpawnIndex();
		CParticleStream_MainMemory	&stream = m_SpawnStreams[retired];
		TArray<SSpawnRange>			&ranges = m_SpawnRanges[retired];
		if (m_SpawnOrder.m_Stream != nullptr)
			_FinishSpawnOrder(m_SpawnOrder.m_Stream);
		stream.LockPages();
		const u32	n = ranges.Count();
		const u32	pageCount = stream.PageCount();
		TStorageScratch<SPageIndex, 64>	pages;
		TStorageScratch<u64, 128>		places;		// page index << 32 | first particle
		TStorageScratch<u32, 128>		byPlace, byOrder;
		if (n > 1 && pages.Init(pageCount) && places.Init(n) && byPlace.Init(n) && byOrder.Init(n))
		{
			for (u32 p = 0; p < pageCount; ++p)
				pages[p] = SPageIndex{ stream.Page(p), p };
			std::sort(pages.Data(), pages.Data() + pageCount, &PageBefore);
			for (u32 r = 0; r < n; ++r)
			{
				const SPageIndex	key{ ranges[r].m_Page.Get(), 0 };
				const SPageIndex	*at = std::lower_bound(pages.Data(), pages.Data() + pageCount, key, &PageBefore);
				const u64	page = at != pages.Data() + pageCount && at->m_Page == key.m_Page ? at->m_Index : 0xFFFFFFFFu;
				places[r] = (page << 32) | ranges[r].m_First;
				byPlace[r] = r;
				byOrder[r] = r;
			}
			std::sort(byPlace.Data(), byPlace.Data() + n, [&](u32 a, u32 b) { return places[a] < places[b]; });

			// The ranges must tile the stream's particles exactly, page after
			// page; otherwise some particles have no key and nothing moves.
			bool	tiled = true;
			bool	ordered = true;
			u32		r = 0;
			for (u32 p = 0; p < pageCount && tiled; ++p)
			{
				u32	covered = 0;
				for (; r < n && (places[byPlace[r]] >> 32) == p; ++r)
				{
					const SSpawnRange	&range = ranges[byPlace[r]];
					tiled = tiled && range.m_First == covered;
					covered += range.m_Count;
					ordered = ordered && (r == 0 || ranges[byPlace[r - 1]].m_Order <= range.m_Order);
				}
				tiled = tiled && covered == stream.Page(p)->Count();
			}
			tiled = tiled && r == n;
			if (tiled && !ordered)
			{
				std::sort(byOrder.Data(), byOrder.Data() + n, [&](u32 a, u32 b)
				{
					return ranges[a].m_Order != ranges[b].m_Order ? ranges[a].m_Order < ranges[b].m_Order : places[a] < places[b];
				});
				_PlanSpawnOrder(stream, ranges.View(), byOrder.View());
			}
		}
		ranges.Clear();
		stream.UnlockPages();
	}

	bool	CParticleStorage_MainMemory::_PlanSpawnOrder(CParticleStream_MainMemory &stream, TMemoryView<const SSpawnRange> ranges, TMemoryView<const u32> byOrder)
	{
		// New pages, full but the last: the copies are the workers' (a page
		// each as it evolves), the old pages stay until the merge. Without
		// memory for the plan the stream stays in allocation order.
		SSpawnOrder	&plan = m_SpawnOrder;
		const u32	n = byOrder.Count();
		const u32	pageSize = stream.PageSize();
		bool		ok = plan.m_Ranges.Reserve(n) && plan.m_Starts.Reserve(n);
		u64			total = 0;
		for (u32 k = 0; k < n && ok; ++k)
		{
			const u32	index = byOrder[k];
			plan.m_Starts.PushBack(u32(total));
			plan.m_Ranges.PushBack(ranges[index]);
			total += ranges[index].m_Count;
		}
		const u32	pageCount = pageSize != 0 ? u32((total + pageSize - 1) / pageSize) : 0;
		ok = ok && pageCount != 0 && m_PageOrder.Reserve(pageCount) && plan.m_Pages.Reserve(pageCount) && plan.m_Filled.Resize(pageCount);
		for (u32 j = 0; j < pageCount && ok; ++j)
		{
			const PParticlePage	page = stream.CreatePage(false);
			const u64	left = total - u64(j) * pageSize;
			ok = page != nullptr && page->AllocateParticles(left < pageSize ? u32(left) : pageSize) == 0;
			if (ok)
			{
				m_PageOrder.PushBack(page);
				plan.m_Pages.PushBack(page.Get());
				plan.m_Filled[j] = 0;
			}
		}
		if (ok)
		{
			plan.m_Stream = &stream;
			plan.m_PageSize = pageSize;
			stream._SwapPages(m_PageOrder);
		}
		else
			_FinishSpawnOrder(nullptr);
		m_PageOrder.Clear();
		return ok;
	}

	void	CParticleStorage_MainMemory::FillOrderedSpawnPage(CParticlePage &page, u32 pageIndex)
	{
		SSpawnOrder	&plan = m_SpawnOrder;
		if (plan.m_Stream == nullptr || pageIndex >= plan.m_Pages.Count() || plan.m_Pages[pageIndex] != &page || plan.m_Filled[pageIndex] != 0)
			return;
		QW_PROFILE_SCOPE("FillOrderedSpawnPage");
		// Places offset .. offset + count - 1 of the key order, from the range
		// holding the first of them on.
		const u32	offset = pageIndex * plan.m_PageSize;
		const u32	count = page.Count();
		u32			k = u32(std::upper_bound(plan.m_Starts.begin(), plan.m_Starts.end(), offset) - plan.m_Starts.begin()) - 1;
		for (u32 written = 0; written < count && k < plan.m_Ranges.Count(); ++k)
		{
			const SSpawnRange	&range = plan.m_Ranges[k];
			const u32	skip = offset + written - plan.m_Starts[k];
			const u32	left = range.m_Count - skip;
			const u32	n = left < count - written ? left : count - written;
			if (!page.CopyParticlesFrom(*range.m_Page, range.m_First + skip, n, written))
			{
				// Never for a page of its own; what could not be written goes.
				page.TrashFrom(written);
				if (page.Stream() != nullptr)
					page.Stream()->_AddParticleCount(-s64(count - written));
				break;
			}
			page.MergeBounds(*range.m_Page);
			written += n;
		}
		plan.m_Filled[pageIndex] = 1;
	}

	void	CParticleStorage_MainMemory::_FinishSpawnOrder(const CParticleStream_MainMemory *stream)
	{
		SSpawnOrder	&plan = m_SpawnOrder;
		if (stream != nullptr && stream != plan.m_Stream)
			return;
		for (u32 j = 0; j < plan.m_Pages.Count() && stream != nullptr; ++j)
			FillOrderedSpawnPage(*plan.m_Pages[j], j);
		plan.m_Stream = nullptr;
		plan.m_Ranges.Clear();
		plan.m_Starts.Clear();
		plan.m_Pages.Clear();
		plan.m_Filled.Clear();
	}

	//----------------------------------------------------------------------------
	// Render copies

	void	CParticleStorage_MainMemory::_OrderRenderPages(CParticleStream_MainMemory &render)
	{
		const u32	idStream = render.StreamIndexFromName(ParticleIdInSimStreamName());
		if (idStream == kInvalidIndex)
			return;
		render.LockPages();
		const u32	n = render.PageCount();
		TStorageScratch<u64, 128>	keys;		// first id << 32 | page index
		if (n > 1 && keys.Init(n))
		{
			bool	ordered = true;
			for (u32 p = 0; p < n; ++p)
			{
				CParticlePage	*page = render.Page(p);
				const TStridedMemoryView<const u32>	ids = CParticlePage::StreamForReadingAs<u32>(CParticlePageView(page, 0, page->Count() != 0 ? 1 : 0), idStream);
				// A page without ids goes last, in the order it came.
				keys[p] = (u64(ids.Count() != 0 ? ids[0] : 0xFFFFFFFFu) << 32) | p;
				ordered = ordered && (p == 0 || keys[p - 1] < keys[p]);
			}
			if (!ordered)
			{
				std::sort(keys.Data(), keys.Data() + n);
				m_PageOrder.Clear();
				bool	ok = m_PageOrder.Reserve(n);
				for (u32 k = 0; k < n && ok; ++k)
					ok = m_PageOrder.PushBack(render.Pages()[u32(keys[k])]) != kInvalidIndex;
				if (ok)
					render._SwapPages(m_PageOrder);
				m_PageOrder.Clear();
			}
		}
		render.UnlockPages();
	}
}
