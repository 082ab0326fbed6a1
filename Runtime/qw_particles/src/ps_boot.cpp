// The particles library's boot (its one-module table) and the start-up and
// shutdown steps of that module, CParticlesInternals.
#include "ps_particles.h"
#include "ps_particles_internals.h"
#include "ps_resource_handlers.h"
#include "ps_boot_internal.h"
#include "ps_particle_compiler_context.h"
#include "ps_global_constants.h"
#include "ps_project_settings.h"
#include "ps_units.h"
#include "ps_remappable_object.h"
#include "ps_samplers.h"
#include "ps_samplers_resource_desc.h"
#include "ps_scripts_boot.h"
#include "ps_scripts_cpu.h"
#include "ps_timeline.h"
#include "ps_updater_cpu_kick_event.h"
#include "ps_mediums.h"
#include "ps_page_pool.h"
#include "ps_updater_tasks.h"

#include "eu_noise.h"
#include "eu_random.h"
#include "kr_caps_cpu.h"
#include "kr_library_boot.h"
#include "kr_mem.h"
#include "kr_profiler.h"
#include "kr_static_config.h"

#include <limits>

namespace Flarewisp
{
	namespace
	{
		constinit bool	g_Started = false;

		// Written by start-up and shutdown only.
		constinit bool							g_RendererStatistics = false;
		constinit CSimulationInterfaceMapper	*g_Mapper = nullptr;
		constinit bool							g_OwnsNoise = false;
		constinit u32							g_ProfilerCategories[CParticlesInternals::Profiler__Count] = { kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex };
		constinit u32							g_FailingStep = 0;

		// The constant lists whose changes make the shared compiler context
		// stale, in the order their chains are subscribed.
		const u32	kInvalidatingLists[] =
		{
			GlobalConstants::List_SurfaceTypes, GlobalConstants::List_CollisionFilters, GlobalConstants::List_All,
		};
		void	InvalidateFromConstants(void *, void *) { CParticlesInternals::_InvalidateSharedSymbols(); }
		const GlobalConstants::CChangeChain::SCallback	kConstantsListener = GlobalConstants::CChangeChain::Make(nullptr, &InvalidateFromConstants);

		struct SProfilerCategory
		{
			const char	*m_Name;
			float		m_Color[4];
		};
		const SProfilerCategory	kProfilerCategories[CParticlesInternals::Profiler__Count] =
		{
			{ "Evolve Kernels", { 0.9f, 0.76f, 0.1f, 1.0f } },
			{ "Spawn Particles", { 0.9f, 0.35f, 0.35f, 1.0f } },
			{ "Spawn Tasks", { 0.9f, 0.35f, 0.35f, 1.0f } },
			{ "Evolve Newborns", { 0.9f, 0.35f, 0.35f, 1.0f } },
		};

		// A step that fails by itself, or the one a test picked.
		bool	Failed(u32 step, bool ok) { return !ok || g_FailingStep == step; }

		// The start-up runs with every floating-point exception masked and
		// leaves no exception flag raised behind it, whichever way it returns.
		class CStartupFPState : public CNonCopyable
		{
		public:
			CStartupFPState() { FP::MaskAllExceptions(&m_Saved); }
			~CStartupFPState() { FP::ClearExceptions(&m_Saved); }

		private:
			u16	m_Saved = 0;
		};

		void	InvalidateFromMapper(void *, CSimulationInterfaceMapper *) { CParticlesInternals::_InvalidateSharedSymbols(); }
		const CSimulationInterfaceMapper::CChangeChain::SCallback	kMapperListener = CSimulationInterfaceMapper::CChangeChain::Make(nullptr, &InvalidateFromMapper);

		// The CPU bindings go into the compiler library's table. Without that
		// library up there is nothing to bind into and no CPU program to link:
		// the start-up goes on without them.
		bool	SetupCPUBindings()
		{
			if (!Compiler::CPUBindingTableExists())
				return true;
			return ParticleScript::CPU::SetupScriptBindings();
		}

		// The seeded generator and the shared noise belong to the utilities'
		// random module; without it (a library started alone) there is no
		// noise, and the noise functions answer zeros.
		bool	SetupNoise()
		{
			if (CDefaultRandomGenerator::Instance() == nullptr || SharedFastNoise::Instance() != nullptr)
				return true;
			if (!SharedFastNoise::Startup())
				return false;
			g_OwnsNoise = true;
			return true;
		}

		void	ReleaseNoise()
		{
			if (g_OwnsNoise)
				SharedFastNoise::Shutdown();
			g_OwnsNoise = false;
		}

		// The pools of the update hold their prewarm count of jobs after
		// start-up; a page that cannot be allocated ends a pool's prewarm
		// silently (the update allocates pages when it needs them).
		bool	SetupJobPools(const CQWParticlesBase::Config &config)
		{
			if (!CParticleTask_KickEvent::SetupPool() || !UpdateJobs::SetupPools())
				return false;
			CParticleTask_KickEvent::Pool().Reserve(config.m_KickEventPrewarm);
			return true;
		}

		// The process-wide page buffer pool.
		bool	SetupPagePool()
		{
			if (CParticleRawPagePool::Global() != nullptr)
				return true;
			CParticleRawPagePool	*pool = Mem::New<CParticleRawPagePool>();
			if (pool == nullptr)
				return false;
			if (!pool->Init())
			{
				Mem::Delete(pool);
				return false;
			}
			CParticleRawPagePool::_SetGlobal(pool);
			return true;
		}

		void	ReleasePagePool()
		{
			CParticleRawPagePool	*pool = CParticleRawPagePool::Global();
			CParticleRawPagePool::_SetGlobal(nullptr);
			if (pool != nullptr)
			{
				pool->Destroy();
				Mem::Delete(pool);
			}
		}

		// The mediums' kernel tables follow the processor's enabled features.
		void	OnFeaturesChanged(void *, const CPU::CCaps &caps) { CParticleMedium::SelectKernels(&caps); }
		const CPU::SFeaturesChangedDelegate	kFeaturesListener = { nullptr, &OnFeaturesChanged };
		constinit bool	g_ListensToFeatures = false;

		bool	SetupMediumKernels()
		{
			CParticleMedium::SelectKernels(CPU::Caps());
			if (CPU::CCaps *caps = CPU::MutableCaps())
			{
				if (!caps->AddFeaturesChangedDelegate(kFeaturesListener))
					return false;
				g_ListensToFeatures = true;
			}
			return true;
		}

		void	ReleaseMediumKernels()
		{
			if (g_ListensToFeatures)
			{
				if (CPU::CCaps *caps = CPU::MutableCaps())
					caps->RemoveFeaturesChangedDelegate(kFeaturesListener);
				g_ListensToFeatures = false;
			}
			CParticleMedium::SelectKernels(nullptr);
		}
	}

	bool	CParticlesInternals::_Startup(const Config &config)
	{
		const CStartupFPState	fpState;

		SetMaxEventsPerParticle(config.m_MaxEventsPerParticle);
		g_RendererStatistics = config.m_RendererStatistics;

		Particles::_SetEvalScratchSize(config.m_EvalScratchSize);
		if (Failed(StartupStep_EvalContexts, CreateEvalContexts()))
			return false;
		if (Failed(StartupStep_TypeConversions, Helpers::BuildDataTypeConversionTable()))
			return false;
		if (Failed(StartupStep_Builtins, ParticleScript::SetupBuiltinLibraries()))
			return false;

		if (g_Mapper == nullptr)
		{
			g_Mapper = Mem::New<CSimulationInterfaceMapper>();
			if (Failed(StartupStep_Mapper, g_Mapper != nullptr))
				return false;
			CSimulationInterfaceMapper::Install(g_Mapper);
			g_Mapper->OnChanged().Add(kMapperListener);
			for (u32 list : kInvalidatingLists)
				GlobalConstants::OnChanged(list).Add(kConstantsListener);
		}

		// Unlike a bare class registration, a refused class fails the start-up:
		// the classes after it would be registered without their base.
		if (Failed(StartupStep_Classes, Particles::RegisterClasses(Particles::ClassTable())))
			return false;

		ParticlesNames::_Intern();
		Particles::_FillFieldNames();

		if (Profiler::CProfiler *profiler = Profiler::Instance())
		{
			for (u32 i = 0; i < Profiler__Count; ++i)
				g_ProfilerCategories[i] = profiler->RegisterCategory(kProfilerCategories[i].m_Name, kProfilerCategories[i].m_Color);
		}

		if (Failed(StartupStep_Noise, SetupNoise()))
			return false;
		if (Failed(StartupStep_JobPools, SetupJobPools(config)))
			return false;
		if (Failed(StartupStep_PagePool, SetupPagePool()))
			return false;
		if (Failed(StartupStep_MediumKernels, SetupMediumKernels()))
			return false;
		if (Failed(StartupStep_ScriptBindings, SetupCPUBindings()))
			return false;
		// The library's resource kinds, served through the global resource
		// manager when there is one (a host without one loads nothing of them).
		if (Failed(StartupStep_ResourceHandlers, Particles::_CreateResourceHandlers()))
			return false;
		// The global frame relay, then the default LOD record's distance-unit
		// listener, first on its chain before any descriptor subscribes.
		if (Failed(StartupStep_UnitListener, Particles::_SubscribeGlobalListeners()))
			return false;

		if (Failed(StartupStep_DefaultSamplers, CParticleNodeSamplerData::CreateDefaultSamplers()))
			return false;
		return true;
	}

	// Undoes whatever the start-up did, in reverse; every step checks what
	// exists, so this also follows a start-up that failed at any step.
	void	CParticlesInternals::_Shutdown()
	{
		CParticleNodeSamplerData::ReleaseDefaultSamplers();
		Particles::_UnsubscribeGlobalListeners();
		Particles::_DestroyResourceHandlers();
		// The compiler's table outlives this library: what it bound is taken
		// back, so a later start-up binds again instead of meeting its own keys.
		ParticleScript::CPU::RemoveScriptBindings();

		// The shared context goes before the classes: its declarations may
		// refer to them.
		_FreeSharedSymbols();
		Particles::UnregisterClasses(Particles::ClassTable());

		if (g_Mapper != nullptr)
		{
			for (u32 list : kInvalidatingLists)
				GlobalConstants::OnChanged(list).RemoveKeepOrder(kConstantsListener);
			if (CSimulationInterfaceMapper::Instance() == g_Mapper)
				CSimulationInterfaceMapper::Install(nullptr);
			Mem::Delete(g_Mapper);
			g_Mapper = nullptr;
		}

		ParticleScript::ReleaseBuiltinLibraries();
		Helpers::ReleaseDataTypeConversionTable();
		DestroyEvalContexts();

		ParticlesNames::_Reset();
		Particles::_ResetFieldNames();

		ReleaseNoise();
		// Waits for the jobs and tasks still held (none once the updates are done).
		UpdateJobs::DestroyPools();
		CParticleTask_KickEvent::DestroyPool();
		ReleaseMediumKernels();
		// Every page went with its collection: the pool frees what it cached.
		ReleasePagePool();

		// The constant lists emptied, the unit back to the metre, the units'
		// and constants' chains emptied, nobody notified.
		Particles::_ReleaseGlobals();
		CProjectSettings::SetEnableSpatialLayers(true);
		CProjectSettings::_ResetSceneParameters();

		g_RendererStatistics = false;
		SetMaxEventsPerParticle(std::numeric_limits<float>::infinity());
	}

	u32		CParticlesInternals::ProfilerCategory(u32 category)
	{
		return category < Profiler__Count ? g_ProfilerCategories[category] : kInvalidIndex;
	}

	void	CParticlesInternals::_SetFailingStartupStep(u32 step) { g_FailingStep = step; }

	namespace
	{
		constinit CParticlesInternals	g_ParticlesInternals;

		CParticlesModule	*const *Table()
		{
			static CParticlesModule	*const	modules[] =
			{
				&g_ParticlesInternals,
				nullptr,
			};
			return modules;
		}
	}

	namespace Particles
	{
		CParticlesModule	*const *Modules() { return Table(); }
		CParticlesModule	&InternalsModule() { return g_ParticlesInternals; }
		u32					LogClass() { return g_ParticlesInternals.LogClass(); }
		u32					ResourceDescriptorTypeCount() { return TRemappableObject<CResourceDescriptor>::RemapTypeCount(); }
		bool				RendererStatisticsEnabled() { return g_RendererStatistics; }
	}

	bool	CQWParticles::Startup(const CQWParticlesBase::Config &config)
	{
		if (g_Started)
			return true;
		return BootLibraryModules<CQWParticlesBase>(Table(), config, BuildStaticConfigFlags(), g_Started,
												   "Particles HAS MISMATCHING CORE STATIC BUILD CONFIGURATION",
												   "FAILED BOOTING Particles");
	}

	bool	CQWParticles::Shutdown()
	{
		return ShutdownLibraryModules<CQWParticlesBase>(Table(), g_Started);
	}

	bool	CQWParticles::IsStarted() { return g_Started; }
}
