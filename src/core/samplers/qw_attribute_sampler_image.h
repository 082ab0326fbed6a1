// QWAttributeSamplerImage: the attribute sampler resource of the image kind.
// Registered with Godot now, with no members yet.
#pragma once

#include "core/samplers/qw_attribute_sampler.h"

namespace Flarewisp
{
	class QWAttributeSamplerImage : public QWAttributeSampler
	{
		GDCLASS(QWAttributeSamplerImage, QWAttributeSampler)
	};
}
