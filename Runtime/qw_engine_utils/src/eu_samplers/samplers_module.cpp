#include "eu_engine_utils.h"
#include "eu_sampler_curve.h"

namespace Flarewisp
{
	// Registers the curve object class under its log class, with the phase
	// reports of every logged module. Without the base-object library up
	// (tools that use only the random module) the registration finds no class
	// registry and the module starts all the same.
	//
	// The animation track and clip classes that go with the curves are
	// defined by the geometry library, which this library sits below and may
	// not reach: that library's skeleton module registers them when it boots
	// (track, then clip; clip first at shutdown).
	class CSamplersInternals : public TLoggedBootableModule<CQWEngineUtilsBase>
	{
	public:
		CSamplersInternals() : TLoggedBootableModule<CQWEngineUtilsBase>("EngineUtils|Samplers") {}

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
