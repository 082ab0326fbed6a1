// Component-wise free operations on TVector (included by mt_vector.h).
//
// - a + b, a - b, a * b, a / b between two vectors of the same type, and with
//   a scalar on either side; unary minus; the compound assignments.
// - For integer element types: &, |, ^ and ~. Signed addition, subtraction,
//   multiplication and negation wrap modulo 2^32 (computed in unsigned), so
//   INT_MIN negates to itself; division and remainder by zero, and INT_MIN / -1,
//   are the caller's to avoid, as for plain integers.
// - Dot (products added in order, x first) and Cross for three components.
// - Conversions between element types are the explicit converting
//   constructors of TVector (float to integer truncates).
//
// Float results follow the same single-rounding rules as mt_vector_float.h.
#pragma once

#include "mt_vector.h"

namespace Flarewisp
{
	namespace VectorOps
	{
		// Signed integers go through unsigned arithmetic so overflow wraps instead of being undefined.
		template<typename T, bool = std::is_integral_v<T> && std::is_signed_v<T>>
		struct TWrap { using Type = T; };
		template<typename T>
		struct TWrap<T, true> { using Type = std::make_unsigned_t<T>; };

		template<typename T> QW_FORCEINLINE constexpr T Add(T a, T b) { using W = typename TWrap<T>::Type; return static_cast<T>(static_cast<W>(static_cast<W>(a) + static_cast<W>(b))); }
		template<typename T> QW_FORCEINLINE constexpr T Sub(T a, T b) { using W = typename TWrap<T>::Type; return static_cast<T>(static_cast<W>(static_cast<W>(a) - static_cast<W>(b))); }
		template<typename T> QW_FORCEINLINE constexpr T Mul(T a, T b) { using W = typename TWrap<T>::Type; return static_cast<T>(static_cast<W>(static_cast<W>(a) * static_cast<W>(b))); }
		template<typename T> QW_FORCEINLINE constexpr T Div(T a, T b) { return static_cast<T>(a / b); }
		template<typename T> QW_FORCEINLINE constexpr T Neg(T a) { using W = typename TWrap<T>::Type; return static_cast<T>(static_cast<W>(W(0) - static_cast<W>(a))); }
	}

#define QW_VECTOR_BINARY(op, fn) \
	template<typename T, u32 N> QW_FORCEINLINE constexpr TVector<T, N> operator op(const TVector<T, N> &a, const TVector<T, N> &b) \
	{ TVector<T, N> r; for (u32 i = 0; i < N; ++i) r[i] = VectorOps::fn(a[i], b[i]); return r; } \
	template<typename T, u32 N> QW_FORCEINLINE constexpr TVector<T, N> operator op(const TVector<T, N> &a, std::type_identity_t<T> s) \
	{ TVector<T, N> r; for (u32 i = 0; i < N; ++i) r[i] = VectorOps::fn(a[i], s); return r; } \
	template<typename T, u32 N> QW_FORCEINLINE constexpr TVector<T, N> operator op(std::type_identity_t<T> s, const TVector<T, N> &a) \
	{ TVector<T, N> r; for (u32 i = 0; i < N; ++i) r[i] = VectorOps::fn(s, a[i]); return r; } \
	template<typename T, u32 N> QW_FORCEINLINE constexpr TVector<T, N> &operator op##=(TVector<T, N> &a, const TVector<T, N> &b) \
	{ a = a op b; return a; } \
	template<typename T, u32 N> QW_FORCEINLINE constexpr TVector<T, N> &operator op##=(TVector<T, N> &a, std::type_identity_t<T> s) \
	{ a = a op s; return a; }

	QW_VECTOR_BINARY(+, Add)
	QW_VECTOR_BINARY(-, Sub)
	QW_VECTOR_BINARY(*, Mul)
	QW_VECTOR_BINARY(/, Div)
#undef QW_VECTOR_BINARY

	template<typename T, u32 N>
	QW_FORCEINLINE constexpr TVector<T, N> operator-(const TVector<T, N> &a)
	{ TVector<T, N> r; for (u32 i = 0; i < N; ++i) r[i] = VectorOps::Neg(a[i]); return r; }

#define QW_VECTOR_BITWISE(op) \
	template<typename T, u32 N> requires std::is_integral_v<T> \
	QW_FORCEINLINE constexpr TVector<T, N> operator op(const TVector<T, N> &a, const TVector<T, N> &b) \
	{ TVector<T, N> r; for (u32 i = 0; i < N; ++i) r[i] = static_cast<T>(a[i] op b[i]); return r; } \
	template<typename T, u32 N> requires std::is_integral_v<T> \
	QW_FORCEINLINE constexpr TVector<T, N> &operator op##=(TVector<T, N> &a, const TVector<T, N> &b) \
	{ a = a op b; return a; }

	QW_VECTOR_BITWISE(&)
	QW_VECTOR_BITWISE(|)
	QW_VECTOR_BITWISE(^)
#undef QW_VECTOR_BITWISE

	template<typename T, u32 N> requires std::is_integral_v<T>
	QW_FORCEINLINE constexpr TVector<T, N> operator~(const TVector<T, N> &a)
	{ TVector<T, N> r; for (u32 i = 0; i < N; ++i) r[i] = static_cast<T>(~a[i]); return r; }

	// Products added in order, starting from the first product.
	template<typename T, u32 N>
	QW_FORCEINLINE constexpr T Dot(const TVector<T, N> &a, const TVector<T, N> &b)
	{
		T sum = VectorOps::Mul(a[0], b[0]);
		for (u32 i = 1; i < N; ++i)
			sum = VectorOps::Add(sum, VectorOps::Mul(a[i], b[i]));
		return sum;
	}

	template<typename T>
	QW_FORCEINLINE constexpr TVector<T, 3> Cross(const TVector<T, 3> &a, const TVector<T, 3> &b)
	{
		using namespace VectorOps;
		return TVector<T, 3>(Sub(Mul(a[1], b[2]), Mul(a[2], b[1])),
							 Sub(Mul(a[2], b[0]), Mul(a[0], b[2])),
							 Sub(Mul(a[0], b[1]), Mul(a[1], b[0])));
	}
}
