#include "ps_units.h"

#include "kr_units.h"

namespace Flarewisp
{
	namespace Units
	{
		namespace
		{
			u32		g_GlobalDistanceUnit = Distance_Meter;
		}

		u32		GlobalDistanceUnit()
		{
			return __atomic_load_n(&g_GlobalDistanceUnit, __ATOMIC_ACQUIRE);
		}

		void	SetGlobalDistanceUnit(u32 unit)
		{
			if (unit >= Distance_Count)
				return;
			if (__atomic_exchange_n(&g_GlobalDistanceUnit, unit, __ATOMIC_ACQ_REL) == unit)
				return;
			DistanceUnitListeners().Broadcast(unit);
		}

		CDistanceUnitListeners	&DistanceUnitListeners()
		{
			static CDistanceUnitListeners	s_Listeners;
			return s_Listeners;
		}
	}
}
