// Ray packets: bounds over four-lane minimum and maximum, slicing.
#include "ge_ray_packet.h"

#include <float.h>

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace
	{
		// An absent optional view stays absent, so every view of a packet can be cut with the same
		// range.
		template<typename T>
		TMemoryView<const T>	SliceView(const TMemoryView<const T> &view, u32 first, u32 count)
		{
			return view.Data() != nullptr && view.Count() != 0 ? view.Slice(first, count) : TMemoryView<const T>();
		}

		// Offsetting a null pointer would make a missing output look present to later null checks.
		template<typename T>
		T	*Advance(T *p, u32 first) { return p != nullptr ? p + first : nullptr; }
	}

	// Inverted on purpose: the minimum is above the maximum on each axis, so the first point
	// merged in by minimum and maximum replaces both.
	CAABB	SSweptPointsBounds::EmptyBounds()
	{
		return CAABB(CFloat3(FLT_MAX), CFloat3(-FLT_MAX));
	}

	// Encloses both ends of each ray, the length being the fourth component of the direction.
	// Origin (1, 0, 0) with direction (0, 0, -1) and length 5 ends at (1, 0, -5), so z runs from
	// -5 to 0. Rays with a zero mask entry are skipped.
	CAABB	SSweptPointsBounds::ComputeBounds(TMemoryView<const CFloat4> origins, TMemoryView<const CFloat4> directions, TMemoryView<const u32> mask)
	{
		// The shortest of the views given sets the count, so none is read past its end.
		u32	n = origins.Count() < directions.Count() ? origins.Count() : directions.Count();
		const bool	masked = mask.Data() != nullptr && mask.Count() != 0;
		if (masked && mask.Count() < n)
			n = mask.Count();
		if (origins.Data() == nullptr || n == 0)
			return EmptyBounds();

		const __m128	zero = _mm_setzero_ps();
		__m128	lo = _mm_set1_ps(__builtin_inff());
		__m128	hi = _mm_set1_ps(-__builtin_inff());
		bool	any = false;
		for (u32 i = 0; i < n; ++i)
		{
			if (masked && mask[i] == 0)
				continue;
			const __m128	o = _mm_loadu_ps(origins[i].Data());
			const __m128	d = _mm_loadu_ps(directions[i].Data());
			// The step below tests the direction for zero, not the product, because zero times
			// infinity is NaN and would spoil the bounds.
			const __m128	w = _mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 3, 3, 3));
			// A zero direction component adds nothing, even over an infinite length.
			const __m128	step = _mm_andnot_ps(_mm_cmpeq_ps(d, zero), _mm_mul_ps(d, w));
			const __m128	e = _mm_add_ps(o, step);
			// Direction components can have either sign, so each end may supply a minimum or a
			// maximum.
			lo = _mm_min_ps(_mm_min_ps(lo, o), e);
			hi = _mm_max_ps(_mm_max_ps(hi, o), e);
			any = true;
		}
		// With all rays masked out, the infinite starting values would otherwise leak into the
		// result.
		if (!any)
			return EmptyBounds();
		QW_ALIGN(16) float	l[4], h[4];
		_mm_store_ps(l, lo);
		_mm_store_ps(h, hi);
		// The fourth lane mixes origin and length terms and is dropped.
		return CAABB(CFloat3(l[0], l[1], l[2]), CFloat3(h[0], h[1], h[2]));
	}

	void	SSweptPointsBounds::Build(TMemoryView<const CFloat4> origins, TMemoryView<const CFloat4> directions, TMemoryView<const u32> mask)
	{
		Setup(ComputeBounds(origins, directions, mask), origins, directions, mask);
	}

	// Radii are cleared here, so a packet that needs them must set them after Setup() or Build().
	void	SSweptPointsBounds::Setup(const CAABB &bounds, TMemoryView<const CFloat4> origins, TMemoryView<const CFloat4> directions, TMemoryView<const u32> mask)
	{
		m_Bounds = bounds;
		m_Origins = origins;
		m_Directions = directions;
		m_Radii = TMemoryView<const float>();
		m_Mask = mask;
	}

	// The range is relative to the current views, so slices add up: (8, 4) followed by (2, 2)
	// leaves rays 10 and 11. Without recomputing, the packet keeps its former, wider bounds.
	void	SSweptPointsBounds::Slice(u32 first, u32 count, bool recomputeBounds)
	{
		m_Origins = SliceView(m_Origins, first, count);
		m_Directions = SliceView(m_Directions, first, count);
		m_Radii = SliceView(m_Radii, first, count);
		m_Mask = SliceView(m_Mask, first, count);
		if (recomputeBounds)
			m_Bounds = ComputeBounds(m_Origins, m_Directions, m_Mask);
	}

	// Has to be given the same range as the packet, so that result i still belongs to ray i.
	void	SSweptPointsResults::Slice(u32 first, u32 count)
	{
		m_Count = count;
		m_Distances += first;		// required: always present
		m_Positions = Advance(m_Positions, first);
		m_Normals = Advance(m_Normals, first);
		m_PCoords = Advance(m_PCoords, first);
		m_FirstTags = Advance(m_FirstTags, first);
		m_SecondTags = Advance(m_SecondTags, first);
		m_LeafVisits = Advance(m_LeafVisits, first);
	}

	bool	SSweptPointsResults::IsAligned() const
	{
		// Or-ing the addresses tests them all at once: a low bit set in one stays set in the
		// result. Null outputs add no bits and pass. m_PCoords and m_LeafVisits are not part of
		// the test.
		const ureg	bits = reinterpret_cast<ureg>(m_Distances) | reinterpret_cast<ureg>(m_Positions) | reinterpret_cast<ureg>(m_Normals) |
						   reinterpret_cast<ureg>(m_FirstTags) | reinterpret_cast<ureg>(m_SecondTags);
		return m_Distances != nullptr && (bits & 15) == 0;
	}
}
