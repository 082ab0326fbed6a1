// The threads Godot gives the plug-in's work to.
//
// QWMainThread: whether the caller is Godot's main thread, where its scene
// tree, its importers and its resource loads from the plug-in run.
//
// QWRenderThread: what may run where on Godot's render thread. Godot
// renders on its main thread unless the project asks for a separate render
// thread ("rendering/driver/threads/thread_model"). Its RenderingDevice
// answers only on the render thread: a texture or buffer made, updated or
// freed from any other thread is refused with an error. The plug-in's
// device objects (the batch drawers' and renderer caches' storage buffers,
// the MultiMesh buffers) are therefore created and updated in the render
// thread's draw steps only; this module carries what other threads must
// hand over to it.
//
// Any thread; no state of its own beyond Godot's queue.
#pragma once

#include <godot/variant/rid.hpp>

namespace Flarewisp
{
	namespace QWMainThread
	{
		// False before Godot's OS exists.
		bool	is_current();
	}

	namespace QWRenderThread
	{
		// Frees a RenderingDevice object: at once on the render thread, else
		// queued there (a buffer going with a renderer cache that a worker
		// destroys, or with the renderer at shutdown).
		void	free_device_rid(const godot::RID &rid);
		// Returns once the render thread has run what was queued before, so
		// that nothing queued outlives the plug-in; at once on the render thread.
		void	sync();
	}
}
