// QWAttributeSampler: the base of the resources that feed an effect
// instance's attribute samplers (shapes, images, audio). Registered with
// Godot now; its fields and its own virtual operations come with the
// attribute list.
#pragma once

#include <godot/classes/resource.hpp>

namespace Flarewisp
{
	class QWAttributeSampler : public godot::Resource
	{
		GDCLASS(QWAttributeSampler, godot::Resource)
	};
}
