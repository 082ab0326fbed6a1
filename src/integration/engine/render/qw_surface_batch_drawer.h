// QWSurfaceBatchDrawer: what the billboard and ribbon drawers share. Both draw
// their batch into one ArrayMesh surface (QWMeshSurface) with the simulation
// data streams beside it; this base holds that state and the frame steps that
// do not depend on how the vertices are staged:
//   Setup         the jobs' own set-up, the simulation data buffer (first, so
//                 that a drawer whose set-up fails still runs its steps), then
//                 the owner scene, the mesh and instance and the material;
//   AllocBuffers  the totals, the per-view check and the format of the pass,
//                 the arrays sized, the kind's staging, the simulation data;
//   UnmapBuffers  (after the kind's packing) the index tail zeroed and the
//                 simulation data uploaded;
//   MapBuffers    the global outputs and view 0's mapped by the kind's
//                 geometry mapper, UV and UV2 and the simulation data;
//   EmitDrawCall  the surface uploaded with the custom AABB, the material's
//                 parameters with "in_total_particle_count" and "in_vpp",
//                 then (after the kind's own parameters) the simulation data
//                 and the instance attached to the frame's scenario.
// The shaders read a vertex's per-particle values (colours, atlas frames, UV
// transforms) at the particle that "in_vpp" gives it, so a drawer tells them
// the vertices per particle of what the runtime drew this frame.
#pragma once

#include "qw_mesh_surface.h"
#include "qw_sim_data_streams.h"

#include "core/qw_failed_condition.h"

#include "rh_batch_jobs_billboard.h"
#include "rh_batch_jobs_ribbon.h"

namespace Flarewisp
{
	class QWScene;
	class QWRendererMaterial;
	class QWRendererCache;

	// The free steps, usable by drawers of another shape (the mesh drawer).
	namespace SurfaceDrawer
	{
		constexpr const char	*kNoDrawPass = "Condition \"m_DrawPass != nullptr\" is false.";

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
		// The box Godot culls a batch by: the union of the bounds of the
		// mediums it draws (each storage's box of the last update), or the
		// draw call's when no medium has one.
		CAABB	draw_bounds(const SRendererBatchDrawPass *pass, const SDrawCallDesc &drawCall);
		// EmitDrawCall's shared start: the surface uploaded, the custom AABB
		// set before the upload (after it with `aabbAfter`), the material's
		// parameters, "in_total_particle_count" and "in_vpp" (the vertices
		// per particle). False when nothing is to be drawn, with `result`
		// what EmitDrawCall answers.
		bool	emit_surface(const SRendererBatchDrawPass *pass, const SDrawCallDesc &drawCall, const char *source, bool aabbAfter, u32 verticesPerParticle,
							 const QWScene *scene, const QWRendererMaterial *material, QWMeshSurface &surface, bool &result);
		// EmitDrawCall's shared end: the simulation data bound to the material
		// and the instance attached to the frame's scenario.
		void	finish_emit(SRenderContext &ctx, QWScene *scene, const QWRendererMaterial *material, QWMeshSurface &surface, QWSimDataStreams &simData);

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

	// `_Jobs` is the runtime's CPU batch jobs of the kind (billboard or ribbon).
	template<typename _Jobs>
	class QWSurfaceBatchDrawer : public _Jobs
	{
	public:
		void	ReleaseRenderResources() override
		{
			m_Surface.release(m_OwnerScene);
			m_SimData.destroy();
		}

		bool	AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const override
		{
			return _Jobs::AreRenderersCompatible(a, b) && SurfaceDrawer::compatible(a, b);
		}

		CRendererDataBase			*m_Renderer = nullptr;		// the first renderer, which its render medium holds
		QWScene						*m_OwnerScene = nullptr;
		const QWRendererMaterial	*m_Material = nullptr;
		QWMeshSurface				m_Surface;
		QWSimDataStreams			m_SimData;
		// "in_vpp", set by each kind's AllocBuffers from the billboarder the
		// runtime drew the batch with.
		u32							m_VerticesPerParticle = 0;

	protected:
		// `reportSource` null: a missing scene fails unreported.
		bool	_SetupSurface(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass,
							  const char *source, const char *reportSource)
		{
			if (!_Jobs::Setup(renderer, owner, collector, storageClass))
				return false;
			m_Renderer = renderer;
			m_SimData.setup(source);
			return SurfaceDrawer::setup(renderer, reportSource, m_OwnerScene, m_Material, m_Surface);
		}

		// AllocBuffers over the jobs' totals: `growStaging()` is asked after
		// the surface's arrays were sized anew and answers false when the
		// kind's staging cannot follow.
		template<typename _GrowStaging>
		bool	_AllocPass(u32 particles, u32 vertices, u32 indices, const char *source, const char *countCondition, _GrowStaging &&growStaging)
		{
			u32	views = 0;
			u64	format = 0;
			if (!SurfaceDrawer::take_pass(this->m_DrawPass, particles, vertices, indices, source, countCondition, m_Surface, views, format))
				return false;
			if (views == 0)
				return true;
			if (m_Surface.size(format, m_Surface.total_vertex_count, m_Surface.total_index_count) && !growStaging())
				return false;
			return m_SimData.layout(*this->m_DrawPass, m_Surface.total_particle_count);
		}

		// UnmapBuffers' shared end, after the kind's packing.
		bool	_FinishUnmap()
		{
			m_Surface.zero_index_tail();
			m_SimData.upload();
			return true;
		}

		// `mapGeometry(indices, geometry, inputs)` maps the kind's index and
		// geometry outputs for the global inputs, then for view 0's.
		template<typename _MapGeometry>
		bool	_MapPass(const char *source, _MapGeometry &&mapGeometry)
		{
			if (!report_failed_condition("MapBuffers", source, __LINE__, this->m_DrawPass != nullptr, "%s", SurfaceDrawer::kNoDrawPass))
				return false;
			const SRendererBatchToGenerate	&g = this->m_DrawPass->m_ToGenerate;
			const u32	global = u32(g.m_GeneratedInputs);
			mapGeometry(this->m_Exec_Indices, this->m_Exec_Geometry, global);
			SurfaceDrawer::map_texcoords(this->m_Exec_Texcoords, global, m_Surface);
			const u32	views = g.m_PerViewGeneratedInputs.Count();
			if (views > 1)
				return false;
			if (views == 0)
				return true;
			if (auto *view = this->_ViewOutputs(0))
				mapGeometry(view->m_Exec_Indices, view->m_Exec_Geometry, u32(g.m_PerViewGeneratedInputs[0]));
			return m_SimData.map(*this->m_DrawPass, m_Surface.total_particle_count, this->m_Exec_CopyField);
		}

		bool	_EmitSurface(const SDrawCallDesc &drawCall, const char *source, bool aabbAfter, bool &result)
		{
			return SurfaceDrawer::emit_surface(this->m_DrawPass, drawCall, source, aabbAfter, m_VerticesPerParticle, m_OwnerScene, m_Material, m_Surface, result);
		}

		void	_FinishEmit(SRenderContext &ctx)
		{
			SurfaceDrawer::finish_emit(ctx, m_OwnerScene, m_Material, m_Surface, m_SimData);
		}
	};
}
