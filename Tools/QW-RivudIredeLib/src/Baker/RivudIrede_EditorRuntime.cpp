// The editor's runtime start-up: the library table in boot order, the
// plug-ins and the baker's classes.
#include "RivudIrede_EditorRuntime.h"
#include "RivudIrede_Classes.h"

#include "kr_boot.h"
#include "kr_kernel.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_plugins.h"

#include "hbo_module.h"
#include "eu_engine_utils.h"
#include "cp_compiler.h"
#include "im_imaging.h"
#include "ge_revududuzu.h"
#include "ps_particles.h"
#include "pt_particles_toolbox.h"
#include "rh_render_helpers.h"
#include "cbvm_backend.h"

#include "dds_codec.h"
#include "hdr_codec.h"
#include "jpg_codec.h"
#include "pkm_codec.h"
#include "png_codec.h"
#include "pvr_codec.h"
#include "qwim_codec.h"
#include "tga_codec.h"
#include "tiff_codec.h"

namespace Flarewisp
{
	namespace
	{
		// The console and the log file of the runtime starting
		// (SEditorRuntimeOptions::m_MakeConsole, m_MakeLogFile).
		ILogListener	*(*s_MakeConsole)() = nullptr;
		ILogListener	*(*s_MakeLogFile)(void *) = nullptr;
		void			*s_LogFileUser = nullptr;

		// The hook's argument is ignored: the console comes from the host's factory in
		// s_MakeConsole, or is a CLogListenerDebug when the host gave none.
		void	_InstallConsoleListener(void *)
		{
			ILogListener	*console = s_MakeConsole != nullptr ? s_MakeConsole() : Mem::New<CLogListenerDebug>();
			CLog::AddListener(PLogListener(console));
		}
		// The log file (the host's, or the kernel's own), then the console.
		void	_InstallFileAndConsoleListeners(void *user)
		{
			// The factory gets s_LogFileUser, not this hook's own argument, which is only passed
			// on to the console installer.
			if (s_MakeLogFile != nullptr)
				CLog::AddListener(PLogListener(s_MakeLogFile(s_LogFileUser)));
			else
				CLog::AddListener(CreateDefaultLogFileListener("flarewisp.htm", "flarewisp-engine logfile"));
			_InstallConsoleListener(user);
		}
		void	_InstallNoListener(void *) {}

		// The configurations live as long as the libraries they started.
		CQWKernelBase::Config			s_KernelConfig;
		CQWBaseObject::Config			s_BaseObjectConfig;
		CQWEngineUtilsBase::Config		s_EngineUtilsConfig;
		CQWCompilerBase::Config			s_CompilerConfig;
		CQWImagingBase::Config			s_ImagingConfig;
		CQWRevududuzuBase::Config		s_RevududuzuConfig;
		CQWParticlesBase::Config		s_ParticlesConfig;
		CQWRenderHelpersBase::Config	s_RenderHelpersConfig;	// the pools' default pre-warm counts

		// Boot order; shutdown walks it backwards. The kernel comes first.
		SLibrary	s_Libraries[] =
		{
			{ "QW-Kernel", &LibraryStartup<CQWKernelBase::Config, &Kernel::Startup>, &Kernel::Shutdown, &s_KernelConfig },
			{ "QW-BaseObject", &LibraryStartup<CQWBaseObject::Config, &BaseObject::Startup>, &BaseObject::Shutdown, &s_BaseObjectConfig },
			{ "QW-EngineUtils", &LibraryStartup<CQWEngineUtilsBase::Config, &EngineUtils::Startup>, &EngineUtils::Shutdown, &s_EngineUtilsConfig },
			{ "QW-Compiler", &LibraryStartup<CQWCompilerBase::Config, &CQWCompiler::Startup>, &CQWCompiler::Shutdown, &s_CompilerConfig },
			{ "QW-Imaging", &LibraryStartup<CQWImagingBase::Config, &CQWImaging::Startup>, &CQWImaging::Shutdown, &s_ImagingConfig },
			{ "QW-Revududuzu", &LibraryStartup<CQWRevududuzuBase::Config, &CQWRevududuzu::Startup>, &CQWRevududuzu::Shutdown, &s_RevududuzuConfig },
			{ "QW-Particles", &LibraryStartup<CQWParticlesBase::Config, &CQWParticles::Startup>, &CQWParticles::Shutdown, &s_ParticlesConfig },
			{ "QW-ParticlesToolbox", &LibraryStartup<&ParticlesToolbox::Startup>, &ParticlesToolbox::Shutdown, nullptr },
			{ "QW-RenderHelpers", &LibraryStartup<CQWRenderHelpersBase::Config, &CQWRenderHelpers::Startup>, &CQWRenderHelpers::Shutdown, &s_RenderHelpersConfig },
		};
		// Nine entries, so m_Next reaches 9 when every library is up.
		constexpr u32	kLibraryCount = QW_ARRAY_COUNT(s_Libraries);

// The first argument is pasted into the three function names, so it must be spelled as the codec's
// functions are: jpeg gives StartupPlugin_image_codec_jpeg.
#define QW_CODEC_PLUGIN(name, codec)	{ codec::kPluginName, &StartupPlugin_image_codec_##name, &GetPlugin_image_codec_##name, &ShutdownPlugin_image_codec_##name }
		const SEditorPlugin	kImageCodecs[] =
		{
			QW_CODEC_PLUGIN(qwim, CImageQWIMCodec),
			QW_CODEC_PLUGIN(dds, CImageDDSCodec),
			QW_CODEC_PLUGIN(png, CImagePNGCodec),
			QW_CODEC_PLUGIN(tga, CImageTGACodec),
			QW_CODEC_PLUGIN(jpeg, CImageJPEGCodec),
			QW_CODEC_PLUGIN(pvr, CImagePVRCodec),
			QW_CODEC_PLUGIN(pkm, CImagePKMCodec),
			QW_CODEC_PLUGIN(hdr, CImageHDRCodec),
			QW_CODEC_PLUGIN(tiff, CImageTIFFCodec),
		};
#undef QW_CODEC_PLUGIN
	}

	TMemoryView<const SEditorPlugin>	EditorImageCodecs()
	{
		return TMemoryView<const SEditorPlugin>(kImageCodecs);
	}

	// Brings up the libraries, the CPU back end, the image codecs and the baker's classes, in that
	// order. A failure undoes almost nothing here: m_Next, m_CpuVM, m_Codecs and m_BakerClasses
	// record how far the start came, and Stop unwinds from them.
	bool	CEditorRuntime::Start(const SEditorRuntimeOptions &options, FILE *errors)
	{
		// Kept for Stop, which hands it to StopLibrary: the stream has to stay open until then.
		m_Errors = errors;
		// Non-zero until Stop resets it, so neither a running runtime nor one that failed past its
		// first library can be started over.
		if (m_Next != 0)
			return false;
		// The configuration is static and outlives a Stop; without the reset, a listener hook
		// chosen by an earlier start would carry over into this one.
		s_KernelConfig = CQWKernelBase::Config();
		s_KernelConfig.m_VerboseBoot = options.m_VerboseBoot;
		// With a log file and no factory from the host, neither branch is taken and the hook stays
		// at the configuration's default.
		if (!options.m_LogFile)		// no file in the working directory
			s_KernelConfig.m_LogListenersSetup = options.m_Console ? &_InstallConsoleListener : &_InstallNoListener;
		else if (options.m_MakeConsole != nullptr || options.m_MakeLogFile != nullptr)
			s_KernelConfig.m_LogListenersSetup = &_InstallFileAndConsoleListeners;
		// Set before the loop below, because the listener hooks read these while the kernel
		// starts.
		s_MakeConsole = options.m_MakeConsole;
		s_MakeLogFile = options.m_MakeLogFile;
		s_LogFileUser = options.m_LogFileUser;
		s_RenderHelpersConfig.m_RegisterRendererFeatureNames = true;

		// A host that already runs the kernel starts at entry 1, and Stop leaves the kernel alone
		// too. The log settings above then go unused, as only the kernel's entry takes
		// s_KernelConfig.
		m_First = options.m_AboveKernel ? 1 : 0;
		for (m_Next = m_First; m_Next < kLibraryCount; ++m_Next)
		{
			// On failure m_Next stays at the library that failed, so Stop begins with the one
			// before it: if QW-Imaging (4) fails, entries 3 down to m_First are stopped.
			if (!StartLibrary(s_Libraries[m_Next], errors))
			{
				fprintf(errors, "%s failed to start\n", s_Libraries[m_Next].m_Name);
				return false;
			}
		}
		if (!Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, BuildStaticConfigFlags()))
		{
			fprintf(errors, "the host's static build configuration does not match the kernel's\n");
			return false;
		}

		// The plug-ins, by name, once the libraries are up; unloaded before they stop.
		CCompilerBackendCPU_VM	*cpuVM = CCompilerBackendCPU_VM::GetOrCreate();
		// Stored before the checks, so that Stop also destroys a back end that was made but could
		// not be registered or started.
		m_CpuVM = cpuVM;
		if (cpuVM == nullptr || !CPluginsInternals::AddPlugin(cpuVM, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr) ||
			cpuVM->State() != IPluginModule::State_Started)
		{
			fprintf(errors, "Flarewisp runtime plugins failed to startup\n");
			return false;
		}
		for (const SEditorPlugin &codec : kImageCodecs)
		{
			// A codec some other start-up made and registered is refused as
			// loaded twice, and stays that start-up's.
			const bool		made = codec.m_Get() == nullptr;
			IPluginModule	*module = codec.m_Startup();
			if (module == nullptr || !CPluginsInternals::AddPlugin(module, true, CString(codec.m_Name), nullptr))
			{
				// This codec is not yet in m_Codecs, so Stop would not reach it; a module made
				// just now has to be shut down here.
				if (made)
					codec.m_Shutdown();
				fprintf(errors, "Flarewisp runtime plugins failed to startup\n");
				return false;
			}
			++m_Codecs;
		}

		// The baker's classes come last, as in the editor's start-up, and go first.
		m_BakerClasses = RegisterBakerClasses();
		if (!m_BakerClasses)
			fprintf(errors, "the baker's classes failed to register\n");
		return m_BakerClasses;
	}

	// Undoes Start in reverse, whether it finished or not. Each record is cleared on the way, so a
	// second call finds nothing to do and returns true. A library that fails to stop makes the
	// result false but does not keep the others from stopping.
	bool	CEditorRuntime::Stop()
	{
		if (m_BakerClasses)
			UnregisterBakerClasses();
		m_BakerClasses = false;
		for (; m_Codecs > 0; --m_Codecs)
		{
			const SEditorPlugin	&codec = kImageCodecs[m_Codecs - 1];
			// Unloaded from the plug-in list before the shutdown call below, so that the list does
			// not keep a module that has been shut down.
			if (IPluginModule *module = codec.m_Get())
				CPluginsInternals::UnloadPlugin(module);
			codec.m_Shutdown();
		}
		if (m_CpuVM != nullptr)
		{
			CPluginsInternals::UnloadPlugin(static_cast<CCompilerBackendCPU_VM*>(m_CpuVM));
			CCompilerBackendCPU_VM::Destroy();
			m_CpuVM = nullptr;
		}
		bool	ok = true;
		for (; m_Next > m_First; --m_Next)
		{
			if (!StopLibrary(s_Libraries[m_Next - 1], m_Errors))
				ok = false;
		}
		// With m_First at 1 the loop ends at 1, which Start would take for a runtime still up.
		m_Next = 0;
		return ok;
	}
}
