// QWExportPlugin: what an exported game carries of the effects. Renderer
// materials (".qwma") are never exported as Godot resources, atlases
// (".qwat") are not either, and the files an effect reads at play go in raw,
// under their own paths, while "flarewisp/export/raw_export_dependencies" is
// on (read at the start of every export, default true): each exported effect
// (a file of type "QWEffect") adds them from _export_file, on every export,
// each file once per export. With it off, atlases go in raw and effects bring
// no dependencies. Every export carries the source pack's project file raw,
// whose global settings the game applies. Nothing is customised.
//
// A raw file is added only when its path is a "res://" path inside the
// project: the effect loader already leaves out escaping dependencies, and
// the export boundary checks again.
#pragma once

#include <godot/classes/editor_export_plugin.hpp>
#include <godot/templates/hash_map.hpp>
#include <godot/variant/string.hpp>

namespace Flarewisp
{
	class QWExportPlugin : public godot::EditorExportPlugin
	{
		GDCLASS(QWExportPlugin, godot::EditorExportPlugin)

	public:
		static constexpr const char	*kRawExportSetting = "flarewisp/export/raw_export_dependencies";

		godot::String	_get_name() const override;
		void			_export_begin(const godot::PackedStringArray &p_features, bool p_is_debug, const godot::String &p_path, uint32_t p_flags) override;
		void			_export_file(const godot::String &p_path, const godot::String &p_type, const godot::PackedStringArray &p_features) override;
		bool			_begin_customize_resources(const godot::Ref<godot::EditorExportPlatform> &p_platform,
												   const godot::PackedStringArray &p_features) const override;
		// Never called (nothing is customised); never replaces the resource.
		godot::Ref<godot::Resource>	_customize_resource(const godot::Ref<godot::Resource> &p_resource, const godot::String &p_path) override;
		uint64_t		_get_customization_configuration_hash() const override;

		// A "res://" path that stays inside the project.
		static bool		is_project_path(const godot::String &p_path);
		// The file's bytes under its own path, not remapped; a file outside the
		// project, or one added already in this export, is left out silently,
		// one that does not open with Godot's error naming it.
		void			add_raw_file(const godot::String &p_path);
		// Every file of the directory and its subdirectories, raw.
		void			add_raw_directory(const godot::String &p_path);

	protected:
		static void	_bind_methods() {}

	private:
		bool								m_RawExportDependencies = true;
		godot::HashMap<godot::String, bool>	m_Added;	// the raw files of this export
	};
}
