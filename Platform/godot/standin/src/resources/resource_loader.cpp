// The format loaders extensions add, and ResourceLoader.
#include <algorithm>

#include "standin/class_db.hpp"
#include "standin/config_file.hpp"
#include "standin/error_log.hpp"
#include "standin/files.hpp"
#include "standin/native_bind.hpp"
#include "standin/resources.hpp"
#include "standin/threads.hpp"

#include "resource_files.hpp"

namespace standin
{
	namespace api = godot::api;

	// Finds and loads the resource behind a path, and answers questions about its type and
	// dependencies. A load goes from the cache to the path named in "<path>.import", then through
	// m_Loaders in order until one entry yields a resource. A null entry in that list stands for
	// the built-in formats: provided resources, saved files and shaders. The type and dependency
	// queries go through the same remapping. m_Lock guards the loaders and the provided resources,
	// and is released before a format loader's virtuals run.
	PackedStringArray	ResourceFormatLoader::recognized_extensions()
	{
		PackedStringArray	extensions;
		call_virtual<api::ResourceFormatLoader::_get_recognized_extensions>(this, &extensions);
		return extensions;
	}

	bool	ResourceFormatLoader::handles_type(const StringName &p_type)
	{
		bool	handles = false;
		call_virtual<api::ResourceFormatLoader::_handles_type>(this, &handles, p_type);
		return handles;
	}

	String	ResourceFormatLoader::resource_type(const String &p_path)
	{
		String	type;
		call_virtual<api::ResourceFormatLoader::_get_resource_type>(this, &type, p_path);
		return type;
	}

	PackedStringArray	ResourceFormatLoader::dependencies(const String &p_path, bool p_add_types)
	{
		PackedStringArray	dependencies;
		call_virtual<api::ResourceFormatLoader::_get_dependencies>(this, &dependencies, p_path, p_add_types);
		return dependencies;
	}

	// The result is a Variant because an extension may hand back an error code instead of a
	// resource. load_remapped takes only an object of class Resource from it and counts the rest
	// as a failed load.
	Variant	ResourceFormatLoader::load(const String &p_path, const String &p_original_path, bool p_use_sub_threads, int64_t p_cache_mode)
	{
		Variant	result(int64_t(12));	// ERR_FILE_CANT_OPEN when it has no _load
		call_virtual<api::ResourceFormatLoader::_load>(this, &result, p_path, p_original_path, p_use_sub_threads, p_cache_mode);
		return result;
	}

	bool	ResourceFormatLoader::recognizes(const String &p_path, const String &p_type_hint)
	{
		if (!p_type_hint.is_empty() && !handles_type(StringName(p_type_hint)))
			return false;
		const String			extension = p_path.get_extension().to_lower();
		const PackedStringArray	extensions = recognized_extensions();
		for (int64_t i = 0; i < extensions.size(); ++i)
			if (extensions[i].to_lower() == extension)
				return true;
		return false;
	}

	ResourceLoader	*ResourceLoader::get()
	{
		// Looked up once, at the first call, and kept: the singleton has to be registered before
		// then, or the null found would stay.
		static ResourceLoader	*loader = static_cast<ResourceLoader *>(ClassDB::get_singleton("ResourceLoader"));
		return loader;
	}

	void	ResourceLoader::add_resource_format_loader(const Ref<ResourceFormatLoader> &p_loader, bool p_at_front)
	{
		// Null must not get in here, since a null entry in m_Loaders means the built-in formats.
		if (p_loader.is_null())
		{
			STANDIN_ERROR("Parameter \"p_format_loader\" is null.");
			return;
		}
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (std::find(m_Loaders.begin(), m_Loaders.end(), p_loader) != m_Loaders.end())
		{
			STANDIN_ERROR("The format loader is already added.");
			return;
		}
		// The order decides who is asked first, so a loader put at the front also comes before the
		// built-in formats.
		if (p_at_front)
			m_Loaders.insert(m_Loaders.begin(), p_loader);
		else
			m_Loaders.push_back(p_loader);
	}

	void	ResourceLoader::remove_resource_format_loader(const Ref<ResourceFormatLoader> &p_loader)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		// A null argument is turned into "not found" before the search, which would otherwise
		// match the built-in formats' entry and erase it.
		const auto	it = p_loader.is_null() ? m_Loaders.end() : std::find(m_Loaders.begin(), m_Loaders.end(), p_loader);
		if (it == m_Loaders.end())
		{
			STANDIN_ERROR("Trying to remove a format loader that was not added.");
			return;
		}
		m_Loaders.erase(it);
	}

	// Leaves out the built-in formats' null entry. The copied references keep the loaders alive
	// while the caller uses them without the lock.
	std::vector<Ref<ResourceFormatLoader>>	ResourceLoader::format_loaders() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		std::vector<Ref<ResourceFormatLoader>>	loaders;
		for (const Ref<ResourceFormatLoader> &loader : m_Loaders)
			if (loader.is_valid())
				loaders.push_back(loader);
		return loaders;
	}

	std::vector<Object *>	Recorder::resource_loaders()
	{
		// The pointers hold no reference: once this returns, they last only as long as something
		// else, such as the registration, keeps the loaders.
		std::vector<Object *>	loaders;
		for (const Ref<ResourceFormatLoader> &loader : ResourceLoader::get()->format_loaders())
			loaders.push_back(loader.ptr());
		return loaders;
	}

	void	ResourceLoader::provide(const String &p_path, const Ref<Resource> &p_resource)
	{
		// Drops an earlier entry for the path. It has to run before the guard below, because
		// withdraw locks m_Lock itself and a std::mutex cannot be locked twice by one thread.
		withdraw(p_path);
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Provided.emplace_back(p_path, p_resource);
	}

	void	ResourceLoader::withdraw(const String &p_path)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		std::erase_if(m_Provided, [&](const auto &entry) { return entry.first == p_path; });
	}

	// A provided resource wins over a saved file, and that over the extension. r_provided is
	// filled on the way, so load_builtin needs no second search; an empty result means that no
	// built-in format knows the path.
	String	ResourceLoader::builtin_type(const String &p_path, Ref<Resource> &r_provided) const
	{
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			for (const auto &entry : m_Provided)
				if (entry.first == p_path && entry.second.is_valid())
					r_provided = entry.second;
		}
		if (r_provided.is_valid())
			return r_provided->get_class_name().string();
		if (const std::shared_ptr<const resource_files::File> file = resource_files::find(p_path); file && !file->entries.empty())
			return file->main().class_name.string();
		// A shader is told by its extension alone; whether its file can be read shows only in
		// load_builtin.
		return p_path.get_extension().to_lower() == "gdshader" ? String("Shader") : String();
	}

	// r_recognized is left as the caller set it when nothing built in matches. load_remapped uses
	// it to choose between its "Failed loading" and "No loader found" errors.
	Ref<Resource>	ResourceLoader::load_builtin(const String &p_path, const String &p_type_hint, int64_t p_cache_mode, bool &r_recognized)
	{
		Ref<Resource>	provided;
		const String	type = builtin_type(p_path, provided);
		if (provided.is_valid())
		{
			// The provided object itself is returned, whatever the cache mode. A hint it does not
			// satisfy ends the search here, without a look at a saved file of the same path.
			r_recognized = p_type_hint.is_empty() || provided->is_class(StringName(p_type_hint));
			return r_recognized ? provided : Ref<Resource>();
		}
		if (const std::shared_ptr<const resource_files::File> file = resource_files::find(p_path); file && !file->entries.empty())
		{
			// The hint may name a base of the main resource's class, whereas the shader case below
			// takes only "Shader" itself.
			r_recognized = p_type_hint.is_empty() || ClassDB::is_parent_class(StringName(type), StringName(p_type_hint));
			return r_recognized ? resource_files::read(p_path, *file, p_cache_mode) : Ref<Resource>();
		}
		if (!type.is_empty() && (p_type_hint.is_empty() || p_type_hint == type))
		{
			// Set before the read, so that a shader file that cannot be opened counts as a failed
			// load and not as a path without a loader.
			r_recognized = true;
			String	code;
			if (!ResourceFolder::read_text(p_path, code))
			{
				STANDIN_ERROR("Cannot open file '" + p_path.utf8() + "'.");
				return Ref<Resource>();
			}
			Ref<Shader>	shader(create<Shader>());
			shader->set_code(code);
			return shader;
		}
		return Ref<Resource>();
	}

	String	ResourceLoader::remapped(const String &p_path, String *r_type)
	{
		std::string	import;
		if (r_type != nullptr)
			*r_type = String();
		// A path without an ".import" file beside it stands for itself. An ".import" path is never
		// remapped, so no "x.import.import" is looked for.
		if (p_path.ends_with(".import") || !ResourceFolder::read_bytes(p_path + ".import", import))
			return p_path;
		return remapped(p_path, import, r_type);
	}

	// Works on import text already read. When that cannot be parsed or names no path, the error is
	// logged and the original path returned, so the caller goes on with the source file.
	String	ResourceLoader::remapped(const String &p_path, const std::string &p_import, String *r_type)
	{
		if (r_type != nullptr)
			*r_type = String();
		ConfigFile	config;
		std::string	error;
		if (!config.parse(p_import, error) || !config.has("remap", "path"))
		{
			STANDIN_ERROR("Could not parse: '" + p_path.utf8() + ".import'" + (error.empty() ? std::string() : ": " + error) + ".");
			return p_path;
		}
		if (r_type != nullptr)
			*r_type = String(config.get("remap", "type"));
		return String(config.get("remap", "path"));
	}

	Ref<Resource>	ResourceLoader::load(const String &p_path, const String &p_type_hint, int64_t p_cache_mode)
	{
		Threads::count_call("ResourceLoader::load");
		// Only CACHE_MODE_REUSE may answer from the cache. The key is the requested path, not the
		// remapped one, since load_remapped gives resources the requested path.
		if (p_cache_mode == CACHE_MODE_REUSE)
			if (Ref<Resource> hit = cached(p_path); hit.is_valid())
				return hit;
		return load_remapped(remapped(p_path), p_path, p_type_hint, p_cache_mode);
	}

	// p_source is where the content is read; p_path is the path the resource carries afterwards
	// and the one that errors name.
	Ref<Resource>	ResourceLoader::load_remapped(const String &p_source, const String &p_path, const String &p_type_hint, int64_t p_cache_mode)
	{
		const bool	keep = p_cache_mode != CACHE_MODE_IGNORE && p_cache_mode != CACHE_MODE_IGNORE_DEEP;
		const bool	replace = p_cache_mode == CACHE_MODE_REPLACE || p_cache_mode == CACHE_MODE_REPLACE_DEEP;
		std::vector<Ref<ResourceFormatLoader>>	loaders;
		{
			// Works on a copy, so that a loader's _load may itself load resources or change the
			// loader list without waiting on m_Lock.
			std::lock_guard<std::mutex>	guard(m_Lock);
			loaders = m_Loaders;
		}
		bool	found = false;
		// A loader that recognizes the path but yields nothing does not end the search; the next
		// ones still get their turn.
		for (const Ref<ResourceFormatLoader> &loader : loaders)
		{
			Ref<Resource>	resource;
			if (loader.is_null())
			{
				bool	recognized = false;
				resource = load_builtin(p_source, p_type_hint, p_cache_mode, recognized);
				found = found || recognized;
			}
			else if (loader->recognizes(p_source, p_type_hint))
			{
				found = true;
				const Variant	result = loader->load(p_source, p_path, false, p_cache_mode);
				// An error code holds no object, and the class test must come before the
				// static_cast.
				if (Object *object = result.get_object(); object && object->is_class("Resource"))
					resource = Ref<Resource>(static_cast<Resource *>(object));
			}
			if (resource.is_null())
				continue;
			// Whatever its loader set on it, it is what the file holds.
			resource->set_edited(false);
			// The two IGNORE modes leave the path as the loader set it. The REPLACE modes take the
			// path over from a resource that already has it, where set_path would meet a conflict.
			if (keep && resource->get_path() != p_path)
			{
				if (replace)
					resource->take_over_path(p_path);
				else
					resource->set_path(p_path);
			}
			return resource;
		}
		if (found)
			STANDIN_ERROR("Failed loading resource: " + p_path.utf8() + ".");
		else
			STANDIN_ERROR("No loader found for resource: " + p_path.utf8() + " (expected type: " + p_type_hint.utf8() + ")");
		return Ref<Resource>();
	}

	PackedStringArray	ResourceLoader::get_dependencies(const String &p_path)
	{
		const String	source = remapped(p_path);
		// The first loader that recognizes the path answers, even with an empty list. The built-in
		// formats are not asked.
		for (const Ref<ResourceFormatLoader> &loader : format_loaders())
			if (loader->recognizes(source, String()))
				return loader->dependencies(source, false);
		return PackedStringArray();
	}

	String	ResourceLoader::get_resource_type(const String &p_path)
	{
		String			type;
		// The type written in the import file comes first, then the built-in formats, then the
		// extensions' loaders. A loader that answers with an empty type is passed over for the
		// next.
		const String	source = remapped(p_path, &type);
		if (!type.is_empty())
			return type;
		Ref<Resource>	provided;
		if (const String builtin = builtin_type(source, provided); !builtin.is_empty())
			return builtin;
		for (const Ref<ResourceFormatLoader> &loader : format_loaders())
			if (loader->recognizes(source, String()))
				if (const String found = loader->resource_type(source); !found.is_empty())
					return found;
		return String();
	}
}
