// QWPlugin: the one object between Godot and the Flarewisp runtime. The
// extension entry creates it first and destroys it last; the manager node
// starts it, hands it the project settings, drives each frame through it and
// shuts it down when it leaves the scene tree.
//
// It owns, as kernel object allocations built in place, the baker (editor
// builds), the project settings, the particle scene and the Godot renderer,
// created by startup in that order and destroyed by shutdown in the order
// project settings, baker, renderer, scene. The runtime itself stops only
// with destroy_singleton, and only when startup had started it.
//
// Threads: everything runs on Godot's main thread but render, which the
// manager queues on the render thread after the frame's update. Under a
// renderer without a RenderingDevice (Compatibility) the first render says
// once that nothing of the plug-in is drawn (every batch keeps its particle
// data in a device texture, and fails to allocate). shutdown returns once the
// render thread has freed the device objects the renderer released. update and
// render outside the running state (before a successful startup, after a
// failed one or after shutdown) skip the frame. shutdown waits for a render
// in progress: render holds the render lock while it draws, and shutdown
// clears the running flag under that lock before destroying anything.
// Misuse of the singleton calls stops the process (DEV_ASSERT).
#pragma once

#include "qw_godot_renderer.h"
#include "internal/qw_startup.h"

#include "kr_locks.h"
#include "mt_matrix.h"

#include <godot/variant/projection.hpp>
#include <godot/variant/string.hpp>
#include <godot/variant/transform3d.hpp>

namespace Flarewisp
{
	class QWBaker;
	class QWProjectSettings;
	class QWScene;

	// The Godot project settings the plug-in reads at start.
	struct QWPluginSettings
	{
		godot::String	source_pack;			// "flarewisp/editor/source_pack"
		bool			debug_baked_effects = false;	// "flarewisp/editor/debug_baked_effects"
		godot::String	source_pack_root;		// "flarewisp/internal/source_pack_root"
	};

	class QWPlugin
	{
	public:
		// What the plug-in starts and builds with. Deliverable(): this
		// deliverable's start-up steps, the runtime's own version, its
		// renderer (the frame collector) and the kernel's
		// object allocations.
		struct SParts
		{
			const QWStartup::SSteps	*m_Steps = nullptr;
			u32						m_RuntimeVersion = 0;
			SQWGodotRendererKind	m_Renderer;
			void					*(*m_Alloc)(u64 size, u32 alignment) = nullptr;
			void					(*m_Free)(void *memory) = nullptr;

			static SParts	Deliverable();
		};

		static void			create_singleton();
		static void			create_singleton(const SParts &parts);
		static QWPlugin		*get_singleton();
		// Destroys what shutdown has not, then stops the runtime when startup
		// had started it.
		static void			destroy_singleton();

		// The runtime, then the baker (only with the steps' baker), the project
		// settings, the scene and the renderer (only with a renderer kind); the
		// first failure is reported and answers false, leaving what it had made
		// to shutdown.
		bool	startup();
		// Each owned object that exists, in the order above; a second call does nothing.
		void	shutdown();

		// The settings into the project settings (Godot strings as UTF-8, an
		// empty one as no string), then load_ifn.
		static void	set_project_settings(const QWPluginSettings &settings);

		// The frame on the main thread: the view and view-projection matrices
		// into the scene's update, which returns once the runtime's update is done.
		void	update(const godot::Transform3D &view, const godot::Projection &projection, float dt);
		// On the render thread: the frame drawn into the scenario.
		void	render(const godot::RID &scenario);

		static QWProjectSettings	*get_project_settings();
		// Null, too, while no plug-in exists.
		static QWBaker				*get_baker();
		static QWScene				*get_scene();
		bool	is_running() const { return __atomic_load_n(&running, __ATOMIC_ACQUIRE); }

		// V: rows 0 to 2 the view's basis columns (w 0), row 3 its origin (w 1).
		static CFloat4x4	view_matrix(const godot::Transform3D &view);
		// P: row j holds component j of the projection's four columns.
		static CFloat4x4	projection_matrix(const godot::Projection &projection);
		// Row i of a x b: the sum over k of a[i][k] times row k of b.
		static CFloat4x4	multiply(const CFloat4x4 &a, const CFloat4x4 &b);

		~QWPlugin() = default;
		QWPlugin(const QWPlugin &) = delete;
		QWPlugin	&operator=(const QWPlugin &) = delete;

	private:
		explicit QWPlugin(const SParts &parts) : parts(parts) {}

		template<typename T, typename... Args>
		T		*_new_object(Args &&...args);
		template<typename T>
		void	_delete_object(T *&object);
		// Render thread: at the first render, says so when the renderer has
		// no RenderingDevice.
		void	_check_rendering_device();

		static QWPlugin	*singleton;

		bool				launched_flarewisp = false;
		QWBaker				*baker = nullptr;
		QWProjectSettings	*project_settings = nullptr;
		QWScene				*scene = nullptr;
		IQWGodotRenderer	*renderer = nullptr;

		const SParts		parts;
		CCriticalSection	render_lock;	// held by render while it draws
		bool				running = false;	// between a successful startup and shutdown
		bool				checked_rendering_device = false;	// render thread only
	};
}
