// Start-up and shutdown helpers of the particles module, kept out of its
// public header.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Particles
	{
		// The field-name table: filled at start-up, emptied at shutdown.
		void	_FillFieldNames();
		void	_ResetFieldNames();
		// The scratch size the evaluation contexts are set up with.
		void	_SetEvalScratchSize(u32 size);
	}
}
