// The test program's classes over engine classes' virtual methods.
#include "engine_test_classes.hpp"

#include <cstdio>

#include <godot/classes/file_access.hpp>
#include <godot/classes/label.hpp>
#include <godot/classes/os.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/classes/shader.hpp>

#include "godot_test_support.hpp"
#include "standin/scene.hpp"

using namespace godot;

namespace godot_test
{
	namespace
	{
		// Records engine callbacks as lines of text, so that a test can compare which ones ran, in
		// what order and on which thread. The nodes, resources and audio effects add to a shared
		// event list that EventLog::take() empties, while the loader, importer and exporter answer
		// the engine with fixed, predictable results. This lock guards both the events and the set
		// of audio instances, since callbacks may come from other threads. The classes must be
		// registered before the engine can create them by name.
		std::mutex					s_Lock;
		std::vector<std::string>	s_Events;
		// Holds instance IDs rather than pointers, so an entry stays usable after its audio
		// instance is gone.
		std::set<uint64_t>			s_Processors;

		std::string	text(const String &p_text)
		{
			// The UTF-8 buffer is a temporary that ends with this statement; the returned
			// std::string has its own copy.
			return p_text.utf8().get_data();
		}

		String	read_file(const String &p_path, Error &r_error)
		{
			const Ref<FileAccess>	file = FileAccess::open(p_path, FileAccess::READ);
			// r_error is set on both paths, so callers may pass it uninitialised. Each failure to
			// open is reported as ERR_FILE_NOT_FOUND, whatever the cause.
			r_error = file.is_valid() ? OK : ERR_FILE_NOT_FOUND;
			if (file.is_null())
				return String();
			const PackedByteArray	bytes = file->get_buffer(static_cast<int64_t>(file->get_length()));
			// The length is passed along because the buffer has no terminating zero of its own.
			return String::utf8(reinterpret_cast<const char *>(bytes.ptr()), bytes.size());
		}
	}

	void	EventLog::add(const std::string &p_event)
	{
		std::lock_guard<std::mutex>	guard(s_Lock);
		s_Events.push_back(p_event);
	}

	std::vector<std::string>	EventLog::take()
	{
		std::lock_guard<std::mutex>	guard(s_Lock);
		std::vector<std::string>	events;
		// Swapping under the lock empties the list in the same step, so an event from another
		// thread lands either in this result or in the next one, never in both or neither.
		events.swap(s_Events);
		return events;
	}

	// ---- QWTestNode ---------------------------------------------------------------

	void	QWTestNode::_bind_methods()
	{
		// The bound names are used as strings in _process(), through call_deferred() and a
		// Callable, so renaming one here breaks those calls at run time, not at compile time.
		ClassDB::bind_method(D_METHOD("deferred_mark"), &QWTestNode::deferred_mark);
		ClassDB::bind_method(D_METHOD("render_mark"), &QWTestNode::render_mark);
		ClassDB::bind_method(D_METHOD("set_level", "level"), &QWTestNode::set_level);
		ClassDB::bind_method(D_METHOD("get_level"), &QWTestNode::get_level);
		ClassDB::bind_method(D_METHOD("set_payload", "payload"), &QWTestNode::set_payload);
		ClassDB::bind_method(D_METHOD("get_payload"), &QWTestNode::get_payload);
		// The accessors are looked up by name, so they must be bound before the property is added.
		ADD_PROPERTY(PropertyInfo(Variant::INT, "level"), "set_level", "get_level");
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "payload", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_payload", "get_payload");
	}

	void	QWTestSceneLocal::_bind_methods()
	{
		ClassDB::bind_method(D_METHOD("set_mark", "mark"), &QWTestSceneLocal::set_mark);
		ClassDB::bind_method(D_METHOD("get_mark"), &QWTestSceneLocal::get_mark);
		ADD_PROPERTY(PropertyInfo(Variant::INT, "mark"), "set_mark", "get_mark");
	}

	void	QWTestSceneLocal::_setup_local_to_scene()
	{
		// The mark in the text lets a test tell which copy of the resource was set up.
		EventLog::add("setup " + std::to_string(m_Mark));
	}

	// ---- QWTestHolder, QWTestList ------------------------------------------------------

	void	QWTestHolder::_bind_methods()
	{
		ClassDB::bind_method(D_METHOD("set_attribute_list", "attribute_list"), &QWTestHolder::set_attribute_list);
		ClassDB::bind_method(D_METHOD("get_attribute_list"), &QWTestHolder::get_attribute_list);
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "attribute_list", PROPERTY_HINT_RESOURCE_TYPE, "Resource"), "set_attribute_list", "get_attribute_list");
	}

	void	QWTestHolder::set_attribute_list(const Ref<Resource> &p_list)
	{
		// Each call is recorded, also when the same list is set again, with 0 standing for null. A
		// test can thus see how often and with which objects the property was assigned.
		m_Sets.push_back(p_list.is_valid() ? p_list->get_instance_id() : 0);
		m_List = p_list;
	}

	void	QWTestList::_bind_methods()
	{
		ClassDB::bind_method(D_METHOD("set_values", "values"), &QWTestList::set_values);
		ClassDB::bind_method(D_METHOD("get_values"), &QWTestList::get_values);
		ADD_PROPERTY(PropertyInfo(Variant::PACKED_FLOAT32_ARRAY, "values"), "set_values", "get_values");
	}

	// The engine calls this for a resource made local to a scene. The text shows the values as
	// they are at that moment, which reveals whether the properties were assigned beforehand.
	void	QWTestList::_setup_local_to_scene()
	{
		// print("[check] setup ", tag, " ", values) with an empty tag.
		EventLog::add("[check] setup  " + printed(m_Values));
	}

	std::string	QWTestList::printed(const PackedFloat32Array &p_values)
	{
		// The values 1 and 2.5 give "[1.0, 2.5]", and an empty array gives "[]". The "%g" branch
		// keeps six significant digits, which hides float rounding, so 0.1f prints as 0.1.
		std::string	out = "[";
		for (int64_t i = 0; i < p_values.size(); ++i)
		{
			const float	v = p_values[i];
			char		text[32];
			// Godot prints a whole float with ".0".
			if (v == float(int64_t(v)))
				std::snprintf(text, sizeof(text), "%lld.0", static_cast<long long>(v));
			else
				std::snprintf(text, sizeof(text), "%g", double(v));
			out += (i > 0 ? ", " : "") + std::string(text);
		}
		return out + "]";
	}

	std::string	QWTestNode::tag() const
	{
		// The name is read at each event, so a renamed node logs under its new name from then on.
		return text(String(get_name()));
	}

	void	QWTestNode::_notification(int p_what)
	{
		// Notifications outside this table are ignored, which keeps the log short and stable.
		// READY in capitals comes from here, while "_ready" comes from the virtual method below,
		// so the log shows the order of the two for one node.
		static const std::pair<int, const char *>	kNames[] = { { NOTIFICATION_PREDELETE, "predelete" }, { NOTIFICATION_ENTER_TREE, "ENTER_TREE" },
			{ NOTIFICATION_EXIT_TREE, "EXIT_TREE" }, { NOTIFICATION_READY, "READY" }, { NOTIFICATION_ENTER_WORLD, "ENTER_WORLD" },
			{ NOTIFICATION_EXIT_WORLD, "EXIT_WORLD" }, { NOTIFICATION_VISIBILITY_CHANGED, "VISIBILITY_CHANGED" },
			{ NOTIFICATION_APPLICATION_FOCUS_IN, "APPLICATION_FOCUS_IN" } };
		for (const auto &[what, name] : kNames)
			if (what == p_what)
				EventLog::add(tag() + ":" + name);
	}

	void	QWTestNode::_enter_tree() { EventLog::add(tag() + ":_enter_tree"); }
	void	QWTestNode::_exit_tree() { EventLog::add(tag() + ":_exit_tree"); }
	void	QWTestNode::_ready() { EventLog::add(tag() + ":_ready"); }
	void	QWTestNode::_physics_process(double p_delta) { EventLog::add(tag() + ":_physics_process"); }

	void	QWTestNode::_process(double p_delta)
	{
		// Logged before the requests below, so the node's ":_process" entry comes ahead of the
		// ":deferred" entry it causes.
		EventLog::add(tag() + ":_process");
		// While the flag stays set, each processed frame queues another call.
		if (defer)
			call_deferred("deferred_mark");
		// The method is named by string and runs when the rendering server gets to it, which may
		// be on another thread; render_mark() logs which one it was.
		if (queue_render)
			RenderingServer::get_singleton()->call_on_render_thread(Callable(this, "render_mark"));
	}

	void	QWTestNode::set_level(int64_t p_level)
	{
		m_Level = p_level;
		// Shows whether the property was set before or after the node joined a parent, as in
		// "a:level 3 without a parent". The parent is asked of the engine-side node behind this
		// one.
		const bool	parented = engine_object<standin::Node>(this)->get_parent() != nullptr;
		EventLog::add(tag() + ":level " + std::to_string(p_level) + (parented ? " in a parent" : " without a parent"));
	}

	void	QWTestNode::deferred_mark()
	{
		EventLog::add(tag() + ":deferred");
	}

	void	QWTestNode::render_mark()
	{
		OS	*os = OS::get_singleton();
		// The thread is compared when the call runs, not when it was queued.
		EventLog::add(tag() + (os->get_thread_caller_id() == os->get_main_thread_id() ? ":render on main" : ":render off main"));
	}

	// ---- QWTestLoader ----------------------------------------------------------------

	PackedStringArray	QWTestLoader::_get_recognized_extensions() const
	{
		PackedStringArray	extensions;
		extensions.push_back("qwtest");
		return extensions;
	}

	bool	QWTestLoader::_handles_type(const StringName &p_type) const
	{
		// Must agree with _get_resource_type(), which reports the same type for the extension.
		return p_type == StringName("Shader");
	}

	String	QWTestLoader::_get_resource_type(const String &p_path) const
	{
		// Lower-casing makes "A.QWTEST" match as well. The empty result says that this loader does
		// not know the file.
		return p_path.get_extension().to_lower() == "qwtest" ? String("Shader") : String();
	}

	PackedStringArray	QWTestLoader::_get_dependencies(const String &p_path, bool p_add_types) const
	{
		PackedStringArray	dependencies;
		dependencies.push_back("res://first.dep");
		dependencies.push_back(p_path + ".dep");
		return dependencies;
	}

	Variant	QWTestLoader::_load(const String &p_path, const String &p_original_path, bool p_use_sub_threads, int32_t p_cache_mode) const
	{
		Error			error;
		const String	code = read_file(p_path, error);
		// A failure goes back as an integer Variant with the error code, where success gives an
		// object; the type tells the two apart.
		if (error != OK)
			return Variant(static_cast<int64_t>(error));
		Ref<Shader>	shader;
		shader.instantiate();
		shader->set_code(code);
		// The Variant holds its own reference, so the shader outlives the local Ref.
		return Variant(shader);
	}

	// ---- Audio --------------------------------------------------------------------------

	void	QWTestEffectInstance::_process(const void *p_src_buffer, AudioFrame *p_dst_buffer, int32_t p_frame_count)
	{
		const AudioFrame	*source = static_cast<const AudioFrame *>(p_src_buffer);
		// Halving the samples makes the effect measurable in the output: 0.8 in gives 0.4 out.
		for (int32_t i = 0; i < p_frame_count; ++i)
			p_dst_buffer[i] = { source[i].left * 0.5f, source[i].right * 0.5f };
		OS	*os = OS::get_singleton();
		// Must come before the guard below: add() takes the same lock, and locking a std::mutex
		// twice on one thread is not allowed.
		EventLog::add(os->get_thread_caller_id() == os->get_main_thread_id() ? "mix on main" : "mix off main");
		std::lock_guard<std::mutex>	guard(s_Lock);
		// A set, so an instance that mixes many blocks counts once.
		s_Processors.insert(get_instance_id());
	}

	std::set<uint64_t>	QWTestEffectInstance::take_processors()
	{
		std::lock_guard<std::mutex>	guard(s_Lock);
		std::set<uint64_t>			processors;
		// As in EventLog::take(), reading also resets, so each call reports the instances that
		// mixed since the last one.
		processors.swap(s_Processors);
		return processors;
	}

	Ref<AudioEffectInstance>	QWTestEffect::_instantiate()
	{
		Ref<QWTestEffectInstance>	instance;
		instance.instantiate();
		// The setting is handed over at creation, so a test must choose it before the engine asks
		// for an instance.
		instance->silence = s_Silence;
		return instance;
	}

	// ---- Editor ---------------------------------------------------------------------------

	PackedStringArray	QWTestImporter::_get_recognized_extensions() const
	{
		PackedStringArray	extensions;
		extensions.push_back("qwtest");
		return extensions;
	}

	TypedArray<Dictionary>	QWTestImporter::_get_import_options(const String &p_path, int32_t p_preset_index) const
	{
		TypedArray<Dictionary>	options;
		Dictionary				option;
		// The same single option is offered for each path and preset, with an integer default of
		// 2.
		option["name"] = "gain";
		option["default_value"] = 2;
		options.push_back(option);
		return options;
	}

	Error	QWTestImporter::_import(const String &p_source_file, const String &p_save_path, const Dictionary &p_options,
				const TypedArray<String> &p_platform_variants, const TypedArray<String> &p_gen_files) const
	{
		Error			error;
		const String	source = read_file(p_source_file, error);
		if (error != OK)
			return error;
		// The importer chooses the extension itself: a save path "x" is written as "x.txt".
		const Ref<FileAccess>	out = FileAccess::open(p_save_path + ".txt", FileAccess::WRITE);
		if (out.is_null())
			return ERR_CANT_CREATE;
		const CharString	bytes = source.utf8();
		// The length counts UTF-8 bytes, not characters, and leaves out the terminating zero, so
		// an "é" in the source is written as two bytes.
		out->store_buffer(reinterpret_cast<const uint8_t *>(bytes.get_data()), static_cast<uint64_t>(bytes.length()));
		return OK;
	}

	void	QWTestExporter::_export_file(const String &p_path, const String &p_type, const PackedStringArray &p_features)
	{
		// The suffix selects the case to test: ".skip" leaves the file out of the export, ".raw"
		// adds an empty file under the same path without a remap, and other files pass through
		// untouched.
		if (p_path.ends_with(".skip"))
			skip();
		else if (p_path.ends_with(".raw"))
			add_file(p_path, PackedByteArray(), false);
	}

	bool	QWTestExporter::_begin_customize_resources(const Ref<EditorExportPlatform> &p_platform, const PackedStringArray &p_features) const
	{
		// Returning true asks the engine to call _customize_resource(), so customising depends on
		// a platform having been passed in.
		return p_platform.is_valid();
	}

	Ref<Resource>	QWTestExporter::_customize_resource(const Ref<Resource> &p_resource, const String &p_path)
	{
		// The empty file leaves a trace that this resource was visited, while the null result
		// tells the engine to keep the resource as it is.
		add_file(p_path, PackedByteArray(), false);
		return Ref<Resource>();
	}

	bool	QWTestInspector::_can_handle(Object *p_object) const
	{
		// The cast also accepts classes derived from Node3D and gives null for the rest.
		return Object::cast_to<Node3D>(p_object) != nullptr;
	}

	// ---- QWTestArraysHolder, QWTestArraysList ----------------------------------------

	void	QWTestArraysHolder::_bind_methods()
	{
		ClassDB::bind_method(D_METHOD("set_attribute_list", "attribute_list"), &QWTestArraysHolder::set_attribute_list);
		ClassDB::bind_method(D_METHOD("get_attribute_list"), &QWTestArraysHolder::get_attribute_list);
		// ALWAYS_DUPLICATE asks the engine to duplicate the list along with its holder, which the
		// plain QWTestHolder does not request. Naming the usage flags replaces the default ones,
		// so the property is stored but not shown in the editor.
		ADD_PROPERTY(PropertyInfo(Variant::OBJECT, "attribute_list", PROPERTY_HINT_RESOURCE_TYPE, "Resource", PROPERTY_USAGE_STORAGE | PROPERTY_USAGE_ALWAYS_DUPLICATE),
					 "set_attribute_list", "get_attribute_list");
	}

	void	QWTestArraysHolder::set_attribute_list(const Ref<Resource> &p_list)
	{
		m_Sets.push_back(p_list.is_valid() ? p_list->get_instance_id() : 0);
		m_List = p_list;
	}

	void	QWTestArraysList::_bind_methods()
	{
		ClassDB::bind_method(D_METHOD("set_values", "values"), &QWTestArraysList::set_values);
		ClassDB::bind_method(D_METHOD("get_values"), &QWTestArraysList::get_values);
		ADD_PROPERTY(PropertyInfo(Variant::PACKED_FLOAT32_ARRAY, "values"), "set_values", "get_values");
		ClassDB::bind_method(D_METHOD("set_arr", "arr"), &QWTestArraysList::set_arr);
		ClassDB::bind_method(D_METHOD("get_arr"), &QWTestArraysList::get_arr);
		ADD_PROPERTY(PropertyInfo(Variant::ARRAY, "arr"), "set_arr", "get_arr");
	}

	void	QWTestArraysList::_setup_local_to_scene()
	{
		// Both properties appear in one event, such as "[check] setup [1.0] arr [2]", so a test
		// sees whether each had arrived before setup.
		EventLog::add("[check] setup " + QWTestList::printed(m_Values) + " arr " + printed(m_Arr));
	}

	std::string	QWTestArraysList::printed(const Array &p_arr)
	{
		std::string	out = "[";
		// Each element is converted to an integer, so 2.7 would print as 2.
		for (int64_t i = 0; i < p_arr.size(); ++i)
			out += (i > 0 ? ", " : "") + std::to_string(int64_t(p_arr[i]));
		return out + "]";
	}

	void	QWTestInspector::_parse_category(Object *p_object, const String &p_category)
	{
		// A derived node is parsed once per category, and this test limits the label to one of
		// them. The new Label is handed over to the inspector, so it is not freed here.
		if (p_category == "Node3D")
			add_property_editor("", memnew(Label), true, "label");
	}

	void	QWTestEditorPlugin::_enter_tree()
	{
		// Each plugin must exist before it is added. The members keep the references, because
		// _exit_tree() has to remove these same objects.
		exporter.instantiate();
		add_export_plugin(exporter);
		importer.instantiate();
		add_import_plugin(importer);
		inspector.instantiate();
		add_inspector_plugin(inspector);
	}

	void	QWTestEditorPlugin::_exit_tree()
	{
		// Mirrors _enter_tree(), so that the editor does not go on calling plugins of a plugin
		// that has left the tree.
		remove_export_plugin(exporter);
		remove_import_plugin(importer);
		remove_inspector_plugin(inspector);
	}

	void	register_engine_test_classes()
	{
		// Run this before creating instances, by name or through Ref::instantiate(), which rely on
		// the class being registered. A new test class needs its own line here.
		ClassDB::register_class<QWTestNode>();
		ClassDB::register_class<QWTestSceneLocal>();
		ClassDB::register_class<QWTestHolder>();
		ClassDB::register_class<QWTestList>();
		ClassDB::register_class<QWTestArraysHolder>();
		ClassDB::register_class<QWTestArraysList>();
		ClassDB::register_class<QWTestLoader>();
		ClassDB::register_class<QWTestEffectInstance>();
		ClassDB::register_class<QWTestEffect>();
		ClassDB::register_class<QWTestImporter>();
		ClassDB::register_class<QWTestExporter>();
		ClassDB::register_class<QWTestInspector>();
		ClassDB::register_class<QWTestEditorPlugin>();
	}
}
