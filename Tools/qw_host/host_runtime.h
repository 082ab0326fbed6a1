// The runtime as the headless host runs it: every runtime library booted in
// order (kernel, base objects, engine utilities, compiler, imaging,
// revududuzu, particles, particles toolbox, render helpers), the static
// build configuration checked against the kernel's, the CPU VM plug-in
// loaded, then the baker's classes registered, as the editor's start-up
// does. Stop (and the destructor) undoes what started, in reverse.
#pragma once

#include <cstdio>

namespace QwHost
{
	struct SRuntimeOptions
	{
		bool	m_VerboseBoot = false;		// every library's start and stop on the log
		bool	m_LogFile = false;			// the kernel's default HTML log file; else the console only
		bool	m_Console = true;			// without the file: log lines on the console, or no log at all
	};

	class CHostRuntime
	{
	public:
		CHostRuntime() = default;
		~CHostRuntime() { Stop(); }
		CHostRuntime(const CHostRuntime &) = delete;
		CHostRuntime	&operator=(const CHostRuntime &) = delete;

		// False, with the reason on `errors`, when anything failed to start
		// (what did start stays up until Stop).
		bool	Start(const SRuntimeOptions &options, FILE *errors);
		// False when a library failed to stop.
		bool	Stop();

	private:
		int		m_Started = 0;				// libraries up, in boot order
		void	*m_CpuVM = nullptr;			// the plug-in, when loaded
		bool	m_BakerClasses = false;
		FILE	*m_Errors = stderr;
	};
}
