// QWEffectImporter: the import plug-in of effect sources (".qwfx" of the
// source pack). An import bakes the source through the plug-in's baker into
// "<save path>.qwb", the file Godot then loads as a QWEffect. No state.
//
// The cookery writes its output flat, under the source's file name, into the
// import folder: two effects of the same name in different folders share that
// file for a moment. The import therefore holds the baker's lock across the
// bake and the rename to the save path. An effect loaded from the save path
// before stays loaded: the next load reads the new bake if its bytes differ,
// or if a file it reads beside it (a mesh the bake wrote anew) did.
#pragma once

#include <godot/classes/editor_import_plugin.hpp>

namespace Flarewisp
{
	class QWBaker;

	class QWEffectImporter : public godot::EditorImportPlugin
	{
		GDCLASS(QWEffectImporter, godot::EditorImportPlugin)

	public:
		// The one extension of the sources it imports, without its dot.
		static constexpr const char	*kSourceExtension = "qwfx";

		godot::String				_get_importer_name() const override;
		godot::String				_get_visible_name() const override;
		int32_t						_get_preset_count() const override;
		godot::String				_get_preset_name(int32_t p_preset_index) const override;
		godot::PackedStringArray	_get_recognized_extensions() const override;
		godot::TypedArray<godot::Dictionary>	_get_import_options(const godot::String &p_path, int32_t p_preset_index) const override;
		godot::String				_get_save_extension() const override;
		godot::String				_get_resource_type() const override;
		float						_get_priority() const override;
		int32_t						_get_import_order() const override;
		bool						_get_option_visibility(const godot::String &p_path, const godot::StringName &p_option_name,
														   const godot::Dictionary &p_options) const override;
		// OK once the bake is at the save path; FAILED (1) when it is not: no
		// baker (the plug-in did not start, or has shut down), a failed bake
		// (its messages printed), or a baked file that could not be moved
		// there. Each failure but the bake's prints why (Godot's error print).
		godot::Error				_import(const godot::String &p_source_file, const godot::String &p_save_path, const godot::Dictionary &p_options,
											const godot::TypedArray<godot::String> &p_platform_variants,
											const godot::TypedArray<godot::String> &p_gen_files) const override;

		// The import with a given baker (the plug-in's, or none): the bake of the
		// source into "<save path>.<extension>", then the move of the flat output.
		static godot::Error	import_effect(QWBaker *baker, const godot::String &p_source_file, const godot::String &p_save_path,
										  const godot::String &p_extension);

	protected:
		static void	_bind_methods() {}
	};
}
