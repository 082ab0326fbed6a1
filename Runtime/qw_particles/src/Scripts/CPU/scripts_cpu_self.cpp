// The self functions: the kill bit.
#include "ps_scripts_cpu_sim.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			TMemoryView<const SFunctionEntry>	SelfFunctionEntries()
			{
				static const SFunctionEntry	kEntries[] =
				{
					{ "", "self.kill_bool_pCtxS", Compiler::SCPUBinding() },
					{ "", "self.readKillBit_pCtxS", Compiler::SCPUBinding() },
				};
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			bool	RegisterSelfFunctions() { return RegisterFunctionTable(SelfFunctionEntries()); }
		}
	}
}
