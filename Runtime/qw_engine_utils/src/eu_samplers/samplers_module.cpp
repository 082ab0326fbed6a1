#include "eu_engine_utils.h"
#include "eu_sampler_curve.h"

namespace Flarewisp
{
	// Registers the curve object classes. Without the base-object library up
	// (tools that use only the random module) the registration finds no class
	// registry and the module starts all the same.
	class CSamplersInternals : public TSilentBootableModule<CQWEngineUtilsBase>
	{
	protected:
		bool	_Startup(const Config &) override
		{
			CSamplerCurve::RegisterHandler();
			return true;
		}

		void	_Shutdown() override
		{
			CSamplerCurve::UnregisterHandler();
		}
	};

	namespace
	{
		CSamplersInternals	g_SamplersInternals;
	}

	namespace EngineUtils
	{
		CEngineUtilsModule	&SamplersModule() { return g_SamplersInternals; }
	}
}
