// QWEmitterPropertiesEditor: the inspector panel of an emitter's attributes
// and samplers, made by the inspector plug-in for one QWEmitter3D.
#pragma once

#include <godot/classes/foldable_container.hpp>

namespace Flarewisp
{
	class QWEmitterPropertiesEditor : public godot::FoldableContainer
	{
		GDCLASS(QWEmitterPropertiesEditor, godot::FoldableContainer)

	public:
		// The class database makes instances without an emitter; those edit nothing.
		QWEmitterPropertiesEditor() = default;
		explicit QWEmitterPropertiesEditor(godot::Object *p_emitter) : emitter(p_emitter) {}

		godot::Object	*get_emitter() const { return emitter; }

	protected:
		static void	_bind_methods() {}

	private:
		godot::Object	*emitter = nullptr;		// not owned
	};
}
