// The scene built-ins: what a script asks about the world its effect runs
// in.
//
// DeclareSceneBuiltins declares the namespaces "scene", "scene.degrees" and
// "scene.radians":
// - the variables time and dt (per-particle, [0, +inf)) and tickID
//   (per-frame), timeScale and the level-of-detail functions;
// - the ray and sphere-sweep queries intersect, intersectExt, sweepSphere and
//   sweepSphereExt (runtime usage 1: the scene's ray services; the trace
//   mask defaults to true, the collision filter, at most per-frame, to the
//   project's first collision filter or 0) and the unpacking of the packed
//   "Ext" results: unpackNormal, unpackDist, unpackSurfaceType;
// - the frame built-ins read when a script is compiled (the process-wide
//   coordinate frame): the nine axis constants, isRight, isRightSign,
//   coordinateSystem, the keywords float3suf, float3sfu and their _rh/_lh
//   forms, convert and convert_u between axisSystem values;
// - the orientation builders (orientation_f, _u, _fu, _fs and their "_norm"
//   forms, orientation_aa, orientation_ea, ea_from_orientation), in degrees
//   in "scene" and "scene.degrees", in radians in "scene.radians";
// - the enumerations axisSystem (RHYUP 0, RHZUP 1, LHYUP 2, LHZUP 3) and,
//   when the project lists some, surfaceType and collisionFilter.
// The rewrites keep every NaN and infinity outcome: a query whose trace mask
// is the constant false folds to zero (no query runs), a packed query read
// only through its normal and distance becomes the float4 query, a sweep of
// radius +0.0 or -0.0 becomes a raycast (NaN keeps the sweep).
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	namespace ParticleScript
	{
		bool	DeclareSceneBuiltins(SCompilerEnvironment &environment);
	}
}
