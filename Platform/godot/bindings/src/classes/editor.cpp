// The editor classes, through their method binds.
#include "godot/classes/control.hpp"
#include "godot/classes/editor_export_platform.hpp"
#include "godot/classes/editor_export_plugin.hpp"
#include "godot/classes/editor_file_system.hpp"
#include "godot/classes/editor_import_plugin.hpp"
#include "godot/classes/editor_inspector.hpp"
#include "godot/classes/editor_inspector_plugin.hpp"
#include "godot/classes/editor_interface.hpp"
#include "godot/classes/editor_plugin.hpp"
#include "godot/classes/editor_property.hpp"
#include "godot/classes/editor_settings.hpp"
#include "godot/classes/editor_spin_slider.hpp"
#include "godot/classes/resource.hpp"
#include "godot/classes/resource_importer.hpp"
#include "godot/classes/sub_viewport.hpp"

namespace godot
{
	// Hands a finished file to the export that is running, so it is useful just while the engine
	// is calling this plugin's export overrides. p_path is the path the exported project loads the
	// file by, not a place on disk. p_remap counts inside the per-file callback, where true makes
	// the file being exported resolve to this one instead.
	void	EditorExportPlugin::add_file(const String &p_path, const PackedByteArray &p_file, bool p_remap)
	{
		internal::call<api::EditorExportPlugin::add_file>(_owner, p_path, p_file, p_remap);
	}

	// Drops the file the engine is currently offering to the plugin, so it belongs in the per-file
	// export callback; the next file starts unskipped.
	void	EditorExportPlugin::skip() { internal::call<api::EditorExportPlugin::skip>(_owner); }

	// The control goes over as a raw pointer because nodes are not reference counted. Once the
	// inspector takes it into its tree, the tree frees it, so the caller must not.
	void	EditorInspectorPlugin::add_property_editor(const String &p_property, Control *p_editor, bool p_add_to_end,
			const String &p_label)
	{
		internal::call<api::EditorInspectorPlugin::add_property_editor>(_owner, p_property, p_editor, p_add_to_end, p_label);
	}

	// Binds the editor to the value it shows. Do this before update_property, which has nothing to
	// read until the pair is set.
	void	EditorProperty::set_object_and_property(Object *p_object, const StringName &p_property)
	{
		internal::call<api::EditorProperty::set_object_and_property>(_owner, p_object, p_property);
	}

	// Runs the editor's own update override through the engine, so calling this from inside that
	// override would recurse.
	void	EditorProperty::update_property() { internal::call<api::EditorProperty::update_property>(_owner); }
	void	EditorProperty::set_label(const String &p_text) { internal::call<api::EditorProperty::set_label>(_owner, p_text); }
	void	EditorProperty::set_selectable(bool p_selectable) { internal::call<api::EditorProperty::set_selectable>(_owner, p_selectable); }

	// Builds the editor the inspector would choose for a property of this type, hint and usage,
	// without an inspector at hand.
	EditorProperty	*EditorInspector::instantiate_property_editor(Object *p_object, Variant::Type p_type, const String &p_path,
			PropertyHint p_hint, const String &p_hint_text, uint32_t p_usage, bool p_wide)
	{
		// The method is static in the engine, so nullptr stands where the other calls pass _owner.
		// The result is a node with no parent yet: the caller owns it until it is added to a tree.
		return internal::call<api::EditorInspector::instantiate_property_editor, EditorProperty *>(nullptr, p_object, p_type, p_path,
				p_hint, p_hint_text, p_usage, p_wide);
	}

	// Keep the Ref that is passed here: remove_export_plugin needs the same object to undo the
	// registration.
	void	EditorPlugin::add_export_plugin(const Ref<EditorExportPlugin> &p_plugin)
	{
		internal::call<api::EditorPlugin::add_export_plugin>(_owner, p_plugin);
	}

	// Matches by object, not by class, so a freshly made plugin of the same type removes nothing.
	void	EditorPlugin::remove_export_plugin(const Ref<EditorExportPlugin> &p_plugin)
	{
		internal::call<api::EditorPlugin::remove_export_plugin>(_owner, p_plugin);
	}

	// With p_first_priority the importer is put ahead of those already registered and is
	// considered before them for an extension they share; otherwise it goes behind them.
	void	EditorPlugin::add_import_plugin(const Ref<EditorImportPlugin> &p_importer, bool p_first_priority)
	{
		internal::call<api::EditorPlugin::add_import_plugin>(_owner, p_importer, p_first_priority);
	}

	void	EditorPlugin::remove_import_plugin(const Ref<EditorImportPlugin> &p_importer)
	{
		internal::call<api::EditorPlugin::remove_import_plugin>(_owner, p_importer);
	}

	// Pair with remove_inspector_plugin on the same Ref when the editor plugin leaves the tree, or
	// the inspector goes on consulting it.
	void	EditorPlugin::add_inspector_plugin(const Ref<EditorInspectorPlugin> &p_plugin)
	{
		internal::call<api::EditorPlugin::add_inspector_plugin>(_owner, p_plugin);
	}

	void	EditorPlugin::remove_inspector_plugin(const Ref<EditorInspectorPlugin> &p_plugin)
	{
		internal::call<api::EditorPlugin::remove_inspector_plugin>(_owner, p_plugin);
	}

	bool	EditorSettings::has_setting(const String &p_name) const { return internal::call<api::EditorSettings::has_setting, bool>(_owner, p_name); }

	// Takes no default, unlike ProjectSettings::get_setting, so ask has_setting first when the
	// name may be missing.
	Variant	EditorSettings::get_setting(const String &p_name) const
	{
		return internal::call<api::EditorSettings::get_setting, Variant>(_owner, p_name);
	}

	// A null Variant erases the setting instead of storing a null.
	void	EditorSettings::set_setting(const String &p_name, const Variant &p_value)
	{
		internal::call<api::EditorSettings::set_setting>(_owner, p_name, p_value);
	}

	// The dictionary needs at least "name" and "type", and the named setting must already exist,
	// so set_setting comes first.
	void	EditorSettings::add_property_info(const Dictionary &p_info) { internal::call<api::EditorSettings::add_property_info>(_owner, p_info); }

	// Records the value the editor's revert button returns to. With p_update_current true it also
	// overwrites what the user has now, so pass false to keep an existing choice.
	void	EditorSettings::set_initial_value(const StringName &p_name, const Variant &p_value, bool p_update_current)
	{
		internal::call<api::EditorSettings::set_initial_value>(_owner, p_name, p_value, p_update_current);
	}

	EditorInterface	*EditorInterface::get_singleton() { return internal::singleton<EditorInterface>("EditorInterface"); }

	// The editor has four 3D viewports, so p_idx runs from 0 to 3; the engine reports an error and
	// gives null outside that range.
	SubViewport	*EditorInterface::get_editor_viewport_3d(int32_t p_idx) const
	{
		return internal::call<api::EditorInterface::get_editor_viewport_3d, SubViewport *>(_owner, p_idx);
	}

	// A Ref, unlike the neighbouring getters, because EditorSettings is a Resource and so
	// reference counted.
	Ref<EditorSettings>	EditorInterface::get_editor_settings() const
	{
		return internal::call<api::EditorInterface::get_editor_settings, Ref<EditorSettings>>(_owner);
	}

	// The editor owns this node; callers borrow the pointer and must not free it.
	EditorFileSystem	*EditorInterface::get_resource_filesystem() const
	{
		return internal::call<api::EditorInterface::get_resource_filesystem, EditorFileSystem *>(_owner);
	}

	void	EditorInterface::mark_scene_as_unsaved() { internal::call<api::EditorInterface::mark_scene_as_unsaved>(_owner); }

	// Imports the listed files before it returns. The engine rejects a nested call, so an importer
	// must not call this while it is importing.
	void	EditorFileSystem::reimport_files(const PackedStringArray &p_files)
	{
		internal::call<api::EditorFileSystem::reimport_files>(_owner, p_files);
	}
}
