// Sine and cosine arrays: a scalar head up to the angles' 16-byte boundary,
// then the aligned array form.
#include "ge_simd_sincos.h"

#include "mt_fastmaths_parabolic.h"

namespace Flarewisp
{
	namespace SIMD
	{
		void	SinCos(const float *angles, float *sines, float *cosines, u32 count)
		{
			const u32	m = u32(reinterpret_cast<uintptr_t>(angles) & 15);
			if (m != 0)
			{
				u32	head = (16 - m) / 4;
				head = head < count ? head : count;
				for (u32 i = 0; i < head; ++i)
				{
					// The four-lane form stores whole blocks: only lane 0 is copied out.
					Float4	s, c;
					FastMaths::FastSinCos(s, c, _mm_set1_ps(angles[i]));
					sines[i] = _mm_cvtss_f32(s);
					cosines[i] = _mm_cvtss_f32(c);
				}
				angles += head;
				sines += head;
				cosines += head;
				count -= head;
			}
			if (count != 0)
				FastMaths::FastSinCosArrayAligned(angles, sines, cosines, count);
		}
	}
}
