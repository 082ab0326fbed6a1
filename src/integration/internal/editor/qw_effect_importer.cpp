// The effect importer: bake, then move the flat output to the save path.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_effect_importer.h"

#include "core/qw_runtime_string.h"
#include "engine/qw_logs.h"
#include "internal/editor/qw_baker.h"
#include "qw_plugin.h"

#include <godot/classes/dir_access.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "src/integration/internal/editor/qw_effect_importer";

		// Godot takes an import that answers OK as done and loads the save
		// path: one that put nothing there fails, saying why.
		godot::Error	_Failed(const godot::String &source, const godot::String &why)
		{
			QWLogs::PrintFailure("_import", kSource, __LINE__, "FAILED", godot::String("Could not import '") + source + "': " + why);
			return godot::FAILED;
		}

		// Moves the cookery's flat output (the output path up to its first
		// ".qwfx", with ".qwfx" again) to the output path. The object file
		// loaded from there before stays: the next load of the path reads the
		// new bake when its bytes differ (QWEffect::load), and a bake that came
		// out the same leaves the emitters playing it undisturbed.
		godot::Error	_MoveBakedFile(const godot::String &source, const godot::String &outputPath)
		{
			const godot::String	extension(".qwfx");
			const int64_t		at = outputPath.find(extension);
			if (at < 0)
				return _Failed(source, godot::String("the save path '") + outputPath + "' does not name the baked effect.");
			const godot::String				baked = outputPath.substr(0, at) + extension;
			const godot::Ref<godot::DirAccess>	dir = godot::DirAccess::open(godot::String("res://"));
			const godot::Error				moved = dir.is_valid() ? dir->rename(baked, outputPath) : godot::FAILED;
			if (moved != godot::OK)
			{
				return _Failed(source, godot::String("the baked effect '") + baked + "' could not be moved to '" + outputPath + "' (Godot error " +
								godot::String::num_int64(int64_t(moved)) + ").");
			}
			return godot::OK;
		}
	}

	godot::String	QWEffectImporter::_get_importer_name() const { return "QWEffectImporter"; }
	godot::String	QWEffectImporter::_get_visible_name() const { return "Flarewisp Effect"; }
	int32_t			QWEffectImporter::_get_preset_count() const { return 0; }
	godot::String	QWEffectImporter::_get_preset_name(int32_t) const { return godot::String(); }

	godot::PackedStringArray	QWEffectImporter::_get_recognized_extensions() const
	{
		godot::PackedStringArray	extensions;
		extensions.push_back(kSourceExtension);
		return extensions;
	}

	godot::TypedArray<godot::Dictionary>	QWEffectImporter::_get_import_options(const godot::String &, int32_t) const
	{
		return godot::TypedArray<godot::Dictionary>();
	}

	godot::String	QWEffectImporter::_get_save_extension() const { return "qwb"; }
	godot::String	QWEffectImporter::_get_resource_type() const { return "QWEffect"; }
	float			QWEffectImporter::_get_priority() const { return 1.0f; }
	int32_t			QWEffectImporter::_get_import_order() const { return 0; }

	bool	QWEffectImporter::_get_option_visibility(const godot::String &, const godot::StringName &, const godot::Dictionary &) const
	{
		return true;
	}

	godot::Error	QWEffectImporter::_import(const godot::String &p_source_file, const godot::String &p_save_path, const godot::Dictionary &,
											  const godot::TypedArray<godot::String> &, const godot::TypedArray<godot::String> &) const
	{
		return import_effect(QWPlugin::get_baker(), p_source_file, p_save_path, _get_save_extension());
	}

	godot::Error	QWEffectImporter::import_effect(QWBaker *baker, const godot::String &p_source_file, const godot::String &p_save_path,
												 const godot::String &p_extension)
	{
		const godot::String	outputPath = p_save_path + "." + p_extension;
		if (baker == nullptr)
			return _Failed(p_source_file, "the Flarewisp baker is not running (the plug-in did not start, or has shut down).");
		CCriticalSectionScope	lock(baker->m_Lock);
		// The bake prints why it failed (QWBaker::bake).
		if (!baker->bake(ToRuntimeString(p_source_file), ToRuntimeString(outputPath), CString("Editor")))
			return godot::FAILED;
		return _MoveBakedFile(p_source_file, outputPath);
	}
}
#endif
