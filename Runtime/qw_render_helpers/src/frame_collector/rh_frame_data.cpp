// The records of a collected frame: the per-render-medium records in pages
// of 64, reused from frame to frame.
#include "rh_frame_data.h"
#include "rh_render_medium.h"
#include "rh_renderer_cache.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <new>

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Draw calls and requests

	const SBase_BillboardingRequest	*BillboardingPart(const SBase_DrawRequest *request, u32 kind)
	{
		if (request == nullptr)
			return nullptr;
		// The step goes down to the concrete request and then up to its billboarding base, so the
		// language applies any pointer offset between the two bases. Nothing checks the type at
		// run time: a kind that does not match the real request gives undefined behaviour.
		switch (kind)
		{
		case RendererKind_Billboard:	return static_cast<const SBillboard_DrawRequest*>(request);
		case RendererKind_Ribbon:		return static_cast<const SRibbon_DrawRequest*>(request);
		case RendererKind_Mesh:			return static_cast<const Drawers::SMesh_DrawRequest*>(request);
		case RendererKind_Triangle:		return static_cast<const STriangle_DrawRequest*>(request);
		case RendererKind_Decal:		return static_cast<const SDecal_DrawRequest*>(request);
		case RendererKind_Light:		return static_cast<const SLight_DrawRequest*>(request);
		case RendererKind_Sound:		return static_cast<const SSound_DrawRequest*>(request);
		default:						return nullptr;
		}
	}

	// Looks at the first request alone, and the draw call's renderer class must be the kind that
	// request was created as.
	const SBase_BillboardingRequest	*SDrawCallDesc::FirstRequest() const
	{
		return m_DrawRequests.Empty() ? nullptr : BillboardingPart(m_DrawRequests[0], m_RendererClass);
	}

	//----------------------------------------------------------------------------
	// One render medium's record

	SMediumFrameData::SMediumFrameData() = default;
	SMediumFrameData::~SMediumFrameData() = default;

	namespace
	{
		// Calls `f` with the record's list of `kind`; false for another kind.
		template<typename _Record, typename _F>
		bool	WithList(_Record &record, u32 kind, _F &&f)
		{
			// Each kind has its own list member, so f has to accept them through a generic
			// parameter. A const record passes const lists, which lets the const and non-const
			// accessors share this switch.
			switch (kind)
			{
			case RendererKind_Billboard:	f(record.m_Billboards); return true;
			case RendererKind_Ribbon:		f(record.m_Ribbons); return true;
			case RendererKind_Mesh:			f(record.m_Meshes); return true;
			case RendererKind_Triangle:		f(record.m_Triangles); return true;
			case RendererKind_Decal:		f(record.m_Decals); return true;
			case RendererKind_Light:		f(record.m_Lights); return true;
			case RendererKind_Sound:		f(record.m_Sounds); return true;
			default:						return false;
			}
		}
	}

	// An unknown kind leaves the count at zero, so looping up to it visits nothing.
	u32		SMediumFrameData::RequestCount(u32 kind) const
	{
		u32	count = 0;
		WithList(*this, kind, [&](const auto &list) { count = list.m_Count; });
		return count;
	}

	// The result points into the list itself and is not a copy. An index at or past the count, or
	// an unknown kind, gives null.
	const SBase_DrawRequest	*SMediumFrameData::Request(u32 kind, u32 index) const
	{
		const SBase_DrawRequest	*request = nullptr;
		WithList(*this, kind, [&](const auto &list) { if (index < list.m_Count) request = &list.m_Requests[index]; });
		return request;
	}

	CParticleStreamToRenderContainer	*SMediumFrameData::StreamContainer(u32 kind)
	{
		CParticleStreamToRenderContainer	*container = nullptr;
		WithList(*this, kind, [&](auto &list) { container = &list.m_StreamContainer; });
		return container;
	}

	// Drops the references to the render medium and the renderer caches as well as the requests,
	// so a reused record does not keep last frame's objects alive.
	void	SMediumFrameData::Clear()
	{
		for (u32 kind = 0; kind < RendererKind__Count; ++kind)
			WithList(*this, kind, [](auto &list) { list.Clear(); });
		m_RendererCaches.Clear();
		m_RenderMedium = nullptr;
	}

	//----------------------------------------------------------------------------
	// The frame

	void	SFrameData::Clear()
	{
		QW_PROFILE_SCOPE("Clear previously collected frame");
		const u32	count = m_RenderMediums.Count();
		// The page test covers a frame whose reservation fell short. With 130 render mediums but
		// two pages, record 128 would sit on page 2, which does not exist, so the loop stops
		// there.
		for (u32 i = 0; i < count && i / kRecordsPerPage < m_PageCount; ++i)
			Record(i).Clear();
		// Emptied after the loop, which takes its record count from this list. The pages stay
		// allocated for the next frame.
		m_RenderMediums.Clear();
		m_Published = false;
		m_RenderCount = 0;
	}

	// Adds pages until n records fit and does not shrink. On failure the pages already added
	// remain valid, and a later call carries on from them.
	bool	SFrameData::ReserveMediums(u32 n)
	{
		// Rounds up to whole pages: 64 records need (64 + 63) / 64 = 1 page, 65 need 2 and none
		// need 0. The 64-bit sum cannot wrap for an n near the 32-bit limit.
		const u32	pagesNeeded = u32((u64(n) + kRecordsPerPage - 1) / kRecordsPerPage);
		while (m_PageCount < pagesNeeded)
		{
			void	*block = Mem::_RawAlloc(sizeof(SMediumFrameData) * kRecordsPerPage, alignof(SMediumFrameData), Mem::Alloc_Default, Mem::AllocFlag_Object);
			if (block == nullptr)
				return false;
			SMediumFrameData	*page = static_cast<SMediumFrameData*>(block);
			if (m_PageCount == m_PageTableCapacity)
			{
				// Room for 64 more pages, or 4096 more records, before the table has to grow
				// again.
				const u32	capacity = m_PageCount + 64;
				SMediumFrameData	**table = static_cast<SMediumFrameData**>(Mem::_RawAlloc(sizeof(SMediumFrameData*) * capacity));
				if (table == nullptr)
				{
					// The new page is not in any table yet, so it has to be released here or it
					// would leak.
					Mem::_RawFree(block, Mem::Alloc_Default, Mem::AllocFlag_Object);
					return false;
				}
				// Page pointers are copied but the records do not move, so a record's address
				// survives growth of the table.
				for (u32 p = 0; p < m_PageCount; ++p)
					table[p] = m_PageTable[p];
				// The table just replaced stays readable until the next growth.
				if (m_RetiredPageTable != nullptr)
					Mem::_RawFree(m_RetiredPageTable);
				m_RetiredPageTable = m_PageTable;
				m_PageTable = table;
				m_PageTableCapacity = capacity;
			}
			for (u32 r = 0; r < kRecordsPerPage; ++r)
				new (page + r) SMediumFrameData();
			// The count goes up after the 64 records are constructed, because Clear and FreePages
			// treat every counted page as fully built.
			m_PageTable[m_PageCount++] = page;
		}
		return true;
	}

	void	SFrameData::SetRenderMediums(const TArray<TRefPtr<CParticleRenderMedium>> &list)
	{
		// When the list shares this array's buffer, clearing first would empty the source before
		// it is copied. Two arrays without a buffer also compare equal, hence the null test.
		if (m_RenderMediums.Data() == list.Data() && m_RenderMediums.Data() != nullptr)
			return;
		m_RenderMediums.Clear();
		// If the reservation fails, the frame is left with no render mediums and not with part of
		// the list.
		if (list.Empty() || !m_RenderMediums.Reserve(list.Count()))
			return;
		// The copies are counted references, so a render medium the collector drops stays alive
		// while this frame lists it.
		for (const TRefPtr<CParticleRenderMedium> &renderMedium : list)
			m_RenderMediums.PushBack(renderMedium);
	}

	void	SFrameData::FreePages()
	{
		for (u32 p = 0; p < m_PageCount; ++p)
		{
			// The records were built with placement new in raw memory, so their destructors must
			// be run by hand before the block is freed.
			for (u32 r = 0; r < kRecordsPerPage; ++r)
				m_PageTable[p][r].~SMediumFrameData();
			Mem::_RawFree(m_PageTable[p], Mem::Alloc_Default, Mem::AllocFlag_Object);
		}
		if (m_PageTable != nullptr)
			Mem::_RawFree(m_PageTable);
		if (m_RetiredPageTable != nullptr)
			Mem::_RawFree(m_RetiredPageTable);
		// Reset so that a second call frees nothing and ReserveMediums can start again from zero
		// pages.
		m_PageTable = m_RetiredPageTable = nullptr;
		m_PageCount = m_PageTableCapacity = 0;
	}

	void	SFrameData::Destroy()
	{
		// Clear needs both the pages and the render medium list, so it runs before either is given
		// up.
		Clear();
		m_RenderMediums.Clean();
		FreePages();
	}
}
