// Ray packets: the request of every batched ray or sphere-sweep query (one
// ray per particle: origins swept along directions over lengths, optionally
// with radii and an enable mask) and the record that receives the answers.
//
// Both are plain values over caller-owned arrays: callers keep them on the
// stack and slice them into batches without copying the arrays.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	struct SSweptPointsBounds
	{
		CAABB						m_Bounds;		// every enabled ray, origin to end point
		TMemoryView<const CFloat4>	m_Origins;		// xyz; the count is the ray count
		TMemoryView<const CFloat4>	m_Directions;	// xyz unit direction, w length (0: skipped by traces)
		TMemoryView<const float>	m_Radii;		// sweep radius per ray; empty for plain rays
		TMemoryView<const u32>		m_Mask;			// 0 disables a ray; empty enables all

		// Sets the views (no radii) and computes the bounds.
		void	Build(TMemoryView<const CFloat4> origins, TMemoryView<const CFloat4> directions, TMemoryView<const u32> mask);
		// The same with bounds the caller already has.
		void	Setup(const CAABB &bounds, TMemoryView<const CFloat4> origins, TMemoryView<const CFloat4> directions, TMemoryView<const u32> mask);
		// Narrows to rays [first, first + count) (clamped to each view); views
		// that are empty stay empty. The bounds are recomputed when asked.
		void	Slice(u32 first, u32 count, bool recomputeBounds);

		// The box over origin and origin + direction x length of every enabled
		// ray (a zero direction component adds 0 whatever the length, so an
		// infinite axis-aligned ray stays finite on the other axes). Rays run up
		// to the shorter of the origin and direction views (and the mask, when
		// given). No enabled ray: minimum FLT_MAX, maximum -FLT_MAX.
		static CAABB	ComputeBounds(TMemoryView<const CFloat4> origins, TMemoryView<const CFloat4> directions, TMemoryView<const u32> mask);
		static CAABB	EmptyBounds();
	};

	struct SSweptPointsResults
	{
		u32		m_Count = 0;
		float	*m_Distances = nullptr;		// required; in: maximum distance, out: hit distance
		CFloat4	*m_Positions = nullptr;		// the rest optional (null)
		CFloat4	*m_Normals = nullptr;
		CUint4	*m_PCoords = nullptr;		// 16 bytes per ray: the hit's parametric coordinates
		u64		*m_FirstTags = nullptr;
		u64		*m_SecondTags = nullptr;
		s32		*m_LeafVisits = nullptr;

		// Narrows to rays [first, first + count): every present array advances.
		void	Slice(u32 first, u32 count);
		// Distances present, and distances, positions, normals and both tag
		// arrays 16-byte aligned.
		bool	IsAligned() const;
	};
}
