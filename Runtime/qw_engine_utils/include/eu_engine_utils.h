// QW-EngineUtils: random generators and samplers shared by the runtime.
//
// The library boots after the kernel and the base objects. Its modules, in
// boot order: CRandomInternals (the default random generator), then
// CSamplersInternals (registers CSamplerCurve when the base objects are up).
// Startup first checks that the library was built with the kernel's static
// configuration; a module that fails to start stops every
// module started before it, the failed one included, in reverse.
#pragma once

#include "kr_boot.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	// Library tag: its configuration record is empty for now.
	class CQWEngineUtilsBase
	{
	public:
		struct Config
		{
		};
	};

	typedef TBaseBootableModule<CQWEngineUtilsBase>	CEngineUtilsModule;

	namespace EngineUtils
	{
		bool	Startup(const CQWEngineUtilsBase::Config &config);	// true at once when already started
		bool	Shutdown();		// always true
		bool	IsStarted();

		CEngineUtilsModule	&RandomModule();		// "EngineUtils|Random"
		CEngineUtilsModule	&SamplersModule();		// "EngineUtils|Samplers"

		// Replaces the module table (null restores the library's own). Boot
		// tests inject failing modules through it; never while started.
		void	SetModuleTable(const TMemoryView<CEngineUtilsModule* const> &table);
	}
}
