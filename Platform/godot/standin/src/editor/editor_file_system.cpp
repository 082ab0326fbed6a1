// The editor's file system: sources imported again, by the editor's import
// plug-ins or the engine's scene importer, changed sources found, and the
// signals that tell of it.
#include <algorithm>
#include <filesystem>
#include <fstream>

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
		// The engine's scene importer imports after the importers of the
		// resources scenes use.
		constexpr int64_t	kSceneImportOrder = 100;

		bool	is_scene_file(const String &p_path)
		{
			const String	extension = p_path.get_extension().to_lower();
			for (const char *scene : EditorFileSystem::kSceneExtensions)
				if (extension == String(scene))
					return true;
			return false;
		}

		// The editor's import plug-in for the file, in the order the editor
		// asks them (first-priority ones first); null for none.
		Ref<EditorImportPlugin>	plugin_for(const String &p_path)
		{
			const String	extension = p_path.get_extension().to_lower();
			for (const ImportPluginRecord &record : Recorder::import_plugins())
			{
				EditorImportPlugin		*plugin = static_cast<EditorImportPlugin *>(record.plugin);
				const PackedStringArray	extensions = plugin->recognized_extensions();
				for (int64_t i = 0; i < extensions.size(); ++i)
					if (extensions[i].to_lower() == extension)
						return Ref<EditorImportPlugin>(plugin);
			}
			return Ref<EditorImportPlugin>();
		}

		bool	importable(const String &p_path)
		{
			return !p_path.ends_with(".import") && (is_scene_file(p_path) || plugin_for(p_path).is_valid());
		}

		// Where the source is imported to, without the save extension: the
		// place its last import went (the engine imports to one place each
		// time), else the engine's own form of it.
		String	save_path_of(const String &p_file, const String &p_extension)
		{
			std::string	import;
			if (ResourceFolder::read_bytes(p_file + ".import", import))
			{
				const String	imported = ResourceLoader::remapped(p_file, import, nullptr);
				const String	suffix = p_extension.is_empty() ? String() : String(".") + p_extension;
				if (imported != p_file && imported.ends_with(suffix))
					return imported.substr(0, imported.length() - suffix.length());
			}
			return String("res://.godot/imported/") + p_file.get_file() + "-" + String(project_files::digest(p_file.utf8()));
		}

		// The engine makes the import folder before it imports.
		void	make_folder_of(const String &p_path)
		{
			std::string		system;
			std::error_code	error;
			if (ResourceFolder::resolve(p_path, system))
				std::filesystem::create_directories(std::filesystem::path(system).parent_path(), error);
		}

		bool	import_scene(const String &p_file, const String &p_save)
		{
			std::string	bytes;
			std::string	system;
			const String	imported = p_save + ".scn";
			if (!ResourceFolder::read_bytes(p_file, bytes) || !ResourceFolder::resolve(imported, system))
			{
				STANDIN_ERROR("Error opening file '" + p_file.utf8() + "'.");
				return false;
			}
			std::ofstream(system, std::ios::binary) << bytes;
			project_files::write_import(p_file, "scene", "PackedScene", imported);
			return true;
		}

		// Whether the source's bytes are those its ".import" says it was imported from.
		bool	imported_as_is(const String &p_file)
		{
			std::string	import;
			std::string	bytes;
			std::string	error;
			ConfigFile	config;
			return ResourceFolder::read_bytes(p_file + ".import", import) && ResourceFolder::read_bytes(p_file, bytes) && config.parse(import, error) &&
				   config.get("deps", "source_md5") == project_files::digest(bytes);
		}
	}

	void	EditorFileSystem::reimport_files(const PackedStringArray &p_files)
	{
		if (m_Importing)
		{
			STANDIN_ERROR("Attempted to call reimport_files() recursively, this is not allowed.");
			return;
		}
		m_Importing = true;
		struct Import
		{
			String					file;
			Ref<EditorImportPlugin>	plugin;
			int64_t					order = kSceneImportOrder;
		};
		std::vector<Import>	imports;
		PackedStringArray	asked;
		for (int64_t i = 0; i < p_files.size(); ++i)
		{
			Import	import{ p_files[i], plugin_for(p_files[i]) };
			if (import.plugin.is_null() && !is_scene_file(import.file))
			{
				STANDIN_ERROR("No importer takes '" + import.file.utf8() + "': it is not imported.");
				continue;
			}
			if (import.plugin.is_valid())
				import.order = import.plugin->import_order();
			imports.push_back(import);
			asked.push_back(import.file);
		}
		// The engine imports by its importers' order, then as asked.
		std::stable_sort(imports.begin(), imports.end(), [](const Import &a, const Import &b) { return a.order < b.order; });
		for (const Import &import : imports)
		{
			const String	save = save_path_of(import.file, import.plugin.is_valid() ? import.plugin->save_extension() : String("scn"));
			make_folder_of(save);
			if (import.plugin.is_valid())
				import.plugin->import(import.file, save, Dictionary(), Array(), Array());
			else
				import_scene(import.file, save);
		}
		m_Importing = false;
		emit_signal("filesystem_changed");
		// The editor's own listener, connected before any plug-in's: the
		// resources it holds read the new imports in place.
		for (int64_t i = 0; i < asked.size(); ++i)
			if (const Ref<Resource> cached = ResourceLoader::get()->cached(asked[i]); cached.is_valid())
				cached->reload_from_file();
		emit_signal("resources_reimported", { Variant(asked) });
	}

	void	EditorFileSystem::scan()
	{
		if (m_Importing || ResourceFolder::get().empty())
			return;
		std::vector<String>	files;
		project_files::list(String("res://"), files);
		PackedStringArray	changed;
		for (const String &file : files)
			if (importable(file) && !imported_as_is(file))
				changed.push_back(file);
		if (changed.size() > 0)
			reimport_files(changed);
	}
}
