/*
 * Carries a batch from its draw pass to a drawn Godot surface without keeping state of its own:
 * scene, material and surface belong to the calling drawer. setup fills them, take_pass writes the
 * frame's totals into the surface, and emit_surface later reads the vertex total for the bounds
 * fallback and the shader parameters. So take_pass has to precede emit_surface in a frame, and
 * finish_emit may follow only when emit_surface returned true, because it uses the material
 * unchecked. Culling bounds are sought in three places in turn: the mediums, the draw call, then
 * the written vertices.
 */
#include "qw_surface_batch_drawer.h"

#include "qw_renderer_cache.h"
#include "core/qw_renderer_material.h"
#include "internal/qw_scene.h"
#include "qw_plugin.h"

#include "rh_draw_requests.h"
#include "ps_bounds.h"
#include "ps_mediums.h"

#include <godot/variant/string_name.hpp>

#include <cstring>

namespace Flarewisp
{
	namespace SurfaceDrawer
	{
		bool	setup(CRendererDataBase *renderer, const char *source, QWScene *&scene, const QWRendererMaterial *&material, QWMeshSurface &surface)
		{
			// Written before the test, so a failed setup leaves the drawer's scene pointer null,
			// which emit_surface checks for.
			scene = QWPlugin::get_scene();
			if (scene == nullptr)
			{
				if (source != nullptr)
					report_failed_condition("Setup", source, __LINE__, false, "Condition \"owner_scene != nullptr\" is false.");
				return false;
			}
			material = scene->GetOrCreateMaterial(renderer);
			surface.setup(scene, material);
			return true;
		}

		bool	refresh_material(CRendererDataBase *renderer, QWScene *scene, const QWRendererMaterial *&material, QWMeshSurface &surface)
		{
			// The default record is recognised by its address, so a drawer that already holds
			// another record skips the lookup.
			if (scene != nullptr && material == &scene->DefaultMaterial())
			{
				const QWRendererMaterial	*record = scene->GetOrCreateMaterial(renderer);
				if (record != nullptr && record != material)
				{
					material = record;
					// The instance carries settings of its own beside the surface's material, so a
					// new record has to reach both.
					if (SQWSceneInstance *instance = scene->GetOrCreateInstance(surface.mesh_rid()))
						material->apply_instance_settings(instance->m_Instance);
					surface.set_material(material);
				}
			}
			return material != nullptr;
		}

		bool	take_pass(const SRendererBatchDrawPass *pass, u32 runtimeParticles, u32 vertices, u32 indices, const char *source,
						  const char *countCondition, QWMeshSurface &surface, u32 &views, u64 &format)
		{
			if (!report_failed_condition("AllocBuffers", source, __LINE__, pass != nullptr, "%s", kNoDrawPass))
				return false;
			surface.total_particle_count = runtimeParticles;
			// On a mismatch the pass's count wins: with 100 from the runtime and 120 in the pass,
			// the surface keeps 120, and the simulation data is laid out for 120.
			if (!report_failed_condition("AllocBuffers", source, __LINE__, pass->m_TotalParticleCount == runtimeParticles, "%s", countCondition))
				surface.total_particle_count = pass->m_TotalParticleCount;
			surface.total_index_count = indices;
			surface.total_vertex_count = vertices;
			// Written before either return below, so the caller can tell a pass without views from
			// one that was filled in.
			views = pass->m_ToGenerate.m_PerViewGeneratedInputs.Count();
			if (views > 1)
				return false;
			format = QWMeshSurface::format_flags(generated(*pass));
			return true;
		}

		u64	generated(const SRendererBatchDrawPass &pass)
		{
			u64	g = pass.m_ToGenerate.m_GeneratedInputs;
			// View 0 can add only these two bits; its others are masked off and influence neither
			// the format nor the upload.
			if (!pass.m_ToGenerate.m_PerViewGeneratedInputs.Empty())
				g |= pass.m_ToGenerate.m_PerViewGeneratedInputs[0] & (GenInput_Indices | GenInput_ViewDependentBillboards);
			return g;
		}

		const QWRendererCache	*first_cache(const SDrawCallDesc &drawCall, const char *source)
		{
			const QWRendererCache	*cache = drawCall.m_RendererCaches.Count() != 0 ? static_cast<const QWRendererCache*>(drawCall.m_RendererCaches[0].Get()) : nullptr;
			report_failed_condition("EmitDrawCall", source, __LINE__, cache != nullptr, "Condition \"renderer_cache != null\" is false.");
			return cache;
		}

		bool	compatible(const CRendererDataBase *a, const CRendererDataBase *b)
		{
			QWScene	*scene = QWPlugin::get_scene();
			if (scene == nullptr)
				return false;
			// Two renderers with different records still share a batch when the records' contents
			// are equal; a missing record keeps them apart.
			const QWRendererMaterial	*ma = scene->GetOrCreateMaterial(a);
			const QWRendererMaterial	*mb = scene->GetOrCreateMaterial(b);
			return ma != nullptr && mb != nullptr && ma->equals(*mb);
		}

		namespace
		{
			// _Request must be the request type of the pass's renderer class, since the
			// static_cast below is not checked at run time.
			template<typename _Request>
			void	_WidenByMediums(const SRendererBatchDrawPass &pass, CAABB &box)
			{
				for (const SBase_DrawRequest *request : pass.m_DrawRequests)
				{
					const CParticleMedium	*medium = request != nullptr ? static_cast<const _Request*>(request)->m_Medium : nullptr;
					if (medium != nullptr && CParticleStorageBounds::IsValid(medium->Bounds()))
						CParticleStorageBounds::Widen(box, medium->Bounds());
				}
			}
		}

		namespace
		{
			// The box of the positions the tasks wrote: what a batch without
			// simulation bounds (the collection's bounds switched off) is culled
			// by, so that Godot is never handed an inverted box.
			CAABB	_PositionsBox(const QWMeshSurface &surface)
			{
				// Starting from the degenerate box lets the first vertex set both corners.
				CAABB		box = CParticleStorageBounds::Degenerate();
				const u8	*data = surface.vertex_data.ptr();
				if (data == nullptr || surface.vertex_stride < 12)
					return CAABB(CFloat3(0.0f), CFloat3(0.0f));
				for (u32 v = 0; v < surface.total_vertex_count; ++v)
				{
					// Copied bytewise because the vertex data is a plain byte array; with a stride
					// of 12, vertex 2 is read from byte 24.
					float	p[3];
					memcpy(p, data + u64(v) * surface.vertex_stride, 12);
					for (u32 c = 0; c < 3; ++c)
					{
						box.m_Min[c] = p[c] < box.m_Min[c] ? p[c] : box.m_Min[c];
						box.m_Max[c] = p[c] > box.m_Max[c] ? p[c] : box.m_Max[c];
					}
				}
				// With no vertices the box is still degenerate, and a zero box at the origin is
				// returned instead.
				return CParticleStorageBounds::IsValid(box) ? box : CAABB(CFloat3(0.0f), CFloat3(0.0f));
			}
		}

		CAABB	draw_bounds(const SRendererBatchDrawPass *pass, const SDrawCallDesc &drawCall)
		{
			CAABB	box = CParticleStorageBounds::Degenerate();
			if (pass != nullptr)
			{
				switch (pass->m_RendererClass)
				{
				case RendererKind_Billboard:	_WidenByMediums<SBillboard_DrawRequest>(*pass, box); break;
				case RendererKind_Ribbon:		_WidenByMediums<SRibbon_DrawRequest>(*pass, box); break;
				case RendererKind_Mesh:			_WidenByMediums<Drawers::SMesh_DrawRequest>(*pass, box); break;
				// Other renderer classes leave the box degenerate, so the draw call's bounds are
				// returned.
				default:						break;
				}
			}
			return CParticleStorageBounds::IsValid(box) ? box : drawCall.m_Bounds;
		}

		bool	emit_surface(const SRendererBatchDrawPass *pass, const SDrawCallDesc &drawCall, const char *source, bool aabbAfter, u32 verticesPerParticle,
							 const QWScene *scene, const QWRendererMaterial *material, QWMeshSurface &surface, bool &result)
		{
			// The result stays false when the drawer was not set up or has no pass, but turns true
			// before the cache test: a missing cache skips the drawing without failing
			// EmitDrawCall.
			result = false;
			if (scene == nullptr || material == nullptr || pass == nullptr)
				return false;
			const QWRendererCache	*cache = first_cache(drawCall, source);
			result = true;
			if (cache == nullptr)
				return false;
			CAABB	bounds = draw_bounds(pass, drawCall);
			// The draw call's own bounds, returned when no medium has a box, may be invalid too.
			if (!CParticleStorageBounds::IsValid(bounds))
				bounds = _PositionsBox(surface);
			const godot::AABB	box = QWMeshSurface::to_aabb(bounds);
			if (!aabbAfter)
				surface.set_custom_aabb(box);
			const u64	g = generated(*pass);
			const u64	global = pass->m_ToGenerate.m_GeneratedInputs;
			// The UV flag comes from the global inputs alone, matching map_texcoords, which maps
			// UVs only for those.
			surface.upload(box, (g & GenInput_Indices) != 0, (g & GenInput_ViewDependentBillboards) != 0, (global & (GenInput_UV0 | GenInput_UV1)) != 0);
			if (aabbAfter)
				surface.set_custom_aabb(box);
			QWShaderParameters	&sent = surface.parameters;
			sent.apply_material(*material, &cache->AtlasBuffer());
			sent.set_int(material->material, QWShaderParameters::SLOT_TOTAL_PARTICLE_COUNT, "in_total_particle_count", s64(surface.total_vertex_count));
			sent.set_int(material->material, QWShaderParameters::SLOT_VERTICES_PER_PARTICLE, "in_vpp", s64(verticesPerParticle));
			return true;
		}

		void	finish_emit(SRenderContext &ctx, QWScene *scene, const QWRendererMaterial *material, QWMeshSurface &surface, QWSimDataStreams &simData)
		{
			// Uses the same parameter record as emit_surface, so offsets that have not changed
			// since the last frame are not sent again.
			simData.bind(material->material, surface.parameters);
			surface.attach(scene, ctx);
		}
	}
}
