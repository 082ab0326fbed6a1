// The host's view of the runtime libraries: one started flag per library, so
// a library is never booted twice or shut down when it is not up.
#pragma once

#include <cstdio>

namespace QwHost
{
	struct SLibrary
	{
		const char	*m_Name;			// "QW-Kernel", "QW-BaseObject", ...
		bool		(*m_Startup)(void *config);
		bool		(*m_Shutdown)();
		void		*m_Config;
		bool		m_Started = false;
	};

	// False when already started (reported on `errors`) or when the library fails.
	bool	StartLibrary(SLibrary &library, FILE *errors);
	// False when not started (reported on `errors`).
	bool	StopLibrary(SLibrary &library, FILE *errors);
}
