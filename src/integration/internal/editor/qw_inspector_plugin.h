// QWInspectorPlugin: the inspector plug-in that edits an emitter's
// attributes. Registered with Godot in the editor now, with no members yet.
#pragma once

#include <godot/classes/editor_inspector_plugin.hpp>

namespace Flarewisp
{
	class QWInspectorPlugin : public godot::EditorInspectorPlugin
	{
		GDCLASS(QWInspectorPlugin, godot::EditorInspectorPlugin)
	};
}
