// QWEmitterPropertiesEditor: the inspector panel of an emitter's attributes.
// Registered with Godot in the editor now, with no members yet.
#pragma once

#include <godot/classes/foldable_container.hpp>

namespace Flarewisp
{
	class QWEmitterPropertiesEditor : public godot::FoldableContainer
	{
		GDCLASS(QWEmitterPropertiesEditor, godot::FoldableContainer)
	};
}
