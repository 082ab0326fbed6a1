// What the stand-in's servers were given, for tests to read. Every server
// keeps its records under its own lock; these accessors answer copies, so a
// test may read while the render or audio thread works.
//
//   const auto mesh = standin::Recorder::mesh(mesh_rid);
//   ASSERT_TRUE(mesh);
//   EXPECT_EQ(mesh->surfaces[0].vertex_count, 1024);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin/dictionary.hpp"
#include "standin/packed_array.hpp"

namespace standin
{
	class Object;

	struct CallCount
	{
		int64_t	total = 0;
		int64_t	off_main = 0;	// made on another thread than the main one
	};

	// A server call, with the thread it was made on (Threads::caller_id).
	struct ServerCall
	{
		std::string	method;
		uint64_t	thread = 0;
	};

	// A mesh surface as RenderingServer::mesh_add_surface took it (sizes
	// checked against the strides), with the region updates applied to its
	// bytes since.
	struct SurfaceRecord
	{
		Dictionary		description;	// the dictionary as given
		int64_t			primitive = 0;
		uint64_t		format = 0;
		int64_t			vertex_count = 0;
		int64_t			index_count = 0;
		PackedByteArray	vertex_data;
		PackedByteArray	attribute_data;
		PackedByteArray	index_data;
		AABB			aabb;
		RID				material;
		Variant			uv_scale;
		// A surface an ArrayMesh made from arrays: its vertex positions.
		PackedVector3Array	positions;
	};

	struct RegionUpdate
	{
		enum Kind { INDEX, VERTEX, ATTRIBUTE };
		Kind	kind = VERTEX;
		int64_t	surface = 0;
		int64_t	offset = 0;
		int64_t	size = 0;
	};

	struct MeshRecord
	{
		std::vector<SurfaceRecord>	surfaces;
		std::vector<RegionUpdate>	updates;
		bool						has_custom_aabb = false;
		AABB						custom_aabb;
	};

	struct InstanceRecord
	{
		RID		base;
		RID		scenario;
		int64_t	cast_shadows = 1;	// the engine's default: on
		bool	has_pivot = false;
		double	pivot_sorting_offset = 0;
		bool	pivot_use_aabb_center = false;
		// instance_geometry_set_shader_parameter: the last value per name.
		std::vector<std::pair<StringName, Variant>>	shader_parameters;
	};

	// As the engine's: multimesh_allocate_data with the layout the multimesh
	// has does nothing; another frees the device buffer and makes a new one
	// (a new RID, zeroed), and clamps the visible count to the instances.
	struct MultiMeshRecord
	{
		int64_t	instances = 0;
		int64_t	visible_instances = -1;	// -1: every instance is drawn
		int64_t	transform_format = 0;
		bool	colors = false;
		bool	custom_data = false;
		bool	indirect = false;
		int64_t	allocations = 0;	// buffers multimesh_allocate_data made
		RID		mesh;
		bool	has_custom_aabb = false;
		AABB	custom_aabb;
		RID		buffer;				// its device buffer
	};

	struct DeviceTexture
	{
		int64_t			format = 0;
		int64_t			width = 0;
		int64_t			height = 0;
		int64_t			depth = 0;
		int64_t			mipmaps = 0;
		int64_t			usage = 0;
		PackedByteArray	data;
		int64_t			updates = 0;
	};

	struct DeviceBuffer
	{
		PackedByteArray	data;
		int64_t			updates = 0;
	};

	struct SettingRecord
	{
		bool		has_value = false;
		Variant		value;
		bool		has_initial_value = false;
		Variant		initial_value;
		bool		restart_if_changed = false;
		bool		internal = false;
		bool		basic = false;
		bool		has_property_info = false;
		Dictionary	property_info;
	};

	struct AlertRecord
	{
		String		text;
		String		title;
		uint64_t	thread = 0;
	};

	struct ImportPluginRecord
	{
		Object	*plugin = nullptr;
		bool	first_priority = false;
	};

	class Recorder
	{
	public:
		// Calls counted by name ("ResourceLoader::load", ...), see threads.hpp.
		static CallCount	calls(const std::string &p_name);

		// RenderingServer and RenderingDevice.
		static std::optional<MeshRecord>		mesh(RID p_mesh);
		static std::optional<InstanceRecord>	instance(RID p_instance);
		// The live instances attached to a scenario, by RID.
		static std::vector<RID>					instances_in(RID p_scenario);
		// The scenario's transparent instances (those with pivot data) in the
		// order the engine draws them for a camera: lower render priority of
		// their first surface's material first, then farther first, the depth
		// of each being the distance along the camera's view (its -z axis)
		// from the camera to the centre of its base's custom AABB (or its
		// origin without use_aabb_center), less its sorting offset.
		static std::vector<RID>					transparent_order(RID p_scenario, const Transform3D &p_camera);
		static std::optional<MultiMeshRecord>	multimesh(RID p_multimesh);
		static std::optional<DeviceTexture>		device_texture(RID p_texture);
		static std::optional<DeviceBuffer>		device_buffer(RID p_buffer);
		// Whether free_rid (of either server) freed it.
		static bool								freed(RID p_rid);
		// The material whose get_rid is this (a surface's "material").
		static Object							*material(RID p_material);
		// Every server call since the last clear, in order.
		static std::vector<ServerCall>			server_calls();
		static void								clear_server_calls();

		// ShaderMaterial::set_shader_parameter: the last value per name, and
		// every call in order.
		static Variant	shader_parameter(const Object *p_material, const char *p_name);
		static std::vector<std::pair<StringName, Variant>>	shader_parameter_log(const Object *p_material);

		// What a record-only engine setter was given (controls and the like),
		// by its property name ("h_size_flags", "text", ...); nil when never set.
		static Variant	property(const Object *p_object, const char *p_name);

		static std::optional<SettingRecord>	project_setting(const char *p_name);
		static std::vector<AlertRecord>		alerts();
		// ResourceLoader's format loaders of extensions, in the order it asks them.
		static std::vector<Object *>		resource_loaders();
		// The files ResourceSaver wrote since the last call, by path, in order.
		static std::vector<String>			take_saved_files();

		// The editor's plug-in lists.
		static std::vector<Object *>			export_plugins();
		static std::vector<ImportPluginRecord>	import_plugins();
		static std::vector<Object *>			inspector_plugins();
		// Classes given to editor_add_plugin and not removed.
		static std::vector<StringName>			editor_plugin_classes();
	};
}
