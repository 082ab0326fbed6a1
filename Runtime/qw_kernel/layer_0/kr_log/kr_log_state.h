// State of the logging module, shared by the files of kr_log.
#pragma once

#include "kr_log.h"

namespace Flarewisp
{
	class CLogClassTable;
	class CPerfMonitor;

	struct SLogState
	{
		bool				m_Started = false;
		bool				m_VerboseBoot = false;
		s32					m_MinimumLevel = LogLevel_Info;
		PLogger				m_DefaultLogger;
		PLogger				m_CurrentLogger;
		CLogListenerList	m_Listeners;
		CLogClassTable		*m_Classes = nullptr;
		u32					m_LogClass = kInvalidIndex;		// "Kernel|Log"
		CPerfMonitor		*m_WarnOnceMonitor = nullptr;	// one-time notices; null when it could not be made
	};

	extern SLogState	g_LogState;

	QW_FORCEINLINE s32	_MinimumLevel() { return __atomic_load_n(&g_LogState.m_MinimumLevel, __ATOMIC_RELAXED); }
}
