// CAABB: an axis-aligned box given by its minimum and maximum corners, with
// slab tests of a ray against it.
//
// - RayIntersect narrows the interval [0, ray length] to the part inside the
//   box: false on a miss, true with tEnter <= tExit on a hit.
// - RayTrace runs the same test and fills a hit record: the distance where the
//   ray enters the box, or where it leaves it when it starts inside (or on the
//   surface, heading in); the hit position; the outward normal of the face hit.
//
// A direction component of magnitude 1e-8 or below counts as parallel to its
// slab; the ray then hits only if its origin lies within the slab, bounds
// included. Directions need not be normalised: distances are in units of the
// direction's length.
//
// ExtendWithPoints grows a box over the corners of a strided point array (no
// points: the box is unchanged).
#pragma once

#include "kr_memoryviews.h"
#include "mt_vector.h"

namespace Flarewisp
{
	struct SRay
	{
		CFloat3		m_Origin;
		CFloat3		m_Direction;
		float		m_Length = 0.0f;
	};

	struct SRayHit
	{
		CFloat3		m_Position;
		CFloat3		m_Normal;
		float		m_Distance = 0.0f;
	};

	class CAABB
	{
	public:
		CFloat3		m_Min;
		CFloat3		m_Max;

		constexpr CAABB() = default;
		constexpr CAABB(const CFloat3 &min, const CFloat3 &max) : m_Min(min), m_Max(max) {}

		static bool	RayIntersect(const SRay &ray, const CAABB &box, float &tEnter, float &tExit);
		static bool	RayTrace(const CAABB &box, const SRay &ray, SRayHit &hit);

		// min(box minimum, points minimum) and max(box maximum, points maximum),
		// per component.
		static void	ExtendWithPoints(CAABB &box, const TStridedMemoryView<const CFloat3> &points);
	};
}
