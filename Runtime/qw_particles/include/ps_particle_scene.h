// The particle scene interface that the host implements. Today: the levels
// of a graph's debug checks.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	class IParticleScene
	{
	public:
		enum EDebugCheck : u32
		{
			DebugCheck_Info = 0,
			DebugCheck_Warning = 1,
			DebugCheck_Error = 2,
			DebugCheck_Assert = 3,
		};
	};
}
