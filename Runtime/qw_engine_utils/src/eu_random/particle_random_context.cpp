/*
 * Fills buffers with random integers or floats, drawing from per-lane states when the context has
 * lanes and otherwise from its generator, if it has one. On the lane path, _SelectLanes clips the
 * request, StepLanes advances the chosen states and writes raw integers straight into the output,
 * and the float fills convert those in place. The range overloads differ only in the component
 * count they hand to _FillRange. Although the fills are const, they write the advanced lane states
 * back, so a later fill continues each lane's sequence and the order of calls on the same lanes
 * matters.
 */
#include "eu_particle_random.h"

#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	namespace
	{
		QW_FORCEINLINE u32	LaneStep(u32 s)
		{
			// A linear congruential step modulo 2^32, relying on unsigned wrap: state 0 gives
			// 13737667 and state 1 gives 14593624. LaneStep4 must use the same two constants, or a
			// lane's values would depend on whether it fell in a group of four or in the tail.
			return s * 855957u + 13737667u;
		}

		QW_FORCEINLINE float	TopBitsToFloat12(u32 v)
		{
			// The top 23 bits become the mantissa under the exponent of 1.0, giving a float in [1,
			// 2): 0x80000000 becomes 0x3FC00000, which is 1.5. The high bits are used because the
			// low bits of a power-of-two congruential generator repeat after short periods.
			const u32	bits = (v >> 9) | 0x3F800000u;
			float		r;
			std::memcpy(&r, &bits, sizeof(r));
			return r;
		}

		// Four lane steps at once. SSE2 has no 32-bit low multiply: the even and
		// odd lanes go through the 32x32->64 multiply separately.
		QW_FORCEINLINE __m128i	LaneStep4(__m128i s)
		{
			const __m128i	a = _mm_set1_epi32(855957);
			const __m128i	even = _mm_mul_epu32(s, a);
			// The multiply reads only lanes 0 and 2, so the shift brings lanes 1 and 3 into those
			// places.
			const __m128i	odd = _mm_mul_epu32(_mm_srli_epi64(s, 32), a);
			// Keeps the low half of each 64-bit product, which equals the wrapped 32-bit product,
			// and interleaves the halves back into lane order 0, 1, 2, 3.
			const __m128i	lo = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
			return _mm_add_epi32(lo, _mm_set1_epi32(13737667));
		}

		// Steps `count` lanes from `lanes` k times each, writing the k results of
		// lane i at out[i*k ..]. Four lanes at a time for 1, 2 and 4 components,
		// whose outputs interleave with plain unpacks; the rest one lane at a time.
		void	StepLanes(u32 *lanes, u32 count, u32 k, u32 *out)
		{
			u32	i = 0;
			if (k == 1 || k == 2 || k == 4)
			{
				for (; i + 4 <= count; i += 4)
				{
					__m128i	s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + i));
					__m128i	r[4];
					for (u32 c = 0; c < k; ++c)
					{
						s = LaneStep4(s);
						r[c] = s;
					}
					// The index is widened before the multiply so that a large lane count cannot
					// wrap the offset.
					__m128i	*o = reinterpret_cast<__m128i*>(out + u64(i) * k);
					if (k == 1)
						_mm_storeu_si128(o, r[0]);
					else if (k == 2)
					{
						_mm_storeu_si128(o, _mm_unpacklo_epi32(r[0], r[1]));
						_mm_storeu_si128(o + 1, _mm_unpackhi_epi32(r[0], r[1]));
					}
					else
					{
						// A 4x4 transpose: r[c] holds component c of four lanes, while the output
						// wants the four components of one lane together. The first store is
						// therefore r[0] to r[3] of lane i.
						const __m128i	t0 = _mm_unpacklo_epi32(r[0], r[1]);
						const __m128i	t1 = _mm_unpacklo_epi32(r[2], r[3]);
						const __m128i	t2 = _mm_unpackhi_epi32(r[0], r[1]);
						const __m128i	t3 = _mm_unpackhi_epi32(r[2], r[3]);
						_mm_storeu_si128(o, _mm_unpacklo_epi64(t0, t1));
						_mm_storeu_si128(o + 1, _mm_unpackhi_epi64(t0, t1));
						_mm_storeu_si128(o + 2, _mm_unpacklo_epi64(t2, t3));
						_mm_storeu_si128(o + 3, _mm_unpackhi_epi64(t2, t3));
					}
					// After k steps s is the state each lane resumes from on the next fill.
					_mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + i), s);
				}
			}
			// Takes the last one to three lanes, or all of them for other component counts, with
			// the same results as the vector path.
			for (; i < count; ++i)
			{
				u32	s = lanes[i];
				u32	*o = out + u64(i) * k;
				for (u32 c = 0; c < k; ++c)
				{
					s = LaneStep(s);
					o[c] = s;
				}
				lanes[i] = s;
			}
		}

		// All components of a single bound equal (NaN never equals).
		bool	AllEqual(const float *v, u32 components)
		{
			for (u32 c = 1; c < components; ++c)
			{
				if (!(v[c] == v[0]))
					return false;
			}
			// A lone component counts as equal even when it is NaN, since there is nothing for it
			// to differ from.
			return v[0] == v[0] || components == 1;
		}
	}

	// Turns a lane request into the range that can be served; 0 and 0 ask for all lanes. With 10
	// lanes, a request for 4 from lane 8 is cut to 2. The outputs may be left unset on false, so
	// callers must test the result first.
	bool	CParticleRandomContext::_SelectLanes(u32 components, u32 outputCount, u32 firstLane, u32 laneCount, u32 &outFirst, u32 &outCount) const
	{
		if (firstLane == 0 && laneCount == 0)
			laneCount = m_LaneCount;
		if (components == 0 || firstLane >= m_LaneCount)
			return false;
		// Compared by subtraction because firstLane + laneCount could wrap; firstLane is already
		// known to be below m_LaneCount.
		if (laneCount > m_LaneCount - firstLane)
			laneCount = m_LaneCount - firstLane;
		// Only whole elements are written: 7 output values at 3 components make 2 elements and
		// leave the seventh value untouched.
		const u32	fit = outputCount / components;
		outFirst = firstLane;
		outCount = laneCount < fit ? laneCount : fit;
		return outCount != 0;
	}

	void	CParticleRandomContext::FillRandomU32(u32 components, const TMemoryView<u32> &output, u32 firstLane, u32 laneCount) const
	{
		// Without lanes the whole output is filled, and the component and lane arguments play no
		// part.
		if (!_HasLanes())
		{
			if (m_Generator != nullptr)
				m_Generator->FillRandomU32(output);
			return;
		}
		u32	first, count;
		if (_SelectLanes(components, output.Count(), firstLane, laneCount, first, count))
			StepLanes(m_LaneStates + first, count, components, output.Data());
	}

	void	CParticleRandomContext::FillRandomFloat(u32 components, const TMemoryView<float> &output, u32 firstLane, u32 laneCount) const
	{
		if (!_HasLanes())
		{
			if (m_Generator != nullptr)
				m_Generator->FillRandomFloat(output);
			return;
		}
		u32	first, count;
		if (!_SelectLanes(components, output.Count(), firstLane, laneCount, first, count))
			return;
		// The raw values go into the output itself, then turn into floats in place.
		u32			*raw = reinterpret_cast<u32*>(output.Data());
		StepLanes(m_LaneStates + first, count, components, raw);
		const u32	n = count * components;
		for (u32 i = 0; i < n; ++i)
		{
			// Subtracting 1 moves [1, 2) down to [0, 1).
			const float	f = TopBitsToFloat12(raw[i]) - 1.0f;
			std::memcpy(raw + i, &f, sizeof(f));
		}
	}

	void	CParticleRandomContext::_FillRange(u32 components, const TMemoryView<float> &output, const float *min, u32 minStride, const float *max, u32 maxStride, u32 firstLane, u32 laneCount) const
	{
		float		*out = output.Data();
		// A zero stride repeats one bound for all elements; a nonzero one advances by a packed
		// `components` floats per element.
		const u32	minStep = minStride != 0 ? components : 0;
		const u32	maxStep = maxStride != 0 ? components : 0;
		if (!_HasLanes())
		{
			if (m_Generator == nullptr)
				return;
			// One range shared by all elements and components is a single scalar range, which the
			// generator can apply itself.
			if (minStride == 0 && maxStride == 0 && AllEqual(min, components) && AllEqual(max, components))
			{
				m_Generator->FillRandomFloat(output, min[0], max[0]);
				return;
			}
			m_Generator->FillRandomFloat(output);
			const u32	n = output.Count();
			for (u32 i = 0; i < n; ++i)
			{
				// With 3 components, value 7 is component 1 of element 2.
				const u32	element = i / components;
				const u32	c = i % components;
				const float	lo = min[element * minStep + c];
				const float	hi = max[element * maxStep + c];
				out[i] = out[i] * (hi - lo) + lo;
			}
			return;
		}
		u32	first, count;
		if (!_SelectLanes(components, output.Count(), firstLane, laneCount, first, count))
			return;
		u32	*raw = reinterpret_cast<u32*>(out);
		StepLanes(m_LaneStates + first, count, components, raw);
		for (u32 e = 0; e < count; ++e)
		{
			const float	*lo = min + e * minStep;
			const float	*hi = max + e * maxStep;
			for (u32 c = 0; c < components; ++c)
			{
				const u32	i = e * components + c;
				const float	d = hi[c] - lo[c];
				// The random float v is in [1, 2), so lo - d + d * v equals lo + d * (v - 1) and
				// no separate subtraction is needed per value. For a range of 2 to 6, d is 4 and
				// base is -2, and v = 1.5 gives 4.
				const float	base = lo[c] - d;
				const float	scaled = d * TopBitsToFloat12(raw[i]);
				// out and raw are the same memory: the raw value has to be read before this store
				// replaces it.
				out[i] = base + scaled;
			}
		}
	}

	void	CParticleRandomContext::FillRandomRange(const TMemoryView<float> &output, const float *min, u32 minStride, const float *max, u32 maxStride, u32 firstLane, u32 laneCount) const
	{
		_FillRange(1, output, min, minStride, max, maxStride, firstLane, laneCount);
	}

	void	CParticleRandomContext::FillRandomRange(const TMemoryView<float> &output, const CFloat2 *min, u32 minStride, const CFloat2 *max, u32 maxStride, u32 firstLane, u32 laneCount) const
	{
		_FillRange(2, output, min->Data(), minStride, max->Data(), maxStride, firstLane, laneCount);
	}

	void	CParticleRandomContext::FillRandomRange(const TMemoryView<float> &output, const CFloat3 *min, u32 minStride, const CFloat3 *max, u32 maxStride, u32 firstLane, u32 laneCount) const
	{
		_FillRange(3, output, min->Data(), minStride, max->Data(), maxStride, firstLane, laneCount);
	}

	void	CParticleRandomContext::FillRandomRange(const TMemoryView<float> &output, const CFloat4 *min, u32 minStride, const CFloat4 *max, u32 maxStride, u32 firstLane, u32 laneCount) const
	{
		_FillRange(4, output, min->Data(), minStride, max->Data(), maxStride, firstLane, laneCount);
	}
}
