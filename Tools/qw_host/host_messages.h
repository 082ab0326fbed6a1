// The host's way of showing messages: one line per message on the standard
// error, prefixed "qw_host: error: ", "qw_host: warning: " or
// "qw_host: info: ", whether they come from a message stream (a bake's,
// a compile's) or from the runtime's log, where a user looks for what went
// wrong; the log's other lines stay on the standard output, in its own form.
#pragma once

#include "kr_log.h"
#include "kr_message_stream.h"

#include <cstdio>

namespace QwHost
{
	using namespace Flarewisp;

	// The messages of level `minLevel` and above, in order.
	void	PrintMessages(const CMessageStream &messages, s32 minLevel, FILE *errors);

	// The host's console: the log's warnings and errors on the standard
	// error as the host says its own ("qw_host: warning: <text>"), every
	// other line on the standard output as CLogListenerDebug writes it.
	// Each line is written by one call, so that lines of several threads
	// stay whole.
	class CHostLogListener : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override;

		// A new console (Mem::New), for SEditorRuntimeOptions::m_MakeConsole.
		static ILogListener	*Make();
	};
}
