// The entry, and the one table of the order in which the plug-in's classes
// are registered. Compiled into each deliverable with the definitions of its
// kind: QW_EXPORT_TEMPLATE leaves the editor classes out.
#include "qw_register_types.h"

#include "qw_manager.h"
#include "core/qw_attribute_list.h"
#include "core/qw_audio_effect_capture.h"
#include "core/qw_attribute_desc.h"
#include "core/qw_effect.h"
#include "core/qw_string_names.h"
#include "core/samplers/qw_attribute_sampler_audio.h"
#include "core/samplers/qw_attribute_sampler_image.h"
#include "core/samplers/qw_attribute_sampler_shape.h"
#include "integration/qw_plugin.h"
#include "scene/qw_emitter_3d.h"
#if !QW_EXPORT_TEMPLATE
#include "integration/internal/editor/qw_editor_plugin.h"
#include "integration/internal/editor/qw_effect_importer.h"
#include "integration/internal/editor/qw_emitter_properties_editor.h"
#include "integration/internal/editor/qw_export_plugin.h"
#include "integration/internal/editor/qw_inspector_plugin.h"
#endif

#include <godot/classes/engine.hpp>
#include <godot/classes/resource_loader.hpp>
#include <godot/variant/utility_functions.hpp>

using namespace Flarewisp;
using godot::QWAttributeDesc;
using godot::QWAttributeList;
using godot::QWEmitter3D;
using godot::QWAttributeSamplerDesc;
using godot::QWEffect;
using godot::ResourceFormatLoaderQWEffect;

namespace
{
	// Alive while the library is loaded.
	godot::Ref<ResourceFormatLoaderQWEffect>	effect_loader;
	// The tree may free the node first and leave this pointer dangling, so _uninitialize_scene
	// uses it only after the instance id proves valid.
	QWManager									*manager_node = nullptr;
	uint64_t									manager_instance_id = 0;
	// Stays 0 when no editor plug-in node was made: in an export template, or outside the editor.
	uint64_t									editor_plugin_instance_id = 0;

	// The registration table, in order; a parent always comes before its children.
	void	_register_scene_classes_before_loader()
	{
		godot::ClassDB::register_class<QWAttributeSampler>();			// 1
		godot::ClassDB::register_class<QWAttributeSamplerShape>();		// 2
		godot::ClassDB::register_class<QWAttributeSamplerImage>();		// 3
		godot::ClassDB::register_class<QWAttributeSamplerAudio>();		// 4
		godot::ClassDB::register_class<QWAudioEffectCapture>();			// 5
		godot::ClassDB::register_class<QWAudioEffectCaptureInstance>();	// 6
		godot::ClassDB::register_class<QWAttributeList>();				// 7
		godot::ClassDB::register_class<QWAttributeDesc>();				// 8
		godot::ClassDB::register_class<QWAttributeSamplerDesc>();		// 9
		godot::ClassDB::register_class<QWEmitter3D>();					// 10
		// Registered before _initialize_scene instantiates the loader, as Godot must know an
		// extension class before an object of it is made.
		godot::ClassDB::register_class<ResourceFormatLoaderQWEffect>();	// 11
	}

	void	_register_scene_classes_after_loader()
	{
		godot::ClassDB::register_class<QWEffect>();						// 12
		// Must precede the memnew of the manager in _initialize_scene for the same reason.
		godot::ClassDB::register_class<QWManager>();					// 13
	}

#if !QW_EXPORT_TEMPLATE
	void	_register_editor_classes_before_plugin()
	{
		godot::ClassDB::register_class<QWExportPlugin>();				// 15
		godot::ClassDB::register_class<QWInspectorPlugin>();			// 16
		godot::ClassDB::register_class<QWEditorPlugin>();				// 17
	}
#endif

	// The two singletons come first and go last in _uninitialize_scene, so they exist for as long
	// as the loader and the manager do.
	void	_initialize_scene()
	{
		QWPlugin::create_singleton();
		QWStringNames::create_singleton();
		_register_scene_classes_before_loader();
		effect_loader.instantiate();
		// The false is at_front: the loader goes behind those already in the list.
		godot::ResourceLoader::get_singleton()->add_resource_format_loader(effect_loader, false);
		_register_scene_classes_after_loader();
		manager_node = memnew(QWManager);
		// Taken while the node is certainly alive; at termination the id tells whether the node
		// still exists, which the raw pointer cannot.
		manager_instance_id = manager_node->get_instance_id();
		manager_node->integrate();
	}

	// Runs after _initialize_scene, since it hangs the editor plug-in node on the manager. With
	// QW_EXPORT_TEMPLATE set the body is empty.
	void	_initialize_editor()
	{
#if !QW_EXPORT_TEMPLATE
		godot::ClassDB::register_class<QWEffectImporter>();				// 14
		// The importer class is registered even when a game runs from an editor build; everything
		// below needs the editor itself.
		if (!godot::Engine::get_singleton()->is_editor_hint())
			return;
		_register_editor_classes_before_plugin();
		QWEditorPlugin	*editor_plugin = memnew(QWEditorPlugin);
		editor_plugin_instance_id = editor_plugin->get_instance_id();
		// As a child, the plug-in node is freed along with the manager whenever the tree frees
		// that one. Its id, kept above, lets _uninitialize_editor see this and not delete it
		// twice.
		manager_node->add_child(editor_plugin);
		godot::ClassDB::register_class<QWEmitterPropertiesEditor>();	// 18
#endif
	}

	// Godot unregisters the editor classes before the manager (the editor
	// plug-in node's parent) is deleted at SCENE: a node the tree has not
	// freed by then goes first, so that no object outlives its class.
	void	_uninitialize_editor()
	{
		if (editor_plugin_instance_id != 0 && godot::UtilityFunctions::is_instance_id_valid(editor_plugin_instance_id))
			godot::memdelete(godot::ObjectDB::get_instance(editor_plugin_instance_id));
		// Back to 0, so that another call finds nothing to delete.
		editor_plugin_instance_id = 0;
	}

	void	_uninitialize_scene()
	{
		// The tree frees the manager (with the editor plug-in, its child) when
		// it ends first.
		if (godot::UtilityFunctions::is_instance_id_valid(manager_instance_id))
			godot::memdelete(manager_node);
		manager_node = nullptr;
		manager_instance_id = 0;
		// ResourceLoader holds a reference of its own, so the loader leaves the list before ours
		// is released. The release has to happen here: left to the static destructor, it would
		// come after the loader's class was unregistered.
		godot::ResourceLoader::get_singleton()->remove_resource_format_loader(effect_loader);
		effect_loader.unref();
		QWStringNames::destroy_singleton();
		QWPlugin::destroy_singleton();
	}
}

// The bindings call this once for each level reached. Levels other than SCENE and EDITOR fall
// through, as the plug-in does nothing there.
void	initialize_flarewisp_module(godot::ModuleInitializationLevel level)
{
	if (level == godot::MODULE_INITIALIZATION_LEVEL_SCENE)
		_initialize_scene();
	else if (level == godot::MODULE_INITIALIZATION_LEVEL_EDITOR)
		_initialize_editor();
}

// Levels end in the reverse of their starting order, so the editor node is dealt with while the
// manager's class is still registered.
void	uninitialize_flarewisp_module(godot::ModuleInitializationLevel level)
{
	if (level == godot::MODULE_INITIALIZATION_LEVEL_SCENE)
		_uninitialize_scene();
	else if (level == godot::MODULE_INITIALIZATION_LEVEL_EDITOR)
		_uninitialize_editor();
}

// Godot calls this once on loading the library. Nothing is registered yet at this point: it only
// hands over the two callbacks, which run later, level by level, and the result tells Godot
// whether the library can be used.
extern "C" GDExtensionBool	flarewisp_init(GDExtensionInterfaceGetProcAddress get_proc_address, GDExtensionClassLibraryPtr library,
										   GDExtensionInitialization *initialization)
{
	godot::GDExtensionBinding::InitObject	init(get_proc_address, library, initialization);
	init.register_initializer(&initialize_flarewisp_module);
	init.register_terminator(&uninitialize_flarewisp_module);
	// SCENE is the lowest level at which the plug-in has work to do, and the node and resource
	// classes it builds on exist from there.
	init.set_minimum_library_initialization_level(godot::MODULE_INITIALIZATION_LEVEL_SCENE);
	return init.init();
}
