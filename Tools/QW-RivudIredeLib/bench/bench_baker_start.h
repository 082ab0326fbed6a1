// The libraries the baker's benchmarks run over, started once for the whole
// binary and left running: the kernel, the runtime booted as the editor boots
// it with its image codecs and the baker's classes (baker_effect_sources.h)
// and the object-file tests' classes. Every benchmark of the binary starts
// through here: a second, partial start of one library would fail, or shut
// down what others use.
#pragma once

#include <memory>
#include <string>

namespace Flarewisp
{
	class CCookery;
	namespace HBO { class CContext; }
}

namespace QwBakerBench
{
	bool	Start();

	// A quiet cookery over `context` that forces every bake into its one
	// target, "Bench", at the folder `outFolder`; turned on, with no oven yet.
	std::unique_ptr<Flarewisp::CCookery>	NewCookery(Flarewisp::HBO::CContext *context, const std::string &outFolder);
}
