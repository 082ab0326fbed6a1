// QWExportPlugin: the export plug-in of the baked effects' dependencies.
// Registered with Godot in the editor now, with no members yet.
#pragma once

#include <godot/classes/editor_export_plugin.hpp>

namespace Flarewisp
{
	class QWExportPlugin : public godot::EditorExportPlugin
	{
		GDCLASS(QWExportPlugin, godot::EditorExportPlugin)
	};
}
