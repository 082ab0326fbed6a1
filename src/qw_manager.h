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
// Each frame, on the main thread: the viewport and camera (below; none:
// nothing this frame), the camera's inverted transform and projection into
// the plug-in's update, the viewport's world's scenario kept for the render
// queued on the render thread (_render, which touches no node: Godot's
// nodes answer only on the main thread), then the audio refresh. Leaving
// the tree unregisters the singleton and shuts the plug-in's objects down.
//
// Which viewport and camera: in the editor, the editor's first 3D viewport
// and its camera. In a game, the viewport most emitters are in (the scene's
// QWEmitterViewports; the node's own viewport while there is none), whose
// world is simulated and drawn (its scenario, its physics space), facing
// that viewport's current camera or, when it has none, the current camera
// of another viewport that shows the same world (the first found). While
// none is found the search looks each frame at the tree's viewports only:
// one walk of the tree when it starts, then the viewports the tree's
// "node_added" tells of, so that a camera is used the frame after it shows.
// Emitters with no camera on their world are said once, with a warning.
//
// Only the integrated manager (QWManager::singleton) does any of this: a
// second QWManager made by other means does nothing in _process and
// _exit_tree, and reports itself when destroyed while the first lives. A
// manager deleted before it ever left the tree still takes its engine
// singleton name with it.
//
// Audio: after each frame's update, _update_audio_buffers asks every audio
// sampler (QWAttributeSamplerAudio) for 1024 fresh values and keeps, per
// channel group, a waveform or a spectrum (Hann-windowed FFT magnitudes) as
// a pyramid of 11 levels (1024 values down to 1, each level framed by two
// guard values that repeat its ends). The runtime's audio samplers read them
// on worker threads through the scene's audio queries.
//
// Each channel group keeps two copies: the refresh writes the `next` one,
// and publish_audio_buffers (the scene, before each update) swaps it in, so
// the levels an update reads never change or go away under it, even when a
// refresh runs while an update does. A waveform group no sampler filled is
// dropped at the next publish; a spectrum group stays, unfilled.
#pragma once

#include "kr_locks.h"
#include "kr_memoryviews.h"
#include "kr_types.h"

#include <godot/classes/node.hpp>
#include <godot/classes/ref.hpp>
#include <godot/templates/hash_map.hpp>
#include <godot/templates/local_vector.hpp>
#include <godot/variant/callable.hpp>

namespace godot
{
	class Camera3D;
	class Viewport;
	class Window;
	class World3D;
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

		static constexpr uint32_t	kAudioBaseCount = 1024;
		static constexpr uint32_t	kAudioLevelCount = 11;
		static constexpr uint32_t	kAudioBufferFloats = 2091;

		// One pyramid: `levels[i]` points at the first guard of level i in `data`.
		struct AudioBuffer
		{
			float							*data = nullptr;
			godot::LocalVector<const float *>	levels;
			bool							filled = false;
			bool							cleared = false;
		};

		// Worker threads, during an update: the published levels of a group
		// (11 pointers, base count 1024), or an empty view and 0. The lock is
		// held for the look-up only.
		Flarewisp::TMemoryView<const float * const>	get_audio_waveform(uint32_t channel_group_id, uint32_t &out_base_count);
		Flarewisp::TMemoryView<const float * const>	get_audio_spectrum(uint32_t channel_group_id, uint32_t &out_base_count);
		// Main thread, while no update runs: the latest refresh becomes what
		// the queries answer; the groups it dropped are freed.
		void	publish_audio_buffers();
		// Main thread, by _process after the update; any time for tests.
		void	_update_audio_buffers();

		// Levels 1 to 10 and every guard, from level 0's 1024 values at
		// data[2..1025]; `levels` takes the 11 level pointers.
		static void	build_audio_pyramid(float *data, godot::LocalVector<const float *> &levels);
		// In place over 1024 samples: the magnitudes of bins 0 to 511 of the
		// Hann-windowed block, over N/2, each written twice. `scratch` holds
		// kAudioScratchFloats, its tables written once by audio_spectrum_tables.
		static constexpr uint32_t	kAudioScratchFloats = 5 * kAudioBaseCount;
		static void	audio_spectrum_tables(float *scratch);
		static void	audio_spectrum(float *samples, float *scratch);

	protected:
		static void	_bind_methods();

	private:
		void	register_project_settings();
		static void	add_project_setting(godot::Variant::Type type, const godot::String &name, uint32_t hint, const godot::String &hint_string,
										const godot::Variant &default_value, bool restart_if_changed, bool internal);
		godot::Viewport	*_get_viewport() const;
		godot::Camera3D	*_find_camera(godot::Viewport *vp);
		// Starts the camera search's watch of the tree (its viewports gathered,
		// "node_added" connected) or ends it (both let go).
		void	_watch_tree(bool watch);
		// "node_added", while the search runs: a viewport joins the search.
		void	_node_added(godot::Node *node);
		// The scene tree's root window, or null before there is one.
		godot::Window	*get_tree_root() const;
		// The world's physics space into the scene, when it is another world.
		void	_use_world(const godot::Ref<godot::World3D> &world);

		struct AudioEntry
		{
			AudioBuffer	*live = nullptr;	// what the queries answer with
			AudioBuffer	*next = nullptr;	// what the refresh writes
			bool		pending = false;	// refreshed since the last publish
			bool		drop = false;		// no sampler filled it: removed at publish
		};
		typedef godot::HashMap<uint32_t, AudioEntry>	AudioMap;

		template<class L>
		void	_refresh_audio_map(AudioMap &map, const L &samplers, bool spectrum);
		static Flarewisp::TMemoryView<const float * const>	_find_audio(const AudioMap &map, uint32_t id, uint32_t &out_base_count);
		static void	_publish_audio_map(AudioMap &map);
		static void	_free_audio_map(AudioMap &map);
		void	_free_audio();

		AudioMap			waveform_buffers;
		AudioMap			spectrum_buffers;
		float				*spectrum_scratch = nullptr;

		CCriticalSection	audio_lock;		// guards the audio buffers against the runtime's workers

		bool				in_editor = false;
		bool				registered_singleton = false;	// "QWManager" names this node
		bool				warned_no_camera = false;
		bool				watching_tree = false;		// the camera search runs, "node_added" connected
		godot::LocalVector<uint64_t>	camera_viewports;	// the viewports it looks at (instance ids)
		uint64_t			camera_viewport_id = 0;		// the other viewport whose camera was found
		uint64_t			physics_world_id = 0;		// the world whose space the scene queries
		uint64_t			render_scenario = 0;		// the scenario's RID for _render (atomic)
		godot::Callable		render_callable;
	};
}
