// ResourceLoader: loads resources by path, through its format loaders and cache.
#pragma once

#include "godot/classes/object.hpp"
#include "godot/classes/ref.hpp"

namespace godot
{
	// Loads resources by path through the engine's singleton, and adds or removes the library's
	// own format loaders. Removal takes a Ref to the same loader, so whoever adds one keeps that
	// Ref until then.
	class Resource;
	class ResourceFormatLoader;

	class ResourceLoader : public Object
	{
		GDNATIVE_CLASS(ResourceLoader, Object)

	public:
		enum CacheMode
		{
			CACHE_MODE_IGNORE = 0,
			CACHE_MODE_REUSE = 1,
			CACHE_MODE_REPLACE = 2,
			CACHE_MODE_IGNORE_DEEP = 3,
			CACHE_MODE_REPLACE_DEEP = 4,
		};

		ResourceLoader() = default;
		static ResourceLoader	*get_singleton();

		// A failed load gives a null Ref, so test is_valid() before using it.
		Ref<Resource>	load(const String &p_path, const String &p_type_hint = String(), CacheMode p_cache_mode = CACHE_MODE_REUSE);
		void	add_resource_format_loader(const Ref<ResourceFormatLoader> &p_format_loader, bool p_at_front = false);
		void	remove_resource_format_loader(const Ref<ResourceFormatLoader> &p_format_loader);
		PackedStringArray	get_dependencies(const String &p_path);
	};
}
