// The kill-dead kernel: living particles packed first, the dead after them.
#include "ps_kernels_cpu.h"
#include "ps_particles_internals.h"

#include "kr_profiler_scope.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace
	{
		// Dead: the life ratio's bits, read as a signed integer, above those of
		// the largest float below 1.0 (1.0 and more, +infinity, positive NaNs).
		constexpr s32	kLastAlive = 0x3F7FFFFF;

		void	SwapSide(const TStridedMemoryView<float> &side, u32 a, u32 b)
		{
			float	t = side[a];
			side[a] = side[b];
			side[b] = t;
		}
	}

	u32	CParticleKernelCPU_KillDeadParticles::StaticRun(const CParticlePageView &view, CParticleMediumCollection *collection, bool evolveOnDeath,
														 const TStridedMemoryView<float> &sideA, const TStridedMemoryView<float> &sideB)
	{
		QW_PROFILE_SCOPE("StaticRun");
		(void)collection;
		(void)evolveOnDeath;
		u32	alive = view.m_Count;
		if (alive == 0 || view.m_Page == nullptr)
			return alive;
		const TStridedMemoryView<u8>	lifeRatios = view.StreamForWriting(view.m_Page->StreamId(ParticlesNames::Id(ParticlesNames::Name_SelfLifeRatio)));
		if (lifeRatios.Data() == nullptr || lifeRatios.Count() < alive || lifeRatios.Stride() != sizeof(float))
			return alive;
		const s32		*bits = reinterpret_cast<const s32*>(lifeRatios.Data());
		const bool		swapA = sideA.Data() != nullptr && sideA.Stride() != 0 && sideA.Count() >= alive;
		const bool		swapB = sideB.Data() != nullptr && sideB.Count() >= alive;
		const __m128i	limit = _mm_set1_epi32(kLastAlive);
		u32				i = alive;
		while (i > 0)
		{
			// Mostly nobody dies: sixteen, then four at a time until a group
			// holds a death.
			if (i >= 16)
			{
				const __m128i	*group = reinterpret_cast<const __m128i*>(bits + i - 16);
				const __m128i	a = _mm_or_si128(_mm_cmpgt_epi32(_mm_loadu_si128(group), limit), _mm_cmpgt_epi32(_mm_loadu_si128(group + 1), limit));
				const __m128i	b = _mm_or_si128(_mm_cmpgt_epi32(_mm_loadu_si128(group + 2), limit), _mm_cmpgt_epi32(_mm_loadu_si128(group + 3), limit));
				if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0)
				{
					i -= 16;
					continue;
				}
			}
			if (i >= 4 && _mm_movemask_epi8(_mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bits + i - 4)), limit)) == 0)
			{
				i -= 4;
				continue;
			}
			--i;
			if (bits[i] <= kLastAlive)
				continue;
			--alive;
			if (i == alive)
				continue;
			view.m_Page->Swap(view.m_FirstIndex + i, view.m_FirstIndex + alive);
			if (swapA)
				SwapSide(sideA, i, alive);
			if (swapB)
				SwapSide(sideB, i, alive);
		}
		return alive;
	}
}
