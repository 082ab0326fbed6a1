// Logging: one front, CLog, for every message of the runtime.
//
// A message has a level, a log class (a registered name such as "Kernel|Mem")
// and printf-style text. CLog::Log formats it once (into a 1024-byte stack
// buffer; texts of 1023 characters or more are formatted again into a 32 KiB
// heap buffer, cut at 32767) and hands it to the current logger, which calls
// its own listeners and then the global listeners. One global minimum level
// (1 at start) is tested before formatting: a message below it costs one
// comparison.
//
// Log classes are indices into one table; 0 is always "???" and 1 "BOOT". A
// message logged with the invalid index shows "???". The kernel's general
// class (Kernel::kLogClass) is never registered, so it shows "???" too.
//
// The listener lists and the class table change only during boot and
// shutdown (or while the host knows no other thread logs); logging itself may
// happen on any thread at once, so every listener's Notify must be thread-safe.
//
// Macros: QW_LOG_DEBUG/INFO/WARNING/ERROR/CRITICAL(logClass, fmt, ...).
#pragma once

#include <cstdio>

#include "kr_boot.h"
#include "kr_refcounter.h"

namespace Flarewisp
{
	class CPerfMonitor;
	class CString;

	enum ELogLevel : s32
	{
		LogLevel_Debug = 0,				// "_DBG"
		LogLevel_Info = 1,				// "INFO"
		LogLevel_Warning = 2,			// "WARN"
		LogLevel_Error = 3,				// "ERR1"
		LogLevel_ErrorCritical = 4,		// "ERRC": fatal conditions
		LogLevel_ErrorInternal = 5,		// "ERIN"
		LogLevel_Count = 6,				// only these six exist
	};

	// Phases reported by bootable modules.
	enum EModulePhase : u32
	{
		ModulePhase_StartupBegin = 0,
		ModulePhase_StartupDone = 1,
		ModulePhase_ShutdownBegin = 2,
		ModulePhase_ShutdownDone = 3,
	};

	//----------------------------------------------------------------------------

	class ILogListener : public CRefCountedObject
	{
	public:
		~ILogListener() override = default;

		// Not called by the kernel's list operations; a listener may answer them.
		virtual void	OnAttached() {}
		virtual void	OnDetached() {}

		// One message. Called from any thread, possibly several at once.
		virtual void	Notify(s32 level, u32 logClass, const char *text) = 0;
	};
	typedef TRefPtr<ILogListener>	PLogListener;

	class ILogger : public CRefCountedObject
	{
	public:
		~ILogger() override = default;

		virtual void	AddListener(const PLogListener &listener) = 0;		// the logger's own list
		virtual void	RemoveListener(const PLogListener &listener) = 0;
		virtual void	Log(s32 level, u32 logClass, const char *text) = 0;
		virtual void	NotifyModulePhase(u32 phase, u32 logClass, const char *moduleName) = 0;
		virtual void	BootMessage(const char *text) = 0;
	};
	typedef TRefPtr<ILogger>	PLogger;

	// A list of listener references: what the logger and the global list hold.
	// Adding grows n to (n + 1) + (n + 1) / 2 + 8 slots when full; when that
	// fails the listener is dropped silently. Removing moves the last entry into
	// the freed place.
	class CLogListenerList : public CNonCopyable
	{
	public:
		CLogListenerList() = default;
		~CLogListenerList() { Clear(); }

		bool				Add(const PLogListener &listener);
		void				Remove(const PLogListener &listener);
		void				Clear();			// releases every entry in order, frees the storage

		u32					Count() const { return m_Count; }
		u32					Capacity() const { return m_Capacity; }
		ILogListener		*operator[](u32 i) const { return m_Data[i].Get(); }

		void				NotifyAll(s32 level, u32 logClass, const char *text) const
		{
			for (u32 i = 0; i < m_Count; ++i)
				m_Data[i]->Notify(level, logClass, text);
		}

	private:
		PLogListener	*m_Data = nullptr;
		u32				m_Count = 0;
		u32				m_Capacity = 0;
	};

	//----------------------------------------------------------------------------

	class CLog
	{
	public:
		static constexpr u32	kClassUnknown = 0;	// "???"
		static constexpr u32	kClassBoot = 1;		// "BOOT"

		static void		Log(s32 level, u32 logClass, const char *format, ...) QW_PRINTF_FORMAT(3, 4);
		static void		LogString(s32 level, u32 logClass, const CString &text);	// unformatted

		static void		SetMinimumLevel(s32 level);
		static s32		MinimumLevel();

		// The invalid index when no slot could be made. Names need not be unique.
		static u32			RegisterLogClass(const char *name);
		// False for the invalid index. The name is not looked at.
		static bool			UnregisterLogClass(u32 logClass, const char *name);
		// Null for a slot without a name; "???" for the invalid index.
		static const char	*LogClassName(u32 logClass);
		static const char	*LevelName(s32 level);

		// The global listener list. Null is ignored; the list keeps a reference.
		static void		AddListener(const PLogListener &listener);
		// Releases the first entry equal to listener; the last entry takes its place.
		static void		RemoveListener(const PLogListener &listener);

		// Null makes the default logger current.
		static void		SetLogger(const PLogger &logger);
		static PLogger	Logger();

		// The global half of the dispatch: the global listeners, when the level
		// passes the minimum.
		static void		DispatchToListeners(s32 level, u32 logClass, const char *text);
		// The monitor of one-time notices (CPerfMonitor::NotifySlowPath records each
		// site once); null outside the logging module's life or when it could not be made.
		static CPerfMonitor	*WarnOnceMonitor();

		// Boot hooks: do nothing unless logging is up and the boot is verbose.
		static void		NotifyModulePhase(u32 phase, u32 logClass, const char *moduleName);
		static void		FatalBootMessage(const char *text);

		static bool		IsStarted();
	};

	// The default logger: its own listeners (no level test), then the global ones;
	// turns module phase pairs into timing lines under "BOOT".
	class CBaseLogger : public ILogger
	{
	public:
		CBaseLogger() = default;
		~CBaseLogger() override;

		void	AddListener(const PLogListener &listener) override;
		void	RemoveListener(const PLogListener &listener) override;
		void	Log(s32 level, u32 logClass, const char *text) override;
		void	NotifyModulePhase(u32 phase, u32 logClass, const char *moduleName) override;
		void	BootMessage(const char *text) override;

		const CLogListenerList	&Listeners() const { return m_Listeners; }

	private:
		CLogListenerList	m_Listeners;
		double			m_PhaseStartTime = 0.0;		// seconds
		u32				m_PhaseStartFootprint = 0;	// bytes
	};

	// Console listener: "[LEVL][class]> text\n" on standard output, coloured by
	// level when standard output is a terminal.
	class CLogListenerDebug : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override;

		// One line in the console form, coloured or not, as a single write.
		static void	WriteLine(FILE *stream, bool colored, s32 level, const char *className, const char *text);

		// Whether the console colours apply (standard output is a terminal);
		// computed once, on first use.
		static bool	StdoutIsTerminal();
	};

	// Factory of the default log-file listener, used by the logging start-up when
	// the host installs no listeners of its own. Defined beside the file listener
	// (kr_log_file.h); a null result means the kernel runs without a log file.
	PLogListener	CreateDefaultLogFileListener(const char *path, const char *title);

	namespace Kernel
	{
		// The kernel's general log class: never registered, shows "???".
		static constexpr u32	kLogClass = kInvalidIndex;
	}
}

#define QW_LOG(level, logClass, ...)		::Flarewisp::CLog::Log(level, logClass, __VA_ARGS__)
#define QW_LOG_DEBUG(logClass, ...)			::Flarewisp::CLog::Log(::Flarewisp::LogLevel_Debug, logClass, __VA_ARGS__)
#define QW_LOG_INFO(logClass, ...)			::Flarewisp::CLog::Log(::Flarewisp::LogLevel_Info, logClass, __VA_ARGS__)
#define QW_LOG_WARNING(logClass, ...)		::Flarewisp::CLog::Log(::Flarewisp::LogLevel_Warning, logClass, __VA_ARGS__)
#define QW_LOG_ERROR(logClass, ...)			::Flarewisp::CLog::Log(::Flarewisp::LogLevel_Error, logClass, __VA_ARGS__)
#define QW_LOG_CRITICAL(logClass, ...)		::Flarewisp::CLog::Log(::Flarewisp::LogLevel_ErrorCritical, logClass, __VA_ARGS__)
