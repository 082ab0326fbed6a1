// The inspector plug-in: one properties editor per inspected emitter.
#if !QW_EXPORT_TEMPLATE
#include "internal/editor/qw_inspector_plugin.h"

#include "internal/editor/qw_emitter_properties_editor.h"
#include "scene/qw_emitter_3d.h"

namespace Flarewisp
{
	bool	QWInspectorPlugin::_can_handle(godot::Object *p_object) const
	{
		// The null test must come first, as is_class is called through the pointer. is_class also
		// accepts classes derived from QWEmitter3D.
		return p_object != nullptr && p_object->is_class("QWEmitter3D");
	}

	void	QWInspectorPlugin::_parse_category(godot::Object *p_object, const godot::String &p_category)
	{
		// Godot calls this for every category of the inspected object, so without this test the
		// editor would be added once per category.
		if (p_category != godot::String("QWEmitter3D"))
			return;
		godot::QWEmitter3D	*emitter = godot::Object::cast_to<godot::QWEmitter3D>(p_object);
		if (emitter == nullptr)
			return;
		add_property_editor(godot::String(), memnew(QWEmitterPropertiesEditor(emitter)), true, godot::String());
	}
}
#endif
