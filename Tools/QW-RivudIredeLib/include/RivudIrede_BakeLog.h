// CBakeLog: the baker's own log. The cookery, the ovens and the command
// runner print their progress, warnings and command traces through it: to the
// standard output and, while a log file is set, appended to that file. Object
// loaders and ovens report to the caller's CMessageStream instead; this log
// is for what a person watching a bake reads.
//
// One process-wide instance (Get), alive from its first use to the end of the
// process, with no file until Open. Print adds no line end: formats carry
// their own "\n". The level (0 information, 1 warning, 2 error) neither
// filters nor changes the text.
//
// Threads: every Print and PrintToFile runs under the log's recursive lock,
// so one call's text is never interleaved with another's; hold Lock() around
// several prints that must stay together.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_locks.h"

#include <cstdarg>
#include <cstdio>

namespace Flarewisp
{
	class CBakeLog : public CNonCopyable
	{
	public:
		static CBakeLog	&Get();

		// Closes any file first. "w+" when truncate, else "a" (append). False
		// for an empty path, and for a file that cannot be opened, which prints
		// "ERROR: Could not open output log file \"%s\"".
		bool			Open(const CString &path, bool truncate);
		void			Close();
		bool			IsOpen() const;
		CString			Path() const;

		void			Print(s32 level, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		// The same on the log file alone: nothing without a file.
		void			PrintToFile(s32 level, const char *format, ...) QW_PRINTF_FORMAT(3, 4);

		CCriticalSection	&Lock() { return m_Lock; }

		// Whether the standard output is a terminal: asked once, then remembered
		// for the process (coloured warnings and reports).
		static bool		StdoutIsTerminal();

	private:
		CBakeLog() = default;
		~CBakeLog();

		void			_Print(bool toStdout, const char *format, va_list args);

		mutable CCriticalSection	m_Lock;
		CString						m_Path;
		FILE						*m_File = nullptr;
	};
}
