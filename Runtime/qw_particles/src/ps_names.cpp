// The names the particles library interns at start-up.
#include "ps_particles_internals.h"

namespace Flarewisp
{
	namespace ParticlesNames
	{
		namespace
		{
			// Pairs a table of texts with a table of interned ids, both indexed by the same name
			// number, so a text's position must match its enumerator. _Intern fills the ids from
			// the texts, Id hands them out, and _Reset empties them again.
			const char	*const kTexts[Name__Count] =
			{
				"EffectID", "SelfID", "ParentID", "SpatialKey", "_DRandCtx",
				"self.lifeRatio", "self.invLife", "self.metaData", "scene.dt", "scene.time",
				"scene.tickID", "effect.dt", "SceneContext", "ParticleContextN", "ParticleContextI",
				"ParticleContextS", "RandContext", "lifeRatio", "invLife", "constants",
				"scene", "self", "sim", "wave", "sim.wave",
				"effect", "shape", "view", "eval", "int",
				"int2", "int3", "float", "float2", "bool",
				"pCtxN", "pCtxI", "pCtxS", "RandCtx", "SpatialLayerType",
				"effect.age", "effect.orientation", "effect.scale", "_EventCache", "_EventPayloadCache",
				"_EventBakedCache", "_SpatialCache", "_EffectRoot", "SpatialLayerCache", "Auto",
				"CPU", "MainMemory", "GPU_D3D", "GPU_PSSLC", "_ParticleIdInSim",
			};

			// Constant-initialised: empty before start-up whatever the order of
			// static initialisation.
			constinit CStringId	g_Ids[Name__Count];
		}

		const char	*Text(u32 name) { return name < Name__Count ? kTexts[name] : nullptr; }
		// Outside the span from _Intern to _Reset, a valid number gives an empty id, just like one
		// out of range. Text works at any time.
		CStringId	Id(u32 name) { return name < Name__Count ? g_Ids[name] : CStringId(); }

		void	_Intern()
		{
			for (u32 i = 0; i < Name__Count; ++i)
				g_Ids[i] = CStringId(kTexts[i]);
		}

		void	_Reset()
		{
			for (CStringId &id : g_Ids)
				id = CStringId();
		}
	}
}
