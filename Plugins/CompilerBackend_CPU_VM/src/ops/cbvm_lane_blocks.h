// The lane loop shared by the arithmetic kernels: result and sources seen as
// flat arrays of 32-bit lanes, walked 12 lanes (48 bytes, three 4-lane
// vectors) at a time. 48 bytes hold a whole number of elements of every size
// (4, 8, 12, 16), so a uniform source replicated once into a 12-lane pattern
// lines up with every block of the result, whatever the component count.
//
// The last 0 to 11 lanes go through the same block function on copies held in
// a local block, so a lane's value never depends on where it falls in the
// batch, and nothing is read or written past the last element.
//
// Baseline SSE2 only; the helpers below fill what the verb layer has no verb
// for (32-bit products, variable shift counts).
#pragma once

#include "kr_types.h"
#include "kr_profiler.h"
#include "cbvm_meta_ops.h"
#include "kr_assert.h"

#include <emmintrin.h>
#include <cstring>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace Lanes
		{
			constexpr u32	kBlockLanes = 12;
			constexpr u32	kBlockBytes = 48;

			using CBVM::CountSlowPath;

			// What a block function receives: the current position of each source.
			template<u32 _Count>
			using TSources = const u8 *const[_Count];

			// The int..int4 and float..float4 type rows: their component count and
			// lane kind; false for every other row.
			inline bool	IntOrFloatRow(u32 typeRow, u32 &components, bool &isFloat)
			{
				isFloat = typeRow >= 32;
				components = isFloat ? typeRow - 31 : typeRow - 25;
				return (typeRow >= 26 && typeRow <= 29) || (typeRow >= 32 && typeRow <= 35);
			}

			// One source of a lane loop: a packed stream (advancing 48 bytes per
			// block) or a uniform element replicated into a pattern (not advancing).
			struct SSource
			{
				const u8	*m_Data = nullptr;
				u32			m_BlockStride = 0;
				alignas(16) u32	m_Pattern[kBlockLanes];		// set by Init for a uniform source

				SSource() = default;
				SSource(const SSource &) = delete;
				SSource	&operator=(const SSource &) = delete;

				// `stride` 0 replicates the first element of `components` lanes; a
				// null source reads as zeros.
				void	Init(const void *data, u32 stride, u32 components)
				{
					if (data != nullptr && stride != 0)
					{
						m_Data = static_cast<const u8*>(data);
						m_BlockStride = kBlockBytes;
						return;
					}
					if (data != nullptr)
					{
						for (u32 i = 0; i < kBlockLanes; ++i)
							memcpy(&m_Pattern[i], static_cast<const u8*>(data) + 4 * (i % components), 4);
					}
					else
						memset(m_Pattern, 0, sizeof(m_Pattern));
					m_Data = reinterpret_cast<const u8*>(m_Pattern);
					m_BlockStride = 0;
				}
				bool	Uniform() const { return m_BlockStride == 0; }
				// The pattern holds the same value in every lane of one element.
				bool	Even() const { return m_Pattern[0] == m_Pattern[1] && m_Pattern[0] == m_Pattern[2] && m_Pattern[0] == m_Pattern[3]; }
			};

			// Calls block(dst, sources) for every 12 lanes of `lanes`; a block
			// reads all its sources before it writes (results may share a slot
			// with a source).
			template<u32 _Count, typename _Block>
			QW_FORCEINLINE void	Run(u8 *dst, u32 lanes, SSource *const (&src)[_Count], const _Block &block)
			{
				const u8	*p[_Count];
				u32			stride[_Count];		// local: the result's stores cannot alias them
				for (u32 s = 0; s < _Count; ++s)
				{
					p[s] = src[s]->m_Data;
					stride[s] = src[s]->m_BlockStride;
				}
				u32	done = 0;
				for (; done + kBlockLanes <= lanes; done += kBlockLanes)
				{
					block(dst + 4 * done, p);
					for (u32 s = 0; s < _Count; ++s)
						p[s] += stride[s];
				}
				const u32	rest = lanes - done;
				if (rest == 0)
					return;
				alignas(16) u32	copies[_Count][kBlockLanes];
				alignas(16) u32	out[kBlockLanes];
				const u8		*q[_Count];
				for (u32 s = 0; s < _Count; ++s)
				{
					if (src[s]->Uniform())
						q[s] = p[s];
					else
					{
						memcpy(copies[s], p[s], 4 * rest);
						memset(copies[s] + rest, 0, 4 * (kBlockLanes - rest));
						q[s] = reinterpret_cast<const u8*>(copies[s]);
					}
				}
				block(reinterpret_cast<u8*>(out), q);
				memcpy(dst + 4 * done, out, 4 * rest);
			}

			QW_FORCEINLINE __m128i	LoadI(const u8 *p, u32 v) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + v); }
			QW_FORCEINLINE void		StoreI(u8 *p, u32 v, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p) + v, x); }
			QW_FORCEINLINE __m128	LoadF(const u8 *p, u32 v) { return _mm_loadu_ps(reinterpret_cast<const float*>(p) + 4 * v); }
			QW_FORCEINLINE void		StoreF(u8 *p, u32 v, __m128 x) { _mm_storeu_ps(reinterpret_cast<float*>(p) + 4 * v, x); }

			// The three vectors of a block: all computed (their sources read)
			// before the first is stored.
			template<typename _Vector>
			QW_FORCEINLINE void	StoreBlockI(u8 *dst, const _Vector &vector)
			{
				const __m128i	r0 = vector(0u), r1 = vector(1u), r2 = vector(2u);
				StoreI(dst, 0, r0);
				StoreI(dst, 1, r1);
				StoreI(dst, 2, r2);
			}
			template<typename _Vector>
			QW_FORCEINLINE void	StoreBlockF(u8 *dst, const _Vector &vector)
			{
				const __m128	r0 = vector(0u), r1 = vector(1u), r2 = vector(2u);
				StoreF(dst, 0, r0);
				StoreF(dst, 1, r1);
				StoreF(dst, 2, r2);
			}

			// Low 32 bits of the lane products (wrapping; signedness does not matter).
			QW_FORCEINLINE __m128i	MulLo32(__m128i a, __m128i b)
			{
				const __m128i	even = _mm_mul_epu32(a, b);
				const __m128i	odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
				return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
			}

			// High 32 bits of the signed 64-bit lane products, from unsigned ones:
			// subtract b where a is negative and a where b is negative.
			QW_FORCEINLINE __m128i	MulHiS32(__m128i a, __m128i b)
			{
				const __m128i	even = _mm_mul_epu32(a, b);
				const __m128i	odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
				__m128i			hi = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 3, 1)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 3, 1)));
				hi = _mm_sub_epi32(hi, _mm_and_si128(_mm_srai_epi32(a, 31), b));
				return _mm_sub_epi32(hi, _mm_and_si128(_mm_srai_epi32(b, 31), a));
			}

			QW_FORCEINLINE s32	MulHiS32(s32 a, s32 b) { return s32(u32(u64(s64(a) * s64(b)) >> 32)); }

			// Signed division by a multiplier M and shift s: t = mulhi(x, M),
			// corrected by x where d and M differ in sign, then (t >> s) + (t < 0).
			struct SMagicLanes
			{
				__m128i	m_Multiplier;
				__m128i	m_AddMask;		// all ones: t += x
				__m128i	m_SubMask;		// all ones: t -= x
				__m128i	m_Shift;		// count in the low 64 bits

				void	Init(s32 d, s32 multiplier, u32 shift)
				{
					m_Multiplier = _mm_set1_epi32(multiplier);
					m_AddMask = _mm_set1_epi32(d >= 0 && multiplier < 0 ? -1 : 0);
					m_SubMask = _mm_set1_epi32(d < 0 && multiplier >= 0 ? -1 : 0);
					m_Shift = _mm_cvtsi32_si128(s32(shift < 31 ? shift : 31));
				}
				QW_FORCEINLINE __m128i	Divide(__m128i x) const
				{
					__m128i	t = MulHiS32(x, m_Multiplier);
					t = _mm_add_epi32(t, _mm_and_si128(m_AddMask, x));
					t = _mm_sub_epi32(t, _mm_and_si128(m_SubMask, x));
					t = _mm_sra_epi32(t, m_Shift);
					return _mm_add_epi32(t, _mm_srli_epi32(t, 31));
				}
			};

			// The same with a triple of its own in each lane: the 4-lane arithmetic
			// shift takes one count, so each distinct count shifts once and the
			// lanes are picked from the results.
			struct SMagicLanesPerLane
			{
				__m128i	m_Multiplier;
				__m128i	m_AddMask;
				__m128i	m_SubMask;
				__m128i	m_Shift[4];
				__m128i	m_LaneMask[4];

				void	Init(const s32 d[4], const s32 multiplier[4], const u32 shift[4])
				{
					alignas(16) s32	m[4], add[4], sub[4];
					for (u32 j = 0; j < 4; ++j)
					{
						m[j] = multiplier[j];
						add[j] = d[j] >= 0 && multiplier[j] < 0 ? -1 : 0;
						sub[j] = d[j] < 0 && multiplier[j] >= 0 ? -1 : 0;
						m_Shift[j] = _mm_cvtsi32_si128(s32(shift[j] < 31 ? shift[j] : 31));
						alignas(16) s32	lane[4] = {};
						lane[j] = -1;
						m_LaneMask[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(lane));
					}
					m_Multiplier = _mm_load_si128(reinterpret_cast<const __m128i*>(m));
					m_AddMask = _mm_load_si128(reinterpret_cast<const __m128i*>(add));
					m_SubMask = _mm_load_si128(reinterpret_cast<const __m128i*>(sub));
				}
				QW_FORCEINLINE __m128i	Divide(__m128i x) const
				{
					__m128i	t = MulHiS32(x, m_Multiplier);
					t = _mm_add_epi32(t, _mm_and_si128(m_AddMask, x));
					t = _mm_sub_epi32(t, _mm_and_si128(m_SubMask, x));
					__m128i	q = _mm_and_si128(_mm_sra_epi32(t, m_Shift[0]), m_LaneMask[0]);
					for (u32 j = 1; j < 4; ++j)
						q = _mm_or_si128(q, _mm_and_si128(_mm_sra_epi32(t, m_Shift[j]), m_LaneMask[j]));
					return _mm_add_epi32(q, _mm_srli_epi32(q, 31));
				}
			};

			// The same on one lane, the shift count taken modulo 32.
			QW_FORCEINLINE s32	MagicDivide(s32 x, s32 d, s32 multiplier, u32 shift)
			{
				u32	t = u32(MulHiS32(x, multiplier));
				if (d >= 0 && multiplier < 0)
					t += u32(x);
				else if (d < 0 && multiplier >= 0)
					t -= u32(x);
				const s32	q = s32(t) >> (shift & 31);
				return s32(u32(q) + (u32(q) >> 31));
			}
		}
	}
}

// A stride precondition that valid programs always meet: when it fails, the
// site reports once through the assertion handler (its own ignore flag, in
// every build) and the handler returns without writing.
#define QW_CBVM_CHECK_OR_RETURN(cond)																			\
	do {																										\
		if (QW_UNLIKELY(!(cond)))																				\
		{																										\
			static bool	_qwCheckIgnored = false;																\
			if (!_qwCheckIgnored &&																				\
				::Flarewisp::Assert::HandleSite(&_qwCheckIgnored, QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__,	\
												#cond, #cond, #cond))											\
				QW_DEBUG_BREAK();																				\
			return;																								\
		}																										\
	} while (0)
