#include "cbvm_log.h"

#include "kr_log.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			// Written at plug-in start-up and shutdown only, read by compiles.
			u32	g_LogClass = CLog::kClassUnknown;
		}

		u32		LogClass() { return __atomic_load_n(&g_LogClass, __ATOMIC_RELAXED); }
		void	SetLogClass(u32 logClass) { __atomic_store_n(&g_LogClass, logClass, __ATOMIC_RELAXED); }
	}
}
