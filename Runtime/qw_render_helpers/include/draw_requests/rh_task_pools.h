// The render-helpers module's task pools: one Drawers::Task::TTaskPool per
// drawer task class and parallel-sort job class, in this order (construction
// order; teardown runs in reverse), with their jobs per page:
//   0 Empty 16, 1 ExecCallback 16, 2 TriangleSortJobs 32,
//   3 BillboardPagesBatch 64, 4 BillboardAfterPagesBatch 64,
//   5 BillboardExecCb 16, 6 RibbonExecCb 64, 7 RibbonExecSortIndices 16,
//   8 RibbonSortJobs 32, 9 MeshPagesBatch 64, 10 MeshExecCb 16,
//   11 TrianglePagesBatch 64, 12 TriangleAfterPagesBatch 64,
//   13 TriangleExecCb 16, 14 DecalPagesBatch 64, 15 DecalExecCb 16,
//   16 CopyStreamPagesBatch 64, 17 CopyStreamExecCb 16, 18 PostRenderTasks 4.
// Each pool's pre-warm count is the module configuration's entry of the same
// name (pool 12 has none and keeps its first page).
//
// Take a job with Pool().Take(): null when no page can be allocated. A thread
// with a kernel thread id takes from pages of its own; others share a chain
// under the pool's lock. Destroying the pools waits until every job is back.
#pragma once

#include "rh_draw_tasks.h"

#include "kr_parallel_sort.h"
#include "ge_triangle_sorter.h"
#include "rh_ribbon_sort_keys.h"

namespace Flarewisp
{
	typedef TParallelSort<Drawers::CRibbon_ThreadSort_Policy>	CRibbonThreadSort;

	// name, job class, jobs per page
#define QW_RENDER_HELPERS_TASK_POOLS(_X) \
	_X(Empty, Drawers::Task::CEmpty, 16) \
	_X(ExecCallback, Drawers::Task::CExecCallback, 16) \
	_X(TriangleSortJobs, CTriangleSorterParallel::CJob, CTriangleSorterParallel::kJobsPerPage) \
	_X(BillboardPagesBatch, Drawers::Task::CBillboard_CPU_PagesBatch, 64) \
	_X(BillboardAfterPagesBatch, Drawers::Task::CBillboard_CPU_AfterPagesBatch, 64) \
	_X(BillboardExecCb, Drawers::Task::CBillboard_CPU_ExecCb, 16) \
	_X(RibbonExecCb, Drawers::Task::CRibbon_CPU_ExecCb, 64) \
	_X(RibbonExecSortIndices, Drawers::Task::CRibbon_CPU_ExecSortIndices, 16) \
	_X(RibbonSortJobs, CRibbonThreadSort::CJob, CRibbonThreadSort::kJobsPerPage) \
	_X(MeshPagesBatch, Drawers::Task::CMesh_CPU_PagesBatch, 64) \
	_X(MeshExecCb, Drawers::Task::CMesh_CPU_ExecCb, 16) \
	_X(TrianglePagesBatch, Drawers::Task::CTriangle_CPU_PagesBatch, 64) \
	_X(TriangleAfterPagesBatch, Drawers::Task::CTriangle_CPU_AfterPagesBatch, 64) \
	_X(TriangleExecCb, Drawers::Task::CTriangle_CPU_ExecCb, 16) \
	_X(DecalPagesBatch, Drawers::Task::CDecal_CPU_PagesBatch, 64) \
	_X(DecalExecCb, Drawers::Task::CDecal_CPU_ExecCb, 16) \
	_X(CopyStreamPagesBatch, Drawers::Task::CCopyStream_CPU_PagesBatch, 64) \
	_X(CopyStreamExecCb, Drawers::Task::CCopyStream_CPU_ExecCb, 16) \
	_X(PostRenderTasks, Drawers::CAsynchronousJob_PostRenderTasks, 4)

	class CDrawerTaskPools : public CNonCopyable
	{
	public:
#define QW_RH_POOL_INDEX(_Name, _Job, _PerPage)	Pool_##_Name,
		enum EPool : u32
		{
			QW_RENDER_HELPERS_TASK_POOLS(QW_RH_POOL_INDEX)
			Pool__Count,
		};
#undef QW_RH_POOL_INDEX

#define QW_RH_POOL_TYPE(_Name, _Job, _PerPage)	typedef Drawers::Task::TTaskPool<_Job, _PerPage>	C##_Name##Pool;
		QW_RENDER_HELPERS_TASK_POOLS(QW_RH_POOL_TYPE)
#undef QW_RH_POOL_TYPE

		CDrawerTaskPools() = default;
		~CDrawerTaskPools() = default;		// the members wait for their jobs, last pool first

		// Gives every pool its first page; false when one cannot be made.
		bool	Setup();
		// Reserves each pool to its configured count (the configuration's
		// positions, pool 12 excepted); a pool whose pages run out holds fewer.
		void	Prewarm(const u32 *counts, u32 countCount);

		// Pages in a pool's shared chain, and a pool's jobs per page.
		u32		SharedPageCount(u32 pool) const;
		static u32	JobsPerPage(u32 pool);
		// The configuration position of a pool's pre-warm count, or kInvalidIndex.
		static u32	PrewarmPosition(u32 pool);

#define QW_RH_POOL_MEMBER(_Name, _Job, _PerPage)	C##_Name##Pool	m_##_Name;
		QW_RENDER_HELPERS_TASK_POOLS(QW_RH_POOL_MEMBER)
#undef QW_RH_POOL_MEMBER
	};
}
