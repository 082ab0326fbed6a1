// RenderingServer, RenderingDevice and its descriptions, through their method binds.
#include "godot/classes/image.hpp"
#include "godot/classes/rd_texture_format.hpp"
#include "godot/classes/rd_texture_view.hpp"
#include "godot/classes/rendering_device.hpp"
#include "godot/classes/rendering_server.hpp"

namespace godot
{
	RenderingServer	*RenderingServer::get_singleton() { return internal::singleton<RenderingServer>("RenderingServer"); }

	// The callable runs later when rendering has its own thread, so whatever it captures must
	// outlive this call. RenderingDevice work on the main device belongs in such a callable.
	void	RenderingServer::call_on_render_thread(const Callable &p_callable)
	{
		internal::call<api::RenderingServer::call_on_render_thread>(_owner, p_callable);
	}

	bool	RenderingServer::is_on_render_thread() const
	{
		return internal::call<api::RenderingServer::is_on_render_thread, bool>(_owner);
	}

	// Blocks until the render thread has worked through what was queued, so it costs frame time.
	// It is the way to be sure that earlier calls have taken effect.
	void	RenderingServer::force_sync()
	{
		internal::call<api::RenderingServer::force_sync>(_owner);
	}

	// Null under the Compatibility renderer, which has no RenderingDevice. The engine owns the
	// device, so it must not be freed.
	RenderingDevice	*RenderingServer::get_rendering_device() const
	{
		return internal::call<api::RenderingServer::get_rendering_device, RenderingDevice *>(_owner);
	}

	// Takes the same kind of dictionary that mesh_get_surface returns, so a surface can be read,
	// altered and added to another mesh.
	void	RenderingServer::mesh_add_surface(const RID &p_mesh, const Dictionary &p_surface)
	{
		internal::call<api::RenderingServer::mesh_add_surface>(_owner, p_mesh, p_surface);
	}

	Dictionary	RenderingServer::mesh_get_surface(const RID &p_mesh, int32_t p_surface)
	{
		return internal::call<api::RenderingServer::mesh_get_surface, Dictionary>(_owner, p_mesh, p_surface);
	}

	// The vertex count decides the index width: up to 65536 vertices take 2 bytes an index, 65537
	// take 4. Pass the surface's real count or offsets computed from this will be wrong.
	uint32_t	RenderingServer::mesh_surface_get_format_index_stride(uint64_t p_format, int32_t p_vertex_count) const
	{
		return internal::call<api::RenderingServer::mesh_surface_get_format_index_stride, uint32_t>(_owner, p_format, p_vertex_count);
	}

	// Bytes between two positions. Normals and tangents are not included; they have a stride of
	// their own.
	uint32_t	RenderingServer::mesh_surface_get_format_vertex_stride(uint64_t p_format, int32_t p_vertex_count) const
	{
		return internal::call<api::RenderingServer::mesh_surface_get_format_vertex_stride, uint32_t>(_owner, p_format, p_vertex_count);
	}

	// Normals and tangents share the vertex buffer but lie in a block after all the positions.
	// With 100 vertices, a position stride of 12 and a stride of 8 here, vertex 5 has its normal
	// at 100 * 12 + 5 * 8 = 1240.
	uint32_t	RenderingServer::mesh_surface_get_format_normal_tangent_stride(uint64_t p_format, int32_t p_vertex_count) const
	{
		return internal::call<api::RenderingServer::mesh_surface_get_format_normal_tangent_stride, uint32_t>(_owner, p_format,
				p_vertex_count);
	}

	// Covers colours, UVs and custom channels, which are interleaved in a buffer separate from the
	// positions.
	uint32_t	RenderingServer::mesh_surface_get_format_attribute_stride(uint64_t p_format, int32_t p_vertex_count) const
	{
		return internal::call<api::RenderingServer::mesh_surface_get_format_attribute_stride, uint32_t>(_owner, p_format, p_vertex_count);
	}

	// p_offset is in bytes, not indices: triangle 10 starts at index 30, so at byte 60 with 2-byte
	// indices. The data must fit in the existing buffer, since a region update does not grow it.
	void	RenderingServer::mesh_surface_update_index_region(const RID &p_mesh, int32_t p_surface, int32_t p_offset,
			const PackedByteArray &p_data)
	{
		internal::call<api::RenderingServer::mesh_surface_update_index_region>(_owner, p_mesh, p_surface, p_offset, p_data);
	}

	// Writes positions as well as normals and tangents, since both blocks are in this buffer; a
	// write that runs past the positions overwrites the normals.
	void	RenderingServer::mesh_surface_update_vertex_region(const RID &p_mesh, int32_t p_surface, int32_t p_offset,
			const PackedByteArray &p_data)
	{
		internal::call<api::RenderingServer::mesh_surface_update_vertex_region>(_owner, p_mesh, p_surface, p_offset, p_data);
	}

	// Vertex i begins at i times the attribute stride, so vertex 5 with a stride of 12 begins at
	// byte 60.
	void	RenderingServer::mesh_surface_update_attribute_region(const RID &p_mesh, int32_t p_surface, int32_t p_offset,
			const PackedByteArray &p_data)
	{
		internal::call<api::RenderingServer::mesh_surface_update_attribute_region>(_owner, p_mesh, p_surface, p_offset, p_data);
	}

	// Gives a bare handle with no reference counting behind it: free_rid has to be called for it.
	// To be drawn it still needs a base and a scenario.
	RID	RenderingServer::instance_create() { return internal::call<api::RenderingServer::instance_create, RID>(_owner); }

	// The base is what the instance shows, such as a mesh or a multimesh. The instance does not
	// keep it alive.
	void	RenderingServer::instance_set_base(const RID &p_instance, const RID &p_base)
	{
		internal::call<api::RenderingServer::instance_set_base>(_owner, p_instance, p_base);
	}

	// The scenario is the 3D world the instance is drawn in; an empty RID takes it out again.
	void	RenderingServer::instance_set_scenario(const RID &p_instance, const RID &p_scenario)
	{
		internal::call<api::RenderingServer::instance_set_scenario>(_owner, p_instance, p_scenario);
	}

	void	RenderingServer::instance_geometry_set_cast_shadows_setting(const RID &p_instance,
			ShadowCastingSetting p_shadow_casting_setting)
	{
		internal::call<api::RenderingServer::instance_geometry_set_cast_shadows_setting>(_owner, p_instance, p_shadow_casting_setting);
	}

	// Affects the order in which transparent objects are sorted, not where the instance stands.
	void	RenderingServer::instance_set_pivot_data(const RID &p_instance, float p_sorting_offset, bool p_use_aabb_center)
	{
		internal::call<api::RenderingServer::instance_set_pivot_data>(_owner, p_instance, p_sorting_offset, p_use_aabb_center);
	}

	// Reaches uniforms declared as per-instance in the shader, so instances can share one material
	// and still differ.
	void	RenderingServer::instance_geometry_set_shader_parameter(const RID &p_instance, const StringName &p_parameter, const Variant &p_value)
	{
		internal::call<api::RenderingServer::instance_geometry_set_shader_parameter>(_owner, p_instance, p_parameter, p_value);
	}

	// For RIDs made by the RenderingServer. Those from RenderingDevice::texture_create go to that
	// class's own free_rid.
	void	RenderingServer::free_rid(const RID &p_rid) { internal::call<api::RenderingServer::free_rid>(_owner, p_rid); }

	// Copies the texture back from the GPU, which makes the caller wait; avoid it in per-frame
	// code.
	Ref<Image>	RenderingServer::texture_2d_get(const RID &p_texture) const
	{
		return internal::call<api::RenderingServer::texture_2d_get, Ref<Image>>(_owner, p_texture);
	}

	RID	RenderingServer::multimesh_create() { return internal::call<api::RenderingServer::multimesh_create, RID>(_owner); }

	// Fixes the instance count and layout, so call it before filling in any data; a new allocation
	// discards the old contents. A 3D transform takes 12 floats, and colour and custom data 4
	// each: with both, 20 floats or 80 bytes an instance.
	void	RenderingServer::multimesh_allocate_data(const RID &p_multimesh, int32_t p_instances,
			MultimeshTransformFormat p_transform_format, bool p_color_format, bool p_custom_data_format, bool p_use_indirect)
	{
		internal::call<api::RenderingServer::multimesh_allocate_data>(_owner, p_multimesh, p_instances, p_transform_format,
				p_color_format, p_custom_data_format, p_use_indirect);
	}

	void	RenderingServer::multimesh_set_mesh(const RID &p_multimesh, const RID &p_mesh)
	{
		internal::call<api::RenderingServer::multimesh_set_mesh>(_owner, p_multimesh, p_mesh);
	}

	// Replaces the bounds the engine would compute from the instance transforms. Needed when the
	// GPU writes them, as the engine cannot see those positions and might cull the whole
	// multimesh.
	void	RenderingServer::multimesh_set_custom_aabb(const RID &p_multimesh, const AABB &p_aabb)
	{
		internal::call<api::RenderingServer::multimesh_set_custom_aabb>(_owner, p_multimesh, p_aabb);
	}

	// Draws the first p_visible instances without reallocating; -1 draws them all.
	void	RenderingServer::multimesh_set_visible_instances(const RID &p_multimesh, int32_t p_visible)
	{
		internal::call<api::RenderingServer::multimesh_set_visible_instances>(_owner, p_multimesh, p_visible);
	}

	// Gives the instance buffer as a RenderingDevice RID, for compute shaders or buffer_update. It
	// belongs to the multimesh, so do not free it, and fetch it again after a new allocation.
	RID	RenderingServer::multimesh_get_buffer_rd_rid(const RID &p_multimesh) const
	{
		return internal::call<api::RenderingServer::multimesh_get_buffer_rd_rid, RID>(_owner, p_multimesh);
	}

	// p_data holds one byte array per layer, or is empty to leave the contents undefined. The
	// returned RID is the caller's to free on this same device.
	RID	RenderingDevice::texture_create(const Ref<RDTextureFormat> &p_format, const Ref<RDTextureView> &p_view,
			const TypedArray<PackedByteArray> &p_data)
	{
		return internal::call<api::RenderingDevice::texture_create, RID>(_owner, p_format, p_view, p_data);
	}

	// Replaces the whole of one layer, so p_data must have exactly the size the format implies.
	// The texture must have been created with the usage bit that allows updates.
	Error	RenderingDevice::texture_update(const RID &p_texture, uint32_t p_layer, const PackedByteArray &p_data)
	{
		return internal::call<api::RenderingDevice::texture_update, Error>(_owner, p_texture, p_layer, p_data);
	}

	// p_offset and p_size_bytes describe the target range; p_data is read from its start and must
	// hold at least p_size_bytes.
	Error	RenderingDevice::buffer_update(const RID &p_buffer, uint32_t p_offset, uint32_t p_size_bytes, const PackedByteArray &p_data)
	{
		return internal::call<api::RenderingDevice::buffer_update, Error>(_owner, p_buffer, p_offset, p_size_bytes, p_data);
	}

	void	RenderingDevice::free_rid(const RID &p_rid) { internal::call<api::RenderingDevice::free_rid>(_owner, p_rid); }

	// The setters here fill in a description that texture_create reads. Changing it afterwards
	// does not alter a texture already made.
	void	RDTextureFormat::set_format(RenderingDevice::DataFormat p_member) { internal::call<api::RDTextureFormat::set_format>(_owner, p_member); }
	void	RDTextureFormat::set_width(uint32_t p_member) { internal::call<api::RDTextureFormat::set_width>(_owner, p_member); }
	uint32_t	RDTextureFormat::get_width() const { return internal::call<api::RDTextureFormat::get_width, uint32_t>(_owner); }
	void	RDTextureFormat::set_height(uint32_t p_member) { internal::call<api::RDTextureFormat::set_height>(_owner, p_member); }
	// Counts for 3D textures; a 2D one keeps a depth of 1.
	void	RDTextureFormat::set_depth(uint32_t p_member) { internal::call<api::RDTextureFormat::set_depth>(_owner, p_member); }
	void	RDTextureFormat::set_mipmaps(uint32_t p_member) { internal::call<api::RDTextureFormat::set_mipmaps>(_owner, p_member); }
	// A mask of usage flags joined with |. Operations not named here are refused later, for
	// instance texture_update without its flag.
	void	RDTextureFormat::set_usage_bits(uint32_t p_member) { internal::call<api::RDTextureFormat::set_usage_bits>(_owner, p_member); }
}
