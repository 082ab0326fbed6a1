// The integration's own failure report: a condition that must hold, and the
// formatted message Godot prints as an error when it does not.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	// When `condition` is false: formats the message into 256 bytes (longer
	// text is cut) and prints it through Godot's error print (an error, no
	// editor notification) with the function, the source label ("[Flarewisp]
	// src/core/qw_buffer", ...) and the line. Answers `condition` unchanged,
	// so callers write `if (!report_failed_condition(...)) return;`.
	bool	report_failed_condition(const char *function, const char *source, int line, bool condition, const char *format, ...) QW_PRINTF_FORMAT(5, 6);
	// Godot's error print of a condition text ("Method/function failed.",
	// ...) with its formatted message (256 bytes at most).
	void	report_error(const char *function, const char *source, int line, const char *condition, const char *format, ...) QW_PRINTF_FORMAT(5, 6);
}
