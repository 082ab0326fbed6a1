// Boot and shutdown of a runtime library's module table, for the libraries
// built on the kernel (base objects, engine utilities, compiler, ...). Each
// library keeps a null-terminated table of its modules, its started flag and
// two texts, and its entry points become two calls:
//
//   bool	CQWCompiler::Startup(const Config &config)
//   {
//   	return BootLibraryModules<CQWCompiler>(g_Modules, config, BuildStaticConfigFlags(), g_Started,
//   										   "Compiler HAS MISMATCHING CORE STATIC BUILD CONFIGURATION",
//   										   "FAILED BOOTING QW_COMPILER");
//   }
//   bool	CQWCompiler::Shutdown() { return ShutdownLibraryModules<CQWCompiler>(g_Modules, g_Started); }
#pragma once

#include "kr_boot.h"
#include "kr_kernel.h"
#include "kr_log.h"

namespace Flarewisp
{
	// Compares the library's static configuration with the kernel's (a mismatch
	// starts nothing), then starts the modules in order. A failure, wherever it
	// is, is reported and shuts down the failed module and those before it.
	template<typename _Tag>
	bool	BootLibraryModules(TBaseBootableModule<_Tag> *const *table, const typename _Tag::Config &config,
							   const SKernelConfigFlags &libraryConfig, bool &started,
							   const char *mismatchText, const char *failureText)
	{
		if (!Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, libraryConfig))
		{
			CLog::FatalBootMessage(mismatchText);
			return false;
		}
		for (u32 i = 0; table[i] != nullptr; ++i)
		{
			if (!table[i]->Startup(config))
			{
				CLog::FatalBootMessage(failureText);
				for (u32 j = i + 1; j-- > 0; )
					table[j]->Shutdown();
				return false;
			}
		}
		started = true;
		return true;
	}

	// Clears the started flag and stops every module, last first.
	template<typename _Tag>
	bool	ShutdownLibraryModules(TBaseBootableModule<_Tag> *const *table, bool &started)
	{
		started = false;
		u32	count = 0;
		while (table[count] != nullptr)
			++count;
		for (u32 i = count; i-- > 0; )
			table[i]->Shutdown();
		return true;
	}
}
