// The editor, as the plug-in meets it: EditorPlugin and the editor's lists
// of export, import and inspector plug-ins (Recorder), EditorInterface
// with its 3D viewports, settings and file system, the three plug-in
// classes whose virtual methods the editor calls (the calls below, as the
// editor would make them), EditorInspector's property editors and
// EditorSpinSlider.
//
// An EditorProperty records what it is given: "type", "path", "hint",
// "hint_text", "usage" and "wide" from instantiate_property_editor,
// "object" and "property" from set_object_and_property, "label",
// "selectable", "tooltip_text", and "update_count"; it has the signal
// "property_changed" (property, value, field, changing).
#pragma once

#include <span>

#include "standin/controls.hpp"
#include "standin/packed_scene.hpp"

namespace standin
{
	class EditorSettings;

	class EditorExportPlatform : public RefCounted
	{
		STANDIN_CLASS(EditorExportPlatform, RefCounted)
	};

	class EditorExportPlugin : public RefCounted
	{
		STANDIN_CLASS(EditorExportPlugin, RefCounted)

	public:
		struct AddedFile
		{
			String			path;
			PackedByteArray	data;
			bool			remap = false;
		};

		// Bound: during the calls below.
		void	add_file(const String &p_path, const PackedByteArray &p_file, bool p_remap);
		void	skip();

		// The editor's calls; export_file answers whether the file was skipped.
		void	export_begin(const PackedStringArray &p_features, bool p_is_debug, const String &p_path, int64_t p_flags);
		bool	export_file(const String &p_path, const String &p_type, const PackedStringArray &p_features);
		bool	begin_customize_resources(const PackedStringArray &p_features);
		// Null when the plug-in keeps the resource as it is.
		Ref<Resource>	customize_resource(const Ref<Resource> &p_resource, const String &p_path);
		int64_t	customization_configuration_hash();
		String	name();
		// Every file added so far.
		const std::vector<AddedFile>	&added_files() const { return m_Added; }
		// The files added since the last call, which an export writes (the
		// view lasts until the next add_file).
		std::span<const AddedFile>		take_pending();

	private:
		std::vector<AddedFile>	m_Added;
		size_t					m_Taken = 0;	// files of m_Added take_pending has answered
		bool					m_Skipped = false;
	};

	// One export of the project in the resource folder, as the editor's
	// export of all resources runs it with the export plug-ins it was given,
	// in the engine's order:
	// - each plug-in's _export_begin, and the files it added there written;
	// - the plug-ins that customise resources (_begin_customize_resources),
	//   whose names and _get_customization_configuration_hash key the export
	//   cache "res://.godot/exported/<key>/file_cache", kept between exports;
	// - each resource file of the project (an imported one, or one a loader
	//   types; a folder's subfolders before its files, each in name order;
	//   folders named ".*" or holding a ".gdignore" left out): each plug-in's
	//   _export_file, the files it added written at once, a skip (or a file
	//   added for remapping) ending the file's export there; then, unless the
	//   cache holds the file unchanged (the same modification time, or the
	//   same bytes of the file and its ".import"), the file loaded afresh and
	//   handed to each customising plug-in's _customize_resource; then the
	//   file itself, or for an imported one the file its ".import" names and
	//   the ".import".
	// A file a plug-in adds while customising is written with the next file's
	// _export_file step: one added for the last file is lost, as in the
	// engine. A replacement resource is refused with an error (the stand-in
	// writes no resource as bytes an export could carry).
	class EditorExport
	{
	public:
		struct File
		{
			String			path;
			PackedByteArray	data;
		};

		// The files, in the order written (a later one replaces an earlier
		// one of the same path in the pack).
		static std::vector<File>	export_project(const String &p_path, const PackedStringArray &p_features = PackedStringArray(), bool p_debug = false);
	};

	class ResourceImporter : public RefCounted
	{
		STANDIN_CLASS(ResourceImporter, RefCounted)
	};

	class EditorImportPlugin : public ResourceImporter
	{
		STANDIN_CLASS(EditorImportPlugin, ResourceImporter)

	public:
		// The editor's calls (the engine's defaults where not implemented).
		// A successful import also writes what the editor keeps of it,
		// "<source>.import": [remap] importer, type and path (the save path
		// with the save extension), which ResourceLoader and the export
		// follow, and [deps] the source, the imported file and the digest of
		// the source's bytes as they were imported (EditorFileSystem::scan).
		String				importer_name();
		String				visible_name();
		int64_t				preset_count();
		String				preset_name(int64_t p_preset);
		PackedStringArray	recognized_extensions();
		Array				import_options(const String &p_path, int64_t p_preset);
		String				save_extension();
		String				resource_type();
		double				priority();
		int64_t				import_order();
		bool				option_visibility(const String &p_path, const StringName &p_option, const Dictionary &p_options);
		int64_t				import(const String &p_source, const String &p_save_path, const Dictionary &p_options, const Array &p_platform_variants,
								const Array &p_gen_files);
	};

	// The editor's file system as a plug-in meets it (EditorInterface::
	// get_resource_filesystem): the imports of the project's sources by the
	// editor's import plug-ins (EditorPlugin::add_import_plugin) and by the
	// engine's own scene importer, which takes the mesh files "fbx", "gltf"
	// and "glb", with the signals "filesystem_changed" and
	// "resources_reimported" (resources: PackedStringArray).
	//
	// reimport_files (bound) imports each file again, by the import plug-in
	// of the editor's list that recognises its extension (first-priority
	// ones first), else the scene importer (in the order of their import
	// order, the scene importer's 100, then in the order given), to the
	// save path its "<file>.import" names (the path without the save
	// extension), else "res://.godot/imported/<file name>-<digest of the
	// path>"; a file neither takes is left out with an error, and so is a
	// whole call made while an import runs ("Attempted to call
	// reimport_files() recursively, this is not allowed."). Then, as the
	// editor goes on: every resource cached under a path asked for is
	// reloaded in place (reload_from_file; the editor does it on
	// "resources_reimported" before any plug-in hears it), and
	// "filesystem_changed" and "resources_reimported" (the paths asked for,
	// those that failed included) are emitted, the import over.
	//
	// scan is what the editor does when it looks for changed files (its
	// window focused again: SceneTree::application_focus_in): the project's
	// sources that an importer takes (folders named ".*" or holding a
	// ".gdignore" left out) whose bytes are not those they were last
	// imported from (no "<file>.import", or another digest of the source in
	// it) are imported again, all in one reimport_files; when none is,
	// nothing is emitted. The engine lists no file that no importer or
	// loader takes, and the stand-in looks at none but the importers'
	// sources: a changed file of any other kind emits nothing.
	//
	// The scene importer builds no scene: what a mesh file holds is what
	// GLTFDocument::register_scene gives for it. Its import writes the
	// ".import" (importer "scene", type "PackedScene") and, as the imported
	// scene, a copy of the source's bytes at "<save path>.scn".
	class EditorFileSystem : public Node
	{
		STANDIN_CLASS(EditorFileSystem, Node)

	public:
		static constexpr const char	*kSceneExtensions[] = { "fbx", "gltf", "glb" };

		void	reimport_files(const PackedStringArray &p_files);
		void	scan();
		bool	is_importing() const { return m_Importing; }

	private:
		bool	m_Importing = false;
	};

	class EditorInspectorPlugin : public RefCounted
	{
		STANDIN_CLASS(EditorInspectorPlugin, RefCounted)

	public:
		struct PropertyEditor
		{
			String		property;
			uint64_t	control = 0;	// instance id: the inspector owns the control
			bool		add_to_end = false;
			String		label;
		};

		~EditorInspectorPlugin() override;
		// Bound.
		void	add_property_editor(const String &p_property, Control *p_editor, bool p_add_to_end, const String &p_label);

		// The inspector's calls.
		bool	can_handle(Object *p_object);
		void	parse_category(Object *p_object, const String &p_category);
		const std::vector<PropertyEditor>	&property_editors() const { return m_Editors; }
		// Frees the controls added so far, as the inspector does when it rebuilds.
		void	clear_property_editors();

	private:
		std::vector<PropertyEditor>	m_Editors;
	};

	class EditorProperty : public Container
	{
		STANDIN_CLASS(EditorProperty, Container)

	public:
		void	set_object_and_property(Object *p_object, const StringName &p_property);
		void	update_property();
	};

	class EditorInspector : public ScrollContainer
	{
		STANDIN_CLASS(EditorInspector, ScrollContainer)

	public:
		static EditorProperty	*instantiate_property_editor(Object *p_object, int64_t p_type, const String &p_path, int64_t p_hint,
									const String &p_hint_text, int64_t p_usage, bool p_wide);
	};

	class EditorSpinSlider : public Range
	{
		STANDIN_CLASS(EditorSpinSlider, Range)
	};

	class EditorPlugin : public Node
	{
		STANDIN_CLASS(EditorPlugin, Node)

	public:
		void	add_export_plugin(const Ref<EditorExportPlugin> &p_plugin);
		void	remove_export_plugin(const Ref<EditorExportPlugin> &p_plugin);
		void	add_import_plugin(const Ref<EditorImportPlugin> &p_plugin, bool p_first_priority);
		void	remove_import_plugin(const Ref<EditorImportPlugin> &p_plugin);
		void	add_inspector_plugin(const Ref<EditorInspectorPlugin> &p_plugin);
		void	remove_inspector_plugin(const Ref<EditorInspectorPlugin> &p_plugin);

		// editor_add_plugin / editor_remove_plugin: a class of EditorPlugin.
		static void	add_plugin_class(const StringName &p_class);
		static void	remove_plugin_class(const StringName &p_class);
	};

	class EditorSettings : public Resource
	{
		STANDIN_CLASS(EditorSettings, Resource)

	public:
		bool	has_setting(const String &p_name) const;
		// An error, and nil, for a setting that does not exist.
		Variant	get_setting(const String &p_name) const;
		void	set_setting(const String &p_name, const Variant &p_value);
		// As the engine: the hint of a setting, kept by its "name" (an error,
		// and nothing kept, without "name" or "type"), whether or not the
		// setting exists yet.
		void	add_property_info(const Dictionary &p_info);
		// As the engine: the value a setting reverts to; nothing for a setting
		// that does not exist. With p_update_current the value is set too.
		void	set_initial_value(const StringName &p_name, const Variant &p_value, bool p_update_current);
		void	clear();

		// What the Editor Settings dialog lists, in the order the settings were
		// made: "name", "type", "hint", "hint_string" and "usage" (the hint
		// when one was added, else the value's type), with "initial_value"
		// when there is one.
		std::vector<Dictionary>	property_list() const;

	private:
		mutable std::mutex						m_Lock;
		std::vector<std::pair<String, Variant>>	m_Settings;
		std::vector<std::pair<String, Dictionary>>	m_Hints;
		std::vector<std::pair<String, Variant>>	m_InitialValues;
	};

	class EditorInterface : public Object
	{
		STANDIN_CLASS(EditorInterface, Object)

	public:
		static EditorInterface	*get();

		// Four 3D viewports, each with its own world: internal children of the
		// tree's root, made on first use.
		SubViewport			*get_editor_viewport_3d(int64_t p_index);
		Ref<EditorSettings>	get_editor_settings();
		// One for the process, made on first use (outside the tree: it needs
		// no frames).
		EditorFileSystem	*get_resource_filesystem();

		// The edited scene's unsaved mark, which the editor keeps with the
		// scene's undo history: set by mark_scene_as_unsaved (bound; every
		// edit the editor's own inspector commits sets it too), cleared when
		// the editor saves the scene. The scene's tab shows it, and closing
		// the tab or quitting the editor asks to save the scene exactly when
		// it is set. The stand-in edits one scene at a time.
		void	mark_scene_as_unsaved();
		bool	closing_asks_to_save() const { return m_SceneUnsaved; }
		// The editor's Save Scene: `p_root` packed into `p_scene`; then, as the
		// engine's editor saves a scene's external resources, every live
		// resource of a file of its own (no scene) that is marked edited
		// (Object::is_edited), or holds a built-in resource marked edited, is
		// saved at its path, and no other; then the scene at `p_path`. The
		// unsaved mark cleared once it is saved. OK (0) or the error of the
		// pack or the scene's save, the mark kept.
		int64_t	save_scene(const Ref<PackedScene> &p_scene, Node *p_root, const String &p_path);
		// The scene's tab closed, its question answered: the next scene
		// opened starts saved.
		void	close_scene() { m_SceneUnsaved = false; }

	private:
		SubViewport			*m_Viewports[4] = {};
		Ref<EditorSettings>	m_Settings;
		EditorFileSystem	*m_FileSystem = nullptr;
		bool				m_SceneUnsaved = false;
	};
}
