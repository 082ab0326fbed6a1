/*
 * Passes log lines to the logger's own listeners, then to the global ones through CLog, and
 * reports how long module phases took. A Begin phase stores time and memory footprint in the
 * logger, and the matching Done phase logs the differences. There is one such pair of values, so a
 * second Begin before the Done replaces the first.
 */
#include "kr_log_state.h"
#include "kr_mem.h"
#include "kr_string_format.h"

#include <sys/time.h>

namespace Flarewisp
{
	namespace
	{
		double	_TimeOfDaySeconds()
		{
			timeval	tv;
			gettimeofday(&tv, nullptr);
			return double(tv.tv_sec) + double(tv.tv_usec) / 1000000.0;
		}
	}

	CBaseLogger::~CBaseLogger() = default;

	void	CBaseLogger::AddListener(const PLogListener &listener)
	{
		m_Listeners.Add(listener);
	}

	void	CBaseLogger::RemoveListener(const PLogListener &listener)
	{
		m_Listeners.Remove(listener);
	}

	void	CBaseLogger::Log(s32 level, u32 logClass, const char *text)
	{
		m_Listeners.NotifyAll(level, logClass, text);
		CLog::DispatchToListeners(level, logClass, text);
	}

	void	CBaseLogger::BootMessage(const char *text)
	{
		Log(LogLevel_Info, CLog::kClassBoot, text);
	}

	void	CBaseLogger::NotifyModulePhase(u32 phase, u32 logClass, const char *moduleName)
	{
		if (phase == ModulePhase_StartupBegin || phase == ModulePhase_ShutdownBegin)
		{
			m_PhaseStartTime = _TimeOfDaySeconds();
			m_PhaseStartFootprint = Mem::Stats().m_Footprint;
			return;
		}
		if (phase != ModulePhase_StartupDone && phase != ModulePhase_ShutdownDone)
			return;

		// Subtract as doubles first: a float cannot hold seconds since 1970 to the microsecond.
		const float	elapsed = float(_TimeOfDaySeconds() - m_PhaseStartTime);
		const s32	usec = s32(elapsed * 1000000.0f);
		const u32	footprint = Mem::Stats().m_Footprint;
		// The unsigned difference wraps when memory shrank, and the cast makes it negative: 1000 -
		// 1500 becomes -500.
		const s32	bytes = s32(footprint - m_PhaseStartFootprint);
		const s32	kiloBytes = s32(footprint / 1024);
		const char	*format = phase == ModulePhase_StartupDone ?
			"[%-25s]:Startup  %8d usec %9d bytes %6d KbTotal" :
			"[%-25s]:Shutdown %8d usec %9d bytes %6d KbTotal";
		char		line[256];
		Strings::SNPrintf(line, sizeof(line), format, moduleName != nullptr ? moduleName : "", usec, bytes, kiloBytes);
		Log(LogLevel_Info, CLog::kClassBoot, line);
	}
}
