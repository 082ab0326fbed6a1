// The CPU implementations of the scene functions: ray casts and sphere
// sweeps against the host's scene, orientations built from directions in the
// global coordinate frame, conversions between axis systems and the
// scene-wide values. RegisterSceneFunctions (ps_scripts_cpu.h) registers them.
//
// Streams are float views whose element is the first component (float3
// elements at a stride of 12 or more, 0 for one value for every lane);
// results are written for the result view's count of lanes.
//
// Orientations are quaternions (x, y, z, w), w the scalar part:
// - orientation_f_norm turns the frame's Forward axis onto the direction
//   (the identity for a zero direction, a half turn about Down for the
//   opposite of Forward); orientation_u_norm does the same from Up, with
//   Right for the half turn.
// - orientation_fu_norm and orientation_fs_norm turn Forward onto the first
//   direction and Up (fu) or Right (fs) onto the part of the second one
//   perpendicular to it. A first direction along Forward leaves a pure twist
//   about Forward, taken from the second direction in both forms.
// Packed, 16-byte aligned streams run four lanes at a time; the calling
// thread's Profiler::ThreadCounters() count the slow cases: m_Counter0 when
// the lane-by-lane steps handle more than three lanes, m_Counter1 and
// m_Counter2 when packed input or output would allow groups but its pointer
// is not aligned.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	class CParticleContextScene;

	namespace ParticleScript
	{
		namespace CPU
		{
			typedef TStridedMemoryView<const float>	TFloatStream;
			typedef TStridedMemoryView<const s32>	TIntStream;
			typedef const CParticleContextScene		*PSceneCtx;

			// The evaluation's time scale (1 without a scene or evaluation
			// context), the collection's LOD bias and LOD distances (0 without a
			// scene context or collection).
			float	_FnParticleSceneTimeScale(PSceneCtx ctx);
			float	_FnParticleSceneLODBias(PSceneCtx ctx);
			float	_FnParticleSceneLODDistanceMin(PSceneCtx ctx);
			float	_FnParticleSceneLODDistanceMax(PSceneCtx ctx);

			// Rays from the origins along the directions (of any length: the
			// scene is handed them unit length; a squared length of at most
			// 1e-12 never hits) up to the lengths (a
			// single value or consecutive floats), for the lanes whose mask is
			// true, in packets of at most 128 handed to the scene context's
			// IParticleScene. Sweeps trace spheres of the radii. Results are
			// 16-byte elements: see the unit. Without a scene context nothing is
			// written; without a scene, or with a mask that traces nothing, zeros.
			void	_FnParticleSceneIntersect(const TStridedMemoryView<float> &result, const TFloatStream &origins, const TFloatStream &directions,
											  const TFloatStream &lengths, const TIntStream &mask, s32 collisionFilter, PSceneCtx ctx);
			void	_FnParticleSceneIntersectExt(const TStridedMemoryView<s32> &result, const TFloatStream &origins, const TFloatStream &directions,
												 const TFloatStream &lengths, const TIntStream &mask, s32 collisionFilter, PSceneCtx ctx);
			void	_FnParticleSceneSweepSphere(const TStridedMemoryView<float> &result, const TFloatStream &origins, const TFloatStream &directions,
												const TFloatStream &lengths, const TFloatStream &radii, const TIntStream &mask, s32 collisionFilter, PSceneCtx ctx);
			void	_FnParticleSceneSweepSphereExt(const TStridedMemoryView<s32> &result, const TFloatStream &origins, const TFloatStream &directions,
												   const TFloatStream &lengths, const TFloatStream &radii, const TIntStream &mask, s32 collisionFilter, PSceneCtx ctx);

			void	_FnParticleSceneOrientationFNorm(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &forward);
			void	_FnParticleSceneOrientationUNorm(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &up);
			void	_FnParticleSceneOrientationFUNorm(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &forward,
													  const TStridedMemoryView<const float> &up);
			void	_FnParticleSceneOrientationFSNorm(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &forward,
													  const TStridedMemoryView<const float> &side);

			// The vector moved from one axis system (ECoordinateFrame id) to
			// another: components permuted, and negated where the two systems'
			// axes point opposite ways. An id outside 0..5 leaves the vectors
			// unchanged.
			void	_FnParticleSceneConvertFloat3(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &v, s32 from, s32 to);
			void	_FnParticleSceneConvertInt3(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v, s32 from, s32 to);
		}
	}
}
