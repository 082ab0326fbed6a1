// QWAttributeList: an emitter's attributes and attribute samplers as a
// resource saved with the scene. Registered with Godot now, with no members
// yet.
#pragma once

#include <godot/classes/resource.hpp>

namespace Flarewisp
{
	class QWAttributeList : public godot::Resource
	{
		GDCLASS(QWAttributeList, godot::Resource)
	};
}
