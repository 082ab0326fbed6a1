// The connections of a pin read from a file, whatever its class: the
// graph's checks walk links that may name any object.
#pragma once

#include "ps_nodegraph_pin.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Those of an input or output pin; none for anything else (the
		// abstract class asserts in its accessor).
		inline CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	ConnectionsOf(const CParticleNodePinAbstract *pin)
		{
			if (const CParticleNodePinIn *in = HBO::Cast<CParticleNodePinIn>(pin))
				return in->AbstractConnectedPins();
			if (const CParticleNodePinOut *out = HBO::Cast<CParticleNodePinOut>(pin))
				return out->AbstractConnectedPins();
			return CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects();
		}
	}
}
