// Start-up microbenchmarks: is the wide (AVX/AVX2) path of this processor
// worth using? Each pair of kernels computes the same sum over the same data
// with 4 and 8 lanes; the buffer values are multiples of 1/4096 small enough
// for every float sum to be exact, so both checksums must agree.
#include "../kr_caps_cpu_internal.h"
#include "kr_timers.h"

#include <immintrin.h>
#include <math.h>

namespace Flarewisp
{
	namespace CPU
	{
		namespace
		{
			// Has to stay a multiple of 16, the largest step of the kernels, and a power of two,
			// because the gather kernels wrap their indices with the literal mask 4095.
			constexpr u32	kValues = 4096;
			// RunBench averages with the literal 0.05f, which is 1/20, so the two must change
			// together.
			constexpr u32	kRuns = 20;

			// The 32-byte alignment is required by the aligned 256-bit loads, which fault on a
			// misaligned address.
			struct alignas(32) SBenchBuffer
			{
				float	m_Values[kValues];

				SBenchBuffer()
				{
					// Value k equals (k - 1948) / 4096, running from -1948/4096 to 2147/4096. The
					// whole buffer adds up to 407552/4096 = 99.5, and the partial sums of the
					// numerators stay far below 2^24, so no addition rounds and the lane order
					// cannot alter the result.
					for (u32 k = 0; k < kValues; ++k)
						m_Values[k] = float(100 + k) / 4096.0f - 0.5f;
				}
			};

			//------------------------------------------------------------------------
			// Floating-point ALU

			QW_NOINLINE float	FpNarrow(const float *a, const float *b, const float *c, const float *d)
			{
				// Four accumulators form independent dependency chains, so an addition waits only
				// for the previous one of its own stream and the processor can overlap the rest.
				__m128	s0 = _mm_setzero_ps(), s1 = _mm_setzero_ps(), s2 = _mm_setzero_ps(), s3 = _mm_setzero_ps();
				for (u32 i = 0; i < kValues; i += 4)
				{
					s0 = _mm_add_ps(s0, _mm_load_ps(a + i));
					s1 = _mm_add_ps(s1, _mm_load_ps(b + i));
					s2 = _mm_add_ps(s2, _mm_load_ps(c + i));
					s3 = _mm_add_ps(s3, _mm_load_ps(d + i));
				}
				alignas(16) float	lanes[4];
				_mm_store_ps(lanes, _mm_add_ps(_mm_add_ps(s0, s1), _mm_add_ps(s2, s3)));
				// With the same buffer passed for all four streams this comes to 4 * 99.5 = 398,
				// the value FpWide must also reach.
				return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
			}

			// Same work as FpNarrow in half the iterations. It may run only where AVX is present,
			// which BenchFpALU checks first.
			QW_NOINLINE QW_TARGET_AVX float	FpWide(const float *a, const float *b, const float *c, const float *d)
			{
				__m256	s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
				for (u32 i = 0; i < kValues; i += 8)
				{
					s0 = _mm256_add_ps(s0, _mm256_load_ps(a + i));
					s1 = _mm256_add_ps(s1, _mm256_load_ps(b + i));
					s2 = _mm256_add_ps(s2, _mm256_load_ps(c + i));
					s3 = _mm256_add_ps(s3, _mm256_load_ps(d + i));
				}
				alignas(32) float	lanes[8];
				_mm256_store_ps(lanes, _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3)));
				return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) + ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
			}

			//------------------------------------------------------------------------
			// Integer ALU

			QW_FORCEINLINE __m128i	Max32Sse2(__m128i a, __m128i b)
			{
				// SSE2 has no signed 32-bit maximum, so the compare builds an all-ones mask in the
				// lanes where a is greater; the mask picks a there and b elsewhere.
				const __m128i	gt = _mm_cmpgt_epi32(a, b);
				return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
			}

			QW_FORCEINLINE __m128i	IntMixSse2(__m128i x, __m128i c)
			{
				// Derives three candidates from x, keeps the largest as signed integers and lowers
				// it by one if it exceeds c. For x = 0x80000000 they are 0x2BCD0123, 0xBBCD0123
				// and 0xABCD0123; the last two are negative, so the first wins, exceeds c and
				// gives 0x2BCD0122.
				const __m128i	a = _mm_xor_si128(x, c);
				const __m128i	b = _mm_xor_si128(_mm_srli_epi32(x, 3), c);
				const __m128i	d = _mm_xor_si128(_mm_srli_epi32(_mm_slli_epi32(x, 12), 1), c);
				const __m128i	m = Max32Sse2(Max32Sse2(a, b), d);
				// A true compare yields -1 in the lane, so adding it subtracts one.
				return _mm_add_epi32(m, _mm_cmpgt_epi32(m, c));
			}

			QW_NOINLINE u32	IntNarrow(const u32 *a, const u32 *b, const u32 *c, const u32 *d)
			{
				const __m128i	k = _mm_set1_epi32(s32(0xABCD0123u));
				__m128i	s0 = _mm_setzero_si128(), s1 = s0, s2 = s0, s3 = s0;
				for (u32 i = 0; i < kValues; i += 4)
				{
					// Packed 32-bit arithmetic wraps modulo 2^32, so the grouping of values into
					// lanes does not affect the total and IntWide has to return exactly the same
					// number.
					s0 = _mm_sub_epi32(s0, IntMixSse2(_mm_load_si128((const __m128i*)(a + i)), k));
					s1 = _mm_sub_epi32(s1, IntMixSse2(_mm_load_si128((const __m128i*)(b + i)), k));
					s2 = _mm_sub_epi32(s2, IntMixSse2(_mm_load_si128((const __m128i*)(c + i)), k));
					s3 = _mm_sub_epi32(s3, IntMixSse2(_mm_load_si128((const __m128i*)(d + i)), k));
				}
				alignas(16) u32	lanes[4];
				_mm_store_si128((__m128i*)lanes, _mm_add_epi32(_mm_add_epi32(s0, s1), _mm_add_epi32(s2, s3)));
				return lanes[0] + lanes[1] + lanes[2] + lanes[3];
			}

			QW_FORCEINLINE QW_TARGET_AVX2 __m256i	IntMixAvx2(__m256i x, __m256i c)
			{
				// Must stay step for step equal to IntMixSse2, or the checksums part. Only the
				// maximum differs, as AVX2 has an instruction for it.
				const __m256i	a = _mm256_xor_si256(x, c);
				const __m256i	b = _mm256_xor_si256(_mm256_srli_epi32(x, 3), c);
				const __m256i	d = _mm256_xor_si256(_mm256_srli_epi32(_mm256_slli_epi32(x, 12), 1), c);
				const __m256i	m = _mm256_max_epi32(_mm256_max_epi32(a, b), d);
				return _mm256_add_epi32(m, _mm256_cmpgt_epi32(m, c));
			}

			QW_NOINLINE QW_TARGET_AVX2 u32	IntWide(const u32 *a, const u32 *b, const u32 *c, const u32 *d)
			{
				const __m256i	k = _mm256_set1_epi32(s32(0xABCD0123u));
				__m256i	s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
				for (u32 i = 0; i < kValues; i += 8)
				{
					s0 = _mm256_sub_epi32(s0, IntMixAvx2(_mm256_load_si256((const __m256i*)(a + i)), k));
					s1 = _mm256_sub_epi32(s1, IntMixAvx2(_mm256_load_si256((const __m256i*)(b + i)), k));
					s2 = _mm256_sub_epi32(s2, IntMixAvx2(_mm256_load_si256((const __m256i*)(c + i)), k));
					s3 = _mm256_sub_epi32(s3, IntMixAvx2(_mm256_load_si256((const __m256i*)(d + i)), k));
				}
				alignas(32) u32	lanes[8];
				_mm256_store_si256((__m256i*)lanes, _mm256_add_epi32(_mm256_add_epi32(s0, s1), _mm256_add_epi32(s2, s3)));
				// Unsigned addition wraps like the lanes do, which keeps this total comparable
				// with the one from IntNarrow.
				u32	sum = 0;
				for (u32 i = 0; i < 8; ++i)
					sum += lanes[i];
				return sum;
			}

			//------------------------------------------------------------------------
			// Gather

			s32		GatherShift(const float *buf)
			{
				// Clamps buf[0] - 10 to the range 0 to 32. SBenchBuffer starts at about -0.476,
				// which gives about -10.476 and so a shift of 0.
				const float	v = buf[0] - 10.0f;
				const s32	s = v <= 0.0f ? 0 : (v >= 32.0f ? 32 : s32(v));
				return s;
			}

			QW_NOINLINE float	GatherNarrow(const float *buf, s32 shift)
			{
				// Wraps each index into 0 to 4095, so a lookup stays inside the buffer even if the
				// sum before it is negative or too large.
				const __m128i	mask = _mm_set1_epi32(4095);
				const __m128i	step = _mm_set1_epi32(4);
				// Each pass takes eight values but makes four lookups, and the lane counters
				// advance by 4. As the buffer values all truncate to 0, the index is the counter
				// itself: 0, 13, 26, 39, then 4, 17, 30, 43.
				__m128i			lanes = _mm_setr_epi32(0, 13, 26, 39);
				__m128			sum = _mm_setzero_ps();
				const __m128i	sh = _mm_cvtsi32_si128(shift);
				for (u32 i = 0; i < kValues; i += 8)
				{
					const __m128	v0 = _mm_load_ps(buf + i);
					const __m128	v1 = _mm_load_ps(buf + i + 4);
					// Picks elements 0, 2, 4, 6 of the eight loaded; the next line picks 1, 3, 5,
					// 7.
					const __m128	even = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
					const __m128	odd = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
					// A shift of 32 moves every bit out of the lane, so the high part is zero.
					const __m128i	hi = shift >= 32 ? _mm_setzero_si128() : _mm_sll_epi32(_mm_cvttps_epi32(odd), sh);
					const __m128i	idx = _mm_and_si128(mask, _mm_or_si128(hi, _mm_add_epi32(lanes, _mm_cvttps_epi32(even))));
					// SSE2 has no gather instruction, so the indices go through memory and four
					// scalar loads fetch the values.
					alignas(16) s32	ix[4];
					_mm_store_si128((__m128i*)ix, idx);
					sum = _mm_add_ps(sum, _mm_setr_ps(buf[ix[0]], buf[ix[1]], buf[ix[2]], buf[ix[3]]));
					lanes = _mm_add_epi32(lanes, step);
				}
				alignas(16) float	out[4];
				_mm_store_ps(out, sum);
				return (out[0] + out[1]) + (out[2] + out[3]);
			}

			QW_NOINLINE QW_TARGET_AVX2 float	GatherWide(const float *buf, s32 shift)
			{
				const __m256i	mask = _mm256_set1_epi32(4095);
				const __m256i	step = _mm256_set1_epi32(8);
				// The upper four lanes start where the second pass of GatherNarrow does. With a
				// step of 8, one pass here covers two passes there, and both kernels read the same
				// elements.
				__m256i			lanes = _mm256_setr_epi32(0, 13, 26, 39, 4, 17, 30, 43);
				__m256			sum = _mm256_setzero_ps();
				const __m128i	sh = _mm_cvtsi32_si128(shift);
				for (u32 i = 0; i < kValues; i += 16)
				{
					const __m256	v0 = _mm256_load_ps(buf + i);
					const __m256	v1 = _mm256_load_ps(buf + i + 8);
					// Within each 128-bit half: evens/odds of v0's half then v1's half;
					// the permute puts them back in element order.
					const __m256	evenMixed = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 0, 2, 0));
					const __m256	oddMixed = _mm256_shuffle_ps(v0, v1, _MM_SHUFFLE(3, 1, 3, 1));
					// The shuffle leaves elements 0, 2, 8, 10 | 4, 6, 12, 14; swapping the middle
					// 64-bit pairs gives 0, 2, 4, 6, 8, 10, 12, 14. Without it values would be
					// added to the wrong lane counters.
					const __m256	even = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(evenMixed), _MM_SHUFFLE(3, 1, 2, 0)));
					const __m256	odd = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(oddMixed), _MM_SHUFFLE(3, 1, 2, 0)));
					const __m256i	hi = shift >= 32 ? _mm256_setzero_si256() : _mm256_sll_epi32(_mm256_cvttps_epi32(odd), sh);
					const __m256i	idx = _mm256_and_si256(mask, _mm256_or_si256(hi, _mm256_add_epi32(lanes, _mm256_cvttps_epi32(even))));
					// The scale of 4 is the size of a float in bytes, so idx counts elements.
					sum = _mm256_add_ps(sum, _mm256_i32gather_ps(buf, idx, 4));
					lanes = _mm256_add_epi32(lanes, step);
				}
				alignas(32) float	out[8];
				_mm256_store_ps(out, sum);
				return ((out[0] + out[1]) + (out[2] + out[3])) + ((out[4] + out[5]) + (out[6] + out[7]));
			}

			//------------------------------------------------------------------------

			template<typename _Narrow, typename _Wide>
			bool	RunBench(const char *wideName, const char *narrowName, const char *benchName, _Narrow narrow, _Wide wide)
			{
				// Interruptions only add ticks, so the smallest count over all runs is the best
				// estimate of the undisturbed cost. Starting from the largest u64 lets the first
				// run replace it.
				u64		minNarrow = ~u64(0);
				u64		minWide = ~u64(0);
				float	ratios[kRuns];
				double	sumNarrow = 0.0;
				double	sumWide = 0.0;
				const double	start = Timers::WallClockSeconds();
				for (u32 run = 0; run < kRuns; ++run)
				{
					// Splits the runs into two batches of ten. The pause lies outside both timed
					// spans but does count in the elapsed time that is logged.
					if (run == kRuns / 2)
						CCurrentThread::SleepMs(1);
					const u64	n0 = Timers::ReadTicks();
					const double	rn = narrow();
					const u64	n1 = Timers::ReadTicks();
					const u64	w0 = Timers::ReadTicks();
					const double	rw = wide();
					const u64	w1 = Timers::ReadTicks();
					const u64	cn = Timers::ElapsedTicks(n0, n1);
					const u64	cw = Timers::ElapsedTicks(w0, w1);
					minNarrow = cn < minNarrow ? cn : minNarrow;
					minWide = cw < minWide ? cw : minWide;
					// Adding up the results uses what the kernels return and feeds the comparison
					// in the log line. A mismatch is only reported there; it does not influence
					// the choice.
					sumNarrow += rn;
					sumWide += rw;
					ratios[run] = float(double(cn) / double(cw));
				}
				float	mean = 0.0f;
				for (float r : ratios)
					mean += r;
				mean *= 0.05f;
				float	var = 0.0f;
				for (float r : ratios)
					var += (r - mean) * (r - mean);
				// Standard deviation of the per-run ratios. Like the mean it serves the log alone,
				// as the decision rests on the two minima.
				const float	dev = sqrtf(var * 0.05f);
				const bool	useWide = SCPUDetectionToolkit::WidePathWins(minNarrow, minWide);
				const float	elapsedUs = float((Timers::WallClockSeconds() - start) * 1e6);
				const s32	whole = s32(elapsedUs);
				// Prints the fraction as an integer of three digits: 1234.5 us becomes 1234 and
				// 500.
				const s32	decimals = s32((elapsedUs - float(whole)) * 1000.0f);
				QW_CAPS_LOG(Internal::Level_Info, "Microbench: %-4s vs %-4s %7s: %d runs, time: %5d.%03d us, cycles: %5d vs %5d%s. Will use %-4s path (x%.2f). (d = %.2f)",
							wideName, narrowName, benchName, s32(kRuns), whole, decimals, s32(minWide), s32(minNarrow),
							sumNarrow != sumWide ? " [checksum mismatch]" : "", useWide ? wideName : narrowName,
							double(minNarrow) / double(minWide), double(dev));
				return useWide;
			}
		}

		bool	SCPUDetectionToolkit::BenchFpALU(u64 features)
		{
			// This test has to precede the run, because executing FpWide on a processor without
			// AVX raises an illegal-instruction fault.
			if ((features & FeatureBit(Feature_AVX)) == 0)
				return false;
			SBenchBuffer	buf;
			const float		*p = buf.m_Values;
			return RunBench("AVX", "SSE", "Fp ALU", [p] { return double(FpNarrow(p, p, p, p)); }, [p] { return double(FpWide(p, p, p, p)); });
		}

		bool	SCPUDetectionToolkit::BenchIntALU(u64 features)
		{
			if ((features & FeatureBit(Feature_AVX2)) == 0)
				return false;
			SBenchBuffer	buf;
			const u32		*p = reinterpret_cast<const u32*>(buf.m_Values);
			return RunBench("AVX2", "SSE2", "Int ALU", [p] { return double(IntNarrow(p, p, p, p)); }, [p] { return double(IntWide(p, p, p, p)); });
		}

		bool	SCPUDetectionToolkit::BenchGather(u64 features)
		{
			if ((features & FeatureBit(Feature_AVX2)) == 0)
				return false;
			SBenchBuffer	buf;
			const float		*p = buf.m_Values;
			// Computed once outside the timed kernels and handed to both, so they build the same
			// indices.
			const s32		shift = GatherShift(p);
			return RunBench("AVX2", "SSE2", "Gather", [p, shift] { return double(GatherNarrow(p, shift)); }, [p, shift] { return double(GatherWide(p, shift)); });
		}
	}
}
