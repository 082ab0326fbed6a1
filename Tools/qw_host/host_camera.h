// The host's camera: a perspective view from a position towards a point, as
// the matrices a view of the particle scene and the rasteriser take (row
// vectors, see mt_matrix.h).
//
// World space is right-handed with y up. The view looks down its -z axis with
// +y up on screen (world +y, or world -z when looking straight up or down).
// The projection maps view depths `kNear` to `kFar` to clip depths 0 to 1
// (z / w), which is the rasteriser's visible range.
#pragma once

#include "mt_matrix.h"

namespace QwHost
{
	using namespace Flarewisp;

	struct SCamera
	{
		static constexpr float	kNear = 0.1f;
		static constexpr float	kFar = 1000.0f;

		CFloat4x4	m_ViewToWorld;		// rows 0 to 2: the view's x, y and z axes in world space; row 3 its position
		CFloat4x4	m_WorldToView;
		CFloat4x4	m_Projection;		// view to clip
		CFloat4x4	m_ViewProj;			// world to clip: m_WorldToView then m_Projection
	};

	// False (and `out` unchanged) when `position` and `target` are too close to
	// give a direction, the vertical field of view is not within (0, 180)
	// degrees, or a side of the viewport is 0.
	bool	BuildCamera(const CFloat3 &position, const CFloat3 &target, float fovYDegrees, u32 width, u32 height, SCamera &out);

	// a then b, for row vectors: v * (a * b) == (v * a) * b.
	CFloat4x4	Multiply(const CFloat4x4 &a, const CFloat4x4 &b);
}
