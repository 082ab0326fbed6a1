// CParticleRandomContext: the random source of a batch evaluation.
//
// With lane states, every lane (usually one particle) owns a 32-bit linear
// congruential stream, s <- s * 855957 + 13737667, whose new state is the
// value produced; a particle then draws the same values whatever batch or
// thread evaluates it. Floats take the top 23 bits: r = (v >> 9) | 0x3F800000
// read as a float in [1, 2); [0, 1) is r - 1, a range is (min - d) + d*r.
//
// Without lane states (null pointer or zero lanes) the fills forward to the
// generator, ignoring the lane range; without a generator either, they leave
// the output untouched.
//
// Every fill takes a lane range (first, count); (0, 0) selects every lane. A
// range reaching past the context's lanes is cut at the last lane. Element i of
// the output holds the k components of the i-th selected lane, component 0
// first. A fill writes at most what the output view holds: lanes whose k
// values do not fit are neither written nor advanced, and the output past the
// written values is left untouched.
//
// A context is a plain view used by one thread at a time; disjoint lane ranges
// of one state array may be filled concurrently. The fallback generator must
// not be drawn from by another thread meanwhile.
#pragma once

#include "eu_random_generators.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CParticleRandomContext
	{
	public:
		CParticleRandomContext() = default;
		CParticleRandomContext(CAbstractRandomGenerator *generator, u32 *laneStates, u32 laneCount)
		:	m_Generator(generator), m_LaneStates(laneStates), m_LaneCount(laneCount) {}

		// k raw values per lane.
		void	FillRandomU32(u32 components, const TMemoryView<u32> &output, u32 firstLane, u32 laneCount) const;
		// k floats in [0, 1) per lane.
		void	FillRandomFloat(u32 components, const TMemoryView<float> &output, u32 firstLane, u32 laneCount) const;

		// One element per lane between per-lane bounds. A bound with stride 0 is
		// a single value for every lane; any other stride means a packed array
		// of one bound per selected lane (in the fall-back, one bound per
		// element of the output: the lane range is ignored there).
		// The fall-back maps unit floats as u * (max - min) + min, or takes the
		// generator's ranged fill when both bounds are single values whose
		// components are all equal.
		void	FillRandomRange(const TMemoryView<float> &output, const float *min, u32 minStride, const float *max, u32 maxStride, u32 firstLane, u32 laneCount) const;
		void	FillRandomRange(const TMemoryView<float> &output, const CFloat2 *min, u32 minStride, const CFloat2 *max, u32 maxStride, u32 firstLane, u32 laneCount) const;
		void	FillRandomRange(const TMemoryView<float> &output, const CFloat3 *min, u32 minStride, const CFloat3 *max, u32 maxStride, u32 firstLane, u32 laneCount) const;
		void	FillRandomRange(const TMemoryView<float> &output, const CFloat4 *min, u32 minStride, const CFloat4 *max, u32 maxStride, u32 firstLane, u32 laneCount) const;

		CAbstractRandomGenerator	*m_Generator = nullptr;		// not owned
		u32							*m_LaneStates = nullptr;	// not owned, advanced in place
		u32							m_LaneCount = 0;

	private:
		bool	_HasLanes() const { return m_LaneStates != nullptr && m_LaneCount != 0; }
		// Selected lanes cut to the context and to what fits the output; false
		// when nothing is to be done.
		bool	_SelectLanes(u32 components, u32 outputCount, u32 firstLane, u32 laneCount, u32 &outFirst, u32 &outCount) const;
		void	_FillRange(u32 components, const TMemoryView<float> &output, const float *min, u32 minStride, const float *max, u32 maxStride, u32 firstLane, u32 laneCount) const;
	};
}
