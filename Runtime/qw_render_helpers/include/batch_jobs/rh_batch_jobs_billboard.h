// CRendererBatchJobs_Billboard_CPUBB: the batch drawer of billboard renderers
// whose particles live in main memory. It decides what a batch generates,
// which renderers share a batch, and fills the host's mapped buffers through
// its embedded CPU billboard drawer (rh_billboard_cpu.h).
//
// Host contract. A host derives its billboard batch drawer from this class,
// calls this class's Setup first from its own, and overrides:
//  - AllocBuffers (SRenderContext&): runs after Prepare. It reads the totals
//    m_BB_Billboard.m_TotalParticles / m_TotalVertices / m_TotalIndices and
//    m_DrawPass->m_ToGenerate: m_GeneratedInputs (the GenInput_* bits to
//    build once for all views), m_AdditionalInputs (name and base type of
//    each additional input, in declaration order) and
//    m_PerViewGeneratedInputs (per view of the pass: low 32 bits the inputs
//    that view builds alone, high 32 bits the view index). It creates one
//    buffer per bit: indices (16 or 32 bits), float3 positions, normals,
//    float4 tangents, float2 UV sets.
//  - MapBuffers (SRenderContext&): runs after every exec output was reset.
//    For each generated bit it points the matching output (pointer, element
//    count of the whole buffer, byte stride; footprint for positions and
//    normals) of the view-independent execs m_Exec_Indices, m_Exec_Geometry,
//    m_Exec_Texcoords, m_Exec_CopyField, and for each per-view entry those of
//    m_PerViewOutputs[j] (whose m_ViewIndex is already set). Index outputs
//    also take m_Indices32.
//  - UnmapBuffers (SRenderContext&): after the draw calls were emitted.
//  - EmitDrawCall (SRenderContext&, const SDrawCallDesc&): each draw call.
// A hook left at its default answers true. The outputs are valid from the
// map step to the unmap step; the geometry is complete after the wait step.
//
// Generated inputs: f = the first renderer cache's billboarding flags.
// Positions always; with f bit 2 UV0 (and UV1 with bit 6, bit 17 with bit 7);
// bit 9 normals, bit 10 tangents. A batch is view-dependent as soon as one
// renderer is not planar (mode 5): positions, normals and tangents are then
// built per view and a batch without views fails with a warning. Views that
// sort get their own sorted index buffer when the first request sorts or the
// pass asks for per-view draw calls; the shared index buffer stays while a
// view still needs it.
//
// Everything runs on the render thread, except Setup, OnRendererAdded and
// AreRenderersCompatible (under the collector's render-medium lock).
#pragma once

#include "rh_batch_jobs_cpu.h"
#include "rh_billboard_cpu.h"

namespace Flarewisp
{
	// The outputs of one view that builds its own geometry or indices.
	struct SBillboardViewOutputs
	{
		u32									m_ViewIndex = 0;
		Drawers::CBillboard_Exec_Indices	m_Exec_Indices;
		Drawers::CBillboard_Exec_Geometry	m_Exec_Geometry;
	};

	// Depth slices of a sorting view (shared with the ribbon batch drawer).
	// The slice count: the depth range of the bounds' corners along the view
	// axis cut into slices no thinner than minDepth (when positive), at most
	// maxSlices of them.
	struct SSliceCount
	{
		u32		m_Count = 0;
		float	m_Depth = 0.0f;
	};
	SSliceCount	ComputeSliceCount(u32 maxSlices, const CAABB &bounds, const CFloat3 &viewPosition, const CFloat3 &viewAxis, float minDepth);
	// The bounds of a slice between distances a (its last particle) and b
	// (its first) from the view, in the view's frame turned back to the world.
	CAABB	ComputeSliceBounds(const CAABB &bounds, const SRenderViewDesc &view, float a, float b);
	// The position of the particle owning a vertex: q quads (4 vertices) come
	// first, then capsules (6); the ordinal counts enabled particles over the
	// gathered pages. A shared zero position when no page holds it.
	const CFloat3	*FindParticlePosition(u32 vertex, u32 quadParticleCount, TMemoryView<const TStridedMemoryView<const CFloat3>> positions,
										  TMemoryView<const TStridedMemoryView<const u8>> enabled, TMemoryView<const u32> enabledCounts);
	// The position of a page's ordinal-th drawn particle: the ordinal itself
	// when the page draws all its particles, else its ordinal-th enabled one;
	// null when the page holds none (shared with the ribbon batch drawer).
	const CFloat3	*FindDrawnPosition(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const u8> &enabled, u32 drawnCount, u32 ordinal);

	// Sorting compatibility shared by the billboard and ribbon batch drawers.
	bool	AreSortPropertiesCompatible(const CRendererDataBase &a, const CRendererDataBase &b);
	bool	AreAdditionalInputsEqual(const CRendererDataBase &a, const CRendererDataBase &b);
	bool	AreCacheFlagsCompatible(u16 a, u16 b);

	class CRendererBatchJobs_Billboard_CPUBB : public TRendererBatchJobs_ViewsCPUBB<Drawers::CBillboard_CPU, SBillboardViewOutputs>
	{
	public:
		CRendererBatchJobs_Billboard_CPUBB();
		~CRendererBatchJobs_Billboard_CPUBB() override;

		bool	Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass) override;
		void	OnRendererAdded(CRendererDataBase *renderer) override;
		bool	AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const override;
		bool	Step_AllocBuffers(SRenderContext &ctx) override;
		bool	Step_MapBuffers(SRenderContext &ctx) override;
		bool	Step_LaunchTasks(SRenderContext &ctx, PPostRenderJob &postRender) override;
		bool	EmitDrawCallsPerView(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks) override;

		// Per-view entries of the pass (see the header).
		static void	BuildPerViewGeneratedInputs(SRendererBatchDrawPass &pass, bool viewDependent, u32 viewInputs);

		Drawers::CBillboard_CPU				m_BB_Billboard;
		Drawers::CBillboard_Exec_Texcoords	m_Exec_Texcoords;
		Drawers::CBillboard_Exec_CopyField	m_Exec_CopyField;

		// The slices of one view: from its sorted particle keys (one index count
		// per particle), or from its index exec's sorted triangles (quads mixed
		// with capsules; the 16- or 32-bit copy the sort left in the scratch).
		bool	_GenSlicesForView(u32 view, TMemoryView<const SSortEntry> keys, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks);
		template<typename _Index>
		bool	_GenSlicesForView(u32 view, const Drawers::CBillboard_Exec_Indices &exec, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks);

	protected:
		void	_ResetOutputs();
		bool	_ReserveSlices(u32 slices, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks);
		SDrawCallDesc	&_AppendSlice(u32 view, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks);
		const CFloat3	&_Position(u32 vertex) const;
	};
}
