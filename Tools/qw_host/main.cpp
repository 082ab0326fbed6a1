// The headless host: boots the runtime libraries with console logging,
// checks its static build configuration against the kernel's, plays an effect
// when asked to (host_player.h), and shuts everything down in reverse. Exits 1
// when anything fails, 2 on a usage error (host_options.h has the command line).
//
//   qw_host [--logfile]     a verbose boot; --logfile also writes the default HTML log file
//   qw_host --play EFFECT.qwfx --out DIR ...
#include "host_options.h"
#include "host_player.h"

#include "kr_boot.h"
#include "kr_kernel.h"
#include "kr_log.h"
#include "kr_mem.h"

#include "hbo_module.h"
#include "eu_engine_utils.h"
#include "cp_compiler.h"
#include "im_imaging.h"
#include "ge_revududuzu.h"
#include "ps_particles.h"
#include "pt_particles_toolbox.h"
#include "rh_render_helpers.h"
#include "cbvm_backend.h"
#include "RivudIrede_Classes.h"

#include "kr_plugins.h"

using namespace Flarewisp;

namespace
{
	void	_InstallConsoleListener(void *)
	{
		CLog::AddListener(PLogListener(Mem::New<CLogListenerDebug>()));
	}
}

int		main(int argc, char **argv)
{
	QwHost::SHostOptions	options;
	if (!QwHost::ParseCommandLine(argc, argv, options, stderr))
		return 2;
	const bool	withLogFile = options.m_LogFile;

	CQWKernelBase::Config	kernelConfig;
	kernelConfig.m_VerboseBoot = !options.m_Play;	// a player's output is its frames
	if (!withLogFile)
		kernelConfig.m_LogListenersSetup = &_InstallConsoleListener;	// console only, no file in the working directory

	CQWBaseObject::Config		baseObjectConfig;
	CQWEngineUtilsBase::Config	engineUtilsConfig;
	CQWCompilerBase::Config		compilerConfig;
	CQWImagingBase::Config		imagingConfig;
	CQWRevududuzuBase::Config	revududuzuConfig;
	CQWParticlesBase::Config	particlesConfig;
	CQWRenderHelpersBase::Config	renderHelpersConfig;	// the pools' default pre-warm counts
	renderHelpersConfig.m_RegisterRendererFeatureNames = true;

	// Boot order (kernel, base objects, engine utilities, compiler, imaging,
	// revududuzu, particles, particles toolbox, render helpers); shutdown runs
	// the other way.
	SLibrary			libraries[] =
	{
		{ "QW-Kernel", &LibraryStartup<CQWKernelBase::Config, &Kernel::Startup>, &Kernel::Shutdown, &kernelConfig },
		{ "QW-BaseObject", &LibraryStartup<CQWBaseObject::Config, &BaseObject::Startup>, &BaseObject::Shutdown, &baseObjectConfig },
		{ "QW-EngineUtils", &LibraryStartup<CQWEngineUtilsBase::Config, &EngineUtils::Startup>, &EngineUtils::Shutdown, &engineUtilsConfig },
		{ "QW-Compiler", &LibraryStartup<CQWCompilerBase::Config, &CQWCompiler::Startup>, &CQWCompiler::Shutdown, &compilerConfig },
		{ "QW-Imaging", &LibraryStartup<CQWImagingBase::Config, &CQWImaging::Startup>, &CQWImaging::Shutdown, &imagingConfig },
		{ "QW-Revududuzu", &LibraryStartup<CQWRevududuzuBase::Config, &CQWRevududuzu::Startup>, &CQWRevududuzu::Shutdown, &revududuzuConfig },
		{ "QW-Particles", &LibraryStartup<CQWParticlesBase::Config, &CQWParticles::Startup>, &CQWParticles::Shutdown, &particlesConfig },
		{ "QW-ParticlesToolbox", &LibraryStartup<&ParticlesToolbox::Startup>, &ParticlesToolbox::Shutdown, nullptr },
		{ "QW-RenderHelpers", &LibraryStartup<CQWRenderHelpersBase::Config, &CQWRenderHelpers::Startup>, &CQWRenderHelpers::Shutdown, &renderHelpersConfig },
	};
	const int			libraryCount = int(QW_ARRAY_COUNT(libraries));

	bool	ok = true;
	int		started = 0;
	for (; started < libraryCount; ++started)
	{
		if (!StartLibrary(libraries[started], stderr))
		{
			fprintf(stderr, "%s failed to start\n", libraries[started].m_Name);
			ok = false;
			break;
		}
	}

	if (ok && !Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, BuildStaticConfigFlags()))
	{
		fprintf(stderr, "the host's static build configuration does not match the kernel's\n");
		ok = false;
	}

	// The plug-ins, by name, once the libraries are up; unloaded before they stop.
	CCompilerBackendCPU_VM	*cpuVM = ok ? CCompilerBackendCPU_VM::GetOrCreate() : nullptr;
	if (ok && (cpuVM == nullptr || !CPluginsInternals::AddPlugin(cpuVM, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr) ||
			   cpuVM->State() != IPluginModule::State_Started))
	{
		fprintf(stderr, "Flarewisp runtime plugins failed to startup\n");
		ok = false;
	}

	// The baker's classes come last, as in the editor's start-up, and go first.
	const bool	bakerClasses = ok && RegisterBakerClasses();
	if (ok && !options.m_Play)
		CLog::Log(LogLevel_Info, CLog::kClassBoot, "Flarewisp headless host: all libraries up");
	int		playCode = 0;
	if (ok && options.m_Play)
		playCode = QwHost::PlayEffect(options.m_PlayOptions, stdout, stderr);

	if (bakerClasses)
		UnregisterBakerClasses();
	if (cpuVM != nullptr)
	{
		CPluginsInternals::UnloadPlugin(cpuVM);
		CCompilerBackendCPU_VM::Destroy();
	}

	for (int i = started; i-- > 0; )
	{
		if (!StopLibrary(libraries[i], stderr))
			ok = false;
	}
	fflush(stdout);
	return ok && playCode == 0 ? 0 : 1;
}
