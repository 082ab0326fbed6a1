/*
 * Takes log calls from the whole program, formats them and hands them to the current logger; the
 * state lives in g_LogState. A logger such as CBaseLogger passes the text back through
 * DispatchToListeners, which reaches the global listeners. Messages are dropped until the state is
 * started and a logger is set. The listener list holds references in raw memory, so it constructs
 * and destroys its entries by hand.
 */
#include "kr_log_state.h"
#include "kr_log_classes.h"
#include "kr_mem.h"
#include "kr_string.h"
#include "kr_string_format.h"

#include <cstdarg>

namespace Flarewisp
{
	SLogState	g_LogState;

	namespace
	{
		constexpr u32	kStackBufferSize = 1024;
		constexpr u32	kLongBufferSize = 32768;

		const char	*const kLevelNames[LogLevel_Count] = { "_DBG", "INFO", "WARN", "ERR1", "ERRC", "ERIN" };
	}

	void	CLog::Log(s32 level, u32 logClass, const char *format, ...)
	{
		ILogger	*logger = g_LogState.m_CurrentLogger.Get();
		if (!g_LogState.m_Started || logger == nullptr || level < _MinimumLevel() || format == nullptr)
			return;

		char	buffer[kStackBufferSize];
		va_list	args;
		va_start(args, format);
		const u32	length = Strings::VSNPrintf(buffer, sizeof(buffer), format, args);
		va_end(args);

		// A full buffer means the text may have been cut: try again with room for 32 KiB.
		if (length > kStackBufferSize - 2)
		{
			// Up to 1022 characters count as complete; a text of 1023 is formatted again even
			// though it may have fitted.
			char	*longBuffer = static_cast<char*>(Mem::_RawAlloc(kLongBufferSize));
			if (longBuffer != nullptr)
			{
				// The first pass used up the argument list, so it has to be started anew.
				va_start(args, format);
				Strings::VSNPrintf(longBuffer, kLongBufferSize, format, args);
				va_end(args);
				logger->Log(level, logClass, longBuffer);
				Mem::_RawFree(longBuffer);
				return;
			}
		}
		// Also reached when the long buffer could not be allocated: a cut message is better than
		// none.
		logger->Log(level, logClass, buffer);
	}

	void	CLog::LogString(s32 level, u32 logClass, const CString &text)
	{
		ILogger	*logger = g_LogState.m_CurrentLogger.Get();
		if (!g_LogState.m_Started || logger == nullptr || level < _MinimumLevel())
			return;
		logger->Log(level, logClass, text.Str());
	}

	void	CLog::SetMinimumLevel(s32 level)
	{
		// Relaxed is enough because the level stands alone; no other data is published with it.
		__atomic_store_n(&g_LogState.m_MinimumLevel, level, __ATOMIC_RELAXED);
	}

	s32		CLog::MinimumLevel()
	{
		return _MinimumLevel();
	}

	const char	*CLog::LevelName(s32 level)
	{
		return level >= 0 && level < LogLevel_Count ? kLevelNames[level] : "????";
	}

	u32		CLog::RegisterLogClass(const char *name)
	{
		// Without a class table the caller gets kInvalidIndex, which LogClassName later maps to
		// the unknown class.
		return g_LogState.m_Classes != nullptr ? g_LogState.m_Classes->Register(name) : kInvalidIndex;
	}

	bool	CLog::UnregisterLogClass(u32 logClass, const char *name)
	{
		return g_LogState.m_Classes != nullptr && g_LogState.m_Classes->Unregister(logClass);
	}

	const char	*CLog::LogClassName(u32 logClass)
	{
		const CLogClassTable	*classes = g_LogState.m_Classes;
		if (classes == nullptr)
			return nullptr;
		return classes->Name(logClass == kInvalidIndex ? kClassUnknown : logClass);
	}

	void	CLog::AddListener(const PLogListener &listener)
	{
		g_LogState.m_Listeners.Add(listener);
	}

	void	CLog::RemoveListener(const PLogListener &listener)
	{
		g_LogState.m_Listeners.Remove(listener);
	}

	void	CLog::SetLogger(const PLogger &logger)
	{
		// Assigning the same logger again is a no-op in TRefPtr.
		g_LogState.m_CurrentLogger = logger != nullptr ? logger : g_LogState.m_DefaultLogger;
	}

	PLogger	CLog::Logger()
	{
		return g_LogState.m_CurrentLogger;
	}

	void	CLog::DispatchToListeners(s32 level, u32 logClass, const char *text)
	{
		// Checked here as well as in Log, since a logger can be called directly without passing
		// CLog::Log.
		if (level < _MinimumLevel())
			return;
		g_LogState.m_Listeners.NotifyAll(level, logClass, text);
	}

	void	CLog::NotifyModulePhase(u32 phase, u32 logClass, const char *moduleName)
	{
		ILogger	*logger = g_LogState.m_CurrentLogger.Get();
		if (g_LogState.m_VerboseBoot && g_LogState.m_Started && logger != nullptr)
			logger->NotifyModulePhase(phase, logClass, moduleName);
	}

	void	CLog::FatalBootMessage(const char *text)
	{
		ILogger	*logger = g_LogState.m_CurrentLogger.Get();
		if (g_LogState.m_VerboseBoot && g_LogState.m_Started && logger != nullptr)
			logger->BootMessage(text);
	}

	bool	CLog::IsStarted()
	{
		return g_LogState.m_Started;
	}

	//----------------------------------------------------------------------------

	bool	CLogListenerList::Add(const PLogListener &listener)
	{
		if (listener == nullptr)
			return false;
		if (m_Count == m_Capacity)
		{
			const u64	needed = u64(m_Count) + 1;
			// Grows by half plus 8: an empty list gets room for 9 entries, and the tenth raises
			// that to 23.
			const u64	capacity = needed + needed / 2 + 8;
			// Entries move as raw bytes, with no constructor or destructor run, so reference
			// counts stay as they are. On failure the members are left untouched and the listener
			// is not added.
			void		*data = Mem::_RawRealloc(m_Data, capacity * sizeof(PLogListener));
			if (data == nullptr)
				return false;
			m_Data = static_cast<PLogListener*>(data);
			m_Capacity = u32(capacity);
		}
		// The slot is raw memory, so the reference is constructed in place; an assignment would
		// first release whatever the bytes happen to hold.
		new (&m_Data[m_Count]) PLogListener(listener);
		++m_Count;
		return true;
	}

	void	CLogListenerList::Remove(const PLogListener &listener)
	{
		// Takes out the first match only: a listener added twice needs two calls.
		for (u32 i = 0; i < m_Count; ++i)
		{
			if (m_Data[i] == listener)
			{
				// Keep a reference until the slot is rewritten: the entry may be
				// the caller's only other path to the listener.
				PLogListener	removed = std::move(m_Data[i]);
				// The last entry fills the gap, so order is not kept: removing B from A, B, C, D
				// leaves A, D, C.
				--m_Count;
				if (i != m_Count)
					m_Data[i] = std::move(m_Data[m_Count]);
				// The last slot lies outside the count now, so its emptied reference must be
				// destroyed here; Clear will not reach it.
				m_Data[m_Count].~PLogListener();
				return;
			}
		}
	}

	void	CLogListenerList::Clear()
	{
		// Detach first: a listener's destructor may log, and must find the list empty.
		PLogListener	*data = m_Data;
		const u32		count = m_Count;
		m_Data = nullptr;
		m_Count = 0;
		m_Capacity = 0;
		for (u32 i = 0; i < count; ++i)
			data[i].~PLogListener();
		Mem::_RawFree(data);
	}
}
