#include "RivudIrede_BakeLog.h"

#include "kr_mem.h"
#include "kr_string_format.h"

#include <cstdarg>
#include <new>
#include <unistd.h>

namespace Flarewisp
{
	namespace
	{
		// The installed global log: null until the first Get, or after
		// DestroyGlobal, when the default instance takes the place again.
		CBakeLog	*g_GlobalLog = nullptr;
	}

	CBakeLog	&CBakeLog::_Default()
	{
		static CBakeLog	s_Log;
		return s_Log;
	}

	CBakeLog	&CBakeLog::Get()
	{
		CBakeLog	*log = __atomic_load_n(&g_GlobalLog, __ATOMIC_ACQUIRE);
		if (log != nullptr)
			return *log;
		CBakeLog	&fallback = _Default();
		__atomic_store_n(&g_GlobalLog, &fallback, __ATOMIC_RELEASE);
		return fallback;
	}

	bool	CBakeLog::CreateGlobal(const CString &path, bool truncate)
	{
		DestroyGlobal();
		void	*memory = Mem::_RawAlloc(sizeof(CBakeLog), alignof(CBakeLog), Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (memory == nullptr)
			return false;
		CBakeLog	*log = new (memory) CBakeLog();
		__atomic_store_n(&g_GlobalLog, log, __ATOMIC_RELEASE);
		return log->Open(path, truncate);
	}

	void	CBakeLog::DestroyGlobal()
	{
		CBakeLog	*log = __atomic_exchange_n(&g_GlobalLog, nullptr, __ATOMIC_ACQ_REL);
		if (log == nullptr)
			return;
		log->Close();
		if (log != &_Default())
		{
			log->~CBakeLog();
			Mem::_RawFree(log, Mem::Alloc_Default, Mem::AllocFlag_Object);
		}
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
			Get().Print(2, "ERROR: Could not open output log file \"%s\"", path.Str());
			return false;
		}
		m_Path = path;
		return true;
	}

	bool	CBakeLog::_Reopen()
	{
		if (m_Path.Empty())
			return false;
		if (m_File != nullptr)
			fclose(m_File);
		m_File = fopen(m_Path.Str(), "a");
		if (m_File != nullptr)
			return true;
		const CString	path = m_Path;
		m_Path = CString();
		// Printed once the path is gone: the global log may be this one.
		Get().Print(2, "ERROR: Could not re-open output log file \"%s\"", path.Str());
		return false;
	}

	bool	CBakeLog::Reopen()
	{
		CCriticalSectionScope	lock(m_Lock);
		return _Reopen();
	}

	bool	CBakeLog::IsOpen()
	{
		CCriticalSectionScope	lock(m_Lock);
		if (m_Path.Empty())
			return false;
		return m_File != nullptr || _Reopen();
	}

	void	CBakeLog::Close()
	{
		CCriticalSectionScope	lock(m_Lock);
		if (m_File != nullptr)
			fclose(m_File);
		m_File = nullptr;
		m_Path = CString();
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
		if (m_File == nullptr && !m_Path.Empty())
			_Reopen();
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

	const char	*CBakeLog::Coloured(char (&buffer)[kColouredFormatSize], s32 colour, const char *format)
	{
		Strings::SNPrintf(buffer, kColouredFormatSize, "\33[1;%dm%s\33[00m", colour, format);
		return buffer;
	}

	bool	CBakeLog::StdoutIsTerminal()
	{
		static const bool	s_Terminal = isatty(STDOUT_FILENO) != 0;
		return s_Terminal;
	}
}
