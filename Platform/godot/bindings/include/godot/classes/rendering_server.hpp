// RenderingServer: meshes, instances, multimeshes and textures by RID, and the render thread.
#pragma once

#include "godot/classes/object.hpp"
#include "godot/classes/ref.hpp"

namespace godot
{
	// Drives rendering through RIDs instead of nodes: an instance gets a mesh or multimesh as its
	// base and a scenario to appear in, and surface data is rewritten by byte regions. The RIDs
	// are plain handles, so whoever creates an instance or multimesh passes it to free_rid when
	// done. Work for the render thread is queued with call_on_render_thread, and force_sync waits
	// until it has run.
	class Image;
	class RenderingDevice;

	class RenderingServer : public Object
	{
		GDNATIVE_CLASS(RenderingServer, Object)

	public:
		// Needs 64 bits because the format version starts at bit 35, which a 32-bit enum could not
		// hold.
		enum ArrayFormat : uint64_t
		{
			ARRAY_FORMAT_VERTEX = 1,
			ARRAY_FORMAT_NORMAL = 2,
			ARRAY_FORMAT_TANGENT = 4,
			ARRAY_FORMAT_COLOR = 8,
			ARRAY_FORMAT_TEX_UV = 16,
			ARRAY_FORMAT_TEX_UV2 = 32,
			ARRAY_FORMAT_INDEX = 4096,
			ARRAY_FLAG_USE_2D_VERTICES = 1ull << 25,
			ARRAY_FLAG_USE_DYNAMIC_UPDATE = 1ull << 26,
			// This and the shift are bit positions, not flags: ORed into a format, 35 = 32 + 2 + 1
			// would switch on the second UV, normal and vertex arrays.
			ARRAY_FLAG_FORMAT_VERSION_BASE = 35,
			ARRAY_FLAG_FORMAT_VERSION_SHIFT = 35,
			ARRAY_FLAG_FORMAT_VERSION_1 = 0,
			ARRAY_FLAG_FORMAT_VERSION_2 = 1ull << 35,
			ARRAY_FLAG_FORMAT_CURRENT_VERSION = 1ull << 35,
			// Applied after shifting right by 35, not to the format in place: version 2 gives
			// (1ull << 35 >> 35) & 255 = 1, version 1 gives 0.
			ARRAY_FLAG_FORMAT_VERSION_MASK = 255,
		};
		enum PrimitiveType
		{
			PRIMITIVE_POINTS = 0,
			PRIMITIVE_LINES = 1,
			PRIMITIVE_LINE_STRIP = 2,
			PRIMITIVE_TRIANGLES = 3,
			PRIMITIVE_TRIANGLE_STRIP = 4,
		};
		enum ShadowCastingSetting
		{
			SHADOW_CASTING_SETTING_OFF = 0,
			SHADOW_CASTING_SETTING_ON = 1,
			SHADOW_CASTING_SETTING_DOUBLE_SIDED = 2,
			SHADOW_CASTING_SETTING_SHADOWS_ONLY = 3,
		};
		enum MultimeshTransformFormat
		{
			MULTIMESH_TRANSFORM_2D = 0,
			MULTIMESH_TRANSFORM_3D = 1,
		};

		RenderingServer() = default;
		static RenderingServer	*get_singleton();

		void	call_on_render_thread(const Callable &p_callable);
		// Whether the caller is the thread the server renders on (the main
		// thread unless the project renders on a separate thread).
		bool	is_on_render_thread() const;
		// Returns once the render thread has run everything queued before.
		void	force_sync();
		// Null when the renderer does not run on a RenderingDevice, as with the Compatibility
		// renderer.
		RenderingDevice	*get_rendering_device() const;
		void	mesh_add_surface(const RID &p_mesh, const Dictionary &p_surface);
		Dictionary	mesh_get_surface(const RID &p_mesh, int32_t p_surface);
		// The stride methods take the whole 64-bit format; one cut to 32 bits would lose its
		// version.
		uint32_t	mesh_surface_get_format_index_stride(uint64_t p_format, int32_t p_vertex_count) const;
		uint32_t	mesh_surface_get_format_vertex_stride(uint64_t p_format, int32_t p_vertex_count) const;
		uint32_t	mesh_surface_get_format_normal_tangent_stride(uint64_t p_format, int32_t p_vertex_count) const;
		uint32_t	mesh_surface_get_format_attribute_stride(uint64_t p_format, int32_t p_vertex_count) const;
		// In the region updates p_offset counts bytes, so an element's number is first multiplied
		// by its stride: with a stride of 2, index 30 starts at byte 60.
		void	mesh_surface_update_index_region(const RID &p_mesh, int32_t p_surface, int32_t p_offset,
				const PackedByteArray &p_data);
		void	mesh_surface_update_vertex_region(const RID &p_mesh, int32_t p_surface, int32_t p_offset,
				const PackedByteArray &p_data);
		void	mesh_surface_update_attribute_region(const RID &p_mesh, int32_t p_surface, int32_t p_offset,
				const PackedByteArray &p_data);
		RID	instance_create();
		void	instance_set_base(const RID &p_instance, const RID &p_base);
		void	instance_set_scenario(const RID &p_instance, const RID &p_scenario);
		void	instance_geometry_set_cast_shadows_setting(const RID &p_instance, ShadowCastingSetting p_shadow_casting_setting);
		void	instance_set_pivot_data(const RID &p_instance, float p_sorting_offset, bool p_use_aabb_center);
		void	instance_geometry_set_shader_parameter(const RID &p_instance, const StringName &p_parameter, const Variant &p_value);
		void	free_rid(const RID &p_rid);
		Ref<Image>	texture_2d_get(const RID &p_texture) const;
		RID	multimesh_create();
		void	multimesh_allocate_data(const RID &p_multimesh, int32_t p_instances, MultimeshTransformFormat p_transform_format,
				bool p_color_format = false, bool p_custom_data_format = false, bool p_use_indirect = false);
		void	multimesh_set_mesh(const RID &p_multimesh, const RID &p_mesh);
		void	multimesh_set_custom_aabb(const RID &p_multimesh, const AABB &p_aabb);
		// -1 draws all the allocated instances.
		void	multimesh_set_visible_instances(const RID &p_multimesh, int32_t p_visible);
		// This RID belongs to the RenderingDevice, so it goes to methods there such as
		// buffer_update, not to this server's multimesh methods.
		RID	multimesh_get_buffer_rd_rid(const RID &p_multimesh) const;
	};
}
