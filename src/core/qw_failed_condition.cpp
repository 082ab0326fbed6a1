/*
 * Formats printf-style messages on the stack and hands them to Godot's error print, one function
 * only on a false condition, the other on each call.
 */
#include "qw_failed_condition.h"

#include "kr_string_format.h"

#include <cstdarg>

#include <godot/core/error_macros.hpp>

namespace Flarewisp
{
	bool	report_failed_condition(const char *function, const char *source, int line, bool condition, const char *format, ...)
	{
		// A condition that holds returns before the arguments are read, so a passing check costs
		// no formatting.
		if (condition)
			return true;
		char	message[256];
		va_list	args;
		va_start(args, format);
		Strings::VSNPrintf(message, sizeof(message), format, args);
		va_end(args);
		godot::_err_print_error(function, source, line, message, false, false);
		return false;
	}

	void	report_error(const char *function, const char *source, int line, const char *condition, const char *format, ...)
	{
		char	message[256];
		va_list	args;
		va_start(args, format);
		Strings::VSNPrintf(message, sizeof(message), format, args);
		va_end(args);
		godot::_err_print_error(function, source, line, condition, message, false, false);
	}
}
