#include "qw_manager.h"

#include "core/qw_runtime_string.h"
#include "integration/qw_plugin.h"
#include "integration/internal/qw_project_settings.h"
#include "integration/internal/qw_scene.h"

#include <cstring>

#include <godot/classes/camera3d.hpp>
#include <godot/classes/editor_interface.hpp>
#include <godot/classes/engine.hpp>
#include <godot/classes/project_settings.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/classes/scene_tree.hpp>
#include <godot/classes/sub_viewport.hpp>
#include <godot/classes/window.hpp>
#include <godot/classes/world3d.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/core/property_info.hpp>
#include <godot/templates/local_vector.hpp>
#include <godot/variant/callable_method_pointer.hpp>
#include <godot/variant/dictionary.hpp>

namespace Flarewisp
{
	namespace
	{
		const char	kSingletonName[] = "QWManager";
		const char	kSourcePack[] = "flarewisp/editor/source_pack";
		const char	kDebugBakedEffects[] = "flarewisp/editor/debug_baked_effects";
		const char	kRawExportDependencies[] = "flarewisp/export/raw_export_dependencies";
		const char	kSourcePackRoot[] = "flarewisp/internal/source_pack_root";
		const char	kNodeAdded[] = "node_added";
	}

	QWManager	*QWManager::singleton = nullptr;

	void	QWManager::_bind_methods()
	{
		godot::ClassDB::bind_method(godot::D_METHOD("_integrate_into_engine", "in_editor"), &QWManager::_integrate_into_engine);
		godot::ClassDB::bind_method(godot::D_METHOD("_integrate_into_scene_tree"), &QWManager::_integrate_into_scene_tree);
		godot::ClassDB::bind_method(godot::D_METHOD("_render"), &QWManager::_render);
	}

	QWManager::~QWManager()
	{
		// Deleted without having left the tree (unloaded before it joined):
		// the engine must not keep a name for a freed node.
		if (registered_singleton)
			godot::Engine::get_singleton()->unregister_singleton(kSingletonName);
		_free_audio();
		if (singleton == this)
			singleton = nullptr;
		else if (singleton != nullptr)
			ERR_PRINT("More than 1 FlarewispManager instance was created");
	}

	void	QWManager::integrate()
	{
		set_process_priority(kProcessPriority);
		godot::Engine	*engine = godot::Engine::get_singleton();
		in_editor = engine->is_editor_hint();
		engine->register_singleton(kSingletonName, this);
		registered_singleton = true;
		if (!QWPlugin::get_singleton()->startup())
		{
			// Nothing answers to the name of a manager that never runs.
			engine->unregister_singleton(kSingletonName);
			registered_singleton = false;
			return;
		}
		register_project_settings();
		if (in_editor)
			call_deferred("_integrate_into_engine", true);
		else
			_integrate_into_engine(false);
	}

	void	QWManager::_integrate_into_engine(bool p_in_editor)
	{
		if (singleton == nullptr)
			singleton = this;
		if (p_in_editor)
			_integrate_into_scene_tree();
		else
			call_deferred("_integrate_into_scene_tree");
	}

	void	QWManager::_integrate_into_scene_tree()
	{
		godot::Window		*root = get_tree_root();
		ERR_FAIL_NULL(root);
		const godot::Ref<godot::World3D>	world = root->get_world_3d();
		QWScene				*scene = QWPlugin::get_scene();
		if (scene != nullptr)
			scene->SetPhysicsSpace(world.is_valid() ? world->get_direct_space_state() : nullptr);
		physics_world_id = world.is_valid() ? world->get_instance_id() : 0;
		render_callable = godot::Callable(this, "_render");
		root->add_child(this);
		root->move_child(this, 0);
		set_process(true);
	}

	void	QWManager::register_project_settings()
	{
		add_project_setting(godot::Variant::STRING, kSourcePack, godot::PROPERTY_HINT_FILE, "*.qwproj", "res://", true, false);
		add_project_setting(godot::Variant::BOOL, kDebugBakedEffects, godot::PROPERTY_HINT_NONE, "", false, true, false);
		add_project_setting(godot::Variant::BOOL, kRawExportDependencies, godot::PROPERTY_HINT_NONE, "", true, false, false);
		add_project_setting(godot::Variant::STRING, kSourcePackRoot, godot::PROPERTY_HINT_NONE, "", "", false, true);

		godot::ProjectSettings	*settings = godot::ProjectSettings::get_singleton();
		QWPluginSettings		values;
		values.source_pack = settings->get_setting(kSourcePack);
		values.debug_baked_effects = settings->get_setting(kDebugBakedEffects);
		values.source_pack_root = settings->get_setting(kSourcePackRoot);
		QWPlugin::set_project_settings(values);

		// The root the plug-in computed, for the export template, which reads no project file.
		const QWProjectSettings	*project = QWPlugin::get_project_settings();
		settings->set_setting(kSourcePackRoot, project != nullptr ? ToGodotString(project->m_PackRoot) : godot::String());
	}

	void	QWManager::add_project_setting(godot::Variant::Type type, const godot::String &name, uint32_t hint, const godot::String &hint_string,
										   const godot::Variant &default_value, bool restart_if_changed, bool internal)
	{
		godot::ProjectSettings	*settings = godot::ProjectSettings::get_singleton();
		if (!settings->has_setting(name))
			settings->set_setting(name, default_value);
		godot::Dictionary	info;
		info["name"] = name;
		info["type"] = int64_t(type);
		info["hint"] = int64_t(hint);
		info["hint_string"] = hint_string;
		settings->add_property_info(info);
		settings->set_initial_value(name, default_value);
		settings->set_restart_if_changed(name, restart_if_changed);
		settings->set_as_internal(name, internal);
		settings->set_as_basic(name, true);
	}

	godot::Viewport	*QWManager::_get_viewport() const
	{
		godot::Viewport	*vp = nullptr;
		if (in_editor)
			vp = godot::EditorInterface::get_singleton()->get_editor_viewport_3d(0);
		else
		{
			// The viewport most emitters are in (a SubViewport that holds the
			// scene, its camera and its own World3D), else the node's own.
			const QWScene	*scene = QWPlugin::get_scene();
			const u64		id = scene != nullptr ? scene->EmitterViewports().Busiest() : 0;
			vp = id != 0 ? godot::Object::cast_to<godot::Viewport>(godot::ObjectDB::get_instance(id)) : nullptr;
			if (vp == nullptr)
				vp = get_viewport();
		}
		ERR_FAIL_COND_V(vp == nullptr, nullptr);
		return vp;
	}

	godot::Camera3D	*QWManager::_find_camera(godot::Viewport *vp)
	{
		if (godot::Camera3D *camera = vp->get_camera_3d())
		{
			if (watching_tree)
				_watch_tree(false);
			return camera;
		}
		// The editor's viewport is the only one the editor draws with: its
		// camera or none.
		if (in_editor)
			return nullptr;
		// Another viewport of the same world may show it (emitters in the
		// root, cameras in SubViewports that share its world: split screen).
		const godot::Ref<godot::World3D>	world = vp->find_world_3d();
		if (world.is_null())
			return nullptr;
		godot::Viewport	*cached = camera_viewport_id != 0 ? godot::Object::cast_to<godot::Viewport>(godot::ObjectDB::get_instance(camera_viewport_id)) : nullptr;
		if (cached != nullptr && cached->is_inside_tree() && cached->find_world_3d().ptr() == world.ptr())
			if (godot::Camera3D *camera = cached->get_camera_3d())
				return camera;
		camera_viewport_id = 0;
		// A camera may show up in any frame, and the effects wait for it: each
		// frame looks again, at the tree's viewports only. A walk of the tree
		// costs its size, so it runs once, when the search starts; the tree
		// then tells of the viewports that enter it.
		if (!watching_tree)
			_watch_tree(true);
		for (uint32_t i = 0; i < camera_viewports.size();)
		{
			godot::Viewport	*other = godot::Object::cast_to<godot::Viewport>(godot::ObjectDB::get_instance(camera_viewports[i]));
			// One that left the tree is told of again if it comes back.
			if (other == nullptr || !other->is_inside_tree())
			{
				camera_viewports.remove_at(i);
				continue;
			}
			++i;
			if (other == vp || other->find_world_3d().ptr() != world.ptr())
				continue;
			if (godot::Camera3D *camera = other->get_camera_3d())
			{
				camera_viewport_id = other->get_instance_id();
				_watch_tree(false);
				return camera;
			}
		}
		return nullptr;
	}

	void	QWManager::_watch_tree(bool watch)
	{
		godot::SceneTree	*tree = godot::Object::cast_to<godot::SceneTree>(godot::Engine::get_singleton()->get_main_loop());
		godot::Window		*root = tree != nullptr ? tree->get_root() : nullptr;
		const godot::Callable	added = callable_mp(this, &QWManager::_node_added);
		camera_viewports.clear();
		watching_tree = false;
		if (root == nullptr)
			return;
		if (tree->is_connected(kNodeAdded, added))
			tree->disconnect(kNodeAdded, added);
		if (!watch)
			return;
		// Every viewport of the tree (the one the emitters are in, too: the
		// busiest viewport may change while the search runs).
		godot::LocalVector<godot::Node *>	stack;
		stack.push_back(root);
		while (!stack.is_empty())
		{
			godot::Node	*node = stack[stack.size() - 1];
			stack.remove_at(stack.size() - 1);
			if (node == nullptr)
				continue;
			if (godot::Object::cast_to<godot::Viewport>(node) != nullptr)
				camera_viewports.push_back(node->get_instance_id());
			for (int32_t i = node->get_child_count() - 1; i >= 0; --i)
				stack.push_back(node->get_child(i));
		}
		tree->connect(kNodeAdded, added);
		watching_tree = true;
	}

	void	QWManager::_node_added(godot::Node *node)
	{
		if (godot::Object::cast_to<godot::Viewport>(node) == nullptr)
			return;
		const uint64_t	id = node->get_instance_id();
		for (const uint64_t known : camera_viewports)
			if (known == id)
				return;
		camera_viewports.push_back(id);
	}

	godot::Window	*QWManager::get_tree_root() const
	{
		godot::SceneTree	*tree = godot::Object::cast_to<godot::SceneTree>(godot::Engine::get_singleton()->get_main_loop());
		return tree != nullptr ? tree->get_root() : nullptr;
	}

	void	QWManager::_process(double delta)
	{
		if (singleton != this)
			return;
		godot::Viewport	*vp = _get_viewport();
		if (vp == nullptr)
			return;
		godot::Camera3D	*camera = _find_camera(vp);
		if (camera == nullptr)
		{
			// Emitters wait for a camera: said once, until one shows up.
			const QWScene	*scene = QWPlugin::get_scene();
			if (!in_editor && !warned_no_camera && scene != nullptr && scene->EmitterViewports().Busiest() != 0)
			{
				warned_no_camera = true;
				WARN_PRINT("Flarewisp: no current Camera3D shows the world of the emitters; their effects are neither simulated nor drawn until one does.");
			}
			return;
		}
		warned_no_camera = false;
		// Godot's nodes answer only on the main thread: the world and its
		// scenario are taken here, for the render queued below.
		const godot::Ref<godot::World3D>	world3d = vp->find_world_3d();
		ERR_FAIL_COND(world3d.is_null());
		const godot::RID	scenario_id = world3d->get_scenario();
		ERR_FAIL_COND(!scenario_id.is_valid());
		_use_world(world3d);
		const godot::Projection		projection = camera->get_camera_projection();
		const godot::Transform3D	view = camera->get_camera_transform().affine_inverse();
		QWPlugin::get_singleton()->update(view, projection, float(delta));
		uint64_t	scenario_bits = 0;
		std::memcpy(&scenario_bits, scenario_id._native_ptr(), sizeof(scenario_bits));
		__atomic_store_n(&render_scenario, scenario_bits, __ATOMIC_RELEASE);
		godot::RenderingServer::get_singleton()->call_on_render_thread(render_callable);
		_update_audio_buffers();
	}

	void	QWManager::_use_world(const godot::Ref<godot::World3D> &world)
	{
		const u64	id = world->get_instance_id();
		if (id == physics_world_id)
			return;
		physics_world_id = id;
		if (QWScene *scene = QWPlugin::get_scene())
			scene->SetPhysicsSpace(world->get_direct_space_state());
	}

	void	QWManager::_render()
	{
		// The scenario the last frame took on the main thread: the render
		// thread may touch no node.
		const uint64_t	scenario_bits = __atomic_load_n(&render_scenario, __ATOMIC_ACQUIRE);
		godot::RID		scenario_id;
		std::memcpy(scenario_id._native_ptr(), &scenario_bits, sizeof(scenario_bits));
		if (!scenario_id.is_valid())
			return;
		QWPlugin::get_singleton()->render(scenario_id);
	}

	void	QWManager::_exit_tree()
	{
		if (singleton != this)
			return;
		if (registered_singleton)
			godot::Engine::get_singleton()->unregister_singleton(kSingletonName);
		registered_singleton = false;
		if (watching_tree)
			_watch_tree(false);
		QWPlugin::get_singleton()->shutdown();
	}

}
