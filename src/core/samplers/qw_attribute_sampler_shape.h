// QWAttributeSamplerShape: the attribute sampler resource of the shape kind.
// Registered with Godot now, with no members yet.
#pragma once

#include "core/samplers/qw_attribute_sampler.h"

namespace Flarewisp
{
	class QWAttributeSamplerShape : public QWAttributeSampler
	{
		GDCLASS(QWAttributeSamplerShape, QWAttributeSampler)
	};
}
