// The editor's export of all resources, with its export plug-ins and the
// export cache of customised resources.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "project_files.hpp"
#include "standin/config_file.hpp"
#include "standin/editor.hpp"
#include "standin/error_log.hpp"
#include "standin/files.hpp"
#include "standin/recorder.hpp"
#include "standin/resources.hpp"

namespace standin
{
	namespace
	{
		namespace fs = std::filesystem;
		using project_files::digest;
		using project_files::fnv1a;

		// What the engine keeps of a customised file between exports.
		struct CacheEntry
		{
			std::string	digest;			// of the file's bytes, and of its ".import"
			int64_t		modified = 0;
			bool		used = false;
		};

		PackedByteArray	as_packed(const std::string &p_bytes)
		{
			PackedByteArray	data;
			data.resize(static_cast<int64_t>(p_bytes.size()));
			std::copy(p_bytes.begin(), p_bytes.end(), data.ptrw());
			return data;
		}

		int64_t	modified_time(const String &p_path)
		{
			std::string		system;
			std::error_code	error;
			if (!ResourceFolder::resolve(p_path, system))
				return 0;
			const fs::file_time_type	time = fs::last_write_time(system, error);
			return error ? 0 : static_cast<int64_t>(time.time_since_epoch().count());
		}

		String	cache_file(uint64_t p_key)
		{
			return String("res://.godot/exported/") + String::num_int64(static_cast<int64_t>(p_key & 0x7FFFFFFFFFFFFFFFull)) + String("/file_cache");
		}

		// Lines "path::digest::modified time", as the engine's (which also keeps
		// the saved path of a replaced resource).
		std::map<std::string, CacheEntry>	load_cache(const String &p_file)
		{
			std::map<std::string, CacheEntry>	cache;
			std::string							text;
			if (!ResourceFolder::read_bytes(p_file, text))
				return cache;
			std::istringstream	lines(text);
			std::string			line;
			while (std::getline(lines, line))
			{
				const size_t	a = line.find("::");
				const size_t	b = a == std::string::npos ? a : line.find("::", a + 2);
				if (b == std::string::npos)
					continue;
				CacheEntry	entry;
				entry.digest = line.substr(a + 2, b - a - 2);
				entry.modified = std::strtoll(line.c_str() + b + 2, nullptr, 10);
				cache[line.substr(0, a)] = entry;
			}
			return cache;
		}

		// The entries this export used; the others go, as in the engine.
		void	save_cache(const String &p_file, const std::map<std::string, CacheEntry> &p_cache)
		{
			std::string	system;
			if (!ResourceFolder::resolve(p_file, system))
				return;
			std::error_code	error;
			fs::create_directories(fs::path(system).parent_path(), error);
			std::ofstream	out(system, std::ios::binary);
			for (const auto &[path, entry] : p_cache)
				if (entry.used)
					out << path << "::" << entry.digest << "::" << entry.modified << "\n";
		}

		class Run
		{
		public:
			std::vector<EditorExport::File>	m_Written;

			// What a plug-in added since it was last asked.
			void	write_added(EditorExportPlugin &p_plugin, bool *r_remapped = nullptr)
			{
				for (const EditorExportPlugin::AddedFile &file : p_plugin.take_pending())
				{
					if (file.remap && r_remapped != nullptr)
						*r_remapped = true;
					m_Written.push_back({ file.path, file.data });
				}
			}

			void	write_file(const String &p_path)
			{
				std::string	bytes;
				if (ResourceFolder::read_bytes(p_path, bytes))
					m_Written.push_back({ p_path, as_packed(bytes) });
				else
					STANDIN_ERROR("Cannot open file '" + p_path.utf8() + "' to export it.");
			}

			// The file handed to the customising plug-ins, unless the cache
			// holds it unchanged. An imported one (p_import: its ".import"
			// file's bytes) loads from p_source.
			void	customise(const String &p_path, const String &p_source, const std::string *p_import,
							  const std::vector<Ref<EditorExportPlugin>> &p_plugins, std::map<std::string, CacheEntry> &r_cache)
			{
				if (p_plugins.empty())
					return;
				const int64_t	modified = modified_time(p_path);
				const auto		cached = r_cache.find(p_path.utf8());
				// The bytes are read only when the time differs.
				bool			unchanged = cached != r_cache.end() && cached->second.modified == modified;
				std::string		sum;
				if (!unchanged)
				{
					std::string	bytes;
					ResourceFolder::read_bytes(p_path, bytes);
					sum = digest(bytes) + (p_import != nullptr ? digest(*p_import) : std::string());
					unchanged = cached != r_cache.end() && cached->second.digest == sum;
				}
				if (unchanged)
				{
					cached->second.modified = modified;
					cached->second.used = true;
					return;
				}
				const Ref<Resource>	resource = ResourceLoader::get()->load_remapped(p_source, p_path, String(), ResourceLoader::CACHE_MODE_IGNORE);
				if (resource.is_null())
					return;
				for (const Ref<EditorExportPlugin> &plugin : p_plugins)
					if (plugin->customize_resource(resource, p_path).is_valid())
						STANDIN_ERROR("The export of '" + p_path.utf8() + "' was given a replacement resource: the stand-in saves none.");
				r_cache[p_path.utf8()] = CacheEntry{ sum, modified, true };
			}
		};
	}

	std::vector<EditorExport::File>	EditorExport::export_project(const String &p_path, const PackedStringArray &p_features, bool p_debug)
	{
		std::vector<Ref<EditorExportPlugin>>	plugins;
		for (Object *object : Recorder::export_plugins())
			plugins.push_back(Ref<EditorExportPlugin>(static_cast<EditorExportPlugin *>(object)));
		Run		run;
		for (const Ref<EditorExportPlugin> &plugin : plugins)
		{
			plugin->take_pending();
			plugin->export_begin(p_features, p_debug, p_path, 0);
		}
		for (const Ref<EditorExportPlugin> &plugin : plugins)
			run.write_added(*plugin.ptr());

		std::vector<Ref<EditorExportPlugin>>	customising;
		uint64_t								key = project_files::kFnvBasis;
		for (const Ref<EditorExportPlugin> &plugin : plugins)
		{
			if (!plugin->begin_customize_resources(p_features))
				continue;
			customising.push_back(plugin);
			key = fnv1a(plugin->name().utf8() + ":" + std::to_string(plugin->customization_configuration_hash()) + ";", key);
		}
		const String						cache_path = cache_file(key);
		std::map<std::string, CacheEntry>	cache = customising.empty() ? std::map<std::string, CacheEntry>() : load_cache(cache_path);

		std::vector<String>	files;
		if (!ResourceFolder::get().empty())
			project_files::list(String("res://"), files);
		for (const String &path : files)
		{
			if (path.ends_with(".import"))
				continue;
			// An imported file's ".import" is read once: for its remap, the
			// cache's digest and the pack.
			std::string		import;
			String			type;
			const String	imported = ResourceFolder::read_bytes(path + ".import", import) ? ResourceLoader::remapped(path, import, &type) : path;
			const bool		has_import = imported != path;
			if (!has_import)
				type = ResourceLoader::get()->get_resource_type(path);
			if (type.is_empty())
				continue;		// no resource: left to the include filters, which this export has none of

			bool	exported = true;
			for (const Ref<EditorExportPlugin> &plugin : plugins)
			{
				bool	remapped = false;
				const bool	skipped = plugin->export_file(path, type, p_features);
				run.write_added(*plugin.ptr(), &remapped);
				if (skipped || remapped)
				{
					exported = false;
					break;
				}
			}
			if (!exported)
				continue;
			run.customise(path, imported, has_import ? &import : nullptr, customising, cache);
			if (has_import)
			{
				run.write_file(imported);
				run.m_Written.push_back({ path + ".import", as_packed(import) });
			}
			else
				run.write_file(path);
		}
		if (!customising.empty())
			save_cache(cache_path, cache);
		// What was added after the last file's step is never written.
		for (const Ref<EditorExportPlugin> &plugin : plugins)
			plugin->take_pending();
		return run.m_Written;
	}
}
