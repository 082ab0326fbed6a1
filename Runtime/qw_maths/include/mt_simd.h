// The four-lane value of the maths kernels and the constants they share.
//
// `SIMD::Float4` is a plain SSE register value: it is passed and returned in
// registers and, in memory, is 16-byte aligned. The kernels of qw_maths run
// their SSE2 instantiations and never pick a code path at run time; callers
// that own AVX variants (the CPU virtual machine) choose those themselves.
//
// The verbs the kernels are written in live in one narrow header per
// instruction set: mt_simd_sse2.h (four lanes, baseline), mt_simd_avx2.h
// (eight lanes, for functions compiled for AVX2) and mt_simd_scalar.h (the
// plain scalar twin the tests check the others against); mt_simd_isa.h says
// which set a unit is built for. This header holds only the types and the
// shared constants, which carry no code and may be used from any translation
// unit.
#pragma once

#include <emmintrin.h>

#include "kr_types.h"

namespace Flarewisp
{
	namespace SIMD
	{
		using Float4 = __m128;		// four floats
		using Int4 = __m128i;		// four 32-bit integers (or eight 16-bit, sixteen 8-bit)

		// Four-lane constant, as storage: the same value (or bit pattern) in every lane.
		union QW_ALIGN(16) UConst4
		{
			float	m_F32[4];
			u32		m_U32[4];
			Float4	m_Float4;
			Int4	m_Int4;
		};

		// Constants shared by the kernels (and by the CPU virtual machine's own copies
		// of the parabolic sine and cosine). They are constant-initialised: their
		// values are in the image before any code runs.
		namespace Constants
		{
			extern const UConst4	kHalfPi;			// 1.5707964
			extern const UConst4	kPi;				// 3.1415927
			extern const UConst4	kTwoPi;				// 6.2831855
			extern const UConst4	kOneOverTwoPi;		// 0.15915494
			extern const UConst4	kFourOverPi;		// 1.2732395
			extern const UConst4	kMinusFourOverPiSq;	// -0.4052847
			extern const UConst4	kMinusSixteen;		// -16

			// Half-float masks, two halves per 32-bit lane.
			extern const UConst4	kHalfSignBits;		// 0x80008000
			extern const UConst4	kHalfMantissaBits;	// 0x03FF03FF
			extern const UConst4	kHalfExponentBits;	// 0x7C007C00
			extern const UConst4	kHalfRebiasHigh;	// 0x38003800: 112 in the high half of a float
			extern const UConst4	kFloatMagnitude;	// 0x7FFFFFFF
			extern const UConst4	kHalfRebiasUnits;	// 0x1C000: 112 << 10
		}
	}
}
