// The scene functions' table: ray casts and sweeps, orientations from
// directions, axis-system conversions and the scene-wide values.
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_scene.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			// Callers get a view of static storage, built on the first call and valid until the
			// program ends.
			TMemoryView<const SFunctionEntry>	SceneFunctionEntries()
			{
				// A name spells out the argument types, and its entry must bind a function with
				// matching parameters. The _SceneCtx suffix marks those that take the scene
				// context. Orientations and conversions have none: the former read the global
				// coordinate frame, and the latter are given both frames as arguments. The
				// convert_u names bind the same functions as the plain convert names, so a change
				// to either conversion affects both spellings.
				static const SFunctionEntry	kEntries[] =
				{
					{ "", "scene.timeScale_SceneCtx", Bind(&_FnParticleSceneTimeScale) },
					{ "", "scene.intersect_float3_float3_float_bool_int_SceneCtx", Bind(&_FnParticleSceneIntersect) },
					{ "", "scene.intersectExt_float3_float3_float_bool_int_SceneCtx", Bind(&_FnParticleSceneIntersectExt) },
					{ "", "scene.sweepSphere_float3_float3_float_float_bool_int_SceneCtx", Bind(&_FnParticleSceneSweepSphere) },
					{ "", "scene.sweepSphereExt_float3_float3_float_float_bool_int_SceneCtx", Bind(&_FnParticleSceneSweepSphereExt) },
					{ "", "scene.orientation_f_norm_float3", Bind(&_FnParticleSceneOrientationFNorm) },
					{ "", "scene.orientation_u_norm_float3", Bind(&_FnParticleSceneOrientationUNorm) },
					{ "", "scene.orientation_fu_norm_float3_float3", Bind(&_FnParticleSceneOrientationFUNorm) },
					{ "", "scene.orientation_fs_norm_float3_float3", Bind(&_FnParticleSceneOrientationFSNorm) },
					{ "", "scene.convert_float3_int_int", Bind(&_FnParticleSceneConvertFloat3) },
					{ "", "scene.convert_int3_int_int", Bind(&_FnParticleSceneConvertInt3) },
					{ "", "scene.convert_u_float3_int_int", Bind(&_FnParticleSceneConvertFloat3) },
					{ "", "scene.convert_u_int3_int_int", Bind(&_FnParticleSceneConvertInt3) },
					{ "", "scene.lodBias_SceneCtx", Bind(&_FnParticleSceneLODBias) },
					{ "", "scene.lodDistanceMin_SceneCtx", Bind(&_FnParticleSceneLODDistanceMin) },
					{ "", "scene.lodDistanceMax_SceneCtx", Bind(&_FnParticleSceneLODDistanceMax) },
				};
				// Dividing the array's size by that of one entry keeps the count right when
				// entries are added or removed.
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			// Passes on the success flag of the registration unchanged.
			bool	RegisterSceneFunctions() { return RegisterFunctionTable(SceneFunctionEntries()); }
		}
	}
}
