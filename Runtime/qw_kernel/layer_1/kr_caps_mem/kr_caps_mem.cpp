/*
 * Measures memory through sysconf and writes the figures to the log as a table. Detect sets the
 * address range and calls Refresh, which stores a total and an available amount for each kind.
 * LogReport prints only these stored values, so one of the two has to run before it, and Refresh
 * again for current numbers.
 */
#include "kr_caps_mem.h"
#include "kr_log.h"

#include <unistd.h>

namespace Flarewisp
{
	u64	Mem::CCaps::GetTotal(u32 kind) const
	{
		if (kind >= Kind_Count)
			return 0;
		const long	pages = sysconf(_SC_PHYS_PAGES);
		const long	pageSize = sysconf(_SC_PAGESIZE);
		// Both factors are checked because sysconf returns -1 on failure, which would turn into a
		// huge u64. 4194304 pages of 4096 bytes give 16 GiB.
		return pages > 0 && pageSize > 0 ? u64(pages) * u64(pageSize) : 0;
	}

	u64	Mem::CCaps::GetAvailable(u32 kind) const
	{
		if (kind >= Kind_Count)
			return 0;
		const long	pages = sysconf(_SC_AVPHYS_PAGES);
		const long	pageSize = sysconf(_SC_PAGESIZE);
		return pages > 0 && pageSize > 0 ? u64(pages) * u64(pageSize) : 0;
	}

	void	Mem::CCaps::Refresh()
	{
		for (u32 kind = 0; kind < Kind_Count; ++kind)
		{
			m_Total[kind] = GetTotal(kind);
			m_Available[kind] = GetAvailable(kind);
		}
	}

	bool	Mem::CCaps::Detect()
	{
		m_AddressRange[0] = 0;
		m_AddressRange[1] = 0x80000000ull;
		Refresh();
		return true;
	}

	void	Mem::CCaps::SplitMiB(u64 bytes, s32 &whole, s32 &tenth)
	{
		const float	mib = float(bytes) * (1.0f / 1048576.0f);
		// Truncates instead of rounding: 1572864 bytes are 1.5 MiB, giving 1 and 5.
		whole = s32(mib);
		tenth = s32((mib - float(whole)) * 10.0f);
		// Holds the tenth to a single digit whatever the float product rounds to.
		if (tenth > 9)
			tenth = 9;
	}

	void	Mem::CCaps::LogReport(u32 logClass) const
	{
		// Indexed by kind, so the order must match the enumeration.
		static const char	*const kLines[Kind_Count] =
		{
			"     physical      : %8d.%01d Mb %10d.%01d Mb %10d.%01d Mb",
			"     page file     : %8d.%01d Mb %10d.%01d Mb %10d.%01d Mb",
			"     virtual       : %8d.%01d Mb %10d.%01d Mb %10d.%01d Mb",
		};
		QW_LOG_INFO(logClass, "     MEMORY        :          USED       AVAILABLE           TOTAL");
		for (u32 kind = 0; kind < Kind_Count; ++kind)
		{
			const u64	total = m_Total[kind];
			const u64	available = m_Available[kind];
			s32			uw, ut, aw, at, tw, tt;
			// The amounts come from separate queries; the test keeps the unsigned subtraction from
			// wrapping.
			SplitMiB(total > available ? total - available : 0, uw, ut);
			SplitMiB(available, aw, at);
			SplitMiB(total, tw, tt);
			QW_LOG_INFO(logClass, kLines[kind], uw, ut, aw, at, tw, tt);
		}
		QW_LOG_INFO(logClass, "     Address range : %p - %p", reinterpret_cast<void*>(m_AddressRange[1]), reinterpret_cast<void*>(m_AddressRange[0]));
	}
}
