// The shared fast-noise instance, built from the seeded default generator.
#include "eu_noise.h"
#include "eu_random.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace SharedFastNoise
	{
		namespace
		{
			CFastNoise3	*g_Instance = nullptr;
		}

		bool	Startup()
		{
			if (g_Instance != nullptr)
				return true;
			// The generator is shared: hold its lock while it is reseeded and drawn.
			CDefaultRandomGeneratorScope	scope;
			CDefaultRandomGenerator			*generator = scope.Generator();
			if (generator == nullptr)
				return false;
			generator->Seed(kStartupSeed);
			CFastNoise3	*noise = Mem::New<CFastNoise3>(generator);
			if (noise == nullptr || !noise->Valid())
			{
				Mem::Delete(noise);
				return false;
			}
			g_Instance = noise;
			return true;
		}

		void	Shutdown()
		{
			Mem::Delete(g_Instance);
			g_Instance = nullptr;
		}

		const CFastNoise3	*Instance() { return g_Instance; }
	}
}
