// The module's task pools: their first pages, pre-warm, and what tests read.
#include "rh_task_pools.h"
#include "rh_render_helpers.h"

namespace Flarewisp
{
	// Stops at the first failure: the && skips Setup on the pools after it, so false can leave
	// some pools set up and others not.
	bool	CDrawerTaskPools::Setup()
	{
#define QW_RH_POOL_SETUP(_Name, _Job, _PerPage)	ok = ok && m_##_Name.Setup();
		bool	ok = true;
		QW_RENDER_HELPERS_TASK_POOLS(QW_RH_POOL_SETUP)
#undef QW_RH_POOL_SETUP
		return ok;
	}

	// The counts array has no entry for Pool_TriangleAfterPagesBatch, so pools after it read one
	// position lower. If that pool were number 5, pool 4 would read counts[4], pool 6 would read
	// counts[5], and 5 itself would get no position.
	u32		CDrawerTaskPools::PrewarmPosition(u32 pool)
	{
		if (pool < Pool_TriangleAfterPagesBatch)
			return pool;
		if (pool == Pool_TriangleAfterPagesBatch || pool >= Pool__Count)
			return kInvalidIndex;
		return pool - 1;
	}

	void	CDrawerTaskPools::Prewarm(const u32 *counts, u32 countCount)
	{
// A counts array shorter than the pool list is allowed: pools whose position lies past its end are
// not reserved.
#define QW_RH_POOL_PREWARM(_Name, _Job, _PerPage)							\
		{																	\
			const u32	position = PrewarmPosition(Pool_##_Name);			\
			if (position < countCount)										\
				m_##_Name.Reserve(counts[position]);						\
		}
		QW_RENDER_HELPERS_TASK_POOLS(QW_RH_POOL_PREWARM)
#undef QW_RH_POOL_PREWARM
	}

	u32		CDrawerTaskPools::SharedPageCount(u32 pool) const
	{
#define QW_RH_POOL_PAGES(_Name, _Job, _PerPage)	case Pool_##_Name: return m_##_Name.SharedPageCount();
		switch (pool)
		{
		QW_RENDER_HELPERS_TASK_POOLS(QW_RH_POOL_PAGES)
		default: return 0;
		}
#undef QW_RH_POOL_PAGES
	}

	u32		CDrawerTaskPools::JobsPerPage(u32 pool)
	{
#define QW_RH_POOL_PER_PAGE(_Name, _Job, _PerPage)	case Pool_##_Name: return C##_Name##Pool::kJobsPerPage;
		switch (pool)
		{
		QW_RENDER_HELPERS_TASK_POOLS(QW_RH_POOL_PER_PAGE)
		default: return 0;
		}
#undef QW_RH_POOL_PER_PAGE
	}
}
