// The particles library's global distance unit: the unit in which the host
// gives and reads distances (a kernel distance-unit index, see kr_units.h;
// 0, the metre, is the base unit in which effect data is stored).
//
// SetGlobalDistanceUnit changes it and then broadcasts the new unit to
// DistanceUnitListeners, on the calling thread. Listeners (layer descriptors
// that override their LOD distances) rescale what they hold; they add and
// remove themselves through the list, which has its own lock.
#pragma once

#include "kr_types.h"
#include "kr_callback_chain.h"

namespace Flarewisp
{
	namespace Units
	{
		// The unit currently set; 0 until a host sets one.
		u32		GlobalDistanceUnit();
		// Stores `unit` (ignored past the kernel's distance table) and, when
		// it changed, broadcasts it to DistanceUnitListeners.
		void	SetGlobalDistanceUnit(u32 unit);

		typedef TCallbackChain<u32>	CDistanceUnitListeners;
		CDistanceUnitListeners	&DistanceUnitListeners();
	}
}
