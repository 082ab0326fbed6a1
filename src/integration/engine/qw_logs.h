// What the integration puts into Godot's output: the runtime's log lines
// (CLogListenerGodot, attached while the kernel starts), the log class
// "Godot" of the integration's own lines, and the shapes in which the
// integration reports its failures through Godot's error print.
#pragma once

#include "kr_log.h"

namespace Flarewisp
{
	// "[<log class>] <text>" for every runtime log line: levels 0 and 1 are
	// printed, 2 and 5 are Godot warnings, 3 and 4 Godot errors (function
	// "Notify", source "src/integration/engine/qw_logs"); any other level
	// prints nothing. No state and no lock: any thread may log at any time.
	class CLogListenerGodot : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override;
	};

	namespace QWLogs
	{
		// The log class "Godot": registered by the runtime start-up once the
		// plug-ins are up, withdrawn at its shutdown. Outside that time its
		// index is invalid and the integration's lines show "???".
		CBootModuleLog	&GodotLog();
		inline u32		GodotLogClass() { return GodotLog().LogClass(); }

		// "Method/function failed. Returning: <returned>", with the message.
		void	PrintFailure(const char *function, const char *source, int line, const char *returned, const char *message);
		// "Condition \"<condition>\" is false.", the source shown as "[Flarewisp] <source>".
		void	PrintConditionFalse(const char *function, const char *source, int line, const char *condition);
	}
}
