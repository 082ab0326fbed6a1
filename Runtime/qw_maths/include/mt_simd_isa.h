// Which instruction set the SIMD code of a translation unit is built for.
//
// Inline code of the layers and kernels lives in an inline namespace named
// after that set, so a copy emitted out of line for a wider set never stands
// in for a baseline one at link time.
//
// A unit that instantiates kernels for AVX2 defines QW_SIMD_AVX2_UNIT before
// any include, and wraps the kernel headers and its entry points between
// QW_SIMD_BEGIN_AVX2 and QW_SIMD_END_AVX2: every function defined in between
// is compiled for AVX2 (a target attribute on each), the rest of the unit and
// of the build stays at the x86-64 baseline. Such entry points may only be
// called once `CPU::CCaps::UseAVX2Path()` said so. QW_SIMD_AVX_UNIT with
// QW_SIMD_BEGIN_AVX / QW_SIMD_END_AVX do the same for AVX without AVX2 (eight
// float lanes, integer work on 128-bit halves), behind `UseAVXPath()`.
#pragma once

#if defined(QW_SIMD_AVX2_UNIT) || defined(__AVX2__)
#	define QW_SIMD_ISA_NAMESPACE	IsaAVX2
#elif defined(QW_SIMD_AVX_UNIT) || defined(__AVX__)
#	define QW_SIMD_ISA_NAMESPACE	IsaAVX
#else
#	define QW_SIMD_ISA_NAMESPACE	IsaSSE2
#endif

#if defined(__clang__)
#	define QW_SIMD_BEGIN_AVX2	_Pragma("clang attribute push (__attribute__((target(\"avx2\"))), apply_to = function)")
#	define QW_SIMD_END_AVX2		_Pragma("clang attribute pop")
#	define QW_SIMD_BEGIN_AVX	_Pragma("clang attribute push (__attribute__((target(\"avx\"))), apply_to = function)")
#	define QW_SIMD_END_AVX		_Pragma("clang attribute pop")
#else
#	define QW_SIMD_BEGIN_AVX2	_Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#	define QW_SIMD_END_AVX2		_Pragma("GCC pop_options")
#	define QW_SIMD_BEGIN_AVX	_Pragma("GCC push_options") _Pragma("GCC target(\"avx\")")
#	define QW_SIMD_END_AVX		_Pragma("GCC pop_options")
#endif
