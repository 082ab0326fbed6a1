/*
 * Starts an ordered list of modules and stops them in reverse, using the built-in pair (random,
 * then samplers) unless SetModuleTable has installed another list. A failed start unwinds what was
 * begun, and the started flag is raised only once the whole list is up.
 */
#include "eu_engine_utils.h"

#include "kr_kernel.h"
#include "kr_log.h"
#include "kr_static_config.h"

namespace Flarewisp
{
	namespace
	{
		bool	g_Started = false;

		CEngineUtilsModule	*const *g_InjectedTable = nullptr;
		u32						g_InjectedCount = 0;

		u32		ModuleCount()
		{
			return g_InjectedTable != nullptr ? g_InjectedCount : 2;
		}

		CEngineUtilsModule	*ModuleAt(u32 i)
		{
			if (g_InjectedTable != nullptr)
				return g_InjectedTable[i];
			return i == 0 ? &EngineUtils::RandomModule() : &EngineUtils::SamplersModule();
		}
	}

	namespace EngineUtils
	{
		bool	Startup(const CQWEngineUtilsBase::Config &config)
		{
			// Starting twice would build a second default generator over the first.
			if (g_Started)
				return true;
			if (!Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, BuildStaticConfigFlags()))
			{
				CLog::FatalBootMessage("EngineUtils HAS MISMATCHING CORE STATIC BUILD CONFIGURATION");
				return false;
			}
			const u32	count = ModuleCount();
			for (u32 i = 0; i < count; ++i)
			{
				CEngineUtilsModule	*module = ModuleAt(i);
				if (module == nullptr || module->Startup(config))
					continue;
				CLog::FatalBootMessage("FAILED BOOTING QW_ENGINE_UTILS");
				// Begins at i itself, so the module that failed is shut down too: a failure at i =
				// 1 stops 1, then 0.
				for (u32 j = i + 1; j-- > 0; )
				{
					if (ModuleAt(j) != nullptr)
						ModuleAt(j)->Shutdown();
				}
				return false;
			}
			g_Started = true;
			return true;
		}

		bool	Shutdown()
		{
			g_Started = false;
			for (u32 j = ModuleCount(); j-- > 0; )
			{
				if (ModuleAt(j) != nullptr)
					ModuleAt(j)->Shutdown();
			}
			return true;
		}

		bool	IsStarted()
		{
			return g_Started;
		}

		void	SetModuleTable(const TMemoryView<CEngineUtilsModule* const> &table)
		{
			// Only the pointer is kept, so the array must outlive its use. Shutdown walks the
			// table set at that moment; a null pointer brings back the built-in pair.
			g_InjectedTable = table.Data();
			g_InjectedCount = table.Count();
		}
	}
}
