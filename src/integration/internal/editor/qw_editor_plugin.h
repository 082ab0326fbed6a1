// QWEditorPlugin: the editor plug-in node (a child of the manager) that adds
// the import, export and inspector plug-ins. Registered with Godot in the
// editor now, with no members yet.
#pragma once

#include <godot/classes/editor_plugin.hpp>

namespace Flarewisp
{
	class QWEditorPlugin : public godot::EditorPlugin
	{
		GDCLASS(QWEditorPlugin, godot::EditorPlugin)
	};
}
