// CBasicTransformsStorageHelper: the placement part shared by the resource
// descriptors that place what they sample (anim tracks, shapes): a position
// and Euler angles in degrees authored in the "RightHand_Y_Up" frame, the
// quaternion built from the angles, and the 4x4 matrix of both converted into
// the global coordinate frame.
//
// Rows of the matrix (row vectors, v x M), from the converted quaternion
// (x, y, z, w) and position p:
//   (1 - 2(y² + z²), 2(xy + zw),      2(xz - yw),      0)
//   (2(xy - zw),      1 - 2(x² + z²), 2(yz + xw),      0)
//   (2(xz + yw),      2(yz - xw),      1 - 2(x² + y²), 0)
//   (p, 1)
// Owners override BuildTransforms to pass the matrix on (the override runs
// the base first).
#pragma once

#include "mt_matrix.h"
#include "mt_quaternion.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CBasicTransformsStorageHelper
	{
	public:
		CBasicTransformsStorageHelper() = default;
		virtual ~CBasicTransformsStorageHelper() = default;

		// Fills `outMatrix` from the quaternion and the position.
		virtual void	BuildTransforms(CFloat4x4 &outMatrix);

		// Angles below 1e-8 in magnitude become exactly 0 (stored back); the
		// quaternion of the rotation about X, then Y, then Z, normalised; then
		// BuildTransforms on the own matrix. True.
		bool			RebuildOrientation();
		// BuildTransforms on the own matrix. True.
		bool			RebuildTransforms();
		// Keeps the quaternion as given (RightHand_Y_Up) with its Euler angles,
		// then BuildTransforms on the own matrix.
		void			SetOrientation(const CQuaternion &orientation);
		// Takes a matrix in the global frame: the rotation of its upper 3x3 and
		// its translation, both brought back to RightHand_Y_Up, become the
		// quaternion (with its Euler angles) and the position; then
		// BuildTransforms on the own matrix, so that a scale is not kept.
		void			SetTransforms(const CFloat4x4 &transforms);

		// The quaternion of Euler angles in degrees (the rotation of RebuildOrientation).
		static CQuaternion	QuaternionFromDegrees(const CFloat3 &degrees);
		// Rows 0 to 2 of the matrix of a quaternion (the rows above), used as given.
		static void			WriteRotationRows(const CQuaternion &q, CFloat4x4 &outMatrix);

		CQuaternion		m_Quaternion;					// (0, 0, 0, 1)
		CFloat4x4		m_Transforms = CFloat4x4::Identity();
		CFloat3			m_Position = CFloat3(0.0f);
		CFloat3			m_Orientation = CFloat3(0.0f);	// Euler angles in degrees
	};
}
