// The host's baker: one effect source baked the way the editor bakes it
// (RivudIrede_EditorBake.h: no source kept, compiled for the CPU VM, binary,
// the build version "Default" with the tags of the editor build version
// "Editor", or of the one the options name), with the source's folder as
// the pack (its "Config/RivudIrede.qwcf" is not read: the editor's
// configuration replaces it), written to the output file. The meshes its
// shapes name are baked into the output file's folder, at their places in
// the pack (RivudIrede_EditorMeshBake.h), where its play finds them.
//
// Needs every library started, the CPU VM plug-in loaded and the baker's
// classes registered (RivudIrede_EditorRuntime.h).
#pragma once

#include "host_options.h"

#include <cstdio>

namespace QwHost
{
	// The process exit code: 0 when the baked file was written ("baked
	// \"%s\" into \"%s\"" on `out`, with the bake's warnings on `errors`), 1
	// on a failure, whose reason and the bake's messages are printed on
	// `errors`.
	int		BakeEffect(const SBakeOptions &options, FILE *out, FILE *errors);
}
