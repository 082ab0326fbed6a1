// The particles library's boot: its module table, started in order and
// stopped last first, and its first module, which registers the log class
// "Particles" and the library's classes.
#include "ps_particles.h"
#include "ps_nodegraph.h"
#include "ps_effect.h"

#include "kr_library_boot.h"
#include "kr_static_config.h"

namespace Flarewisp
{
	namespace
	{
		bool	g_Started = false;

		// Registration order; shutdown withdraws them last first, so derived
		// classes go before their bases.
		struct SClassEntry
		{
			bool	(*m_Register)();
			void	(*m_Unregister)();
		};
		const SClassEntry	kClasses[] =
		{
			{ &CParticleNodePinAbstract::RegisterHandler, &CParticleNodePinAbstract::UnregisterHandler },
			{ &CParticleNodePinIn::RegisterHandler, &CParticleNodePinIn::UnregisterHandler },
			{ &CParticleNodePinOut::RegisterHandler, &CParticleNodePinOut::UnregisterHandler },
			{ &CParticleNode::RegisterHandler, &CParticleNode::UnregisterHandler },
			{ &CParticleNodeGraph::RegisterHandler, &CParticleNodeGraph::UnregisterHandler },
			{ &CParticleNodeTemplateExport::RegisterHandler, &CParticleNodeTemplateExport::UnregisterHandler },
			{ &CParticleNodePassThrough::RegisterHandler, &CParticleNodePassThrough::UnregisterHandler },
			{ &CParticleNodeStaticTypeIf::RegisterHandler, &CParticleNodeStaticTypeIf::UnregisterHandler },
			{ &CParticleNodeStaticBuildTagIf::RegisterHandler, &CParticleNodeStaticBuildTagIf::UnregisterHandler },
			{ &CParticleNodeStaticTest::RegisterHandler, &CParticleNodeStaticTest::UnregisterHandler },
			{ &CParticleNodeSetLife::RegisterHandler, &CParticleNodeSetLife::UnregisterHandler },
			{ &CParticleNodeScript::RegisterHandler, &CParticleNodeScript::UnregisterHandler },
			{ &CParticleNodeAnnotation::RegisterHandler, &CParticleNodeAnnotation::UnregisterHandler },
			{ &CParticleNodeDebugCheck::RegisterHandler, &CParticleNodeDebugCheck::UnregisterHandler },
			{ &CParticleTimelineTrack::RegisterHandler, &CParticleTimelineTrack::UnregisterHandler },
			{ &CParticleTimeline::RegisterHandler, &CParticleTimeline::UnregisterHandler },
			{ &CParticleEffect::RegisterHandler, &CParticleEffect::UnregisterHandler },
		};
	}

	class CParticlesInternals : public TLoggedBootableModule<CQWParticlesBase>
	{
	public:
		CParticlesInternals() : TLoggedBootableModule<CQWParticlesBase>("Particles") {}

	protected:
		bool	_Startup(const Config &) override
		{
			for (const SClassEntry &entry : kClasses)
			{
				if (!entry.m_Register())
					return false;
			}
			return true;
		}

		// Also undoes a start-up that failed half way: a class that is not
		// registered is skipped.
		void	_Shutdown() override
		{
			for (u32 i = QW_ARRAY_COUNT(kClasses); i-- > 0; )
				kClasses[i].m_Unregister();
		}
	};

	namespace
	{
		CParticlesInternals	g_ParticlesInternals;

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
