// The Flarewisp runtime inside Godot: flarewisp_startup boots it with Godot's
// allocator, log, assertion alert and file system, and flarewisp_shutdown
// takes it down again. Both run on Godot's main thread while no runtime work
// is in flight; the start-up once per process, before any other runtime call.
//
// Start-up, in order (any failure prints its message through Godot's error
// print and, past the version check, runs the whole shutdown):
//  1. the runtime's version must be the one of the headers the plug-in is
//     built with, else "Flarewisp Runtime version missmatch: ..." and
//     nothing starts;
//  2. every library of the table, in boot order (QW-Kernel, QW-BaseObject,
//     QW-EngineUtils, QW-Compiler, QW-Imaging, QW-Revududuzu, QW-Particles,
//     QW-ParticlesToolbox, then QW-RenderHelpers), each attempted whatever
//     the ones before answered; one already started is reported as "ALREADY
//     INITIALIZED" on the steps' error stream and fails the step;
//  3. the static build configuration, compared with the kernel's (a
//     mismatch is reported with the condition text and compared again);
//     after 2 or 3: "Flarewisp runtime failed to startup";
//  4. the plug-ins by name, in the table's order, each registered and
//     activated; a missing module or a refused registration fails the step
//     but the others are still attempted: "Flarewisp runtime plugins failed
//     to startup";
//  5. the log class "Godot", the Godot image resource handler in place of
//     the imaging library's (qw_resource_handler_image.h; a refusal is
//     printed, the start-up goes on), the baker library's classes (editor
//     builds), and the global coordinate frame 0 (right-handed, Y up).
//
// Shutdown always runs every step: the log class, the files of the global
// object-file context, the image resource handler, the baker's classes, the
// plug-ins (same order as at start-up: unregistered when the registry has
// them, then shut down), then the libraries last first, each one that is not
// up reported as "ALREADY RELEASED, OR NOT YET INITIALIZED".
#pragma once

#include "kr_boot.h"
#include "kr_memoryviews.h"
#include "kr_static_config.h"

#include "ps_particles.h"

namespace Flarewisp
{
	class IPluginModule;
	class QWBaker;
}

// The deliverable's entry points (qw_startup_deliverable.cpp, compiled into
// each deliverable): the steps of its own build, on the standard error stream.
bool	flarewisp_startup();
void	flarewisp_shutdown();

// The kernel's out-of-memory report: three lines through Godot's error print,
// the requested size, then the allocator's footprint and its overhead over
// the requested total. The failed allocation answers null to its caller.
void	godot_alloc_failed(Flarewisp::u64 size);
// The kernel's assertion handler: the assertion's text through Godot's error
// print, and on Godot's main thread also in an alert box ("Flarewisp
// Assertion Failed"); never a modal box from another thread. Answers 1:
// ignore this site from now on.
int		flarewisp_assert(const char *file, const char *function, Flarewisp::u32 line, const char *failed, const char *expanded, const char *message);

namespace Flarewisp
{
	namespace QWStartup
	{
		// A plug-in registered by name: its start-up (the module, or null),
		// its accessor and its shutdown.
		struct SPlugin
		{
			const char		*m_Name;			// "Plugins/CBCPU_VM", "Plugins/image_codec_png", ...
			IPluginModule	*(*m_Startup)();
			IPluginModule	*(*m_Get)();
			void			(*m_Shutdown)();
		};

		// What one deliverable starts.
		struct SSteps
		{
			TMemoryView<SLibrary>		m_Libraries;		// boot order; their started flags persist
			TMemoryView<const SPlugin>	m_Plugins;
			bool	(*m_RegisterBakerClasses)() = nullptr;	// null in the export template
			void	(*m_UnregisterBakerClasses)() = nullptr;
			bool	m_ReadsProjectFile = false;				// editor builds: QWProjectSettings takes the pack root from the source pack
			bool	m_HasBaker = false;						// editor builds: the plug-in owns a QWBaker
			// The baker's size, construction in place and destruction: it lives
			// in the editor units, with the baker library.
			u64		m_BakerSize = 0;
			u32		m_BakerAlignment = 0;
			QWBaker	*(*m_ConstructBaker)(void *memory) = nullptr;
			void	(*m_DestructBaker)(QWBaker *baker) = nullptr;
			FILE	*m_Errors = nullptr;					// the "ALREADY ..." lines; null: stderr
		};

		// The steps of this deliverable: the runtime libraries, the CPU bytecode
		// back end and the image codecs it links, and in editor builds the
		// baker's classes (qw_startup_deliverable.cpp).
		const SSteps	&DeliverableSteps();

		bool	Startup(const SSteps &steps, u32 runtimeVersion);
		void	Shutdown(const SSteps &steps);

		// The runtime libraries with the plug-in's start-up records, in boot order.
		TMemoryView<SLibrary>	RuntimeLibraries();
		const CQWKernelBase::Config		&KernelConfig();
		const CQWParticlesBase::Config	&ParticlesConfig();

		// Step 1: false, with the mismatch message, unless the version word
		// has the plug-in's major and minor version.
		bool	CheckRuntimeVersion(u32 runtimeVersion);
		// Step 3 for the given configuration: the second comparison's answer.
		bool	CheckStaticConfiguration(const SKernelConfigFlags &pluginConfig);
		// The text flarewisp_assert prints, cut to the buffer; its length.
		u32		FormatAssertion(char *buffer, u32 size, const char *file, const char *function, u32 line,
								const char *failed, const char *expanded, const char *message);
	}
}
