// The instance-side placement helper.
#include "ps_updaters_transforms_instance.h"
#include "ps_updaters_transforms_storage.h"
#include "ps_effect_instance_data.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// The radian-to-degree factor the angles have always been given back with.
		constexpr float	kRadiansToDegrees = 57.295776f;
	}

	CFloat3	CBasicTransformsInstanceHelper::EulerDegreesFromQuaternion(const CQuaternion &q)
	{
		const float	x = q.x(), y = q.y(), z = q.z(), w = q.w();
		float	s = -2.0f * (x * z - y * w);
		// Rounding can push a unit quaternion's value slightly past 1, where asin gives NaN. The
		// clamp turns that into exactly 90 degrees.
		s = s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s);
		const float	first = std::atan2(2.0f * (y * z + x * w), -x * x - y * y + z * z + w * w);
		// asin covers only -90 to 90, so larger turns come back in an equal form: 100 degrees
		// about y returns as 180, 80, 180. It also needs a unit quaternion, while the two atan2
		// calls do not depend on the length.
		const float	second = std::asin(s);
		const float	third = std::atan2(2.0f * (x * y + z * w), x * x - y * y - z * z + w * w);
		return CFloat3(first * kRadiansToDegrees, second * kRadiansToDegrees, third * kRadiansToDegrees);
	}

	// Every setter ends here. The hook sees the candidate while m_Transforms still holds the old
	// matrix, and a refusal leaves that unchanged.
	bool	CBasicTransformsInstanceHelper::_Propose(const CFloat4x4 &candidate)
	{
		if (!_OnTransformsChanged(candidate))
			return false;
		m_Transforms = candidate;
		return true;
	}

	bool	CBasicTransformsInstanceHelper::SetTransforms(const CFloat4x4 &transforms)
	{
		return _Propose(transforms);
	}

	bool	CBasicTransformsInstanceHelper::SetPosition(const CFloat3 &position)
	{
		CFloat4x4	candidate = m_Transforms;
		// Row 3 holds the translation; rotation and scale in the other rows are kept.
		candidate[3] = CFloat4(position.x(), position.y(), position.z(), 1.0f);
		return _Propose(candidate);
	}

	bool	CBasicTransformsInstanceHelper::SetOrientation(const CQuaternion &orientation)
	{
		// WriteRotationRows expects unit length: (0, 0, 0, 2) is scaled by 0.5 to the identity.
		// The argument must not be all zero, as its length is the divisor.
		const float	inv = 1.0f / std::sqrt(orientation.x() * orientation.x() + orientation.y() * orientation.y() + orientation.z() * orientation.z() + orientation.w() * orientation.w());
		CFloat4x4	candidate = m_Transforms;
		// Replaces rows 0 to 2 completely, so a scale held in them is lost; the position in row 3
		// stays.
		CBasicTransformsStorageHelper::WriteRotationRows(CQuaternion(orientation.x() * inv, orientation.y() * inv, orientation.z() * inv, orientation.w() * inv), candidate);
		candidate[3].w() = 1.0f;
		return _Propose(candidate);
	}

	bool	CBasicTransformsInstanceHelper::SetEulerAngles(const CFloat3 &degrees)
	{
		CFloat4x4	candidate = m_Transforms;
		// No scaling to unit length is needed here, since QuaternionFromDegrees does it.
		CBasicTransformsStorageHelper::WriteRotationRows(CBasicTransformsStorageHelper::QuaternionFromDegrees(degrees), candidate);
		return _Propose(candidate);
	}

	CQuaternion	CBasicTransformsInstanceHelper::GetOrientation() const
	{
		CQuaternion	rotation;
		CFloat3		scale;
		// The scale is split off so that it does not distort the rotation, and is then dropped.
		CEffectInstanceData::DecomposeTransform(m_Transforms, rotation, scale);
		return rotation;
	}

	void	CBasicTransformsInstanceHelper::GetEulerAngles(CFloat3 &outDegrees) const
	{
		outDegrees = EulerDegreesFromQuaternion(GetOrientation());
	}
}
