// CRC-32 of the default polynomial by carry-less multiplication: four 128-bit
// lanes are folded forward 64 bytes at a time, then into one lane, then
// reduced to 32 bits (Barrett). Compiled for PCLMULQDQ and SSE4.1 only here;
// CRC32::Compute takes it when the CPU capabilities enable both, and its
// results are the table path's, bit for bit.
#include "kr_crc32_internal.h"

#include <immintrin.h>

namespace Flarewisp
{
	namespace
	{
		// Powers of x modulo the polynomial (bit-reflected, as the data is):
		// x^(512+32) and x^(512-32) fold a lane 64 bytes on, x^(128+32) and
		// x^(128-32) one lane 16 bytes on, x^64 folds 96 bits into 64; then
		// the polynomial itself and floor(x^64 / P) for the reduction.
		alignas(16) const u64	kFold4[2] = { 0x0154442BD4ull, 0x01C6E41596ull };
		alignas(16) const u64	kFold1[2] = { 0x01751997D0ull, 0x00CCAA009Eull };
		alignas(16) const u64	kFold64[2] = { 0x0163CD6124ull, 0 };
		alignas(16) const u64	kBarrett[2] = { 0x01DB710641ull, 0x01F7011641ull };

		QW_FORCEINLINE __attribute__((target("pclmul,sse4.1"))) __m128i	_Fold(__m128i lane, __m128i k, __m128i next)
		{
			const __m128i	lo = _mm_clmulepi64_si128(lane, k, 0x00);
			const __m128i	hi = _mm_clmulepi64_si128(lane, k, 0x11);
			return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
		}
	}

	__attribute__((target("pclmul,sse4.1")))
	u32	CRC32Internal::FoldCLMUL(const u8 *p, u64 count, u32 v)
	{
		const __m128i	*q = reinterpret_cast<const __m128i*>(p);
		__m128i	x1 = _mm_xor_si128(_mm_loadu_si128(q + 0), _mm_cvtsi32_si128(int(v)));
		__m128i	x2 = _mm_loadu_si128(q + 1);
		__m128i	x3 = _mm_loadu_si128(q + 2);
		__m128i	x4 = _mm_loadu_si128(q + 3);
		q += 4;
		count -= 64;

		__m128i	k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
		for (; count >= 64; count -= 64, q += 4)
		{
			x1 = _Fold(x1, k, _mm_loadu_si128(q + 0));
			x2 = _Fold(x2, k, _mm_loadu_si128(q + 1));
			x3 = _Fold(x3, k, _mm_loadu_si128(q + 2));
			x4 = _Fold(x4, k, _mm_loadu_si128(q + 3));
		}

		k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
		x1 = _Fold(x1, k, x2);
		x1 = _Fold(x1, k, x3);
		x1 = _Fold(x1, k, x4);
		for (; count >= 16; count -= 16, ++q)
			x1 = _Fold(x1, k, _mm_loadu_si128(q));

		// 128 bits to 64.
		const __m128i	mask32 = _mm_setr_epi32(-1, 0, -1, 0);
		__m128i	x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
		const __m128i	k64 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold64));
		x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k64, 0x00), _mm_srli_si128(x, 4));

		// Barrett reduction to 32 bits.
		const __m128i	poly = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
		__m128i	t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly, 0x10);
		t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
		return u32(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
	}
}
