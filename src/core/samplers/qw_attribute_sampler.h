// QWAttributeSampler, the base of the resources that feed an effect
// instance's attribute samplers (shapes, images, audio), lives with the
// attribute list that holds them; its kinds derive from it here.
#pragma once

#include "core/qw_attribute_list.h"

namespace Flarewisp
{
	using godot::QWAttributeSampler;
}
