// Back-end modules and their handler "qw_compiler".
#include "cp_backend.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// Set by the library's start-up, cleared by its shutdown; released at
		// process exit if still set.
		PCompilerBackendHandler	g_BackendHandler;
	}

	ICompilerBackend::ICompilerBackend(u32 kind, const char *name, const char *description, u32 versionMajor, u32 versionMinor)
	:	IPluginModule(CString(kHandlerName), name, description, versionMajor, versionMinor)
	,	m_Kind(kind)
	{
	}

	void	SCPUProgramTimings::Clear()
	{
		m_Lanes = 0;
		m_Runs = 0;
		m_Seconds = 0.0f;
		m_OverheadTicks = 0.0f;
		m_SecondsPerInstruction.Clear();
		m_TicksPerInstruction.Clear();
		m_StatsPerInstruction.Clear();
		m_SamplesPerInstruction.Clear();
		m_IRToVM.Clear();
		m_VMToIR.Clear();
	}

	//----------------------------------------------------------------------------

	CCompilerBackendHandler::CCompilerBackendHandler()
	:	CPluginHandler(CString(ICompilerBackend::kHandlerName))
	{
	}

	CCompilerBackendHandler	*CCompilerBackendHandler::Instance()
	{
		return g_BackendHandler.Get();
	}

	ICompilerBackend	*CCompilerBackendHandler::FindBackendByName(CStringView name)
	{
		const CCompilerBackendHandler	*handler = g_BackendHandler.Get();
		if (name.Empty() || handler == nullptr)
			return nullptr;
		for (IPluginModule *module : handler->Modules())
		{
			if (module == nullptr || module->State() != IPluginModule::State_Started)
				continue;
			if (CStringView(module->Name()) == name)
			{
				// The handler accepts only modules of its own handler name, which
				// only ICompilerBackend gives.
				return static_cast<ICompilerBackend*>(module);
			}
		}
		return nullptr;
	}

	bool	CCompilerBackendHandler::CreateGlobal()
	{
		CCompilerBackendHandler	*handler = Mem::New<CCompilerBackendHandler>();
		g_BackendHandler = handler;		// releases any previous one, also on failure
		if (handler == nullptr)
			return false;
		CPluginsInternals::RegisterHandler(handler);
		return true;
	}

	void	CCompilerBackendHandler::DestroyGlobal()
	{
		if (g_BackendHandler == nullptr)
			return;
		CPluginsInternals::UnregisterHandler(g_BackendHandler.Get());
		g_BackendHandler = nullptr;
	}
}
