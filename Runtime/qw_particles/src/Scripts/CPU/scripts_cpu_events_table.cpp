// The event family's tables: sources (trigger, generate), payloads and kick,
// registered in that order.
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			// The symbols spell out the script parameter types, so a changed signature needs a
			// changed string here as well as a changed function.
			TMemoryView<const SFunctionEntry>	EventSourceFunctionEntries()
			{
				static const SFunctionEntry	kEntries[] =
				{
					{ "", "trigger_bool_float_pCtxS", Bind(&_FnTriggerEvent) },
					{ "", "generate_int2_float_float_float_float_pCtxS", Bind(&_FnGenerateEvent) },
				};
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			// The class name in the first field makes this a method of "particleEvent", whereas
			// the sources leave that field empty.
			TMemoryView<const SFunctionEntry>	EventKickFunctionEntries()
			{
				static const SFunctionEntry	kEntries[] =
				{
					{ "particleEvent", "kick_int_RandCtx_pCtxS", Bind(&_FnKickEventMember) },
				};
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			bool	RegisterEventSourceFunctions() { return RegisterFunctionTable(EventSourceFunctionEntries()); }
			bool	RegisterEventKickFunctions() { return RegisterFunctionTable(EventKickFunctionEntries()); }

			// The single entry point for the event family; the result is whatever
			// RegisterSubTables makes of the three steps.
			bool	RegisterEventFunctions()
			{
				// Holds functions rather than views, so each table is built only when its step
				// runs.
				static bool (*const kTables[])() =
				{
					&RegisterEventSourceFunctions,
					&RegisterEventPayloadFunctions,
					&RegisterEventKickFunctions,
				};
				return RegisterSubTables(TMemoryView<bool (*const)()>(kTables));
			}
		}
	}
}
