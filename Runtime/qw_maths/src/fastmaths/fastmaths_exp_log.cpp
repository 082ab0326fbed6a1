// Exponential, logarithm and power approximations.
#include "mt_fastmaths.h"

#include "fm_kernels.h"

namespace Flarewisp
{
	namespace FastMaths
	{
		using namespace FastMathsKernels;

		// Powers are built as 2^(b * log2 a), and logarithms to a chosen base as a quotient of two
		// base-2 logarithms, so the error and range limits of the exp2 and log2 cores carry
		// through to both. The precise and fast grades differ only in the cores they pass on.
		// One-input functions get their forms from a macro, while the power arrays go through the
		// two templates below.
		QW_FM_UNARY(Exp2, Exp2Precise)
		QW_FM_UNARY(FastExp2, Exp2Fast)
		QW_FM_UNARY(Exp, ExpPrecise)
		QW_FM_UNARY(FastExp, ExpFast)
		QW_FM_UNARY(Log2, Log2Precise)
		QW_FM_UNARY(FastLog2, Log2Fast)
		QW_FM_UNARY(Ln, LnPrecise)
		QW_FM_UNARY(FastLn, LnFast)

		namespace
		{
			template<typename TCore>
			void	PowOneExponent(const float *src, float *dst, u32 count, float exponent, TCore core)
			{
				// Widened once, before the loop, and captured by value, so that the two-input core
				// fits the one-input driver.
				const Float4	b = Splat(exponent);
				Map4(src, dst, count, [b, core](Float4 v) { return core(v, b); });
			}

			template<typename TCore>
			void	PowPerElement(const float *base, const float *exponent, float *dst, u32 count, TCore core)
			{
				u32	i = 0;
				// With count 19 this loop takes elements 0 to 11, the next one 12 to 15 and the
				// last 16 to 18. The three results are computed before the first store, so dst may
				// be the same array as base or exponent.
				for (; i + 12 <= count; i += 12)
				{
					const Float4	r0 = core(LoadU(base + i), LoadU(exponent + i));
					const Float4	r1 = core(LoadU(base + i + 4), LoadU(exponent + i + 4));
					const Float4	r2 = core(LoadU(base + i + 8), LoadU(exponent + i + 8));
					StoreU(dst + i, r0);
					StoreU(dst + i + 4, r1);
					StoreU(dst + i + 8, r2);
				}
				for (; i + 4 <= count; i += 4)
					StoreU(dst + i, core(LoadU(base + i), LoadU(exponent + i)));
				for (; i < count; ++i)
					dst[i] = Out(core(In(base[i]), In(exponent[i])));
			}

			const auto	kPowPrecise = [](Float4 a, Float4 b) { return PowPrecise(a, b); };
			const auto	kPowFast = [](Float4 a, Float4 b) { return PowFast(a, b); };
		}

		// Pow(2, 3) takes log2 2 = 1, multiplies it by 3 and returns 2^3 = 8.
		float	Pow(float a, float b) { return Out(PowPrecise(In(a), In(b))); }
		Float4	Pow(Float4 a, Float4 b) { return PowPrecise(a, b); }
		void	Pow(const float *src, float *dst, u32 count, float exponent) { PowOneExponent(src, dst, count, exponent, kPowPrecise); }
		void	Pow(const float *base, const float *exponent, float *dst, u32 count) { PowPerElement(base, exponent, dst, count, kPowPrecise); }
		float	FastPow(float a, float b) { return Out(PowFast(In(a), In(b))); }
		Float4	FastPow(Float4 a, Float4 b) { return PowFast(a, b); }
		void	FastPow(const float *src, float *dst, u32 count, float exponent) { PowOneExponent(src, dst, count, exponent, kPowFast); }
		void	FastPow(const float *base, const float *exponent, float *dst, u32 count) { PowPerElement(base, exponent, dst, count, kPowFast); }

		// LogBase(2, 8) is 3 / 1 = 3. A base of 1 has logarithm 0, so the quotient divides by
		// zero.
		float	LogBase(float base, float x) { return Out(DivFirst(Log2Precise(In(x)), Log2Precise(In(base)))); }
		Float4	LogBase(float base, Float4 x) { return Div(Log2Precise(x), Splat(Out(Log2Precise(In(base))))); }
		float	FastLogBase(float base, float x) { return Out(DivFirst(Log2Fast(In(x)), Log2Fast(In(base)))); }
		Float4	FastLogBase(float base, Float4 x) { return Div(Log2Fast(x), Splat(Out(Log2Fast(In(base))))); }
	}
}
