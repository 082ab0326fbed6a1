// The records of a collected frame and of its rendering.
//
// SFrameData: one frame of the frame collector's pool. Record i
// (SMediumFrameData) belongs to render medium i of the frame's list: its draw
// requests, one list per renderer kind (0 billboard, 1 ribbon, 2 mesh,
// 3 triangle, 4 decal, 5 light, 6 sound), the renderer cache of each request
// of the render medium's kind, in the same order, and the render medium.
// Records live in pages of 64 that never move: growing the page table keeps
// every record's address, and the table replaced stays allocated until the
// next growth. Clear empties the records (streams handed back, caches and
// render mediums released) but keeps pages, lists and arrays for the next
// frame, so a steady frame allocates nothing.
//
// SRenderContext: what the host hands to the collector's render calls: the
// views (each beginning with SRenderViewDesc), and two members the render
// steps write (per-view draw calls, the frame counter). A host may derive
// its own context and its own view records with these first.
//
// SDrawCallDesc: one draw call that a batch drawer appended at the emit step;
// its sort key is built per view (all bits set: merged away, not emitted).
#pragma once

#include "rh_draw_requests.h"

#include "ps_bounds.h"

#include "kr_refcounter.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "mt_matrix.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CParticleRenderMedium;
	class CRendererCacheBase;
	class CRendererBatchDrawer;

	enum ERendererKind : u32
	{
		RendererKind_Billboard = 0, RendererKind_Ribbon, RendererKind_Mesh, RendererKind_Triangle,
		RendererKind_Decal, RendererKind_Light, RendererKind_Sound,
		RendererKind__Count,		// 7: none
	};

	// The first members of a view record.
	struct SRenderViewDesc
	{
		CFloat4x4	m_InvViewMatrix = CFloat4x4::Identity();	// rows: the camera's x, y, z axes and its position
		bool		m_SortDrawCalls = true;
		u32			m_MaxSliceCount = 5;						// depth slices; 0 disables sorting per view
	};

	struct SRenderContext
	{
		TStridedMemoryView<const SRenderViewDesc>	m_Views;
		bool		m_PerViewDrawCalls = false;		// written by the render steps
		u32			m_FrameCounter = 0;				// written by the render steps
	};

	struct SDrawCallDesc
	{
		virtual ~SDrawCallDesc() {}
		// The renderer class is set and every request has its cache.
		virtual bool	Valid() const { return m_RendererClass != RendererKind__Count && m_DrawRequests.Count() == m_RendererCaches.Count(); }

		CRendererBatchDrawer	*m_BatchDrawer = nullptr;
		u32		m_RendererClass = RendererKind__Count;
		u32		m_ParticleCount = 0;
		u32		m_ViewIndex = 0;
		CAABB	m_Bounds = CParticleStorageBounds::Degenerate();
		u32		m_VertexCount = 0;
		u32		m_IndexCount = 0;
		u32		m_IndexStart = 0;
		u64		m_SortKey = 0;
		TMemoryView<const SBase_DrawRequest* const>			m_DrawRequests;
		TMemoryView<const TRefPtr<CRendererCacheBase>>		m_RendererCaches;

		// The first request's billboarding part (sort override, merge bit,
		// camera sort offset), or null.
		const SBase_BillboardingRequest	*FirstRequest() const;
	};

	// The billboarding part of a request of `kind`; null for another kind.
	const SBase_BillboardingRequest	*BillboardingPart(const SBase_DrawRequest *request, u32 kind);

	struct SMediumFrameData : public CNonCopyable
	{
		SMediumFrameData();
		~SMediumFrameData();

		CBillboard_DrawRequests		m_Billboards;
		CRibbon_DrawRequests		m_Ribbons;
		CMesh_DrawRequests			m_Meshes;
		CTriangle_DrawRequests		m_Triangles;
		CDecal_DrawRequests			m_Decals;
		CLight_DrawRequests			m_Lights;
		CSound_DrawRequests			m_Sounds;
		TArray<TRefPtr<CRendererCacheBase>>	m_RendererCaches;
		TRefPtr<CParticleRenderMedium>		m_RenderMedium;

		// The requests in use of one kind (0 for another).
		u32		RequestCount(u32 kind) const;
		const SBase_DrawRequest	*Request(u32 kind, u32 index) const;
		// The stream container of one kind's list, or null.
		CParticleStreamToRenderContainer	*StreamContainer(u32 kind);
		// Requests reset, streams handed back, caches and render medium released.
		void	Clear();
	};

	struct SFrameData : public CNonCopyable
	{
		static constexpr u32	kRecordsPerPage = 64;

		SFrameData() = default;
		~SFrameData() { Destroy(); }

		SMediumFrameData	**m_PageTable = nullptr;
		SMediumFrameData	**m_RetiredPageTable = nullptr;
		u32					m_PageCount = 0;
		u32					m_PageTableCapacity = 0;
		TArray<TRefPtr<CParticleRenderMedium>>	m_RenderMediums;
		bool				m_Published = false;
		u32					m_RenderCount = 0;

		SMediumFrameData	&Record(u32 i) const { return m_PageTable[i / kRecordsPerPage][i % kRecordsPerPage]; }
		u32		RecordCount() const { return m_RenderMediums.Count(); }

		// Records of the render mediums emptied and released; pages kept.
		void	Clear();
		// Pages for n records; false when a page or the table cannot grow.
		bool	ReserveMediums(u32 n);
		// The render mediums of `list`, referenced; nothing when it is the
		// frame's own array. A failed allocation leaves none.
		void	SetRenderMediums(const TArray<TRefPtr<CParticleRenderMedium>> &list);
		void	FreePages();
		// Clear, then every array and page freed.
		void	Destroy();
	};
}
