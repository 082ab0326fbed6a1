#include "RivudIrede_BakeLog.h"

#include <cstdarg>
#include <unistd.h>

namespace Flarewisp
{
	CBakeLog	&CBakeLog::Get()
	{
		static CBakeLog	s_Log;
		return s_Log;
	}

	CBakeLog::~CBakeLog()
	{
		Close();
	}

	bool	CBakeLog::Open(const CString &path, bool truncate)
	{
		CCriticalSectionScope	lock(m_Lock);
		Close();
		if (path.Empty())
			return false;
		m_File = fopen(path.Str(), truncate ? "w+" : "a");
		if (m_File == nullptr)
		{
			Print(2, "ERROR: Could not open output log file \"%s\"", path.Str());
			return false;
		}
		m_Path = path;
		return true;
	}

	void	CBakeLog::Close()
	{
		CCriticalSectionScope	lock(m_Lock);
		if (m_File != nullptr)
			fclose(m_File);
		m_File = nullptr;
		m_Path = CString();
	}

	bool	CBakeLog::IsOpen() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_File != nullptr;
	}

	CString	CBakeLog::Path() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Path;
	}

	void	CBakeLog::_Print(bool toStdout, const char *format, va_list args)
	{
		CCriticalSectionScope	lock(m_Lock);
		if (toStdout)
		{
			va_list	copy;
			va_copy(copy, args);
			vfprintf(stdout, format, copy);
			va_end(copy);
			fflush(stdout);
		}
		if (m_File != nullptr)
		{
			vfprintf(m_File, format, args);
			// Readers of the file (a person, a test) see each line as it is printed.
			fflush(m_File);
		}
	}

	void	CBakeLog::Print(s32 level, const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		_Print(true, format, args);
		va_end(args);
	}

	void	CBakeLog::PrintToFile(s32 level, const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		_Print(false, format, args);
		va_end(args);
	}

	bool	CBakeLog::StdoutIsTerminal()
	{
		static const bool	s_Terminal = isatty(STDOUT_FILENO) != 0;
		return s_Terminal;
	}
}
