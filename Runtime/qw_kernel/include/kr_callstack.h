// Call-stack capture by walking the frame-pointer chain (code built with frame
// pointers). Used by the profiler; needs no module state.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Callstack
	{
		// Skips `skip` frames after the caller's, then stores up to `max` return
		// addresses while the chain stays valid (each frame above the previous one
		// and within 8 MB of the first). Returns the number stored.
		u32		Capture(u32 skip, void **addresses, u32 max);
	}
}
