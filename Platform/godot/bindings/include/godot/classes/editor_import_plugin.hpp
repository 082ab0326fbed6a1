// EditorImportPlugin: imports source files of a kind into resources.
#pragma once

#include "godot/classes/resource_importer.hpp"
#include "godot/core/class_db.hpp"

namespace godot
{
	// Binds the hooks by which the editor turns a source file into a resource. The engine matches
	// a file by extension and priority, asks for presets and options, then calls _import with the
	// chosen values. T is the library's class, whose overrides decide what gets bound.
	class EditorImportPlugin : public ResourceImporter
	{
		GDNATIVE_CLASS(EditorImportPlugin, ResourceImporter)

	public:
		EditorImportPlugin() = default;

		// Engine virtual methods: bound when a class of the library overrides them.
		virtual String	_get_importer_name() const { return {}; }
		virtual String	_get_visible_name() const { return {}; }
		virtual int32_t	_get_preset_count() const { return {}; }
		// The index runs from 0 to _get_preset_count() - 1, so a count of 2 asks for 0 and 1.
		virtual String	_get_preset_name(int32_t p_preset_index) const { return {}; }
		virtual PackedStringArray	_get_recognized_extensions() const { return {}; }
		// Each Dictionary needs at least "name" and "default_value".
		virtual TypedArray<Dictionary>	_get_import_options(const String &p_path, int32_t p_preset_index) const { return {}; }
		virtual String	_get_save_extension() const { return {}; }
		virtual String	_get_resource_type() const { return {}; }
		// Among importers that recognise the same extension, the higher value wins.
		virtual float	_get_priority() const { return {}; }
		// Lower values are imported first, which matters when one resource needs another already
		// imported.
		virtual int32_t	_get_import_order() const { return {}; }
		// False hides the option; p_options holds the current values, so one option can depend on
		// another.
		virtual bool	_get_option_visibility(const String &p_path, const StringName &p_option_name, const Dictionary &p_options) const { return {}; }
		// p_save_path has no extension: the result must be saved at that path plus "." and
		// _get_save_extension().
		virtual Error	_import(const String &p_source_file, const String &p_save_path, const Dictionary &p_options,
				const TypedArray<String> &p_platform_variants, const TypedArray<String> &p_gen_files) const { return {}; }

		template <class T>
		static void	_register_virtuals()
		{
			ResourceImporter::_register_virtuals<T>();
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_importer_name);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_visible_name);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_preset_count);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_preset_name);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_recognized_extensions);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_import_options);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_save_extension);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_resource_type);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_priority);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_import_order);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _get_option_visibility);
			BIND_VIRTUAL_METHOD(EditorImportPlugin, _import);
		}
	};
}
