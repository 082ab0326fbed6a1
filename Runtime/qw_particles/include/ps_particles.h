// QW-Particles: the particles library, booted after the geometry library
// (QW-Revududuzu) and before the particles toolbox.
//
// Its modules are singletons of the library tag below, started in order by
// CQWParticles::Startup and stopped last first. Today there is one,
// CParticlesInternals ("Particles"): it registers the log class "Particles"
// and the library's classes, in this order: CParticleNodePinAbstract,
// CParticleNodePinIn, CParticleNodePinOut, CParticleNode, CParticleNodeGraph,
// CParticleNodeTemplateExport, CParticleNodePassThrough, CParticleNodeStaticTypeIf,
// CParticleNodeStaticBuildTagIf, CParticleNodeStaticTest, CParticleNodeSetLife,
// CParticleNodeScript, CParticleNodeAnnotation, CParticleNodeDebugCheck,
// CParticleTimelineTrack, CParticleTimeline, CParticleEffect. Its shutdown
// withdraws them in reverse. A class that cannot be registered fails the
// start-up ("FAILED BOOTING Particles"); what started is stopped again.
#pragma once

#include "kr_boot.h"

namespace Flarewisp
{
	// Library tag: its configuration record is empty for now.
	class CQWParticlesBase
	{
	public:
		struct Config
		{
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
	}
}
