// The random generator interface and its twister-pair implementation.
//
// A generator hands out 32-bit words and floats, one at a time or as fills,
// optionally inside a range. TRandomGenerators keeps two twisters: integer
// operations draw from the first, float operations from the second, so the two
// kinds of draws never disturb each other's sequence.
//
// Ranges:
//   RandomU32(min, max)      min + (w mod span), span = max - min + 1 wrapping.
//                            min > max wraps the span; the full 32-bit range
//                            (span 0) returns the raw word.
//   RandomFloat(min, max)    (min - d) + r*d, d = max - min, r in [1, 2) from
//                            the low 23 bits of the word, each step rounded.
//
// Fills over a contiguous view read the state 4 words at a time and may skip
// up to 3 words first; strided views with a stride other than 4 bytes draw one
// word per element, in order, without skipping.
//
// Not synchronised: one thread at a time. Header-only and in the kernel,
// because the kernel's thread contexts embed a pair; the engine utilities'
// eu_random_generators.h forwards here.
#pragma once

#include "kr_memoryviews.h"
#include "kr_mersenne_twister.h"

namespace Flarewisp
{
	class CAbstractRandomGenerator
	{
	public:
		virtual ~CAbstractRandomGenerator() {}

		// Seeds both sequences with the same seed.
		virtual void	Seed(u32 seed) = 0;

		virtual float	RandomFloat() = 0;								// [0, 1)
		virtual float	RandomFloat(float min, float max) = 0;			// [min, max)
		virtual void	FillRandomFloat(const TMemoryView<float> &out) = 0;
		virtual void	FillRandomFloat(const TMemoryView<float> &out, float min, float max) = 0;
		virtual void	FillRandomFloat(const TStridedMemoryView<float> &out) = 0;
		virtual void	FillRandomFloat(const TStridedMemoryView<float> &out, float min, float max) = 0;

		virtual u32		RandomU32() = 0;
		virtual u32		RandomU32(u32 min, u32 max) = 0;				// [min, max]
		virtual void	FillRandomU32(const TMemoryView<u32> &out) = 0;
		virtual void	FillRandomU32(const TMemoryView<u32> &out, u32 min, u32 max) = 0;
		virtual void	FillRandomU32(const TStridedMemoryView<u32> &out) = 0;
		virtual void	FillRandomU32(const TStridedMemoryView<u32> &out, u32 min, u32 max) = 0;
	};

	template<typename _RNGU32, typename _RNGFloat>
	class TRandomGenerators : public CAbstractRandomGenerator
	{
	public:
		TRandomGenerators() = default;
		// The integer sequence from seed, the float sequence from floatSeed.
		TRandomGenerators(u32 seed, u32 floatSeed) { m_U32.Seed(seed); m_Float.Seed(floatSeed); }

		// False when a twister state could not be allocated; such a pair must not be used.
		bool	Valid() const { return m_U32.Valid() && m_Float.Valid(); }

		void	Seed(u32 seed) override
		{
			m_U32.Seed(seed);
			m_Float.Seed(seed);
		}

		float	RandomFloat() override { return m_Float.NextFloat(); }
		float	RandomFloat(float min, float max) override { return m_Float.NextFloatInRange(min, max); }
		void	FillRandomFloat(const TMemoryView<float> &out) override { m_Float.Fill(out.Data(), out.Count()); }
		void	FillRandomFloat(const TMemoryView<float> &out, float min, float max) override { m_Float.FillRange(out.Data(), out.Count(), min, max); }

		void	FillRandomFloat(const TStridedMemoryView<float> &out) override
		{
			if (out.Stride() == sizeof(float))
				m_Float.Fill(out.Data(), out.Count());
			else
			{
				for (u32 i = 0; i < out.Count(); ++i)
					out[i] = m_Float.NextFloat();
			}
		}

		void	FillRandomFloat(const TStridedMemoryView<float> &out, float min, float max) override
		{
			if (out.Stride() == sizeof(float))
				m_Float.FillRange(out.Data(), out.Count(), min, max);
			else
			{
				for (u32 i = 0; i < out.Count(); ++i)
					out[i] = m_Float.NextFloatInRange(min, max);
			}
		}

		u32		RandomU32() override { return m_U32.NextU32(); }
		u32		RandomU32(u32 min, u32 max) override { return m_U32.NextU32InRange(min, max); }
		void	FillRandomU32(const TMemoryView<u32> &out) override { m_U32.Fill(out.Data(), out.Count()); }
		void	FillRandomU32(const TMemoryView<u32> &out, u32 min, u32 max) override { m_U32.FillRange(out.Data(), out.Count(), min, max); }

		void	FillRandomU32(const TStridedMemoryView<u32> &out) override
		{
			if (out.Stride() == sizeof(u32))
				m_U32.Fill(out.Data(), out.Count());
			else
			{
				for (u32 i = 0; i < out.Count(); ++i)
					out[i] = m_U32.NextU32();
			}
		}

		void	FillRandomU32(const TStridedMemoryView<u32> &out, u32 min, u32 max) override
		{
			if (out.Stride() == sizeof(u32))
				m_U32.FillRange(out.Data(), out.Count(), min, max);
			else
			{
				for (u32 i = 0; i < out.Count(); ++i)
					out[i] = m_U32.NextU32InRange(min, max);
			}
		}

		_RNGU32			&U32Generator() { return m_U32; }
		_RNGFloat		&FloatGenerator() { return m_Float; }

	protected:
		_RNGU32		m_U32;
		_RNGFloat	m_Float;
	};

	typedef TRandomGenerators<Random::RNG::CMersenneTwisterU32, Random::RNG::CMersenneTwisterFloat>	CMersenneTwisterRandomGenerators;
}
