// Fundamental types and compiler helpers shared by every Flarewisp library.
//
// Everything here is header-only and depends on nothing but the C++ standard
// headers, so the maths headers that the kernel itself needs (half floats, the
// Mersenne twister) can build on it without a dependency cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "qw_static_config.h"

// Builds under AddressSanitizer or ThreadSanitizer, whose frames are larger:
// stack budgets grow with them. g++ and clang say so differently.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#	define QW_SANITIZED_BUILD 1
#elif defined(__has_feature)
#	if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#		define QW_SANITIZED_BUILD 1
#	endif
#endif

#define QW_FORCEINLINE   inline __attribute__((always_inline))
#define QW_NOINLINE      __attribute__((noinline))
#define QW_ALIGN(n)      alignas(n)
#define QW_LIKELY(x)     __builtin_expect(!!(x), 1)
#define QW_UNLIKELY(x)   __builtin_expect(!!(x), 0)
#define QW_ARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))
#define QW_UNUSED(x)     ((void)(x))
// printf-style checking of our own formatting functions: fmt and first
// variadic argument positions, counted from 1 (members count `this`).
#define QW_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
// Target attributes for the functions that hold AVX/AVX2 code: the rest of the
// build stays at the x86-64 baseline.
#define QW_TARGET_AVX    __attribute__((target("avx")))
#define QW_TARGET_AVX2   __attribute__((target("avx2")))
#define QW_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
#define QW_TARGET_F16C   __attribute__((target("avx,f16c")))

namespace Flarewisp
{
	using u8 = std::uint8_t;
	using s8 = std::int8_t;
	using i8 = std::int8_t;
	using u16 = std::uint16_t;
	using s16 = std::int16_t;
	using i16 = std::int16_t;
	using u32 = std::uint32_t;
	using s32 = std::int32_t;
	using i32 = std::int32_t;
	using u64 = std::uint64_t;
	using s64 = std::int64_t;
	using i64 = std::int64_t;
	using ureg = std::uintptr_t;	// register-sized unsigned integer
	using sreg = std::intptr_t;
	using float32 = float;
	using float64 = double;

	// The invalid index returned by searches that find nothing.
	static constexpr u32 kInvalidIndex = 0xFFFFFFFFu;

	// A 32-bit index whose "none" value has all bits set.
	class CGuid
	{
	public:
		static constexpr u32 INVALID = 0xFFFFFFFFu;

		constexpr CGuid() = default;
		constexpr CGuid(u32 value) : m_Value(value) {}

		constexpr bool	Valid() const { return m_Value != INVALID; }
		constexpr operator u32() const { return m_Value; }
		constexpr u32	Value() const { return m_Value; }

		constexpr bool	operator==(const CGuid &other) const = default;

	private:
		u32		m_Value = INVALID;
	};

	template<typename T1, typename T2>
	struct TPair
	{
		T1	m_First{};
		T2	m_Second{};

		constexpr TPair() = default;
		constexpr TPair(const T1 &first, const T2 &second) : m_First(first), m_Second(second) {}
		constexpr bool operator==(const TPair &other) const = default;
	};

	// Base of the objects that must never be copied (modules, locks, pools).
	class CNonCopyable
	{
	protected:
		CNonCopyable() = default;
		~CNonCopyable() = default;
	public:
		CNonCopyable(const CNonCopyable &) = delete;
		CNonCopyable &operator=(const CNonCopyable &) = delete;
	};
}
