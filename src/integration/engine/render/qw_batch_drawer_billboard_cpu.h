// QWBatchDrawerBillboardCPU: one batch of billboard particles drawn into
// Godot. The runtime's billboard batch jobs compute every vertex on the
// worker threads straight into the drawer's ArrayMesh byte arrays
// (QWMeshSurface); normals and tangents pass through a float staging array
// (per vertex 16 bytes each: normals in the first half, tangents in the
// second) and are packed at unmap. Per-particle fields go through the
// simulation data streams.
//
// Per frame, on the render thread:
//   AllocBuffers  totals from the runtime's drawer (a pass count that differs
//                 is reported and wins), the format from the generated inputs
//                 (global, then view 0's), the arrays sized (QWMeshSurface),
//                 the simulation data laid out;
//   MapBuffers    the output views: indices (the 32-bit flag), positions
//                 (stride 12), normals and tangents (staging, stride 16), UV
//                 and UV2 (attribute data at bytes 0 and 8), for the global
//                 inputs and for view 0's; the simulation data mapped;
//   UnmapBuffers  normals and tangents packed after the positions, the index
//                 tail zeroed, the simulation data uploaded;
//   EmitDrawCall  the custom AABB, the surface added or its regions updated,
//                 the material's parameters, "in_total_particle_count" (the
//                 batch's vertex count), "in_vpp" (4 for quads, 6 for
//                 capsules), the simulation data, and the scene's instance
//                 attached to the frame's scenario and marked drawn.
// Alloc and Map fail for more than one view and do nothing for none. A
// material with DISTORTION is not drawn. Capsules and quads never share a
// batch: the shader finds a vertex's particle from one vertex count.
#pragma once

#include "qw_surface_batch_drawer.h"

namespace Flarewisp
{
	class QWBatchDrawerBillboardCPU : public QWSurfaceBatchDrawer<CRendererBatchJobs_Billboard_CPUBB>
	{
	public:
		QWBatchDrawerBillboardCPU() = default;
		~QWBatchDrawerBillboardCPU() override;

		bool	Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass) override;
		bool	AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const override;
		bool	CanRender(SRenderContext &ctx) override;
		bool	EmitDrawCall(SRenderContext &ctx, const SDrawCallDesc &drawCall) override;
		bool	AllocBuffers(SRenderContext &ctx) override;
		bool	MapBuffers(SRenderContext &ctx) override;
		bool	UnmapBuffers(SRenderContext &ctx) override;

		bool	_should_gen_input(u32 input) const;
		bool	_should_gen_input(u32 input, u32 view) const;

		godot::PackedByteArray		m_NormalTangentStaging;
	};
}
