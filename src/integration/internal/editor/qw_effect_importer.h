// QWEffectImporter: the import plug-in that bakes effect sources. Registered
// with Godot in the editor now, with no members yet.
#pragma once

#include <godot/classes/editor_import_plugin.hpp>

namespace Flarewisp
{
	class QWEffectImporter : public godot::EditorImportPlugin
	{
		GDCLASS(QWEffectImporter, godot::EditorImportPlugin)
	};
}
