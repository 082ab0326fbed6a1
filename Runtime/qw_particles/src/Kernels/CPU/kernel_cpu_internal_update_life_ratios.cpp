// The life-ratio kernel: each particle's life ratio advanced by its step.
#include "ps_kernels_cpu.h"
#include "ps_particles_internals.h"

#include "kr_profiler_scope.h"

#include <emmintrin.h>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		struct SLifeStreams
		{
			float							*m_LifeRatios = nullptr;
			TStridedMemoryView<const float>	m_InvLives;
		};

		bool	LifeStreams(const CParticlePageView &view, SLifeStreams &out)
		{
			if (view.m_Page == nullptr || view.m_Count == 0)
				return false;
			const TStridedMemoryView<u8>	ratios = view.StreamForWriting(view.m_Page->StreamId(ParticlesNames::Id(ParticlesNames::Name_SelfLifeRatio)));
			out.m_InvLives = CParticlePage::StreamForReadingAs<float>(view, view.m_Page->StreamId(ParticlesNames::Id(ParticlesNames::Name_SelfInvLife)));
			if (ratios.Data() == nullptr || ratios.Stride() != sizeof(float) || ratios.Count() < view.m_Count || out.m_InvLives.Count() < view.m_Count)
				return false;
			out.m_LifeRatios = reinterpret_cast<float*>(ratios.Data());
			return true;
		}

		// Dead: the life ratio's bits, read as a signed integer, above those of
		// the largest float below 1.0 (the kill-dead kernel's test).
		constexpr s32	kLastAlive = 0x3F7FFFFF;

		QW_FORCEINLINE void	AdvanceLanes(float *ratios, __m128 l, __m128 d, __m128i limit, __m128i &dead)
		{
			const __m128	r = _mm_add_ps(_mm_loadu_ps(ratios), _mm_mul_ps(l, d));
			_mm_storeu_ps(ratios, r);
			dead = _mm_or_si128(dead, _mm_cmpgt_epi32(_mm_castps_si128(r), limit));
		}

		QW_FORCEINLINE bool	IsDead(float ratio)
		{
			s32	bits;
			memcpy(&bits, &ratio, 4);
			return bits > kLastAlive;
		}

		// ratio[i] += invLife[i] x (step[i] or the one step); the SSE and scalar
		// forms do the same two roundings, so the results are the same bits.
		// The inverse lives are a packed stream, or one value for every
		// particle (a layer whose life is a constant keeps it once, stride 0).
		// The pass notes on the way whether a written ratio is a dead one: the
		// caller skips the kill-dead scan of a page where none is.
		template<bool _PerParticle, bool _OneInvLife>
		bool	AdvanceBlocks(float *ratios, const float *inv, const float *steps, float step, u32 n)
		{
			const __m128	s = _mm_set1_ps(step);
			const __m128	one = _mm_set1_ps(inv[0]);
			const __m128i	limit = _mm_set1_epi32(kLastAlive);
			__m128i			dead = _mm_setzero_si128();
			u32	i = 0;
			for (; i + 16 <= n; i += 16)
			{
#pragma GCC unroll 4
				for (u32 k = 0; k < 16; k += 4)
				{
					const __m128	d = _PerParticle ? _mm_mul_ps(_mm_loadu_ps(steps + i + k), s) : s;
					const __m128	l = _OneInvLife ? one : _mm_loadu_ps(inv + i + k);
					AdvanceLanes(ratios + i + k, l, d, limit, dead);
				}
			}
			for (; i + 4 <= n; i += 4)
			{
				const __m128	d = _PerParticle ? _mm_mul_ps(_mm_loadu_ps(steps + i), s) : s;
				const __m128	l = _OneInvLife ? one : _mm_loadu_ps(inv + i);
				AdvanceLanes(ratios + i, l, d, limit, dead);
			}
			bool	anyDead = _mm_movemask_epi8(dead) != 0;
			for (; i < n; ++i)
			{
				const float	d = _PerParticle ? steps[i] * step : step;
				ratios[i] = ratios[i] + (_OneInvLife ? inv[0] : inv[i]) * d;
				anyDead |= IsDead(ratios[i]);
			}
			return !anyDead;
		}

		template<bool _PerParticle>
		bool	Advance(float *ratios, const TStridedMemoryView<const float> &invLives, const float *steps, float step, u32 n)
		{
			if (invLives.Stride() == sizeof(float))
				return AdvanceBlocks<_PerParticle, false>(ratios, invLives.Data(), steps, step, n);
			if (invLives.Stride() == 0)
				return AdvanceBlocks<_PerParticle, true>(ratios, invLives.Data(), steps, step, n);
			bool	anyDead = false;
			for (u32 i = 0; i < n; ++i)
			{
				const float	d = _PerParticle ? steps[i] * step : step;
				ratios[i] = ratios[i] + invLives[i] * d;
				anyDead |= IsDead(ratios[i]);
			}
			return !anyDead;
		}
	}

	bool	CParticleKernelCPU_UpdateLifeRatios::StaticRun(const CParticlePageView &view, float dt)
	{
		QW_PROFILE_SCOPE("StaticRun");
		SLifeStreams	streams;
		if (dt == 0.0f || !LifeStreams(view, streams))
			return false;
		return Advance<false>(streams.m_LifeRatios, streams.m_InvLives, nullptr, dt, view.m_Count);
	}

	bool	CParticleKernelCPU_UpdateLifeRatios::StaticRun(const CParticlePageView &view, const TStridedMemoryView<const float> &timeScales, float dt)
	{
		if (timeScales.Stride() == 0 || dt == 0.0f)
			return StaticRun(view, timeScales.Data() != nullptr ? timeScales[0] * dt : dt);
		QW_PROFILE_SCOPE("StaticRun");
		SLifeStreams	streams;
		if (timeScales.Stride() != sizeof(float) || timeScales.Count() < view.m_Count || !LifeStreams(view, streams))
			return false;
		return Advance<true>(streams.m_LifeRatios, streams.m_InvLives, timeScales.Data(), dt, view.m_Count);
	}
}
