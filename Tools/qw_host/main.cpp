// The headless host: boots the runtime libraries with console logging
// (RivudIrede_EditorRuntime.h), plays or bakes an effect when asked to (host_player.h,
// host_bake.h), and shuts everything down in reverse. Exits 1 when anything
// fails, 2 on a usage error (host_options.h has the command line); a signal
// that ends it (SIGINT, SIGTERM, SIGHUP ...) ends it by that signal, without
// its temporary files and folders, and a write past the file size limit
// fails it (host_signals.h), as does a log file or a standard stream it could
// not write whole (host_outputs.h).
//
//   qw_host [--logfile]     a verbose boot; --logfile also writes the default HTML log file
//   qw_host --play EFFECT --out DIR ...
//   qw_host --bake SOURCE.qwfx --out FILE.qwb
//   qw_host -h | --help
#include "host_bake.h"
#include "host_messages.h"
#include "host_options.h"
#include "host_outputs.h"
#include "host_player.h"
#include "host_signals.h"
#include "RivudIrede_EditorRuntime.h"

#include "kr_log.h"

#include <cstdio>

using namespace Flarewisp;

int		main(int argc, char **argv)
{
	// The log's lines on the standard output line by line, and its warnings
	// and errors on the standard error (host_messages.h): each keeps its
	// place among the host's own lines, such as a compile's messages before
	// the line that says the compile failed.
	setvbuf(stdout, nullptr, _IOLBF, 0);
	QwHost::SHostOptions	options;
	if (!QwHost::ParseCommandLine(argc, argv, options, stderr))
		return 2;
	if (options.m_Help)
	{
		QwHost::PrintUsage(argc > 0 ? argv[0] : "qw_host", stdout);
		return QwHost::StandardOutputsWhole() ? 0 : 1;
	}

	// An interrupted bake or play leaves none of its temporary files and
	// folders: the signals are held back here, before the runtime starts
	// its workers (which inherit that), and taken by a thread of their own.
	QwHost::InstallSignalCleanup();
	// The log file is made first: a run that cannot have it does nothing.
	QwHost::CHostLogFile	logFile;
	bool	ok = !options.m_LogFile || logFile.Make(stderr);
	SEditorRuntimeOptions	runtimeOptions;
	runtimeOptions.m_VerboseBoot = !options.m_Play && !options.m_Bake;	// a player's output is its frames
	runtimeOptions.m_LogFile = options.m_LogFile;
	runtimeOptions.m_MakeLogFile = &QwHost::CHostLogFile::MakeListener;
	runtimeOptions.m_LogFileUser = &logFile;
	// The log's warnings and errors where the host's own are: on the
	// standard error.
	runtimeOptions.m_MakeConsole = &QwHost::CHostLogListener::Make;
	CEditorRuntime			runtime;
	ok = ok && runtime.Start(runtimeOptions, stderr);
	int		code = 0;
	if (ok && options.m_Play)
		code = QwHost::PlayEffect(options.m_PlayOptions, stdout, stderr);
	else if (ok && options.m_Bake)
		code = QwHost::BakeEffect(options.m_BakeOptions, stdout, stderr);
	else if (ok)
		CLog::Log(LogLevel_Info, CLog::kClassBoot, "Flarewisp headless host: all libraries up");
	ok &= runtime.Stop();
	// Stopped, the log has written its last line and closed its file.
	ok &= logFile.WrittenWhole(stderr);
	ok &= QwHost::StandardOutputsWhole();
	QwHost::EndSignalCleanup();
	return ok && code == 0 ? 0 : 1;
}
