// TVector<T, N>: the small fixed-size vector that the runtime passes around by
// value (positions, directions, colours, texture coordinates, sizes, counts).
//
// Layout: N components of T one after the other in the order x, y, z, w, with
// nothing between or after them, aligned like T. A CFloat3 is 12 bytes and an
// array of them has a stride of 12; SIMD code that loads a whole CFloat4 must
// use unaligned loads. The default constructor zero-fills, so a vector member
// of any structure starts as all zeros.
//
// Members shared by every element type:
// - constructors: default (zeros), copy, broadcast of one scalar (explicit),
//   and the compositions from scalars and smaller vectors listed below;
// - component references x(), y(), z(), w() as far as the width allows, plus
//   operator[] and Data() for generic code;
// - swizzles: const members returning a new vector of 2 to 4 components, named
//   by their outputs in order; x, y, z, w name source components and 0 and 1
//   the constants of the element type, a name that would start with a digit
//   takes a leading underscore (xz(), wzyx(), xy0(), _1yy()). At most one
//   constant per swizzle. Widths 2, 3 and 4 have 124, 399 and 960 of them;
// - sub-vector references (xyRef(), yzRef(), zwRef(), xyzRef(), yzwRef(),
//   xyzwRef()) through which writes change the vector itself;
// - AxialProduct(): the components multiplied in order (integers wrap).
//
// Float vectors (2 to 4 components) add the geometry and number-guarding
// members declared in the second half of the class and defined in
// mt_vector_float.h. Component-wise arithmetic, dot and cross products are
// free operators in mt_vector_ops.h. All three headers come with this one.
//
// This header depends on nothing but kr_types.h, so the kernel may use it.
#pragma once

#include <bit>

#include "kr_types.h"

namespace Flarewisp
{
	template<typename T, u32 N>
	class TVector
	{
		static_assert(N >= 1 && N <= 4, "TVector holds 1 to 4 components");

	public:
		using ElementType = T;
		static constexpr u32 kWidth = N;
		// One 32-bit lane per component, all ones for true and zero for false.
		using MaskType = TVector<u32, N>;

		// ---- Construction ----
		constexpr TVector() : m_Data{} {}
		constexpr TVector(const TVector &other) = default;
		constexpr TVector &operator=(const TVector &other) = default;

		// A one-component vector converts from its scalar; wider ones only broadcast explicitly.
		constexpr TVector(T x) requires (N == 1) : m_Data{ x } {}
		explicit constexpr TVector(T s) requires (N >= 2) { for (u32 i = 0; i < N; ++i) m_Data[i] = s; }

		constexpr TVector(T x, T y) requires (N == 2) : m_Data{ x, y } {}

		constexpr TVector(T x, T y, T z) requires (N == 3) : m_Data{ x, y, z } {}
		constexpr TVector(const TVector<T, 2> &pair, T z) requires (N == 3) : m_Data{ pair[0], pair[1], z } {}
		constexpr TVector(T x, const TVector<T, 2> &pair) requires (N == 3) : m_Data{ x, pair[0], pair[1] } {}

		constexpr TVector(T x, T y, T z, T w) requires (N == 4) : m_Data{ x, y, z, w } {}
		constexpr TVector(const TVector<T, 3> &triple, T w) requires (N == 4) : m_Data{ triple[0], triple[1], triple[2], w } {}
		constexpr TVector(T x, const TVector<T, 3> &triple) requires (N == 4) : m_Data{ x, triple[0], triple[1], triple[2] } {}
		constexpr TVector(const TVector<T, 2> &pair, T z, T w) requires (N == 4) : m_Data{ pair[0], pair[1], z, w } {}
		constexpr TVector(T x, T y, const TVector<T, 2> &pair) requires (N == 4) : m_Data{ x, y, pair[0], pair[1] } {}
		constexpr TVector(const TVector<T, 2> &lo, const TVector<T, 2> &hi) requires (N == 4) : m_Data{ lo[0], lo[1], hi[0], hi[1] } {}
		constexpr TVector(T x, const TVector<T, 2> &pair, T w) requires (N == 4) : m_Data{ x, pair[0], pair[1], w } {}

		// Component-wise cast from another element type (float to integer truncates, as the language does).
		template<typename U>
		explicit constexpr TVector(const TVector<U, N> &other) requires (!std::is_same_v<T, U>)
		{
			for (u32 i = 0; i < N; ++i)
				m_Data[i] = static_cast<T>(other[i]);
		}

		// ---- Components ----
		QW_FORCEINLINE constexpr const T &operator[](u32 i) const { return m_Data[i]; }
		QW_FORCEINLINE constexpr T &operator[](u32 i) { return m_Data[i]; }
		QW_FORCEINLINE constexpr const T *Data() const { return m_Data; }
		QW_FORCEINLINE constexpr T *Data() { return m_Data; }

		QW_FORCEINLINE constexpr const T &x() const { return m_Data[0]; }
		QW_FORCEINLINE constexpr T &x() { return m_Data[0]; }
		QW_FORCEINLINE constexpr const T &y() const requires (N >= 2) { return m_Data[1]; }
		QW_FORCEINLINE constexpr T &y() requires (N >= 2) { return m_Data[1]; }
		QW_FORCEINLINE constexpr const T &z() const requires (N >= 3) { return m_Data[2]; }
		QW_FORCEINLINE constexpr T &z() requires (N >= 3) { return m_Data[2]; }
		QW_FORCEINLINE constexpr const T &w() const requires (N >= 4) { return m_Data[3]; }
		QW_FORCEINLINE constexpr T &w() requires (N >= 4) { return m_Data[3]; }

		// ---- Sub-vector references: a run of adjacent components seen as a smaller vector ----
		QW_FORCEINLINE const TVector<T, 2> &xyRef() const requires (N >= 2) { return _Sub<2>(0); }
		QW_FORCEINLINE TVector<T, 2> &xyRef() requires (N >= 2) { return _Sub<2>(0); }
		QW_FORCEINLINE const TVector<T, 2> &yzRef() const requires (N >= 3) { return _Sub<2>(1); }
		QW_FORCEINLINE TVector<T, 2> &yzRef() requires (N >= 3) { return _Sub<2>(1); }
		QW_FORCEINLINE const TVector<T, 3> &xyzRef() const requires (N >= 3) { return _Sub<3>(0); }
		QW_FORCEINLINE TVector<T, 3> &xyzRef() requires (N >= 3) { return _Sub<3>(0); }
		QW_FORCEINLINE const TVector<T, 2> &zwRef() const requires (N >= 4) { return _Sub<2>(2); }
		QW_FORCEINLINE TVector<T, 2> &zwRef() requires (N >= 4) { return _Sub<2>(2); }
		QW_FORCEINLINE const TVector<T, 3> &yzwRef() const requires (N >= 4) { return _Sub<3>(1); }
		QW_FORCEINLINE TVector<T, 3> &yzwRef() requires (N >= 4) { return _Sub<3>(1); }
		QW_FORCEINLINE const TVector<T, 4> &xyzwRef() const requires (N >= 4) { return _Sub<4>(0); }
		QW_FORCEINLINE TVector<T, 4> &xyzwRef() requires (N >= 4) { return _Sub<4>(0); }

		// ---- Swizzles (generated: tools/gen_swizzles.py) ----
#include "mt_vector_swizzles.inl"

		// ---- Whole-vector equality (NaN never equal, +0 equals -0) ----
		constexpr bool operator==(const TVector &other) const
		{
			bool equal = true;
			for (u32 i = 0; i < N; ++i)
				equal &= (m_Data[i] == other.m_Data[i]);
			return equal;
		}
		// Every component equals s; the rewritten operator!= is its negation.
		constexpr bool operator==(T s) const
		{
			bool equal = true;
			for (u32 i = 0; i < N; ++i)
				equal &= (m_Data[i] == s);
			return equal;
		}

		// Components multiplied in order, x first; integers wrap modulo 2^32.
		constexpr T AxialProduct() const;

		// ---- Float vectors only (definitions in mt_vector_float.h) ----
		// Masks against a scalar; ordered tests are false for NaN, CmpNotEqual is true for it.
		MaskType CmpEqual(T s) const requires (std::is_same_v<T, float> && N >= 2);
		MaskType CmpNotEqual(T s) const requires (std::is_same_v<T, float> && N >= 2);
		MaskType CmpGreater(T s) const requires (std::is_same_v<T, float> && N >= 2);
		MaskType CmpGreaterEqual(T s) const requires (std::is_same_v<T, float> && N >= 2);
		MaskType CmpLess(T s) const requires (std::is_same_v<T, float> && N >= 2);
		MaskType CmpLessEqual(T s) const requires (std::is_same_v<T, float> && N >= 2);
		// Classification on the magnitude bits, whatever the denormal and flush modes.
		MaskType IsFinite() const requires (std::is_same_v<T, float> && N >= 2);
		MaskType IsInf() const requires (std::is_same_v<T, float> && N >= 2);
		MaskType IsNan() const requires (std::is_same_v<T, float> && N >= 2);
		bool AllFinite() const requires (std::is_same_v<T, float> && N >= 2);
		bool AnyNan() const requires (std::is_same_v<T, float> && N >= 2);
		bool AnyInf() const requires (std::is_same_v<T, float> && N >= 2);

		// False as soon as one |difference| exceeds the tolerance; NaN differences do not count.
		bool Equals(const TVector &other, float tolerance) const requires (std::is_same_v<T, float> && N >= 2);
		// tolerance > |Length() - 1|, strictly.
		bool IsNormalized(float tolerance) const requires (std::is_same_v<T, float> && N >= 2);
		// maxLength^2 >= LengthSquared(), without a square root.
		bool IsWithinLength(float maxLength) const requires (std::is_same_v<T, float> && N >= 2);

		// +0 plus x*x, y*y, ... in order, each product rounded first.
		float LengthSquared() const requires (std::is_same_v<T, float> && N >= 2);
		float Length() const requires (std::is_same_v<T, float> && N >= 2);
		// Scaled by 1 / sqrt(LengthSquared()). No zero test: a zero vector gives NaNs.
		TVector Normalized() const requires (std::is_same_v<T, float> && N >= 2);
		void Normalize() requires (std::is_same_v<T, float> && N >= 2);
		// Unit length whatever the input: scaled by 1 / sqrt(LengthSquared())
		// when that sum is finite and at least 1e-14; otherwise a zero vector
		// gives 1 / N in every component and any other vector the normalised
		// mask of its non-zero components (NaN counts as non-zero).
		TVector SafeNormalized() const requires (std::is_same_v<T, float> && N >= 2);
		// (b - a) * t + a per component, three roundings; t is not clamped.
		static TVector Lerp(const TVector &a, const TVector &b, float t) requires (std::is_same_v<T, float> && N >= 2);

		// ((x + y) + z) + w.
		float ComponentSum() const requires (std::is_same_v<T, float> && N >= 2);
		// Scans from x, keeping the earlier component on ties; a NaN x wins, later NaNs are skipped.
		float HighestComponent() const requires (std::is_same_v<T, float> && N >= 2);
		float LowestComponent() const requires (std::is_same_v<T, float> && N >= 2);
		u32 HighestAxis() const requires (std::is_same_v<T, float> && N >= 2);
		u32 LowestAxis() const requires (std::is_same_v<T, float> && N >= 2);
		// 1 at component i, 0 elsewhere; i must be below N (not checked).
		static TVector Axis(u32 i) requires (std::is_same_v<T, float> && N >= 2);

		// Per lane: a < b ? a : b (resp. a > b ? a : b), so ties and NaNs give b, like SSE minps/maxps.
		static TVector Min(const TVector &a, const TVector &b) requires (std::is_same_v<T, float> && N == 4);
		static TVector Max(const TVector &a, const TVector &b) requires (std::is_same_v<T, float> && N == 4);

		// Files are little-endian; big-endian forms reverse the bytes of every component.
		TVector ToLittleEndian() const requires (std::is_same_v<T, float> && N >= 2);
		TVector ToBigEndian() const requires (std::is_same_v<T, float> && N >= 2);
		void ToLittleEndianInPlace() requires (std::is_same_v<T, float> && N >= 2);
		void ToBigEndianInPlace() requires (std::is_same_v<T, float> && N >= 2);

	private:
		template<u32 K>
		QW_FORCEINLINE const TVector<T, K> &_Sub(u32 first) const { return *reinterpret_cast<const TVector<T, K> *>(m_Data + first); }
		template<u32 K>
		QW_FORCEINLINE TVector<T, K> &_Sub(u32 first) { return *reinterpret_cast<TVector<T, K> *>(m_Data + first); }

		T	m_Data[N];
	};

	template<typename T, u32 N>
	constexpr T TVector<T, N>::AxialProduct() const
	{
		if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
		{
			// Wrap like the hardware instead of relying on signed overflow.
			using U = std::make_unsigned_t<T>;
			U product = static_cast<U>(m_Data[0]);
			for (u32 i = 1; i < N; ++i)
				product = static_cast<U>(product * static_cast<U>(m_Data[i]));
			return static_cast<T>(product);
		}
		else
		{
			T product = m_Data[0];
			for (u32 i = 1; i < N; ++i)
				product = static_cast<T>(product * m_Data[i]);
			return product;
		}
	}

	using CFloat1 = TVector<float, 1>;
	using CFloat2 = TVector<float, 2>;
	using CFloat3 = TVector<float, 3>;
	using CFloat4 = TVector<float, 4>;
	using CInt1 = TVector<int, 1>;
	using CInt2 = TVector<int, 2>;
	using CInt3 = TVector<int, 3>;
	using CInt4 = TVector<int, 4>;
	using CUint1 = TVector<unsigned int, 1>;
	using CUint2 = TVector<unsigned int, 2>;
	using CUint3 = TVector<unsigned int, 3>;
	using CUint4 = TVector<unsigned int, 4>;
	using CBool1 = TVector<bool, 1>;
	using CBool2 = TVector<bool, 2>;
	using CBool3 = TVector<bool, 3>;
	using CBool4 = TVector<bool, 4>;

	static_assert(sizeof(CFloat3) == 12 && alignof(CFloat3) == alignof(float), "vectors are packed");
	static_assert(sizeof(CFloat4) == 16 && alignof(CFloat4) == alignof(float), "vectors are packed");
	static_assert(sizeof(CBool3) == 3, "bool vectors hold one byte per component");
	static_assert(std::is_trivially_copyable_v<CFloat4> && std::is_standard_layout_v<CFloat4>, "vectors are plain values");
}

#include "mt_vector_float.h"
#include "mt_vector_ops.h"
