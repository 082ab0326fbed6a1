// The error and output logs.
#include "standin/error_log.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

namespace standin
{
	namespace
	{
		struct Logs
		{
			std::mutex					lock;
			std::vector<LoggedError>	errors;
			std::vector<std::string>	lines;
			bool						echo = true;
		};

		Logs	&logs()
		{
			static Logs	*l = new Logs();	// used until the very end of the process
			return *l;
		}
	}

	namespace ErrorLog
	{
		void	record(const LoggedError &p_entry)
		{
			Logs	&l = logs();
			std::lock_guard<std::mutex>	guard(l.lock);
			l.errors.push_back(p_entry);
			if (l.echo)
			{
				std::fprintf(stderr, "%s: %s\n   at: %s (%s:%d)\n", p_entry.warning ? "WARNING" : "ERROR", p_entry.text().c_str(),
						p_entry.function.c_str(), p_entry.file.c_str(), static_cast<int>(p_entry.line));
				std::fflush(stderr);
			}
		}

		std::vector<LoggedError>	entries()
		{
			Logs	&l = logs();
			std::lock_guard<std::mutex>	guard(l.lock);
			return l.errors;
		}

		std::vector<LoggedError>	take()
		{
			Logs	&l = logs();
			std::lock_guard<std::mutex>	guard(l.lock);
			return std::exchange(l.errors, {});
		}

		void	clear()
		{
			take();
		}

		void	set_echo(bool p_echo)
		{
			Logs	&l = logs();
			std::lock_guard<std::mutex>	guard(l.lock);
			l.echo = p_echo;
		}
	}

	namespace Output
	{
		void	print(const std::string &p_line, bool p_to_stderr)
		{
			Logs	&l = logs();
			std::lock_guard<std::mutex>	guard(l.lock);
			l.lines.push_back(p_line);
			if (l.echo || p_to_stderr)
			{
				std::fprintf(p_to_stderr ? stderr : stdout, "%s\n", p_line.c_str());
				std::fflush(p_to_stderr ? stderr : stdout);
			}
		}

		std::vector<std::string>	lines()
		{
			Logs	&l = logs();
			std::lock_guard<std::mutex>	guard(l.lock);
			return l.lines;
		}

		std::vector<std::string>	take()
		{
			Logs	&l = logs();
			std::lock_guard<std::mutex>	guard(l.lock);
			return std::exchange(l.lines, {});
		}

		void	clear()
		{
			take();
		}
	}

	void	report_error(const char *p_function, const char *p_file, int p_line, const std::string &p_description,
				const std::string &p_message, bool p_warning)
	{
		ErrorLog::record({ p_description, p_message, p_function ? p_function : "", p_file ? p_file : "", p_line, false, p_warning });
	}
}
