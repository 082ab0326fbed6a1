// Frustum tests and set-up.
#include "ge_frustum.h"

#include <math.h>

namespace Flarewisp
{
	namespace
	{
		// Positive on the side the tests count as inside. It is a true distance only if the
		// plane's normal has unit length.
		QW_FORCEINLINE float	Distance(const CFloat4 &plane, const CFloat3 &c)
		{
			return ((plane[0] * c[0] + plane[1] * c[1]) + plane[2] * c[2]) + plane[3];
		}

		// How far the box extends from its centre along the plane's normal. Normal (0.6, 0.8, 0)
		// and half-size (1, 2, 5) give 0.6 + 1.6 = 2.2.
		QW_FORCEINLINE float	Reach(const CFloat4 &plane, const CFloat3 &extent)
		{
			return (fabsf(plane[0]) * extent[0] + fabsf(plane[1]) * extent[1]) + fabsf(plane[2]) * extent[2];
		}

		// Shifting a u32 by 32 or more is undefined, so planes beyond the mask's bits count as not
		// tested.
		QW_FORCEINLINE bool	Tested(u32 mask, u32 plane) { return plane < 32 && ((mask >> plane) & 1) != 0; }

		void	CentreExtent(const CAABB &box, CFloat3 &c, CFloat3 &e)
		{
			for (u32 k = 0; k < 3; ++k)
			{
				c[k] = (box.m_Min[k] + box.m_Max[k]) * 0.5f;
				e[k] = box.m_Max[k] - c[k];
			}
		}

		CFloat4	Normalised(const CFloat4 &p)
		{
			const float	length = sqrtf((p[0] * p[0] + p[1] * p[1]) + p[2] * p[2]);
			// A plane without a direction becomes one at infinite distance, which rejects no
			// finite point, instead of dividing by zero.
			if (length == 0.0f)
				return CFloat4(1.0f, 1.0f, 1.0f, __builtin_inff());
			const float	r = 1.0f / length;
			return CFloat4(p[0] * r, p[1] * r, p[2] * r, p[3] * r);
		}
	}

	// With radius 2, a distance of -3 is outside, 1 intersects and 2 is inside. Planes are tested
	// one by one, so a sphere beyond a corner may still count as intersecting.
	u32	CFrustum::ClassifySphere(const CFrustum &frustum, const CFloat3 &centre, float radius, u32 planeMask)
	{
		bool	straddled = false;
		for (u32 i = 0; i < frustum.m_PlaneCount; ++i)
		{
			if (!Tested(planeMask, i))
				continue;
			const float	d = Distance(frustum.m_Planes[i], centre);
			if (d + radius < 0.0f)
				return Outside;
			straddled |= d - radius < 0.0f;
		}
		return straddled ? Intersects : Inside;
	}

	u32	CFrustum::ClassifySphere(const CFrustum &frustum, const CFloat4 &sphere, u32 planeMask)
	{
		return ClassifySphere(frustum, sphere.xyz(), sphere[3], planeMask);
	}

	u32	CFrustum::ClassifyBox(const CFrustum &frustum, const CAABB &box, u32 planeMask)
	{
		CFloat3	c, e;
		CentreExtent(box, c, e);
		u32		noted = 0;
		for (u32 i = 0; i < frustum.m_PlaneCount; ++i)
		{
			if (!Tested(planeMask, i))
				continue;
			const float	d = Distance(frustum.m_Planes[i], c);
			const float	rho = Reach(frustum.m_Planes[i], e);
			if (d + rho < 0.0f)
				return Outside;
			// One bit per plane that cuts the box.
			if (d - rho < 0.0f)
				noted |= 1u << i;
		}
		u32	result = Intersects;
		if (noted == 0)
			result |= InsideBit;
		// Needs exactly the first six planes to cut the box, so masking one of them out prevents
		// this bit.
		if (noted == 0x3F)
			result |= StraddlesAllBit;
		return result;
	}

	// Asks the question from the box's side by swapping the two bits: a box inside the frustum is
	// reported as straddling, and a box cut by all six planes as containing the frustum.
	u32	CFrustum::ClassifyInBox(const CAABB &box, const CFrustum &frustum, u32 planeMask)
	{
		const u32	r = ClassifyBox(frustum, box, planeMask);
		const u32	inside = InsideBit, straddles = StraddlesAllBit;
		return (r & ~(inside | straddles)) | ((r & inside) != 0 ? straddles : 0u) | ((r & straddles) != 0 ? inside : 0u);
	}

	// A point lying exactly on a tested plane is not contained.
	bool	CFrustum::ContainsPoint(const CFrustum &frustum, const CFloat3 &point, u32 planeMask)
	{
		for (u32 i = 0; i < frustum.m_PlaneCount; ++i)
		{
			if (Tested(planeMask, i) && Distance(frustum.m_Planes[i], point) <= 0.0f)
				return false;
		}
		return true;
	}

	bool	CFrustum::ContainsPoint(const CFrustum &frustum, const CFloat4 &point, u32 planeMask)
	{
		return ContainsPoint(frustum, point.xyz(), planeMask);
	}

	// A sphere that just touches a plane from outside is rejected here, whereas ClassifySphere
	// reports it as intersecting.
	bool	CFrustum::TouchesSphere(const CFrustum &frustum, const CFloat3 &centre, float radius, u32 planeMask)
	{
		for (u32 i = 0; i < frustum.m_PlaneCount; ++i)
		{
			if (Tested(planeMask, i) && Distance(frustum.m_Planes[i], centre) <= -radius)
				return false;
		}
		return true;
	}

	bool	CFrustum::TouchesSphere(const CFrustum &frustum, const CFloat4 &sphere, u32 planeMask)
	{
		return TouchesSphere(frustum, sphere.xyz(), sphere[3], planeMask);
	}

	// Rejects by the same test as ClassifyBox, so a box that just touches a plane still passes.
	bool	CFrustum::TouchesBox(const CFrustum &frustum, const CAABB &box, u32 planeMask)
	{
		CFloat3	c, e;
		CentreExtent(box, c, e);
		for (u32 i = 0; i < frustum.m_PlaneCount; ++i)
		{
			if (Tested(planeMask, i) && Distance(frustum.m_Planes[i], c) + Reach(frustum.m_Planes[i], e) < 0.0f)
				return false;
		}
		return true;
	}

	bool	CFrustum::TouchesBox(const CFrustum &frustum, const CFloat3 &min, const CFloat3 &max, u32 planeMask)
	{
		return TouchesBox(frustum, CAABB(min, max), planeMask);
	}

	// Writes the low and high plane of each axis in turn. For x from -1 to 3, inward, they are (1,
	// 0, 0, 1) and (-1, 0, 0, 3): x = 0 gives 1 and 3, x = 4 gives -1 on the high plane. Outward
	// flips all signs.
	bool	CFrustum::SetFromBox(TMemoryView<CFloat4> planes, const CAABB &box, bool inward)
	{
		if (planes.Data() == nullptr || planes.Count() < 6)
			return false;
		const float	s = inward ? 1.0f : -1.0f;
		for (u32 k = 0; k < 3; ++k)
		{
			CFloat4	low(0.0f), high(0.0f);
			low[k] = s;
			low[3] = -s * box.m_Min[k];
			high[k] = -s;
			high[3] = s * box.m_Max[k];
			planes[2 * k] = low;
			planes[2 * k + 1] = high;
		}
		return true;
	}

	bool	CFrustum::SetFromMatrix(TMemoryView<CFloat4> planes, const CFloat4x4 &m, const CFloat3 &lo, const CFloat3 &hi)
	{
		if (planes.Data() == nullptr || planes.Count() < 6)
			return false;
		// Points multiply the matrix as row vectors, so component k of the result is the point's
		// dot product with column k, and w uses column 3.
		const CFloat4	c3(m[0][3], m[1][3], m[2][3], m[3][3]);
		for (u32 k = 0; k < 3; ++k)
		{
			const CFloat4	ck(m[0][k], m[1][k], m[2][k], m[3][k]);
			// States that component k is at least lo times w, and the next line that it is at most
			// hi times w, which avoids dividing by w. With lo = -1 the plane is ck + c3.
			planes[2 * k] = Normalised(ck - c3 * lo[k]);
			planes[2 * k + 1] = Normalised(c3 * hi[k] - ck);
		}
		return true;
	}

	void	CFrustum::SetFromBox(const CAABB &box, bool inward)
	{
		SetFromBox(TMemoryView<CFloat4>(m_Planes, kMaxPlanes), box, inward);
		// Planes stored earlier beyond the sixth are ignored from here on, since the tests stop at
		// this count.
		m_PlaneCount = 6;
	}

	void	CFrustum::SetFromMatrix(const CFloat4x4 &matrix, const CFloat3 &lo, const CFloat3 &hi)
	{
		SetFromMatrix(TMemoryView<CFloat4>(m_Planes, kMaxPlanes), matrix, lo, hi);
		m_PlaneCount = 6;
	}
}
