// The host's way of showing a message stream: one line per message, prefixed
// "qw_host: error: ", "qw_host: warning: " or "qw_host: info: ".
#pragma once

#include "kr_message_stream.h"

#include <cstdio>

namespace QwHost
{
	using namespace Flarewisp;

	// The messages of level `minLevel` and above, in order.
	void	PrintMessages(const CMessageStream &messages, s32 minLevel, FILE *errors);
}
