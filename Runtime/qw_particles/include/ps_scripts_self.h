// The self built-ins: what a script asks about, or does to, the particle
// being simulated.
//
// DeclareSelfBuiltins declares the namespace "self" with the read-only
// per-particle values lifeRatio (closed [0, 1]) and invLife (closed
// [0, +inf]), the root values SelfID and ParentID (int2) and EffectID (int),
// named without a namespace, and the functions:
// - kill(bool): kills the particle when its argument is true ("KillsParticle",
//   linked as "self.kill_bool_pCtxS"). A kill of the constant false folds
//   away; every kill of a program is merged into its last one, whose
//   condition becomes the or of all conditions (kills only take effect at the
//   end of the run, so moving one later changes nothing).
// - readKillBit(): the internal kill bit ("self.readKillBit_pCtxS").
// - wasKilled() and isDead(): built as self.lifeRatio >= 1.0 &&
//   self.readKillBit() and self.lifeRatio >= 1.0; with an argument the call
//   fails to build.
// The first declaration that cannot be added ends the group with false.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	namespace ParticleScript
	{
		bool	DeclareSelfBuiltins(SCompilerEnvironment &environment);
	}
}
