// The maths built-ins of the effect script: rotations about axes and by
// orientations, orientation products, inverses, axes and interpolations,
// noise and its derivative, bit reversals and Morton codes, bilinear blends,
// black-body colours, HSV and sRGB conversions, safe normalisation, bias,
// time derivatives and reflection, in the root and the "fast", "accurate",
// "degrees", "radians" and "legacy" namespaces, and the keywords deg2rad,
// rad2deg, randsel, randsign, dxdF, dudv, ixdt and ixdT.
//
// Many of them never reach the run time: their calls are rebuilt while the
// syntax tree is built (rotate in degrees, safe_normalize, bias, the sRGB
// curves, ...). The others carry IR hooks: folds of calls whose result is one
// of their arguments, rewrites that cancel inverse pairs, turn rotations of
// fixed axes into orientation-axis calls and narrow bit reversals whose
// result is only shifted right, and value ranges. No rewrite changes what the
// program gives for signed zeros, infinities or NaN.
//
// DeclareMathsBuiltins is the maths slot of the declaration groups; it needs
// the compiler's "fast", "accurate", "degrees" and "radians" namespaces and
// creates "legacy" when absent. RegisterNoiseSignatures relates noise to
// dnoise for the time-derivative expansion (float to float4).
#pragma once

namespace Flarewisp
{
	struct SCompilerEnvironment;

	namespace ParticleScript
	{
		bool	DeclareMathsBuiltins(SCompilerEnvironment &environment);
		bool	RegisterNoiseSignatures();
	}
}
