// QWManager: the one scene node that drives the Flarewisp runtime from
// Godot's main loop, also the engine singleton "QWManager".
//
// The extension entry creates it and calls integrate: the highest process
// priority (it processes after every other node), the engine singleton, the
// plug-in's start-up and the four project settings; exactly one deferred
// call later it is the first child of the root, processing, with the root
// world's physics space handed to the particle scene. A failed start-up
// unregisters the engine singleton again and leaves the node out of the tree.
//
// Each frame, on the main thread: the viewport's current 3D camera (the
// editor's first 3D viewport in the editor; none: nothing this frame), its
// inverted transform and projection into the plug-in's update, the render
// queued on the render thread (_render: the viewport's world's scenario into
// the plug-in's render), then the audio refresh. Leaving the tree
// unregisters the singleton and shuts the plug-in's objects down.
//
// Only the integrated manager (QWManager::singleton) does any of this: a
// second QWManager made by other means does nothing in _process and
// _exit_tree, and reports itself when destroyed while the first lives. A
// manager deleted before it ever left the tree still takes its engine
// singleton name with it.
#pragma once

#include "kr_locks.h"

#include <godot/classes/node.hpp>
#include <godot/variant/callable.hpp>

namespace godot
{
	class Viewport;
}

namespace Flarewisp
{
	class QWManager : public godot::Node
	{
		GDCLASS(QWManager, godot::Node)

	public:
		static constexpr int32_t	kProcessPriority = 2147483647;

		QWManager() = default;
		~QWManager() override;

		// Once, by the extension entry, on the node it created.
		void	integrate();

		void	_process(double delta) override;
		void	_exit_tree() override;

		// Bound: run directly or deferred.
		void	_integrate_into_engine(bool in_editor);
		void	_integrate_into_scene_tree();
		// Bound: on the render thread.
		void	_render();

		static QWManager	*singleton;

	protected:
		static void	_bind_methods();

	private:
		void	register_project_settings();
		static void	add_project_setting(godot::Variant::Type type, const godot::String &name, uint32_t hint, const godot::String &hint_string,
										const godot::Variant &default_value, bool restart_if_changed, bool internal);
		godot::Viewport	*_get_viewport() const;
		void	_update_audio_buffers();

		CCriticalSection	audio_lock;		// guards the audio buffers against the runtime's workers
		bool				in_editor = false;
		bool				registered_singleton = false;	// "QWManager" names this node
		godot::Callable		render_callable;
	};
}
