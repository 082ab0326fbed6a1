// Mersenne-twister random generators.
//
// The state transition is the SIMD-oriented fast Mersenne twister with the
// SFMT19937 parameter set, applied to a state seeded by the classic MT19937
// initialisation. No period certification follows seeding, on purpose: the
// sequences the runtime reproduces from a seed depend on it, so for some seeds
// (5489 and 1234 among them) the output is not that of certified SFMT19937.
//
// The state is 624 32-bit words, 16-byte aligned, viewed as 156 blocks of 128
// bits (block k = words 4k..4k+3, word 4k least significant). It is renewed as
// a whole every 624 words.
//
// Two classes share the core: CMersenneTwisterU32 fills with raw or ranged
// words, CMersenneTwisterFloat with floats built from the low 23 bits of a word
// ((w & 0x7FFFFF) | 0x3F800000 read as a float in [1, 2)).
//
// Batch fills read the state 4 words at a time: they start at the next multiple
// of 4 at or after the read index, skipping up to 3 words. Single draws never
// skip.
//
// A generator is not synchronised; one thread at a time seeds or draws from it.
//
// Header-only. It lives in the kernel because the kernel's thread contexts
// hold generators; the maths library's mt_mersenne_twister.h forwards here.
#pragma once

#include <emmintrin.h>
#include <cstring>

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	namespace Random
	{
		namespace RNG
		{
			static constexpr u32	kMTStateWords = 624;
			static constexpr u32	kMTStateBlocks = kMTStateWords / 4;
			static constexpr u32	kMTStateBytes = kMTStateWords * sizeof(u32);
			static constexpr u32	kMTDefaultSeed = 5489;

			// The MT19937 single-seed initialisation; *index becomes 624 (used up).
			inline void	SeedState(u32 *state, u32 *index, u32 seed)
			{
				state[0] = seed;
				for (u32 i = 1; i < kMTStateWords; ++i)
					state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + i;
				*index = kMTStateWords;
			}

			// The MT19937 array initialisation, then word 0 forced to 0x80000000.
			// Every key is consumed, even past 624 of them. A count of 0 is taken
			// as the single key 0 rather than read out of bounds.
			inline void	SeedStateByArray(u32 *state, u32 *index, const u32 *keys, u32 count)
			{
				static const u32	kNoKey = 0;
				if (count == 0 || keys == nullptr)
				{
					keys = &kNoKey;
					count = 1;
				}
				SeedState(state, index, 19650218u);
				u32			i = 1;
				u32			j = 0;
				const u32	loops = count > kMTStateWords ? count : kMTStateWords;
				for (u32 k = 0; k < loops; ++k)
				{
					state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1664525u)) + keys[j] + j;
					++i;
					++j;
					if (i >= kMTStateWords)
					{
						state[0] = state[kMTStateWords - 1];
						i = 1;
					}
					if (j >= count)
						j = 0;
				}
				for (u32 k = 0; k < kMTStateWords - 1; ++k)
				{
					state[i] = (state[i] ^ ((state[i - 1] ^ (state[i - 1] >> 30)) * 1566083941u)) - i;
					++i;
					if (i >= kMTStateWords)
					{
						state[0] = state[kMTStateWords - 1];
						i = 1;
					}
				}
				state[0] = 0x80000000u;
				*index = kMTStateWords;
			}

			// One SFMT19937 pass over a 16-byte aligned 624-word state, in place.
			inline void	RegenerateState(u32 *state)
			{
				static constexpr u32	kPartner = 122;
				__m128i			*blocks = reinterpret_cast<__m128i*>(state);
				const __m128i	mask = _mm_set_epi32(int(0xBFFFFFF6u), int(0xBFFAFFFFu), int(0xDDFECB7Fu), int(0xDFFFFFEFu));
				__m128i			r1 = _mm_load_si128(blocks + kMTStateBlocks - 2);
				__m128i			r2 = _mm_load_si128(blocks + kMTStateBlocks - 1);
				for (u32 k = 0; k < kMTStateBlocks; ++k)
				{
					const u32		partner = k < kMTStateBlocks - kPartner ? k + kPartner : k - (kMTStateBlocks - kPartner);
					const __m128i	a = _mm_load_si128(blocks + k);
					const __m128i	b = _mm_load_si128(blocks + partner);
					__m128i			v = _mm_xor_si128(a, _mm_slli_si128(a, 1));
					v = _mm_xor_si128(v, _mm_and_si128(_mm_srli_epi32(b, 11), mask));
					v = _mm_xor_si128(v, _mm_srli_si128(r1, 1));
					v = _mm_xor_si128(v, _mm_slli_epi32(r2, 18));
					_mm_store_si128(blocks + k, v);
					r1 = r2;
					r2 = v;
				}
			}

			// min + (w mod span), span = max - min + 1 wrapping. The full 32-bit
			// range wraps the span to 0: every word is then already in range.
			QW_FORCEINLINE u32	MapWordToRange(u32 word, u32 min, u32 span)
			{
				return span != 0 ? min + (word % span) : word;
			}

			// (w & 0x7FFFFF) | 0x3F800000 as a float in [1, 2).
			QW_FORCEINLINE float	MapWordToFloat12(u32 word)
			{
				const u32	bits = (word & 0x007FFFFFu) | 0x3F800000u;
				float		r;
				std::memcpy(&r, &bits, sizeof(r));
				return r;
			}

			QW_FORCEINLINE float	MapWordToFloat01(u32 word) { return MapWordToFloat12(word) - 1.0f; }

			// (min - d) + r*d with d = max - min; each step rounds on its own.
			QW_FORCEINLINE float	MapWordToFloatRange(u32 word, float minMinusD, float d)
			{
				const float	scaled = MapWordToFloat12(word) * d;
				return minMinusD + scaled;
			}

			//----------------------------------------------------------------------------
			// State, seeding and single draws shared by both generators.

			class CMersenneTwisterBase : public CNonCopyable
			{
			public:
				CMersenneTwisterBase()
				{
					m_State = static_cast<u32*>(Mem::_RawAlloc(kMTStateBytes, 16, Mem::Alloc_Default, 0));
					if (m_State != nullptr)
						SeedState(m_State, &m_Index, kMTDefaultSeed);
				}

				~CMersenneTwisterBase()
				{
					if (m_State != nullptr)
						Mem::_RawFree(m_State, Mem::Alloc_Default, 0);
				}

				// False when the state could not be allocated: such a generator
				// must not be seeded or drawn from.
				bool		Valid() const { return m_State != nullptr; }

				// Seeding a generator whose state could not be allocated does nothing;
				// such a generator reports !Valid() and must not be drawn from.
				void		Seed(u32 seed) { if (m_State != nullptr) SeedState(m_State, &m_Index, seed); }
				void		SeedByArray(const u32 *keys, u32 count) { if (m_State != nullptr) SeedStateByArray(m_State, &m_Index, keys, count); }

				u32			NextU32()
				{
					if (m_Index >= kMTStateWords)
					{
						_Regenerate(m_State);
						m_Index = 0;
					}
					return m_State[m_Index++];
				}

				static void	_Regenerate(u32 *state) { RegenerateState(state); }

				const u32	*State() const { return m_State; }
				u32			Index() const { return m_Index; }

			protected:
				// Hands out count words in runs that start on a multiple of 4,
				// regenerating when the rounded index reaches the end. emit(dst
				// offset, words, run length) maps each run.
				template<typename _Emit>
				void		_BatchRead(u32 count, _Emit &&emit)
				{
					u32	done = 0;
					while (done < count)
					{
						u32	at = (m_Index + 3) & ~3u;
						if (at >= kMTStateWords)
						{
							_Regenerate(m_State);
							at = 0;
						}
						const u32	avail = kMTStateWords - at;
						const u32	take = count - done < avail ? count - done : avail;
						emit(done, m_State + at, take);
						m_Index = at + take;
						done += take;
					}
				}

				u32			*m_State = nullptr;
				u32			m_Index = 0;
			};

			//----------------------------------------------------------------------------

			class CMersenneTwisterU32 : public CMersenneTwisterBase
			{
			public:
				// min + (w mod (max - min + 1)); the full range gives raw words.
				u32		NextU32InRange(u32 min, u32 max) { return MapWordToRange(NextU32(), min, max - min + 1u); }

				void	Fill(u32 *dst, u32 count)
				{
					_BatchRead(count, [dst](u32 at, const u32 *words, u32 n) { std::memcpy(dst + at, words, n * sizeof(u32)); });
				}

				void	FillRange(u32 *dst, u32 count, u32 min, u32 max)
				{
					const u32	span = max - min + 1u;
					_BatchRead(count, [dst, min, span](u32 at, const u32 *words, u32 n)
					{
						for (u32 i = 0; i < n; ++i)
							dst[at + i] = MapWordToRange(words[i], min, span);
					});
				}

				void	Fill(const TMemoryView<u32> &view) { Fill(view.Data(), view.Count()); }
				void	FillRange(const TMemoryView<u32> &view, u32 min, u32 max) { FillRange(view.Data(), view.Count(), min, max); }
			};

			//----------------------------------------------------------------------------

			class CMersenneTwisterFloat : public CMersenneTwisterBase
			{
			public:
				float	NextFloat() { return MapWordToFloat01(NextU32()); }
				float	NextFloatInRange(float min, float max)
				{
					const float	d = max - min;
					return MapWordToFloatRange(NextU32(), min - d, d);
				}

				void	Fill(float *dst, u32 count)
				{
					_BatchRead(count, [dst](u32 at, const u32 *words, u32 n)
					{
						for (u32 i = 0; i < n; ++i)
							dst[at + i] = MapWordToFloat01(words[i]);
					});
				}

				void	FillRange(float *dst, u32 count, float min, float max)
				{
					const float	d = max - min;
					const float	minMinusD = min - d;
					_BatchRead(count, [dst, minMinusD, d](u32 at, const u32 *words, u32 n)
					{
						for (u32 i = 0; i < n; ++i)
							dst[at + i] = MapWordToFloatRange(words[i], minMinusD, d);
					});
				}

				void	Fill(const TMemoryView<float> &view) { Fill(view.Data(), view.Count()); }
				void	FillRange(const TMemoryView<float> &view, float min, float max) { FillRange(view.Data(), view.Count(), min, max); }
			};
		}
	}
}
