/*
 * Calls a library's startup or shutdown pointer and keeps its flag in step with the result; a
 * refused call reaches neither pointer.
 */
#include "qw_host_libraries.h"

namespace QwHost
{
	bool	StartLibrary(SLibrary &library, FILE *errors)
	{
		if (library.m_Started)
		{
			fprintf(errors, "%s ALREADY INITIALIZED: Cannot call Startup() multiple times without calling Shutdown() in-between !\n", library.m_Name);
			return false;
		}
		library.m_Started = library.m_Startup(library.m_Config);
		return library.m_Started;
	}

	bool	StopLibrary(SLibrary &library, FILE *errors)
	{
		if (!library.m_Started)
		{
			fprintf(errors, "%s ALREADY RELEASED, OR NOT YET INITIALIZED: Cannot call Shutdown() multiple times without calling Startup() in-between !\n", library.m_Name);
			return false;
		}
		// A failed shutdown leaves the flag set, so the stop can be tried again.
		if (library.m_Shutdown())
			library.m_Started = false;
		return !library.m_Started;
	}
}
