#include "kr_log.h"

#include <unistd.h>

namespace Flarewisp
{
	namespace
	{
		const char	*const kLevelColors[LogLevel_Count] =
		{
			"\33[1;32m",	// debug: bold green
			"\33[1;36m",	// info: bold cyan
			"\33[1;33m",	// warning: bold yellow
			"\33[1;31m",	// errors: bold red
			"\33[1;31m",
			"\33[1;31m",
		};
	}

	bool	CLogListenerDebug::StdoutIsTerminal()
	{
		static const bool	isTerminal = isatty(fileno(stdout)) != 0;
		return isTerminal;
	}

	void	CLogListenerDebug::WriteLine(FILE *stream, bool colored, s32 level, const char *className, const char *text)
	{
		const char	*levelName = CLog::LevelName(level);
		if (className == nullptr)
			className = "";
		// One fprintf per message: the C library's stream lock keeps lines whole.
		if (colored)
		{
			const char	*color = level >= 0 && level < LogLevel_Count ? kLevelColors[level] : kLevelColors[LogLevel_Error];
			fprintf(stream, "%s[%s][%s]>\33[00m %s\n", color, levelName, className, text);
		}
		else
			fprintf(stream, "[%s][%s]> %s\n", levelName, className, text);
	}

	void	CLogListenerDebug::Notify(s32 level, u32 logClass, const char *text)
	{
		WriteLine(stdout, StdoutIsTerminal(), level, CLog::LogClassName(logClass), text);
	}
}
