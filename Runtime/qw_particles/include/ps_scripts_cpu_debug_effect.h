// The CPU implementations of the script's debug and effect functions, and
// the entry lists of their two tables (RegisterDebugFunctions and
// RegisterEffectFunctions register them, in this order).
//
// Debug: debug.info / warning / error / assert hand the condition view, the
// message ID and the evaluation context to the host scene's OnDebugMessage
// (levels 0 to 3); debug.enabled is -1 when the scene's debug-draw flag is
// set; debug.drawValue (one form per value type, forwarding the type id:
// float 31 to 34, int 25 to 28) and debug.drawLine reach DebugDrawValue and
// DebugDrawLine only while that flag is set. Without a context, a medium, a
// collection or a scene nothing happens (enabled gives 0).
//
// Effect: each lane reads the effect instance of its "EffectID" in the
// collection's instance data (an ID outside the table, the invalid ID too,
// reads the default instance: state 0, age 0, LOD bias 0, unique ID
// 0xFFFFFFFF, identity orientations and transforms, unit scales, zero
// velocity). Transform-derived values blend the instance's previous and
// current state by the lane's place m = timeWindowEnd / dt in the update (0:
// current, 1: previous; 0 for every lane when dt <= 1e-12):
//   - position, velocity, scale: current + (previous - current) m; position
//     and velocity read the current state when every lane shares one instance;
//   - orientation: the shorter-arc mix of the two quaternions, normalised;
//   - axes: the unit axis of the global frame turned by that orientation; at
//     the end of the window (a uniform end time of 0) the signed row of the
//     current transform instead, as are the current orientation and scale;
//   - age: max(0, age - timeWindowEnd x timeScale); timeScale the lane's time
//     scale.
// lodBiasMin and lodBiasMax return one value: the instance's bias when every
// lane shares one, else the extreme over the lanes' instances starting from
// 1 (min) or -1 (max). lodBiasMin keeps its result in the particle context
// for the rest of the evaluation. A null context reads the default instance
// for every lane.
#pragma once

#include "ps_scripts_cpu.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CParticleEvaluationContext;
	class CParticleContextScene;
	class CParticleContext;

	namespace ParticleScript
	{
		namespace CPU
		{
			TMemoryView<const SFunctionEntry>	DebugFunctionEntries();
			TMemoryView<const SFunctionEntry>	EffectFunctionEntries();

			template<u32 _Level>
			void	_FnDebugMessage(const TStridedMemoryView<const s32> &condition, s32 messageID, CParticleEvaluationContext *context);
			bool	_FnDebugEnabled(CParticleContextScene *scene);
			template<u32 _TypeID>
			void	_FnDebugDrawValue(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const u8> &value,
									  const TStridedMemoryView<const CFloat3> &position, const TStridedMemoryView<const float> &size,
									  const TStridedMemoryView<const CFloat4> &color, const TStridedMemoryView<const CFloat2> &offset,
									  s32 flags, CParticleContextScene *scene);
			void	_FnDebugDrawLine(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const CFloat3> &start,
									 const TStridedMemoryView<const CFloat3> &end, const TStridedMemoryView<const CFloat4> &startColor,
									 const TStridedMemoryView<const CFloat4> &endColor, CParticleContextScene *scene);

			void	_FnEffectIsRenderingEnabled(const TStridedMemoryView<s32> &result, CParticleContext *context);
			void	_FnEffectIsRunning(const TStridedMemoryView<s32> &result, CParticleContext *context);
			void	_FnEffectIsTeleporting(const TStridedMemoryView<s32> &result, CParticleContext *context);
			void	_FnEffectUniqueId(const TStridedMemoryView<s32> &result, CParticleContext *context);
			void	_FnEffectAge(const TStridedMemoryView<float> &result, CParticleContext *context);
			void	_FnEffectTimeScale(const TStridedMemoryView<float> &result, CParticleContext *context);
			void	_FnEffectPosition(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectVelocity(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectAxisSide(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectAxisVertical(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectAxisDepth(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectAxisLeft(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectAxisRight(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectAxisDown(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectAxisUp(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectAxisBackward(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectAxisForward(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectOrientation(const TStridedMemoryView<CFloat4> &result, CParticleContext *context);
			void	_FnEffectScale(const TStridedMemoryView<CFloat3> &result, CParticleContext *context);
			void	_FnEffectLodBias(const TStridedMemoryView<float> &result, CParticleContext *context);
			float	_FnEffectLodBiasMin(CParticleContext *context);
			float	_FnEffectLodBiasMax(CParticleContext *context);
		}
	}
}
