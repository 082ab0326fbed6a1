// The host's player: loads an effect source (a text or binary object file),
// compiles it for the CPU VM, starts it at the origin of a particle scene and
// plays it frame by frame: simulation on the worker pool, billboards through
// the CPU billboard path (host_renderer.h), the software rasteriser and one
// PNG per frame.
//
// Needs every library started and the CPU VM plug-in loaded.
#pragma once

#include "host_options.h"

#include <cstdio>

namespace QwHost
{
	// The process exit code: 0 when every frame was written, 1 on a failure,
	// whose reason is printed on `errors` (an unreadable or corrupt effect, a
	// failed compile, an unwritable output folder). --stats lines go to `out`.
	int		PlayEffect(const SPlayOptions &options, FILE *out, FILE *errors);
}
