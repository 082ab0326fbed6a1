/*
 * Keeps a Godot mesh with one surface whose byte arrays are rewritten as particles change. After
 * setup, size picks rounded capacities and resizes the arrays, the drawer fills them, and upload
 * either adds the surface anew or updates its regions in place. The rebuild flag links the two:
 * size raises it when the format or a capacity changes, and upload lowers it once the surface is
 * added. The scene's instance is looked up by the mesh's RID throughout.
 */
#include "qw_mesh_surface.h"

#include "core/qw_buffer.h"
#include "core/qw_renderer_material.h"
#include "internal/qw_scene.h"
#include "qw_frame_collector.h"

#include <godot/classes/rendering_server.hpp>
#include <godot/variant/vector4.hpp>

namespace Flarewisp
{
	u64	QWMeshSurface::format_flags(u64 inputs)
	{
		// Each input bit is mapped by hand to Godot's flag, so 7 gives index, vertex and normal;
		// bits above 32 are ignored.
		u64	flags = 0;
		flags |= (inputs & 1) != 0 ? u64(FORMAT_INDEX) : 0;
		flags |= (inputs & 2) != 0 ? u64(FORMAT_VERTEX) : 0;
		flags |= (inputs & 4) != 0 ? u64(FORMAT_NORMAL) : 0;
		flags |= (inputs & 8) != 0 ? u64(FORMAT_TANGENT) : 0;
		flags |= (inputs & 16) != 0 ? u64(FORMAT_TEX_UV) : 0;
		flags |= (inputs & 32) != 0 ? u64(FORMAT_TEX_UV2) : 0;
		return flags;
	}

	u32	QWMeshSurface::round_up(u32 count, u32 granularity)
	{
		if (granularity == 0)
			return count;
		// The sum is made in 64 bits so that it cannot wrap. A count of 348 with granularity 100
		// gives 400.
		const u64	rounded = (u64(count) + granularity - 1) / granularity * granularity;
		return rounded > 0xFFFFFFFFull ? 0xFFFFFFFFu - 0xFFFFFFFFu % granularity : u32(rounded);
	}

	godot::AABB	QWMeshSurface::to_aabb(const CAABB &bounds)
	{
		// Godot's box is a corner and a size, not two corners: x from -1 to 1 becomes position -1,
		// size 2.
		const CFloat3	size = bounds.m_Max - bounds.m_Min;
		return godot::AABB(godot::Vector3(bounds.m_Min.x(), bounds.m_Min.y(), bounds.m_Min.z()), godot::Vector3(size.x(), size.y(), size.z()));
	}

	void	QWMeshSurface::setup(QWScene *scene, const QWRendererMaterial *material)
	{
		mesh.instantiate();
		if (SQWSceneInstance *instance = scene->GetOrCreateInstance(mesh->get_rid()))
		{
			godot::RenderingServer::get_singleton()->instance_set_base(instance->m_Instance, mesh->get_rid());
			if (material != nullptr)
				material->apply_instance_settings(instance->m_Instance);
		}
		description["primitive"] = godot::Variant(s64(3));
		set_material(material);
		description["uv_scale"] = godot::Variant(godot::Vector4(0.0f, 0.0f, 0.0f, 0.0f));
	}

	void	QWMeshSurface::set_material(const QWRendererMaterial *material)
	{
		// This changes the description alone, which reaches the server when upload next adds the
		// surface.
		const bool	has = material != nullptr && material->material.is_valid();
		description["material"] = godot::Variant(has ? material->material->get_rid() : godot::RID());
	}

	bool	QWMeshSurface::size(u64 newFormat, u32 vertexCount, u32 indexCount)
	{
		const u32	vertices = round_up(vertexCount, granularity);
		u32			indices = round_up(indexCount, granularity);
		// Rounding can split a triangle, so the count is raised to a multiple of three: 400
		// becomes 402.
		indices = indices % 3 == 0 ? indices : indices + (3 - indices % 3);
		// An unchanged size keeps a rebuild still owed: a frame abandoned
		// after the arrays were resized (a device that refused the simulation
		// data's texture) never added its surface, and regions of a surface
		// that is not there update nothing.
		if (newFormat == format && indices == allocated_index_count && vertices == allocated_vertex_count)
			return false;
		format = newFormat;
		allocated_index_count = indices;
		allocated_vertex_count = vertices;
		rebuild = true;
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		// Strides are asked for with the allocated vertex count, since that is the count the
		// surface is added with and Godot picks the index width from it: 70000 vertices need
		// 4-byte indices even if fewer are in use.
		index_stride = server->mesh_surface_get_format_index_stride(format, s32(vertices));
		attribute_stride = server->mesh_surface_get_format_attribute_stride(format, s32(vertices));
		vertex_stride = server->mesh_surface_get_format_vertex_stride(format, s32(vertices));
		normal_tangent_stride = server->mesh_surface_get_format_normal_tangent_stride(format, s32(vertices));
		vertex_and_normal_tangent_stride = vertex_stride + normal_tangent_stride;
		indices32 = index_stride == 4;
		index_data.resize(s64(index_stride) * indices);
		attribute_data.resize(s64(vertices) * attribute_stride);
		// Positions share this array with normals and tangents: 100 vertices with strides of 12
		// and 8 take 2000 bytes.
		vertex_data.resize(s64(vertices) * vertex_and_normal_tangent_stride);
		return true;
	}

	void	QWMeshSurface::zero_index_tail()
	{
		// The surface draws its whole allocated index count, so indices left from a fuller frame
		// would show as stray triangles. Zeroed, they collapse onto vertex 0. With 348 of 402
		// two-byte indices in use, the tail starts at byte 696.
		byte_array_zero_tail(index_data, s64(total_index_count) * index_stride);
	}

	void	QWMeshSurface::upload(const godot::AABB &box, bool indices, bool vertices, bool attributes)
	{
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		const godot::RID		rid = mesh->get_rid();
		// A rebuild sends every array whatever the three flags say, and the box travels with it;
		// the region updates below carry no box.
		if (rebuild)
		{
			description["format"] = godot::Variant(s64(versioned(format)));
			description["index_count"] = godot::Variant(s64(allocated_index_count));
			description["vertex_count"] = godot::Variant(s64(allocated_vertex_count));
			description["index_data"] = godot::Variant(index_data);
			description["attribute_data"] = godot::Variant(attribute_data);
			description["vertex_data"] = godot::Variant(vertex_data);
			description["aabb"] = godot::Variant(box);
			// The old surface goes first so that the new one takes index 0, which the region
			// updates address.
			mesh->clear_surfaces();
			server->mesh_add_surface(rid, description);
			rebuild = false;
			// The description keeps no share of the arrays, so that the next
			// frame's writes do not copy them.
			description["index_data"] = godot::Variant(godot::PackedByteArray());
			description["attribute_data"] = godot::Variant(godot::PackedByteArray());
			description["vertex_data"] = godot::Variant(godot::PackedByteArray());
			return;
		}
		// Whole arrays are sent from offset 0, which fits because a change of capacity in size
		// forces a rebuild instead.
		if (indices)
			server->mesh_surface_update_index_region(rid, 0, 0, index_data);
		if (vertices)
			server->mesh_surface_update_vertex_region(rid, 0, 0, vertex_data);
		if (attributes)
			server->mesh_surface_update_attribute_region(rid, 0, 0, attribute_data);
	}

	void	QWMeshSurface::set_custom_aabb(const godot::AABB &box)
	{
		if (has_custom_aabb && custom_aabb == box)
			return;
		mesh->set_custom_aabb(box);
		custom_aabb = box;
		has_custom_aabb = true;
	}

	void	QWMeshSurface::attach(QWScene *scene, const SRenderContext &ctx) const
	{
		// The cast holds only for a context that really is an SQWRenderContext, such as the one
		// QWFrameCollector passes.
		if (SQWSceneInstance *instance = scene->GetOrCreateInstance(mesh_rid()))
			scene->AttachDrawn(*instance, static_cast<const SQWRenderContext&>(ctx).m_Scenario);
	}

	void	QWMeshSurface::release(QWScene *scene)
	{
		// The instance is found by the mesh's RID, so this must run while the mesh is still held.
		if (scene != nullptr && mesh.is_valid())
			scene->FreeInstance(mesh->get_rid());
	}
}
