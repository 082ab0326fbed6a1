// Registration of the rendering server, the device and its descriptions.
#include "../classdb/registration.hpp"
#include "standin/images.hpp"
#include "standin/native_bind.hpp"
#include "standin/rendering.hpp"

namespace standin
{
	namespace api = godot::api;

	// Script-side names and defaults are attached here to the native methods. The argument names
	// are matched by position, so each list must follow the parameter order of its method.
	void	register_rendering_classes()
	{
		using RS = RenderingServer;
		ClassInfo	*c = ClassDB::register_native_class<RDTextureFormat>();
		// These setters record a value under the given name, and RenderingDevice::texture_create
		// reads it back by that same name. Renaming one here without the other would make the
		// device fall back to its default for that field.
		bind_recorded_setter<api::RDTextureFormat::set_format, int64_t>(c, "format", "p_member");
		bind_recorded_setter<api::RDTextureFormat::set_width, int64_t>(c, "width", "p_member");
		// The default of 1 for an unset width agrees with the one texture_create uses.
		bind_recorded_getter<api::RDTextureFormat::get_width, int64_t>(c, "width", Variant(int64_t(1)));
		bind_recorded_setter<api::RDTextureFormat::set_height, int64_t>(c, "height", "p_member");
		bind_recorded_setter<api::RDTextureFormat::set_depth, int64_t>(c, "depth", "p_member");
		bind_recorded_setter<api::RDTextureFormat::set_mipmaps, int64_t>(c, "mipmaps", "p_member");
		bind_recorded_setter<api::RDTextureFormat::set_usage_bits, int64_t>(c, "usage_bits", "p_member");
		// Bound without any methods: texture_create only checks that a view was passed.
		ClassDB::register_native_class<RDTextureView>();

		c = ClassDB::register_native_class<RenderingDevice>(false);
		// The single default belongs to the last parameter. With the empty array, texture_create
		// sizes the texel storage itself instead of copying initial data.
		bind_method<api::RenderingDevice::texture_create, &RenderingDevice::texture_create>(c, { "format", "view", "data" }, { Array() });
		bind_method<api::RenderingDevice::texture_update, &RenderingDevice::texture_update>(c, { "texture", "layer", "data" });
		bind_method<api::RenderingDevice::buffer_update, &RenderingDevice::buffer_update>(c, { "buffer", "offset", "size_bytes", "data" });
		bind_method<api::RenderingDevice::free_rid, &RenderingDevice::free_rid>(c, { "rid" });

		// mesh_create, scenario_create, texture_create and the material methods of the server are
		// not bound here, so callers going through these bindings cannot reach them.
		c = ClassDB::register_native_class<RS>(false);
		bind_method<api::RenderingServer::call_on_render_thread, &RS::call_on_render_thread>(c, { "callable" });
		bind_method<api::RenderingServer::is_on_render_thread, &RS::is_on_render_thread>(c);
		bind_method<api::RenderingServer::force_sync, &RS::force_sync>(c);
		// Can hand out null, namely while the device is switched off with
		// set_rendering_device_enabled.
		bind_method<api::RenderingServer::get_rendering_device, &RS::get_rendering_device>(c);
		bind_method<api::RenderingServer::mesh_add_surface, &RS::mesh_add_surface>(c, { "mesh", "surface" });
		bind_method<api::RenderingServer::mesh_get_surface, &RS::mesh_get_surface>(c, { "mesh", "surface" });
		// The four stride queries share one signature, though each uses only one argument: the
		// index stride depends on the vertex count, the other three on the format.
		bind_method<api::RenderingServer::mesh_surface_get_format_index_stride, &RS::mesh_surface_get_format_index_stride>(c, { "format", "vertex_count" });
		bind_method<api::RenderingServer::mesh_surface_get_format_vertex_stride, &RS::mesh_surface_get_format_vertex_stride>(c, { "format", "vertex_count" });
		bind_method<api::RenderingServer::mesh_surface_get_format_normal_tangent_stride, &RS::mesh_surface_get_format_normal_tangent_stride>(c, { "format", "vertex_count" });
		bind_method<api::RenderingServer::mesh_surface_get_format_attribute_stride, &RS::mesh_surface_get_format_attribute_stride>(c, { "format", "vertex_count" });
		// The three region updates differ only in the array they write; all end in
		// RenderingServer::update_region.
		bind_method<api::RenderingServer::mesh_surface_update_index_region, &RS::mesh_surface_update_index_region>(c, { "mesh", "surface", "offset", "data" });
		bind_method<api::RenderingServer::mesh_surface_update_vertex_region, &RS::mesh_surface_update_vertex_region>(c, { "mesh", "surface", "offset", "data" });
		bind_method<api::RenderingServer::mesh_surface_update_attribute_region, &RS::mesh_surface_update_attribute_region>(c, { "mesh", "surface", "offset", "data" });
		bind_method<api::RenderingServer::instance_create, &RS::instance_create>(c);
		bind_method<api::RenderingServer::instance_set_base, &RS::instance_set_base>(c, { "instance", "base" });
		bind_method<api::RenderingServer::instance_set_scenario, &RS::instance_set_scenario>(c, { "instance", "scenario" });
		bind_method<api::RenderingServer::instance_geometry_set_cast_shadows_setting, &RS::instance_geometry_set_cast_shadows_setting>(c, { "instance", "shadow_casting_setting" });
		bind_method<api::RenderingServer::instance_set_pivot_data, &RS::instance_set_pivot_data>(c, { "instance", "sorting_offset", "use_aabb_center" });
		bind_method<api::RenderingServer::instance_geometry_set_shader_parameter, &RS::instance_geometry_set_shader_parameter>(c, { "instance", "parameter", "value" });
		bind_method<api::RenderingServer::free_rid, &RS::free_rid>(c, { "rid" });
		bind_method<api::RenderingServer::texture_2d_get, &RS::texture_2d_get>(c, { "texture" });
		bind_method<api::RenderingServer::multimesh_create, &RS::multimesh_create>(c);
		// The three defaults cover the last three parameters. A call with just a multimesh, 10
		// instances and transform format 1 thus gets no colours and no custom data, so 12 floats
		// per instance and a buffer of 480 bytes.
		bind_method<api::RenderingServer::multimesh_allocate_data, &RS::multimesh_allocate_data>(c,
				{ "multimesh", "instances", "transform_format", "color_format", "custom_data_format", "use_indirect" }, { false, false, false });
		bind_method<api::RenderingServer::multimesh_set_mesh, &RS::multimesh_set_mesh>(c, { "multimesh", "mesh" });
		bind_method<api::RenderingServer::multimesh_set_custom_aabb, &RS::multimesh_set_custom_aabb>(c, { "multimesh", "aabb" });
		bind_method<api::RenderingServer::multimesh_set_visible_instances, &RS::multimesh_set_visible_instances>(c, { "multimesh", "visible" });
		// The id returned belongs to the device, so it is what a caller passes to the device's
		// buffer_update. It changes when multimesh_allocate_data has to make a new buffer.
		bind_method<api::RenderingServer::multimesh_get_buffer_rd_rid, &RS::multimesh_get_buffer_rd_rid>(c, { "multimesh" });
		// Comes last, after the classes are registered, because constructing the server also
		// creates its RenderingDevice. RenderingServer::get() looks the singleton up by this exact
		// name.
		ClassDB::register_singleton("RenderingServer", create<RS>());
	}
}
