// Draw requests: one (medium, renderer) pair to draw in one frame, as the
// render medium's walk collects it (rh_render_medium.h), and the per-kind
// lists that keep the request records alive from frame to frame.
//
// A request is TDrawRequest<kind request>: the stream part SBase_DrawRequest
// (the stream to render acquired for the frame, its total and enabled
// particle counts) and the kind's billboarding request, which begins with
// SBase_BillboardingRequest (stream ids, additional inputs, sort values, the
// renderer cache's billboarding flags) and goes on with the kind's fields.
//
// TDrawRequests<request>::NewDrawRequest (medium, renderer):
//  1. makes room for one more record (Resize: the first growth exactly, then
//     n + n/2 + 8 records);
//  2. acquires the medium's stream from m_StreamContainer (main-memory
//     storages only: another class, or no storage, gets no request);
//  3. Setup: the stream must hold particles; the kind's Setup reads the
//     renderer's properties and bindings and must find a bound position
//     stream; the renderer must have a renderer cache, whose update copies
//     its flags (the mesh update fails without submesh counts); a main-memory
//     stream must keep a page with an enabled particle;
//  4. on any failure the stream goes back, the record is reset and popped:
//     m_Count and the container are as before the call.
// Records past m_Count stay constructed and are reused; a reset keeps the
// storage of the additional inputs (and of the mesh's submesh counts).
//
// Kinds and their Setup:
//  billboard  mode "General.BillboardingMode" when 1 to 5, else 0; normal
//             bending; sort values; 2D sizes ("General.EnableSize2D", size
//             slot 7, else 1); axis 4, normal axis 5, rotation 6; texture id
//             input "Atlas.TextureID"; m_MaxSize from the size's value range
//  ribbon     mode 1 to 4, else 0; m_Count "General.SegmentCount" (8) in mode
//             3, "General.PlaneCount" (2) in mode 4, else 1 (a count below 1
//             reads as 0); size 1, axis 8, self id 9, parent id 10; inputs
//             "Atlas.TextureID", "CustomTextureU.TextureU"; m_MaxSize
//  mesh       "General.Mesh" path, "MeshAtlas" (mesh id slot 13), "MeshLOD"
//             (input "MeshLOD.LOD"); scale 1, orientation 14; scale float3 bit
//  triangle   normal bending; sort values; vertices 0, 11, 12; custom normals
//             and UV inputs
//  decal      scale 1, orientation 14; scale float3 bit
//  light      attenuation steepness when "LightAttenuation"; range and colour
//             inputs
//  sound      attenuation model (-1 when off) and its range input, Doppler
//             factor and its velocity input, volume input; life ratio,
//             inverse life and self id by stream name
// Sort values (billboard, ribbon, mesh, triangle): m_Unsorted when
// "Transparent.SortMode" is absent or 0, "Transparent.GlobalSortOverride",
// "Transparent.CameraSortOffset"; sorting renderers lose bit 1 (the merge
// bit) of the copied flags.
//
// The mesh bucket counters place each particle in a (level, submesh) bucket:
// base(level) + submesh, level the LOD value clamped to the levels, submesh
// the truncated mesh id clamped to the level's submeshes (negative: 0), the
// bucket finally clamped to the buckets (a level with no submesh lands in a
// neighbouring bucket).
//
// Everything here runs on the collecting thread under the frame collector's
// render-medium lock; the batch jobs read the requests afterwards.
#pragma once

#include "ps_renderer_data.h"
#include "ps_stream_to_render.h"
#include "ps_stream_def.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "kr_string.h"

#include <cstring>

namespace Flarewisp
{
	class CParticleMedium;
	class CMediumTimingStats;

	// An additional input bound to a stream: its value type, the stream, the
	// input's name id.
	struct SAdditionalInput
	{
		u32		m_Type = 0;
		u32		m_StreamId = kInvalidIndex;
		u32		m_NameId = 0;
	};

	struct SBase_DrawRequest
	{
		u32									m_TotalParticleCount = 0;
		u32									m_EnabledParticleCount = 0;
		const CParticleStreamToRender		*m_StreamToRender = nullptr;	// the container's

		// Stores the stream and takes its particle count; false for a null or
		// empty stream.
		bool	SetupStream(const CParticleStreamToRender *stream);
		void	ClearStream();
		// The stream as a main-memory stream, or null.
		CParticleStreamToRender_MainMemory	*StreamToRender_MainMemory() const;
		// Both counts over the pages the late cull kept (main memory only).
		void	RecountVisiblePages();
	};

	struct SBase_BillboardingRequest
	{
		u32							m_PositionStreamId = kInvalidIndex;
		u32							m_EnabledStreamId = kInvalidIndex;
		u32							m_SortKeyStreamId = kInvalidIndex;
		TArray<SAdditionalInput>	m_AdditionalInputs;
		float						m_MaxSize = 0.0f;
		u16							m_Flags = 0;
		u8							m_Unsorted = 0;
		s32							m_GlobalSortOverride = 0;
		float						m_CameraSortOffset = 0.0f;
		CMediumTimingStats			*m_RendererStats = nullptr;		// the cache's
		u32							m_RendererKind = kInvalidIndex;
		CParticleMedium				*m_Medium = nullptr;
		CRendererDataBase			*m_Renderer = nullptr;

		// The end of every kind's Setup: kind, statistics, medium and renderer,
		// the bound additional inputs; false without a position stream or when
		// the inputs cannot be reserved.
		bool	SetupCommon(CRendererDataBase &renderer, CParticleMedium *medium, const SRendererDeclaration &declaration);
		// The reset values: the defaults, the additional inputs' storage kept.
		void	ResetCommon();

	protected:
		// The sort values and their effect on the flags (billboard, ribbon,
		// mesh, triangle).
		void	_SetupSortValues(const SRendererDeclaration &declaration);
		void	_ApplySortToFlags() { if (m_Unsorted == 0) m_Flags &= u16(~2u); }
	};

	typedef TMemoryView<const SParticleStreamDef::SStream>	CStreamDefsView;

	struct SBillboard_BillboardingRequest : public SBase_BillboardingRequest
	{
		TRefPtr<CRectangleList>	m_Atlas;
		u32		m_Mode = 0;
		float	m_NormalBendingFactor = 0.0f;
		u8		m_SizeFlags = 0;
		u8		m_CacheFlagBit7 = 0;
		u32		m_SizeStreamId = kInvalidIndex;
		u32		m_AxisStreamId = kInvalidIndex;
		u32		m_NormalAxisStreamId = kInvalidIndex;
		u32		m_RotationStreamId = kInvalidIndex;
		u32		m_TextureIDStreamId = kInvalidIndex;

		bool	Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams);
		bool	UpdateFromRendererCache(const IRendererCacheBase &cache);
		void	Reset();
	};

	struct SRibbon_BillboardingRequest : public SBase_BillboardingRequest
	{
		u32		m_Mode = 0;
		TRefPtr<CRectangleList>	m_Atlas;
		float	m_NormalBendingFactor = 0.0f;
		u32		m_Count = 0;
		u32		m_SizeStreamId = kInvalidIndex;
		u32		m_AxisStreamId = kInvalidIndex;
		u32		m_TextureIDStreamId = kInvalidIndex;
		u32		m_TextureUStreamId = kInvalidIndex;
		u8		m_CacheFlagBit7 = 0;
		u32		m_SelfIDStreamId = kInvalidIndex;
		u32		m_ParentIDStreamId = kInvalidIndex;

		bool	Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams);
		bool	UpdateFromRendererCache(const IRendererCacheBase &cache);
		void	Reset();
	};

	struct SMesh_BillboardingRequest : public SBase_BillboardingRequest
	{
		TRefPtr<CRectangleList>	m_Atlas;
		CString			m_MeshPath;			// shares the property's text; empty when absent
		TArray<u32>		m_MeshLODCounts;
		u32				m_TotalLODCount = 0;
		u32				m_MeshIDStreamId = kInvalidIndex;
		u32				m_LODStreamId = kInvalidIndex;
		u32				m_ScaleStreamId = kInvalidIndex;
		u32				m_OrientationStreamId = kInvalidIndex;
		u8				m_MeshFlags = 0;		// bit 0: the scale holds three floats

		bool	Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams);
		bool	UpdateFromRendererCache(const IRendererCacheBase &cache);
		void	Reset();

		// Adds each particle to its (level, submesh) bucket in `buckets` (one
		// entry per bucket, the sum of `lodCounts`); `countToAdd` is the
		// page's enabled particle count.
		static void	CountParticlesPerLOD(const TStridedMemoryView<const float> &meshIds, const TStridedMemoryView<const s32> &lods,
										 TMemoryView<const u32> lodCounts, const TStridedMemoryView<const u8> &enabled,
										 TMemoryView<u32> buckets, u32 countToAdd);
		// Writes each counted particle's slot (its bucket's running offset,
		// then incremented) to the next entry of `out`.
		static void	IndexParticlesPerLOD(const TStridedMemoryView<const float> &meshIds, const TStridedMemoryView<const s32> &lods,
										 TMemoryView<const u32> lodCounts, const TStridedMemoryView<const u8> &enabled,
										 TMemoryView<u32> offsets, TMemoryView<u32> out);
		// The two passes in one walk, for a page whose every particle is
		// counted and indexed (no enabled byte read) and whose per-particle
		// views cover exactly `out`: CountParticlesIntoPerLOD counts each
		// particle and keeps its bucket in its entry of `out`, SlotsFromBuckets
		// later turns those buckets into slots as IndexParticlesPerLOD would.
		// CountsIntoPerLOD says whether a page's views allow it.
		static bool	CountsIntoPerLOD(const TStridedMemoryView<const float> &meshIds, const TStridedMemoryView<const s32> &lods,
									 TMemoryView<const u32> lodCounts, u32 particles);
		static void	CountParticlesIntoPerLOD(const TStridedMemoryView<const float> &meshIds, const TStridedMemoryView<const s32> &lods,
											 TMemoryView<const u32> lodCounts, TMemoryView<u32> buckets, TMemoryView<u32> out);
		static void	SlotsFromBuckets(TMemoryView<u32> offsets, TMemoryView<u32> inOut);
	};

	struct STriangle_BillboardingRequest : public SBase_BillboardingRequest
	{
		u32		m_Position2StreamId = kInvalidIndex;
		u32		m_Position3StreamId = kInvalidIndex;
		u32		m_Normal1StreamId = kInvalidIndex;
		u32		m_Normal2StreamId = kInvalidIndex;
		u32		m_Normal3StreamId = kInvalidIndex;
		float	m_NormalBendingFactor;
		u32		m_UV1StreamId = kInvalidIndex;
		u32		m_UV2StreamId = kInvalidIndex;
		u32		m_UV3StreamId = kInvalidIndex;
		u32		m_Reserved[3] = { kInvalidIndex, kInvalidIndex, kInvalidIndex };

		STriangle_BillboardingRequest() { const u32 bits = ~0u; memcpy(&m_NormalBendingFactor, &bits, 4); }
		bool	Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams);
		bool	UpdateFromRendererCache(const IRendererCacheBase &cache);
		void	Reset();
	};

	struct SDecal_BillboardingRequest : public SBase_BillboardingRequest
	{
		u32		m_ScaleStreamId = kInvalidIndex;
		u32		m_OrientationStreamId = kInvalidIndex;
		u8		m_DecalFlags = 0;		// bit 0: the scale holds three floats

		bool	Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams);
		bool	UpdateFromRendererCache(const IRendererCacheBase &cache);
		void	Reset();
	};

	struct SLight_BillboardingRequest : public SBase_BillboardingRequest
	{
		float	m_AttenuationSteepness = 0.0f;
		u32		m_RangeStreamId = kInvalidIndex;
		u32		m_ColorStreamId = kInvalidIndex;

		bool	Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams);
		bool	UpdateFromRendererCache(const IRendererCacheBase &cache);
		void	Reset();
	};

	struct SSound_BillboardingRequest : public SBase_BillboardingRequest
	{
		float	m_DopplerFactor = 0.0f;
		s32		m_AttenuationModel = -1;
		u32		m_LifeRatioStreamId = kInvalidIndex;
		u32		m_InvLifeStreamId = kInvalidIndex;
		u32		m_SelfIDStreamId = kInvalidIndex;
		u32		m_RangeStreamId = kInvalidIndex;
		u32		m_VolumeStreamId = kInvalidIndex;
		u32		m_VelocityStreamId = kInvalidIndex;

		bool	Setup(const TRefPtr<CRendererDataBase> &renderer, CParticleMedium *medium, CStreamDefsView streams);
		bool	UpdateFromRendererCache(const IRendererCacheBase &cache);
		void	Reset();
	};

	// The full request of one kind: the stream part, then the kind's request.
	template<typename _Billboarding>
	struct TDrawRequest : public SBase_DrawRequest, public _Billboarding
	{
		typedef _Billboarding	CBillboardingRequest;

		bool	Setup(const CParticleStreamToRender *stream, CParticleMedium *medium, CRendererDataBase *renderer);
		// The reset values, the stream cleared.
		void	Reset()
		{
			ClearStream();
			m_StreamToRender = nullptr;
			_Billboarding::Reset();
		}
	};

	// The records the drawers name (classes, so that they can be declared ahead).
	struct SBillboard_DrawRequest : public TDrawRequest<SBillboard_BillboardingRequest> {};
	struct SRibbon_DrawRequest : public TDrawRequest<SRibbon_BillboardingRequest> {};
	struct STriangle_DrawRequest : public TDrawRequest<STriangle_BillboardingRequest> {};
	struct SDecal_DrawRequest : public TDrawRequest<SDecal_BillboardingRequest> {};
	struct SLight_DrawRequest : public TDrawRequest<SLight_BillboardingRequest> {};
	struct SSound_DrawRequest : public TDrawRequest<SSound_BillboardingRequest> {};
	namespace Drawers
	{
		struct SMesh_DrawRequest : public TDrawRequest<SMesh_BillboardingRequest> {};
	}

	// The requests of one kind in one frame record.
	template<typename _Request>
	class TDrawRequests : public CNonCopyable
	{
	public:
		typedef _Request	CRequest;

		CParticleStreamToRenderContainer	m_StreamContainer;
		u32									m_Count = 0;		// requests in use
		TArray<_Request>					m_Requests;			// constructed records, never fewer than m_Count

		bool	NewDrawRequest(CParticleMedium *medium, CRendererDataBase *renderer);
		// Constructs records up to n (exactly at the first growth, then
		// n + n/2 + 8), or destroys those past n.
		bool	Resize(u32 n);
		// Resets the last request in use and drops it.
		void	PopBack();
		// Every request in use reset, every stream handed back.
		void	Clear();

		TMemoryView<const _Request>	InUse() const { return TMemoryView<const _Request>(m_Requests.Data(), m_Count); }
	};

	typedef TDrawRequests<SBillboard_DrawRequest>		CBillboard_DrawRequests;
	typedef TDrawRequests<SRibbon_DrawRequest>			CRibbon_DrawRequests;
	typedef TDrawRequests<Drawers::SMesh_DrawRequest>	CMesh_DrawRequests;
	typedef TDrawRequests<STriangle_DrawRequest>		CTriangle_DrawRequests;
	typedef TDrawRequests<SDecal_DrawRequest>			CDecal_DrawRequests;
	typedef TDrawRequests<SLight_DrawRequest>			CLight_DrawRequests;
	typedef TDrawRequests<SSound_DrawRequest>			CSound_DrawRequests;

	// The per-kind lists are instantiated once, in the draw requests' source.
	extern template class TDrawRequests<SBillboard_DrawRequest>;
	extern template class TDrawRequests<SRibbon_DrawRequest>;
	extern template class TDrawRequests<Drawers::SMesh_DrawRequest>;
	extern template class TDrawRequests<STriangle_DrawRequest>;
	extern template class TDrawRequests<SDecal_DrawRequest>;
	extern template class TDrawRequests<SLight_DrawRequest>;
	extern template class TDrawRequests<SSound_DrawRequest>;
}
