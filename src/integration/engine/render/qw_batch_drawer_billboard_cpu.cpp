#include "qw_batch_drawer_billboard_cpu.h"

#include "qw_normal_packing.h"
#include "qw_renderer_cache.h"
#include "core/qw_failed_condition.h"
#include "core/qw_renderer_material.h"
#include "internal/qw_scene.h"
#include "qw_plugin.h"

#include <godot/variant/string_name.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "[Flarewisp] src/integration/engine/render/qw_batch_drawer_billboard_cpu";
		constexpr const char	*kNoDrawPass = "Condition \"m_DrawPass != nullptr\" is false.";
	}

	namespace SurfaceDrawer
	{
		bool	setup(CRendererDataBase *renderer, const char *source, QWScene *&scene, const QWRendererMaterial *&material, QWMeshSurface &surface)
		{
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
			if (scene != nullptr && material == &scene->DefaultMaterial())
			{
				const QWRendererMaterial	*record = scene->GetOrCreateMaterial(renderer);
				if (record != nullptr && record != material)
				{
					material = record;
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
			if (!report_failed_condition("AllocBuffers", source, __LINE__, pass->m_TotalParticleCount == runtimeParticles, "%s", countCondition))
				surface.total_particle_count = pass->m_TotalParticleCount;
			surface.total_index_count = indices;
			surface.total_vertex_count = vertices;
			format = QWMeshSurface::format_flags(pass->m_ToGenerate.m_GeneratedInputs);
			views = pass->m_ToGenerate.m_PerViewGeneratedInputs.Count();
			if (views > 1)
				return false;
			if (views == 1)
				format |= QWMeshSurface::format_flags(pass->m_ToGenerate.m_PerViewGeneratedInputs[0] & (GenInput_Indices | GenInput_ViewDependentBillboards));
			return true;
		}

		u64	generated(const SRendererBatchDrawPass &pass)
		{
			u64	g = pass.m_ToGenerate.m_GeneratedInputs;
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
			const QWRendererMaterial	*ma = scene->GetOrCreateMaterial(a);
			const QWRendererMaterial	*mb = scene->GetOrCreateMaterial(b);
			return ma != nullptr && mb != nullptr && ma->equals(*mb);
		}
	}

	QWBatchDrawerBillboardCPU::~QWBatchDrawerBillboardCPU()
	{
		// The tasks end before the arrays they write go.
		m_BB_Billboard.WaitTasks(false);
		m_SimData.upload();
		m_SimData.destroy();
	}

	bool	QWBatchDrawerBillboardCPU::Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass)
	{
		if (!CRendererBatchJobs_Billboard_CPUBB::Setup(renderer, owner, collector, storageClass))
			return false;
		m_Renderer = renderer;
		// The buffer first: a drawer whose set-up fails still runs its steps.
		m_SimData.setup(kSource);
		return SurfaceDrawer::setup(renderer, kSource, m_OwnerScene, m_Material, m_Surface);
	}

	void	QWBatchDrawerBillboardCPU::ReleaseRenderResources()
	{
		m_Surface.release(m_OwnerScene);
		m_SimData.destroy();
	}

	bool	QWBatchDrawerBillboardCPU::AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const
	{
		return CRendererBatchJobs_Billboard_CPUBB::AreRenderersCompatible(a, b) && SurfaceDrawer::compatible(a, b);
	}

	bool	QWBatchDrawerBillboardCPU::CanRender(SRenderContext &)
	{
		if (!SurfaceDrawer::refresh_material(m_Renderer, m_OwnerScene, m_Material, m_Surface))
			return false;
		return !m_Material->has_any(QWRendererMaterial::FEATURE_DISTORTION);
	}

	bool	QWBatchDrawerBillboardCPU::_should_gen_input(u32 input) const
	{
		if (!report_failed_condition("_should_gen_input", kSource, __LINE__, m_DrawPass != nullptr, "%s", kNoDrawPass))
			return false;
		return (m_DrawPass->m_ToGenerate.m_GeneratedInputs & input) != 0;
	}

	bool	QWBatchDrawerBillboardCPU::_should_gen_input(u32 input, u32 view) const
	{
		if (!report_failed_condition("_should_gen_input", kSource, __LINE__, m_DrawPass != nullptr, "%s", kNoDrawPass))
			return false;
		const TArray<u64>	&perView = m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs;
		if (!report_failed_condition("_should_gen_input", kSource, __LINE__, view < perView.Count(),
				"Condition \"p_view_idx < m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs.Count()\" is false."))
			return false;
		return (u32(perView[view]) & input) != 0;
	}

	bool	QWBatchDrawerBillboardCPU::AllocBuffers(SRenderContext &)
	{
		u32	views = 0;
		u64	format = 0;
		if (!SurfaceDrawer::take_pass(m_DrawPass, m_BB_Billboard.m_TotalParticles, m_BB_Billboard.m_TotalVertices, m_BB_Billboard.m_TotalIndices, kSource,
				"Condition \"m_DrawPass->m_TotalParticleCount == m_BB_Billboard.TotalParticleCount()\" is false.", m_Surface, views, format))
			return false;
		if (views == 0)
			return true;
		if (m_Surface.size(format, m_Surface.total_vertex_count, m_Surface.total_index_count) && m_Surface.normal_tangent_stride != 0)
			m_NormalTangentStaging.resize(s64(m_Surface.allocated_vertex_count) * 32);
		return m_SimData.layout(*m_DrawPass, m_Surface.total_particle_count);
	}

	namespace
	{
		void	_MapGeometry(Drawers::CBillboard_Exec_Indices &indices, Drawers::CBillboard_Exec_Geometry &geometry, u32 inputs, QWMeshSurface &s, u8 *staging)
		{
			if ((inputs & GenInput_Indices) != 0)
			{
				indices.m_Indices = s.index_data.ptrw();
				indices.m_IndexCount = s.total_index_count;
				indices.m_Indices32 = s.indices32;
			}
			if ((inputs & GenInput_Position) != 0)
			{
				geometry.m_Positions.m_Data = reinterpret_cast<CFloat3*>(s.vertex_data.ptrw());
				geometry.m_Positions.m_Count = s.total_vertex_count;
				geometry.m_Positions.m_Stride = 12;
				geometry.m_Positions.m_Footprint = 12;
			}
			if (staging == nullptr)
				return;
			if ((inputs & GenInput_Normal) != 0)
			{
				geometry.m_Normals.m_Data = reinterpret_cast<CFloat3*>(staging);
				geometry.m_Normals.m_Count = s.total_vertex_count;
				geometry.m_Normals.m_Stride = 16;
				geometry.m_Normals.m_Footprint = 16;
			}
			if ((inputs & GenInput_Tangent) != 0)
			{
				geometry.m_Tangents.m_Data = reinterpret_cast<CFloat4*>(staging + u64(s.allocated_vertex_count) * 16);
				geometry.m_Tangents.m_Count = s.total_vertex_count;
				geometry.m_Tangents.m_Stride = 16;
			}
		}
	}

	bool	QWBatchDrawerBillboardCPU::MapBuffers(SRenderContext &)
	{
		if (!report_failed_condition("MapBuffers", kSource, __LINE__, m_DrawPass != nullptr, "%s", kNoDrawPass))
			return false;
		const SRendererBatchToGenerate	&g = m_DrawPass->m_ToGenerate;
		const u32	global = u32(g.m_GeneratedInputs);
		u8			*staging = m_Surface.normal_tangent_stride != 0 && !m_NormalTangentStaging.is_empty() ? m_NormalTangentStaging.ptrw() : nullptr;
		_MapGeometry(m_Exec_Indices, m_Exec_Geometry, global, m_Surface, staging);
		SurfaceDrawer::map_texcoords(m_Exec_Texcoords, global, m_Surface);
		const u32	views = g.m_PerViewGeneratedInputs.Count();
		if (views > 1)
			return false;
		if (views == 0)
			return true;
		if (SBillboardViewOutputs *view = _ViewOutputs(0))
			_MapGeometry(view->m_Exec_Indices, view->m_Exec_Geometry, u32(g.m_PerViewGeneratedInputs[0]), m_Surface, staging);
		return m_SimData.map(*m_DrawPass, m_Surface.total_particle_count, m_Exec_CopyField);
	}

	bool	QWBatchDrawerBillboardCPU::UnmapBuffers(SRenderContext &)
	{
		QWMeshSurface	&s = m_Surface;
		if (s.normal_tangent_stride != 0 && m_NormalTangentStaging.size() >= s64(s.allocated_vertex_count) * 32)
		{
			const float	*normals = reinterpret_cast<const float*>(m_NormalTangentStaging.ptr());
			NormalPacking::pack_range(normals, normals + 4ull * s.allocated_vertex_count, s.total_vertex_count,
									  s.vertex_data.ptrw() + s.position_block_bytes(), s.normal_tangent_stride);
		}
		s.zero_index_tail();
		m_SimData.upload();
		return true;
	}

	bool	QWBatchDrawerBillboardCPU::EmitDrawCall(SRenderContext &ctx, const SDrawCallDesc &drawCall)
	{
		if (m_OwnerScene == nullptr || m_Material == nullptr || m_DrawPass == nullptr)
			return false;
		const QWRendererCache	*cache = SurfaceDrawer::first_cache(drawCall, kSource);
		if (cache == nullptr)
			return true;
		const godot::AABB	box = QWMeshSurface::to_aabb(drawCall.m_Bounds);
		m_Surface.mesh->set_custom_aabb(box);
		const u64	g = SurfaceDrawer::generated(*m_DrawPass);
		const u64	global = m_DrawPass->m_ToGenerate.m_GeneratedInputs;
		m_Surface.upload(box, (g & GenInput_Indices) != 0, (g & GenInput_ViewDependentBillboards) != 0, (global & (GenInput_UV0 | GenInput_UV1)) != 0);
		m_Material->apply_shader_parameters(&cache->AtlasBuffer());
		if (m_Material->material.is_valid())
			m_Material->material->set_shader_parameter(godot::StringName("in_total_particle_count"), godot::Variant(s64(m_Surface.total_vertex_count)));
		m_SimData.bind(m_Material->material);
		m_Surface.attach(m_OwnerScene, ctx);
		return true;
	}
}
