// QWInspectorPlugin: puts an emitter properties editor into the inspector of
// every QWEmitter3D, in the emitter's own category. No state.
#pragma once

#include <godot/classes/editor_inspector_plugin.hpp>

namespace Flarewisp
{
	class QWInspectorPlugin : public godot::EditorInspectorPlugin
	{
		GDCLASS(QWInspectorPlugin, godot::EditorInspectorPlugin)

	public:
		bool	_can_handle(godot::Object *p_object) const override;
		void	_parse_category(godot::Object *p_object, const godot::String &p_category) override;

	protected:
		static void	_bind_methods() {}
	};
}
