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
			namespace
			{
				// Set only while RemoveScriptBindings runs the tables on the
				// start-up thread: the tables are their own list of what to remove.
				bool	g_Removing = false;

				bool (*const kSetupTables[])() =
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
			}

			bool	RegisterFunctionTable(TMemoryView<const SFunctionEntry> entries)
			{
				bool	ok = true;
				for (const SFunctionEntry &e : entries)
				{
					if (e.m_Binding.m_Function == nullptr || e.m_Binding.m_CallStub == nullptr)
						continue;
					if (g_Removing)
					{
						Compiler::UnregisterCPUFunction(CStringView(e.m_Prefix), CStringView(e.m_Name), e.m_Binding);
						continue;
					}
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
				const double	start = Timers::WallClockSeconds();
				const bool		ok = RegisterSubTables(TMemoryView<bool (*const)()>(kSetupTables));
				if (ok)
					CLog::Log(LogLevel_Info, Particles::LogClass(), "Script bindings setup : %.2f ms", (Timers::WallClockSeconds() - start) * 1000.0);
				return ok;
			}

			void	RemoveScriptBindings()
			{
				if (!Compiler::CPUBindingTableExists())
					return;
				// Every table runs: a start-up that stopped half way left some
				// of each table's keys bound. Removing returns true throughout,
				// so the sampler sub-tables run too.
				g_Removing = true;
				for (bool (*table)() : kSetupTables)
					table();
				g_Removing = false;
			}
		}
	}
}
