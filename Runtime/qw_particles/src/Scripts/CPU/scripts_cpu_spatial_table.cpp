// The spatial-layer and event functions' tables.
// Their implementations come with their own units; until then the lists
// are empty and the tables register nothing (and succeed).
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events_payload.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			bool	RegisterSpatialLayerFunctions() { return RegisterFunctionTable(TMemoryView<const SFunctionEntry>()); }
			bool	RegisterEventFunctions()
			{
				static bool (*const kTables[])() = { &RegisterEventPayloadFunctions };
				return RegisterSubTables(TMemoryView<bool (*const)()>(kTables));
			}
		}
	}
}
