// The four-lane constants shared by the kernels. Constant-initialised, so they
// hold their values before any code of the process runs.
#include "mt_simd.h"

namespace Flarewisp
{
	namespace SIMD
	{
		namespace Constants
		{
			namespace
			{
				// Repeats one value over the four lanes. Being constexpr, it lets the constinit
				// definitions below be computed at compile time.
				constexpr UConst4	F(float v) { UConst4 c{}; c.m_F32[0] = v; c.m_F32[1] = v; c.m_F32[2] = v; c.m_F32[3] = v; return c; }
				constexpr UConst4	U(u32 v) { UConst4 c{}; c.m_U32[0] = v; c.m_U32[1] = v; c.m_U32[2] = v; c.m_U32[3] = v; return c; }
			}

			constinit const UConst4	kHalfPi = F(1.5707964f);
			constinit const UConst4	kPi = F(3.1415927f);
			constinit const UConst4	kTwoPi = F(6.2831855f);
			constinit const UConst4	kOneOverTwoPi = F(0.15915494f);
			constinit const UConst4	kFourOverPi = F(1.2732395f);
			constinit const UConst4	kMinusFourOverPiSq = F(-0.4052847f);
			constinit const UConst4	kMinusSixteen = F(-16.0f);

			// The masks for halves repeat a 16-bit pattern, so each 32-bit lane covers two packed
			// halves.
			constinit const UConst4	kHalfSignBits = U(0x80008000u);
			constinit const UConst4	kHalfMantissaBits = U(0x03FF03FFu);
			constinit const UConst4	kHalfExponentBits = U(0x7C007C00u);
			// The exponent biases differ by 127 - 15 = 112. In the upper 16 bits of a float the
			// exponent starts at bit 7, and 112 << 7 = 0x3800.
			constinit const UConst4	kHalfRebiasHigh = U(0x38003800u);
			constinit const UConst4	kFloatMagnitude = U(0x7FFFFFFFu);
			// The same 112 at bit 10, where a half's exponent starts: 112 << 10 = 0x1C000, once
			// per 32-bit lane.
			constinit const UConst4	kHalfRebiasUnits = U(0x1C000u);
		}
	}
}
