#include "mt_aabb.h"
#include "mt_array_bounds.h"

namespace Flarewisp
{
	namespace
	{
		constexpr float kParallelEpsilon = 1e-8f;
	}

	bool CAABB::RayIntersect(const SRay &ray, const CAABB &box, float &tEnter, float &tExit)
	{
		float enter = 0.0f;
		float exit = ray.m_Length;
		tEnter = enter;
		tExit = exit;
		for (u32 axis = 0; axis < 3; ++axis)
		{
			const float origin = ray.m_Origin[axis];
			const float direction = ray.m_Direction[axis];
			if (VectorBits::Abs(direction) > kParallelEpsilon)
			{
				const float inv = 1.0f / direction;
				const float t1 = (box.m_Min[axis] - origin) * inv;
				const float t2 = (box.m_Max[axis] - origin) * inv;
				const float tNear = (inv >= 0.0f) ? t1 : t2;
				const float tFar = (inv >= 0.0f) ? t2 : t1;
				if (tFar < enter || tNear > exit)
					return false;
				enter = (tNear > enter) ? tNear : enter;
				exit = (tFar < exit) ? tFar : exit;
			}
			else if (origin < box.m_Min[axis] || origin > box.m_Max[axis])
				return false;
		}
		tEnter = enter;
		tExit = exit;
		return true;
	}

	bool CAABB::RayTrace(const CAABB &box, const SRay &ray, SRayHit &hit)
	{
		float enter = 0.0f;
		float exit = 0.0f;
		if (!RayIntersect(ray, box, enter, exit))
			return false;

		// The interval starts at 0, so an enter value of 0 means the origin is already in the box:
		// report where the ray leaves it.
		const float distance = (enter > 0.0f) ? enter : exit;
		hit.m_Distance = distance;
		hit.m_Position = ray.m_Origin + ray.m_Direction * distance;

		// The face is the axis on which the hit lies furthest out, measured from the box centre
		// in units of the box's extent, so boxes away from the origin get the right face too.
		// A flat axis (zero extent) is the face whenever the ray crosses it, facing the ray.
		CFloat3 relative;
		for (u32 axis = 0; axis < 3; ++axis)
		{
			const float extent = box.m_Max[axis] - box.m_Min[axis];
			const float centre = (box.m_Min[axis] + box.m_Max[axis]) * 0.5f;
			const float offset = hit.m_Position[axis] - centre;
			if (extent != 0.0f)
				relative[axis] = offset / extent;
			else if (VectorBits::Abs(ray.m_Direction[axis]) > kParallelEpsilon)
				relative[axis] = (ray.m_Direction[axis] > 0.0f) ? -kFloatInfinity : kFloatInfinity;
			else
				relative[axis] = 0.0f;
		}
		const CFloat3 magnitude(VectorBits::Abs(relative[0]), VectorBits::Abs(relative[1]), VectorBits::Abs(relative[2]));
		const u32 face = magnitude.HighestAxis();
		hit.m_Normal = CFloat3();
		hit.m_Normal[face] = (relative[face] >= 0.0f) ? 1.0f : -1.0f;
		return true;
	}

	void CAABB::ExtendWithPoints(CAABB &box, const TStridedMemoryView<const CFloat3> &points)
	{
		if (points.Data() == nullptr || points.Count() == 0)
			return;
		CFloat4 lo, hi;
		SIMD::AABBFromPointsStrided(points.Data(), points.Stride(), points.Count(), lo, hi);
		for (u32 k = 0; k < 3; ++k)
		{
			box.m_Min[k] = lo[k] < box.m_Min[k] ? lo[k] : box.m_Min[k];
			box.m_Max[k] = hi[k] > box.m_Max[k] ? hi[k] : box.m_Max[k];
		}
	}
}
