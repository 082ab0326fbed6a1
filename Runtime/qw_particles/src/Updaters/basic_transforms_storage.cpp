// The placement part of anim-track and shape descriptors.
#include "ps_updaters_transforms_storage.h"
#include "ps_updaters_transforms_instance.h"
#include "ps_effect_instance_data.h"

#include "ge_coordinate_frame.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// The degree-to-radian factor the stored angles have always been converted with.
		constexpr float	kDegreesToRadians = 0.017453294f;
		// In degrees: RebuildOrientation compares it with the angles before they are converted.
		constexpr float	kTinyAngle = 1e-8f;
	}

	CQuaternion	CBasicTransformsStorageHelper::QuaternionFromDegrees(const CFloat3 &degrees)
	{
		float	s[3];
		float	c[3];
		for (u32 i = 0; i < 3; ++i)
		{
			const float	radians = degrees[i] * kDegreesToRadians;
			// Quaternions are built from half angles. For (0, 0, 90) the half angle is 45 degrees,
			// and the result is z = w = 0.7071 with x = y = 0.
			const float	half = radians * 0.5f;
			s[i] = std::sin(half);
			c[i] = std::cos(half);
		}
		const float	sx = s[0], cx = c[0], sy = s[1], cy = c[1], sz = s[2], cz = c[2];
		const float	x = sx * cy * cz - cx * sy * sz;
		const float	y = cx * sy * cz + sx * cy * sz;
		const float	z = cx * cy * sz - sx * sy * cz;
		const float	w = cx * cy * cz + sx * sy * sz;
		const float	length = std::sqrt(x * x + y * y + z * z + w * w);
		// Written as a negated comparison so that a NaN length is caught along with 0; both return
		// without the division.
		if (!(length > 0.0f))
			return CQuaternion(x, y, z, w);
		const float	inv = 1.0f / length;
		return CQuaternion(x * inv, y * inv, z * inv, w * inv);
	}

	// Works from m_Position and m_Quaternion alone. After a change to m_Orientation the quaternion
	// must be rebuilt first, or the matrix keeps the old turn. All four rows are written, without
	// any scale.
	void	CBasicTransformsStorageHelper::BuildTransforms(CFloat4x4 &outMatrix)
	{
		const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
		const CFloat3			p = CCoordinateFrame::TransposeVector(ECoordinateFrame(0), global, m_Position);
		WriteRotationRows(CCoordinateFrame::TransposeQuaternion(ECoordinateFrame(0), global, m_Quaternion), outMatrix);
		outMatrix[3] = CFloat4(p.x(), p.y(), p.z(), 1.0f);
	}

	// Expects a unit quaternion and leaves row 3 to the caller. For 90 degrees about z, row 0
	// becomes (0, 1, 0): the x axis turned onto y.
	void	CBasicTransformsStorageHelper::WriteRotationRows(const CQuaternion &q, CFloat4x4 &outMatrix)
	{
		const float	x = q.x(), y = q.y(), z = q.z(), w = q.w();
		outMatrix[0] = CFloat4(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f);
		outMatrix[1] = CFloat4(2.0f * (x * y - z * w), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + x * w), 0.0f);
		outMatrix[2] = CFloat4(2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (x * x + y * y), 0.0f);
	}

	bool	CBasicTransformsStorageHelper::RebuildOrientation()
	{
		for (u32 i = 0; i < 3; ++i)
		{
			// Angles this small, such as 5e-9, are stored back as an exact 0, which also removes a
			// negative zero.
			if (std::fabs(m_Orientation[i]) < kTinyAngle)
				m_Orientation[i] = 0.0f;
		}
		m_Quaternion = QuaternionFromDegrees(m_Orientation);
		BuildTransforms(m_Transforms);
		return true;
	}

	// For a changed position or quaternion. Edited angles are not picked up here; that takes
	// RebuildOrientation.
	bool	CBasicTransformsStorageHelper::RebuildTransforms()
	{
		BuildTransforms(m_Transforms);
		return true;
	}

	void	CBasicTransformsStorageHelper::SetOrientation(const CQuaternion &orientation)
	{
		m_Quaternion = orientation;
		// The quaternion is stored as given, without scaling to unit length, and both the angles
		// and the matrix assume that length. The caller has to pass a unit quaternion.
		m_Orientation = CBasicTransformsInstanceHelper::EulerDegreesFromQuaternion(orientation);
		BuildTransforms(m_Transforms);
	}

	void	CBasicTransformsStorageHelper::SetTransforms(const CFloat4x4 &transforms)
	{
		m_Transforms = transforms;
		CQuaternion	rotation;
		CFloat3		scale;
		CEffectInstanceData::DecomposeTransform(transforms, rotation, scale);
		// Both back in the authoring frame that BuildTransforms converts from:
		// in a global frame other than RightHand_Y_Up the rebuilt matrix then
		// turns as the given one did.
		const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
		// The conversion runs from the global frame back to frame 0, the opposite of
		// BuildTransforms. The angles are taken from the converted quaternion, so this must come
		// before them.
		m_Quaternion = CCoordinateFrame::TransposeQuaternion(global, ECoordinateFrame(0), rotation);
		m_Orientation = CBasicTransformsInstanceHelper::EulerDegreesFromQuaternion(m_Quaternion);
		m_Position = CCoordinateFrame::TransposeVector(global, ECoordinateFrame(0), CFloat3(transforms[3].x(), transforms[3].y(), transforms[3].z()));
		// Overwrites the matrix stored at the top with one made of rotation and position only, so
		// a scale in the given matrix does not survive.
		BuildTransforms(m_Transforms);
	}
}
