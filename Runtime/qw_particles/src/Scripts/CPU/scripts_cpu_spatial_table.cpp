// The spatial-layer and event functions' tables.
// Their implementations come with their own units; until then the lists
// are empty and the tables register nothing (and succeed).
#include "ps_scripts_cpu.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			bool	RegisterSpatialLayerFunctions() { return RegisterFunctionTable(TMemoryView<const SFunctionEntry>()); }
		}
	}
}
