#include "qw_batch_drawer_mesh_cpu.h"

#include "qw_surface_batch_drawer.h"
#include "qw_renderer_cache.h"
#include "core/qw_failed_condition.h"
#include "core/qw_renderer_material.h"
#include "internal/qw_scene.h"
#include "qw_frame_collector.h"
#include "qw_plugin.h"

#include "kr_mem.h"

#include <cstring>

#include <godot/classes/rendering_device.hpp>
#include <godot/classes/rendering_server.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "[Flarewisp] src/integration/engine/render/qw_batch_drawer_mesh_cpu";
		using SurfaceDrawer::kNoDrawPass;
	}

	void	QWBatchDrawerMeshCPU::write_instances(const CFloat4x4 *matrices, u32 count, u8 *dst)
	{
		for (u32 i = 0; i < count; ++i)
		{
			const CFloat4x4	&m = matrices[i];
			float			out[12];
			for (u32 c = 0; c < 3; ++c)
			{
				out[4 * c + 0] = m[0][c];
				out[4 * c + 1] = m[1][c];
				out[4 * c + 2] = m[2][c];
				out[4 * c + 3] = m[3][c];
			}
			memcpy(dst + 48ull * i, out, sizeof(out));
		}
	}

	QWBatchDrawerMeshCPU::~QWBatchDrawerMeshCPU()
	{
		m_BB_Mesh.WaitTasksAndClear(false);
		m_SimData.upload();
		m_SimData.destroy();
		Mem::_RawFree(m_Staging);
		m_Staging = nullptr;
	}

	bool	QWBatchDrawerMeshCPU::Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass)
	{
		if (!CRendererBatchJobs_Mesh_CPUBB::Setup(renderer, owner, collector, storageClass))
			return false;
		// The buffer first: a drawer whose set-up fails still runs its steps.
		m_SimData.setup(kSource);
		m_OwnerScene = QWPlugin::get_scene();
		if (m_OwnerScene == nullptr)
			return false;
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		m_MultiMesh = server->multimesh_create();
		SQWSceneInstance	*instance = m_OwnerScene->GetOrCreateInstance(m_MultiMesh);
		if (instance != nullptr)
			server->instance_set_base(instance->m_Instance, m_MultiMesh);
		m_Material = m_OwnerScene->GetOrCreateMaterial(renderer);
		if (m_Material == nullptr || m_Material->mesh.is_null())
			return false;
		if (instance != nullptr)
			m_Material->apply_instance_settings(instance->m_Instance);
		server->multimesh_set_mesh(m_MultiMesh, m_Material->mesh->get_rid());
		return true;
	}

	void	QWBatchDrawerMeshCPU::ReleaseRenderResources()
	{
		if (m_OwnerScene != nullptr && m_MultiMesh.is_valid())
			m_OwnerScene->FreeInstance(m_MultiMesh);
		if (m_MultiMesh.is_valid())
			godot::RenderingServer::get_singleton()->free_rid(m_MultiMesh);
		m_MultiMesh = godot::RID();
		m_SimData.destroy();
	}

	bool	QWBatchDrawerMeshCPU::AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const
	{
		return CRendererBatchJobs_Mesh_CPUBB::AreRenderersCompatible(a, b) && SurfaceDrawer::compatible(a, b);
	}

	bool	QWBatchDrawerMeshCPU::AllocBuffers(SRenderContext &)
	{
		if (!report_failed_condition("AllocBuffers", kSource, __LINE__, m_DrawPass != nullptr, "%s", kNoDrawPass))
			return false;
		u32	count = m_BB_Mesh.TotalParticleCount();
		if (!report_failed_condition("AllocBuffers", kSource, __LINE__, m_DrawPass->m_TotalParticleCount == count,
				"Condition \"m_DrawPass->m_TotalParticleCount == m_BB_Mesh.TotalParticleCount()\" is false."))
			count = m_DrawPass->m_TotalParticleCount;
		m_InstanceCount = count;
		if (count > m_StagingCapacity)
		{
			const u64	capacity = m_Staging == nullptr ? u64(count) : u64(count) + count / 2 + 8;
			void		*grown = capacity <= 0xFFFFFFFFull ? Mem::_RawAlloc(capacity * sizeof(CFloat4x4), 16) : nullptr;
			if (grown == nullptr)
				return false;
			Mem::_RawFree(m_Staging);
			m_Staging = static_cast<CFloat4x4*>(grown);
			m_StagingCapacity = u32(capacity);
		}
		if (count > kMaxInstances)
			return false;
		m_InstanceData.resize(s64(count) * 48);
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		if (count > m_AllocatedInstances || count < m_AllocatedInstances / 4)
		{
			// Godot frees a MultiMesh's buffer and makes a new one whenever
			// its instance count changes, and particle counts change nearly
			// every frame: the MultiMesh is allocated with room for half as
			// many more, when the particles outgrow it or fall below a
			// quarter of it (a burst's memory goes back, a small swing
			// reallocates nothing). The visible count tells Godot how many
			// of its instances to draw.
			const u64	capacity = u64(count) + count / 2 + 8;
			m_AllocatedInstances = u32(capacity < kMaxInstances ? capacity : kMaxInstances);
			server->multimesh_allocate_data(m_MultiMesh, s32(m_AllocatedInstances), godot::RenderingServer::MULTIMESH_TRANSFORM_3D, false, false, false);
			m_VisibleInstances = -1;
		}
		if (m_VisibleInstances != s64(count))
		{
			server->multimesh_set_visible_instances(m_MultiMesh, s32(count));
			m_VisibleInstances = count;
		}
		return m_SimData.layout(*m_DrawPass, count);
	}

	bool	QWBatchDrawerMeshCPU::MapBuffers(SRenderContext &)
	{
		if (!report_failed_condition("MapBuffers", kSource, __LINE__, m_DrawPass != nullptr, "%s", kNoDrawPass))
			return false;
		m_Exec_Matrices.m_Matrices = TStridedMemoryView<CFloat4x4>(m_Staging, m_InstanceCount, sizeof(CFloat4x4));
		m_Exec_Matrices.m_MeshScale = kSizeFactor;
		m_Exec_Matrices.m_PositionScale = 1.0f;
		if (!m_SimData.map(*m_DrawPass, m_InstanceCount))
			return false;
		const TMemoryView<const QWSimDataStreams::SCopyEntry>	entries = m_SimData.mapped_entries();
		if (entries.Count() == 0)
			return true;
		if (!m_CopyOutputs.Resize(entries.Count()))
			return false;
		for (u32 i = 0; i < entries.Count(); ++i)
		{
			m_CopyOutputs[i].m_AdditionalInputIndex = entries[i].m_AdditionalInputIndex;
			m_CopyOutputs[i].m_Output = TStridedMemoryView<u8>(entries[i].m_Output.m_Data, entries[i].m_Output.m_Count, entries[i].m_Output.m_Stride);
		}
		m_Exec_CopyField.m_FieldsToCopy = TStridedMemoryView<const Drawers::SMesh_CopyFieldOutput>(m_CopyOutputs.Data(), m_CopyOutputs.Count(), sizeof(Drawers::SMesh_CopyFieldOutput));
		return true;
	}

	bool	QWBatchDrawerMeshCPU::UnmapBuffers(SRenderContext &)
	{
		if (m_Staging != nullptr && m_InstanceData.size() >= s64(m_InstanceCount) * 48)
			write_instances(m_Staging, m_InstanceCount, m_InstanceData.ptrw());
		m_SimData.upload();
		return true;
	}

	bool	QWBatchDrawerMeshCPU::EmitDrawCall(SRenderContext &ctx, const SDrawCallDesc &drawCall)
	{
		if (m_OwnerScene == nullptr || m_Material == nullptr)
			return false;
		const QWRendererCache	*cache = SurfaceDrawer::first_cache(drawCall, kSource);
		if (cache == nullptr)
			return true;
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		// Godot updates the instance's culling box at each call: only a new box is sent.
		const godot::AABB	box = QWMeshSurface::to_aabb(SurfaceDrawer::draw_bounds(m_DrawPass, drawCall));
		if (!m_HasBox || box != m_Box)
		{
			server->multimesh_set_custom_aabb(m_MultiMesh, box);
			m_Box = box;
			m_HasBox = true;
		}
		if (godot::RenderingDevice *device = server->get_rendering_device())
			device->buffer_update(server->multimesh_get_buffer_rd_rid(m_MultiMesh), 0, u32(m_InstanceData.size()), m_InstanceData);
		m_Parameters.apply_material(*m_Material, &cache->AtlasBuffer());
		m_SimData.bind(m_Material->material, m_Parameters);
		if (SQWSceneInstance *instance = m_OwnerScene->GetOrCreateInstance(m_MultiMesh))
			m_OwnerScene->AttachDrawn(*instance, static_cast<const SQWRenderContext&>(ctx).m_Scenario);
		return true;
	}
}
