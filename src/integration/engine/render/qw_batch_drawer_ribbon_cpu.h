// QWBatchDrawerRibbonCPU: one batch of ribbon particles (quads, tubes or
// multi-planes) drawn into Godot, with the billboard drawer's surface,
// rounding, region updates, packing and simulation data streams.
//
// What differs: the ribbon tasks need 16 writable bytes per position, so
// positions are staged too, in one 16-byte aligned runtime array holding a
// region of positions and, for lit materials, one of normals and one of
// tangents (16 bytes per allocated vertex each); UnmapBuffers copies exactly
// 12 bytes of every position into the vertex data before packing normals and
// tangents. The vertices per particle are those of the billboarder the
// runtime drew the batch with: tubes (mode 3) 2 x segments + 2, multi-planes
// (mode 4) 4 x planes, with the counts the runtime clamps "General.SegmentCount"
// (8) and "General.PlaneCount" (2) to; 0 for wide-line quads. EmitDrawCall
// sets the custom AABB after the surface, then "in_total_particle_count"
// (vertices), "in_vpp", "in_tubes_planes_offset" (0 with vertices per
// particle, else the draw call's particle count: the leading particles of
// four vertices) and the simulation data. Distortion ribbons draw.
#pragma once

#include "qw_surface_batch_drawer.h"

namespace Flarewisp
{
	class QWBatchDrawerRibbonCPU : public QWSurfaceBatchDrawer<CRendererBatchJobs_Ribbon_CPUBB>
	{
	public:
		QWBatchDrawerRibbonCPU() = default;
		~QWBatchDrawerRibbonCPU() override;

		bool	Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass) override;
		bool	CanRender(SRenderContext &ctx) override;
		bool	EmitDrawCall(SRenderContext &ctx, const SDrawCallDesc &drawCall) override;
		bool	AllocBuffers(SRenderContext &ctx) override;
		bool	MapBuffers(SRenderContext &ctx) override;
		bool	UnmapBuffers(SRenderContext &ctx) override;

		// The staged regions (16 bytes per allocated vertex each), null when absent.
		float	*StagedPositions() const { return m_Staging; }
		float	*StagedNormals() const { return m_StagingRegions > 1 ? m_Staging + 4ull * m_Surface.allocated_vertex_count : nullptr; }
		float	*StagedTangents() const { return m_StagingRegions > 2 ? m_Staging + 8ull * m_Surface.allocated_vertex_count : nullptr; }

		// The staging for the allocated vertex count: positions, then normals
		// and tangents when `regions` is 3; false when it cannot grow.
		bool	GrowStaging(u32 regions);

	private:
		float	*m_Staging = nullptr;		// 16-byte aligned, kernel memory
		u64		m_StagingBytes = 0;
		u32		m_StagingRegions = 0;
	};
}
