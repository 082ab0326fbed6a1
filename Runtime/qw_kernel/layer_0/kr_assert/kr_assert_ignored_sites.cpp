#include "kr_assert.h"
#include "kr_assert_lock.h"
#include "kr_mem.h"

#include <string.h>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kGrowStep = 32;

		// Static storage, empty at load: usable before the kernel starts and
		// after it stops, as assertions are. Guarded by the assert lock, which
		// the console handling already holds when it looks a site up.
		u32					g_IgnoredCapacity = 0;
		u32					g_IgnoredCount = 0;
		Assert::SIgnoredSite	*g_IgnoredSites = nullptr;
	}

	bool	Assert::IsSiteIgnored(const char *file, const char *function, u32 line, const char *expression)
	{
		const Internal::CLockScope	lock;
		for (u32 i = 0; i < g_IgnoredCount; ++i)
		{
			const SIgnoredSite	&site = g_IgnoredSites[i];
			if (site.m_Expression != expression)
				continue;
			if ((site.m_AnySite & 1) != 0)
				return true;
			if (site.m_File == file && site.m_Function == function && site.m_Line == line)
				return true;
		}
		return false;
	}

	bool	Assert::IgnoreSite(const char *file, const char *function, u32 line, const char *expression)
	{
		const Internal::CLockScope	lock;
		if (g_IgnoredCount == g_IgnoredCapacity)
		{
			const u32	capacity = g_IgnoredCapacity + kGrowStep;
			void		*sites = Mem::_RawRealloc(g_IgnoredSites, u64(capacity) * sizeof(SIgnoredSite), 0);
			if (sites == nullptr)
				return false;
			g_IgnoredSites = static_cast<SIgnoredSite*>(sites);
			memset(static_cast<void*>(g_IgnoredSites + g_IgnoredCount), 0, u64(capacity - g_IgnoredCount) * sizeof(SIgnoredSite));
			g_IgnoredCapacity = capacity;
		}
		new (g_IgnoredSites + g_IgnoredCount) SIgnoredSite(file, function, line, expression);
		++g_IgnoredCount;
		return true;
	}

	void	Assert::RemoveIgnoredSite(u32 index)
	{
		const Internal::CLockScope	lock;
		if (index >= g_IgnoredCount)
			return;
		for (u32 i = index + 1; i < g_IgnoredCount; ++i)
			g_IgnoredSites[i - 1] = g_IgnoredSites[i];
		--g_IgnoredCount;
	}

	void	Assert::ForEachIgnoredSite(FIgnoredSiteVisitor visitor, void *user)
	{
		// The whole walk holds the lock; the callback may still change the list
		// (this thread owns the lock), so count and storage are read again after
		// every call.
		const Internal::CLockScope	lock;
		for (u32 i = 0; i < g_IgnoredCount; ++i)
			visitor(user, i, g_IgnoredSites + i);
	}

	u32		Assert::IgnoredSiteCount()
	{
		const Internal::CLockScope	lock;
		return g_IgnoredCount;
	}

	u32		Assert::IgnoredSiteCapacity()
	{
		const Internal::CLockScope	lock;
		return g_IgnoredCapacity;
	}

	void	Assert::ClearIgnoredSites()
	{
		const Internal::CLockScope	lock;
		Mem::_RawFree(g_IgnoredSites);
		g_IgnoredSites = nullptr;
		g_IgnoredCount = 0;
		g_IgnoredCapacity = 0;
	}
}
