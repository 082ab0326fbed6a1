// The VectorField resource descriptor's turbulence noise: one object per
// kernel thread slot, seeded with InitialSeed, its octave table and speed
// spread written from the fields.
#include "ps_samplers_vectorfield.h"

#include "kr_random_generators.h"

#include <math.h>

namespace Flarewisp
{
	CResourceDescriptor_VectorField::CNoise	*CResourceDescriptor_VectorField::GetThreadNoise(u32 threadId)
	{
		// Ids 0 to 255 take slots 1 to 256; the invalid id wraps to 0, as does
		// every id from 256 up.
		const u32	next = threadId + 1u;
		SNoiseSlot	&slot = m_NoiseSlots[next < kNoiseThreadSlotCount ? next : 0u];
		if (slot.m_Noise != nullptr && slot.m_Seed == m_InitialSeed)
			return slot.m_Noise;

		if (slot.m_Noise != nullptr)
		{
			// Another caller of the shared slot may still be evaluating it.
			if (m_RetiredNoise.PushBack(slot.m_Noise) == kInvalidIndex)
				Mem::Delete(slot.m_Noise);
			slot.m_Noise = nullptr;
		}
		CNoise	*built = nullptr;
		{
			CMersenneTwisterRandomGenerators	generators(m_InitialSeed, m_InitialSeed);
			if (generators.Valid())
				built = Mem::New<CNoise>(&generators);
			if (built != nullptr && !built->Valid())
			{
				Mem::Delete(built);
				built = nullptr;
			}
		}
		if (built != nullptr)
			_SetupNoise(*built);
		slot.m_Noise = built;
		slot.m_Seed = m_InitialSeed;
		return built;
	}

	void	CResourceDescriptor_VectorField::_SetupNoise(CNoise &noise) const
	{
		const float	g = m_GlobalScale;
		const float	w = m_Wavelength * g;
		const float	a = m_Strength * g;
		const float	k = m_Gain * m_GainMultiplier;
		const u32	n = m_Octaves;
		// The smallest lacunarity keeps the last wavelength at 1e-7 or more;
		// it also wins over a NaN.
		const float	minLacunarity = powf(1e-7f / w, 1.0f / float(n));
		const float	lacunarity = m_Lacunarity > minLacunarity ? m_Lacunarity : minLacunarity;

		CFloat2	octaves[CNoise::kMaxOctaves];
		if (lacunarity == 1.0f || k == 0.0f)
		{
			// Every octave at one frequency, or only the first one weighing:
			// one octave carrying the summed amplitude.
			float	sum = 0.0f;
			float	amplitude = a;
			for (u32 i = 0; i < n; ++i)
			{
				sum += amplitude;
				amplitude *= k;
			}
			octaves[0] = CFloat2(1.0f / w, sum);
			noise.SetOctaves(TMemoryView<const CFloat2>(octaves, 1));
		}
		else
		{
			const u32	count = n < CNoise::kMaxOctaves ? n : CNoise::kMaxOctaves;
			float		wi = w;
			float		ai = a;
			for (u32 i = 0; i < count; ++i)
			{
				octaves[i] = CFloat2(1.0f / wi, ai);
				wi *= lacunarity;
				ai *= k;
			}
			noise.SetOctaves(TMemoryView<const CFloat2>(octaves, count));
		}
		noise.SetSpeedRange(m_TimeRandomVariation);
	}

	void	CResourceDescriptor_VectorField::_FreeRetiredNoise()
	{
		for (CNoise *noise : m_RetiredNoise)
			Mem::Delete(noise);
		m_RetiredNoise.Clean();
	}
}
