// The CPU implementations of the self, sim and sim.wave script functions.
//
// self: the kill bit. A particle is killed by setting bit 7 of its byte in
// the page's "self.metaData" stream; the evaluation context's flags then get
// kKillRequestedFlag, and the evolve task turns marked particles into deaths
// after the page. Nothing else of the byte is touched.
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

	namespace ParticleScript
	{
		namespace CPU
		{
			// The entry lists of the self and sim tables, in registration order.
			TMemoryView<const SFunctionEntry>	SelfFunctionEntries();
			TMemoryView<const SFunctionEntry>	SimFunctionEntries();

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
