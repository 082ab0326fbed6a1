// The particles library's boot: its module table, started in order and
// stopped last first, and its first module, which registers the log class
// "Particles" and the library's classes.
#include "ps_particles.h"
#include "ps_particles_internals.h"
#include "ps_scripts_boot.h"
#include "ps_scripts_cpu.h"
#include "ps_samplers.h"
#include "ps_timeline.h"
#include "ps_updater_cpu_kick_event.h"

#include "kr_library_boot.h"
#include "kr_static_config.h"

#include <limits>

namespace Flarewisp
{
	namespace
	{
		bool	g_Started = false;
	}

	namespace
	{
		// The CPU bindings go into the compiler library's table. Without that
		// library up there is nothing to bind into and no CPU program to link:
		// the start-up goes on without them.
		bool	SetupCPUBindings()
		{
			if (!Compiler::CPUBindingTableExists())
				return true;
			return ParticleScript::CPU::SetupScriptBindings();
		}
	}

	// The default samplers come once their classes stand.
	bool	CParticlesInternals::_Startup(const Config &config)
	{
		SetMaxEventsPerParticle(config.m_MaxEventsPerParticle);
		return Helpers::BuildDataTypeConversionTable() && Particles::RegisterClasses(Particles::ClassTable()) && CParticleNodeSamplerData::CreateDefaultSamplers() &&
			   SetupCPUBindings() && CParticleTask_KickEvent::SetupPool();
	}

	// Also undoes a start-up that failed half way: a class that is not
	// registered is skipped. The shared compiler context goes first: its
	// declarations may refer to the classes.
	void	CParticlesInternals::_Shutdown()
	{
		// The compiler's table outlives this library: what it bound is taken
		// back, so a later start-up binds again instead of meeting its own keys.
		ParticleScript::CPU::RemoveScriptBindings();
		_FreeSharedSymbols();
		CParticleNodeSamplerData::ReleaseDefaultSamplers();
		Particles::UnregisterClasses(Particles::ClassTable());
		Helpers::ReleaseDataTypeConversionTable();
		SetMaxEventsPerParticle(std::numeric_limits<float>::infinity());
		// Waits for kick tasks still held (none once the updates are done).
		CParticleTask_KickEvent::DestroyPool();
	}

	namespace
	{
		CParticlesInternals	g_ParticlesInternals;

		CParticlesModule	*const *Table()
		{
			static CParticlesModule	*const	modules[] =
			{
				&g_ParticlesInternals,
				&ParticleScript::BuiltinsModule(),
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
