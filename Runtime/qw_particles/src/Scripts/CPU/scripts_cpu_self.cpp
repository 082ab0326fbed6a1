// The self functions: the kill bit, set and read back.
//
// A kill is deferred: this only ORs bit 7 into the particle's "self.metaData"
// byte and raises the context's kill-request flag; the evolve task turns the
// marked particles into deaths after the page. The byte's other bits belong
// to other parts of the runtime, and a false lane never clears a mark.
#include "ps_scripts_cpu_sim.h"

#include "ps_updater_cpu_eval_contexts.h"

#include "kr_profiler_scope.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				constexpr u8	kKillBit = 0x80;

				// The range's metadata bytes; empty when the page has none or they
				// are not one byte apart.
				TStridedMemoryView<u8>	MetaData(const CParticleEvaluationContext *context)
				{
					if (context == nullptr || context->m_PageView == nullptr)
						return TStridedMemoryView<u8>();
					const CParticlePageView	&view = *context->m_PageView;
					const u32	id = CParticleStorage_MainMemory::StreamIdFromName(view.m_Page, SelfMetaDataStreamName());
					const TStridedMemoryView<u8>	bytes = view.StreamForWriting(id);
					return bytes.Stride() == 1 ? bytes : TStridedMemoryView<u8>();
				}

				// Bit 7 of the low byte of 16 lanes, packed into 16 bytes.
				inline __m128i	KillBits16(const u32 *k, __m128i &anyBits)
				{
					const __m128i	x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
					const __m128i	x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4));
					const __m128i	x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 8));
					const __m128i	x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 12));
					anyBits = _mm_or_si128(anyBits, _mm_or_si128(_mm_or_si128(x0, x1), _mm_or_si128(x2, x3)));
					const __m128i	bit = _mm_set1_epi32(kKillBit);
					// 0 or 0x80 in every lane: the saturating packs keep it as it is.
					const __m128i	lo = _mm_packs_epi32(_mm_and_si128(x0, bit), _mm_and_si128(x1, bit));
					const __m128i	hi = _mm_packs_epi32(_mm_and_si128(x2, bit), _mm_and_si128(x3, bit));
					return _mm_packus_epi16(lo, hi);
				}

				inline __m128i	KillBits8(const u32 *k, __m128i &anyBits)
				{
					const __m128i	x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k));
					const __m128i	x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4));
					anyBits = _mm_or_si128(anyBits, _mm_or_si128(x0, x1));
					const __m128i	bit = _mm_set1_epi32(kKillBit);
					return _mm_packus_epi16(_mm_packs_epi32(_mm_and_si128(x0, bit), _mm_and_si128(x1, bit)), _mm_setzero_si128());
				}

				u32		HorizontalOr(__m128i v)
				{
					v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0x4E));
					v = _mm_or_si128(v, _mm_shuffle_epi32(v, 0xB1));
					return u32(_mm_cvtsi128_si32(v));
				}
			}

			CStringId	SelfMetaDataStreamName()
			{
				static const CStringId	kId("self.metaData");
				return kId;
			}

			void	_FnParticleSelf_Kill(const TStridedMemoryView<const u32> &kill, CParticleEvaluationContext *context)
			{
				QW_PROFILE_SCOPE("_FnParticleSelf_Kill");
				const TStridedMemoryView<u8>	meta = MetaData(context);
				if (meta.Empty() || kill.Empty())
					return;
				u8			*bytes = meta.Data();
				u32			requested = 0;
				if (kill.Stride() == 0)
				{
					const u8	bit = u8(kill[0] & kKillBit);
					if (bit != 0)
					{
						for (u32 i = 0; i < meta.Count(); ++i)
							bytes[i] |= bit;
					}
					requested = bit;
				}
				else
				{
					const u32	count = kill.Count() < meta.Count() ? kill.Count() : meta.Count();
					u32			i = 0;
					if (kill.Stride() == 4)
					{
						const u32	*k = kill.Data();
						__m128i		anyBits = _mm_setzero_si128();
						for (; i + 16 <= count; i += 16)
						{
							__m128i	*dst = reinterpret_cast<__m128i*>(bytes + i);
							_mm_storeu_si128(dst, _mm_or_si128(_mm_loadu_si128(dst), KillBits16(k + i, anyBits)));
						}
						if (i + 8 <= count)
						{
							__m128i	*dst = reinterpret_cast<__m128i*>(bytes + i);
							_mm_storel_epi64(dst, _mm_or_si128(_mm_loadl_epi64(dst), KillBits8(k + i, anyBits)));
							i += 8;
						}
						requested = HorizontalOr(anyBits);
					}
					for (; i < count; ++i)
					{
						const u32	k = kill[i];
						bytes[i] |= u8(k & kKillBit);
						requested |= k;
					}
				}
				if (requested != 0)
					context->m_Flags |= CParticleEvaluationContext::Flag_KillRequested;
			}

			void	_FnParticleSelf_ReadKillBit(const TStridedMemoryView<u32> &result, const CParticleEvaluationContext *context)
			{
				QW_PROFILE_SCOPE("_FnParticleSelf_ReadKillBit");
				const u32	count = result.Stride() == 0 && !result.Empty() ? 1u : result.Count();
				const TStridedMemoryView<u8>	meta = MetaData(context);
				// Lanes past the range (or every lane without metadata) read false.
				const u32	read = meta.Count() < count ? meta.Count() : count;
				const u8	*bytes = meta.Data();
				u32			i = 0;
				if (result.Stride() == 4)
				{
					u32	*out = result.Data();
					for (; i + 16 <= read; i += 16)
					{
						const __m128i	set = _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), _mm_setzero_si128());
						const __m128i	lo = _mm_unpacklo_epi8(set, set), hi = _mm_unpackhi_epi8(set, set);
						_mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi16(lo, lo));
						_mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_unpackhi_epi16(lo, lo));
						_mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpacklo_epi16(hi, hi));
						_mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), _mm_unpackhi_epi16(hi, hi));
					}
				}
				for (; i < read; ++i)
					result[i] = (bytes[i] & kKillBit) != 0 ? 0xFFFFFFFFu : 0u;
				for (; i < count; ++i)
					result[i] = 0u;
			}

			TMemoryView<const SFunctionEntry>	SelfFunctionEntries()
			{
				static const SFunctionEntry	kEntries[] =
				{
					{ "", "self.kill_bool_pCtxS", Bind(&_FnParticleSelf_Kill) },
					{ "", "self.readKillBit_pCtxS", Bind(&_FnParticleSelf_ReadKillBit) },
				};
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			bool	RegisterSelfFunctions()
			{
				// The stream name is interned here, at start-up, not by the first kill.
				(void)SelfMetaDataStreamName();
				return RegisterFunctionTable(SelfFunctionEntries());
			}
		}
	}
}
