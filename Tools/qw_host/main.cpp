// The headless host: boots the runtime libraries with console logging,
// checks its static build configuration against the kernel's, plays an effect
// when asked to (host_player.h), and shuts everything down in reverse. Exits 1
// when anything fails, 2 on a usage error (host_options.h has the command line).
//
//   qw_host [--logfile]     a verbose boot; --logfile also writes the default HTML log file
//   qw_host --play EFFECT.qwfx --out DIR ...
#include "host_boot.h"
#include "host_options.h"
#include "host_player.h"

#include "kr_log.h"

using namespace Flarewisp;

int		main(int argc, char **argv)
{
	QwHost::SHostOptions	options;
	if (!QwHost::ParseCommandLine(argc, argv, options, stderr))
		return 2;

	QwHost::SBootOptions	boot;
	boot.m_VerboseBoot = !options.m_Play;	// a player's output is its frames
	boot.m_LogFile = options.m_LogFile;
	QwHost::CHostRuntime	runtime;
	bool	ok = runtime.Start(boot, stderr);
	if (ok && !options.m_Play)
		CLog::Log(LogLevel_Info, CLog::kClassBoot, "Flarewisp headless host: all libraries up");
	int		playCode = 0;
	if (ok && options.m_Play)
		playCode = QwHost::PlayEffect(options.m_PlayOptions, stdout, stderr);

	if (!runtime.Stop(stderr))
		ok = false;
	fflush(stdout);
	return ok && playCode == 0 ? 0 : 1;
}
