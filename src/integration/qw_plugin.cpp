#include "qw_plugin.h"

#include "core/qw_effect_host.h"
#include "core/qw_runtime_string.h"
#include "internal/qw_project_settings.h"
#include "internal/qw_scene.h"
#include "engine/render/qw_frame_collector.h"
#include "core/qw_threads.h"

#include "kr_kernel.h"
#include "kr_mem.h"

#include <godot/classes/rendering_server.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/core/memory.hpp>

namespace Flarewisp
{
	namespace
	{
		void	*_AllocObject(u64 size, u32 alignment) { return Mem::_RawAlloc(size, alignment, Mem::Alloc_Default, Mem::AllocFlag_Object); }
		void	_FreeObject(void *memory) { Mem::_RawFree(memory, Mem::Alloc_Default, Mem::AllocFlag_Object); }
	}

	QWPlugin	*QWPlugin::singleton = nullptr;

	QWPlugin::SParts	QWPlugin::SParts::Deliverable()
	{
		SParts	parts;
		parts.m_Steps = &QWStartup::DeliverableSteps();
		parts.m_RuntimeVersion = Kernel::BuildVersion().m_Version;
		parts.m_Renderer = SQWGodotRendererKind::Of<QWFrameCollector>();
		parts.m_Alloc = &_AllocObject;
		parts.m_Free = &_FreeObject;
		return parts;
	}

	void	QWPlugin::create_singleton()
	{
		create_singleton(SParts::Deliverable());
	}

	void	QWPlugin::create_singleton(const SParts &parts)
	{
		DEV_ASSERT(singleton == nullptr);
		singleton = memnew(QWPlugin(parts));
	}

	QWPlugin	*QWPlugin::get_singleton()
	{
		DEV_ASSERT(singleton != nullptr);
		return singleton;
	}

	void	QWPlugin::destroy_singleton()
	{
		DEV_ASSERT(singleton != nullptr);
		// What a failed start-up made, or what a manager that never left the
		// tree did not shut down, goes before the runtime it lives in.
		singleton->shutdown();
		if (singleton->launched_flarewisp)
			QWStartup::Shutdown(*singleton->parts.m_Steps);
		godot::memdelete(singleton);
		singleton = nullptr;
	}

	template<typename T, typename... Args>
	T	*QWPlugin::_new_object(Args &&...args)
	{
		void	*memory = parts.m_Alloc(sizeof(T), alignof(T) < 16 ? 16 : u32(alignof(T)));
		return memory != nullptr ? new (memory) T(static_cast<Args &&>(args)...) : nullptr;
	}

	template<typename T>
	void	QWPlugin::_delete_object(T *&object)
	{
		if (object == nullptr)
			return;
		object->~T();
		parts.m_Free(object);
		object = nullptr;
	}

	bool	QWPlugin::startup()
	{
		const QWStartup::SSteps	&steps = *parts.m_Steps;
		launched_flarewisp = QWStartup::Startup(steps, parts.m_RuntimeVersion);
		ERR_FAIL_COND_V_MSG(!launched_flarewisp, false, "Couldn't startup Flarewisp.");

		if (steps.m_HasBaker)
		{
			void	*memory = steps.m_ConstructBaker != nullptr ? parts.m_Alloc(steps.m_BakerSize, steps.m_BakerAlignment) : nullptr;
			baker = memory != nullptr ? steps.m_ConstructBaker(memory) : nullptr;
			ERR_FAIL_COND_V_MSG(baker == nullptr, false, "Couldn't create Flarewisp baker.");
		}

		project_settings = _new_object<QWProjectSettings>(steps.m_ReadsProjectFile);
		ERR_FAIL_COND_V_MSG(project_settings == nullptr, false, "Couldn't create Flarewisp project settings.");

		scene = _new_object<QWScene>();
		ERR_FAIL_COND_V_MSG(scene == nullptr, false, "Couldn't create Flarewisp scene.");
		QWEffectHost::Set(scene, project_settings);

		// Without a renderer kind (no frame collector in this build) the
		// runtime simulates and nothing is drawn.
		if (parts.m_Renderer.m_Construct != nullptr)
		{
			void	*memory = parts.m_Alloc(parts.m_Renderer.m_Size, parts.m_Renderer.m_Alignment);
			renderer = memory != nullptr ? parts.m_Renderer.m_Construct(memory) : nullptr;
			ERR_FAIL_COND_V_MSG(renderer == nullptr, false, "Couldn't create Flarewisp Godot renderer.");
			renderer->Install(scene->MediumCollection());
		}

		__atomic_store_n(&running, true, __ATOMIC_RELEASE);
		return true;
	}

	void	QWPlugin::shutdown()
	{
		{
			// A render in progress on the render thread ends first; those queued
			// after this find the plug-in stopped.
			CCriticalSectionScope	lock(render_lock);
			__atomic_store_n(&running, false, __ATOMIC_RELEASE);
		}
		QWEffectHost::Set(nullptr, nullptr);
		_delete_object(project_settings);
		if (baker != nullptr)
		{
			parts.m_Steps->m_DestructBaker(baker);
			parts.m_Free(baker);
			baker = nullptr;
		}
		if (renderer != nullptr)
			renderer->Uninstall();
		_delete_object(renderer);
		_delete_object(scene);
		// Off the render thread the device objects just released were handed
		// to it: they are freed before the plug-in (and its code) may go.
		QWRenderThread::sync();
	}

	void	QWPlugin::set_project_settings(const QWPluginSettings &settings)
	{
		QWProjectSettings	*target = get_singleton()->project_settings;
		ERR_FAIL_COND(target == nullptr);
		target->m_SourcePack = ToRuntimeString(settings.source_pack);
		target->m_DebugBakedEffects = settings.debug_baked_effects;
		target->m_PackRoot = ToRuntimeString(settings.source_pack_root);
		target->load_ifn();
	}

	CFloat4x4	QWPlugin::view_matrix(const godot::Transform3D &view)
	{
		const godot::Basis	&b = view.basis;
		CFloat4x4			v;
		v[0] = CFloat4(b.rows[0].x, b.rows[1].x, b.rows[2].x, 0.0f);
		v[1] = CFloat4(b.rows[0].y, b.rows[1].y, b.rows[2].y, 0.0f);
		v[2] = CFloat4(b.rows[0].z, b.rows[1].z, b.rows[2].z, 0.0f);
		v[3] = CFloat4(view.origin.x, view.origin.y, view.origin.z, 1.0f);
		return v;
	}

	CFloat4x4	QWPlugin::projection_matrix(const godot::Projection &projection)
	{
		const godot::Vector4	*c = projection.columns;
		CFloat4x4				p;
		p[0] = CFloat4(c[0].x, c[1].x, c[2].x, c[3].x);
		p[1] = CFloat4(c[0].y, c[1].y, c[2].y, c[3].y);
		p[2] = CFloat4(c[0].z, c[1].z, c[2].z, c[3].z);
		p[3] = CFloat4(c[0].w, c[1].w, c[2].w, c[3].w);
		return p;
	}

	CFloat4x4	QWPlugin::multiply(const CFloat4x4 &a, const CFloat4x4 &b)
	{
		CFloat4x4	r;
		for (u32 i = 0; i < 4; ++i)
			r[i] = ((b[0] * a[i].x() + b[1] * a[i].y()) + b[2] * a[i].z()) + b[3] * a[i].w();
		return r;
	}

	void	QWPlugin::update(const godot::Transform3D &view, const godot::Projection &projection, float dt)
	{
		if (!is_running())
			return;
		const CFloat4x4	v = view_matrix(view);
		scene->Update(v, multiply(v, projection_matrix(projection)), dt);
	}

	void	QWPlugin::render(const godot::RID &scenario)
	{
		CCriticalSectionScope	lock(render_lock);
		if (!is_running() || renderer == nullptr)
			return;
		_check_rendering_device();
		renderer->RenderFrame(scene->SceneViews(), scenario);
	}

	void	QWPlugin::_check_rendering_device()
	{
		// Godot's renderer is chosen at its start: one look is enough.
		if (checked_rendering_device)
			return;
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		if (server == nullptr)
			return;
		checked_rendering_device = true;
		if (server->get_rendering_device() != nullptr)
			return;
		// The Compatibility renderer (the web, low-end mobile) has no
		// RenderingDevice, and every batch keeps its particle data in a
		// texture of the device: each one fails to allocate, so nothing of the
		// plug-in is drawn while the effects still simulate. Said once, since
		// every frame would say the same.
		ERR_PRINT("Flarewisp needs the Forward+ or Mobile renderer: the Compatibility renderer has no RenderingDevice, and every "
				  "billboard, ribbon and mesh batch needs one for its particle data, so nothing of Flarewisp is drawn (effects still "
				  "simulate). Change \"rendering/renderer/rendering_method\".");
	}

	QWProjectSettings	*QWPlugin::get_project_settings()
	{
		return get_singleton()->project_settings;
	}

	QWBaker	*QWPlugin::get_baker()
	{
		return singleton != nullptr ? singleton->baker : nullptr;
	}

	QWScene	*QWPlugin::get_scene()
	{
		// Null, too, while no plug-in exists: the render side asks for it.
		return singleton != nullptr ? singleton->scene : nullptr;
	}
}
