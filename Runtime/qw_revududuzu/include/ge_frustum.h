// CFrustum: a convex volume of planes, and its point, sphere and box tests.
//
// A plane is (normal xyz, offset w); a point p is inside it when n.p + w > 0,
// and inside the frustum when inside every tested plane. Every test takes a
// plane mask: bit i enables plane i (a mask of 0 tests nothing: everything is
// inside). A view frustum has six planes, set from a box or from a
// view-projection matrix.
//
// Classification codes: 0 outside; otherwise 2, plus 4 when inside every
// tested plane, plus (boxes) 16 when the box straddles all six planes.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "mt_matrix.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CFrustum
	{
	public:
		static constexpr u32	kMaxPlanes = 6;

		enum EClassification : u32
		{
			Outside = 0,
			Intersects = 2,
			InsideBit = 4,
			Inside = 6,
			StraddlesAllBit = 16,
		};

		u32		m_PlaneCount = 0;
		CFloat4	m_Planes[kMaxPlanes];

		TMemoryView<const CFloat4>	Planes() const { return TMemoryView<const CFloat4>(m_Planes, m_PlaneCount); }

		// sphere: centre xyz, radius w.
		static u32	ClassifySphere(const CFrustum &frustum, const CFloat4 &sphere, u32 planeMask);
		static u32	ClassifySphere(const CFrustum &frustum, const CFloat3 &centre, float radius, u32 planeMask);
		static u32	ClassifyBox(const CFrustum &frustum, const CAABB &box, u32 planeMask);
		// ClassifyBox with its bits 4 and 16 exchanged.
		static u32	ClassifyInBox(const CAABB &box, const CFrustum &frustum, u32 planeMask);
		static bool	ContainsPoint(const CFrustum &frustum, const CFloat3 &point, u32 planeMask);
		static bool	ContainsPoint(const CFrustum &frustum, const CFloat4 &point, u32 planeMask);		// xyz
		// False when the sphere (box) lies wholly outside one tested plane; a
		// sphere exactly touching a plane from outside does not touch.
		static bool	TouchesSphere(const CFrustum &frustum, const CFloat4 &sphere, u32 planeMask);
		static bool	TouchesSphere(const CFrustum &frustum, const CFloat3 &centre, float radius, u32 planeMask);
		static bool	TouchesBox(const CFrustum &frustum, const CAABB &box, u32 planeMask);
		static bool	TouchesBox(const CFrustum &frustum, const CFloat3 &min, const CFloat3 &max, u32 planeMask);

		// Six planes, in the order min x, max x, min y, max y, min z, max z;
		// inward: the positive side is inside the box. False (nothing written)
		// when the view holds fewer than six planes.
		static bool	SetFromBox(TMemoryView<CFloat4> planes, const CAABB &box, bool inward);
		// Six planes from a view-projection matrix (row vectors) and the clip
		// ranges lo..hi per axis: columns c_k - lo_k c3 and hi_k c3 - c_k, in the
		// order x low, x high, y low, y high, z low, z high, normalised; a plane
		// without a direction becomes (1, 1, 1, +inf), which holds every point.
		static bool	SetFromMatrix(TMemoryView<CFloat4> planes, const CFloat4x4 &matrix, const CFloat3 &lo, const CFloat3 &hi);

		// The same into this frustum (six planes).
		void	SetFromBox(const CAABB &box, bool inward);
		void	SetFromMatrix(const CFloat4x4 &matrix, const CFloat3 &lo, const CFloat3 &hi);
	};
}
