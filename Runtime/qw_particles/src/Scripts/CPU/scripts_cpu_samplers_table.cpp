// The CPU samplers' tables, in the order the sampler table calls them.
// Their implementations come with their own units; until then the lists
// are empty and the tables register nothing (and succeed).
#include "ps_scripts_cpu.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			bool	RegisterEventStreamSamplerFunctions() { return RegisterFunctionTable(TMemoryView<const SFunctionEntry>()); }
		}
	}
}
