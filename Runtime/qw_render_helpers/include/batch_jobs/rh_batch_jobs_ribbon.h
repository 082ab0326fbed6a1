// CRendererBatchJobs_Ribbon_CPUBB: the batch drawer of ribbon renderers whose
// particles live in main memory. It decides what a batch generates, which
// renderers share a batch, and fills the host's mapped buffers through its
// embedded CPU ribbon drawer (rh_ribbon_cpu.h). The steps are those of the
// billboard batch drawer (rh_batch_jobs_billboard.h) with ribbon execs.
//
// Host contract. A host derives its ribbon batch drawer from this class,
// calls this class's Setup first from its own, and overrides:
//  - AllocBuffers (SRenderContext&): runs after Prepare. It reads the totals
//    m_BB_Ribbon.m_TotalParticles / m_TotalVertices / m_TotalIndices and
//    m_DrawPass->m_ToGenerate: m_GeneratedInputs (the GenInput_* bits built
//    once for all views), m_AdditionalInputs and m_PerViewGeneratedInputs
//    (per view entry: low 32 bits the inputs that view builds alone, high 32
//    bits the view index). It creates one buffer per bit: indices (16 or 32
//    bits), float3 positions, normals, float4 tangents, float2 UV sets,
//    float4 atlas rectangles.
//  - MapBuffers (SRenderContext&): runs after every exec output was reset.
//    For each generated bit it points the matching output (pointer, element
//    count of the whole buffer, byte stride) of the view-independent execs
//    m_Exec_Indices, m_Exec_Geometry, m_Exec_Texcoords, m_Exec_AtlasRects,
//    m_Exec_CopyField, and for each per-view entry those of
//    m_PerViewOutputs[j] (whose m_ViewIndex is already set). Index outputs
//    also take m_Indices32.
//  - UnmapBuffers (SRenderContext&): after the draw calls were emitted.
//  - EmitDrawCall (SRenderContext&, const SDrawCallDesc&): each draw call.
// A hook left at its default answers true. The outputs are valid from the
// map step to the unmap step; the geometry is complete after the wait step.
//
// Generated inputs, from f = the first renderer cache's billboarding flags:
// indices and positions always; with f bit 2 UV0, and with bit 6 UV1 (bit 7
// of the generated inputs in its place with bit 8), bit 17 with f bit 7;
// normals for f bit 9, tangents for bit 10, atlas rectangles and bit 8 for
// f bit 8. A batch is view-dependent when one renderer faces the camera
// (mode 0, or no mode): positions, normals, tangents and bit 8 are then built
// per view, and a batch without views fails with a warning. Tubes and
// multi-planes share a batch only with their own shape and count.
//
// Everything runs on the render thread, except Setup, OnRendererAdded and
// AreRenderersCompatible (under the collector's render-medium lock).
#pragma once

#include "rh_batch_jobs_billboard.h"
#include "rh_ribbon_cpu.h"

namespace Flarewisp
{
	enum ERibbonGeneratedInput : u32
	{
		GenInput_AtlasRects = 1u << 6,
		GenInput_RibbonUV1Deformed = 1u << 7,		// in place of GenInput_UV1 with correct deformation
		GenInput_RibbonDeformation = 1u << 8,		// correct deformation; view-dependent
		GenInput_ViewDependentRibbons = GenInput_Position | GenInput_Normal | GenInput_Tangent | GenInput_RibbonDeformation,
	};

	// The outputs of one view that builds its own geometry or indices.
	struct SRibbonViewOutputs
	{
		u32								m_ViewIndex = 0;
		Drawers::CRibbon_Exec_Indices	m_Exec_Indices;
		Drawers::CRibbon_Exec_Geometry	m_Exec_Geometry;
	};

	// Whether two ribbon renderers' shapes may share a batch.
	bool	AreRibbonShapesCompatible(const CRendererDataBase &a, const CRendererDataBase &b);
	// The position of the particle whose first vertex is `vertex` (the drawer's
	// vertex offsets, then its batches' page views); a shared zero position
	// when none owns it.
	const CFloat3	*FindRibbonParticlePosition(u32 vertex, TMemoryView<const u32> vertexOffsets, TMemoryView<const Drawers::SRibbon_Batch> batches);

	class CRendererBatchJobs_Ribbon_CPUBB : public TRendererBatchJobs_ViewsCPUBB<Drawers::CRibbon_CPU, SRibbonViewOutputs>
	{
	public:
		CRendererBatchJobs_Ribbon_CPUBB();
		~CRendererBatchJobs_Ribbon_CPUBB() override;

		bool	Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass) override;
		void	OnRendererAdded(CRendererDataBase *renderer) override;
		bool	AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const override;
		bool	Step_AllocBuffers(SRenderContext &ctx) override;
		bool	Step_MapBuffers(SRenderContext &ctx) override;
		bool	Step_LaunchTasks(SRenderContext &ctx, PPostRenderJob &postRender) override;
		bool	EmitDrawCallsPerView(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks) override;

		// The generated inputs of billboarding flags f.
		static u32	RequiredInputs(u16 flags);

		Drawers::CRibbon_CPU				m_BB_Ribbon;
		Drawers::CRibbon_Exec_Texcoords		m_Exec_Texcoords;
		Drawers::CRibbon_Exec_AtlasRects	m_Exec_AtlasRects;
		Drawers::CRibbon_Exec_CopyField		m_Exec_CopyField;
		// m_IndicesScratch holds the drawer's sorts, then the views' shares.

	protected:
		void	_ResetOutputs();
		bool	_GenSlicesForView(u32 view, const SRibbonViewOutputs &outputs, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks);
	};
}
