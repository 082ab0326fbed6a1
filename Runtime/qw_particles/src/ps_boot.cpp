// The particles library's boot: its module table, started in order and
// stopped last first, and its first module, which registers the log class
// "Particles" and the library's classes.
#include "ps_particles.h"
#include "ps_particles_internals.h"
#include "ps_scripts_boot.h"
#include "ps_samplers.h"
#include "ps_timeline.h"

#include "kr_library_boot.h"
#include "kr_static_config.h"

namespace Flarewisp
{
	namespace
	{
		bool	g_Started = false;
	}

	// The default samplers come once their classes stand.
	bool	CParticlesInternals::_Startup(const Config &)
	{
		return Helpers::BuildDataTypeConversionTable() && Particles::RegisterClasses(Particles::ClassTable()) && CParticleNodeSamplerData::CreateDefaultSamplers();
	}

	// Also undoes a start-up that failed half way: a class that is not
	// registered is skipped. The shared compiler context goes first: its
	// declarations may refer to the classes.
	void	CParticlesInternals::_Shutdown()
	{
		_FreeSharedSymbols();
		CParticleNodeSamplerData::ReleaseDefaultSamplers();
		Particles::UnregisterClasses(Particles::ClassTable());
		Helpers::ReleaseDataTypeConversionTable();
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
