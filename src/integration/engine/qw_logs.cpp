/*
 * Carries messages into Godot's output along two paths. Runtime log lines reach Notify, which puts
 * the log class in front of the text and picks print, warning or error by level. The integration's
 * own failures go through the Print functions, which word a description in a fixed buffer and call
 * Godot's error print directly, without passing through the log.
 */
#include "qw_logs.h"

#include "core/qw_runtime_string.h"

#include "kr_string.h"
#include "kr_string_format.h"

#include <godot/core/error_macros.hpp>
#include <godot/variant/string.hpp>
#include <godot/variant/utility_functions.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "src/integration/engine/qw_logs";

		CBootModuleLog	g_GodotLog("Godot");

		// The message as a C string, or as a Godot string formatted with "%".
		template<typename T>
		void	_PrintFailure(const char *function, const char *source, int line, const char *returned, const T &message)
		{
			// Only `returned` goes through this buffer; the message is handed on as it came,
			// whatever its length.
			char	description[256];
			Strings::SNPrintf(description, sizeof(description), "Method/function failed. Returning: %s", returned);
			godot::_err_print_error(function, source, line, description, message);
		}
	}

	void	CLogListenerGodot::Notify(s32 level, u32 logClass, const char *text)
	{
		// With other levels dropped here, the switch's default is left with the levels between
		// Warning and ErrorInternal.
		if (level < LogLevel_Debug || level > LogLevel_ErrorInternal)
			return;
		const char	*className = CLog::LogClassName(logClass);
		// Built by appending: log texts may be far longer than a format's cut.
		CString		line("[");
		line += className != nullptr ? className : "???";
		line += "] ";
		line += text != nullptr ? text : "";
		switch (level)
		{
		case LogLevel_Debug:
		case LogLevel_Info:
			godot::UtilityFunctions::print(ToGodotString(line));
			break;
		case LogLevel_Warning:
		case LogLevel_ErrorInternal:
			godot::_err_print_error("Notify", kSource, __LINE__, line.Str(), false, true);
			break;
		default:
			godot::_err_print_error("Notify", kSource, __LINE__, line.Str(), false, false);
			break;
		}
	}

	CBootModuleLog	&QWLogs::GodotLog()
	{
		return g_GodotLog;
	}

	void	QWLogs::PrintFailure(const char *function, const char *source, int line, const char *returned, const char *message)
	{
		_PrintFailure(function, source, line, returned, message);
	}

	void	QWLogs::PrintFailure(const char *function, const char *source, int line, const char *returned, const godot::String &message)
	{
		_PrintFailure(function, source, line, returned, message);
	}

	void	QWLogs::PrintConditionFalse(const char *function, const char *source, int line, const char *condition)
	{
		// The tag is added here, so callers give the bare source path.
		char	shownSource[256];
		char	description[512];
		Strings::SNPrintf(shownSource, sizeof(shownSource), "[Flarewisp] %s", source);
		Strings::SNPrintf(description, sizeof(description), "Condition \"%s\" is false.", condition);
		godot::_err_print_error(function, shownSource, line, description);
	}
}
