// QW-Particles: the particles library, booted after the geometry library
// (QW-Revududuzu) and before the particles toolbox.
//
// Its one module is the singleton CParticlesInternals ("Particles"), started
// by CQWParticles::Startup after the static build configuration matched the
// kernel's, and stopped by CQWParticles::Shutdown. Its start-up, in order (a
// failing step ends it; the shutdown that follows releases exactly what
// exists, in reverse):
//   - the log class "Particles"; the whole start-up runs with masked
//     floating-point exceptions and clears their flags on every return;
//   - the renderer-statistics flag and the event limit;
//   - the per-thread evaluation contexts, the node type-conversion table and
//     the script built-ins;
//   - the simulation-interface mapper, then the shared-symbol invalidation on
//     its chain and on the surface-type, collision-filter and all-constants
//     chains;
//   - the classes of Particles::ClassTable(), in order (the resource
//     descriptors take their type indices as they register);
//   - the interned names, the field-name table, the profiler categories;
//   - the seeded default random generator and the shared fast noise (when
//     the random module runs);
//   - the job pools of the update and their prewarm;
//   - the process-wide page buffer pool (CParticleRawPagePool::Global);
//   - the mediums' kernel tables (CParticleMedium::SelectKernels), chosen
//     again whenever the enabled processor features change;
//   - the CPU script bindings (when the compiler's table exists);
//   - the global frame relay and the default LOD record's distance-unit
//     listener;
//   - the default CPU samplers.
#pragma once

#include "kr_boot.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	// Library tag and its configuration record. The defaults are the values
	// the runtime start-up passes. The prewarm counts are the jobs each pool
	// of the update holds after start-up (pools of job classes the library
	// does not have yet ignore theirs).
	class CQWParticlesBase
	{
	public:
		struct Config
		{
			u32		m_Reserved0 = 2;						// not read by the library
			u32		m_EvalScratchSize = 2048;				// bytes of each evaluation context's scratch block (0: none)
			u32		m_EvolvePagePrewarm = 256;
			u32		m_TrashDeadPrewarm = 64;
			u32		m_KickEventPrewarm = 128;
			u32		m_EvolveStreamPrewarm = 32;				// the begin and, separately, the end tasks
			u32		m_UpdateFinalPrewarm = 32;
			u32		m_EvolveNewbornsEndPrewarm = 64;
			u32		m_EvolveNewbornsPagePrewarm = 64;
			u32		m_EvolveNewbornsBeginPrewarm = 64;
			u32		m_SpawnPrewarm = 32;
			u32		m_UpdateLauncherPrewarm = 8;			// the master and, separately, the per-collection launchers
			u32		m_Reserved12 = 8;						// not read by the library
			u32		m_ManagerPostUpdatePrewarm = 8;
			u32		m_ManagerFinalUpdatePrewarm = 8;
			bool	m_RendererStatistics = false;			// renderer caches keep statistics records
			// The most events one particle may emit in one event call
			// (CParticlesInternals::MaxEventsPerParticle); +infinity: no limit.
			float	m_MaxEventsPerParticle = __builtin_huge_valf();
		};
	};

	typedef TBaseBootableModule<CQWParticlesBase>	CParticlesModule;

	class CQWParticles
	{
	public:
		static bool		Startup(const CQWParticlesBase::Config &config);	// true at once when already started
		static bool		Shutdown();		// always true
		static bool		IsStarted();
	};

	namespace Particles
	{
		CParticlesModule	*const *Modules();		// start-up order, null-terminated
		CParticlesModule	&InternalsModule();		// "Particles"
		u32					LogClass();				// invalid while stopped

		// The number of resource-descriptor classes holding a type index (0
		// while stopped, 11 once started); per-type tables are sized from it.
		u32					ResourceDescriptorTypeCount();
		// The start-up configuration's renderer-statistics flag (false while stopped).
		bool				RendererStatisticsEnabled();

		// One class of the registration table: its name and its two static
		// operations (X::RegisterHandler, X::UnregisterHandler).
		struct SClassRow
		{
			const char	*m_Name;
			bool		(*m_Register)();
			void		(*m_Unregister)();
		};
		TMemoryView<const SClassRow>	ClassTable();
		// Registers the rows in order; at the first that fails, withdraws the
		// rows before it (last first) and answers false.
		bool	RegisterClasses(TMemoryView<const SClassRow> table);
		// Withdraws the rows last first; a row never registered is skipped.
		void	UnregisterClasses(TMemoryView<const SClassRow> table);
	}
}
