// The error prints, in the engine's words.
#include "godot/core/error_macros.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "godot/core/interface.hpp"
#include "godot/variant/string.hpp"

namespace godot
{
	// Sends error and warning prints to the engine, choosing the function by p_is_warning. The
	// overloads narrow down to the two that take plain C strings: String arguments are turned into
	// UTF-8, and index errors are first formatted into text. _err_fatal stands apart and ends the
	// process.
	void	_err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, bool p_editor_notify, bool p_is_warning)
	{
		if (p_is_warning)
			internal::gdextension.print_warning(p_error, p_function, p_file, p_line, p_editor_notify);
		else
			internal::gdextension.print_error(p_error, p_function, p_file, p_line, p_editor_notify);
	}

	void	_err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const char *p_message,
				bool p_editor_notify, bool p_is_warning)
	{
		// A null or empty message takes the shorter print, so callers can pass one through without
		// testing it.
		if (!p_message || !*p_message)
			return _err_print_error(p_function, p_file, p_line, p_error, p_editor_notify, p_is_warning);
		if (p_is_warning)
			internal::gdextension.print_warning_with_message(p_error, p_message, p_function, p_file, p_line, p_editor_notify);
		else
			internal::gdextension.print_error_with_message(p_error, p_message, p_function, p_file, p_line, p_editor_notify);
	}

	void	_err_print_error(const char *p_function, const char *p_file, int p_line, const char *p_error, const String &p_message,
				bool p_editor_notify, bool p_is_warning)
	{
		// The temporary UTF-8 buffer lives until the end of this full expression, so the pointer
		// stays valid throughout the call but must not be kept beyond it.
		_err_print_error(p_function, p_file, p_line, p_error, p_message.utf8().get_data(), p_editor_notify, p_is_warning);
	}

	void	_err_print_error(const char *p_function, const char *p_file, int p_line, const String &p_error, bool p_editor_notify, bool p_is_warning)
	{
		_err_print_error(p_function, p_file, p_line, p_error.utf8().get_data(), p_editor_notify, p_is_warning);
	}

	// With index 5 named "i" and size 3 named "n", the text reads "Index i = 5 is out of bounds (n
	// = 3)." It becomes the error, and p_message goes along as the message.
	void	_err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size,
				const char *p_index_str, const char *p_size_str, const char *p_message, bool p_editor_notify)
	{
		// snprintf cuts longer text off at 1023 characters and still ends it with a null, so long
		// expressions lose their tail but never overrun the buffer.
		char	text[1024];
		std::snprintf(text, sizeof(text), "Index %s = %" PRId64 " is out of bounds (%s = %" PRId64 ").", p_index_str, p_index, p_size_str, p_size);
		_err_print_error(p_function, p_file, p_line, text, p_message, p_editor_notify, false);
	}

	void	_err_print_index_error(const char *p_function, const char *p_file, int p_line, int64_t p_index, int64_t p_size,
				const char *p_index_str, const char *p_size_str, const String &p_message, bool p_editor_notify)
	{
		_err_print_index_error(p_function, p_file, p_line, p_index, p_size, p_index_str, p_size_str, p_message.utf8().get_data(), p_editor_notify);
	}

	void	_err_fatal()
	{
		// abort need not flush open streams, so without these the last lines, often the ones that
		// explain the crash, could be lost.
		std::fflush(stdout);
		std::fflush(stderr);
		std::abort();
	}
}
