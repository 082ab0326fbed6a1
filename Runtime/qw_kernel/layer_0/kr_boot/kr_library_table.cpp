/*
 * Starts and stops libraries through the function pointers in their table entries, with m_Started
 * guarding against a repeated start or stop. Tables start forwards and stop backwards.
 */
#include "kr_boot.h"

namespace Flarewisp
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
		// A refused shutdown leaves the mark set, so the call returns false and may be repeated.
		if (library.m_Shutdown())
			library.m_Started = false;
		return !library.m_Started;
	}

	bool	StartLibraries(SLibrary *table, u32 count, FILE *errors)
	{
		bool	ok = true;
		// Unlike &&, the &= still makes the call after an earlier failure, so every library is
		// tried.
		for (u32 i = 0; i < count; ++i)
			ok &= StartLibrary(table[i], errors);
		return ok;
	}

	bool	StopLibraries(SLibrary *table, u32 count, FILE *errors)
	{
		bool	ok = true;
		for (u32 i = count; i-- > 0; )
			ok &= StopLibrary(table[i], errors);
		return ok;
	}
}
