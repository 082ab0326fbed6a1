/*
 * Boots and stops the runtime by walking two tables the caller hands in, libraries and plug-ins,
 * and supplies the callbacks through which the kernel reaches Godot's memory, log, error print and
 * alert box. Startup goes from the version check to the libraries, the static configuration and
 * the plug-ins, and does last the steps that cannot fail it. A failure past the version check ends
 * in the same Shutdown as a normal exit, so Shutdown has to cope with a runtime that is only
 * partly up. The start-up records stay at namespace scope because the library table and the
 * accessors point at them.
 */
#include "internal/qw_startup.h"
#include "internal/qw_file_system.h"
#include "internal/qw_resource_handler_image.h"

#include "engine/qw_logs.h"
#include "core/qw_threads.h"

#include "kr_call_context.h"
#include "kr_kernel.h"
#include "kr_mem.h"
#include "kr_plugins.h"
#include "kr_string_format.h"
#include "kr_threads.h"

#include "hbo_context.h"
#include "hbo_module.h"
#include "eu_engine_utils.h"
#include "cp_compiler.h"
#include "im_imaging.h"
#include "ge_coordinate_frame.h"
#include "ge_revududuzu.h"
#include "ps_particles.h"
#include "pt_particles_toolbox.h"
#include "rh_render_helpers.h"

#include <godot/classes/os.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/core/memory.hpp>

#include <cstring>

using namespace Flarewisp;

namespace
{
	constexpr const char	*kSource = "src/integration/internal/qw_startup";
	constexpr const char	*kStartupFunction = "flarewisp_startup";

	// The version of the headers the plug-in is built with.
	constexpr u32	kPluginVersionMajor = QW_VERSION_MAJOR;
	constexpr u32	kPluginVersionMinor = QW_VERSION_MINOR;

	// Stacks of the runtime's own threads; without a size the kernel would give 64 KiB.
	constexpr u32	kThreadStackSize = 1048576;

	// Godot's allocator under the kernel's, which lays its own block header
	// and alignment over it.
	void	*_GodotAlloc(u64 size, u32) { return godot::Memory::alloc_static(size_t(size), false); }
	void	*_GodotRealloc(void *block, u64 size, u32) { return godot::Memory::realloc_static(block, size_t(size), false); }
	// The padding flag has to be the same in all three functions: with padding Godot puts a prefix
	// before the block, and a block freed or resized with the other flag would be taken at the
	// wrong address.
	void	_GodotFree(void *block, u32) { godot::Memory::free_static(block, false); }

	// The retry stays off: the failed allocation answers null.
	void	_OutOfMemory(bool *, u64, u32, u32, u32, u64 size) { godot_alloc_failed(size); }

	// In place of the kernel's log file and console: from the first line on,
	// the runtime's log reaches Godot's output only.
	void	_AttachGodotListener(void *)
	{
		CLog::AddListener(PLogListener(Mem::New<CLogListenerGodot>()));
	}

	CQWKernelBase::Config	_MakeKernelConfig()
	{
		// The callbacks are stored here as function addresses and not called, which matters
		// because this runs during static initialisation, before the start-up.
		CQWKernelBase::Config	config(kThreadStackSize);
		config.m_AssertCallback = &flarewisp_assert;
		config.m_SysMalloc = &_GodotAlloc;
		config.m_SysRealloc = &_GodotRealloc;
		config.m_SysFree = &_GodotFree;
		config.m_OutOfMemoryCallback = &_OutOfMemory;
		config.m_LogListenersSetup = &_AttachGodotListener;
		config.m_FileSystemFactory = &QWFileSystemController::Create;
		return config;
	}

	const CQWKernelBase::Config		g_KernelConfig = _MakeKernelConfig();
	const CQWBaseObject::Config		g_BaseObjectConfig = {};
	// The records of these four libraries have no fields yet.
	const CQWEngineUtilsBase::Config	g_EngineUtilsConfig = {};
	const CQWCompilerBase::Config		g_CompilerConfig = {};
	const CQWImagingBase::Config		g_ImagingConfig = {};
	const CQWRevududuzuBase::Config		g_RevududuzuConfig = {};
	// The plug-in's values (2, 2048, 256, 64, 128, 32, 32, 64, 64, 64, 32, 8,
	// 8, 8, 8, false, +infinity) are the record's defaults.
	const CQWParticlesBase::Config		g_ParticlesConfig = {};
	// The pools' pre-warm counts are the record's defaults; the plug-in also
	// interns the renderers' feature and animation names.
	const CQWRenderHelpersBase::Config	g_RenderHelpersConfig = [] { CQWRenderHelpersBase::Config config; config.m_RegisterRendererFeatureNames = true; return config; }();

	// Boot order; shutdown walks it backwards.
	SLibrary	g_Libraries[] =
	{
		{ "QW-Kernel", &LibraryStartup<CQWKernelBase::Config, &Kernel::Startup>, &Kernel::Shutdown, &g_KernelConfig },
		{ "QW-BaseObject", &LibraryStartup<CQWBaseObject::Config, &BaseObject::Startup>, &BaseObject::Shutdown, &g_BaseObjectConfig },
		{ "QW-EngineUtils", &LibraryStartup<CQWEngineUtilsBase::Config, &EngineUtils::Startup>, &EngineUtils::Shutdown, &g_EngineUtilsConfig },
		{ "QW-Compiler", &LibraryStartup<CQWCompilerBase::Config, &CQWCompiler::Startup>, &CQWCompiler::Shutdown, &g_CompilerConfig },
		{ "QW-Imaging", &LibraryStartup<CQWImagingBase::Config, &CQWImaging::Startup>, &CQWImaging::Shutdown, &g_ImagingConfig },
		{ "QW-Revududuzu", &LibraryStartup<CQWRevududuzuBase::Config, &CQWRevududuzu::Startup>, &CQWRevududuzu::Shutdown, &g_RevududuzuConfig },
		{ "QW-Particles", &LibraryStartup<CQWParticlesBase::Config, &CQWParticles::Startup>, &CQWParticles::Shutdown, &g_ParticlesConfig },
		{ "QW-ParticlesToolbox", &LibraryStartup<&ParticlesToolbox::Startup>, &ParticlesToolbox::Shutdown, nullptr },
		{ "QW-RenderHelpers", &LibraryStartup<CQWRenderHelpersBase::Config, &CQWRenderHelpers::Startup>, &CQWRenderHelpers::Shutdown, &g_RenderHelpersConfig },
	};

	// Whether the start-up registered the baker's classes, which shutdown withdraws.
	bool	g_BakerClassesRegistered = false;

	FILE	*_ErrorStream(const QWStartup::SSteps &steps)
	{
		return steps.m_Errors != nullptr ? steps.m_Errors : stderr;
	}

	bool	_SameText(const char *a, const char *b)
	{
		// The pointer comparison comes first so that two nulls count as the same text; a null and
		// a text differ, and strcmp never sees a null.
		return a == b || (a != nullptr && b != nullptr && strcmp(a, b) == 0);
	}

	bool	_StartPlugins(TMemoryView<const QWStartup::SPlugin> plugins)
	{
		bool	ok = true;
		for (const QWStartup::SPlugin &plugin : plugins)
		{
			IPluginModule	*module = plugin.m_Startup();
			// The && keeps a null module away from the registry, while &= keeps the loop going: if
			// the second of three plug-ins answers null, ok goes true, false, false and the third
			// is still registered.
			ok &= module != nullptr && CPluginsInternals::AddPlugin(module, true, CString(plugin.m_Name), nullptr);
		}
		return ok;
	}
}

//----------------------------------------------------------------------------
// Hooks

void	godot_alloc_failed(u64 size)
{
	// The line is formatted on the stack, since the allocator has just refused a block.
	char	line[128];
	Strings::SNPrintf(line, sizeof(line), "Flarewisp went out of memory for %llu bytes !", static_cast<unsigned long long>(size));
	godot::_err_print_error("godot_alloc_failed", kSource, __LINE__, line);
	godot::_err_print_error("godot_alloc_failed", kSource, __LINE__, "Flarewisp memory stats in bytes: ");
	const Mem::SStats	stats = Mem::Stats();
	// The overhead is what the footprint holds beyond the payload: a footprint of 1000 with a
	// payload of 900 prints "1000 (overhead: 100)".
	Strings::SNPrintf(line, sizeof(line), "    footprint:       %d (overhead: %d)", int(stats.m_Footprint), int(stats.m_Footprint - stats.m_Payload));
	godot::_err_print_error("godot_alloc_failed", kSource, __LINE__, line);
}

int		flarewisp_assert(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
{
	char	text[2048];
	QWStartup::FormatAssertion(text, sizeof(text), file, function, line, failed, expanded, message);
	godot::_err_print_error("flarewisp_assert", kSource, __LINE__, text);
	// A modal box shown from a worker would stop that worker while the main
	// thread may be waiting for it: other threads only print.
	if (QWMainThread::is_current())
		godot::OS::get_singleton()->alert(godot::String::utf8(text), godot::String("Flarewisp Assertion Failed"));
	// The answer is the same on every thread, with or without the alert box.
	return Assert::Action_Ignore;
}

u32		QWStartup::FormatAssertion(char *buffer, u32 size, const char *file, const char *function, u32 line,
								   const char *failed, const char *expanded, const char *message)
{
	const CThreadID	thread = CCurrentThread::ThreadID();
	CString			callContext;
	CCallContext::AppendStackText(callContext, thread);
	// A line is left out when it would repeat another: with failed "a != b", expanded "1 != 1" and
	// message "a != b", only the Expanded line is added. The null tests also keep a null pointer
	// from reaching a %s.
	const bool		withMessage = message != nullptr && !_SameText(message, expanded) && !_SameText(message, failed);
	const bool		withExpanded = expanded != nullptr && !_SameText(expanded, failed);
	const bool		withContext = !callContext.Empty();
	// The format has a fixed number of fields, so an absent part passes two empty strings, for its
	// label and its text. Each label starts with its own line break, which leaves no blank line
	// when it is missing.
	return Strings::SNPrintf(buffer, size,
		"!! Flarewisp Assertion failed !!\nFile       : %s(%d)\nFunction   : %s(...)%s%s\nCondition  : %s%s%s%s%s\nThreadID   : %d\n",
		file != nullptr ? file : "", int(line), function != nullptr ? function : "",
		withMessage ? "\nMessage    : " : "", withMessage ? message : "",
		failed != nullptr ? failed : "",
		withExpanded ? "\nExpanded   : " : "", withExpanded ? expanded : "",
		withContext ? "\nCallContext: " : "", callContext.Str(),
		int(thread.Value()));
}

//----------------------------------------------------------------------------
// Start-up and shutdown

TMemoryView<SLibrary>	QWStartup::RuntimeLibraries() { return TMemoryView<SLibrary>(g_Libraries); }
// These accessors return the very records the library table points at, so a reader sees the values
// the libraries are started with.
const CQWKernelBase::Config		&QWStartup::KernelConfig() { return g_KernelConfig; }
const CQWParticlesBase::Config	&QWStartup::ParticlesConfig() { return g_ParticlesConfig; }

// Only major and minor count: with 2.4 headers, a 2.4 runtime passes whatever else its version
// word holds, while 2.5 and 3.4 are refused.
bool	QWStartup::CheckRuntimeVersion(u32 runtimeVersion)
{
	const u32	major = Kernel::VersionMajor(runtimeVersion);
	const u32	minor = Kernel::VersionMinor(runtimeVersion);
	if (major == kPluginVersionMajor && minor == kPluginVersionMinor)
		return true;
	char	message[256];
	Strings::SNPrintf(message, sizeof(message),
		"Flarewisp Runtime version missmatch: Flarewisp Runtime is v%d.%d, but Plugin has been build with v%d.%d headers !",
		int(major), int(minor), int(kPluginVersionMajor), int(kPluginVersionMinor));
	QWLogs::PrintFailure(kStartupFunction, kSource, __LINE__, "false", message);
	return false;
}

bool	QWStartup::CheckStaticConfiguration(const SKernelConfigFlags &pluginConfig)
{
	if (Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, pluginConfig))
		return true;
	QWLogs::PrintConditionFalse(kStartupFunction, kSource, __LINE__, "Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, SKernelConfigFlags())");
	return Kernel::CheckStaticConfigFlags(Kernel::g_BaseStaticConfig, pluginConfig);
}

bool	QWStartup::Startup(const SSteps &steps, u32 runtimeVersion)
{
	// This return skips Shutdown because no library or plug-in has been touched yet.
	if (!CheckRuntimeVersion(runtimeVersion))
		return false;

	bool	ok = StartLibraries(steps.m_Libraries.Data(), steps.m_Libraries.Count(), _ErrorStream(steps));
	// The &= evaluates the check even when a library has failed, so one run reports both faults.
	ok &= CheckStaticConfiguration(BuildStaticConfigFlags());
	if (!ok)
	{
		QWLogs::PrintFailure(kStartupFunction, kSource, __LINE__, "false", "Flarewisp runtime failed to startup");
		// Shutdown needs the same steps, because their library table holds the started flags.
		Shutdown(steps);
		return false;
	}

	if (!_StartPlugins(steps.m_Plugins))
	{
		QWLogs::PrintFailure(kStartupFunction, kSource, __LINE__, "false", "Flarewisp runtime plugins failed to startup");
		Shutdown(steps);
		return false;
	}

	// From here on nothing makes the start-up fail. A refused baker registration is only
	// remembered in g_BakerClassesRegistered, so that Shutdown does not withdraw classes that were
	// never registered.
	CBootModuleLog	&godotLog = QWLogs::GodotLog();
	godotLog.BeginStartup();
	godotLog.EndStartup();
	QWResourceHandlerImage::startup();
	if (steps.m_RegisterBakerClasses != nullptr)
		g_BakerClassesRegistered = steps.m_RegisterBakerClasses();
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	return true;
}

void	QWStartup::Shutdown(const SSteps &steps)
{
	CBootModuleLog	&godotLog = QWLogs::GodotLog();
	// The log class has no valid index when the start-up failed before reaching it; the shutdown
	// pair is then skipped.
	if (godotLog.LogClass() != kInvalidIndex)
	{
		godotLog.BeginShutdown();
		godotLog.EndShutdown();
	}
	// The context is tested because this also runs after a start-up whose libraries failed. Its
	// files go while the libraries are still up.
	if (HBO::CContext *context = HBO::DefaultContext())
		context->UnloadAllFiles();
	QWResourceHandlerImage::shutdown();
	if (g_BakerClassesRegistered && steps.m_UnregisterBakerClasses != nullptr)
		steps.m_UnregisterBakerClasses();
	// Clearing the flag keeps a second Shutdown from withdrawing the classes twice.
	g_BakerClassesRegistered = false;
	for (const SPlugin &plugin : steps.m_Plugins)
	{
		// The module leaves the registry before its shutdown, or the registry would keep a pointer
		// to a module already taken down. m_Shutdown is called even when m_Get answers null, so
		// each plug-in's shutdown must accept never having been started.
		if (IPluginModule *module = plugin.m_Get())
			CPluginsInternals::UnloadPlugin(module);
		plugin.m_Shutdown();
	}
	// The libraries stop last because the steps above still call into them.
	StopLibraries(steps.m_Libraries.Data(), steps.m_Libraries.Count(), _ErrorStream(steps));
}
