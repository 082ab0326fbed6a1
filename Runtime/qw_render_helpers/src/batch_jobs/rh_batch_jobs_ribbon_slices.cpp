// Per-view draw calls of the ribbon batch drawer, and the depth slices of
// sorting views: runs of back-to-front sorted ribbon particles, each its own
// draw call with its own index range and bounds.
#include "rh_batch_jobs_ribbon.h"

#include "kr_profiler_scope.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// For an inverse view matrix, row 3 is the camera position and row 2 the depth axis.
		CFloat3	_Row3(const CFloat4x4 &m, u32 row) { return CFloat3(m[row].x(), m[row].y(), m[row].z()); }
		float	_Length(const CFloat3 &a) { return std::sqrt((a.x() * a.x() + a.y() * a.y()) + a.z() * a.z()); }
		// The squared distance a sort entry's key holds (keys are complemented).
		float	_KeyDistance2(const SSortEntry &e) { return __builtin_bit_cast(float, ~e.m_Key); }
	}

	bool	CRendererBatchJobs_Ribbon_CPUBB::_GenSlicesForView(u32 v, const SRibbonViewOutputs &outputs, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		QW_PROFILE_SCOPE("_GenSlicesForView (ribbons)");
		const SRendererBatchDrawPass	&pass = *m_DrawPass;
		const Drawers::CRibbon_CPU		&bb = m_BB_Ribbon;
		const SRenderViewDesc	&view = pass.m_Views[v];
		const CFloat3	p = _Row3(view.m_InvViewMatrix, 3);
		const u32		N0 = bb.m_TotalParticles;
		// The slice limit is capped at the particle count, so there are never more slices than
		// particles to fill them.
		const SSliceCount	sc = ComputeSliceCount(view.m_MaxSliceCount < N0 ? view.m_MaxSliceCount : N0, pass.m_Bounds, p, _Row3(view.m_InvViewMatrix, 2), bb.m_MinSizeBound);
		const u64	room = u64(drawCalls.Count()) + sc.m_Count;
		// Both arrays get their room up front, so the loop cannot fail halfway and leave draw
		// calls without matching view masks.
		if ((drawCalls.Capacity() < room && !drawCalls.Reserve(room)) || (viewMasks.Capacity() < u64(viewMasks.Count()) + sc.m_Count && !viewMasks.Reserve(u64(viewMasks.Count()) + sc.m_Count)))
			return false;
		const TMemoryView<const SSortEntry>	keys = outputs.m_Exec_Indices.SortedParticles(bb);
		const u32	N = N0 < keys.Count() ? N0 : keys.Count();		// a sort that could not run keyed nothing
		if (N == 0 || bb.m_UniformBillboarder == nullptr)
			return true;
		const u32	ipp = bb.m_UniformBillboarder->IndicesPerParticle();
		const TMemoryView<const u32>	offsets(bb.m_ParticleVertexOffsets.Data(), bb.m_ParticleVertexOffsets.Count());
		auto	distance = [&](u32 k) { return _Length(*FindRibbonParticlePosition(keys[k].m_Value, offsets, bb.Batches()) - p); };
		u32	k = 0, start = 0;
		for (u32 s = 1; s <= sc.m_Count; ++s)
		{
			const float	r = distance(k);
			const bool	lastSlice = s == sc.m_Count;
			if (!lastSlice)
			{
				// Keys hold squared distances, so the threshold is squared too and no root is
				// needed per particle. With r = 10 and a depth of 2, t is 64 and the slice runs on
				// while particles are farther than 8.
				const float	t = (r - sc.m_Depth) * (r - sc.m_Depth);
				// The first particle is taken unconditionally, so each slice holds at least one
				// and the loop advances.
				++k;
				while (k < N && _KeyDistance2(keys[k]) > t)
					++k;
			}
			const bool	last = lastSlice || k >= N;
			const u32	end = last ? N : k;
			// The last slice also covers particles that got no key. With N0 = 100, N = 90 and
			// start = 80 it draws 20 particles, though its bounds use the 10 keyed ones.
			const u32	c = last ? N0 - start : end - start;
			const u32	index = PushBackDrawCall(drawCalls);		// room made above
			viewMasks.PushBack(1u << (v % 32));
			SDrawCallDesc	&dc = drawCalls[index];
			SetupDrawCallDesc(dc);
			dc.m_ParticleCount = c;
			dc.m_VertexCount = bb.m_TotalVertices;
			// Slices share all the vertices and differ only in index range: start 80 at 6 indices
			// per particle gives index 480.
			dc.m_IndexStart = start * ipp;
			dc.m_IndexCount = c * ipp;
			// Particles are sorted back to front, so the last one is the nearest. A
			// single-particle slice reuses r and saves a search.
			const float	a = end - start >= 2 ? distance(end - 1) : r;
			dc.m_Bounds = ComputeSliceBounds(pass.m_Bounds, view, a, r);
			if (last)
				break;
			start = k;
		}
		return true;
	}

	bool	CRendererBatchJobs_Ribbon_CPUBB::EmitDrawCallsPerView(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		const SRendererBatchDrawPass	&pass = *m_DrawPass;
		const SBase_BillboardingRequest	*first = pass.m_DrawRequests.Empty() ? nullptr : static_cast<const SRibbon_DrawRequest*>(pass.m_DrawRequests[0]);
		// The first request's flags decide for the whole batch.
		const bool	sliceable = first != nullptr && (first->m_Flags & 2) != 0;
		for (u32 v = 0; v < pass.m_Views.Count(); ++v)
		{
			const SRenderViewDesc		&view = pass.m_Views[v];
			const SRibbonViewOutputs	*outputs = _ViewOutputs(v);
			if (view.m_SortDrawCalls && view.m_MaxSliceCount != 0 && sliceable && outputs != nullptr)
			{
				if (!_GenSlicesForView(v, *outputs, drawCalls, viewMasks))
					return false;
				// A sliced view gets no whole-batch call, even if it produced no slices.
				continue;
			}
			// Each draw call is paired with one mask at the same index. The bit wraps every 32
			// views, so view 33 sets bit 1.
			if (!PushBackBatchDrawCall(drawCalls) || viewMasks.PushBack(1u << (v % 32)) == kInvalidIndex)
				return false;
		}
		return true;
	}
}
