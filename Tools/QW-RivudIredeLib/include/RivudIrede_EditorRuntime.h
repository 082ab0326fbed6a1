// The runtime as the editor's tools run it, shared by the hosts that boot it
// the way the editor does (the headless host, the baker's tests): every
// runtime library booted in the system's order (kernel, base objects, engine
// utilities, compiler, imaging, revududuzu, particles, particles toolbox,
// render helpers), the static build configuration checked against the
// kernel's, the CPU VM plug-in and the image codecs loaded (images load only
// through a codec: without them every texture an effect samples fails to
// load), then the baker's classes registered, as the editor's start-up does.
// Stop (and the destructor) undoes what started, in reverse.
//
// The order matters beyond the boot itself: the particles library binds the
// CPU script functions into the compiler's table, and takes its noise from
// the engine utilities' random module, only when those are up.
//
// A program that boots the kernel itself (a test program's environment)
// starts the runtime above it: the kernel is then neither started nor
// stopped here, and the log options (the kernel's) are not read. The
// libraries are process-wide: one runtime at a time.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

#include <cstdio>

namespace Flarewisp
{
	class ILogListener;
	class IPluginModule;

	// A plug-in registered by name: its start-up (the module, or null), its
	// accessor (the live module, or null) and its shutdown.
	struct SEditorPlugin
	{
		const char		*m_Name;			// "Plugins/image_codec_png", ...
		IPluginModule	*(*m_Startup)();
		IPluginModule	*(*m_Get)();
		void			(*m_Shutdown)();
	};

	// The image codecs of the editor's start-up, in its registration order:
	// "Plugins/image_codec_qwim", then DDS, PNG, TGA, JPEG, PVR, PKM, HDR and,
	// last, TIFF (the editor builds read TIFF sources). EXR is the macOS
	// editor's alone and is not among them.
	TMemoryView<const SEditorPlugin>	EditorImageCodecs();

	struct SEditorRuntimeOptions
	{
		bool	m_VerboseBoot = false;		// every library's start and stop on the log
		bool	m_LogFile = false;			// the kernel's default HTML log file; else the console only
		bool	m_Console = true;			// without the file: log lines on the console, or no log at all
		// The console's listener, made as the log starts (Mem::New; the log
		// holds it): a host's own form of the console. Null: CLogListenerDebug,
		// every line on the standard output.
		ILogListener	*(*m_MakeConsole)() = nullptr;
		// With m_LogFile, the log file's listener, made as the log starts
		// (Mem::New; the log holds it; null: no log file), given
		// m_LogFileUser: a host's own file, made where and as it must be,
		// whose writes it checks. Null: the kernel's, on "flarewisp.htm".
		ILogListener	*(*m_MakeLogFile)(void *user) = nullptr;
		void			*m_LogFileUser = nullptr;
		bool	m_AboveKernel = false;		// the kernel is the caller's: up before Start, down after Stop
	};

	class CEditorRuntime : public CNonCopyable
	{
	public:
		CEditorRuntime() = default;
		~CEditorRuntime() { Stop(); }

		// False, with the reason on `errors`, when anything failed to start
		// (what did start stays up until Stop).
		bool	Start(const SEditorRuntimeOptions &options, FILE *errors);
		// False when a library failed to stop.
		bool	Stop();

	private:
		u32		m_First = 0;				// the first library this runtime starts (1 above the caller's kernel)
		u32		m_Next = 0;					// the next one to start: those from m_First up to it are up
		void	*m_CpuVM = nullptr;			// the plug-in, when loaded
		u32		m_Codecs = 0;				// the first codecs of EditorImageCodecs() loaded
		bool	m_BakerClasses = false;
		FILE	*m_Errors = stderr;
	};
}
