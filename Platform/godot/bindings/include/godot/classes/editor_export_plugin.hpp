// EditorExportPlugin: takes part in exporting a project.
#pragma once

#include "godot/classes/editor_export_platform.hpp"
#include "godot/classes/ref.hpp"
#include "godot/classes/ref_counted.hpp"
#include "godot/classes/resource.hpp"
#include "godot/core/class_db.hpp"

namespace godot
{
	// Binds the editor's export hooks. The engine calls the virtual methods during an export, and
	// an override of _export_file answers through add_file and skip. _register_virtuals binds the
	// base class's hooks first, then its own.
	class EditorExportPlugin : public RefCounted
	{
		GDNATIVE_CLASS(EditorExportPlugin, RefCounted)

	public:
		EditorExportPlugin() = default;

		void	add_file(const String &p_path, const PackedByteArray &p_file, bool p_remap);
		// Drops the file being exported, so it has a meaning only inside _export_file.
		void	skip();

		// Engine virtual methods: bound when a class of the library overrides them.
		virtual void	_export_file(const String &p_path, const String &p_type, const PackedStringArray &p_features) {}
		virtual void	_export_begin(const PackedStringArray &p_features, bool p_is_debug, const String &p_path, uint32_t p_flags) {}
		// False leaves this plug-in out of customizing, so _customize_resource is not called.
		virtual bool	_begin_customize_resources(const Ref<EditorExportPlatform> &p_platform, const PackedStringArray &p_features) const { return {}; }
		// An empty Ref tells the engine that the resource is unchanged.
		virtual Ref<Resource>	_customize_resource(const Ref<Resource> &p_resource, const String &p_path) { return {}; }
		// Must change with the plug-in's configuration, or the engine reuses resources customized
		// under the old one.
		virtual uint64_t	_get_customization_configuration_hash() const { return {}; }
		virtual String	_get_name() const { return {}; }

		template <class T>
		static void	_register_virtuals()
		{
			RefCounted::_register_virtuals<T>();
			BIND_VIRTUAL_METHOD(EditorExportPlugin, _export_file);
			BIND_VIRTUAL_METHOD(EditorExportPlugin, _export_begin);
			BIND_VIRTUAL_METHOD(EditorExportPlugin, _begin_customize_resources);
			BIND_VIRTUAL_METHOD(EditorExportPlugin, _customize_resource);
			BIND_VIRTUAL_METHOD(EditorExportPlugin, _get_customization_configuration_hash);
			BIND_VIRTUAL_METHOD(EditorExportPlugin, _get_name);
		}
	};
}
