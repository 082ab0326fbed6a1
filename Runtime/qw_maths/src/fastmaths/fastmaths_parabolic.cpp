// Parabolic sine and cosine in the wrapped, bounded and turn conventions.
#include "mt_fastmaths_parabolic.h"

#include "fm_kernels.h"

namespace Flarewisp
{
	namespace FastMaths
	{
		using namespace FastMathsKernels;

// Sine is approximated by a parabola plus one correction step, and cosine by the same curve a
// quarter turn along. The wrapped cores drop whole turns first; the bounded and turn cores do not,
// so callers must keep angles within -pi to pi, or 0 to 1 turns.
#define QW_FM_PAIR(Name, SinCore, CosCore)													\
		void	Name(float &outSin, float &outCos, float angle)								\
		{																					\
			const Float4	v = In(angle);													\
			outSin = Out(SinCore(v));														\
			outCos = Out(CosCore(v));														\
		}																					\
		void	Name(Float4 &outSin, Float4 &outCos, Float4 angles)							\
		{																					\
			outSin = SinCore(angles);														\
			outCos = CosCore(angles);														\
		}																					\
		void	Name(const float *src, float *sinDst, float *cosDst, u32 count)			\
		{																					\
			MapTwo(src, sinDst, cosDst, count, [](Float4 v, Float4 &s, Float4 &c) { s = SinCore(v); c = CosCore(v); }); \
		}

		// For pi/2 the wrapped sine sees 0.25 turns, where the parabola already peaks at 1 and the
		// correction adds nothing.
		QW_FM_UNARY(FastSin, SinWrapped)
		QW_FM_UNARY(FastCos, CosWrapped)
		QW_FM_UNARY(FastSinBounded, SinBounded)
		QW_FM_UNARY(FastCosBounded, CosBounded)
		QW_FM_UNARY(FastSinTurns, SinTurns)
		QW_FM_UNARY(FastCosTurns, CosTurns)

		QW_FM_PAIR(FastSinCos, SinWrapped, CosWrapped)
		QW_FM_PAIR(FastSinCosBounded, SinBounded, CosBounded)
		QW_FM_PAIR(FastSinCosTurns, SinTurns, CosTurns)

#undef QW_FM_PAIR

		void	FastSinCosArrayAligned(const float *src, float *sinDst, float *cosDst, u32 count)
		{
			u32	i = 0;
			for (; i + 4 <= count; i += 4)
			{
				// The aligned load and stores need src, sinDst and cosDst on 16-byte boundaries
				// and can fault otherwise. Loading v first lets either output be src itself.
				const Float4	v = _mm_load_ps(src + i);
				_mm_store_ps(sinDst + i, SinWrapped(v));
				_mm_store_ps(cosDst + i, CosWrapped(v));
			}
			for (; i < count; ++i)
			{
				const Float4	v = In(src[i]);
				sinDst[i] = Out(SinWrapped(v));
				cosDst[i] = Out(CosWrapped(v));
			}
		}

		void	FastSinCos(const float *src, float *dst, u32 count)
		{
			// dst needs room for 2 * count floats. With count 5, angles 1 to 4 fill dst[2] to
			// dst[9], then angle 0 fills dst[0] and dst[1].
			MapInterleaved(src, dst, count, [](Float4 v, Float4 &s, Float4 &c) { s = SinWrapped(v); c = CosWrapped(v); });
		}
	}
}
