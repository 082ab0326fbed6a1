// TQuaternion<T>: a rotation quaternion, four components stored x, y, z, w
// (vector part first, scalar part last). A rotation by angle a about the unit
// axis u is (u * sin(a/2), cos(a/2)); it rotates v as q * v * q^-1.
#pragma once

#include <math.h>

#include "mt_vector.h"

namespace Flarewisp
{
	template<typename T>
	class TQuaternion
	{
	public:
		// The identity rotation.
		constexpr TQuaternion() : m_Data{ T(0), T(0), T(0), T(1) } {}
		constexpr TQuaternion(T x, T y, T z, T w) : m_Data{ x, y, z, w } {}

		QW_FORCEINLINE constexpr const T &operator[](u32 i) const { return m_Data[i]; }
		QW_FORCEINLINE constexpr T &operator[](u32 i) { return m_Data[i]; }
		QW_FORCEINLINE constexpr const T &x() const { return m_Data[0]; }
		QW_FORCEINLINE constexpr const T &y() const { return m_Data[1]; }
		QW_FORCEINLINE constexpr const T &z() const { return m_Data[2]; }
		QW_FORCEINLINE constexpr const T &w() const { return m_Data[3]; }
		QW_FORCEINLINE constexpr T &x() { return m_Data[0]; }
		QW_FORCEINLINE constexpr T &y() { return m_Data[1]; }
		QW_FORCEINLINE constexpr T &z() { return m_Data[2]; }
		QW_FORCEINLINE constexpr T &w() { return m_Data[3]; }
		QW_FORCEINLINE constexpr TVector<T, 4> ToVector() const { return TVector<T, 4>(m_Data[0], m_Data[1], m_Data[2], m_Data[3]); }

		// Angles in radians about X, Y and Z, applied in that order about the fixed
		// axes (q = qZ * qY * qX), then renormalised. No wrapping and no sign
		// canonicalisation: 2*pi about X gives (0, 0, 0, -1). A NaN or infinite
		// angle gives NaN in every component.
		static TQuaternion FromEulerAngles(const TVector<T, 3> &angles) requires std::is_same_v<T, float>;

		// v rotated by the unit quaternion q (q * v * q^-1): with u the vector
		// part, t = u x v, m = u x t, the result is (v + (m + m)) + (w + w) t,
		// rounded in that order. Nothing is normalised or checked: callers that
		// repeat the rotation get the same bits on every build.
		static TVector<T, 3> Rotate(const TQuaternion &q, const TVector<T, 3> &v) requires std::is_same_v<T, float>;

	private:
		T	m_Data[4];
	};

	using CQuaternion = TQuaternion<float>;
	static_assert(sizeof(CQuaternion) == 16, "a quaternion is four consecutive floats");

	template<typename T>
	QW_FORCEINLINE TQuaternion<T> TQuaternion<T>::FromEulerAngles(const TVector<T, 3> &angles) requires std::is_same_v<T, float>
	{
		// Single roundings in this exact order, so every build gives the same bits.
		float s[3];
		float c[3];
		for (u32 i = 0; i < 3; ++i)
		{
			const float half = 0.5f * angles[i];
			::sincosf(half, &s[i], &c[i]);
		}
		const float c1c2 = c[1] * c[2];
		const float s1s2 = s[1] * s[2];
		const float s1c2 = s[1] * c[2];
		const float c1s2 = c[1] * s[2];
		// The lanes alternate - and +: keep the vectoriser from fusing them (see VectorBits::Rounded).
		using VectorBits::Rounded;
		const float x = Rounded(s[0] * c1c2) - Rounded(c[0] * s1s2);
		const float y = Rounded(c[0] * s1c2) + Rounded(s[0] * c1s2);
		const float z = Rounded(c[0] * c1s2) - Rounded(s[0] * s1c2);
		const float w = Rounded(c[0] * c1c2) + Rounded(s[0] * s1s2);
		const float xx = x * x;
		const float yy = y * y;
		const float zz = z * z;
		const float ww = w * w;
		const float n = ((xx + yy) + zz) + ww;
		const float r = 1.0f / __builtin_sqrtf(n);
		return TQuaternion(x * r, y * r, z * r, w * r);
	}

	template<typename T>
	QW_FORCEINLINE TVector<T, 3> TQuaternion<T>::Rotate(const TQuaternion &q, const TVector<T, 3> &v) requires std::is_same_v<T, float>
	{
		const TVector<T, 3> u(q.x(), q.y(), q.z());
		const TVector<T, 3> t = Cross(u, v);
		const TVector<T, 3> m = Cross(u, t);
		return (v + (m + m)) + t * (q.w() + q.w());
	}
}
