// The sampler declarations of the script built-ins.
//
// DeclareSamplers fills a compile environment for the compiler: first every
// kind's auxiliary types (curve, double curve, shape, image's texture enums,
// image atlas, vector field, grid, audio's "spectrumFilter", text, event
// stream), then the sampler script types (curve, double curve, shape, image,
// image atlas, vector field, grid, audio, text, anim track) and last the
// event-stream type. It stops with false at the first step that fails.
//
// RegisterSamplerDerivatives runs, once at particles start-up (the last
// group of the compiler's signature registrations), each kind's derivative
// relations in the order curve, double curve, shape, image, image atlas,
// vector field, grid, audio, text, event stream, stopping at the first false.
#pragma once

namespace Flarewisp
{
	struct SCompilerEnvironment;

	namespace ParticleScript
	{
		bool	DeclareSamplers(SCompilerEnvironment &environment);
		bool	RegisterSamplerDerivatives();
	}
}
