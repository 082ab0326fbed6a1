/*
 * Brackets a module's startup and shutdown with log phase notifications. The log class is
 * registered before the first notification and unregistered after the last, so all four can pass
 * its id.
 */
#include "kr_boot.h"
#include "kr_log.h"

namespace Flarewisp
{
	void	CBootModuleLog::BeginStartup()
	{
		m_LogClass = CLog::RegisterLogClass(m_Name);
		CLog::NotifyModulePhase(ModulePhase_StartupBegin, m_LogClass, m_Name);
	}

	void	CBootModuleLog::EndStartup()
	{
		CLog::NotifyModulePhase(ModulePhase_StartupDone, m_LogClass, m_Name);
	}

	void	CBootModuleLog::BeginShutdown()
	{
		CLog::NotifyModulePhase(ModulePhase_ShutdownBegin, m_LogClass, m_Name);
	}

	void	CBootModuleLog::EndShutdown()
	{
		CLog::NotifyModulePhase(ModulePhase_ShutdownDone, m_LogClass, m_Name);
		CLog::UnregisterLogClass(m_LogClass, m_Name);
		m_LogClass = kInvalidIndex;
	}
}
