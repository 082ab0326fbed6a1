// The recording RenderingServer: meshes and their surfaces, instances,
// multimeshes, scenarios, textures and materials, and the render queue.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/images.hpp"
#include "standin/rendering.hpp"
#include "standin/resources.hpp"
#include "standin/threads.hpp"

namespace standin
{
	namespace
	{
		// One counter serves the server, the device and the physics space, so an id never names
		// two things. It starts at 1, so 0 is not handed out.
		std::atomic<uint64_t>	g_NextRid{ 1 };

		// The unsupported layout bits: custom channels and their formats,
		// bones and weights, and the compressed and empty-vertex flags.
		constexpr uint64_t	kUnsupportedFormat = (0xFull << 6) | (3ull << 10) | (0xFFFull << 13) | (1ull << 27) | (1ull << 28) | (1ull << 29);

		// Extracts the version field, which is one lower than the version it stands for in the
		// case accepted here: a field of 1 is version 2.
		uint64_t	format_version(uint64_t p_format)
		{
			return (p_format >> RenderingServer::kFormatVersionShift) & RenderingServer::kFormatVersionMask;
		}

		// Indices take 2 bytes as long as the highest one fits: 65536 vertices have the last index
		// 65535 and still get 2, while 65537 get 4. A count of 0 or less also gives 4.
		int64_t	index_stride(int64_t p_vertex_count)
		{
			return p_vertex_count >= 1 && p_vertex_count <= 65536 ? 2 : 4;
		}

		// Positions are 32-bit floats: three make 12 bytes, two make 8 for flat vertices, and a
		// format without positions has stride 0.
		int64_t	vertex_stride(uint64_t p_format)
		{
			if (!(p_format & RenderingServer::ARRAY_FORMAT_VERTEX))
				return 0;
			return (p_format & RenderingServer::ARRAY_FLAG_USE_2D_VERTICES) ? 8 : 12;
		}

		// 4 bytes each for normal and tangent, so 8 with both. These bytes live in vertex_data,
		// which is why mesh_add_surface adds this to the vertex stride.
		int64_t	normal_tangent_stride(uint64_t p_format)
		{
			return ((p_format & RenderingServer::ARRAY_FORMAT_NORMAL) ? 4 : 0) + ((p_format & RenderingServer::ARRAY_FORMAT_TANGENT) ? 4 : 0);
		}

		// 4 bytes for a colour and 8 for each UV set: a format with colour and the first UV set
		// takes 12 bytes per vertex, one with none of them 0.
		int64_t	attribute_stride(uint64_t p_format)
		{
			return ((p_format & RenderingServer::ARRAY_FORMAT_COLOR) ? 4 : 0) + ((p_format & RenderingServer::ARRAY_FORMAT_TEX_UV) ? 8 : 0)
				+ ((p_format & RenderingServer::ARRAY_FORMAT_TEX_UV2) ? 8 : 0);
		}

		// Returns true if the caller may go on. A missing optional key leaves r_value at its
		// default and passes; a key that is present with another type fails even if optional, as
		// no conversion is tried.
		template <class T>
		bool	read_key(const Dictionary &p_surface, const char *p_key, T &r_value, bool p_required)
		{
			const Variant	*value = p_surface.find(Variant(p_key));
			if (!value)
			{
				if (p_required)
					STANDIN_ERROR(std::string("Surface description lacks \"") + p_key + "\".");
				return !p_required;
			}
			if (const T *typed = value->get_if<T>())
			{
				r_value = *typed;
				return true;
			}
			STANDIN_ERROR(std::string("Surface description entry \"") + p_key + "\" has the wrong type.");
			return false;
		}

		// Demands an exact match, so surplus bytes are refused just like missing ones.
		bool	check_size(const char *p_array, int64_t p_size, int64_t p_expected)
		{
			if (p_size == p_expected)
				return true;
			STANDIN_ERROR(std::string("Condition \"array_len != expected_size\" is true: ") + p_array + " holds " + std::to_string(p_size)
					+ " bytes, the format and counts need " + std::to_string(p_expected) + ".");
			return false;
		}
	}

	RID	allocate_rid()
	{
		// Relaxed order is enough: the ids only have to differ, and the records they name are
		// published under the locks of their owners.
		return RID{ g_NextRid.fetch_add(1, std::memory_order_relaxed) };
	}

	RenderingServer	*RenderingServer::get()
	{
		// The lookup happens on the first call only and the pointer is kept, so the singleton must
		// be registered before anyone calls this.
		static RenderingServer	*server = static_cast<RenderingServer *>(ClassDB::get_singleton("RenderingServer"));
		return server;
	}

	RenderingServer::RenderingServer()
	{
		// The server owns the device for its whole life; disabling it only hides it from
		// get_rendering_device().
		m_Device = create<RenderingDevice>();
	}

	RenderingServer::~RenderingServer()
	{
		destroy(m_Device);
	}

	// Takes m_Lock itself, so a method must log before it locks; with the lock already held this
	// would deadlock. The calling thread's id is kept with the name, in the order the calls
	// arrive.
	void	RenderingServer::log_call(const char *p_method)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Calls.push_back({ p_method, Threads::caller_id() });
	}

	// A copy of the log, so that it can be read while other threads go on calling.
	std::vector<ServerCall>	RenderingServer::calls() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_Calls;
	}

	void	RenderingServer::clear_calls()
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Calls.clear();
	}

	RenderingDevice	*RenderingServer::get_rendering_device() const
	{
		// Null while disabled. The server's own code uses m_Device directly, so multimesh buffers
		// are still made and freed in that state.
		return m_DeviceEnabled.load(std::memory_order_acquire) ? m_Device : nullptr;
	}

	void	RenderingServer::set_rendering_device_enabled(bool p_enabled)
	{
		m_DeviceEnabled.store(p_enabled, std::memory_order_release);
	}

	// ---- Thread models and the render queue -------------------------------------

	void	RenderingServer::set_thread_model(ThreadModel p_model)
	{
		// Changes only the model. Calls already queued stay in the queue until something drains
		// it.
		m_ThreadModel.store(p_model, std::memory_order_release);
	}

	RenderingServer::ThreadModel	RenderingServer::thread_model() const
	{
		return ThreadModel(m_ThreadModel.load(std::memory_order_acquire));
	}

	// Under the separate model, asking for the id is enough to start the render thread, since
	// render_thread() creates it on first use.
	uint64_t	RenderingServer::render_thread_id() const
	{
		return thread_model() == THREAD_MODEL_SEPARATE ? render_thread().thread_id() : Threads::main_thread_id();
	}

	bool	RenderingServer::is_on_render_thread() const
	{
		return Threads::caller_id() == render_thread_id();
	}

	// Reports and returns false on the wrong thread but stops nothing: the caller must return by
	// itself, as the device's methods do.
	bool	RenderingServer::check_render_thread(const char *p_function) const
	{
		if (is_on_render_thread())
			return true;
		STANDIN_ERROR(std::string("This function (") + p_function + ") can only be called from the render thread.");
		return false;
	}

	void	RenderingServer::call_on_render_thread(const Callable &p_callable)
	{
		log_call("call_on_render_thread");
		// The engine calls at once when the caller is the thread the server
		// renders on (the main thread under the safe model), after what other
		// threads queued before, so that the calls keep their order.
		if (is_on_render_thread())
		{
			// Drains the queue first, then makes the new call. On this path m_QueueLock must not
			// be held, because run_render_queue takes it.
			run_render_queue();
			call_one(p_callable);
			return;
		}
		// From any other thread the call is only stored; it runs at the next flush, or when a call
		// comes in on the render thread.
		std::lock_guard<std::mutex>	guard(m_QueueLock);
		m_RenderQueue.push_back(p_callable);
	}

	size_t	RenderingServer::pending_render_calls() const
	{
		std::lock_guard<std::mutex>	guard(m_QueueLock);
		return m_RenderQueue.size();
	}

	// Creates the thread on first use, under m_QueueLock so that two callers cannot both create
	// it. Being called from const methods, it needs the const_cast. Callers must not hold
	// m_QueueLock.
	ServerThread	&RenderingServer::render_thread() const
	{
		RenderingServer	*self = const_cast<RenderingServer *>(this);
		std::lock_guard<std::mutex>	guard(m_QueueLock);
		if (!self->m_RenderThread)
			self->m_RenderThread = std::make_unique<ServerThread>("render");
		return *m_RenderThread;
	}

	void	RenderingServer::run_render_queue()
	{
		// Takes one call at a time until the queue is empty, so calls that are queued by a running
		// call are run in the same pass.
		while (true)
		{
			Callable	callable;
			{
				std::lock_guard<std::mutex>	guard(m_QueueLock);
				if (m_RenderQueue.empty())
					return;
				callable = m_RenderQueue.front();
				m_RenderQueue.pop_front();
			}
			// Runs outside the lock, which lets the callable itself use call_on_render_thread.
			call_one(callable);
		}
	}

	// Calls without arguments and drops the return value. A failed call is reported and does not
	// keep the later ones from running.
	void	RenderingServer::call_one(const Callable &p_callable)
	{
		CallError	error;
		p_callable.callp(nullptr, 0, error);
		if (error.error != GDEXTENSION_CALL_OK)
			STANDIN_ERROR("Error calling '" + p_callable.to_string().utf8() + "' on the render thread.");
	}

	void	RenderingServer::flush_render_queue()
	{
		// The queue is drained on the render thread if there is a separate one, and otherwise on
		// the thread that called this.
		if (thread_model() == THREAD_MODEL_SEPARATE)
			render_thread().run([this] { run_render_queue(); });
		else
			run_render_queue();
	}

	void	RenderingServer::force_sync()
	{
		log_call("force_sync");
		flush_render_queue();
	}

	// ---- Meshes -----------------------------------------------------------------

	RID	RenderingServer::mesh_create()
	{
		const RID	rid = allocate_rid();
		std::lock_guard<std::mutex>	guard(m_Lock);
		// The index operator alone inserts an empty record; instance_create and multimesh_create
		// do the same with their maps.
		m_Meshes[rid.id];
		return rid;
	}

	// Drops the surfaces but keeps the mesh, its id and its custom box. An unknown id is ignored
	// without a report.
	void	RenderingServer::mesh_clear(RID p_mesh)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Meshes.find(p_mesh.id);
		if (it != m_Meshes.end())
			it->second.surfaces.clear();
	}

	void	RenderingServer::mesh_set_custom_aabb(RID p_mesh, const AABB &p_aabb)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Meshes.find(p_mesh.id);
		if (it == m_Meshes.end())
			return;
		it->second.has_custom_aabb = true;
		it->second.custom_aabb = p_aabb;
	}

	void	RenderingServer::mesh_add_arrays_surface(RID p_mesh, int64_t p_primitive, uint64_t p_format, const PackedVector3Array &p_positions,
				int64_t p_index_count)
	{
		// For surfaces described by positions instead of packed bytes. The positions are kept as
		// they come, the vertex count follows from them, and neither format nor counts are
		// checked, unlike in mesh_add_surface. The byte arrays are not filled.
		const int64_t	p_vertex_count = p_positions.size();
		SurfaceRecord	surface;
		surface.primitive = p_primitive;
		surface.format = p_format;
		surface.vertex_count = p_vertex_count;
		surface.positions = p_positions;
		surface.index_count = p_index_count;
		// The description gets the basic entries, so that mesh_get_surface has them to return for
		// this kind of surface too.
		surface.description[Variant("primitive")] = Variant(p_primitive);
		surface.description[Variant("format")] = Variant(static_cast<int64_t>(p_format));
		surface.description[Variant("vertex_count")] = Variant(p_vertex_count);
		surface.description[Variant("index_count")] = Variant(p_index_count);
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Meshes.find(p_mesh.id);
		if (it != m_Meshes.end())
			it->second.surfaces.push_back(surface);
	}

	// An unknown mesh or an index out of range is ignored without a report.
	void	RenderingServer::mesh_surface_set_material(RID p_mesh, int64_t p_surface, RID p_material)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Meshes.find(p_mesh.id);
		if (it != m_Meshes.end() && p_surface >= 0 && p_surface < static_cast<int64_t>(it->second.surfaces.size()))
			it->second.surfaces[static_cast<size_t>(p_surface)].material = p_material;
	}

	int64_t	RenderingServer::mesh_surface_get_format_index_stride(int64_t p_format, int64_t p_vertex_count) const
	{
		return index_stride(p_vertex_count);
	}

	int64_t	RenderingServer::mesh_surface_get_format_vertex_stride(int64_t p_format, int64_t p_vertex_count) const
	{
		return vertex_stride(static_cast<uint64_t>(p_format));
	}

	int64_t	RenderingServer::mesh_surface_get_format_normal_tangent_stride(int64_t p_format, int64_t p_vertex_count) const
	{
		return normal_tangent_stride(static_cast<uint64_t>(p_format));
	}

	int64_t	RenderingServer::mesh_surface_get_format_attribute_stride(int64_t p_format, int64_t p_vertex_count) const
	{
		return attribute_stride(static_cast<uint64_t>(p_format));
	}

	// Checks the whole description before touching the mesh, so a refused surface leaves the mesh
	// as it was. The order is keys and types, format, counts, array sizes, and the mesh itself
	// last, when the lock is taken.
	void	RenderingServer::mesh_add_surface(RID p_mesh, const Dictionary &p_surface)
	{
		log_call("mesh_add_surface");
		SurfaceRecord	s;
		// Keeps all entries, also those not read here, so that mesh_get_surface can give them
		// back.
		s.description = p_surface.duplicate();
		int64_t	format = 0;
		// Stops at the first key that fails, so one bad description yields one error. The last
		// argument says whether the key is required.
		if (!read_key(p_surface, "format", format, true) || !read_key(p_surface, "primitive", s.primitive, true)
				|| !read_key(p_surface, "vertex_count", s.vertex_count, true) || !read_key(p_surface, "vertex_data", s.vertex_data, true)
				|| !read_key(p_surface, "attribute_data", s.attribute_data, false) || !read_key(p_surface, "index_data", s.index_data, false)
				|| !read_key(p_surface, "index_count", s.index_count, false) || !read_key(p_surface, "aabb", s.aabb, false)
				|| !read_key(p_surface, "material", s.material, false))
			return;
		s.format = static_cast<uint64_t>(format);
		if (const Variant *uv_scale = p_surface.find(Variant("uv_scale")))
			s.uv_scale = *uv_scale;
		// Tested before the strides are used, since the byte layout below holds for this version
		// only.
		if (format_version(s.format) != kFormatVersion2)
		{
			STANDIN_ERROR("Surface format version field is " + std::to_string(format_version(s.format))
					+ ": the stand-in takes format version 2 (field value 1) only.");
			return;
		}
		if ((s.format & kUnsupportedFormat) || !(s.format & ARRAY_FORMAT_VERTEX))
		{
			STANDIN_ERROR("Surface format " + std::to_string(s.format) + " uses arrays the stand-in does not lay out.");
			return;
		}
		if (s.vertex_count <= 0 || s.primitive < 0 || s.primitive > 4)
		{
			STANDIN_ERROR("Condition \"p_surface.vertex_count <= 0 || primitive out of range\" is true.");
			return;
		}
		const bool	indexed = (s.format & ARRAY_FORMAT_INDEX) != 0;
		// For 100 vertices with position, normal and tangent, vertex_data must hold 100 * (12 + 8)
		// = 2000 bytes; 300 indices into them need 600 bytes. A surface without the index flag
		// must bring no index bytes at all.
		if (!check_size("vertex_data", s.vertex_data.size(), s.vertex_count * (vertex_stride(s.format) + normal_tangent_stride(s.format)))
				|| !check_size("attribute_data", s.attribute_data.size(), s.vertex_count * attribute_stride(s.format))
				|| !check_size("index_data", s.index_data.size(), indexed ? s.index_count * index_stride(s.vertex_count) : 0))
			return;
		// A count of 0 with empty index data passes the size check, so it has to be caught here.
		if (indexed && s.index_count <= 0)
		{
			STANDIN_ERROR("Condition \"p_surface.index_count == 0\" is true.");
			return;
		}
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Meshes.find(p_mesh.id);
		if (it == m_Meshes.end())
		{
			STANDIN_ERROR("Parameter \"mesh\" is null.");
			return;
		}
		it->second.surfaces.push_back(std::move(s));
	}

	Dictionary	RenderingServer::mesh_get_surface(RID p_mesh, int64_t p_surface)
	{
		log_call("mesh_get_surface");
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Meshes.find(p_mesh.id);
		if (it == m_Meshes.end() || p_surface < 0 || p_surface >= static_cast<int64_t>(it->second.surfaces.size()))
		{
			STANDIN_ERROR("Index p_surface = " + std::to_string(p_surface) + " is out of bounds, or the mesh is unknown.");
			return Dictionary();
		}
		const SurfaceRecord	&s = it->second.surfaces[static_cast<size_t>(p_surface)];
		// Starts from the original description and overwrites the entries held as fields. This
		// matters for the arrays: update_region changes the fields and not the description, so the
		// caller sees the bytes as last updated.
		Dictionary	d = s.description.duplicate();
		d[Variant("primitive")] = Variant(s.primitive);
		d[Variant("format")] = Variant(static_cast<int64_t>(s.format));
		d[Variant("vertex_data")] = Variant(s.vertex_data);
		d[Variant("attribute_data")] = Variant(s.attribute_data);
		d[Variant("index_data")] = Variant(s.index_data);
		d[Variant("material")] = Variant(s.material);
		return d;
	}

	// Common body of the three region updates. It overwrites bytes in place and never resizes an
	// array, so offset and length must fit what mesh_add_surface stored.
	void	RenderingServer::update_region(Region p_region, RID p_mesh, int64_t p_surface, int64_t p_offset, const PackedByteArray &p_data)
	{
		// Indexed by the Region value, so the names must stay in the order of that enum.
		static const char	*const kNames[] = { "mesh_surface_update_index_region", "mesh_surface_update_vertex_region",
			"mesh_surface_update_attribute_region" };
		log_call(kNames[p_region]);
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Meshes.find(p_mesh.id);
		if (it == m_Meshes.end() || p_surface < 0 || p_surface >= static_cast<int64_t>(it->second.surfaces.size()))
		{
			STANDIN_ERROR(std::string(kNames[p_region]) + ": unknown mesh or surface " + std::to_string(p_surface) + ".");
			return;
		}
		SurfaceRecord	&s = it->second.surfaces[static_cast<size_t>(p_surface)];
		PackedByteArray	&target = p_region == INDEX_REGION ? s.index_data : p_region == VERTEX_REGION ? s.vertex_data : s.attribute_data;
		const int64_t	size = p_data.size();
		// With 56 bytes in the array, 16 bytes at offset 40 just fit and at 41 are refused.
		// Nothing is written in that case.
		if (p_offset < 0 || p_offset + size > target.size())
		{
			STANDIN_ERROR("Condition \"p_offset + data_size > buffer_size\" is true: " + std::string(kNames[p_region]) + " at "
					+ std::to_string(p_offset) + " of " + std::to_string(size) + " bytes, the array holds " + std::to_string(target.size()) + ".");
			return;
		}
		if (size)
			std::memcpy(target.ptrw() + p_offset, p_data.ptr(), static_cast<size_t>(size));
		// Only updates that were carried out are recorded, those of zero bytes included.
		it->second.updates.push_back({ p_region == INDEX_REGION ? RegionUpdate::INDEX
				: p_region == VERTEX_REGION ? RegionUpdate::VERTEX : RegionUpdate::ATTRIBUTE, p_surface, p_offset, size });
	}

	void	RenderingServer::mesh_surface_update_index_region(RID p_mesh, int64_t p_surface, int64_t p_offset, const PackedByteArray &p_data)
	{
		update_region(INDEX_REGION, p_mesh, p_surface, p_offset, p_data);
	}

	void	RenderingServer::mesh_surface_update_vertex_region(RID p_mesh, int64_t p_surface, int64_t p_offset, const PackedByteArray &p_data)
	{
		update_region(VERTEX_REGION, p_mesh, p_surface, p_offset, p_data);
	}

	void	RenderingServer::mesh_surface_update_attribute_region(RID p_mesh, int64_t p_surface, int64_t p_offset, const PackedByteArray &p_data)
	{
		update_region(ATTRIBUTE_REGION, p_mesh, p_surface, p_offset, p_data);
	}

	// ---- Instances ----------------------------------------------------------------

	RID	RenderingServer::instance_create()
	{
		log_call("instance_create");
		const RID	rid = allocate_rid();
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Instances[rid.id];
		return rid;
	}

	// Finds the record or reports under the caller's name and returns null. The pointer leads into
	// m_Instances, so m_Lock must be held for the call and for as long as the pointer is used.
	InstanceRecord	*RenderingServer::instance(RID p_instance, const char *p_function)
	{
		const auto	it = m_Instances.find(p_instance.id);
		if (it != m_Instances.end())
			return &it->second;
		report_error(p_function, __FILE__, __LINE__, "Parameter \"instance\" is null.");
		return nullptr;
	}

	void	RenderingServer::instance_set_base(RID p_instance, RID p_base)
	{
		log_call("instance_set_base");
		std::lock_guard<std::mutex>	guard(m_Lock);
		// An instance can show a mesh or a multimesh. An invalid id skips the check and so
		// detaches the present base.
		if (p_base.is_valid() && !m_Meshes.count(p_base.id) && !m_MultiMeshes.count(p_base.id))
		{
			STANDIN_ERROR("Invalid instance base " + std::to_string(p_base.id) + ".");
			return;
		}
		if (InstanceRecord *record = instance(p_instance, "instance_set_base"))
			record->base = p_base;
	}

	void	RenderingServer::instance_set_scenario(RID p_instance, RID p_scenario)
	{
		log_call("instance_set_scenario");
		std::lock_guard<std::mutex>	guard(m_Lock);
		// As with the base, an invalid id is accepted and takes the instance out of its scenario.
		if (p_scenario.is_valid() && !m_Scenarios.count(p_scenario.id))
		{
			STANDIN_ERROR("Parameter \"scenario\" is null.");
			return;
		}
		if (InstanceRecord *record = instance(p_instance, "instance_set_scenario"))
			record->scenario = p_scenario;
	}

	void	RenderingServer::instance_geometry_set_cast_shadows_setting(RID p_instance, int64_t p_setting)
	{
		log_call("instance_geometry_set_cast_shadows_setting");
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (p_setting < 0 || p_setting > 3)
		{
			STANDIN_ERROR("Invalid shadow casting setting " + std::to_string(p_setting) + ".");
			return;
		}
		if (InstanceRecord *record = instance(p_instance, "instance_geometry_set_cast_shadows_setting"))
			record->cast_shadows = p_setting;
	}

	void	RenderingServer::instance_set_pivot_data(RID p_instance, double p_sorting_offset, bool p_use_aabb_center)
	{
		log_call("instance_set_pivot_data");
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (InstanceRecord *record = instance(p_instance, "instance_set_pivot_data"))
		{
			// This flag matters beyond the record: transparent_order leaves out instances whose
			// pivot data was never set.
			record->has_pivot = true;
			record->pivot_sorting_offset = p_sorting_offset;
			record->pivot_use_aabb_center = p_use_aabb_center;
		}
	}

	void	RenderingServer::instance_geometry_set_shader_parameter(RID p_instance, const StringName &p_parameter, const Variant &p_value)
	{
		log_call("instance_geometry_set_shader_parameter");
		std::lock_guard<std::mutex>	guard(m_Lock);
		InstanceRecord	*record = instance(p_instance, "instance_geometry_set_shader_parameter");
		if (!record)
			return;
		// Parameters are kept as a list searched by name. Setting one again replaces its value in
		// place, so each name occurs once and keeps its first position.
		for (auto &entry : record->shader_parameters)
		{
			if (entry.first == p_parameter)
			{
				entry.second = p_value;
				return;
			}
		}
		record->shader_parameters.emplace_back(p_parameter, p_value);
	}

	// ---- Multimeshes ----------------------------------------------------------------

	RID	RenderingServer::multimesh_create()
	{
		log_call("multimesh_create");
		const RID	rid = allocate_rid();
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_MultiMeshes[rid.id];
		return rid;
	}

	// Works in three stages: the new layout is stored under the lock, the old buffer is freed and
	// a new one made without it, then the lock is taken again to attach the new buffer.
	void	RenderingServer::multimesh_allocate_data(RID p_multimesh, int64_t p_instances, int64_t p_transform_format, bool p_colors,
				bool p_custom_data, bool p_use_indirect)
	{
		log_call("multimesh_allocate_data");
		if (p_instances < 0 || p_transform_format < 0 || p_transform_format > 1)
		{
			STANDIN_ERROR("Condition \"p_instances < 0 || transform format out of range\" is true.");
			return;
		}
		// Floats per instance: a 3D transform is 12 (rows of the basis, each
		// with its origin component), a 2D one 8; colours and custom data 4 each.
		const int64_t	floats = (p_transform_format == 1 ? 12 : 8) + (p_colors ? 4 : 0) + (p_custom_data ? 4 : 0);
		RID				old;
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			MultiMeshRecord	*record = multimesh(p_multimesh, "multimesh_allocate_data");
			if (!record)
				return;
			MultiMeshRecord	&m = *record;
			// The engine keeps a multimesh whose layout does not change.
			if (m.instances == p_instances && m.transform_format == p_transform_format && m.colors == p_colors && m.custom_data == p_custom_data
					&& m.indirect == p_use_indirect && m.buffer.is_valid() == (p_instances != 0))
				return;
			m.instances = p_instances;
			m.transform_format = p_transform_format;
			m.colors = p_colors;
			m.custom_data = p_custom_data;
			m.indirect = p_use_indirect;
			// Lowers the visible count to the new capacity: 50 visible becomes 20 if only 20
			// instances remain. A value of -1 is below any capacity and stays.
			m.visible_instances = m.visible_instances < p_instances ? m.visible_instances : p_instances;
			old = m.buffer;
			// Cleared before the lock is let go, so no other thread can obtain the id of a buffer
			// about to be freed.
			m.buffer = RID();
		}
		// Any other layout: the buffer is freed and a new one made.
		if (old.is_valid())
			m_Device->release(old);
		if (p_instances == 0)
			return;
		// Four bytes per float: 10 instances with a 3D transform and colours have 16 floats each,
		// so 640 bytes.
		const RID	buffer = m_Device->buffer_create(p_instances * floats * 4);
		std::lock_guard<std::mutex>	guard(m_Lock);
		// Looked up afresh, as the multimesh may have been freed while the lock was open.
		if (MultiMeshRecord *record = multimesh(p_multimesh, "multimesh_allocate_data"))
		{
			record->buffer = buffer;
			++record->allocations;
		}
	}

	// The same contract as instance(): m_Lock held by the caller, an error and null for an unknown
	// id.
	MultiMeshRecord	*RenderingServer::multimesh(RID p_multimesh, const char *p_function)
	{
		const auto	it = m_MultiMeshes.find(p_multimesh.id);
		if (it != m_MultiMeshes.end())
			return &it->second;
		report_error(p_function, __FILE__, __LINE__, "Parameter \"multimesh\" is null.");
		return nullptr;
	}

	void	RenderingServer::multimesh_set_mesh(RID p_multimesh, RID p_mesh)
	{
		log_call("multimesh_set_mesh");
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (p_mesh.is_valid() && !m_Meshes.count(p_mesh.id))
		{
			STANDIN_ERROR("Parameter \"mesh\" is null.");
			return;
		}
		if (MultiMeshRecord *record = multimesh(p_multimesh, "multimesh_set_mesh"))
			record->mesh = p_mesh;
	}

	void	RenderingServer::multimesh_set_custom_aabb(RID p_multimesh, const AABB &p_aabb)
	{
		log_call("multimesh_set_custom_aabb");
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (MultiMeshRecord *record = multimesh(p_multimesh, "multimesh_set_custom_aabb"))
		{
			record->has_custom_aabb = true;
			record->custom_aabb = p_aabb;
		}
	}

	void	RenderingServer::multimesh_set_visible_instances(RID p_multimesh, int64_t p_visible)
	{
		log_call("multimesh_set_visible_instances");
		std::lock_guard<std::mutex>	guard(m_Lock);
		MultiMeshRecord	*record = multimesh(p_multimesh, "multimesh_set_visible_instances");
		if (!record)
			return;
		// -1 is allowed besides 0 up to the allocated count, so the instances have to be allocated
		// before a visible count above 0 is set.
		if (p_visible < -1 || p_visible > record->instances)
		{
			STANDIN_ERROR("Condition \"p_visible < -1 || p_visible > multimesh->instances\" is true.");
			return;
		}
		record->visible_instances = p_visible;
	}

	RID	RenderingServer::multimesh_get_buffer_rd_rid(RID p_multimesh)
	{
		log_call("multimesh_get_buffer_rd_rid");
		std::lock_guard<std::mutex>	guard(m_Lock);
		const MultiMeshRecord	*record = multimesh(p_multimesh, "multimesh_get_buffer_rd_rid");
		// Also invalid for a known multimesh that has no instances allocated.
		return record ? record->buffer : RID();
	}

	// ---- Scenarios, textures, materials, freeing --------------------------------------

	RID	RenderingServer::scenario_create()
	{
		const RID	rid = allocate_rid();
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Scenarios.insert(rid.id);
		return rid;
	}

	RID	RenderingServer::texture_create(const Ref<Image> &p_image)
	{
		const RID	rid = allocate_rid();
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Textures[rid.id] = p_image;
		return rid;
	}

	Ref<Image>	RenderingServer::texture_2d_get(RID p_texture)
	{
		Threads::count_call("RenderingServer::texture_2d_get");
		log_call("texture_2d_get");
		// The lock covers only the lookup. Holding a reference keeps the image alive, so the
		// pixels can be copied after the lock is released.
		Ref<Image>	image;
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			const auto	it = m_Textures.find(p_texture.id);
			if (it == m_Textures.end())
			{
				STANDIN_ERROR("Parameter \"tex\" is null.");
				return Ref<Image>();
			}
			image = it->second;
		}
		// The image read back is a new one, as from the GPU.
		return image.is_valid() ? image->copy() : Ref<Image>(create<Image>());
	}

	RID	RenderingServer::material_create(const Object *p_material)
	{
		const RID	rid = allocate_rid();
		std::lock_guard<std::mutex>	guard(m_Lock);
		// Stores the object's instance id and not a pointer, so the entry neither keeps the
		// material alive nor dangles once it is gone. The argument must not be null.
		m_Materials[rid.id] = p_material->get_instance_id();
		return rid;
	}

	void	RenderingServer::material_free(RID p_material)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Materials.erase(p_material.id);
	}

	Object	*RenderingServer::material_object(RID p_material) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Materials.find(p_material.id);
		// Null for an unknown id, and also when the material object no longer exists.
		return it == m_Materials.end() ? nullptr : ObjectDB::get_instance(it->second);
	}

	// Quiet counterpart of free_rid for meshes, textures and scenarios: no log entry, no error for
	// an unknown id, and nothing added to the list that was_freed reads.
	void	RenderingServer::release(RID p_rid)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Meshes.erase(p_rid.id);
		m_Textures.erase(p_rid.id);
		m_Scenarios.erase(p_rid.id);
	}

	void	RenderingServer::free_rid(RID p_rid)
	{
		log_call("free_rid");
		RID	buffer;
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			// Trying every map is fine because ids are unique across them. The sum evaluates each
			// erase, with no short circuit.
			bool	found = m_Meshes.erase(p_rid.id) + m_Instances.erase(p_rid.id) + m_Textures.erase(p_rid.id) + m_Scenarios.erase(p_rid.id) > 0;
			const auto	multimesh = m_MultiMeshes.find(p_rid.id);
			if (multimesh != m_MultiMeshes.end())
			{
				// The buffer's id is saved before its record goes, since the multimesh owns the
				// buffer and it must be freed as well.
				buffer = multimesh->second.buffer;
				m_MultiMeshes.erase(multimesh);
				found = true;
			}
			if (!found)
			{
				STANDIN_ERROR("Attempted to free invalid ID: " + std::to_string(p_rid.id));
				return;
			}
			m_Freed.insert(p_rid.id);
		}
		// Done outside the block that holds m_Lock, as the device's release ends in note_freed.
		// The buffer's id thereby counts as freed too.
		if (buffer.is_valid())
			m_Device->release(buffer);
	}

	void	RenderingServer::note_freed(RID p_rid)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Freed.insert(p_rid.id);
	}

	bool	RenderingServer::was_freed(RID p_rid) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_Freed.count(p_rid.id) != 0;
	}

	// Gives a copy taken under the lock, or nothing for an unknown id, so a caller can compare
	// states before and after a change.
	std::optional<MeshRecord>	RenderingServer::mesh_record(RID p_mesh) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Meshes.find(p_mesh.id);
		return it == m_Meshes.end() ? std::nullopt : std::optional<MeshRecord>(it->second);
	}

	std::optional<InstanceRecord>	RenderingServer::instance_record(RID p_instance) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_Instances.find(p_instance.id);
		return it == m_Instances.end() ? std::nullopt : std::optional<InstanceRecord>(it->second);
	}

	std::vector<RID>	RenderingServer::instances_in(RID p_scenario) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		std::vector<RID>			out;
		for (const auto &[id, record] : m_Instances)
			if (p_scenario.is_valid() && record.scenario == p_scenario)
				out.push_back(RID{ id });
		return out;
	}

	// Lists the scenario's instances with pivot data in drawing order: lower material priority
	// first, and within a priority from far to near.
	std::vector<RID>	RenderingServer::transparent_order(RID p_scenario, const Transform3D &p_camera) const
	{
		struct Drawn
		{
			RID		rid;
			int64_t	priority = 0;
			double	depth = 0;
		};
		// The camera looks along its -z axis (the basis' third column, negated).
		const Basis		&b = p_camera.basis;
		const double	forward[3] = { -b.rows[0].z, -b.rows[1].z, -b.rows[2].z };
		std::vector<Drawn>	drawn;
		std::lock_guard<std::mutex>	guard(m_Lock);
		for (const auto &[id, record] : m_Instances)
		{
			if (!p_scenario.is_valid() || record.scenario != p_scenario || !record.has_pivot)
				continue;
			const AABB	*box = nullptr;
			RID			mesh = record.base;
			if (const auto multimesh = m_MultiMeshes.find(record.base.id); multimesh != m_MultiMeshes.end())
			{
				// A multimesh's own custom box goes before that of the mesh it shows; the mesh's
				// box is the fallback.
				box = multimesh->second.has_custom_aabb ? &multimesh->second.custom_aabb : nullptr;
				mesh = multimesh->second.mesh;
			}
			const auto	meshRecord = m_Meshes.find(mesh.id);
			if (box == nullptr && meshRecord != m_Meshes.end() && meshRecord->second.has_custom_aabb)
				box = &meshRecord->second.custom_aabb;
			Vector3	centre;
			// The box is used as it stands, with no instance transform applied. Without a box, or
			// with the centre switched off, the default-constructed centre remains.
			if (box != nullptr && record.pivot_use_aabb_center)
				centre = { box->position.x + 0.5f * box->size.x, box->position.y + 0.5f * box->size.y, box->position.z + 0.5f * box->size.z };
			Drawn	d;
			d.rid = RID{ id };
			if (meshRecord != m_Meshes.end() && !meshRecord->second.surfaces.empty())
			{
				// Only the first surface's material decides. With no surface, no material or a
				// material that is gone, the priority stays 0.
				const auto	material = m_Materials.find(meshRecord->second.surfaces[0].material.id);
				const Object	*object = material != m_Materials.end() ? ObjectDB::get_instance(material->second) : nullptr;
				if (object && object->is_class(StringName("Material")))
					d.priority = static_cast<const Material *>(object)->render_priority();
			}
			const double	offset[3] = { double(centre.x) - p_camera.origin.x, double(centre.y) - p_camera.origin.y, double(centre.z) - p_camera.origin.z };
			// Distance along the view direction less the sorting offset. For an unrotated camera
			// at the origin, a centre at z = -10 lies 10 ahead; an offset of 2 makes it 8, so it
			// is drawn after, and thus over, one at 9.
			d.depth = offset[0] * forward[0] + offset[1] * forward[1] + offset[2] * forward[2] - record.pivot_sorting_offset;
			drawn.push_back(d);
		}
		// The stable sort keeps instances of equal priority and depth in the order in which
		// m_Instances was walked.
		std::stable_sort(drawn.begin(), drawn.end(), [](const Drawn &a, const Drawn &b) {
			return a.priority != b.priority ? a.priority < b.priority : a.depth > b.depth;
		});
		std::vector<RID>	out;
		for (const Drawn &d : drawn)
			out.push_back(d.rid);
		return out;
	}

	std::optional<MultiMeshRecord>	RenderingServer::multimesh_record(RID p_multimesh) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		const auto	it = m_MultiMeshes.find(p_multimesh.id);
		return it == m_MultiMeshes.end() ? std::nullopt : std::optional<MultiMeshRecord>(it->second);
	}

	std::optional<MeshRecord>		Recorder::mesh(RID p_mesh) { return RenderingServer::get()->mesh_record(p_mesh); }
	std::optional<InstanceRecord>	Recorder::instance(RID p_instance) { return RenderingServer::get()->instance_record(p_instance); }
	std::vector<RID>				Recorder::instances_in(RID p_scenario) { return RenderingServer::get()->instances_in(p_scenario); }
	std::vector<RID>				Recorder::transparent_order(RID p_scenario, const Transform3D &p_camera) { return RenderingServer::get()->transparent_order(p_scenario, p_camera); }
	std::optional<MultiMeshRecord>	Recorder::multimesh(RID p_multimesh) { return RenderingServer::get()->multimesh_record(p_multimesh); }
	// Goes through get_rendering_device(), so the device must be enabled when this or
	// device_buffer is called.
	std::optional<DeviceTexture>	Recorder::device_texture(RID p_texture) { return RenderingServer::get()->get_rendering_device()->texture_record(p_texture); }
	std::optional<DeviceBuffer>		Recorder::device_buffer(RID p_buffer) { return RenderingServer::get()->get_rendering_device()->buffer_record(p_buffer); }
	bool							Recorder::freed(RID p_rid) { return RenderingServer::get()->was_freed(p_rid); }
	Object							*Recorder::material(RID p_material) { return RenderingServer::get()->material_object(p_material); }
	std::vector<ServerCall>			Recorder::server_calls() { return RenderingServer::get()->calls(); }
	void							Recorder::clear_server_calls() { RenderingServer::get()->clear_calls(); }
}
