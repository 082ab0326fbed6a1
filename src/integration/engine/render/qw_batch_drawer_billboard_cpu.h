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
//                 batch's vertex count), the simulation data, and the scene's
//                 instance attached to the frame's scenario and marked drawn.
// Alloc and Map fail for more than one view and do nothing for none. A
// material with DISTORTION is not drawn.
#pragma once

#include "qw_mesh_surface.h"
#include "qw_sim_data_streams.h"

#include "rh_batch_jobs_billboard.h"

namespace Flarewisp
{
	class QWScene;
	class QWRendererMaterial;
	class QWRendererCache;

	class QWBatchDrawerBillboardCPU : public CRendererBatchJobs_Billboard_CPUBB
	{
	public:
		QWBatchDrawerBillboardCPU() = default;
		~QWBatchDrawerBillboardCPU() override;

		bool	Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass) override;
		void	ReleaseRenderResources() override;
		bool	AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const override;
		bool	CanRender(SRenderContext &ctx) override;
		bool	EmitDrawCall(SRenderContext &ctx, const SDrawCallDesc &drawCall) override;
		bool	AllocBuffers(SRenderContext &ctx) override;
		bool	MapBuffers(SRenderContext &ctx) override;
		bool	UnmapBuffers(SRenderContext &ctx) override;

		bool	_should_gen_input(u32 input) const;
		bool	_should_gen_input(u32 input, u32 view) const;

		CRendererDataBase			*m_Renderer = nullptr;		// the first renderer, which its render medium holds
		QWScene						*m_OwnerScene = nullptr;
		const QWRendererMaterial	*m_Material = nullptr;
		QWMeshSurface				m_Surface;
		godot::PackedByteArray		m_NormalTangentStaging;
		QWSimDataStreams			m_SimData;
	};

	// What the billboard and ribbon drawers share of their set-up and frame.
	namespace SurfaceDrawer
	{
		// The owner scene, the mesh and instance, the material record; false
		// without a scene (reported when `source` is given).
		bool	setup(CRendererDataBase *renderer, const char *source, QWScene *&scene, const QWRendererMaterial *&material, QWMeshSurface &surface);
		// A record answered as the scene's default one (asked off the main
		// thread) is looked up again; true when the drawer has one.
		bool	refresh_material(CRendererDataBase *renderer, QWScene *scene, const QWRendererMaterial *&material, QWMeshSurface &surface);
		// The totals, the per-view check and the format of a pass; 0 views:
		// `views` 0 and true; more than one: false.
		bool	take_pass(const SRendererBatchDrawPass *pass, u32 runtimeParticles, u32 vertices, u32 indices, const char *source,
						  const char *countCondition, QWMeshSurface &surface, u32 &views, u64 &format);
		// The inputs that view 0 (when the pass has views) or the pass generates.
		u64		generated(const SRendererBatchDrawPass &pass);
		bool	compatible(const CRendererDataBase *a, const CRendererDataBase *b);
		// The draw call's first renderer cache; a missing one is reported
		// under `source` and answers null.
		const QWRendererCache	*first_cache(const SDrawCallDesc &drawCall, const char *source);

		// UV (byte 0) and UV2 (byte 8) of the attribute data, for the inputs
		// generated globally.
		template<typename _Exec>
		void	map_texcoords(_Exec &exec, u32 global, QWMeshSurface &s)
		{
			if ((global & GenInput_UV0) != 0)
			{
				exec.m_Texcoords.m_Data = reinterpret_cast<CFloat2*>(s.attribute_data.ptrw());
				exec.m_Texcoords.m_Count = s.total_vertex_count;
				exec.m_Texcoords.m_Stride = s.attribute_stride;
			}
			if ((global & GenInput_UV1) != 0)
			{
				exec.m_Texcoords2.m_Data = reinterpret_cast<CFloat2*>(s.attribute_data.ptrw() + 8);
				exec.m_Texcoords2.m_Count = s.total_vertex_count;
				exec.m_Texcoords2.m_Stride = s.attribute_stride;
			}
		}
	}
}
