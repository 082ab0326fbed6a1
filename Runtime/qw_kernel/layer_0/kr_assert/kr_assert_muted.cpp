/*
 * Keeps a growable array of muted assertion sites in static storage and tells whether a given
 * assertion matches one of them. Entries below g_MutedCount are live and stay packed in the order
 * they were added; adding, removing and clearing all work on the same three variables.
 */
#include "kr_assert.h"
#include "kr_mem.h"

#include <string.h>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kGrowStep = 32;

		// Static storage, empty at load: usable before the kernel starts and
		// after it stops, as assertions are.
		u32					g_MutedCapacity = 0;
		u32					g_MutedCount = 0;
		Assert::SMutedSite	*g_MutedSites = nullptr;
	}

	bool	Assert::IsSiteMuted(const char *file, const char *function, u32 line, const char *expression)
	{
		for (u32 i = 0; i < g_MutedCount; ++i)
		{
			const SMutedSite	&site = g_MutedSites[i];
			// Strings are matched by address, not by content, so a caller has to pass the same
			// pointers that were given to MuteSite.
			if (site.m_Expression != expression)
				continue;
			// Bit 0 widens the entry to every site with this expression pointer; file, function
			// and line are then ignored.
			if ((site.m_AnySite & 1) != 0)
				return true;
			if (site.m_File == file && site.m_Function == function && site.m_Line == line)
				return true;
		}
		return false;
	}

	bool	Assert::MuteSite(const char *file, const char *function, u32 line, const char *expression)
	{
		if (g_MutedCount == g_MutedCapacity)
		{
			const u32	capacity = g_MutedCapacity + kGrowStep;
			// The result goes to a local first: on failure the three variables keep their old
			// values and the site is not added.
			void		*sites = Mem::_RawRealloc(g_MutedSites, u64(capacity) * sizeof(SMutedSite), 0);
			if (sites == nullptr)
				return false;
			g_MutedSites = static_cast<SMutedSite*>(sites);
			memset(static_cast<void*>(g_MutedSites + g_MutedCount), 0, u64(capacity - g_MutedCount) * sizeof(SMutedSite));
			g_MutedCapacity = capacity;
		}
		new (g_MutedSites + g_MutedCount) SMutedSite(file, function, line, expression);
		++g_MutedCount;
		return true;
	}

	void	Assert::RemoveMutedSite(u32 index)
	{
		if (index >= g_MutedCount)
			return;
		// Shifting keeps the order, so indexes above the removed one drop by one: removing 1 of 4
		// entries moves 2 and 3 to 1 and 2.
		for (u32 i = index + 1; i < g_MutedCount; ++i)
			g_MutedSites[i - 1] = g_MutedSites[i];
		--g_MutedCount;
	}

	void	Assert::ForEachMutedSite(FMutedSiteVisitor visitor, void *user)
	{
		// The callback may change the list: count and storage are read again
		// after every call.
		for (u32 i = 0; i < g_MutedCount; ++i)
			visitor(user, i, g_MutedSites + i);
	}

	u32		Assert::MutedSiteCount() { return g_MutedCount; }
	u32		Assert::MutedSiteCapacity() { return g_MutedCapacity; }

	void	Assert::ClearMutedSites()
	{
		Mem::_RawFree(g_MutedSites);
		g_MutedSites = nullptr;
		g_MutedCount = 0;
		g_MutedCapacity = 0;
	}
}
