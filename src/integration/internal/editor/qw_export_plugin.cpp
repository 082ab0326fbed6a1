// The export plug-in: materials and atlases left out, raw dependencies and
// the project file in.
//
// Godot keeps the resources it customised between exports and does not ask
// again for one whose file and import did not change, and writes what a
// plug-in adds while customising only with the next file's export step (the
// last file's never): raw files added from _customize_resource reached only
// the first export, and not even that for the last effect. _export_file runs
// for every exported file of every export, and what it adds is written there
// and then, so the effects' files are added from there.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_export_plugin.h"

#include "core/qw_effect.h"
#include "core/qw_effect_host.h"
#include "core/qw_runtime_string.h"
#include "internal/qw_project_settings.h"

#include <cstring>

#include <godot/classes/dir_access.hpp>
#include <godot/classes/file_access.hpp>
#include <godot/classes/project_settings.hpp>
#include <godot/classes/resource_loader.hpp>
#include <godot/core/error_macros.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "src/integration/internal/editor/qw_export_plugin";
	}

	godot::String	QWExportPlugin::_get_name() const
	{
		return "Flarewisp";
	}

	void	QWExportPlugin::_export_begin(const godot::PackedStringArray &, bool, const godot::String &, uint32_t)
	{
		const godot::Variant	value = godot::ProjectSettings::get_singleton()->get_setting(kRawExportSetting, true);
		m_RawExportDependencies = value.get_type() == godot::Variant::BOOL ? bool(value) : true;
		m_Added.clear();
		// The game applies the pack's global settings (coordinate frame,
		// distance unit), under which the editor baked its effects, from the
		// project file; it is no Godot resource, so it goes in raw.
		const QWProjectSettings	*settings = QWEffectHost::ProjectSettings();
		if (settings != nullptr && !settings->m_ProjectFile.Empty())
			add_raw_file(ToGodotString(settings->m_ProjectFile));
	}

	void	QWExportPlugin::_export_file(const godot::String &p_path, const godot::String &p_type, const godot::PackedStringArray &)
	{
		if (p_path.ends_with(".qwma"))
			skip();
		else if (p_path.ends_with(".qwat"))
		{
			if (!m_RawExportDependencies)
				add_raw_file(p_path);
			skip();
		}
		else if (m_RawExportDependencies && p_type == godot::String("QWEffect"))
		{
			// The effect's source (imported) or a baked file: ResourceLoader
			// asks the effect loader, through the import for a source.
			// The extension's description heads them so that Godot knows the
			// effect needs the extension, which Godot exports itself: only the
			// files the effect reads are carried.
			const godot::PackedStringArray	dependencies = godot::ResourceLoader::get_singleton()->get_dependencies(p_path);
			for (int64_t i = 0; i < dependencies.size(); ++i)
			{
				if (dependencies[i] != godot::String(godot::QWEffect::kExtensionDescription))
					add_raw_file(dependencies[i]);
			}
		}
	}

	bool	QWExportPlugin::_begin_customize_resources(const godot::Ref<godot::EditorExportPlatform> &, const godot::PackedStringArray &) const
	{
		// Nothing is customised: customising would only make Godot load every
		// resource of the project at every export.
		return false;
	}

	godot::Ref<godot::Resource>	QWExportPlugin::_customize_resource(const godot::Ref<godot::Resource> &, const godot::String &)
	{
		return godot::Ref<godot::Resource>();
	}

	uint64_t	QWExportPlugin::_get_customization_configuration_hash() const
	{
		return 0;
	}

	bool	QWExportPlugin::is_project_path(const godot::String &p_path)
	{
		const godot::CharString	utf8 = p_path.utf8();
		const char				*text = utf8.get_data();
		if (text == nullptr || strncmp(text, "res://", 6) != 0)
			return false;
		// No component may climb: "res://a/../../b" leaves the project.
		for (const char *c = text + 6; *c != '\0'; )
		{
			const char	*end = c;
			while (*end != '\0' && *end != '/' && *end != '\\')
				++end;
			if (end - c == 2 && c[0] == '.' && c[1] == '.')
				return false;
			c = *end != '\0' ? end + 1 : end;
		}
		return true;
	}

	void	QWExportPlugin::add_raw_file(const godot::String &p_path)
	{
		// Effects sharing a file bring it once.
		if (!is_project_path(p_path) || m_Added.has(p_path))
			return;
		m_Added.insert(p_path, true);
		const godot::Ref<godot::FileAccess>	file = godot::FileAccess::open(p_path, godot::FileAccess::READ);
		if (file.is_null() || !file->is_open())
		{
			// The game would miss it without a word (a texture removed from the
			// pack since the bake, a file the editor cannot read).
			godot::_err_print_error("add_raw_file", kSource, __LINE__, "Condition \"file.is_null()\" is true.",
									godot::String("Can't open file from path '") + p_path + "'; the effect's dependency is left out of the export.");
			return;
		}
		add_file(p_path, file->get_buffer(int64_t(file->get_length())), false);
	}

	void	QWExportPlugin::add_raw_directory(const godot::String &p_path)
	{
		// A work list of directories, not a recursion: a deep tree costs no stack.
		godot::PackedStringArray	pending;
		pending.push_back(p_path);
		while (!pending.is_empty())
		{
			const godot::String	directory = pending[pending.size() - 1];
			pending.resize(pending.size() - 1);
			const godot::PackedStringArray	files = godot::DirAccess::get_files_at(directory);
			for (int64_t i = 0; i < files.size(); ++i)
				add_raw_file(directory.path_join(files[i]));
			const godot::PackedStringArray	directories = godot::DirAccess::get_directories_at(directory);
			for (int64_t i = 0; i < directories.size(); ++i)
				pending.push_back(directory.path_join(directories[i]));
		}
	}
}
#endif
