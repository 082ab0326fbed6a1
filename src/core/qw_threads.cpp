/*
 * Tells whether the caller is on the main thread and carries device work over to the render
 * thread. A RID to free crosses as a plain 64-bit integer bound into a callable, and
 * _FreeOnDevice, which runs on the render thread on either path, rebuilds it.
 */
#include "qw_threads.h"

#include <cstring>

#include <godot/classes/os.hpp>
#include <godot/classes/rendering_device.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/variant/callable_method_pointer.hpp>

namespace Flarewisp
{
	namespace
	{
		// A RID is the engine's 64-bit id: it crosses the queue as those bytes.
		static_assert(sizeof(godot::RID) == sizeof(uint64_t));

		void	_FreeOnDevice(uint64_t id)
		{
			godot::RID	rid;
			std::memcpy(rid._native_ptr(), &id, sizeof(id));
			// Looked up when the free runs, not when it is queued; with no server or no device by
			// then, the id is dropped.
			godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
			if (godot::RenderingDevice *device = server != nullptr ? server->get_rendering_device() : nullptr)
				device->free_rid(rid);
		}
	}

	bool	QWMainThread::is_current()
	{
		const godot::OS	*os = godot::OS::get_singleton();
		return os != nullptr && os->get_thread_caller_id() == os->get_main_thread_id();
	}

	void	QWRenderThread::free_device_rid(const godot::RID &rid)
	{
		if (!rid.is_valid())
			return;
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		if (server == nullptr)
			return;
		uint64_t	id = 0;
		std::memcpy(&id, rid._native_ptr(), sizeof(id));
		if (server->is_on_render_thread())
			_FreeOnDevice(id);
		else
			server->call_on_render_thread(godot::callable_static(&_FreeOnDevice, id));
	}

	void	QWRenderThread::sync()
	{
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		if (server != nullptr && !server->is_on_render_thread())
			server->force_sync();
	}
}
