// What the engine prints, kept for tests to read: the errors and warnings
// extensions report through print_error(_with_message) and
// print_warning(_with_message), the stand-in's own errors, and the lines
// printed through the print utility functions. Every entry is also echoed
// to stderr in the engine's form ("ERROR: ...\n   at: function (file:line)")
// unless a test turns that off.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin
{
	struct LoggedError
	{
		std::string	description;
		std::string	message;
		std::string	function;
		std::string	file;
		int32_t		line = 0;
		bool		editor_notify = false;
		bool		warning = false;

		// The text the engine shows: the message when there is one, else the description.
		const std::string	&text() const { return message.empty() ? description : message; }
	};

	namespace ErrorLog
	{
		void						record(const LoggedError &p_entry);
		std::vector<LoggedError>	entries();
		// The entries, leaving the log empty.
		std::vector<LoggedError>	take();
		void						clear();
		void						set_echo(bool p_echo);
	}

	namespace Output
	{
		// A line printed by print (or printerr, to_stderr).
		void						print(const std::string &p_line, bool p_to_stderr = false);
		std::vector<std::string>	lines();
		std::vector<std::string>	take();
		void						clear();
	}

	// An error of the stand-in itself, logged as the engine's own errors are.
	void	report_error(const char *p_function, const char *p_file, int p_line, const std::string &p_description,
				const std::string &p_message = std::string(), bool p_warning = false);
}

#define STANDIN_ERROR(m_description) ::standin::report_error(__func__, __FILE__, __LINE__, (m_description))
#define STANDIN_ERROR_MSG(m_description, m_message) ::standin::report_error(__func__, __FILE__, __LINE__, (m_description), (m_message))
