// The scene, self and sim functions' tables.
// Their implementations come with their own units; until then the lists
// are empty and the tables register nothing (and succeed).
#include "ps_scripts_cpu.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			bool	RegisterSceneFunctions() { return RegisterFunctionTable(TMemoryView<const SFunctionEntry>()); }
			bool	RegisterSelfFunctions() { return RegisterFunctionTable(TMemoryView<const SFunctionEntry>()); }
			bool	RegisterSimFunctions() { return RegisterFunctionTable(TMemoryView<const SFunctionEntry>()); }
		}
	}
}
