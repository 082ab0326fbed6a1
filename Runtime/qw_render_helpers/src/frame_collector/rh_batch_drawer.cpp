// The batch drawer base: the draw pass, its start, the step runner and the
// standard draw call.
#include "rh_batch_drawer.h"
#include "rh_frame_collector.h"

#include "ps_storage.h"
#include "ps_bounds.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	// Appends one draw call and returns its index, or kInvalidIndex when the array cannot grow.
	// Growth may move the elements, so callers should hold the index rather than a reference
	// across calls.
	u32		PushBackDrawCall(TArray<SDrawCallDesc> &drawCalls)
	{
		const u32	count = drawCalls.Count();
		if (count == drawCalls.Capacity())
		{
			// Grows by half plus 8, so a full array of 8 goes to 8 + 4 + 8 = 20. The sum is made
			// in 64 bits because a 32-bit one could wrap before the range test below sees it.
			const u64	capacity = u64(count) + count / 2 + 8;
			if (capacity > 0xFFFFFFFFu || !drawCalls.Reserve(capacity))
				return kInvalidIndex;
		}
		return drawCalls.Emplace();
	}

	//----------------------------------------------------------------------------

	CRendererBatchDrawer::~CRendererBatchDrawer()
	{
		if (m_DrawPass != nullptr)
			Mem::Delete(m_DrawPass);
		m_DrawPass = nullptr;
		// Gives back the drawer's user count on the collector, which would otherwise keep counting
		// a drawer that is gone.
		_SetFrameCollector(nullptr);
	}

	// Keeps the collector's count of drawer users balanced: the old collector loses one user and
	// the new one gains one. Setting the same collector again changes nothing, so a repeated Setup
	// does not count the drawer twice.
	void	CRendererBatchDrawer::_SetFrameCollector(CFrameCollector *collector)
	{
		if (collector == m_FrameCollector)
			return;
		if (m_FrameCollector != nullptr)
			m_FrameCollector->_RemoveDrawerUser();
		m_FrameCollector = collector;
		if (collector != nullptr)
			collector->_AddDrawerUser();
	}

	bool	CRendererBatchDrawer::IsEmpty() const
	{
		return m_DrawPass == nullptr || m_DrawPass->m_TotalParticleCount == 0 || m_DrawPass->m_DrawRequests.Empty();
	}

	// Rebuilds the draw pass from the record's requests of this drawer's renderer class.
	// m_DrawRequests and m_RendererCaches are filled in step, so one index serves both. Returns
	// false without a draw pass or when an array cannot grow; Render then marks the drawer as
	// failed.
	bool	CRendererBatchDrawer::StartRenderPass(SMediumFrameData &record, SRenderContext &ctx)
	{
		QW_PROFILE_SCOPE("CRendererBatchDrawer::StartRenderPass");
		if (m_DrawPass == nullptr)
			return false;
		SRendererBatchDrawPass	&pass = *m_DrawPass;
		pass.m_DrawRequests.Clear();
		pass.m_RendererCaches.Clear();
		// Starts from the degenerate box so that only the streams widened in below shape the
		// result, with nothing left from the previous frame.
		pass.m_Bounds = CParticleStorageBounds::Degenerate();
		pass.m_TotalParticleCount = 0;
		pass.m_ToGenerate.m_PerViewGeneratedInputs.Clear();
		const u32	kind = pass.m_RendererClass;
		const u32	requestCount = record.RequestCount(kind);
		if (!pass.m_DrawRequests.Reserve(requestCount) || !pass.m_RendererCaches.Reserve(requestCount))
			return false;
		TArray<u64>	&perView = pass.m_ToGenerate.m_PerViewGeneratedInputs;
		const u32	viewCount = ctx.m_Views.Count();
		if (viewCount > perView.Capacity())
		{
			// The first reservation is exact, later ones leave room. Starting with 4 views
			// reserves 4; going to 6 then reserves 6 + 3 + 8 = 17, so small changes in the view
			// count do not reallocate again.
			const u64	capacity = perView.Capacity() == 0 ? u64(viewCount) : u64(viewCount) + viewCount / 2 + 8;
			if (!perView.Reserve(capacity))
				return false;
		}
		perView.Resize(viewCount);
		for (u64 &entry : perView)
			entry = 0;
		pass.m_Views = ctx.m_Views;
		pass.m_PerViewDrawCalls = ctx.m_PerViewDrawCalls;
		// Setup stores RendererKind__Count when it is given no renderer. Such a pass succeeds but
		// stays empty, and Render skips its later steps.
		if (kind >= RendererKind__Count)
			return true;
		for (u32 i = 0; i < requestCount; ++i)
		{
			SBase_DrawRequest	*request = const_cast<SBase_DrawRequest*>(record.Request(kind, i));
			// A culled request is left out of the requests, the caches, the particle count and the
			// bounds alike, so these stay consistent with each other.
			if (m_FrameCollector != nullptr && m_FrameCollector->LateCull(*request))
				continue;
			if (pass.m_DrawRequests.PushBack(request) == kInvalidIndex)
				return false;
			// The cache is looked up by the position in the record, which differs from the
			// position in the pass once a request has been culled. A missing cache is stored as a
			// null entry to keep both arrays aligned.
			const TRefPtr<CRendererCacheBase>	cache = i < record.m_RendererCaches.Count() ? record.m_RendererCaches[i] : TRefPtr<CRendererCacheBase>();
			if (pass.m_RendererCaches.PushBack(cache) == kInvalidIndex)
				return false;
			pass.m_TotalParticleCount += request->m_EnabledParticleCount;
			// Requests without a main memory stream still count their particles but add nothing to
			// the bounds.
			const CParticleStreamToRender_MainMemory	*stream = request->StreamToRender_MainMemory();
			if (stream != nullptr)
				CParticleStorageBounds::Widen(pass.m_Bounds, stream->m_Bounds);
		}
		return true;
	}

	// Runs the requested steps in a fixed order, whether they come in one call or spread over
	// several. A failing step returns false and sets m_Failed, which makes later calls return true
	// without work until the next Step_StartAndAlloc tries again.
	bool	CRendererBatchDrawer::Render(u32 steps, SMediumFrameData &record, SRenderContext &ctx, PPostRenderJob &postRender,
										 TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		QW_PROFILE_SCOPE("Render");
		if (steps & CFrameCollector::Step_StartAndAlloc)
		{
			QW_PROFILE_SCOPE("CRendererBatches::Render - StartRenderPass");
			m_Failed = !StartRenderPass(record, ctx);
			if (m_Failed)
				return false;
		}
		if (m_Failed)
			return true;
		if (IsEmpty() || !CanRender(ctx))
			return true;
		if (steps & CFrameCollector::Step_StartAndAlloc)
		{
			QW_PROFILE_SCOPE("CRendererBatchDrawer::Render - AllocBuffers");
			// The same published frame can be rendered more than once. OnNewFrame runs only when
			// the frame counter differs from the last one this drawer saw.
			m_DrawPass->m_IsNewFrame = ctx.m_FrameCounter != m_LastFrameCounter;
			if (m_DrawPass->m_IsNewFrame)
			{
				OnNewFrame(ctx, ctx.m_FrameCounter);
				m_LastFrameCounter = ctx.m_FrameCounter;
			}
			if ((m_Failed = !Step_AllocBuffers(ctx)))
				return false;
		}
		if (steps & CFrameCollector::Step_Map)
		{
			QW_PROFILE_SCOPE("CRendererBatchDrawer::Render - MapBuffers");
			if ((m_Failed = !Step_MapBuffers(ctx)))
				return false;
		}
		if (steps & CFrameCollector::Step_Launch)
		{
			QW_PROFILE_SCOPE("CRendererBatchDrawer::Render - LaunchTasks");
			if ((m_Failed = !Step_LaunchTasks(ctx, postRender)))
				return false;
		}
		if (steps & CFrameCollector::Step_Wait)
		{
			QW_PROFILE_SCOPE("CRendererBatchDrawer::Render - WaitTasks");
			if ((m_Failed = !Step_WaitForBillboardingTasks(ctx)))
				return false;
		}
		if (steps & CFrameCollector::Step_Emit)
		{
			// The array is shared with the drawers that ran before, so only the calls from this
			// index on are this drawer's to shift.
			const u32	before = drawCalls.Count();
			{
				QW_PROFILE_SCOPE("CRendererBatchDrawer::Render - EmitDrawCalls");
				if ((m_Failed = !Step_EmitDrawCalls(drawCalls, viewMasks)))
					return false;
			}
			QW_PROFILE_SCOPE("CRendererBatchDrawer::Render - ApplyCameraSortOffset");
			const SBase_BillboardingRequest	*first = m_DrawPass->m_DrawRequests.Empty() ? nullptr
													: BillboardingPart(m_DrawPass->m_DrawRequests[0], m_DrawPass->m_RendererClass);
			// The first request's offset stands for the whole pass.
			const float	offset = first != nullptr ? first->m_CameraSortOffset : 0.0f;
			if (!(offset == 0.0f))		// NaN shifts too
			{
				for (u32 i = before; i < drawCalls.Count(); ++i)
				{
					SDrawCallDesc	&dc = drawCalls[i];
					if (dc.m_ViewIndex >= ctx.m_Views.Count())
						continue;
					// Moves the box against the view's Z axis, which raises the distance computed
					// in BuildDrawCallsSortKeys. With offset 2, axis (0, 0, 1) and the camera at z
					// 10, a box from 5 to 7 becomes 3 to 5, and its distance goes from 4 to 6.
					// Only the bounds change, not the particles.
					const CFloat4	&axisZ = ctx.m_Views[dc.m_ViewIndex].m_InvViewMatrix[2];
					for (u32 c = 0; c < 3; ++c)
					{
						const float	shift = offset * axisZ[c];
						dc.m_Bounds.m_Min[c] = dc.m_Bounds.m_Min[c] - shift;
						dc.m_Bounds.m_Max[c] = dc.m_Bounds.m_Max[c] - shift;
					}
				}
			}
		}
		if (steps & CFrameCollector::Step_Unmap)
		{
			QW_PROFILE_SCOPE("CRendererBatchDrawer::Render - UnmapBuffers");
			if ((m_Failed = !Step_UnmapBuffers(ctx)))
				return false;
		}
		return true;
	}

	//----------------------------------------------------------------------------
	// The standard pass

	bool	CRendererBatchDrawer_Std::Setup(CRendererDataBase *renderer, CParticleRenderMedium *, CFrameCollector *collector, CStringId storageClass)
	{
		// A repeated Setup keeps the existing pass and only updates its fields.
		if (m_DrawPass == nullptr)
			m_DrawPass = Mem::New<SRendererBatchDrawPass>();
		if (m_DrawPass == nullptr)
			return false;
		m_DrawPass->m_RendererClass = renderer != nullptr ? renderer->RendererClass() : u32(RendererKind__Count);
		m_StorageClass = storageClass;
		// Any storage class other than main memory counts as GPU storage.
		m_DrawPass->m_GPUStorage = storageClass != CParticleStorage_MainMemory::StaticStorageClass();
		_SetFrameCollector(collector);
		return true;
	}

	// Describes the whole pass in one draw call. The request and cache views point into the pass's
	// own arrays, so they hold only until StartRenderPass clears and refills those.
	void	CRendererBatchDrawer_Std::SetupDrawCallDesc(SDrawCallDesc &desc)
	{
		const SRendererBatchDrawPass	&pass = *m_DrawPass;
		desc.m_BatchDrawer = this;
		desc.m_RendererClass = pass.m_RendererClass;
		desc.m_Bounds = pass.m_Bounds;
		desc.m_DrawRequests = TMemoryView<const SBase_DrawRequest* const>(pass.m_DrawRequests.Data(), pass.m_DrawRequests.Count());
		desc.m_RendererCaches = TMemoryView<const TRefPtr<CRendererCacheBase>>(pass.m_RendererCaches.Data(), pass.m_RendererCaches.Count());
		desc.m_ParticleCount = pass.m_TotalParticleCount;
	}

	// Emits one call per view, or a single call for all views when per-view calls are off. Each
	// per-view call also pushes a mask, and SortAndEmitDrawCalls pairs mask i with draw call i.
	bool	CRendererBatchDrawer_Std::Step_EmitDrawCalls(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		const u32	viewCount = m_DrawPass->m_PerViewDrawCalls ? m_DrawPass->m_Views.Count() : 1;
		for (u32 v = 0; v < viewCount; ++v)
		{
			const u32	index = PushBackDrawCall(drawCalls);
			if (index == kInvalidIndex)
				return false;
			SetupDrawCallDesc(drawCalls[index]);
			if (m_DrawPass->m_PerViewDrawCalls)
			{
				drawCalls[index].m_ViewIndex = v;
				// One bit selects the view: view 3 gives mask 8.
				if (viewMasks.PushBack(1u << (v % 32)) == kInvalidIndex)
					return false;
			}
		}
		return true;
	}
}
