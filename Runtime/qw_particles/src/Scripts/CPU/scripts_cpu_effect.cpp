// The effect functions: what a lane reads of its effect instance, from the
// particle context of the running evaluation (see the lane loops in
// scripts_cpu_effect_kernels).
#include "ps_scripts_cpu_debug_effect.h"
#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "scripts_cpu_effect_kernels.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Answers script questions about the effect instance behind each lane. Every
				// function gathers its inputs with Lanes, which copies pointers and scalars out of
				// the particle context into an SEffectLanes, and then hands them to a lane loop in
				// the kernels. Transforms are fetched row by row through this callback, so the
				// kernels need not know the collection's type. Only the lower LOD bias is kept
				// between calls, in the context itself.
				const SEffectInstanceTransforms	*CollectionRecord(const void *owner, u32 row)
				{
					// The cast is unchecked: owner must be the collection pointer that Lanes
					// stores in m_Owner beside this callback.
					return static_cast<const CParticleMediumCollection*>(owner)->EffectInstanceData(row);
				}

				// Without a context, or parts of one, every lane reads the default
				// instance at the end of the window.
				SEffectLanes	Lanes(const CParticleContext *context)
				{
					SEffectLanes	l;
					if (context == nullptr)
						return l;
					// The evaluation part and the scene part are filled independently, so a
					// context without an evaluation still resolves its effect ids.
					if (const CParticleEvaluationContext *ev = context->m_EvalContext)
					{
						l.m_TimeWindowEnd = ev->m_TimeWindowEnd;
						l.m_TimeScales = ev->m_TimeScales;
						l.m_Dt = ev->m_Dt;
					}
					const CParticleContextScene	*scene = context->m_SceneContext;
					if (scene == nullptr)
						return l;
					// Both the single id and the per-lane ids are passed on; choosing between them
					// is left to the kernels.
					l.m_EffectID = scene->m_EffectID;
					l.m_EffectIDs = scene->m_EffectIDs;
					if (CEffectInstanceData *data = scene->m_EffectData)
					{
						// The columns are borrowed from the instance data, not copied, so the
						// lanes must be used while that data stays in place. Here they live only
						// for the one kernel call.
						SEffectInstanceColumns	&c = l.m_Table;
						// The count is the capacity, not the number of live instances, since ids
						// index rows anywhere in the storage.
						c.m_Count = data->Capacity();
						c.m_States = data->States();
						c.m_Ages = data->Ages();
						c.m_LODBiases = data->LODBiases();
						c.m_UniqueIDs = data->SpawnOrder();
						// The cast to const selects the const overloads, which give read-only
						// views.
						c.m_Orientations = static_cast<const CEffectInstanceData*>(data)->Orientations();
						c.m_Scales = static_cast<const CEffectInstanceData*>(data)->Scales();
					}
					if (scene->m_MediumCollection != nullptr)
					{
						// The callback and its owner are set together; without a collection both
						// keep their defaults.
						l.m_Table.m_Transforms = &CollectionRecord;
						l.m_Table.m_Owner = scene->m_MediumCollection;
					}
					return l;
				}
			}

			void	_FnEffectIsRenderingEnabled(const TStridedMemoryView<s32> &result, CParticleContext *context)
			{
				// The three state functions differ only in the bit they pass, and the kernel
				// writes the answer as an s32 per lane.
				EffectStateBit(result, Lanes(context), StateDataBit_Visible);
			}

			void	_FnEffectIsRunning(const TStridedMemoryView<s32> &result, CParticleContext *context)
			{
				EffectStateBit(result, Lanes(context), StateDataBit_Running);
			}

			void	_FnEffectIsTeleporting(const TStridedMemoryView<s32> &result, CParticleContext *context)
			{
				EffectStateBit(result, Lanes(context), StateDataBit_Teleporting);
			}

			void	_FnEffectUniqueId(const TStridedMemoryView<s32> &result, CParticleContext *context)
			{
				QW_PROFILE_SCOPE("_FnEffectUniqueId");
				EffectUniqueID(result, Lanes(context));
			}

			void	_FnEffectAge(const TStridedMemoryView<float> &result, CParticleContext *context)
			{
				QW_PROFILE_SCOPE("_FnEffectAge");
				EffectAge(result, Lanes(context));
			}

			void	_FnEffectTimeScale(const TStridedMemoryView<float> &result, CParticleContext *context)
			{
				EffectTimeScale(result, Lanes(context));
			}

			void	_FnEffectPosition(const TStridedMemoryView<CFloat3> &result, CParticleContext *context)
			{
				QW_PROFILE_SCOPE("_FnEffectPosition");
				EffectPosition(result, Lanes(context));
			}

			void	_FnEffectVelocity(const TStridedMemoryView<CFloat3> &result, CParticleContext *context)
			{
				QW_PROFILE_SCOPE("_FnEffectVelocity");
				EffectVelocity(result, Lanes(context));
			}

// Pastes the name into the function's own name and its profile label: AxisSide defines
// _FnEffectAxisSide. The axis constant is passed separately, so a line that pairs the wrong two
// still compiles.
#define QW_EFFECT_AXIS(name, axis)																			\
			void	_FnEffect##name(const TStridedMemoryView<CFloat3> &result, CParticleContext *context)		\
			{																								\
				QW_PROFILE_SCOPE("_FnEffect" #name);														\
				EffectAxis(result, Lanes(context), axis);													\
			}
			QW_EFFECT_AXIS(AxisSide, EffectAxis_Side)
			QW_EFFECT_AXIS(AxisVertical, EffectAxis_Vertical)
			QW_EFFECT_AXIS(AxisDepth, EffectAxis_Depth)
			QW_EFFECT_AXIS(AxisLeft, EffectAxis_Left)
			QW_EFFECT_AXIS(AxisRight, EffectAxis_Right)
			QW_EFFECT_AXIS(AxisDown, EffectAxis_Down)
			QW_EFFECT_AXIS(AxisUp, EffectAxis_Up)
			QW_EFFECT_AXIS(AxisBackward, EffectAxis_Backward)
			QW_EFFECT_AXIS(AxisForward, EffectAxis_Forward)
#undef QW_EFFECT_AXIS

			void	_FnEffectOrientation(const TStridedMemoryView<CFloat4> &result, CParticleContext *context)
			{
				QW_PROFILE_SCOPE("_FnEffectOrientation");
				EffectOrientation(result, Lanes(context));
			}

			void	_FnEffectScale(const TStridedMemoryView<CFloat3> &result, CParticleContext *context)
			{
				QW_PROFILE_SCOPE("_FnEffectScale");
				EffectScale(result, Lanes(context));
			}

			void	_FnEffectLodBias(const TStridedMemoryView<float> &result, CParticleContext *context)
			{
				QW_PROFILE_SCOPE("_FnEffectLodBias");
				EffectLODBias(result, Lanes(context));
			}

			float	_FnEffectLodBiasMin(CParticleContext *context)
			{
				// Without a context there is nowhere to keep the answer, so the range is taken
				// from default lanes on each call.
				if (context == nullptr)
					return EffectLODBiasRange(SEffectLanes(), false);
				// One answer per evaluation: the sim functions read the same cache.
				if (!context->m_LodBiasMinCached)
				{
					// The value is stored before the flag that declares it ready. Nothing here
					// clears the flag, so a context reused for another evaluation must have it
					// reset, or the old minimum is returned.
					context->m_LodBiasMin = EffectLODBiasRange(Lanes(context), false);
					context->m_LodBiasMinCached = true;
				}
				return context->m_LodBiasMin;
			}

			// Worked out afresh on each call, with no cache. A null context needs no test of its
			// own, because Lanes then returns the default lanes.
			float	_FnEffectLodBiasMax(CParticleContext *context)
			{
				return EffectLODBiasRange(Lanes(context), true);
			}
		}
	}
}
