// QWAttributeSamplerAudio: the attribute sampler resource of the audio kind.
// Registered with Godot now, with no members yet.
#pragma once

#include "core/samplers/qw_attribute_sampler.h"

namespace Flarewisp
{
	class QWAttributeSamplerAudio : public QWAttributeSampler
	{
		GDCLASS(QWAttributeSamplerAudio, QWAttributeSampler)
	};
}
