// Merging a stream into the main stream, plain transfers, the render id
// patching and the end-of-frame collection.
#include "storage_merge.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	void	CParticleStorage_MainMemory::SRenderIdPatch::Patch(u32 sourceIndex, u32 count, u32 targetPage, u32 targetIndex) const
	{
		if (m_RenderPage == nullptr || count == 0 || u64(sourceIndex) + count > m_RenderPage->Count() || !m_RenderPage->PrepareForWriting())
			return;
		u32	*ids = reinterpret_cast<u32*>(m_RenderPage->StreamData(m_IdStream)) + sourceIndex;
		for (u32 i = 0; i < count; ++i)
			ids[i] = (targetPage << 15) | (targetIndex + i);
	}

	u32	CParticleStorage_MainMemory::FindRenderPage(const CParticleStream_MainMemory &renderStream, u32 idStream, u32 sourcePageIndex)
	{
		if (idStream == kInvalidIndex)
			return kInvalidIndex;
		const u32	wanted = (sourcePageIndex << 15) | 0x80000000u;
		for (u32 p = 0; p < renderStream.PageCount(); ++p)
		{
			const CParticlePage	*page = renderStream.Page(p);
			const TStridedMemoryView<const u32>	ids = CParticlePage::StreamForReadingAs<u32>(CParticlePageView(const_cast<CParticlePage*>(page), 0, page->Count()), idStream);
			if (!ids.Empty() && ids[0] == wanted)
				return p;
		}
		return kInvalidIndex;
	}

	void	CParticleStorage_MainMemory::_PrepareRenderIdPatch(SRenderIdPatch &patch, const CParticlePage &source) const
	{
		patch = SRenderIdPatch();
		const CParticleStream_MainMemory	&render = m_RenderStreams[RenderIndex()];
		if (render.ParticleCount() == 0)
			return;
		const u32	idStream = render.StreamIndexFromName(ParticleIdInSimStreamName());
		const u32	sourceIndex = source.Stream() != nullptr ? source.Stream()->IndexOfPage(&source) : kInvalidIndex;
		if (idStream == kInvalidIndex || sourceIndex == kInvalidIndex)
			return;
		const u32	renderPage = FindRenderPage(render, idStream, sourceIndex);
		CParticlePage	*page = render.Page(renderPage);
		if (page == nullptr || page->ElementSize(idStream) != 4 || page->StreamData(idStream) == nullptr)
			return;
		patch.m_RenderPage = page;
		patch.m_IdStream = idStream;
	}

	// What a page transfer changes in the main stream, to take it back when
	// the page cannot move whole: each main page's count before it, the page
	// count, and the render copy of the source page, whose ids the transfer
	// points at the main pages.
	struct CParticleStorage_MainMemory::SMergeUndo
	{
		TStorageScratch<u32, 256>	m_Counts;
		u32				m_PageCount = 0;
		SRenderIdPatch	m_Patch;
		u32				m_SourceIndex = kInvalidIndex;

		// False when out of memory: nothing could be taken back.
		bool	Record(const CParticleStorage_MainMemory &storage, const CParticlePage &source)
		{
			const CParticleStream_MainMemory	&main = storage.m_MainStream;
			m_PageCount = main.PageCount();
			if (!m_Counts.Init(m_PageCount))
				return false;
			for (u32 j = 0; j < m_PageCount; ++j)
				m_Counts[j] = main.Page(j)->Count();
			storage._PrepareRenderIdPatch(m_Patch, source);
			m_SourceIndex = source.Stream() != nullptr ? source.Stream()->IndexOfPage(&source) : kInvalidIndex;
			return true;
		}

		// The appended particles dropped, the new pages removed and the render
		// copy's ids pointed back at the source page (spawn bit, page, index).
		void	Restore(CParticleStream_MainMemory &main, u32 sourceCount)
		{
			for (u32 j = main.PageCount(); j-- > m_PageCount; )
				main.RemovePage(j);
			for (u32 j = 0; j < m_PageCount; ++j)
			{
				CParticlePage	&page = *main.Page(j);
				if (page.Count() > m_Counts[j])
					page.TrashFrom(m_Counts[j]);
			}
			if (m_SourceIndex != kInvalidIndex)
				m_Patch.Patch(0, sourceCount, (1u << 16) | m_SourceIndex, 0);
		}
	};

	CAABB	CParticleStorage_MainMemory::_SourceBox(const CParticlePageView &range) const
	{
		const CAABB	box = range.m_Page->Bounds();
		if (!CParticleStorageBounds::IsValid(box) && m_PageBoundsCallback.IsSet())
			return m_PageBoundsCallback.Call(range);
		return box;
	}

	u32	CParticleStorage_MainMemory::_TransferPageToPages_NoLock(const CParticlePageView &range)
	{
		QW_PROFILE_SCOPE("_TransferPageToPages_NoLock");
		if (range.m_Page == nullptr || range.m_Count == 0)
			return 0;
		const CAABB		box = _SourceBox(range);
		SRenderIdPatch	patch;
		_PrepareRenderIdPatch(patch, *range.m_Page);
		CParticleStream_MainMemory	&main = m_MainStream;
		u32	moved = 0;
		// Existing pages first, in list order: every page visited takes the box.
		for (u32 j = 0; j < main.PageCount() && moved < range.m_Count; ++j)
		{
			CParticlePage	*page = main.Page(j);
			const u32		before = moved;
			const u32		first = page->Count();
			moved = page->FillFromRange(range, moved);
			page->ExtendBounds(box);
			patch.Patch(range.m_FirstIndex + before, moved - before, j, first);
		}
		while (moved < range.m_Count)
		{
			const PParticlePage	page = main.CreatePage(true);
			if (page == nullptr)
				break;
			const u32	before = moved;
			moved = page->FillFromRange(range, moved);
			page->SetBounds(box);
			patch.Patch(range.m_FirstIndex + before, moved - before, main.PageCount() - 1, 0);
			if (moved == before)
				break;
		}
		return moved;
	}

	bool	CParticleStorage_MainMemory::TransferPageToPages(const CParticlePageView &range)
	{
		m_MainStream.LockPages();
		const u32	moved = _TransferPageToPages_NoLock(range);
		m_MainStream._AddParticleCount(moved);
		m_MainStream.UnlockPages();
		return moved == range.m_Count;
	}

	bool	CParticleStorage_MainMemory::MergeStream(CParticleStream_MainMemory &source, bool localized)
	{
		// Newborns put in key order are all written by now (their evolve wrote
		// them); the pages they came from go.
		_FinishSpawnOrder(&source);
		source.LockPages();
		if (source.ParticleCount() == 0)
		{
			source.UnlockPages();
			return true;
		}
		CParticleStream_MainMemory	&main = m_MainStream;
		CParticleStream_MainMemory	&render = m_RenderStreams[RenderIndex()];
		main.LockPages();
		render.LockPages();

		enum EStrategy { Strategy_Plain, Strategy_MinDistance, Strategy_HashGrid };
		EStrategy	strategy = Strategy_Plain;
		if (localized && main.ParticleCount() != 0)
		{
			// Positions must come from usable streams of every page that moves.
			bool	usable = !m_LocalizationStreamIds.Empty();
			for (u32 p = 0; p < source.PageCount() && usable; ++p)
			{
				const CParticlePage	&page = *source.Page(p);
				usable = page.Count() == 0 || StorageLocalization::StreamsUsable(page, m_LocalizationStreamIds.View());
			}
			if (!usable)
				CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Localized merge without usable localization streams: merged plainly");
			else
			{
				SetupLocalizationGrid(main);
				if (main.PageCount() > 63 || u64(source.ParticleCount()) * 25 >= main.ParticleCount())
					strategy = _PrepareHashGrid(source.ParticleCount()) ? Strategy_HashGrid : Strategy_Plain;
				else
					strategy = _PrepareNearestCentres(source.ParticleCount()) ? Strategy_MinDistance : Strategy_Plain;
			}
		}

		// A page moves whole or stays: clearing a page that moved in part
		// would lose the rest. The first page that stays ends the merge (the
		// placement plans of the localized strategies no longer hold).
		u64		moved = 0;
		bool	complete = true;
		for (u32 p = 0; p < source.PageCount() && complete; ++p)
		{
			CParticlePage	&page = *source.Page(p);
			const u32		count = page.Count();
			if (count == 0)
				continue;
			SMergeUndo	undo;
			const bool	recorded = undo.Record(*this, page);
			u32			placed = 0;
			if (recorded)
			{
				switch (strategy)
				{
				case Strategy_MinDistance:	placed = _TransferPageToPagesLocalized_MinDistance_NoLock(page); break;
				case Strategy_HashGrid:		placed = _TransferPageToPagesLocalized_HashGrid_NoLock(page); break;
				default:					placed = _TransferPageToPages_NoLock(CParticlePageView(&page, 0, count)); break;
				}
			}
			if (placed != count)
			{
				if (recorded)
					undo.Restore(main, count);
				complete = false;
				continue;
			}
			moved += count;
			page.Clear();
		}
		source._AddParticleCount(-s64(moved));
		main._AddParticleCount(s64(moved));
		render.UnlockPages();
		main.UnlockPages();
		source.UnlockPages();

		if (m_EnableBounds && main.ParticleCount() != 0)
			CParticleStorageBounds::Widen(m_Bounds.m_Bounds, _PageBoundsUnion());
		return complete;
	}

	void	CParticleStorage_MainMemory::_DefragmentPages_NoLock()
	{
		QW_PROFILE_SCOPE("_DefragmentPages_NoLock");
	}

	void	CParticleStorage_MainMemory::CollectPages(bool localized)
	{
		CParticleStream_MainMemory	&main = m_MainStream;
		CParticleStream_MainMemory	&render = m_RenderStreams[RenderIndex()];
		main.LockPages();
		const u32	pageCount = main.PageCount();
		main.UnlockPages();
		if (pageCount != 0)
		{
			main.LockPages();
			render.LockPages();
			if (localized)
				_DefragmentPagesLocalized_NoLock(16, 0.75f);
			else
				_DefragmentPages_NoLock();
			main.CountPagesToResize();
			const u32	count = main.PageCount();
			render.UnlockPages();
			main.UnlockPages();

			// Without room for the remap the empty pages stay (the render ids
			// stay right); the next collection removes them.
			TStorageScratch<u32, 256>	remap;
			if (remap.Init(count))
			{
				main.RemoveEmptyPages(remap.View());
				render.RemapParticleIds(remap.View());
			}
		}
		render.RemoveEmptyPages();
		_OrderRenderPages(render);
		for (CParticleStream_MainMemory &spawn : m_SpawnStreams)
		{
			spawn.LockPages();
			const bool	hasPages = spawn.PageCount() != 0;
			spawn.UnlockPages();
			if (hasPages)
				spawn.RemoveEmptyPages();
		}
	}
}
