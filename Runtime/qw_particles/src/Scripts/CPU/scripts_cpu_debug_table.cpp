// The debug and effect functions' tables.
#include "ps_scripts_cpu_debug_effect.h"
#include "ps_particle_scene.h"

#include "cp_value_types.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			// Ties the names of the debug and effect script functions to the C++ functions that
			// carry them out. Each of the two entry functions returns a view over a constant
			// table, and the matching Register function passes that view to RegisterFunctionTable.
			// SetupScriptBindings calls both Register functions at start-up and stops if either
			// reports a failure.
			TMemoryView<const SFunctionEntry>	DebugFunctionEntries()
			{
				// The table is static because the returned view only points at it. A name spells
				// out its parameters in order:
				// drawValue_bool_float3_float3_float_float4_float2_int_SceneCtx is condition,
				// value, position, size, colour, offset, flags and scene. The second type must
				// agree with the template argument bound beside it. The C++ compiler cannot check
				// this, since all the drawValue instantiations share one signature with the value
				// as bytes.
				static const SFunctionEntry	kEntries[] =
				{
					{ "", "debug.info_bool_int_pCtxS", Bind(&_FnDebugMessage<IParticleScene::DebugCheck_Info>) },
					{ "", "debug.warning_bool_int_pCtxS", Bind(&_FnDebugMessage<IParticleScene::DebugCheck_Warning>) },
					{ "", "debug.error_bool_int_pCtxS", Bind(&_FnDebugMessage<IParticleScene::DebugCheck_Error>) },
					{ "", "debug.assert_bool_int_pCtxS", Bind(&_FnDebugMessage<IParticleScene::DebugCheck_Assert>) },
					{ "", "debug.enabled_SceneCtx", Bind(&_FnDebugEnabled) },
					{ "", "debug.drawValue_bool_float_float3_float_float4_float2_int_SceneCtx", Bind(&_FnDebugDrawValue<BaseType_Float>) },
					{ "", "debug.drawValue_bool_float2_float3_float_float4_float2_int_SceneCtx", Bind(&_FnDebugDrawValue<BaseType_Float2>) },
					{ "", "debug.drawValue_bool_float3_float3_float_float4_float2_int_SceneCtx", Bind(&_FnDebugDrawValue<BaseType_Float3>) },
					{ "", "debug.drawValue_bool_float4_float3_float_float4_float2_int_SceneCtx", Bind(&_FnDebugDrawValue<BaseType_Float4>) },
					{ "", "debug.drawValue_bool_int_float3_float_float4_float2_int_SceneCtx", Bind(&_FnDebugDrawValue<BaseType_Int>) },
					{ "", "debug.drawValue_bool_int2_float3_float_float4_float2_int_SceneCtx", Bind(&_FnDebugDrawValue<BaseType_Int2>) },
					{ "", "debug.drawValue_bool_int3_float3_float_float4_float2_int_SceneCtx", Bind(&_FnDebugDrawValue<BaseType_Int3>) },
					{ "", "debug.drawValue_bool_int4_float3_float_float4_float2_int_SceneCtx", Bind(&_FnDebugDrawValue<BaseType_Int4>) },
					{ "", "debug.drawLine_bool_float3_float3_float4_float4_SceneCtx", Bind(&_FnDebugDrawLine) },
				};
				// The count comes from the array itself, so adding an entry needs no other change
				// here.
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			TMemoryView<const SFunctionEntry>	EffectFunctionEntries()
			{
				// Every function here takes the particle context alone as its input. Most fill a
				// view with one result per lane, but lodBiasMin and lodBiasMax return a single
				// float; the names do not show the difference, which Bind takes from the
				// function's type.
				static const SFunctionEntry	kEntries[] =
				{
					{ "", "effect.isRenderingEnabled_pCtxI", Bind(&_FnEffectIsRenderingEnabled) },
					{ "", "effect.isRunning_pCtxI", Bind(&_FnEffectIsRunning) },
					{ "", "effect.uniqueId_pCtxI", Bind(&_FnEffectUniqueId) },
					{ "", "effect.age_pCtxI", Bind(&_FnEffectAge) },
					{ "", "effect.timeScale_pCtxI", Bind(&_FnEffectTimeScale) },
					{ "", "effect.position_pCtxI", Bind(&_FnEffectPosition) },
					{ "", "effect.velocity_pCtxI", Bind(&_FnEffectVelocity) },
					{ "", "effect.axisSide_pCtxI", Bind(&_FnEffectAxisSide) },
					{ "", "effect.axisVertical_pCtxI", Bind(&_FnEffectAxisVertical) },
					{ "", "effect.axisDepth_pCtxI", Bind(&_FnEffectAxisDepth) },
					{ "", "effect.axisLeft_pCtxI", Bind(&_FnEffectAxisLeft) },
					{ "", "effect.axisRight_pCtxI", Bind(&_FnEffectAxisRight) },
					{ "", "effect.axisDown_pCtxI", Bind(&_FnEffectAxisDown) },
					{ "", "effect.axisUp_pCtxI", Bind(&_FnEffectAxisUp) },
					{ "", "effect.axisBackward_pCtxI", Bind(&_FnEffectAxisBackward) },
					{ "", "effect.axisForward_pCtxI", Bind(&_FnEffectAxisForward) },
					{ "", "effect.orientation_pCtxI", Bind(&_FnEffectOrientation) },
					{ "", "effect.scale_pCtxI", Bind(&_FnEffectScale) },
					{ "", "effect.lodBias_pCtxI", Bind(&_FnEffectLodBias) },
					{ "", "effect.lodBiasMin_pCtxI", Bind(&_FnEffectLodBiasMin) },
					{ "", "effect.lodBiasMax_pCtxI", Bind(&_FnEffectLodBiasMax) },
					{ "", "effect.isTeleporting_pCtxI", Bind(&_FnEffectIsTeleporting) },
				};
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			// False means that at least one name was refused; the other names of the table have
			// still been tried.
			bool	RegisterDebugFunctions() { return RegisterFunctionTable(DebugFunctionEntries()); }
			bool	RegisterEffectFunctions() { return RegisterFunctionTable(EffectFunctionEntries()); }
		}
	}
}
