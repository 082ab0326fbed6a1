// What a run writes beside its frames and bakes: its standard output and
// error, and the log file --logfile asks for. A run that could not write one
// of them whole fails (exit 1), saying so on the standard error while it can:
// past the file size limit (ulimit -f: a write fails then, host_signals.h),
// on a full disk, into a pipe closed while SIGPIPE is ignored.
#pragma once

#include "kr_log_file.h"

#include <climits>
#include <cstdio>

namespace QwHost
{
	using namespace Flarewisp;

	// The log file of --logfile, made as a frame is (host_png.h): a new file
	// created exclusively beside its place, then renamed into it, so that
	// nothing planted at its name (a link, a hard link to another file) is
	// ever written through; what was there is replaced, a link refused. It
	// is in its place from the start, every line flushed, so that the log of
	// a run that dies is there.
	class CHostLogFile
	{
	public:
		static constexpr const char	*kName = "flarewisp.htm";		// in the working folder

		CHostLogFile() = default;
		~CHostLogFile();		// closes the file if no listener took it
		CHostLogFile(const CHostLogFile &) = delete;
		CHostLogFile	&operator=(const CHostLogFile &) = delete;

		// Before the runtime starts (it needs none): false, with
		// "qw_host: error: the log file "<path>" cannot be made: <why>" on
		// `errors`, when it cannot be (a folder or a link at its name, a
		// folder it cannot write in).
		bool	Make(FILE *errors);

		// For SEditorRuntimeOptions::m_MakeLogFile, `self` this: the
		// listener that writes the file made, which then owns it.
		static ILogListener	*MakeListener(void *self);

		// Once the runtime stopped (the listener wrote its last line and
		// closed the file): false, saying so on `errors`, when the file was
		// not written whole.
		bool	WrittenWhole(FILE *errors) const;

	private:
		char			m_Path[PATH_MAX] = "";		// as it is said: the working folder's
		FILE			*m_File = nullptr;			// made, and no listener's yet
		bool			m_Given = false;			// a listener took it
		SLogFileWrites	m_Writes;
	};

	// Once the run wrote its last: whether its standard output and error
	// took every byte written to them. When the output did not, the error
	// says so; when the error did not, nothing can.
	bool	StandardOutputsWhole();
}
