// The editor's plug-in lists, its interface and settings, and the plug-in
// classes whose virtual methods it calls.
#include <algorithm>

#include "../classdb/registration.hpp"
#include "project_files.hpp"
#include "standin/editor.hpp"
#include "standin/array.hpp"
#include "standin/error_log.hpp"
#include "standin/files.hpp"
#include "standin/native_bind.hpp"

namespace standin
{
	namespace api = godot::api;

	namespace
	{
		// The state shared by EditorPlugin, which changes the lists, and Recorder, which reads
		// them. The lock guards all four lists. The bool beside an import plug-in tells whether it
		// was added with first priority.
		struct EditorLists
		{
			std::mutex									lock;
			std::vector<Ref<EditorExportPlugin>>		exports;
			std::vector<std::pair<Ref<EditorImportPlugin>, bool>>	imports;
			std::vector<Ref<EditorInspectorPlugin>>		inspectors;
			std::vector<StringName>						classes;
		};

		EditorLists	&lists()
		{
			// Created on first use and never deleted, so static destruction at exit does not
			// release the plug-ins still listed.
			static EditorLists	*l = new EditorLists();
			return *l;
		}

		// Takes no lock itself: the caller must already hold the one in lists(). A plug-in can be
		// in a list once; a second add is reported and changes nothing.
		template <class T>
		void	add_to(std::vector<Ref<T>> &r_list, const Ref<T> &p_plugin, const char *p_function)
		{
			if (p_plugin.is_null() || std::find(r_list.begin(), r_list.end(), p_plugin) != r_list.end())
			{
				report_error(p_function, __FILE__, __LINE__, "The plug-in is null or already added.");
				return;
			}
			r_list.push_back(p_plugin);
		}

		// Like add_to, it expects the caller to hold the lock. Erasing drops the list's reference,
		// so the caller should hold one of its own to keep the plug-in from being destroyed under
		// the lock.
		template <class T>
		void	remove_from(std::vector<Ref<T>> &r_list, const Ref<T> &p_plugin, const char *p_function)
		{
			const auto	it = std::find(r_list.begin(), r_list.end(), p_plugin);
			if (p_plugin.is_null() || it == r_list.end())
			{
				report_error(p_function, __FILE__, __LINE__, "Trying to remove a plug-in that was not added.");
				return;
			}
			r_list.erase(it);
		}
	}

	// ---- EditorPlugin -------------------------------------------------------------

	void	EditorPlugin::add_export_plugin(const Ref<EditorExportPlugin> &p_plugin)
	{
		std::lock_guard<std::mutex>	guard(lists().lock);
		add_to(lists().exports, p_plugin, "add_export_plugin");
	}

	void	EditorPlugin::remove_export_plugin(const Ref<EditorExportPlugin> &p_plugin)
	{
		Ref<EditorExportPlugin>	keep = p_plugin;	// freed, if it is the last reference, outside the lock
		std::lock_guard<std::mutex>	guard(lists().lock);
		remove_from(lists().exports, p_plugin, "remove_export_plugin");
	}

	void	EditorPlugin::add_import_plugin(const Ref<EditorImportPlugin> &p_plugin, bool p_first_priority)
	{
		std::lock_guard<std::mutex>	guard(lists().lock);
		auto	&imports = lists().imports;
		// The priority is not part of the comparison, so a listed plug-in must be removed before
		// it can be added with another one.
		if (p_plugin.is_null() || std::any_of(imports.begin(), imports.end(), [&](const auto &e) { return e.first == p_plugin; }))
		{
			STANDIN_ERROR("The import plug-in is null or already added.");
			return;
		}
		// First-priority plug-ins go to the front, the latest before the earlier ones: adding A
		// and B with first priority and then C without gives B, A, C.
		if (p_first_priority)
			imports.insert(imports.begin(), { p_plugin, true });
		else
			imports.emplace_back(p_plugin, false);
	}

	void	EditorPlugin::remove_import_plugin(const Ref<EditorImportPlugin> &p_plugin)
	{
		// Must be declared before the guard. Locals are destroyed in reverse order, so the lock is
		// released before this reference goes, and a plug-in destructor that comes back to these
		// lists does not block on the mutex.
		Ref<EditorImportPlugin>	keep = p_plugin;
		std::lock_guard<std::mutex>	guard(lists().lock);
		auto	&imports = lists().imports;
		const auto	it = std::find_if(imports.begin(), imports.end(), [&](const auto &e) { return e.first == p_plugin; });
		if (p_plugin.is_null() || it == imports.end())
		{
			STANDIN_ERROR("Trying to remove an import plug-in that was not added.");
			return;
		}
		imports.erase(it);
	}

	void	EditorPlugin::add_inspector_plugin(const Ref<EditorInspectorPlugin> &p_plugin)
	{
		std::lock_guard<std::mutex>	guard(lists().lock);
		add_to(lists().inspectors, p_plugin, "add_inspector_plugin");
	}

	void	EditorPlugin::remove_inspector_plugin(const Ref<EditorInspectorPlugin> &p_plugin)
	{
		// Keeps the plug-in alive past the guard, as in remove_import_plugin.
		Ref<EditorInspectorPlugin>	keep = p_plugin;
		std::lock_guard<std::mutex>	guard(lists().lock);
		remove_from(lists().inspectors, p_plugin, "remove_inspector_plugin");
	}

	void	EditorPlugin::add_plugin_class(const StringName &p_class)
	{
		// The class has to be registered with ClassDB before it is added here, since the check
		// goes by its name.
		if (!ClassDB::is_parent_class(p_class, "EditorPlugin"))
		{
			STANDIN_ERROR("Class '" + p_class.utf8() + "' is not a registered EditorPlugin.");
			return;
		}
		std::lock_guard<std::mutex>	guard(lists().lock);
		// Names are not checked for duplicates: a class added twice is listed twice, and
		// remove_plugin_class takes out one entry for each call.
		lists().classes.push_back(p_class);
	}

	void	EditorPlugin::remove_plugin_class(const StringName &p_class)
	{
		std::lock_guard<std::mutex>	guard(lists().lock);
		auto	&classes = lists().classes;
		const auto	it = std::find(classes.begin(), classes.end(), p_class);
		if (it == classes.end())
		{
			STANDIN_ERROR("Editor plug-in class '" + p_class.utf8() + "' was not added.");
			return;
		}
		classes.erase(it);
	}

	// The pointers in the result hold no references, so each is good only while the list or
	// another owner keeps its plug-in alive.
	std::vector<Object *>	Recorder::export_plugins()
	{
		std::lock_guard<std::mutex>	guard(lists().lock);
		std::vector<Object *>	plugins;
		for (const auto &p : lists().exports)
			plugins.push_back(p.ptr());
		return plugins;
	}

	// Keeps the order of the list, first-priority plug-ins at the front, and passes the priority
	// flag on with each pointer.
	std::vector<ImportPluginRecord>	Recorder::import_plugins()
	{
		std::lock_guard<std::mutex>	guard(lists().lock);
		std::vector<ImportPluginRecord>	plugins;
		for (const auto &p : lists().imports)
			plugins.push_back({ p.first.ptr(), p.second });
		return plugins;
	}

	std::vector<Object *>	Recorder::inspector_plugins()
	{
		std::lock_guard<std::mutex>	guard(lists().lock);
		std::vector<Object *>	plugins;
		for (const auto &p : lists().inspectors)
			plugins.push_back(p.ptr());
		return plugins;
	}

	std::vector<StringName>	Recorder::editor_plugin_classes()
	{
		std::lock_guard<std::mutex>	guard(lists().lock);
		// The copy is made while the guard is still held, so the caller can walk it without the
		// lock.
		return lists().classes;
	}

	// ---- The plug-in classes --------------------------------------------------------

	void	EditorExportPlugin::add_file(const String &p_path, const PackedByteArray &p_file, bool p_remap)
	{
		// Entries are only appended here; take_pending moves a mark over them instead of removing
		// them.
		m_Added.push_back({ p_path, p_file, p_remap });
	}

	// Returns the files added since the last call. With five files added and three already taken,
	// the span covers the entries at index 3 and 4, and m_Taken becomes 5. The span points into
	// m_Added, so it must be used before the next add_file, which may move the storage.
	std::span<const EditorExportPlugin::AddedFile>	EditorExportPlugin::take_pending()
	{
		const std::span<const AddedFile>	pending(m_Added.data() + m_Taken, m_Added.size() - m_Taken);
		m_Taken = m_Added.size();
		return pending;
	}

	void	EditorExportPlugin::skip()
	{
		// Only sets a flag, which export_file reads once the plug-in's _export_file has returned.
		m_Skipped = true;
	}

	void	EditorExportPlugin::export_begin(const PackedStringArray &p_features, bool p_is_debug, const String &p_path, int64_t p_flags)
	{
		// The virtual returns nothing, hence the void result type and the null result pointer.
		call_virtual<api::EditorExportPlugin::_export_begin, void>(this, nullptr, p_features, p_is_debug, p_path, p_flags);
	}

	bool	EditorExportPlugin::export_file(const String &p_path, const String &p_type, const PackedStringArray &p_features)
	{
		// Cleared before each file, so a skip for an earlier file does not carry over to this one.
		// A skip called outside _export_file is lost here too.
		m_Skipped = false;
		call_virtual<api::EditorExportPlugin::_export_file, void>(this, nullptr, p_path, p_type, p_features);
		return m_Skipped;
	}

	bool	EditorExportPlugin::begin_customize_resources(const PackedStringArray &p_features)
	{
		// Each call passes the plug-in a new platform object, held by this Ref for the length of
		// the call.
		Ref<EditorExportPlatform>	platform(create<EditorExportPlatform>());
		bool						customize = false;
		call_virtual<api::EditorExportPlugin::_begin_customize_resources>(this, &customize, platform, p_features);
		return customize;
	}

	Ref<Resource>	EditorExportPlugin::customize_resource(const Ref<Resource> &p_resource, const String &p_path)
	{
		// Starts as null, so a null result means that the plug-in gave no replacement.
		Ref<Resource>	replacement;
		call_virtual<api::EditorExportPlugin::_customize_resource>(this, &replacement, p_resource, p_path);
		return replacement;
	}

	int64_t	EditorExportPlugin::customization_configuration_hash()
	{
		// Zero is the result of a plug-in that does not implement the hash.
		int64_t	hash = 0;
		call_virtual<api::EditorExportPlugin::_get_customization_configuration_hash>(this, &hash);
		return hash;
	}

	String	EditorExportPlugin::name()
	{
		String	text;
		call_virtual<api::EditorExportPlugin::_get_name>(this, &text);
		return text;
	}

	// These queries set r before the call, and that value is the answer when the plug-in has no
	// such method: an empty string or 0, except for the priority.
	String	EditorImportPlugin::importer_name() { String r; call_virtual<api::EditorImportPlugin::_get_importer_name>(this, &r); return r; }
	String	EditorImportPlugin::visible_name() { String r; call_virtual<api::EditorImportPlugin::_get_visible_name>(this, &r); return r; }
	int64_t	EditorImportPlugin::preset_count() { int64_t r = 0; call_virtual<api::EditorImportPlugin::_get_preset_count>(this, &r); return r; }
	String	EditorImportPlugin::save_extension() { String r; call_virtual<api::EditorImportPlugin::_get_save_extension>(this, &r); return r; }
	String	EditorImportPlugin::resource_type() { String r; call_virtual<api::EditorImportPlugin::_get_resource_type>(this, &r); return r; }
	// The priority falls back to 1.0, not 0.
	double	EditorImportPlugin::priority() { double r = 1.0; call_virtual<api::EditorImportPlugin::_get_priority>(this, &r); return r; }
	int64_t	EditorImportPlugin::import_order() { int64_t r = 0; call_virtual<api::EditorImportPlugin::_get_import_order>(this, &r); return r; }

	String	EditorImportPlugin::preset_name(int64_t p_preset)
	{
		String	r;
		call_virtual<api::EditorImportPlugin::_get_preset_name>(this, &r, p_preset);
		return r;
	}

	PackedStringArray	EditorImportPlugin::recognized_extensions()
	{
		PackedStringArray	r;
		call_virtual<api::EditorImportPlugin::_get_recognized_extensions>(this, &r);
		return r;
	}

	Array	EditorImportPlugin::import_options(const String &p_path, int64_t p_preset)
	{
		Array	r;
		call_virtual<api::EditorImportPlugin::_get_import_options>(this, &r, p_path, p_preset);
		return r;
	}

	bool	EditorImportPlugin::option_visibility(const String &p_path, const StringName &p_option, const Dictionary &p_options)
	{
		// Options are visible unless the plug-in says otherwise.
		bool	r = true;
		call_virtual<api::EditorImportPlugin::_get_option_visibility>(this, &r, p_path, p_option, p_options);
		return r;
	}

	// Runs the plug-in's _import and, only when it returns 0, writes the import record for the
	// source file. Any other code goes back to the caller unchanged, with no record written.
	int64_t	EditorImportPlugin::import(const String &p_source, const String &p_save_path, const Dictionary &p_options, const Array &p_platform_variants,
				const Array &p_gen_files)
	{
		int64_t	r = 1;	// FAILED without an implementation
		call_virtual<api::EditorImportPlugin::_import>(this, &r, p_source, p_save_path, p_options, p_platform_variants, p_gen_files);
		if (r != 0)
			return r;
		// The record names the file with its extension: save path "out/rock" and extension "res"
		// give "out/rock.res". An empty extension adds no dot. The plug-in is asked for its
		// extension, importer name and resource type after the import has succeeded.
		const String	extension = save_extension();
		project_files::write_import(p_source, importer_name(), resource_type(), extension.is_empty() ? p_save_path : p_save_path + "." + extension);
		return r;
	}

	EditorInspectorPlugin::~EditorInspectorPlugin()
	{
		// Editors still in the list are destroyed along with the plug-in.
		clear_property_editors();
	}

	void	EditorInspectorPlugin::add_property_editor(const String &p_property, Control *p_editor, bool p_add_to_end, const String &p_label)
	{
		if (!p_editor)
		{
			STANDIN_ERROR("Parameter \"p_prop\" is null.");
			return;
		}
		// The control's instance id is kept, not its pointer, so clear_property_editors can tell
		// when the control has been freed elsewhere.
		m_Editors.push_back({ p_property, p_editor->get_instance_id(), p_add_to_end, p_label });
	}

	bool	EditorInspectorPlugin::can_handle(Object *p_object)
	{
		// A plug-in without _can_handle handles no object.
		bool	handles = false;
		call_virtual<api::EditorInspectorPlugin::_can_handle>(this, &handles, p_object);
		return handles;
	}

	void	EditorInspectorPlugin::parse_category(Object *p_object, const String &p_category)
	{
		call_virtual<api::EditorInspectorPlugin::_parse_category, void>(this, nullptr, p_object, p_category);
	}

	// Destroys the controls handed to add_property_editor that still exist, and forgets them all.
	void	EditorInspectorPlugin::clear_property_editors()
	{
		std::vector<PropertyEditor>	editors;
		// The member list is emptied before any control is destroyed, so code that runs during
		// destruction and comes back to this plug-in finds an empty list and cannot disturb the
		// loop.
		editors.swap(m_Editors);
		for (const PropertyEditor &editor : editors)
			if (Object *control = ObjectDB::get_instance(editor.control))
				destroy(control);
	}

	void	EditorProperty::set_object_and_property(Object *p_object, const StringName &p_property)
	{
		// The object and the property are only recorded; nothing is read from the object here.
		set_recorded("object", Variant(p_object));
		set_recorded("property", Variant(p_property));
	}

	void	EditorProperty::update_property()
	{
		// Counts the calls in a recorded property: the first call finds no count, takes 0 and
		// stores 1.
		set_recorded("update_count", Variant(get_recorded("update_count", Variant(int64_t(0))).as<int64_t>() + 1));
	}

	EditorProperty	*EditorInspector::instantiate_property_editor(Object *p_object, int64_t p_type, const String &p_path, int64_t p_hint,
						const String &p_hint_text, int64_t p_usage, bool p_wide)
	{
		// The editor's description is recorded on it property by property, where it can be read
		// back with get_recorded. The caller gets the bare pointer, and no copy of it is kept
		// here.
		EditorProperty	*editor = create<EditorProperty>();
		editor->set_recorded("type", Variant(p_type));
		editor->set_recorded("path", Variant(p_path));
		editor->set_recorded("hint", Variant(p_hint));
		editor->set_recorded("hint_text", Variant(p_hint_text));
		editor->set_recorded("usage", Variant(p_usage));
		editor->set_recorded("wide", Variant(p_wide));
		return editor;
	}

	// ---- Settings and the interface ----------------------------------------------------

	bool	EditorSettings::has_setting(const String &p_name) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return std::any_of(m_Settings.begin(), m_Settings.end(), [&](const auto &s) { return s.first == p_name; });
	}

	// An unknown name is reported and gives a nil Variant. A setting that holds nil returns the
	// same without a report, so has_setting is the way to tell them apart.
	Variant	EditorSettings::get_setting(const String &p_name) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		for (const auto &setting : m_Settings)
			if (setting.first == p_name)
				return setting.second;
		STANDIN_ERROR("Request for nonexistent editor setting: '" + p_name.utf8() + "'.");
		return Variant();
	}

	void	EditorSettings::set_setting(const String &p_name, const Variant &p_value)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		for (auto &setting : m_Settings)
			if (setting.first == p_name)
			{
				// Replaced in place, so a setting keeps its position in property_list; a new one
				// goes to the end.
				setting.second = p_value;
				return;
			}
		m_Settings.emplace_back(p_name, p_value);
	}

	void	EditorSettings::add_property_info(const Dictionary &p_info)
	{
		// Both keys are required. The report names one of them: "name" if it is missing, even when
		// "type" is missing too, and otherwise "type".
		if (!p_info.has("name") || !p_info.has("type"))
		{
			STANDIN_ERROR(std::string("Property info is missing \"") + (p_info.has("name") ? "type" : "name") + "\" field.");
			return;
		}
		const String	name = p_info.get("name").as<String>();
		std::lock_guard<std::mutex>	guard(m_Lock);
		for (auto &hint : m_Hints)
			if (hint.first == name)
			{
				// A duplicate is stored, as a Dictionary is shared by reference and the caller
				// could otherwise change the hint later. The newest info for a name replaces the
				// old one as a whole.
				hint.second = p_info.duplicate();
				return;
			}
		m_Hints.emplace_back(name, p_info.duplicate());
	}

	// Sets the initial value of a setting that already exists. An unknown name returns before
	// anything is stored, even with p_update_current, so this cannot create a setting.
	void	EditorSettings::set_initial_value(const StringName &p_name, const Variant &p_value, bool p_update_current)
	{
		const String	&name = p_name.string();
		{
			// The guard has a block of its own because set_setting, called below, locks the same
			// mutex, and a std::mutex must not be locked twice by one thread.
			std::lock_guard<std::mutex>	guard(m_Lock);
			if (std::none_of(m_Settings.begin(), m_Settings.end(), [&](const auto &s) { return s.first == name; }))
				return;
			bool	found = false;
			for (auto &initial : m_InitialValues)
				if (initial.first == name)
				{
					initial.second = p_value;
					found = true;
				}
			if (!found)
				m_InitialValues.emplace_back(name, p_value);
		}
		if (p_update_current)
			set_setting(name, p_value);
	}

	void	EditorSettings::clear()
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		// Hints and initial values go with the settings, so a setting created later under an old
		// name starts without them.
		m_Settings.clear();
		m_Hints.clear();
		m_InitialValues.clear();
	}

	// Builds one dictionary for each setting, in the order the settings were first set. A hint
	// whose name has no setting does not appear.
	std::vector<Dictionary>	EditorSettings::property_list() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		std::vector<Dictionary>		list;
		for (const auto &setting : m_Settings)
		{
			Dictionary	info;
			info["name"] = Variant(setting.first);
			// The type of the current value is the starting point; a hint for the same name
			// overrides it below.
			info["type"] = Variant(int64_t(setting.second.get_type()));
			info["hint"] = Variant(int64_t(0));
			info["hint_string"] = Variant(String());
			// Only the keys that the hint has replace the defaults: an info with just "name" and
			// "type" changes the type and leaves "hint" at 0 and "hint_string" empty.
			for (const auto &hint : m_Hints)
				if (hint.first == setting.first)
					for (const char *key : { "type", "hint", "hint_string" })
						if (hint.second.has(key))
							info[key] = hint.second.get(key);
			info["usage"] = Variant(int64_t(6));
			// The "initial_value" key is there only for settings that were given one, so a reader
			// must test for it first.
			for (const auto &initial : m_InitialValues)
				if (initial.first == setting.first)
					info["initial_value"] = initial.second;
			list.push_back(info);
		}
		return list;
	}

	EditorInterface	*EditorInterface::get()
	{
		// The lookup runs once and its result is kept for good, so the first call must come after
		// register_editor_classes has registered the singleton.
		static EditorInterface	*editor = static_cast<EditorInterface *>(ClassDB::get_singleton("EditorInterface"));
		return editor;
	}

	// Viewports are made on demand: the first call for an index from 0 to 3 creates one and later
	// calls return the same pointer.
	SubViewport	*EditorInterface::get_editor_viewport_3d(int64_t p_index)
	{
		if (p_index < 0 || p_index >= 4)
		{
			STANDIN_ERROR("Index p_idx = " + std::to_string(p_index) + " is out of bounds (4).");
			return nullptr;
		}
		// A reference to the array slot, so the assignment below stores the new viewport in
		// m_Viewports itself.
		SubViewport	*&viewport = m_Viewports[p_index];
		if (!viewport)
		{
			viewport = create<SubViewport>();
			// The index is part of the name: index 2 gives "EditorViewport3D2".
			viewport->set_name(String("EditorViewport3D") + String::num_int64(p_index));
			// The editor's 3D viewports show the edited scene: they share its
			// world (here the root's, where tests put the scene's nodes), each
			// with a camera of its own.
			viewport->set_world_3d(SceneTree::get()->get_root()->get_world_3d());
			// Added as an internal child at the back, which Godot keeps apart from a node's
			// ordinary children, so the viewport does not mix with the scene nodes under the root.
			SceneTree::get()->get_root()->add_child(viewport, false, Node::INTERNAL_MODE_BACK);
		}
		return viewport;
	}

	Ref<EditorSettings>	EditorInterface::get_editor_settings()
	{
		// Created on first use and kept in a Ref member, so every caller shares the same settings.
		if (m_Settings.is_null())
			m_Settings = Ref<EditorSettings>(create<EditorSettings>());
		return m_Settings;
	}

	EditorFileSystem	*EditorInterface::get_resource_filesystem()
	{
		if (m_FileSystem == nullptr)
			m_FileSystem = create<EditorFileSystem>();
		return m_FileSystem;
	}

	void	EditorInterface::mark_scene_as_unsaved()
	{
		// The mark stays until save_scene has written a scene successfully.
		m_SceneUnsaved = true;
	}

	namespace
	{
		// Declared ahead because it and edited_within call each other: one walks values, the other
		// the resources found in them.
		bool	holds_edited(const Variant &p_value, std::vector<const Resource *> &r_seen);

		// Whether the resource, or a built-in resource its stored values hold
		// (and those these hold in turn), is marked edited.
		bool	edited_within(const Resource &p_resource, std::vector<const Resource *> &r_seen)
		{
			// Ends cycles, such as A holding B and B holding A, and avoids walking a shared
			// resource twice. Answering false is right for a repeat: had the first visit found an
			// edit, the whole search would have stopped there with true.
			if (std::find(r_seen.begin(), r_seen.end(), &p_resource) != r_seen.end())
				return false;
			r_seen.push_back(&p_resource);
			if (p_resource.is_edited())
				return true;
			for (const Variant &value : p_resource.stored_values())
				if (holds_edited(value, r_seen))
					return true;
			return false;
		}

		// Looks through arrays and dictionaries at any depth and passes the built-in resources it
		// finds to edited_within. Other values count as not edited.
		bool	holds_edited(const Variant &p_value, std::vector<const Resource *> &r_seen)
		{
			if (const Array *array = p_value.get_if<Array>())
			{
				for (int64_t i = 0; i < array->size(); ++i)
					if (holds_edited((*array)[i], r_seen))
						return true;
				return false;
			}
			if (const Dictionary *dictionary = p_value.get_if<Dictionary>())
			{
				const Array	keys = dictionary->keys();
				// Keys are searched as well as values, since a resource can be either.
				for (int64_t i = 0; i < keys.size(); ++i)
					if (holds_edited(keys[i], r_seen) || holds_edited(dictionary->get(keys[i]), r_seen))
						return true;
				return false;
			}
			const Object	*object = p_value.get_object();
			// The class check also makes the cast below valid.
			if (!object || !object->is_class("Resource"))
				return false;
			const Resource	*resource = static_cast<const Resource *>(object);
			const String	path = resource->get_path();
			// A file of its own is saved on its own mark.
			return (path.is_empty() || path.contains("::")) && edited_within(*resource, r_seen);
		}
	}

	// Packs the scene, saves the edited external resources and writes the scene last. The result
	// is the error of the packing or of the scene's own save, with 0 for success.
	int64_t	EditorInterface::save_scene(const Ref<PackedScene> &p_scene, Node *p_root, const String &p_path)
	{
		// Packing comes first, so a scene that cannot be packed returns its error before any file
		// is written.
		int64_t	error = p_scene->pack(p_root);
		if (error != 0)
			return error;
		// The external resources first, as the engine's editor saves them:
		// each file of its own whose resource was edited, or one built into
		// it; no other. Another scene waits for its own tab's save.
		std::vector<String>	paths = ResourceLoader::get()->cached_paths();
		// Sorted, so the files are saved in the same order whatever order the cache lists them in.
		std::sort(paths.begin(), paths.end());
		for (const String &path : paths)
		{
			// Leaves out the scene's own file, which is written at the end, paths outside the
			// project, and built-in resources, which are saved as part of the file that holds
			// them.
			if (path == p_path || !path.begins_with("res://") || path.contains("::"))
				continue;
			const Ref<Resource>	resource = ResourceLoader::get()->cached(path);
			// A new list for each file. With a shared one, an edited resource built into two files
			// would be skipped as already seen in the second, and that file would not be saved.
			std::vector<const Resource *>	seen;
			if (resource.is_valid() && !resource->is_class("PackedScene") && edited_within(*resource.ptr(), seen))
				ResourceSaver::save(resource, path);
		}
		error = ResourceSaver::save(Ref<Resource>(p_scene.ptr()), p_path);
		// The unsaved mark is cleared only once the scene itself is written, so a failed save
		// leaves it set.
		if (error == 0)
			m_SceneUnsaved = false;
		return error;
	}

	void	register_editor_classes()
	{
		ClassDB::register_native_class<EditorExportPlatform>(false);
		// c is reused for one class after another, so each group of bindings has to follow its own
		// class's registration.
		ClassInfo	*c = ClassDB::register_native_class<EditorExportPlugin>();
		bind_method<api::EditorExportPlugin::add_file, &EditorExportPlugin::add_file>(c, { "path", "file", "remap" });
		bind_method<api::EditorExportPlugin::skip, &EditorExportPlugin::skip>(c);
		// The virtuals added here are the ones the wrappers above run through call_virtual; a new
		// wrapper needs its row here as well.
		add_virtual<api::EditorExportPlugin::_export_file>(c);
		add_virtual<api::EditorExportPlugin::_export_begin>(c);
		add_virtual<api::EditorExportPlugin::_begin_customize_resources>(c);
		add_virtual<api::EditorExportPlugin::_customize_resource>(c);
		add_virtual<api::EditorExportPlugin::_get_customization_configuration_hash>(c);
		add_virtual<api::EditorExportPlugin::_get_name>(c);

		ClassDB::register_native_class<ResourceImporter>(false);
		c = ClassDB::register_native_class<EditorImportPlugin>();
		add_virtual<api::EditorImportPlugin::_get_importer_name>(c);
		add_virtual<api::EditorImportPlugin::_get_visible_name>(c);
		add_virtual<api::EditorImportPlugin::_get_preset_count>(c);
		add_virtual<api::EditorImportPlugin::_get_preset_name>(c);
		add_virtual<api::EditorImportPlugin::_get_recognized_extensions>(c);
		add_virtual<api::EditorImportPlugin::_get_import_options>(c);
		add_virtual<api::EditorImportPlugin::_get_save_extension>(c);
		add_virtual<api::EditorImportPlugin::_get_resource_type>(c);
		add_virtual<api::EditorImportPlugin::_get_priority>(c);
		add_virtual<api::EditorImportPlugin::_get_import_order>(c);
		add_virtual<api::EditorImportPlugin::_get_option_visibility>(c);
		add_virtual<api::EditorImportPlugin::_import>(c);

		c = ClassDB::register_native_class<EditorInspectorPlugin>();
		// The defaults belong to the last parameters: add_to_end is false and label is empty when
		// a caller leaves them out.
		bind_method<api::EditorInspectorPlugin::add_property_editor, &EditorInspectorPlugin::add_property_editor>(c,
				{ "property", "editor", "add_to_end", "label" }, { false, String() });
		add_virtual<api::EditorInspectorPlugin::_can_handle>(c);
		add_virtual<api::EditorInspectorPlugin::_parse_category>(c);

		c = ClassDB::register_native_class<EditorProperty>();
		bind_method<api::EditorProperty::set_object_and_property, &EditorProperty::set_object_and_property>(c, { "object", "property" });
		bind_method<api::EditorProperty::update_property, &EditorProperty::update_property>(c);
		bind_recorded_setter<api::EditorProperty::set_label, String>(c, "label", "text");
		bind_recorded_setter<api::EditorProperty::set_selectable, bool>(c, "selectable", "selectable");
		// The value is declared as NIL because its type depends on the property being edited.
		add_signal(c, "property_changed", { make_property(Variant::STRING_NAME, "property", ""), make_property(Variant::NIL, "value", ""),
			make_property(Variant::STRING_NAME, "field", ""), make_property(Variant::BOOL, "changing", "") });
		c = ClassDB::register_native_class<EditorInspector>();
		// The single default is for the last parameter, wide; the other six must be passed.
		bind_method<api::EditorInspector::instantiate_property_editor, &EditorInspector::instantiate_property_editor>(c,
				{ "object", "type", "path", "hint", "hint_text", "usage", "wide" }, { false });
		ClassDB::register_native_class<EditorSpinSlider>();

		c = ClassDB::register_native_class<EditorPlugin>();
		bind_method<api::EditorPlugin::add_export_plugin, &EditorPlugin::add_export_plugin>(c, { "plugin" });
		bind_method<api::EditorPlugin::remove_export_plugin, &EditorPlugin::remove_export_plugin>(c, { "plugin" });
		bind_method<api::EditorPlugin::add_import_plugin, &EditorPlugin::add_import_plugin>(c, { "importer", "first_priority" }, { false });
		bind_method<api::EditorPlugin::remove_import_plugin, &EditorPlugin::remove_import_plugin>(c, { "importer" });
		bind_method<api::EditorPlugin::add_inspector_plugin, &EditorPlugin::add_inspector_plugin>(c, { "plugin" });
		bind_method<api::EditorPlugin::remove_inspector_plugin, &EditorPlugin::remove_inspector_plugin>(c, { "plugin" });

		c = ClassDB::register_native_class<EditorFileSystem>(false);
		bind_method<api::EditorFileSystem::reimport_files, &EditorFileSystem::reimport_files>(c, { "files" });
		add_signal(c, "filesystem_changed");
		add_signal(c, "resources_reimported", { make_property(Variant::PACKED_STRING_ARRAY, "resources", "") });

		c = ClassDB::register_native_class<EditorSettings>();
		bind_method<api::EditorSettings::has_setting, &EditorSettings::has_setting>(c, { "name" });
		bind_method<api::EditorSettings::get_setting, &EditorSettings::get_setting>(c, { "name" });
		bind_method<api::EditorSettings::set_setting, &EditorSettings::set_setting>(c, { "name", "value" });
		bind_method<api::EditorSettings::add_property_info, &EditorSettings::add_property_info>(c, { "info" });
		bind_method<api::EditorSettings::set_initial_value, &EditorSettings::set_initial_value>(c, { "name", "value", "update_current" });

		c = ClassDB::register_native_class<EditorInterface>(false);
		// Without an index, the first viewport is returned.
		bind_method<api::EditorInterface::get_editor_viewport_3d, &EditorInterface::get_editor_viewport_3d>(c, { "idx" }, { int64_t(0) });
		bind_method<api::EditorInterface::get_editor_settings, &EditorInterface::get_editor_settings>(c);
		bind_method<api::EditorInterface::get_resource_filesystem, &EditorInterface::get_resource_filesystem>(c);
		bind_method<api::EditorInterface::mark_scene_as_unsaved, &EditorInterface::mark_scene_as_unsaved>(c);
		// Must follow the registration of the class above. The object created here is the one
		// EditorInterface::get looks up by this name.
		ClassDB::register_singleton("EditorInterface", create<EditorInterface>());
	}
}
