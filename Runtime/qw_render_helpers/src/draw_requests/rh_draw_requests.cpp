// Draw requests: the stream part, the part every kind shares, the request's
// Setup and the per-kind lists with their reusable records.
#include "rh_draw_requests.h"
#include "rh_renderer_property_names.h"

#include "ps_mediums.h"
#include "ps_storage.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// The stream part

	bool	SBase_DrawRequest::SetupStream(const CParticleStreamToRender *stream)
	{
		QW_PROFILE_SCOPE("SBase_DrawRequest::SetupStream");
		if (m_StreamToRender != nullptr)
			m_TotalParticleCount = m_EnabledParticleCount = 0;
		m_StreamToRender = stream;
		if (stream == nullptr)
			return false;
		// Both counts start at the stream's full particle count; RecountVisiblePages narrows them
		// later. An empty stream stays bound although the result is false.
		m_TotalParticleCount = m_EnabledParticleCount = stream->ParticleCount();
		return m_TotalParticleCount != 0;
	}

	void	SBase_DrawRequest::ClearStream()
	{
		if (m_StreamToRender == nullptr)
			return;
		m_StreamToRender = nullptr;
		m_TotalParticleCount = m_EnabledParticleCount = 0;
	}

	// The storage class test is what makes the downcast valid. Null means no stream or a stream of
	// another class, so callers have to test the result.
	CParticleStreamToRender_MainMemory	*SBase_DrawRequest::StreamToRender_MainMemory() const
	{
		if (m_StreamToRender == nullptr || m_StreamToRender->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
			return nullptr;
		// The container owns its streams mutably; requests read them const but
		// the late cull and the enabled count mark their pages.
		return const_cast<CParticleStreamToRender_MainMemory*>(static_cast<const CParticleStreamToRender_MainMemory*>(m_StreamToRender));
	}

	// Rebuilds both counts from the pages that are not culled. With visible pages of 100 particles
	// (80 rendered) and 30 (10 rendered) and a culled page of 50, the total becomes 130 and the
	// enabled count 90. Without a main-memory stream the counts stay as they were.
	void	SBase_DrawRequest::RecountVisiblePages()
	{
		const CParticleStreamToRender_MainMemory	*stream = StreamToRender_MainMemory();
		if (stream == nullptr)
			return;
		m_TotalParticleCount = m_EnabledParticleCount = 0;
		for (u32 p = 0; p < stream->PageCount(); ++p)
		{
			const CParticleStreamToRender_MainMemory::SPage	&page = *stream->Page(p);
			if (page.m_Culled)
				continue;
			m_TotalParticleCount += page.m_ParticleCount;
			m_EnabledParticleCount += page.m_RenderedCount;
		}
	}

	//----------------------------------------------------------------------------
	// The common part

	bool	SBase_BillboardingRequest::SetupCommon(CRendererDataBase &renderer, CParticleMedium *medium, const SRendererDeclaration &declaration)
	{
		m_RendererKind = renderer.RendererClass();
		// Without a cache the statistics pointer keeps its value, which is null after ResetCommon;
		// CExecTiming then records nothing.
		if (renderer.m_RendererCache != nullptr)
			m_RendererStats = renderer.m_RendererCache->m_ThreadStats;
		m_Medium = medium;
		m_Renderer = &renderer;
		const u32	additionalCount = declaration.m_AdditionalInputs.Count();
		if (!m_AdditionalInputs.Reserve(additionalCount))
			return false;
		for (const SRendererInput &input : declaration.m_Inputs)
		{
			if (input.m_Semantic < SRendererDeclaration::kFirstAdditionalInput)
				continue;
			// Semantics from kFirstAdditionalInput upwards encode an index into the declaration's
			// additional inputs: kFirstAdditionalInput + 2 names entry 2. An index past that list
			// is ignored.
			const u32	i = input.m_Semantic - SRendererDeclaration::kFirstAdditionalInput;
			if (i >= additionalCount)
				continue;
			const SRendererAdditionalInput	&decl = declaration.m_AdditionalInputs[i];
			// Entries follow the order of m_Inputs, and the mesh field copy uses positions in this
			// list as its field indices.
			m_AdditionalInputs.PushBack(SAdditionalInput{ decl.m_Type, input.m_StreamId, decl.m_Name.Id() });		// a failed growth skips the entry
		}
		// The position stream id is only read here, so the kind's own setup has to find it before
		// this call; a request without positions is refused.
		return m_PositionStreamId != kInvalidIndex;
	}

	// Covers only the part shared by the kinds; the stream pointer and the particle counts are
	// left to ClearStream.
	void	SBase_BillboardingRequest::ResetCommon()
	{
		m_PositionStreamId = m_EnabledStreamId = m_SortKeyStreamId = kInvalidIndex;
		m_AdditionalInputs.Clear();
		m_MaxSize = 0.0f;
		m_Flags = 0;
		m_Unsorted = 0;
		m_GlobalSortOverride = 0;
		m_CameraSortOffset = 0.0f;
		m_RendererStats = nullptr;
		m_RendererKind = kInvalidIndex;
		m_Medium = nullptr;
		m_Renderer = nullptr;
	}

	void	SBase_BillboardingRequest::_SetupSortValues(const SRendererDeclaration &declaration)
	{
		namespace Ids = RendererPropertyIds::Module;
		// Mode 0, which is also the default for a missing property, gives m_Unsorted = 1; other
		// modes give 0.
		m_Unsorted = declaration.GetPropertyValueI(Ids::Transparent_SortMode, 0) == 0 ? 1 : 0;
		m_GlobalSortOverride = declaration.GetPropertyValueI(Ids::Transparent_GlobalSortOverride, 0);
		m_CameraSortOffset = declaration.GetPropertyValueF(Ids::Transparent_CameraSortOffset, 0.0f);
	}

	//----------------------------------------------------------------------------
	// One request

	template<typename _Billboarding>
	bool	TDrawRequest<_Billboarding>::Setup(const CParticleStreamToRender *stream, CParticleMedium *medium, CRendererDataBase *renderer)
	{
		QW_PROFILE_SCOPE("TDrawRequest::Setup");
		// The renderer is held for the call: the kind's Setup keeps a plain pointer.
		const TRefPtr<CRendererDataBase>	held(renderer);
		// The order matters: the stream's definitions are read only after SetupStream has returned
		// true, which rules out a null stream.
		if (!SetupStream(stream) || !_Billboarding::Setup(held, medium, stream->StreamDefs()))
		{
			Reset();
			return false;
		}
		// The renderer is dereferenced without a test; NewDrawRequest never gets this far with a
		// null one, as it then acquires no stream.
		const IRendererCacheBase	*cache = renderer->m_RendererCache.Get();
		// From here on a failure returns without a reset, and the caller has to reset the record,
		// as NewDrawRequest does through PopBack.
		if (cache == nullptr || !_Billboarding::UpdateFromRendererCache(*cache))
			return false;
		CParticleStreamToRender_MainMemory	*mainMemory = StreamToRender_MainMemory();
		// A main-memory stream must also accept the enabled stream id for the request to succeed;
		// with another storage class there is nothing to record.
		return mainMemory == nullptr || mainMemory->RecordEnabledStreamId(this->m_EnabledStreamId);
	}

	//----------------------------------------------------------------------------
	// The lists

	template<typename _Request>
	bool	TDrawRequests<_Request>::Resize(u32 n)
	{
		if (n > m_Requests.Capacity())
		{
			// The first allocation is exact, later ones leave slack so that adding requests one by
			// one does not reallocate each time: n = 17 reserves 17 + 8 + 8 = 33. The sum is made
			// in 64 bits so that the range test below sees an overflow instead of a wrapped value.
			const u64	capacity = m_Requests.Capacity() == 0 ? u64(n) : u64(n) + n / 2 + 8;
			if (capacity > 0xFFFFFFFFu || !m_Requests.Reserve(capacity))
				return false;
		}
		return m_Requests.Resize(n);
	}

	// Only m_Count shrinks; the record itself stays in m_Requests, reset, for the next
	// NewDrawRequest to use.
	template<typename _Request>
	void	TDrawRequests<_Request>::PopBack()
	{
		if (m_Count == 0)
			return;
		m_Requests[m_Count - 1].Reset();
		--m_Count;
	}

	template<typename _Request>
	void	TDrawRequests<_Request>::Clear()
	{
		// The records are reset while the container still holds their streams, and stay allocated
		// for reuse.
		for (u32 i = 0; i < m_Count; ++i)
			m_Requests[i].Reset();
		m_Count = 0;
		m_StreamContainer.ReleaseAll();
	}

	template<typename _Request>
	bool	TDrawRequests<_Request>::NewDrawRequest(CParticleMedium *medium, CRendererDataBase *renderer)
	{
		QW_PROFILE_SCOPE("TDrawRequests::NewDrawRequest");
		// The array grows only when no spare record is left from an earlier PopBack or Clear.
		if (m_Count == kInvalidIndex || (m_Requests.Count() < m_Count + 1 && !Resize(m_Count + 1)))
			return false;
		// The record counts as used before it is set up, so each failing path below must call
		// PopBack.
		_Request	&request = m_Requests[m_Count++];
		const CParticleStorage	*storage = medium != nullptr ? medium->Storage() : nullptr;
		// The container answers only main-memory storages (another class is a
		// caller's fault there): such a medium has nothing to draw here.
		const CParticleStreamToRender	*stream = nullptr;
		if (renderer != nullptr && storage != nullptr && storage->StorageClass() == CParticleStorage_MainMemory::StaticStorageClass())
			stream = m_StreamContainer.AcquireStream(*storage);
		if (stream == nullptr)
		{
			PopBack();
			return false;
		}
		if (!request.Setup(stream, medium, renderer))
		{
			// The acquired stream goes back to the container as well, or it would stay held there
			// with no request using it.
			m_StreamContainer.ReleaseBack(stream);
			PopBack();		// resets the record
			return false;
		}
		return true;
	}

	// The template bodies live in this source file, so a kind used elsewhere must be instantiated
	// here or its methods will not link.
	template struct TDrawRequest<SBillboard_BillboardingRequest>;
	template struct TDrawRequest<SRibbon_BillboardingRequest>;
	template struct TDrawRequest<SMesh_BillboardingRequest>;
	template struct TDrawRequest<STriangle_BillboardingRequest>;
	template struct TDrawRequest<SDecal_BillboardingRequest>;
	template struct TDrawRequest<SLight_BillboardingRequest>;
	template struct TDrawRequest<SSound_BillboardingRequest>;
	template class TDrawRequests<SBillboard_DrawRequest>;
	template class TDrawRequests<SRibbon_DrawRequest>;
	template class TDrawRequests<Drawers::SMesh_DrawRequest>;
	template class TDrawRequests<STriangle_DrawRequest>;
	template class TDrawRequests<SDecal_DrawRequest>;
	template class TDrawRequests<SLight_DrawRequest>;
	template class TDrawRequests<SSound_DrawRequest>;
}
