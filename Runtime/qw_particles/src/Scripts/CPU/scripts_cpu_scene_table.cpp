// The scene functions' table.
// Its implementations come with their own units; until then the list is
// empty and the table registers nothing (and succeeds).
#include "ps_scripts_cpu.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			bool	RegisterSceneFunctions() { return RegisterFunctionTable(TMemoryView<const SFunctionEntry>()); }
		}
	}
}
