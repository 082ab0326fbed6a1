// CPerfMonitor: notices that are kept rather than logged again and again. Each
// notice has a site key naming its source site ("[l.<line>] @ <path>") and a
// message. There is one entry per site key: the first notice of a site is
// recorded (and logged when the monitor logs new keys), repeats only raise its
// hit count.
//
// A null monitor ignores every notice, so code may notify before the owning
// module starts or after it stops. Notifying is safe from any thread.
#pragma once

#include <cstdarg>

#include "kr_types.h"
#include "kr_string.h"
#include "kr_locks.h"

namespace Flarewisp
{
	class CPerfMonitor : public CNonCopyable
	{
	public:
		struct SSite
		{
			CPerfMonitor	*m_Monitor;
			const char		*m_Key;
		};

		// Use Create and Destroy; public for the kernel allocator's New and Delete.
		CPerfMonitor() = default;
		~CPerfMonitor();

		typedef void	(*FVisitor)(void *user, const CString &key, const CString &message, s32 hitCount);

		// `out` is null first; false when the monitor cannot be allocated.
		static bool	Create(CPerfMonitor *&out, bool logNewKeys);
		static void	Destroy(CPerfMonitor *&monitor);

		static void	NotifySlowPath(CPerfMonitor *monitor, const char *key, const char *message);
		static void	NotifySlowPathV(CPerfMonitor *monitor, const char *key, const char *format, va_list args) QW_PRINTF_FORMAT(3, 0);
		static void	NotifySlowPathFormat(SSite site, const char *format, ...) QW_PRINTF_FORMAT(2, 3);
		static void	Clear(CPerfMonitor *monitor);
		// Every recorded notice, under the lock.
		static void	ForEach(CPerfMonitor *monitor, FVisitor visitor, void *user);

		// Figures for tests and reports.
		static u32	EntryCount(CPerfMonitor *monitor);
		static u32	BucketCount(CPerfMonitor *monitor);

	private:
		struct SBucket
		{
			CString	m_Key;
			CString	m_Message;
			s32		m_HitCount;		// -1 empty, -2 deleted
		};

		bool	_Grow();
		void	_Notify(const char *key, const char *message);

		CCriticalSection	m_Lock;
		SBucket				*m_Buckets = nullptr;
		u32					m_BucketCount = 0;
		u32					m_EntryCount = 0;
		bool				m_LogNewKeys = false;
	};
}

// The site key of the line that expands it.
#define QW_PERF_SITE_KEY_STRINGIFY2(x)	#x
#define QW_PERF_SITE_KEY_STRINGIFY(x)	QW_PERF_SITE_KEY_STRINGIFY2(x)
#define QW_PERF_SITE_KEY				"[l." QW_PERF_SITE_KEY_STRINGIFY(__LINE__) "] @ " __FILE__
