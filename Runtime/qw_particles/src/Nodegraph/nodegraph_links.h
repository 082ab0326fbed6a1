// The links of graph objects read from files, whatever the class of what
// they name: the graph's lists seen as plain link arrays, and a pin's
// connections, which the checks walk.
#pragma once

#include "ps_nodegraph_pin.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		typedef HBO::TFieldArray<HBO::PLinkValue>	CLinkArray;

		// A typed link array (Nodes, InputPins, ConnectedPins ...) as the links
		// it stores, which may name an object of any class.
		template<typename _Links>
		const CLinkArray	&AsLinks(const _Links &array) { return *reinterpret_cast<const CLinkArray*>(&array); }

		inline bool	ContainsLink(const CLinkArray &array, const CBaseObject *object)
		{
			for (const HBO::PLinkValue &link : array)
			{
				if (link.Get() == object)
					return true;
			}
			return false;
		}

		// The connections of an input or output pin; none for anything else
		// (the abstract class asserts in its accessor).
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
