// Classes of the test program that override the engine classes' virtual
// methods, as the plug-in's do: each records what the engine asked of it.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <godot/classes/audio_effect.hpp>
#include <godot/classes/editor_export_plugin.hpp>
#include <godot/classes/editor_import_plugin.hpp>
#include <godot/classes/editor_inspector_plugin.hpp>
#include <godot/classes/editor_plugin.hpp>
#include <godot/classes/node3d.hpp>
#include <godot/classes/resource.hpp>
#include <godot/classes/resource_format_loader.hpp>
#include <godot/variant/packed_float32_array.hpp>

namespace godot_test
{
	// What the test classes saw, in order ("<node>:<event>", ...).
	class EventLog
	{
	public:
		static void						add(const std::string &p_event);
		static std::vector<std::string>	take();
	};

	// A 3D node that logs its notifications and virtual calls. Its
	// "deferred_mark" and "render_mark" methods log too (the latter with the
	// calling thread's id). Two stored properties: "level" (1 in a new node),
	// whose setter logs the value and whether the node has a parent, and
	// "payload", a resource.
	class QWTestNode : public godot::Node3D
	{
		GDCLASS(QWTestNode, godot::Node3D)

	public:
		bool	queue_render = false;	// _process queues render_mark on the render thread
		bool	defer = false;			// _process defers deferred_mark

		void	set_level(int64_t p_level);
		int64_t	get_level() const { return m_Level; }
		void	set_payload(const godot::Ref<godot::Resource> &p_payload) { m_Payload = p_payload; }
		godot::Ref<godot::Resource>	get_payload() const { return m_Payload; }

		void	_enter_tree() override;
		void	_exit_tree() override;
		void	_ready() override;
		void	_process(double p_delta) override;
		void	_physics_process(double p_delta) override;
		void	deferred_mark();
		void	render_mark();

	protected:
		static void	_bind_methods();
		void		_notification(int p_what);

	private:
		std::string	tag() const;

		int64_t						m_Level = 1;
		godot::Ref<godot::Resource>	m_Payload;
	};

	// A resource local to scene from its construction, with one stored
	// property, "mark" (0 in a new one); its _setup_local_to_scene logs
	// "setup <mark>".
	class QWTestSceneLocal : public godot::Resource
	{
		GDCLASS(QWTestSceneLocal, godot::Resource)

	public:
		QWTestSceneLocal() { set_local_to_scene(true); }

		void	set_mark(int64_t p_mark) { m_Mark = p_mark; }
		int64_t	get_mark() const { return m_Mark; }
		void	_setup_local_to_scene() override;

	protected:
		static void	_bind_methods();

	private:
		int64_t	m_Mark = 0;
	};

	// The node and the resource of the instancing scenes (instancing/): a
	// node whose "attribute_list" (a resource, usage DEFAULT) records every
	// object it is given, and a resource local to scene with "values" whose
	// _setup_local_to_scene logs "[check] setup  <values>", as the project's
	// holder.gd and list.gd print them in Godot.
	class QWTestHolder : public godot::Node
	{
		GDCLASS(QWTestHolder, godot::Node)

	public:
		void	set_attribute_list(const godot::Ref<godot::Resource> &p_list);
		godot::Ref<godot::Resource>	get_attribute_list() const { return m_List; }
		// The instance ids of the objects given, in order (0 for null).
		const std::vector<uint64_t>	&sets() const { return m_Sets; }

	protected:
		static void	_bind_methods();

	private:
		godot::Ref<godot::Resource>	m_List;
		std::vector<uint64_t>		m_Sets;
	};

	class QWTestList : public godot::Resource
	{
		GDCLASS(QWTestList, godot::Resource)

	public:
		QWTestList() { set_local_to_scene(true); }

		void	set_values(const godot::PackedFloat32Array &p_values) { m_Values = p_values; }
		godot::PackedFloat32Array	get_values() const { return m_Values; }
		void	_setup_local_to_scene() override;
		// The values as Godot's print writes a PackedFloat32Array: "[1.0, 2.5]".
		static std::string	printed(const godot::PackedFloat32Array &p_values);

	protected:
		static void	_bind_methods();

	private:
		godot::PackedFloat32Array	m_Values;
	};

	// The node and the resource of the arrays scenes (instancing/arrays.tscn):
	// the holder's "attribute_list" has the emitter's usage, STORAGE |
	// ALWAYS_DUPLICATE, and records every object it is given; the list,
	// local to scene where a scene says so, holds "values" and an "arr"
	// array, and its _setup_local_to_scene logs "[check] setup <values> arr
	// <arr>", as holder_arrays.gd and list_arrays.gd print them in Godot.
	class QWTestArraysHolder : public godot::Node
	{
		GDCLASS(QWTestArraysHolder, godot::Node)

	public:
		void	set_attribute_list(const godot::Ref<godot::Resource> &p_list);
		godot::Ref<godot::Resource>	get_attribute_list() const { return m_List; }
		// The instance ids of the objects given, in order (0 for null).
		const std::vector<uint64_t>	&sets() const { return m_Sets; }

	protected:
		static void	_bind_methods();

	private:
		godot::Ref<godot::Resource>	m_List;
		std::vector<uint64_t>		m_Sets;
	};

	class QWTestArraysList : public godot::Resource
	{
		GDCLASS(QWTestArraysList, godot::Resource)

	public:
		void	set_values(const godot::PackedFloat32Array &p_values) { m_Values = p_values; }
		godot::PackedFloat32Array	get_values() const { return m_Values; }
		void	set_arr(const godot::Array &p_arr) { m_Arr = p_arr; }
		godot::Array	get_arr() const { return m_Arr; }
		void	_setup_local_to_scene() override;
		// The integers of an array as Godot's print writes them: "[5, 6]".
		static std::string	printed(const godot::Array &p_arr);

	protected:
		static void	_bind_methods();

	private:
		godot::PackedFloat32Array	m_Values;
		godot::Array				m_Arr;
	};

	// Loads ".qwtest" files as Shader resources of their text, and reports
	// two dependencies of any path.
	class QWTestLoader : public godot::ResourceFormatLoader
	{
		GDCLASS(QWTestLoader, godot::ResourceFormatLoader)

	public:
		godot::PackedStringArray	_get_recognized_extensions() const override;
		bool						_handles_type(const godot::StringName &p_type) const override;
		godot::String				_get_resource_type(const godot::String &p_path) const override;
		godot::PackedStringArray	_get_dependencies(const godot::String &p_path, bool p_add_types) const override;
		godot::Variant				_load(const godot::String &p_path, const godot::String &p_original_path, bool p_use_sub_threads,
										int32_t p_cache_mode) const override;

	protected:
		static void	_bind_methods() {}
	};

	// Halves the signal and logs the thread it runs on; each instance that
	// processed a block is kept, by its instance id.
	class QWTestEffectInstance : public godot::AudioEffectInstance
	{
		GDCLASS(QWTestEffectInstance, godot::AudioEffectInstance)

	public:
		// The ids of the instances that processed since the last call.
		static std::set<uint64_t>	take_processors();

		bool	silence = false;
		void	_process(const void *p_src_buffer, godot::AudioFrame *p_dst_buffer, int32_t p_frame_count) override;
		bool	_process_silence() const override { return silence; }

	protected:
		static void	_bind_methods() {}
	};

	class QWTestEffect : public godot::AudioEffect
	{
		GDCLASS(QWTestEffect, godot::AudioEffect)

	public:
		static inline bool	s_Silence = false;
		godot::Ref<godot::AudioEffectInstance>	_instantiate() override;

	protected:
		static void	_bind_methods() {}
	};

	// "qwtest" sources imported into "<save path>.txt" as a Resource; two options.
	class QWTestImporter : public godot::EditorImportPlugin
	{
		GDCLASS(QWTestImporter, godot::EditorImportPlugin)

	public:
		godot::String				_get_importer_name() const override { return "QWTestImporter"; }
		godot::PackedStringArray	_get_recognized_extensions() const override;
		godot::TypedArray<godot::Dictionary>	_get_import_options(const godot::String &p_path, int32_t p_preset_index) const override;
		float						_get_priority() const override { return 2.5f; }
		godot::String				_get_save_extension() const override { return "txt"; }
		godot::String				_get_resource_type() const override { return "Resource"; }
		godot::Error				_import(const godot::String &p_source_file, const godot::String &p_save_path, const godot::Dictionary &p_options,
										const godot::TypedArray<godot::String> &p_platform_variants,
										const godot::TypedArray<godot::String> &p_gen_files) const override;

	protected:
		static void	_bind_methods() {}
	};

	// Skips ".skip" files, adds ".raw" ones raw (empty), and adds an empty
	// raw file at every customised resource's path.
	class QWTestExporter : public godot::EditorExportPlugin
	{
		GDCLASS(QWTestExporter, godot::EditorExportPlugin)

	public:
		void		_export_file(const godot::String &p_path, const godot::String &p_type, const godot::PackedStringArray &p_features) override;
		bool		_begin_customize_resources(const godot::Ref<godot::EditorExportPlatform> &p_platform,
						const godot::PackedStringArray &p_features) const override;
		godot::Ref<godot::Resource>	_customize_resource(const godot::Ref<godot::Resource> &p_resource, const godot::String &p_path) override;
		godot::String	_get_name() const override { return "QWTest"; }

	protected:
		static void	_bind_methods() {}
	};

	// Handles 3D nodes: adds a Label under "Node3D".
	class QWTestInspector : public godot::EditorInspectorPlugin
	{
		GDCLASS(QWTestInspector, godot::EditorInspectorPlugin)

	public:
		bool	_can_handle(godot::Object *p_object) const override;
		void	_parse_category(godot::Object *p_object, const godot::String &p_category) override;

	protected:
		static void	_bind_methods() {}
	};

	// Adds an exporter, an importer and an inspector plug-in when it enters
	// the tree, and removes them, keeping them, when it leaves.
	class QWTestEditorPlugin : public godot::EditorPlugin
	{
		GDCLASS(QWTestEditorPlugin, godot::EditorPlugin)

	public:
		godot::Ref<QWTestExporter>	exporter;
		godot::Ref<QWTestImporter>	importer;
		godot::Ref<QWTestInspector>	inspector;

		void	_enter_tree() override;
		void	_exit_tree() override;

	protected:
		static void	_bind_methods() {}
	};

	void	register_engine_test_classes();
}
