// The event payload functions' table. The payload functions come with their
// own unit; until then the list is empty and the table registers nothing.
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			bool	RegisterEventPayloadFunctions() { return RegisterFunctionTable(TMemoryView<const SFunctionEntry>()); }
		}
	}
}
