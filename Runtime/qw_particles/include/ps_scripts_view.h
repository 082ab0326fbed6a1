// The view built-ins: what a script asks about the cameras the scene hands
// to the runtime each frame.
//
// DeclareViewBuiltins declares the namespace "view": distance and closest
// (a position, optionally a camera index or the rank of the camera), count,
// lodBias, the camera vectors (position, velocity, the nine axes and the view
// direction), orientation, resolution, aspect, the three fields of view,
// unproject, unprojectedAxis, project, projectW and the point, sphere and
// box visibility and outside-plane tests. Every function takes the scene
// context as a hidden per-frame parameter and (except count, distance and
// closest) an optional camera index defaulting to the default camera 0. All
// are foldable and follow their arguments' rates; count is foldable only.
// Runtime usage 8 (the cameras). A sphere test of radius 0.0 (or -0.0) and
// a box test whose corners are one register become point tests.
//
// Ranges: closest is int [-1, 2147483647] (-1 without cameras), aspect float
// [2^-15, 32768] (the ratio of two sizes in [1, 32768]).
//
// RegisterViewDerivatives registers with the compiler's signature table
// that view.velocity is the time derivative of view.position; it is the
// view group of the particles library's signature registrations.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	namespace ParticleScript
	{
		bool	DeclareViewBuiltins(SCompilerEnvironment &environment);
		bool	RegisterViewDerivatives();
	}
}
