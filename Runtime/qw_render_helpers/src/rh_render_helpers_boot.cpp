// The render-helpers library's boot: its module, CRenderHelpersInternals.
#include "rh_render_helpers.h"
#include "rh_renderer_property_names.h"
#include "rh_task_pools.h"

#include "kr_library_boot.h"
#include "kr_static_config.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	// The invalid index doubles as the mark for "not registered", which Shutdown tests before it
	// unregisters.
	u32					CRenderHelpersInternals::m_LogClass = kInvalidIndex;
	CDrawerTaskPools	*CRenderHelpersInternals::m_TaskPools = nullptr;
	u32					CRenderHelpersInternals::m_BuildGeometryTasksCategory = kInvalidIndex;
	// Remembers the config choice, because Shutdown gets no config and must undo only what Startup
	// did.
	bool				CRenderHelpersInternals::m_FeatureNamesRegistered = false;

	namespace
	{
		const char	*const	kModuleName = "RenderHelpers";

		CRenderHelpersInternals		g_Internals;
		// The null entry closes the module list.
		CRenderHelpersModule		*const	g_Modules[] = { &g_Internals, nullptr };
		// Handed to both the boot and the shutdown helper; nothing in this file assigns it after
		// initialization.
		bool						g_Started = false;
	}

	bool	CQWRenderHelpers::Startup(const CQWRenderHelpersBase::Config &config) { return _Startup(config, BuildStaticConfigFlags()); }

	bool	CQWRenderHelpers::_Startup(const CQWRenderHelpersBase::Config &config, const SKernelConfigFlags &staticConfig)
	{
		// A repeated start succeeds without booting again, and its config is ignored.
		if (g_Started)
			return true;
		return BootLibraryModules<CQWRenderHelpersBase>(g_Modules, config, staticConfig, g_Started,
														"RenderHelpers HAS MISMATCHING CORE STATIC BUILD CONFIGURATION",
														"FAILED BOOTING RenderHelpers");
	}

	bool	CQWRenderHelpers::Shutdown() { return ShutdownLibraryModules<CQWRenderHelpersBase>(g_Modules, g_Started); }
	bool	CQWRenderHelpers::IsStarted() { return g_Started; }

	CRenderHelpersInternals	&CRenderHelpersInternals::Instance() { return g_Internals; }

	// The log class comes first so that later steps can log under it. Names are interned and pools
	// set up before the final phase is announced. An early false leaves the finished steps in
	// place, and Shutdown checks the pools, the name flag and the log class separately.
	bool	CRenderHelpersInternals::Startup(const Config &config)
	{
		m_LogClass = CLog::RegisterLogClass(kModuleName);
		CLog::NotifyModulePhase(0, m_LogClass, kModuleName);

		CDrawerTaskPools	*pools = Mem::New<CDrawerTaskPools>();
		if (pools == nullptr)
			return false;
		// Stored before Setup, so that Shutdown can still delete the pools if Setup fails.
		m_TaskPools = pools;
		if (!pools->Setup())
			return false;

		RendererPropertyIds::_StartupModuleNames();
		m_FeatureNamesRegistered = config.m_RegisterRendererFeatureNames;
		if (m_FeatureNamesRegistered)
		{
			RendererPropertyIds::StartupFeatureNames();
			RendererPropertyIds::StartupVertexAnimationNames();
			RendererPropertyIds::StartupSkeletalAnimationNames();
		}

		Profiler::CProfiler	*profiler = Profiler::Instance();
		// Without a profiler no category is registered and the member keeps its value.
		if (Profiler::GlobalProfiler() != nullptr && profiler != nullptr)
		{
			const float	color[4] = { 1.0f, 0.68f, 0.79f, 1.0f };
			m_BuildGeometryTasksCategory = profiler->RegisterCategory("Build Geometry Tasks", color);
		}

		// Needs pools that are already set up; the count passed is the length of the config's
		// array.
		pools->Prewarm(config.m_PrewarmCounts, CQWRenderHelpersBase::Prewarm__Count);

		CLog::NotifyModulePhase(1, m_LogClass, kModuleName);
		return true;
	}

	// The pools go first, since their remaining tasks may still use the names and the log class.
	// The log class goes last because the phase notices need it.
	void	CRenderHelpersInternals::Shutdown()
	{
		CLog::NotifyModulePhase(2, m_LogClass, kModuleName);
		if (m_TaskPools != nullptr)
		{
			// Waits for every task still held.
			Mem::Delete(m_TaskPools);
			m_TaskPools = nullptr;
		}
		RendererPropertyIds::_ShutdownModuleNames();
		if (m_FeatureNamesRegistered)
		{
			m_FeatureNamesRegistered = false;
			// The feature lists are emptied in the reverse of their startup order.
			RendererPropertyIds::ShutdownSkeletalAnimationNames();
			RendererPropertyIds::ShutdownVertexAnimationNames();
			RendererPropertyIds::ShutdownFeatureNames();
		}
		CLog::NotifyModulePhase(3, m_LogClass, kModuleName);
		if (m_LogClass != kInvalidIndex)
			CLog::UnregisterLogClass(m_LogClass, kModuleName);
		// Resetting the index keeps a second call from unregistering the class twice.
		m_LogClass = kInvalidIndex;
	}
}
