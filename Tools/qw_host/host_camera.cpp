#include "host_camera.h"

#include <cmath>

namespace QwHost
{
	CFloat4x4	Multiply(const CFloat4x4 &a, const CFloat4x4 &b)
	{
		CFloat4x4	m;
		for (u32 r = 0; r < 4; ++r)
			m[r] = ((b[0] * a[r][0] + b[1] * a[r][1]) + b[2] * a[r][2]) + b[3] * a[r][3];
		return m;
	}

	bool	BuildCamera(const CFloat3 &position, const CFloat3 &target, float fovYDegrees, u32 width, u32 height, SCamera &out)
	{
		const CFloat3	toTarget = target - position;
		if (!(toTarget.LengthSquared() > 1.0e-12f) || !std::isfinite(toTarget.LengthSquared()) ||
			!(fovYDegrees > 0.0f && fovYDegrees < 180.0f) || width == 0 || height == 0)
			return false;

		const CFloat3	back = -toTarget.Normalized();
		// World +y is up unless the view looks along it; then world -z is, as
		// when turning the head from looking ahead to looking down.
		const CFloat3	up = std::fabs(back.y()) > 0.9999f ? CFloat3(0.0f, 0.0f, back.y() > 0.0f ? -1.0f : 1.0f) : CFloat3(0.0f, 1.0f, 0.0f);
		const CFloat3	right = Cross(up, back).Normalized();
		const CFloat3	trueUp = Cross(back, right);

		SCamera	camera;
		camera.m_ViewToWorld[0] = CFloat4(right, 0.0f);
		camera.m_ViewToWorld[1] = CFloat4(trueUp, 0.0f);
		camera.m_ViewToWorld[2] = CFloat4(back, 0.0f);
		camera.m_ViewToWorld[3] = CFloat4(position, 1.0f);

		// The inverse of a rotation and a translation: the axes as columns, and
		// the position brought back along them.
		for (u32 r = 0; r < 3; ++r)
			camera.m_WorldToView[r] = CFloat4(right[r], trueUp[r], back[r], 0.0f);
		camera.m_WorldToView[3] = CFloat4(-Dot(position, right), -Dot(position, trueUp), -Dot(position, back), 1.0f);

		// x and y scaled by the focal length, w the distance in front of the
		// view (-z), and z / w running from 0 at kNear to 1 at kFar.
		const float	focal = 1.0f / std::tan(0.5f * fovYDegrees * 3.14159265358979f / 180.0f);
		const float	aspect = float(width) / float(height);
		const float	n = SCamera::kNear;
		const float	f = SCamera::kFar;
		camera.m_Projection = CFloat4x4(0.0f);
		camera.m_Projection[0][0] = focal / aspect;
		camera.m_Projection[1][1] = focal;
		camera.m_Projection[2][2] = f / (n - f);
		camera.m_Projection[2][3] = -1.0f;
		camera.m_Projection[3][2] = n * f / (n - f);

		camera.m_ViewProj = Multiply(camera.m_WorldToView, camera.m_Projection);
		out = camera;
		return true;
	}
}
