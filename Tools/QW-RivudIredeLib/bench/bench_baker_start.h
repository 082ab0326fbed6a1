// The libraries the baker's benchmarks run over, started once for the whole
// binary and left running: the kernel, everything an effect compile needs
// with the baker's classes (baker_effect_sources.h), the object-file tests'
// classes, the engine utilities, the mesh library and the QWIM, DDS and PNG
// codecs. Every benchmark of the binary starts through here: a second,
// partial start of one library would fail, or shut down what others use.
#pragma once

namespace QwBakerBench
{
	bool	Start();
}
