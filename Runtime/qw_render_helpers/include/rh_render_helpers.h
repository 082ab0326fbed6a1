// QW-RenderHelpers: the render-helpers library (frame collector, batch jobs,
// draw requests, CPU drawers and billboarders), booted by the host last,
// after the particles toolbox, and shut down first.
//
// CQWRenderHelpers::Startup checks the library's static build configuration
// against the kernel's ("RenderHelpers HAS MISMATCHING CORE STATIC BUILD
// CONFIGURATION": nothing starts), then starts its one module,
// CRenderHelpersInternals; when that fails, "FAILED BOOTING RenderHelpers" is
// reported and the module's shutdown runs. The module's start-up, in order:
//  1. the log class "RenderHelpers" (start-up phase 0);
//  2. the task pools (CDrawerTaskPools): one pool per drawer task class and
//     parallel-sort job class, each with its first page; start-up fails when
//     they cannot be made;
//  3. the module list of renderer property names, then, when the
//     configuration asks for them, the feature, vertex-animation and
//     skeletal-animation lists (rh_renderer_property_names.h);
//  4. with a profiler installed, the profiler category "Build Geometry Tasks"
//     (colour 1.0, 0.68, 0.79, 1.0) that the drawers' scopes carry;
//  5. the pools' pre-warm: each pool with a configuration position is
//     reserved to hold that many jobs in its shared chain (a page that cannot
//     be allocated ends that pool's pre-warm silently);
//  6. phase 1.
// Shutdown undoes it in reverse: phase 2, the pools (waiting for every task
// still held: every job must have been released), the names, phase 3 and the
// log class. The category index stays. The library can start again.
//
// The module state is written only by start-up and shutdown, on the host's
// start-up thread, and read without locks in between.
#pragma once

#include "kr_boot.h"
#include "kr_static_config.h"
#include "kr_types.h"

namespace Flarewisp
{
	class CDrawerTaskPools;

	// Library tag and its configuration record. The defaults are the counts the
	// host's start-up passes.
	class CQWRenderHelpersBase
	{
	public:
		// Configuration positions of the pools' pre-warm counts (the pool of
		// the triangles' after-pages batches has none).
		enum EPrewarm : u32
		{
			Prewarm_Empty = 0,
			Prewarm_ExecCallback,
			Prewarm_TriangleSortJobs,
			Prewarm_BillboardPagesBatch,
			Prewarm_BillboardAfterPagesBatch,
			Prewarm_BillboardExecCb,
			Prewarm_RibbonExecCb,
			Prewarm_RibbonExecSortIndices,
			Prewarm_RibbonSortJobs,
			Prewarm_MeshPagesBatch,
			Prewarm_MeshExecCb,
			Prewarm_TrianglePagesBatch,
			Prewarm_TriangleExecCb,
			Prewarm_DecalPagesBatch,
			Prewarm_DecalExecCb,
			Prewarm_CopyStreamPagesBatch,
			Prewarm_CopyStreamExecCb,
			Prewarm_PostRenderTasks,
			Prewarm__Count,
		};

		struct Config
		{
			// Jobs each pool holds in its shared chain once start-up ends.
			u32		m_PrewarmCounts[Prewarm__Count] = { 16, 16, 16, 64, 64, 16, 64, 16, 32, 64, 16, 64, 16, 64, 16, 64, 16, 4 };
			// Also intern the feature, vertex- and skeletal-animation name lists.
			bool	m_RegisterRendererFeatureNames = false;
		};
	};

	typedef TBaseBootableModule<CQWRenderHelpersBase>	CRenderHelpersModule;

	class CQWRenderHelpers
	{
	public:
		static bool		Startup(const CQWRenderHelpersBase::Config &config);	// true at once when already started
		static bool		Shutdown();		// always true
		static bool		IsStarted();
		// Startup with the given static configuration in place of this build's.
		static bool		_Startup(const CQWRenderHelpersBase::Config &config, const SKernelConfigFlags &staticConfig);
	};

	class CRenderHelpersInternals : public CRenderHelpersModule
	{
	public:
		bool	Startup(const Config &config) override;
		void	Shutdown() override;

		static CRenderHelpersInternals	&Instance();

		// "RenderHelpers" while started, kInvalidIndex otherwise.
		static u32				m_LogClass;
		// The task pools while started; null otherwise.
		static CDrawerTaskPools	*m_TaskPools;
		// The profiler category of the drawers' scopes; kInvalidIndex until a
		// start-up found a profiler (kept by shutdown).
		static u32				m_BuildGeometryTasksCategory;
		// Whether start-up interned name lists 2 to 4.
		static bool				m_FeatureNamesRegistered;
	};
}
