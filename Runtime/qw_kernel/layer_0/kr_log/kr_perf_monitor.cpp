/*
 * Counts how often each notice key is reported, in a hash table guarded by the monitor's lock, and
 * keeps the message of the first report. Notices pass through NotifySlowPath, which takes the
 * lock, to _Notify, which looks the key up and inserts it if new. A negative hit count marks a
 * free bucket. A null monitor is accepted and means there is nothing to do.
 */
#include "kr_perf_monitor.h"
#include "kr_string_format.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	namespace
	{
		constexpr s32	kEmpty = -1;
		u32		g_LogClassKernelLog = kInvalidIndex;
	}

	bool	CPerfMonitor::Create(CPerfMonitor *&out, bool logNewKeys)
	{
		out = nullptr;
		CPerfMonitor	*m = Mem::New<CPerfMonitor>();
		if (m == nullptr)
			return false;
		m->m_LogNewKeys = logNewKeys;
		out = m;
		return true;
	}

	CPerfMonitor::~CPerfMonitor()
	{
		// _Grow constructs every bucket, empty ones too, so all of them are destroyed here.
		if (m_Buckets != nullptr)
		{
			for (u32 i = 0; i < m_BucketCount; ++i)
				m_Buckets[i].~SBucket();
			Mem::_RawFree(m_Buckets);
		}
	}

	// Takes no lock, so no other thread may still be using the monitor.
	void	CPerfMonitor::Destroy(CPerfMonitor *&monitor)
	{
		if (monitor != nullptr)
			Mem::Delete(monitor);
		monitor = nullptr;
	}

	bool	CPerfMonitor::_Grow()
	{
		// Doubling from 32 keeps the count a power of two, which the mask and the probe sequence
		// rely on.
		const u32	count = m_BucketCount * 2 < 32 ? 32 : m_BucketCount * 2;
		SBucket		*buckets = static_cast<SBucket*>(Mem::_RawAlloc(u64(count) * sizeof(SBucket), 16));
		if (buckets == nullptr)
			return false;
		for (u32 i = 0; i < count; ++i)
			new (buckets + i) SBucket{ CString(), CString(), kEmpty };
		const u32	mask = count - 1;
		for (u32 i = 0; i < m_BucketCount; ++i)
		{
			SBucket	&old = m_Buckets[i];
			if (old.m_HitCount >= 0)
			{
				u32	slot = old.m_Key.Hash() & mask;
				// The stride widens by one each time: from slot 5 it tries 6, 8, then 11. On a
				// power-of-two table this reaches every slot.
				for (u32 step = 0; buckets[slot].m_HitCount >= 0; ++step)
					slot = (slot + step + 1) & mask;
				buckets[slot].m_Key = static_cast<CString&&>(old.m_Key);
				buckets[slot].m_Message = static_cast<CString&&>(old.m_Message);
				buckets[slot].m_HitCount = old.m_HitCount;
			}
			old.~SBucket();
		}
		if (m_Buckets != nullptr)
			Mem::_RawFree(m_Buckets);
		m_Buckets = buckets;
		m_BucketCount = count;
		return true;
	}

	// One entry per site key: a repeat raises the hit count of the entry that
	// the site's first notice created.
	void	CPerfMonitor::_Notify(const char *key, const char *message)
	{
		const CStringView	keyView(key);
		const u32			hash = keyView.Hash();
		if (m_Buckets != nullptr)
		{
			const u32	mask = m_BucketCount - 1;
			u32			slot = hash & mask;
			// Entries are never removed singly, so the first free bucket proves the key is absent.
			for (u32 step = 0; step < m_BucketCount && m_Buckets[slot].m_HitCount != kEmpty; ++step)
			{
				SBucket	&b = m_Buckets[slot];
				if (b.m_HitCount >= 0 && b.m_Key.View() == keyView)
				{
					++b.m_HitCount;
					return;
				}
				slot = (slot + step + 1) & mask;
			}
		}
		// Keeps the table at most half full, so the insertion loop below finds a free bucket. With
		// 32 buckets, 15 entries pass (32 < 31 is false) while 16 grow it to 64 (32 < 33). If
		// growth fails, the new notice is dropped.
		if (m_BucketCount < 2 * m_EntryCount + 1 && !_Grow())
			return;
		// Computed again because _Grow may have changed the bucket count.
		const u32	mask = m_BucketCount - 1;
		u32			slot = hash & mask;
		for (u32 step = 0; m_Buckets[slot].m_HitCount >= 0; ++step)
			slot = (slot + step + 1) & mask;
		SBucket	&b = m_Buckets[slot];
		b.m_Key = keyView.Empty() ? CString() : CString(keyView);
		b.m_Message = (message == nullptr || message[0] == '\0') ? CString() : CString(message);
		b.m_HitCount = 1;
		++m_EntryCount;
		if (m_LogNewKeys)
		{
			if (g_LogClassKernelLog == kInvalidIndex)
				g_LogClassKernelLog = CLog::RegisterLogClass("Kernel|Log");
			CLog::Log(LogLevel_Info, g_LogClassKernelLog, "%s : %s", b.m_Key.Str(), b.m_Message.Str());
		}
	}

	void	CPerfMonitor::NotifySlowPath(CPerfMonitor *monitor, const char *key, const char *message)
	{
		if (monitor == nullptr)
			return;
		CCriticalSectionScope	lock(monitor->m_Lock);
		monitor->_Notify(key, message);
	}

	void	CPerfMonitor::NotifySlowPathV(CPerfMonitor *monitor, const char *key, const char *format, va_list args)
	{
		if (monitor == nullptr)
			return;
		char	buffer[1024];
		// Formatted before the lock is taken; for a key already present the text is then
		// discarded.
		Strings::VSNPrintf(buffer, sizeof(buffer), format, args);
		NotifySlowPath(monitor, key, buffer);
	}

	void	CPerfMonitor::NotifySlowPathFormat(SSite site, const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		NotifySlowPathV(site.m_Monitor, site.m_Key, format, args);
		va_end(args);
	}

	void	CPerfMonitor::Clear(CPerfMonitor *monitor)
	{
		if (monitor == nullptr)
			return;
		CCriticalSectionScope	lock(monitor->m_Lock);
		for (u32 i = 0; i < monitor->m_BucketCount; ++i)
		{
			SBucket	&b = monitor->m_Buckets[i];
			b.m_Key = CString();
			b.m_Message = CString();
			b.m_HitCount = kEmpty;
		}
		monitor->m_EntryCount = 0;
	}

	void	CPerfMonitor::ForEach(CPerfMonitor *monitor, FVisitor visitor, void *user)
	{
		if (monitor == nullptr || visitor == nullptr)
			return;
		CCriticalSectionScope	lock(monitor->m_Lock);
		// Visits in bucket order, not order of arrival, and under the lock, so a slow visitor
		// delays notices from other threads.
		for (u32 i = 0; i < monitor->m_BucketCount; ++i)
		{
			const SBucket	&b = monitor->m_Buckets[i];
			if (b.m_HitCount >= 0)
				visitor(user, b.m_Key, b.m_Message, b.m_HitCount);
		}
	}

	u32	CPerfMonitor::EntryCount(CPerfMonitor *monitor)
	{
		if (monitor == nullptr)
			return 0;
		CCriticalSectionScope	lock(monitor->m_Lock);
		return monitor->m_EntryCount;
	}

	u32	CPerfMonitor::BucketCount(CPerfMonitor *monitor)
	{
		if (monitor == nullptr)
			return 0;
		CCriticalSectionScope	lock(monitor->m_Lock);
		return monitor->m_BucketCount;
	}
}
