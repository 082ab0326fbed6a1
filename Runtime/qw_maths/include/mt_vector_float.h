// Float vector members of TVector (declared in mt_vector.h, which includes
// this file; include mt_vector.h rather than this one).
//
// Every result must be reproducible bit for bit on every machine and build:
// each operation below is one IEEE single-precision operation with round to
// nearest, in the order written, with no fused multiply-add (contraction is
// off for the whole build), no approximate reciprocal or square root and no
// reordering. The members are force-inlined so that they compile with the
// caller's instruction set and still give the same bits.
#pragma once

#include <bit>
#include <limits>

#include "mt_vector.h"

namespace Flarewisp
{
	// The shared single-precision +infinity (bits 0x7F800000).
	inline constexpr float kFloatInfinity = std::numeric_limits<float>::infinity();

	namespace VectorBits
	{
		inline constexpr u32 kMagnitudeMask = 0x7FFFFFFFu;
		inline constexpr u32 kInfinityBits = 0x7F800000u;

		QW_FORCEINLINE constexpr u32 Magnitude(float f) { return std::bit_cast<u32>(f) & kMagnitudeMask; }
		// All ones for true, zero for false, without a branch.
		QW_FORCEINLINE constexpr u32 Lane(bool b) { return 0u - static_cast<u32>(b); }
		QW_FORCEINLINE constexpr float Abs(float f) { return std::bit_cast<float>(std::bit_cast<u32>(f) & kMagnitudeMask); }
		QW_FORCEINLINE float Sqrt(float f) { return __builtin_sqrtf(f); }
		// Hides a rounded product from the optimiser. GCC's vectoriser turns lanes that
		// alternate a*b - c*d and a*b + c*d into a fused multiply-add-subtract when FMA
		// is available, even with contraction off; code with that shape passes its
		// products through here so every build keeps the separate roundings.
		QW_FORCEINLINE float Rounded(float f) { __asm__("" : "+x"(f)); return f; }
	}

#define QW_FLOAT_MEMBER(...) \
	template<typename T, u32 N> QW_FORCEINLINE __VA_ARGS__
#define QW_FLOAT_ONLY requires (std::is_same_v<T, float> && N >= 2)

	// ---- Masks ----
	QW_FLOAT_MEMBER(typename TVector<T, N>::MaskType) TVector<T, N>::CmpEqual(T s) const QW_FLOAT_ONLY
	{ MaskType m; for (u32 i = 0; i < N; ++i) m[i] = VectorBits::Lane(m_Data[i] == s); return m; }
	QW_FLOAT_MEMBER(typename TVector<T, N>::MaskType) TVector<T, N>::CmpNotEqual(T s) const QW_FLOAT_ONLY
	{ MaskType m; for (u32 i = 0; i < N; ++i) m[i] = VectorBits::Lane(m_Data[i] != s); return m; }
	QW_FLOAT_MEMBER(typename TVector<T, N>::MaskType) TVector<T, N>::CmpGreater(T s) const QW_FLOAT_ONLY
	{ MaskType m; for (u32 i = 0; i < N; ++i) m[i] = VectorBits::Lane(m_Data[i] > s); return m; }
	QW_FLOAT_MEMBER(typename TVector<T, N>::MaskType) TVector<T, N>::CmpGreaterEqual(T s) const QW_FLOAT_ONLY
	{ MaskType m; for (u32 i = 0; i < N; ++i) m[i] = VectorBits::Lane(m_Data[i] >= s); return m; }
	QW_FLOAT_MEMBER(typename TVector<T, N>::MaskType) TVector<T, N>::CmpLess(T s) const QW_FLOAT_ONLY
	{ MaskType m; for (u32 i = 0; i < N; ++i) m[i] = VectorBits::Lane(m_Data[i] < s); return m; }
	QW_FLOAT_MEMBER(typename TVector<T, N>::MaskType) TVector<T, N>::CmpLessEqual(T s) const QW_FLOAT_ONLY
	{ MaskType m; for (u32 i = 0; i < N; ++i) m[i] = VectorBits::Lane(m_Data[i] <= s); return m; }

	QW_FLOAT_MEMBER(typename TVector<T, N>::MaskType) TVector<T, N>::IsFinite() const QW_FLOAT_ONLY
	{ MaskType m; for (u32 i = 0; i < N; ++i) m[i] = VectorBits::Lane(VectorBits::Magnitude(m_Data[i]) < VectorBits::kInfinityBits); return m; }
	QW_FLOAT_MEMBER(typename TVector<T, N>::MaskType) TVector<T, N>::IsInf() const QW_FLOAT_ONLY
	{ MaskType m; for (u32 i = 0; i < N; ++i) m[i] = VectorBits::Lane(VectorBits::Magnitude(m_Data[i]) == VectorBits::kInfinityBits); return m; }
	QW_FLOAT_MEMBER(typename TVector<T, N>::MaskType) TVector<T, N>::IsNan() const QW_FLOAT_ONLY
	{ MaskType m; for (u32 i = 0; i < N; ++i) m[i] = VectorBits::Lane(VectorBits::Magnitude(m_Data[i]) > VectorBits::kInfinityBits); return m; }

	QW_FLOAT_MEMBER(bool) TVector<T, N>::AllFinite() const QW_FLOAT_ONLY
	{ bool r = true; for (u32 i = 0; i < N; ++i) r &= VectorBits::Magnitude(m_Data[i]) < VectorBits::kInfinityBits; return r; }
	QW_FLOAT_MEMBER(bool) TVector<T, N>::AnyNan() const QW_FLOAT_ONLY
	{ bool r = false; for (u32 i = 0; i < N; ++i) r |= VectorBits::Magnitude(m_Data[i]) > VectorBits::kInfinityBits; return r; }
	QW_FLOAT_MEMBER(bool) TVector<T, N>::AnyInf() const QW_FLOAT_ONLY
	{ bool r = false; for (u32 i = 0; i < N; ++i) r |= VectorBits::Magnitude(m_Data[i]) == VectorBits::kInfinityBits; return r; }

	// ---- Tolerance tests ----
	QW_FLOAT_MEMBER(bool) TVector<T, N>::Equals(const TVector &other, float tolerance) const QW_FLOAT_ONLY
	{
		for (u32 i = 0; i < N; ++i)
		{
			if (VectorBits::Abs(m_Data[i] - other.m_Data[i]) > tolerance)
				return false;
		}
		return true;
	}

	QW_FLOAT_MEMBER(bool) TVector<T, N>::IsNormalized(float tolerance) const QW_FLOAT_ONLY
	{ return tolerance > VectorBits::Abs(Length() - 1.0f); }

	QW_FLOAT_MEMBER(bool) TVector<T, N>::IsWithinLength(float maxLength) const QW_FLOAT_ONLY
	{ return maxLength * maxLength >= LengthSquared(); }

	// ---- Lengths ----
	QW_FLOAT_MEMBER(float) TVector<T, N>::LengthSquared() const QW_FLOAT_ONLY
	{
		float sum = 0.0f;
		for (u32 i = 0; i < N; ++i)
		{
			const float square = m_Data[i] * m_Data[i];
			sum = sum + square;
		}
		return sum;
	}

	QW_FLOAT_MEMBER(float) TVector<T, N>::Length() const QW_FLOAT_ONLY
	{ return VectorBits::Sqrt(LengthSquared()); }

	QW_FLOAT_MEMBER(TVector<T, N>) TVector<T, N>::Normalized() const QW_FLOAT_ONLY
	{
		const float scale = 1.0f / VectorBits::Sqrt(LengthSquared());
		TVector r;
		for (u32 i = 0; i < N; ++i)
			r.m_Data[i] = m_Data[i] * scale;
		return r;
	}

	QW_FLOAT_MEMBER(void) TVector<T, N>::Normalize() QW_FLOAT_ONLY
	{ *this = Normalized(); }

	QW_FLOAT_MEMBER(TVector<T, N>) TVector<T, N>::SafeNormalized() const QW_FLOAT_ONLY
	{
		const float sum = LengthSquared();
		if (sum >= 1e-14f && VectorBits::Magnitude(sum) < VectorBits::kInfinityBits)
			return Normalized();
		// The mask of non-zero components has a finite length of at least 1, so
		// its normalisation takes the first road.
		TVector mask;
		u32 count = 0;
		for (u32 i = 0; i < N; ++i)
		{
			const bool nonZero = !(m_Data[i] == 0.0f);
			mask.m_Data[i] = nonZero ? 1.0f : 0.0f;
			count += nonZero ? 1u : 0u;
		}
		if (count == 0)
		{
			for (u32 i = 0; i < N; ++i)
				mask.m_Data[i] = 1.0f / float(N);
			return mask;
		}
		return mask.Normalized();
	}

	QW_FLOAT_MEMBER(TVector<T, N>) TVector<T, N>::Lerp(const TVector &a, const TVector &b, float t) QW_FLOAT_ONLY
	{
		TVector r;
		for (u32 i = 0; i < N; ++i)
		{
			const float delta = b.m_Data[i] - a.m_Data[i];
			const float scaled = delta * t;
			r.m_Data[i] = scaled + a.m_Data[i];
		}
		return r;
	}

	// ---- Reductions ----
	QW_FLOAT_MEMBER(float) TVector<T, N>::ComponentSum() const QW_FLOAT_ONLY
	{
		float sum = m_Data[0];
		for (u32 i = 1; i < N; ++i)
			sum = sum + m_Data[i];
		return sum;
	}

	QW_FLOAT_MEMBER(float) TVector<T, N>::HighestComponent() const QW_FLOAT_ONLY
	{ return m_Data[HighestAxis()]; }

	QW_FLOAT_MEMBER(float) TVector<T, N>::LowestComponent() const QW_FLOAT_ONLY
	{ return m_Data[LowestAxis()]; }

	QW_FLOAT_MEMBER(u32) TVector<T, N>::HighestAxis() const QW_FLOAT_ONLY
	{
		u32 axis = 0;
		for (u32 i = 1; i < N; ++i)
			axis = (m_Data[i] > m_Data[axis]) ? i : axis;
		return axis;
	}

	QW_FLOAT_MEMBER(u32) TVector<T, N>::LowestAxis() const QW_FLOAT_ONLY
	{
		u32 axis = 0;
		for (u32 i = 1; i < N; ++i)
			axis = (m_Data[i] < m_Data[axis]) ? i : axis;
		return axis;
	}

	QW_FLOAT_MEMBER(TVector<T, N>) TVector<T, N>::Axis(u32 i) QW_FLOAT_ONLY
	{
		TVector r;
		r.m_Data[i] = 1.0f;
		return r;
	}

	// ---- Ordered minimum and maximum ----
	template<typename T, u32 N>
	QW_FORCEINLINE TVector<T, N> TVector<T, N>::Min(const TVector &a, const TVector &b) requires (std::is_same_v<T, float> && N == 4)
	{
		TVector r;
		for (u32 i = 0; i < N; ++i)
			r.m_Data[i] = (a.m_Data[i] < b.m_Data[i]) ? a.m_Data[i] : b.m_Data[i];
		return r;
	}

	template<typename T, u32 N>
	QW_FORCEINLINE TVector<T, N> TVector<T, N>::Max(const TVector &a, const TVector &b) requires (std::is_same_v<T, float> && N == 4)
	{
		TVector r;
		for (u32 i = 0; i < N; ++i)
			r.m_Data[i] = (a.m_Data[i] > b.m_Data[i]) ? a.m_Data[i] : b.m_Data[i];
		return r;
	}

	// ---- Byte order ----
	QW_FLOAT_MEMBER(TVector<T, N>) TVector<T, N>::ToLittleEndian() const QW_FLOAT_ONLY
	{ return *this; }

	QW_FLOAT_MEMBER(TVector<T, N>) TVector<T, N>::ToBigEndian() const QW_FLOAT_ONLY
	{
		TVector r;
		for (u32 i = 0; i < N; ++i)
			r.m_Data[i] = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<u32>(m_Data[i])));
		return r;
	}

	QW_FLOAT_MEMBER(void) TVector<T, N>::ToLittleEndianInPlace() QW_FLOAT_ONLY
	{}

	QW_FLOAT_MEMBER(void) TVector<T, N>::ToBigEndianInPlace() QW_FLOAT_ONLY
	{ *this = ToBigEndian(); }

#undef QW_FLOAT_ONLY
#undef QW_FLOAT_MEMBER
}
