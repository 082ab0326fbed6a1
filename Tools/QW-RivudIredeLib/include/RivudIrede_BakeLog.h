// CBakeLog: the baker's own log. The cookery, the ovens and the command
// runner print their progress, warnings and command traces through it: to the
// standard output and, while a log file is set, appended to that file. Object
// loaders and ovens report to the caller's CMessageStream instead; this log
// is for what a person watching a bake reads.
//
// One global instance (Get): a default one, with no file until Open, lives
// for the whole process; CreateGlobal installs an allocated one with its file
// in its place (a command-line baker's log file), DestroyGlobal goes back to
// the default. Print adds no line end: formats carry their own "\n".
// The level (0 information, 1 warning, 2 error) neither filters nor changes
// the text.
//
// The file: Open uses "w+" to truncate, else "a" (append). A log with a path
// whose file is not open (closed behind its back, or a failed reopen) reopens
// it in "a" at the next Print or IsOpen; a file that cannot be reopened is
// forgotten with its path, and the lines go to the standard output alone.
//
// Threads: every Print and PrintToFile runs under the log's recursive lock,
// so one call's text is never interleaved with another's; hold Lock() around
// several prints that must stay together. Swapping the global log
// (CreateGlobal, DestroyGlobal) is for set-up, while nothing prints.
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
		// The global log; the default instance when none was created.
		static CBakeLog	&Get();
		// Replaces the global log (a created one is destroyed) by a new one with
		// `path` opened as Open does. False when the log cannot be allocated
		// (the default instance serves again) or the file cannot be opened (the
		// new log serves the standard output alone).
		static bool		CreateGlobal(const CString &path, bool truncate);
		// Closes the global log's file; a created log is destroyed and the
		// default instance serves again.
		static void		DestroyGlobal();

		// Closes any file and forgets its path first. False for an empty path,
		// and for a file that cannot be opened, which prints "ERROR: Could not
		// open output log file \"%s\"" (through the global log).
		bool			Open(const CString &path, bool truncate);
		// The path again, in "a": false without a path, and for a file that
		// cannot be opened, which prints "ERROR: Could not re-open output log
		// file \"%s\"" and forgets the path.
		bool			Reopen();
		// False without a path; with one, reopens the file when it is not open.
		bool			IsOpen();
		void			Close();
		CString			Path() const;

		void			Print(s32 level, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		// The same on the log file alone: nothing without a file.
		void			PrintToFile(s32 level, const char *format, ...) QW_PRINTF_FORMAT(3, 4);

		CCriticalSection	&Lock() { return m_Lock; }

		// Whether the standard output is a terminal: asked once, then remembered
		// for the process (coloured warnings and reports).
		static bool		StdoutIsTerminal();

		// The format wrapped in bold ANSI colour `colour` ("\33[1;%dm%s\33[00m"),
		// truncated to the buffer; returns the buffer.
		static constexpr u32	kColouredFormatSize = 512;
		static const char	*Coloured(char (&buffer)[kColouredFormatSize], s32 colour, const char *format);

	private:
		CBakeLog() = default;
		~CBakeLog();

		static CBakeLog	&_Default();
		bool			_Reopen();		// under the lock
		void			_Print(bool toStdout, const char *format, va_list args);

		mutable CCriticalSection	m_Lock;
		CString						m_Path;
		FILE						*m_File = nullptr;
	};
}
