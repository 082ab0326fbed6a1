/*
 * Draws one slice of a mesh batch's particles through a MultiMesh and the scene instance that
 * shows it. Each frame runs size, write and emit in that order: size fixes the slice that the
 * other two read, write fills m_Data from the staging, and emit uploads those bytes and attaches
 * the instance. The last values sent are remembered to spare server calls.
 */
#include "qw_mesh_bucket.h"

#include "qw_batch_drawer_mesh_cpu.h"
#include "core/qw_renderer_material.h"
#include "internal/qw_scene.h"

#include <godot/classes/rendering_device.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/variant/string_name.hpp>

namespace Flarewisp
{
	void	QWMeshBucket::create(QWScene *scene, const QWRendererMaterial *material, const godot::Ref<godot::Mesh> &mesh)
	{
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		m_OffsetName = godot::StringName("in_instance_offset");
		m_MultiMesh = server->multimesh_create();
		SQWSceneInstance	*instance = scene->GetOrCreateInstance(m_MultiMesh);
		if (instance != nullptr)
			server->instance_set_base(instance->m_Instance, m_MultiMesh);
		if (material == nullptr || mesh.is_null())
			return;
		if (instance != nullptr)
			material->apply_instance_settings(instance->m_Instance);
		server->multimesh_set_mesh(m_MultiMesh, mesh->get_rid());
	}

	void	QWMeshBucket::release(QWScene *scene)
	{
		if (!m_MultiMesh.is_valid())
			return;
		// The scene finds the instance by the MultiMesh's RID, so this comes before the RID is
		// freed and cleared.
		if (scene != nullptr)
			scene->FreeInstance(m_MultiMesh);
		godot::RenderingServer::get_singleton()->free_rid(m_MultiMesh);
		m_MultiMesh = godot::RID();
	}

	bool	QWMeshBucket::size(u32 first, u32 count)
	{
		if (count > kMaxInstances)
			return false;
		m_First = first;
		m_Count = count;
		// An empty slice keeps the old allocation and visible count, as write and emit then do
		// nothing.
		if (count == 0)
			return true;
		m_Data.resize(s64(count) * 48);
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		// A count of 100 allocates 158, which then serves counts from 39 to 158 without a new
		// buffer.
		if (count > m_Allocated || count < m_Allocated / 4)
		{
			const u64	capacity = u64(count) + count / 2 + 8;
			m_Allocated = u32(capacity < kMaxInstances ? capacity : kMaxInstances);
			server->multimesh_allocate_data(m_MultiMesh, s32(m_Allocated), godot::RenderingServer::MULTIMESH_TRANSFORM_3D, false, false, false);
		}
		if (m_Visible != s64(count))
		{
			server->multimesh_set_visible_instances(m_MultiMesh, s32(count));
			m_Visible = count;
		}
		return true;
	}

	void	QWMeshBucket::write(const CFloat4x4 *staging)
	{
		if (m_Count != 0 && staging != nullptr && m_Data.size() >= s64(m_Count) * 48)
			QWBatchDrawerMeshCPU::write_instances(staging + m_First, m_Count, m_Data.ptrw());
	}

	void	QWMeshBucket::emit(QWScene *scene, const godot::RID &scenario, const godot::AABB &box)
	{
		if (m_Count == 0)
			return;
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		// The flag gets the first box sent even when it equals m_Box's default value.
		if (!m_HasBox || box != m_Box)
		{
			server->multimesh_set_custom_aabb(m_MultiMesh, box);
			m_Box = box;
			m_HasBox = true;
		}
		if (godot::RenderingDevice *device = server->get_rendering_device())
			device->buffer_update(server->multimesh_get_buffer_rd_rid(m_MultiMesh), 0, u32(s64(m_Count) * 48), m_Data);
		SQWSceneInstance	*instance = scene->GetOrCreateInstance(m_MultiMesh);
		if (instance == nullptr)
			return;
		// If the first bucket holds 30 particles, the second sends 30, and its instance 5 reads
		// particle 35.
		if (m_SentOffset != s64(m_First))
		{
			server->instance_geometry_set_shader_parameter(instance->m_Instance, m_OffsetName, godot::Variant(s64(m_First)));
			m_SentOffset = m_First;
		}
		scene->AttachDrawn(*instance, scenario);
	}
}
