// The recording RenderingServer and its one RenderingDevice.
//
// The server keeps every mesh (with its surfaces and region updates),
// instance, multimesh, scenario and texture it is given, under one lock;
// tests read them through Recorder. Surfaces use Godot 4's uncompressed
// layout of format version 2 (version field, bits 35-42, = 1):
//   index stride     2 bytes for 1-65536 vertices, else 4;
//   vertex stride    12 (8 for 2D positions);
//   normal-tangent   4 per normal plus 4 per tangent, after all positions;
//   attribute        4 per colour, 8 per UV set.
// mesh_add_surface refuses a surface whose arrays do not have exactly those
// sizes, as the engine does.
//
// Two thread models, as the engine's "rendering/driver/threads/thread_model":
// - THREAD_MODEL_SAFE (the engine's default): the server runs on the main
//   thread. call_on_render_thread from another thread is queued, and
//   flush_render_queue (the frame's render step) runs the queue on the main
//   thread.
// - THREAD_MODEL_SEPARATE: the server has a render thread of its own.
//   call_on_render_thread queues; flush_render_queue and force_sync run the
//   queue on the render thread and wait for it.
// Under either model call_on_render_thread from the render thread itself
// runs what is queued, then calls at once.
// The device answers only on the render thread (the main thread under the
// safe model): any other caller gets the engine's error and nothing done.
// set_rendering_device_enabled(false) is the Compatibility renderer: the
// server has no device (get_rendering_device is null). A test may have the
// device refuse one texture_create or texture_update (as a device out of
// memory does), with an error and nothing made or changed.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include "standin/recorder.hpp"
#include "standin/threads.hpp"
#include "standin/object.hpp"

namespace standin
{
	class Image;
	class RenderingDevice;

	// Every server's resources share one id space.
	RID		allocate_rid();

	class RenderingServer : public Object
	{
		STANDIN_CLASS(RenderingServer, Object)

	public:
		enum ArrayFormat : uint64_t
		{
			ARRAY_FORMAT_VERTEX = 1 << 0,
			ARRAY_FORMAT_NORMAL = 1 << 1,
			ARRAY_FORMAT_TANGENT = 1 << 2,
			ARRAY_FORMAT_COLOR = 1 << 3,
			ARRAY_FORMAT_TEX_UV = 1 << 4,
			ARRAY_FORMAT_TEX_UV2 = 1 << 5,
			ARRAY_FORMAT_INDEX = 1 << 12,
			ARRAY_FLAG_USE_2D_VERTICES = 1 << 25,
			ARRAY_FLAG_USE_DYNAMIC_UPDATE = 1 << 26,
		};
		static constexpr int		kFormatVersionShift = 35;
		static constexpr uint64_t	kFormatVersionMask = 0xFF;
		static constexpr uint64_t	kFormatVersion2 = 1;

		static RenderingServer	*get();
		RenderingServer();
		~RenderingServer() override;

		// Bound.
		void			call_on_render_thread(const Callable &p_callable);
		bool			is_on_render_thread() const;
		void			force_sync();
		RenderingDevice	*get_rendering_device() const;
		void			mesh_add_surface(RID p_mesh, const Dictionary &p_surface);
		Dictionary		mesh_get_surface(RID p_mesh, int64_t p_surface);
		int64_t			mesh_surface_get_format_index_stride(int64_t p_format, int64_t p_vertex_count) const;
		int64_t			mesh_surface_get_format_vertex_stride(int64_t p_format, int64_t p_vertex_count) const;
		int64_t			mesh_surface_get_format_normal_tangent_stride(int64_t p_format, int64_t p_vertex_count) const;
		int64_t			mesh_surface_get_format_attribute_stride(int64_t p_format, int64_t p_vertex_count) const;
		void			mesh_surface_update_index_region(RID p_mesh, int64_t p_surface, int64_t p_offset, const PackedByteArray &p_data);
		void			mesh_surface_update_vertex_region(RID p_mesh, int64_t p_surface, int64_t p_offset, const PackedByteArray &p_data);
		void			mesh_surface_update_attribute_region(RID p_mesh, int64_t p_surface, int64_t p_offset, const PackedByteArray &p_data);
		RID				instance_create();
		void			instance_set_base(RID p_instance, RID p_base);
		void			instance_set_scenario(RID p_instance, RID p_scenario);
		void			instance_geometry_set_cast_shadows_setting(RID p_instance, int64_t p_setting);
		void			instance_set_pivot_data(RID p_instance, double p_sorting_offset, bool p_use_aabb_center);
		void			instance_geometry_set_shader_parameter(RID p_instance, const StringName &p_parameter, const Variant &p_value);
		// An RID the server does not hold is an error.
		void			free_rid(RID p_rid);
		Ref<Image>		texture_2d_get(RID p_texture);
		RID				multimesh_create();
		void			multimesh_allocate_data(RID p_multimesh, int64_t p_instances, int64_t p_transform_format, bool p_colors,
							bool p_custom_data, bool p_use_indirect);
		void			multimesh_set_mesh(RID p_multimesh, RID p_mesh);
		void			multimesh_set_custom_aabb(RID p_multimesh, const AABB &p_aabb);
		void			multimesh_set_visible_instances(RID p_multimesh, int64_t p_visible);
		RID				multimesh_get_buffer_rd_rid(RID p_multimesh);

		// The engine's own side (resources and worlds).
		RID				mesh_create();
		void			mesh_clear(RID p_mesh);
		void			mesh_set_custom_aabb(RID p_mesh, const AABB &p_aabb);
		// A surface an ArrayMesh made from arrays: no byte arrays, its positions kept.
		void			mesh_add_arrays_surface(RID p_mesh, int64_t p_primitive, uint64_t p_format, const PackedVector3Array &p_positions,
							int64_t p_index_count);
		void			mesh_surface_set_material(RID p_mesh, int64_t p_surface, RID p_material);
		RID				scenario_create();
		// A texture resource's image (may be null, as before its upload).
		RID				texture_create(const Ref<Image> &p_image);
		RID				material_create(const Object *p_material);
		void			material_free(RID p_material);
		// Lets go of what a resource made, without free_rid's report.
		void			release(RID p_rid);

		enum ThreadModel
		{
			THREAD_MODEL_SAFE = 1,
			THREAD_MODEL_SEPARATE = 2,
		};
		// For tests; the model a test sets stays until it sets another.
		void			set_thread_model(ThreadModel p_model);
		ThreadModel		thread_model() const;
		void			set_rendering_device_enabled(bool p_enabled);
		// The engine's check of the device's callers: the error, and false,
		// off the render thread.
		bool			check_render_thread(const char *p_function) const;

		// The frame's render step.
		void			flush_render_queue();
		size_t			pending_render_calls() const;
		// The thread the server renders on: the main thread under the safe model.
		uint64_t		render_thread_id() const;
		// The separate model's render thread, for tests that run work there.
		ServerThread	&render_thread() const;

		// For Recorder.
		std::optional<MeshRecord>		mesh_record(RID p_mesh) const;
		std::optional<InstanceRecord>	instance_record(RID p_instance) const;
		std::vector<RID>				instances_in(RID p_scenario) const;
		std::vector<RID>				transparent_order(RID p_scenario, const Transform3D &p_camera) const;
		std::optional<MultiMeshRecord>	multimesh_record(RID p_multimesh) const;
		Object							*material_object(RID p_material) const;
		bool							was_freed(RID p_rid) const;
		void							note_freed(RID p_rid);
		void							log_call(const char *p_method);
		std::vector<ServerCall>			calls() const;
		void							clear_calls();

	private:
		enum Region { INDEX_REGION, VERTEX_REGION, ATTRIBUTE_REGION };
		void			update_region(Region p_region, RID p_mesh, int64_t p_surface, int64_t p_offset, const PackedByteArray &p_data);
		// The queued calls in order, on the calling thread.
		void			run_render_queue();
		// One render call; a failed one is reported.
		void			call_one(const Callable &p_callable);
		InstanceRecord	*instance(RID p_instance, const char *p_function);
		MultiMeshRecord	*multimesh(RID p_multimesh, const char *p_function);

		mutable std::mutex							m_Lock;
		std::map<uint64_t, MeshRecord>				m_Meshes;
		std::map<uint64_t, InstanceRecord>			m_Instances;
		std::map<uint64_t, MultiMeshRecord>			m_MultiMeshes;
		std::map<uint64_t, Ref<Image>>				m_Textures;
		std::map<uint64_t, uint64_t>				m_Materials;	// RID -> object id
		std::set<uint64_t>							m_Scenarios;
		std::set<uint64_t>							m_Freed;
		std::vector<ServerCall>						m_Calls;
		mutable std::mutex							m_QueueLock;
		std::deque<Callable>						m_RenderQueue;
		RenderingDevice								*m_Device = nullptr;
		std::atomic<bool>							m_DeviceEnabled{ true };
		std::atomic<int>							m_ThreadModel{ THREAD_MODEL_SAFE };
		std::unique_ptr<ServerThread>				m_RenderThread;
	};

	class RDTextureFormat : public RefCounted
	{
		STANDIN_CLASS(RDTextureFormat, RefCounted)
	};

	class RDTextureView : public RefCounted
	{
		STANDIN_CLASS(RDTextureView, RefCounted)
	};

	class RenderingDevice : public Object
	{
		STANDIN_CLASS(RenderingDevice, Object)

	public:
		enum
		{
			DATA_FORMAT_R32_SFLOAT = 99,
			TEXTURE_USAGE_SAMPLING_BIT = 1,
			TEXTURE_USAGE_STORAGE_BIT = 8,
			TEXTURE_USAGE_CAN_UPDATE_BIT = 64,
		};

		// Bound. Textures of format 99 (one 32-bit float per texel) only.
		RID			texture_create(const Ref<RDTextureFormat> &p_format, const Ref<RDTextureView> &p_view, const Array &p_data);
		int64_t		texture_update(RID p_texture, int64_t p_layer, const PackedByteArray &p_data);
		int64_t		buffer_update(RID p_buffer, int64_t p_offset, int64_t p_size, const PackedByteArray &p_data);
		void		free_rid(RID p_rid);

		// The engine's own side: a multimesh's buffer, made and let go by the
		// server's commands, which any thread may give. release answers
		// whether the device held the RID.
		RID			buffer_create(int64_t p_size);
		bool		release(RID p_rid);
		bool		is_texture(RID p_rid) const;

		std::optional<DeviceTexture>	texture_record(RID p_texture) const;
		std::optional<DeviceBuffer>		buffer_record(RID p_buffer) const;

		// For tests, once each: the next texture_create is refused (an invalid
		// RID), and the next texture_update whose bytes `p_which` picks fails
		// (ERR_OUT_OF_MEMORY); each with the device's error.
		void		refuse_next_texture_create();
		void		refuse_next_texture_update(std::function<bool(const PackedByteArray &)> p_which);
		// Whether a refusal asked for is still to come.
		bool		refusal_pending() const;

	private:
		mutable std::mutex					m_Lock;
		bool								m_RefuseCreate = false;
		std::function<bool(const PackedByteArray &)>	m_RefuseUpdate;
		std::map<uint64_t, DeviceTexture>	m_Textures;
		std::map<uint64_t, DeviceBuffer>	m_Buffers;
	};
}
