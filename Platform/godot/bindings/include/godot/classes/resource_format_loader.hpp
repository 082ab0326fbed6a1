// ResourceFormatLoader: a loader of resource files that ResourceLoader asks.
#pragma once

#include "godot/classes/ref_counted.hpp"
#include "godot/core/class_db.hpp"

namespace godot
{
	// Lets a class of the library load resource files for the engine by overriding the virtual
	// methods. The defaults return empty values, so a loader without overrides names no extensions
	// and handles no type.
	class ResourceFormatLoader : public RefCounted
	{
		GDNATIVE_CLASS(ResourceFormatLoader, RefCounted)

	public:
		ResourceFormatLoader() = default;

		// Engine virtual methods: bound when a class of the library overrides them.
		virtual PackedStringArray	_get_recognized_extensions() const { return {}; }
		virtual bool	_handles_type(const StringName &p_type) const { return {}; }
		virtual String	_get_resource_type(const String &p_path) const { return {}; }
		virtual PackedStringArray	_get_dependencies(const String &p_path, bool p_add_types) const { return {}; }
		virtual Variant	_load(const String &p_path, const String &p_original_path, bool p_use_sub_threads, int32_t p_cache_mode) const { return {}; }

		template <class T>
		static void	_register_virtuals()
		{
			RefCounted::_register_virtuals<T>();
			// For a method T only inherits, &T::method and its parent's have the same type, and
			// the macro binds nothing; a override that T declares changes the type and is bound.
			BIND_VIRTUAL_METHOD(ResourceFormatLoader, _get_recognized_extensions);
			BIND_VIRTUAL_METHOD(ResourceFormatLoader, _handles_type);
			BIND_VIRTUAL_METHOD(ResourceFormatLoader, _get_resource_type);
			BIND_VIRTUAL_METHOD(ResourceFormatLoader, _get_dependencies);
			BIND_VIRTUAL_METHOD(ResourceFormatLoader, _load);
		}
	};
}
