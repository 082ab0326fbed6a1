// CBasicTransformsInstanceHelper: the instance-side companion of
// CBasicTransformsStorageHelper. It holds one matrix (row vectors, rows 0 to
// 2 the rotated axes, row 3 the translation) and lets a derived class accept
// or refuse every change: each setter builds a candidate matrix, passes it to
// _OnTransformsChanged and keeps it only when that answers true (the base
// refuses everything).
#pragma once

#include "mt_matrix.h"
#include "mt_quaternion.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CBasicTransformsInstanceHelper
	{
	public:
		CBasicTransformsInstanceHelper() = default;
		virtual ~CBasicTransformsInstanceHelper() = default;

		bool	SetTransforms(const CFloat4x4 &transforms);
		// Row 3 becomes (p, 1); the rotation rows stay.
		bool	SetPosition(const CFloat3 &position);
		// The quaternion normalised; the translation stays, with w = 1.
		bool	SetOrientation(const CQuaternion &orientation);
		// Degrees, rotated about x, then y, then z; the translation stays.
		bool	SetEulerAngles(const CFloat3 &degrees);

		// The rotation of the upper 3x3.
		CQuaternion	GetOrientation() const;
		// The Euler angles in degrees of that rotation.
		void		GetEulerAngles(CFloat3 &outDegrees) const;
		const CFloat4x4	&Transforms() const { return m_Transforms; }

		// Degrees about x, y and z of a quaternion (x first, then y, then z).
		static CFloat3	EulerDegreesFromQuaternion(const CQuaternion &q);

	protected:
		virtual bool	_OnTransformsChanged(const CFloat4x4 &proposed) { (void)proposed; return false; }

		CFloat4x4	m_Transforms = CFloat4x4::Identity();

	private:
		bool	_Propose(const CFloat4x4 &candidate);
	};
}
