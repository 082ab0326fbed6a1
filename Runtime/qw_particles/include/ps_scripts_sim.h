// The sim built-ins: what a script asks about the simulation unit running it
// (namespace "sim") and the wavefront functions across the particles of one
// wave (namespace "sim.wave").
//
// sim: lod, lodBias, lodDistanceMin/Max, lodQueryPoint/Sphere/Box,
// updateRate [0, 3], stageId, frameStep [0, 2048], selfId, parentId,
// effectId, isDeterministic, isRunningOnGPU, backendType [0, 20],
// disable_opts and particleCount. selfId, parentId and effectId read the root
// values "SelfID", "ParentID" and "EffectID" (error 116 with arguments);
// isDeterministic is the syntax-tree context's determinism flag, a constant;
// disable_opts(x) shields x from the optimiser. stageId ranges over
// [0, n - 1] when the layer's stage count n is known (see
// SSimLayerCompileState), else [0, 2147483647].
//
// sim.wave: ratio, any, all, or, and, average (one overload per lane count),
// min, max, sum and prefixSum (float then int lanes; sum and prefixSum take
// the particle context), id, at and at_cst (thirteen value types), size,
// size_live, size_active. The rewrites: a reduction of a wave-uniform value
// (constant or per-frame) is that value; sum of one is the value times
// size_active(); ratio of one is a select of 0.0 and 1.0; at with a
// wave-uniform lane becomes at_cst, itself per-frame; an and of all(x) and
// any(x) (and/or of the int reductions) on the same register is all(x)
// (an or, any(x)); min/max of effect.lodBias() become effect.lodBiasMin/Max.
//
// Ranges: sum and prefixSum multiply their argument's range by [0, 2048] (a
// wave may hold fewer live or active particles than a page, and the first
// lane's prefix sum is 0). That bound holds only while CPU pages hold at
// most 2048 particles: the updaters must keep that limit.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	namespace ParticleScript
	{
		// What the front end knows of the layer being compiled. It attaches the
		// record to the IR as the value of the particle context's external
		// ("ParticleContextS"); hooks that find none assume nothing.
		struct SSimLayerCompileState
		{
			u32			m_StageCount = 0;		// 0: unknown
			const void	*m_Config = nullptr;
		};

		// Both namespaces; false at the first declaration that cannot be added.
		bool	DeclareSimBuiltins(SCompilerEnvironment &environment);

		// The largest number of lanes a wave reduction adds up.
		constexpr u32	kMaxWaveLanes = 2048;
	}
}
