// Registration of the CPU function tables and their start-up sequence.
#include "ps_scripts_cpu.h"
#include "ps_particles.h"

#include "kr_log.h"
#include "kr_timers.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			// Hands named script functions to the compiler in two layers. SetupScriptBindings
			// walks a fixed list of registration functions through RegisterSubTables, and one of
			// them, RegisterSamplerFunctions, walks a nested list the same way. A table of entries
			// ends in RegisterFunctionTable, which carries on past a name that fails, whereas a
			// list of tables stops at the first one that does.
			bool	RegisterFunctionTable(TMemoryView<const SFunctionEntry> entries)
			{
				bool	ok = true;
				for (const SFunctionEntry &e : entries)
				{
					// An entry without a function or a call stub is passed over and does not count
					// as a failure.
					if (e.m_Binding.m_Function == nullptr || e.m_Binding.m_CallStub == nullptr)
						continue;
					// Every name is tried: one duplicate does not hide the others.
					ok &= Compiler::RegisterCPUFunction(CStringView(e.m_Prefix), CStringView(e.m_Name), e.m_Binding);
				}
				return ok;
			}

			bool	RegisterSubTables(TMemoryView<bool (*const)()> tables)
			{
				bool	ok = true;
				for (bool (*table)() : tables)
				{
					// Plain assignment is enough because the loop ends on the first false. Tables
					// that ran earlier stay registered, and an empty list gives true.
					ok = table();
					if (!ok)
						break;
				}
				return ok;
			}

			bool	RegisterSamplerFunctions()
			{
				static bool (*const kTables[])() =
				{
					&RegisterAnimTrackSamplerFunctions,
					&RegisterCurveFunctions,
					&RegisterCurveSamplerFunctions,
					&RegisterShapeSamplerFunctions,
					&RegisterAudioSamplerFunctions,
					&RegisterTextSamplerFunctions,
					&RegisterImageSamplerFunctions,
					&RegisterImageAtlasSamplerFunctions,
					&RegisterGridSamplerFunctions,
					&RegisterVectorFieldSamplerFunctions,
					&RegisterEventStreamSamplerFunctions,
				};
				return RegisterSubTables(TMemoryView<bool (*const)()>(kTables));
			}

			bool	SetupScriptBindings()
			{
				static bool (*const kTables[])() =
				{
					&RegisterMathsFunctions,
					&RegisterDebugFunctions,
					&RegisterSceneFunctions,
					&RegisterEffectFunctions,
					&RegisterSelfFunctions,
					&RegisterSimFunctions,
					&RegisterXFormFunctions,
					&RegisterViewFunctions,
					&RegisterSamplerFunctions,
					&RegisterSpatialLayerFunctions,
					&RegisterEventFunctions,
					&RegisterRandomFunctions,
				};
				const double	start = Timers::WallClockSeconds();
				const bool		ok = RegisterSubTables(TMemoryView<bool (*const)()>(kTables));
				// The time is logged on success only; a failure is reported by the return value
				// alone.
				if (ok)
					CLog::Log(LogLevel_Info, Particles::LogClass(), "Script bindings setup : %.2f ms", (Timers::WallClockSeconds() - start) * 1000.0);
				return ok;
			}
		}
	}
}
