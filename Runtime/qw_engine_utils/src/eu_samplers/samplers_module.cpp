#include "eu_engine_utils.h"

namespace Flarewisp
{
	// The samplers module has nothing to bring up yet; it keeps its place in the
	// boot order for the sampler registrations that come with it.
	class CSamplersInternals : public TSilentBootableModule<CQWEngineUtilsBase>
	{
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
