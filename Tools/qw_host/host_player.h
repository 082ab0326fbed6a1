// The host's player: loads an effect (a text or binary object file): a
// baked effect as it is, with the connection map and bytecode of its compile
// cache ("Default", else its first), a source (no compile cache) compiled
// for the CPU VM; starts it at the origin of a particle scene and plays it
// frame by frame from the camera of the options (--camera, --look-at, --fov
// and --size, in the scene's view as in its drawing): simulation on the
// worker pool, billboards through the CPU billboard path (host_renderer.h),
// the software rasteriser and one PNG per frame.
//
// Needs every library started and the CPU VM and image codec plug-ins loaded.
#pragma once

#include "host_options.h"

#include "ps_effect.h"

#include <cstdio>

namespace QwHost
{
	// The process exit code: 0 when every frame was written and no error was
	// said, 1 on a failure, whose reason is printed on `errors` (a path that
	// is no regular file, an unreadable or corrupt effect, a bake of another
	// coordinate frame than its pack's, both named, a bake whose connection
	// map does not load, a mesh that does not bake or load, a failed compile,
	// an unwritable output folder, more workers than the kernel has free
	// thread slots), or after the frames when the log said an error on the
	// way. --stats lines go to `out`.
	int		PlayEffect(const SPlayOptions &options, FILE *out, FILE *errors);
}
