// Polynomial sine, cosine, tangent and inverse trigonometric functions.
#include "mt_fastmaths_trig.h"

#include "fm_kernels.h"

namespace Flarewisp
{
	namespace FastMaths
	{
		using namespace FastMathsKernels;

		namespace
		{
			// Vectors in flight per step of the sine and cosine arrays: enough to
			// cover the latency of one reduction, few enough to stay in registers.
			constexpr u32	kTrigBlock = 4;

			// Functors rather than lambdas: the driver calls the kernel twice (blocks
			// and tail) and both copies must be inlined to keep the vectors in registers.
			struct SSinBlock
			{
				QW_FORCEINLINE void	operator()(const Float4 *x, Float4 *r) const { SinPrecise<kTrigBlock>(x, r); }
			};

			struct SCosBlock
			{
				QW_FORCEINLINE void	operator()(const Float4 *x, Float4 *r) const { CosPrecise<kTrigBlock>(x, r); }
			};
		}

		float	Sin(float x) { return Out(SinPrecise(In(x))); }
		Float4	Sin(Float4 x) { return SinPrecise(x); }
		void	Sin(const float *src, float *dst, u32 count)
		{
			MapLockstep<kTrigBlock>(src, dst, count, SSinBlock());
		}

		float	Cos(float x) { return Out(CosPrecise(In(x))); }
		Float4	Cos(Float4 x) { return CosPrecise(x); }
		void	Cos(const float *src, float *dst, u32 count)
		{
			MapLockstep<kTrigBlock>(src, dst, count, SCosBlock());
		}

		QW_FM_UNARY(Tan, TanT<false>)
		QW_FM_UNARY(FastTan, TanT<true>)
		QW_FM_UNARY(Atan, AtanT<false>)
		QW_FM_UNARY(FastAtan, AtanT<true>)

		namespace
		{
			QW_FORCEINLINE void	SinCosLanes(Float4 x, Float4 &s, Float4 &c)
			{
				SinCosPrecise<1>(&x, &s, &c);
			}
		}

		void	SinCos(float &outSin, float &outCos, float angle)
		{
			Float4	s, c;
			SinCosLanes(In(angle), s, c);
			outSin = Out(s);
			outCos = Out(c);
		}

		void	SinCos(Float4 &outSin, Float4 &outCos, Float4 angles) { SinCosLanes(angles, outSin, outCos); }
		void	SinCos(const float *src, float *dst, u32 count) { MapInterleaved(src, dst, count, SinCosLanes); }
		void	SinCos(const float *src, float *sinDst, float *cosDst, u32 count) { MapTwo(src, sinDst, cosDst, count, SinCosLanes); }

		// ---- two-argument arc tangent ----

		float	Atan2(float y, float x) { return Out(Atan2T<false>(In(y), In(x))); }
		Float4	Atan2(Float4 y, Float4 x) { return Atan2T<false>(y, x); }
		float	FastAtan2(float y, float x) { return Out(Atan2T<true>(In(y), In(x))); }
		Float4	FastAtan2(Float4 y, Float4 x) { return Atan2T<true>(y, x); }

		namespace
		{
			template<bool kFast>
			void	Atan2Array(const float *y, const float *x, float *dst, u32 count)
			{
				u32	i = 0;
				for (; i + 4 <= count; i += 4)
					StoreU(dst + i, Atan2T<kFast>(LoadU(y + i), LoadU(x + i)));
				for (; i < count; ++i)
					dst[i] = Out(Atan2T<kFast>(In(y[i]), In(x[i])));
			}
		}

		void	Atan2(const float *y, const float *x, float *dst, u32 count) { Atan2Array<false>(y, x, dst, count); }
		void	FastAtan2(const float *y, const float *x, float *dst, u32 count) { Atan2Array<true>(y, x, dst, count); }

		// ---- arc cosine and arc sine ----
		// Blocks use the four-lane code (sign-bit test, true root), tails the scalar
		// code (comparison; estimated root in the fast grade).

		float	Acos(float x) { return AcosScalar<false>(x); }
		Float4	Acos(Float4 x) { return AcosLanes<false>(x); }
		void	Acos(const float *src, float *dst, u32 count)
		{
			Map4Tail(src, dst, count, [](Float4 v) { return AcosLanes<false>(v); }, [](float v) { return AcosScalar<false>(v); });
		}

		float	FastAcos(float x) { return AcosScalar<true>(x); }
		Float4	FastAcos(Float4 x) { return AcosLanes<true>(x); }
		void	FastAcos(const float *src, float *dst, u32 count)
		{
			Map4Tail(src, dst, count, [](Float4 v) { return AcosLanes<true>(v); }, [](float v) { return AcosScalar<true>(v); });
		}

		float	Asin(float x) { return Out(AsinFromAcos(In(AcosScalar<false>(x)))); }
		Float4	Asin(Float4 x) { return AsinFromAcos(AcosLanes<false>(x)); }
		void	Asin(const float *src, float *dst, u32 count)
		{
			Map4Tail(src, dst, count, [](Float4 v) { return AsinFromAcos(AcosLanes<false>(v)); },
									  [](float v) { return Out(AsinFromAcos(In(AcosScalar<false>(v)))); });
		}

		float	FastAsin(float x) { return Out(AsinFromAcos(In(AcosScalar<true>(x)))); }
		Float4	FastAsin(Float4 x) { return AsinFromAcos(AcosLanes<true>(x)); }
		void	FastAsin(const float *src, float *dst, u32 count)
		{
			Map4Tail(src, dst, count, [](Float4 v) { return AsinFromAcos(AcosLanes<true>(v)); },
									  [](float v) { return Out(AsinFromAcos(In(AcosScalar<true>(v)))); });
		}
	}
}
