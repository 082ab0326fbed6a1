// The libraries the baker's benchmarks run over, started once for the whole
// binary and left running: the kernel, everything an effect compile needs
// with the baker's classes (baker_effect_sources.h), and the object-file
// tests' classes.
#pragma once

namespace QwBakerBench
{
	bool	Start();
}
