// The CPU implementations of the self, sim and sim.wave script functions.
//
// self: the kill bit. A particle is killed by setting bit 7 of its byte in
// the page's "self.metaData" stream (one byte per particle); the evaluation
// context's flags then get Flag_KillRequested, and the evolve task turns the
// marked particles into deaths after the page. Nothing else of the byte is
// touched. Without that stream (or with one whose bytes are not packed) a
// kill does nothing and every lane reads false.
//
// sim: the level of detail of the evaluated page and of arbitrary points,
// spheres and boxes (the collection's LOD query callbacks, then the LOD bias
// of the range and of the scene), the simulation unit (update rate, stage,
// frame step), the wave's lane index and sizes, the back end and the layer's
// particle count. The LOD bias of the range is the one "effect.lodBiasMin"
// gives, through the particle context's cache.
//
// sim.wave: functions over every lane of one call (the wave, the particles
// of the page range being evaluated). The wave's size n is the count of the
// input stream; a stride of 0 is one value for all n lanes. N is the number
// of components (1 to 4), each reduced on its own. An empty wave gives the
// identity of the reduction (0 for or/any and the sums, all bits for
// and/all, +inf/-inf and INT_MAX/INT_MIN for min/max), and 0 for ratio and
// average. Integer results do not depend on how many lanes are combined at
// once; float sums may differ from a sequential sum in their last bits.
#pragma once

#include "ps_scripts_cpu.h"

#include "mt_vector.h"

namespace Flarewisp
{
	class CParticleEvaluationContext;
	class CParticleContext;

	namespace ParticleScript
	{
		namespace CPU
		{
			// The entry lists of the self and sim tables, in registration order.
			TMemoryView<const SFunctionEntry>	SelfFunctionEntries();
			TMemoryView<const SFunctionEntry>	SimFunctionEntries();

			//----------------------------------------------------------------
			// self

			// The interned "self.metaData".
			CStringId	SelfMetaDataStreamName();
			// ORs bit 7 of each lane's low byte into the lane's metadata byte (a
			// single value into every byte of the range); raises the kill-request
			// flag when any lane has a bit set (a single value: bit 7).
			void	_FnParticleSelf_Kill(const TStridedMemoryView<const u32> &kill, CParticleEvaluationContext *context);
			// All bits set where the metadata byte has bit 7, else 0.
			void	_FnParticleSelf_ReadKillBit(const TStridedMemoryView<u32> &result, const CParticleEvaluationContext *context);

			//----------------------------------------------------------------
			// sim

			// The execution-rate index (0 to 5) to the update rate: 0 full (and
			// spawn), 1 high, 2 medium, 3 low.
			s32		UpdateRateOfExecFreq(u32 execFreq);

			// The page's LOD value plus the range's and the scene's LOD bias, in [0, 1].
			float	_FnSimLOD(CParticleEvaluationContext *context);
			// The scene's LOD bias plus the range's, in [-1, 1].
			float	_FnSimLODBias(CParticleContext *context);
			// The medium's LOD distances (its layer's own when it overrides them).
			float	_FnSimLODDistanceMin(const CParticleContext *context);
			float	_FnSimLODDistanceMax(const CParticleContext *context);
			// One LOD level per element from the collection's callback, 0 where it
			// cannot be called (counts that differ, buffers not 16-byte aligned,
			// point positions not packed float3, no callback); then, unless the
			// bias is 0, the bias added and the level clamped to [0, 1].
			void	_FnSimLODQueryPoint(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &positions, CParticleContext *context);
			void	_FnSimLODQuerySphere(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &centers,
										 const TStridedMemoryView<const float> &radii, CParticleContext *context);
			void	_FnSimLODQueryBox(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &boxMin,
									  const TStridedMemoryView<const float> &boxMax, CParticleContext *context);
			s32		_FnSimUpdateRate(const CParticleEvaluationContext *context);
			s32		_FnSimStageId(const CParticleEvaluationContext *context);
			s32		_FnSimFrameStep(const CParticleEvaluationContext *context);
			// 0, 1, 2, ... : the lane's index in the wave.
			void	_FnSimWaveId(const TStridedMemoryView<s32> &result, const CParticleEvaluationContext *context);
			// The particle count of the evaluated page, and of the evaluated range
			// (the live and the active size are both the range's).
			s32		_FnSimWaveSize(const CParticleEvaluationContext *context);
			s32		_FnSimWaveSizeLive(const CParticleEvaluationContext *context);
			bool	_FnSimIsRunningOnGPU(const CParticleEvaluationContext *context);
			s32		_FnSimBackendType(const CParticleEvaluationContext *context);
			// The layer's particle count: at the start of the update for a CPU
			// updater, else the storage's current count.
			s32		_FnSimParticleCount(const CParticleEvaluationContext *context);

			//----------------------------------------------------------------
			// sim.wave

			// The fraction of lanes whose value has its sign bit set (true
			// lanes); a single value counts n lanes when non-zero.
			template<u32 N> TVector<float, N>	_FnSimWaveRatio(const TStridedMemoryView<const u32> &lanes);
			// Bitwise OR / AND of the lanes: any/or and all/and share them.
			template<u32 N> TVector<u32, N>		_FnSimWaveOr(const TStridedMemoryView<const u32> &lanes);
			template<u32 N> TVector<u32, N>		_FnSimWaveAnd(const TStridedMemoryView<const u32> &lanes);
			// Minimum and maximum: a lane replaces the running value when it is
			// smaller (larger); signed comparison for ints.
			template<u32 N> TVector<float, N>	_FnSimWaveMinFloat(const TStridedMemoryView<const float> &lanes);
			template<u32 N> TVector<float, N>	_FnSimWaveMaxFloat(const TStridedMemoryView<const float> &lanes);
			template<u32 N> TVector<s32, N>		_FnSimWaveMinInt(const TStridedMemoryView<const s32> &lanes);
			template<u32 N> TVector<s32, N>		_FnSimWaveMaxInt(const TStridedMemoryView<const s32> &lanes);
			// The float sum over n (N = 1, 2 divide, N = 3, 4 multiply by 1/n).
			template<u32 N> TVector<float, N>	_FnSimWaveAverage(const TStridedMemoryView<const float> &lanes);
			// Sums: floats (a single value v gives v * n), ints wrapping.
			template<u32 N> TVector<float, N>	_FnSimWaveSumFloat(const TStridedMemoryView<const float> &lanes, const CParticleEvaluationContext *context);
			template<u32 N> TVector<s32, N>		_FnSimWaveSumInt(const TStridedMemoryView<const s32> &lanes, const CParticleEvaluationContext *context);
			// Exclusive prefix sums over the result's lanes: 0, x0, x0 + x1, ...
			// Input lanes past the input's count add nothing.
			template<u32 N> void	_FnSimWavePrefixSumFloat(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &lanes,
															 const CParticleEvaluationContext *context);
			template<u32 N> void	_FnSimWavePrefixSumInt(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &lanes,
														   const CParticleEvaluationContext *context);
			// Result lane i gets the element of lane index[i] of the values (the
			// index read unsigned, clamped to n - 1, so negative reads the last).
			// One implementation per element size, for bool, int and float.
			template<u32 N> void	_FnSimWaveAt(const TStridedMemoryView<u32> &result, const TStridedMemoryView<const u32> &values,
												 const TStridedMemoryView<const s32> &indices);
			// The element of one lane chosen for the whole wave, clamped alike.
			template<u32 N> TVector<u32, N>		_FnSimWaveAtCst(const TStridedMemoryView<const u32> &values, u32 index);
		}
	}
}
