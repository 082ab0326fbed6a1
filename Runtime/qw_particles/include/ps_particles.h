// QW-Particles: the particles library, booted after the geometry library
// (QW-Revududuzu) and before the particles toolbox.
//
// Its modules are singletons of the library tag below, started in order by
// CQWParticles::Startup and stopped last first. Today there is one,
// CParticlesInternals ("Particles"): it registers the log class "Particles"
// and the library's classes, walking Particles::ClassTable() forwards (the
// node graph model's core classes, the node library's classes with further
// core classes interleaved, the sampler data's descriptor and node classes,
// then the effect classes; every base before its derived classes), then
// makes the default CPU samplers. Its shutdown releases them and walks the
// table backwards. A class that
// cannot be registered fails the start-up ("FAILED BOOTING Particles"): the
// classes registered before it are withdrawn again.
#pragma once

#include "kr_boot.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	// Library tag and its configuration record.
	class CQWParticlesBase
	{
	public:
		struct Config
		{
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
