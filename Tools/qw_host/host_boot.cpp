/*
 * Boots and shuts down the host from one ordered table: Start walks it forwards and Stop
 * backwards, sharing m_Started, the number of entries now up. A failed Start leaves the partial
 * boot in place, and Stop works out what to undo from that count, the plug-in pointer and the
 * baker flag. Options have to reach the configuration members before the loop, because the table's
 * entries point at them.
 */
#include "host_boot.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_plugins.h"

#include "pt_particles_toolbox.h"
#include "cbvm_backend.h"
#include "RivudIrede_Classes.h"

namespace QwHost
{
	namespace
	{
		void	_InstallConsoleListener(void *)
		{
			CLog::AddListener(PLogListener(Mem::New<CLogListenerDebug>()));
		}
		void	_InstallNoListener(void *) {}
	}

	// The toolbox takes no configuration, so its entry alone has a null pointer and the
	// LibraryStartup form without a Config type.
	CHostRuntime::CHostRuntime()
	:	m_Libraries{
			{ "QW-Kernel", &LibraryStartup<CQWKernelBase::Config, &Kernel::Startup>, &Kernel::Shutdown, &m_Kernel },
			{ "QW-BaseObject", &LibraryStartup<CQWBaseObject::Config, &BaseObject::Startup>, &BaseObject::Shutdown, &m_BaseObject },
			{ "QW-EngineUtils", &LibraryStartup<CQWEngineUtilsBase::Config, &EngineUtils::Startup>, &EngineUtils::Shutdown, &m_EngineUtils },
			{ "QW-Compiler", &LibraryStartup<CQWCompilerBase::Config, &CQWCompiler::Startup>, &CQWCompiler::Shutdown, &m_Compiler },
			{ "QW-Imaging", &LibraryStartup<CQWImagingBase::Config, &CQWImaging::Startup>, &CQWImaging::Shutdown, &m_Imaging },
			{ "QW-Revududuzu", &LibraryStartup<CQWRevududuzuBase::Config, &CQWRevududuzu::Startup>, &CQWRevududuzu::Shutdown, &m_Revududuzu },
			{ "QW-Particles", &LibraryStartup<CQWParticlesBase::Config, &CQWParticles::Startup>, &CQWParticles::Shutdown, &m_Particles },
			{ "QW-ParticlesToolbox", &LibraryStartup<&ParticlesToolbox::Startup>, &ParticlesToolbox::Shutdown, nullptr },
			{ "QW-RenderHelpers", &LibraryStartup<CQWRenderHelpersBase::Config, &CQWRenderHelpers::Startup>, &CQWRenderHelpers::Shutdown, &m_RenderHelpers },
		}
	{
	}

	CHostRuntime::~CHostRuntime()
	{
		Stop(stderr);
	}

	bool	CHostRuntime::Start(const SBootOptions &options, FILE *errors)
	{
		// After a failed boot this also refuses a retry until Stop has brought the count back to
		// 0.
		if (m_Started != 0)
		{
			fprintf(errors, "the host's runtime is already started\n");
			return false;
		}
		m_Kernel.m_VerboseBoot = options.m_VerboseBoot;
		// With m_LogFile set the kernel's own listener set-up stays, and m_Console has no effect.
		if (!options.m_LogFile)		// no file in the working directory
			m_Kernel.m_LogListenersSetup = options.m_Console ? &_InstallConsoleListener : &_InstallNoListener;
		m_RenderHelpers.m_RegisterRendererFeatureNames = true;

		const int	count = int(QW_ARRAY_COUNT(m_Libraries));
		// The count moves on only after a success: if entry 3 fails it stays 3, so Stop shuts down
		// entries 2, 1 and 0 and leaves the failed one alone.
		for (; m_Started < count; ++m_Started)
		{
			if (!StartLibrary(m_Libraries[m_Started], errors))
			{
				fprintf(errors, "%s failed to start\n", m_Libraries[m_Started].m_Name);
				return false;
			}
		}
		if (!Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, BuildStaticConfigFlags()))
		{
			fprintf(errors, "the host's static build configuration does not match the kernel's\n");
			return false;
		}

		// The plug-ins, by name, once the libraries are up; unloaded before they stop.
		m_CpuVM = CCompilerBackendCPU_VM::GetOrCreate();
		if (m_CpuVM == nullptr || !CPluginsInternals::AddPlugin(m_CpuVM, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr) ||
			m_CpuVM->State() != IPluginModule::State_Started)
		{
			fprintf(errors, "Flarewisp runtime plugins failed to startup\n");
			return false;
		}

		// The baker's classes come last, as in the editor's start-up, and go first.
		m_BakerClasses = RegisterBakerClasses();
		return true;
	}

	// Each step clears its own record, so a second call, such as the destructor's after an
	// explicit Stop, finds nothing left to undo.
	bool	CHostRuntime::Stop(FILE *errors)
	{
		if (m_BakerClasses)
			UnregisterBakerClasses();
		m_BakerClasses = false;
		if (m_CpuVM != nullptr)
		{
			CPluginsInternals::UnloadPlugin(m_CpuVM);
			CCompilerBackendCPU_VM::Destroy();
			m_CpuVM = nullptr;
		}
		bool	ok = true;
		for (; m_Started > 0; --m_Started)
		{
			// A failure is remembered but does not end the loop, so the remaining libraries are
			// still stopped.
			if (!StopLibrary(m_Libraries[m_Started - 1], errors))
				ok = false;
		}
		return ok;
	}
}
