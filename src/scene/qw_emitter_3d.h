// QWEmitter3D: the scene node that plays an effect. Registered with Godot
// now, with no members yet.
#pragma once

#include <godot/classes/node3d.hpp>

namespace Flarewisp
{
	class QWEmitter3D : public godot::Node3D
	{
		GDCLASS(QWEmitter3D, godot::Node3D)
	};
}
