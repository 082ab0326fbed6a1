// The library's class registration, in the fixed orders.
#include "RivudIrede_Classes.h"
#include "RivudIrede_BakeConfig.h"
#include "RivudIrede_BakeConfig_Particle.h"
#include "RivudIrede_Oven_Font.h"
#include "RivudIrede_Oven_StraightCopy.h"

namespace Flarewisp
{
	bool	RegisterBakerClasses()
	{
		COvenBakeConfig_Base::RegisterHandler();
		COvenBakeConfig_HBO::RegisterHandler();
		COvenBakeConfig_Font::RegisterHandler();
		COvenBakeConfig_ParticleCompiler::RegisterHandler();
		COvenBakeConfig_Particle::RegisterHandler();
		COvenBakeConfig_StraightCopy::RegisterHandler();
		COvenBakeConfig_Audio::RegisterHandler();
		return true;
	}

	void	UnregisterBakerClasses()
	{
		COvenBakeConfig_Audio::UnregisterHandler();
		COvenBakeConfig_StraightCopy::UnregisterHandler();
		COvenBakeConfig_Particle::UnregisterHandler();
		COvenBakeConfig_ParticleCompiler::UnregisterHandler();
		COvenBakeConfig_Font::UnregisterHandler();
		COvenBakeConfig_HBO::UnregisterHandler();
		COvenBakeConfig_Base::UnregisterHandler();
	}
}
