#include "kr_assert.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		struct SMutedSite
		{
			const char	*m_File;
			const char	*m_Function;
			u32			m_Line;
			const char	*m_Expression;
			bool		m_ExpressionOnly;	// made with null file and function
		};

		constexpr u32	kGrowStep = 32;

		SMutedSite	*g_MutedSites = nullptr;
		u32			g_MutedCount = 0;
		u32			g_MutedCapacity = 0;
	}

	bool	Assert::IsSiteMuted(const char *file, const char *function, u32 line, const char *expression)
	{
		for (u32 i = 0; i < g_MutedCount; ++i)
		{
			const SMutedSite	&site = g_MutedSites[i];
			if (site.m_Expression != expression)
				continue;
			if (site.m_ExpressionOnly)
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
			void		*sites = Mem::_RawRealloc(g_MutedSites, u64(capacity) * sizeof(SMutedSite));
			if (sites == nullptr)
				return false;
			g_MutedSites = static_cast<SMutedSite*>(sites);
			g_MutedCapacity = capacity;
		}
		g_MutedSites[g_MutedCount++] = SMutedSite{ file, function, line, expression, file == nullptr && function == nullptr };
		return true;
	}

	void	Assert::ClearMutedSites()
	{
		Mem::_RawFree(g_MutedSites);
		g_MutedSites = nullptr;
		g_MutedCount = 0;
		g_MutedCapacity = 0;
	}
}
