// The sim.wave functions: reductions over every lane of a call, prefix sums
// and reads of another lane.
//
// The reductions walk the packed 32-bit values of the stream twelve at a
// time in three 4-lane accumulators. Twelve is a multiple of every component
// count, so accumulator position p always holds component p % N and the
// twelve positions fold into the N results at the end. The last partial
// group is padded with the reduction's identity, and a stream with an
// unusual stride is gathered into packed chunks first, so every layout goes
// through the same groups and gives the same bits.
#include "ps_scripts_cpu_sim.h"

#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				constexpr u32	kGroup = 12;
				// Ninety-six values: a multiple of the group, so a full gathered chunk leaves no
				// partial group, and divisible by 1 to 4 components, so no element is split
				// between chunks.
				constexpr u32	kGatherValues = kGroup * 8;

				// Pairs the scalar type with its register type for TAccumulators. The scalar is
				// unsigned so that sums wrap with defined behaviour; signed reductions pass their
				// bits through and compare as s32.
				struct SIntLanes
				{
					typedef u32		T;
					typedef __m128i	V;
					static V	Splat(u32 x) { return _mm_set1_epi32(s32(x)); }
					static V	Load(const u32 *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
					static void	Store(u32 *p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
				};

				struct SFloatLanes
				{
					typedef float	T;
					typedef __m128	V;
					static V	Splat(float x) { return _mm_set1_ps(x); }
					static V	Load(const float *p) { return _mm_loadu_ps(p); }
					static void	Store(float *p, V v) { _mm_storeu_ps(p, v); }
				};

				// Each reduction: its identity, one step of the accumulators, the
				// fold of two accumulated values, and the result of one value
				// standing for n lanes.
				struct SOr : SIntLanes
				{
					static u32	Id() { return 0u; }
					static V	Step(V acc, V x) { return _mm_or_si128(acc, x); }
					static u32	Combine(u32 acc, u32 x) { return acc | x; }
					static u32	Single(u32 x, u32) { return x; }
				};

				struct SAnd : SIntLanes
				{
					// All bits set leaves the other operand of an AND unchanged, so padded
					// positions do not clear bits in the result.
					static u32	Id() { return ~0u; }
					static V	Step(V acc, V x) { return _mm_and_si128(acc, x); }
					static u32	Combine(u32 acc, u32 x) { return acc & x; }
					static u32	Single(u32 x, u32) { return x; }
				};

				// The number of lanes with the sign bit set.
				struct SCountTrue : SIntLanes
				{
					static u32	Id() { return 0u; }
					// The logical shift turns a true lane of 0xFFFFFFFF into 1 and a false lane
					// into 0. An arithmetic shift would give -1 and count downwards.
					static V	Step(V acc, V x) { return _mm_add_epi32(acc, _mm_srli_epi32(x, 31)); }
					static u32	Combine(u32 acc, u32 x) { return acc + x; }
					static u32	Single(u32 x, u32 n) { return x != 0 ? n : 0u; }
				};

				struct SSumInt : SIntLanes
				{
					static u32	Id() { return 0u; }
					static V	Step(V acc, V x) { return _mm_add_epi32(acc, x); }
					static u32	Combine(u32 acc, u32 x) { return acc + x; }
					// Equals n wrapped additions of x, because unsigned multiplication and
					// addition both work modulo 2^32.
					static u32	Single(u32 x, u32 n) { return x * n; }
				};

				// SSE2 has no 32-bit min/max: select through a signed compare.
				inline __m128i	Select(__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }

				struct SMinInt : SIntLanes
				{
					// The largest s32, so a real input is less than or equal to it; a minimum over
					// no lanes returns this value.
					static u32	Id() { return 0x7FFFFFFFu; }
					// The mask is set where acc is greater than x. With acc 5 and x -3 the lane
					// takes -3; on a tie it keeps acc, which is the same value.
					static V	Step(V acc, V x) { return Select(_mm_cmpgt_epi32(acc, x), x, acc); }
					static u32	Combine(u32 acc, u32 x) { return s32(x) < s32(acc) ? x : acc; }
					static u32	Single(u32 x, u32) { return x; }
				};

				struct SMaxInt : SIntLanes
				{
					static u32	Id() { return 0x80000000u; }
					static V	Step(V acc, V x) { return Select(_mm_cmpgt_epi32(x, acc), x, acc); }
					static u32	Combine(u32 acc, u32 x) { return s32(x) > s32(acc) ? x : acc; }
					static u32	Single(u32 x, u32) { return x; }
				};

				// minps/maxps give their second operand unless the first wins,
				// which is the scalar rule "x replaces acc when smaller (larger)".
				struct SMinFloat : SFloatLanes
				{
					static float	Id() { return __builtin_inff(); }
					// When either operand is a NaN, minps gives the second one, here acc. The
					// accumulator starts at infinity, so a NaN input is skipped and does not
					// replace the minimum; swapping the operands would let it in.
					static V		Step(V acc, V x) { return _mm_min_ps(x, acc); }
					static float	Combine(float acc, float x) { return x < acc ? x : acc; }
					static float	Single(float x, u32) { return x; }
				};

				struct SMaxFloat : SFloatLanes
				{
					static float	Id() { return -__builtin_inff(); }
					static V		Step(V acc, V x) { return _mm_max_ps(x, acc); }
					static float	Combine(float acc, float x) { return x > acc ? x : acc; }
					static float	Single(float x, u32) { return x; }
				};

				struct SSumFloat : SFloatLanes
				{
					static float	Id() { return 0.0f; }
					static V		Step(V acc, V x) { return _mm_add_ps(acc, x); }
					static float	Combine(float acc, float x) { return acc + x; }
					static float	Single(float x, u32 n) { return x * float(n); }
				};

				// Holds the twelve running values of reduction O. Feed whole groups in stream
				// order, let at most the final FeedAny end in a partial group, then call Finish to
				// fold the positions into components.
				template<typename O>
				class TAccumulators
				{
				public:
					typedef typename O::T	T;

					TAccumulators()
					{
						// Starting from the identity lets the first group go through the same Step
						// as later ones, and positions that receive no input do not affect the
						// fold.
						m_A[0] = O::Splat(O::Id());
						m_A[1] = m_A[0];
						m_A[2] = m_A[0];
					}

					// Whole groups of twelve values.
					void	Feed(const T *p, u32 values)
					{
						// The count must be a multiple of twelve: the loop loads a full group per
						// pass and would read past the input otherwise. Zero is fine and leaves
						// the accumulators alone.
						typename O::V	a0 = m_A[0], a1 = m_A[1], a2 = m_A[2];
						for (u32 i = 0; i < values; i += kGroup)
						{
							a0 = O::Step(a0, O::Load(p + i));
							a1 = O::Step(a1, O::Load(p + i + 4));
							a2 = O::Step(a2, O::Load(p + i + 8));
						}
						m_A[0] = a0;
						m_A[1] = a1;
						m_A[2] = a2;
					}

					// Any number of values; only the last call may end in a partial group.
					void	FeedAny(const T *p, u32 values)
					{
						// For 29 values, 24 go straight to Feed and the last 5 go through the
						// padded group. Feeding more after that would put component 0 at the wrong
						// position, which is why a partial group must come last.
						const u32	whole = values - values % kGroup;
						Feed(p, whole);
						if (whole == values)
							return;
						T	pad[kGroup];
						for (u32 i = 0; i < kGroup; ++i)
							pad[i] = O::Id();
						// Overwrites the front of the pad with the leftover values, so they keep
						// their positions and the identity fills the rest.
						memcpy(pad, p + whole, (values - whole) * sizeof(T));
						Feed(pad, kGroup);
					}

					template<u32 N>
					TVector<T, N>	Finish() const
					{
						T	lanes[kGroup];
						for (u32 k = 0; k < 3; ++k)
							O::Store(lanes + 4 * k, m_A[k]);
						TVector<T, N>	r;
						for (u32 c = 0; c < N; ++c)
							r[c] = O::Id();
						// With N = 3, positions 0, 3, 6 and 9 fold into component 0. For float
						// sums this fixed order is part of the result, since another order could
						// round differently.
						for (u32 p = 0; p < kGroup; ++p)
							r[p % N] = O::Combine(r[p % N], lanes[p]);
						return r;
					}

				private:
					typename O::V	m_A[3];
				};

				// Picks one of four routes: no lanes gives the identity, a single repeated value
				// is handled by Single, packed elements are fed in place, and other strides are
				// gathered first.
				template<typename O, u32 N>
				TVector<typename O::T, N>	Reduce(const TStridedMemoryView<const typename O::T> &in)
				{
					typedef typename O::T	T;
					const u32	n = in.Count();
					TVector<T, N>	r;
					if (n == 0)
					{
						for (u32 c = 0; c < N; ++c)
							r[c] = O::Id();
						return r;
					}
					if (in.Stride() == 0)
					{
						// The view holds one element of N components standing for n lanes, so the
						// result is computed from it directly, without looping over the lanes.
						for (u32 c = 0; c < N; ++c)
							r[c] = O::Single(in.Data()[c], n);
						return r;
					}
					TAccumulators<O>	acc;
					if (in.Stride() == N * sizeof(T))
						acc.FeedAny(in.Data(), n * N);
					else
					{
						// Elements per chunk: 96, 48, 32 or 24 for one to four components. Every
						// chunk but the last is therefore full and ends on a group boundary, as
						// FeedAny requires.
						constexpr u32	kElements = kGatherValues / N;
						T	chunk[kGatherValues];
						for (u32 first = 0; first < n; first += kElements)
						{
							const u32	count = n - first < kElements ? n - first : kElements;
							// Copies just the N components of an element and drops the bytes
							// between elements, giving the accumulators the same packed sequence
							// as the direct route.
							for (u32 e = 0; e < count; ++e)
								memcpy(chunk + e * N, &in[first + e], N * sizeof(T));
							acc.FeedAny(chunk, count * N);
						}
					}
					return acc.template Finish<N>();
				}

				// Reinterprets the lanes without converting them, so signed values can go through
				// the unsigned lane types; FromBits turns the result back.
				template<typename T>
				inline TStridedMemoryView<const u32>	AsBits(const TStridedMemoryView<const T> &v)
				{
					static_assert(sizeof(T) == 4, "32-bit lanes");
					return TStridedMemoryView<const u32>(reinterpret_cast<const u32*>(v.Data()), v.Count(), v.Stride());
				}

				template<typename R, u32 N>
				inline TVector<R, N>	FromBits(const TVector<u32, N> &bits)
				{
					TVector<R, N>	r;
					memcpy(r.Data(), bits.Data(), N * 4);
					return r;
				}

				// The one-component float prefix of a single value: lanes in
				// groups of four from v * (0, 1, 2, 3), stepping by 4v; the lanes
				// after the last whole group add v to the lane before them.
				void	PrefixSingleFloat1(const TStridedMemoryView<float> &result, float v)
				{
					const u32	m = result.Count();
					const u32	whole = m & ~3u;
					float		*out = result.Data();
					const u32	stride = result.Stride();
					// For v = 0.5 and six lanes the group stores 0, 0.5, 1, 1.5, and the tail adds
					// 0.5 twice for 2 and 2.5.
					__m128			acc = _mm_mul_ps(_mm_set1_ps(v), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
					const __m128	step = _mm_set1_ps(4.0f * v);
					for (u32 i = 0; i < whole; i += 4)
					{
						if (stride == 4)
							_mm_storeu_ps(out + i, acc);
						else
						{
							alignas(16) float	lanes[4];
							_mm_store_ps(lanes, acc);
							for (u32 k = 0; k < 4; ++k)
								result[i + k] = lanes[k];
						}
						acc = _mm_add_ps(acc, step);
					}
					// The zero case is reached when there are fewer than four lanes; otherwise the
					// lane before was already written by the loop above and can be read back.
					for (u32 i = whole; i < m; ++i)
						result[i] = i == 0 ? 0.0f : result[i - 1] + v;
				}
			}

			//----------------------------------------------------------------

			template<u32 N>
			TVector<float, N>	_FnSimWaveRatio(const TStridedMemoryView<const u32> &lanes)
			{
				const u32		n = lanes.Count();
				TVector<float, N>	r;
				if (n == 0)
					return r;
				const TVector<u32, N>	count = Reduce<SCountTrue, N>(lanes);
				const float	fn = float(n);
				// One or two components divide, while three or four multiply by the reciprocal.
				// The two can differ in the last bit, so merging them would change results.
				for (u32 c = 0; c < N; ++c)
					r[c] = N <= 2 ? float(count[c]) / fn : float(count[c]) * (1.0f / fn);
				return r;
			}

			template<u32 N>
			TVector<u32, N>	_FnSimWaveOr(const TStridedMemoryView<const u32> &lanes) { return Reduce<SOr, N>(lanes); }
			template<u32 N>
			TVector<u32, N>	_FnSimWaveAnd(const TStridedMemoryView<const u32> &lanes) { return Reduce<SAnd, N>(lanes); }
			template<u32 N>
			TVector<float, N>	_FnSimWaveMinFloat(const TStridedMemoryView<const float> &lanes) { return Reduce<SMinFloat, N>(lanes); }
			template<u32 N>
			TVector<float, N>	_FnSimWaveMaxFloat(const TStridedMemoryView<const float> &lanes) { return Reduce<SMaxFloat, N>(lanes); }
			// SMinInt compares as signed on bits held as u32, so the lanes are viewed as bits on
			// the way in and copied back to s32 on the way out.
			template<u32 N>
			TVector<s32, N>	_FnSimWaveMinInt(const TStridedMemoryView<const s32> &lanes) { return FromBits<s32, N>(Reduce<SMinInt, N>(AsBits(lanes))); }
			template<u32 N>
			TVector<s32, N>	_FnSimWaveMaxInt(const TStridedMemoryView<const s32> &lanes) { return FromBits<s32, N>(Reduce<SMaxInt, N>(AsBits(lanes))); }

			// Sums first and scales once at the end. The empty case returns before the division,
			// so n is at least 1 when fn is formed.
			template<u32 N>
			TVector<float, N>	_FnSimWaveAverage(const TStridedMemoryView<const float> &lanes)
			{
				const u32	n = lanes.Count();
				TVector<float, N>	r;
				if (n == 0)
					return r;
				const TVector<float, N>	sum = Reduce<SSumFloat, N>(lanes);
				const float	fn = float(n);
				for (u32 c = 0; c < N; ++c)
					r[c] = N <= 2 ? sum[c] / fn : sum[c] * (1.0f / fn);
				return r;
			}

			template<u32 N>
			TVector<float, N>	_FnSimWaveSumFloat(const TStridedMemoryView<const float> &lanes, const CParticleEvaluationContext *)
			{
				return Reduce<SSumFloat, N>(lanes);
			}

			template<u32 N>
			TVector<s32, N>	_FnSimWaveSumInt(const TStridedMemoryView<const s32> &lanes, const CParticleEvaluationContext *)
			{
				return FromBits<s32, N>(Reduce<SSumInt, N>(AsBits(lanes)));
			}

			// An exclusive prefix sum: a lane receives the sum of the inputs before it, so the
			// first lane is 0. Inputs 5, 7, 1 give 0, 5, 12.
			template<u32 N>
			void	_FnSimWavePrefixSumFloat(const TStridedMemoryView<float> &result, const TStridedMemoryView<const float> &lanes, const CParticleEvaluationContext *)
			{
				const u32	m = result.Count();
				const u32	n = lanes.Count();
				if (m == 0)
					return;
				// A result of stride 0 has room for one element, the first lane's, and its prefix
				// is empty, so zero is written without reading the input.
				if (result.Stride() == 0)
				{
					for (u32 c = 0; c < N; ++c)
						result.Data()[c] = 0.0f;
					return;
				}
				if (lanes.Stride() == 0 && n != 0)
				{
					if constexpr (N == 1)
						PrefixSingleFloat1(result, lanes.Data()[0]);
					else
					{
						// Adds v repeatedly instead of multiplying by the lane index; in floats
						// the two can round differently.
						float	v[N], acc[N] = {};
						memcpy(v, lanes.Data(), sizeof(v));
						for (u32 i = 0; i < m; ++i)
						{
							float	*out = &result[i];
							for (u32 c = 0; c < N; ++c)
							{
								out[c] = acc[c];
								acc[c] = acc[c] + v[c];
							}
						}
					}
					return;
				}
				// Lane by lane: each result is the one before plus its input.
				float	acc[N] = {};
				const u32	inStride = lanes.Stride(), outStride = result.Stride();
				// Result lanes beyond the inputs repeat the full sum. Inputs 5 and 7 with four
				// results give 0, 5, 12, 12; with no input, fed is 0 and the results are zeros.
				const u32	fed = n < m ? n : m;
				if (inStride == N * 4 && outStride == N * 4)
				{
					const float	*src = lanes.Data();
					float		*dst = result.Data();
					for (u32 i = 0; i < fed; ++i)
						for (u32 c = 0; c < N; ++c)
						{
							// The slot is stored before its input is read, so the packed input and
							// output must not be the same memory.
							dst[i * N + c] = acc[c];
							acc[c] = acc[c] + src[i * N + c];
						}
					for (u32 i = fed; i < m; ++i)
						for (u32 c = 0; c < N; ++c)
							dst[i * N + c] = acc[c];
					return;
				}
				const u8	*in = reinterpret_cast<const u8*>(lanes.Data());
				u8			*out = reinterpret_cast<u8*>(result.Data());
				for (u32 i = 0; i < fed; ++i)
				{
					float	x[N];
					// Strides are in bytes, so elements are located through byte pointers and
					// copied with memcpy. The offset is widened to u64 before multiplying so that
					// it cannot wrap at 32 bits.
					memcpy(x, in + u64(inStride) * i, sizeof(x));
					memcpy(out + u64(outStride) * i, acc, sizeof(acc));
					for (u32 c = 0; c < N; ++c)
						acc[c] = acc[c] + x[c];
				}
				for (u32 i = fed; i < m; ++i)
					memcpy(out + u64(outStride) * i, acc, sizeof(acc));
			}

			// The integer counterpart of the float prefix sum. It accumulates in u32, where
			// overflow wraps with defined behaviour, which is also what allows the multiplication
			// and the register scan below.
			template<u32 N>
			void	_FnSimWavePrefixSumInt(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &lanes, const CParticleEvaluationContext *)
			{
				const u32	m = result.Count();
				const u32	n = lanes.Count();
				if (m == 0)
					return;
				if (result.Stride() == 0)
				{
					for (u32 c = 0; c < N; ++c)
						result.Data()[c] = 0;
					return;
				}
				const u32	outStride = result.Stride();
				u8			*out = reinterpret_cast<u8*>(result.Data());
				if (lanes.Stride() == 0 && n != 0)
				{
					u32	v[N];
					memcpy(v, lanes.Data(), sizeof(v));
					for (u32 i = 0; i < m; ++i)
					{
						u32	x[N];
						// The sum of i equal values, taken modulo 2^32, so it matches i wrapped
						// additions. Lane 0 gives 0, as an exclusive sum must.
						for (u32 c = 0; c < N; ++c)
							x[c] = i * v[c];
						memcpy(out + u64(outStride) * i, x, sizeof(x));
					}
					return;
				}
				const u32	fed = n < m ? n : m;
				u32			acc[N] = {};
				if constexpr (N == 1)
				{
					// Packed single lanes: a 4-lane scan in registers (integer sums
					// do not depend on their order).
					if (outStride == 4 && lanes.Stride() == 4)
					{
						const u32	*src = reinterpret_cast<const u32*>(lanes.Data());
						u32			*dst = reinterpret_cast<u32*>(out);
						__m128i		carry = _mm_setzero_si128();
						u32			i = 0;
						for (; i + 4 <= fed; i += 4)
						{
							const __m128i	x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
							// Exclusive: shift one lane in, then the inclusive scan of that.
							__m128i	s = _mm_slli_si128(x, 4);
							// For inputs 1, 2, 3, 4 the first shift gives 0, 1, 2, 3. Adding it
							// shifted by one lane gives 0, 1, 3, 5, and then by two lanes 0, 1, 3,
							// 6. The carry next grows by 6 + 4 = 10.
							s = _mm_add_epi32(s, _mm_slli_si128(s, 4));
							s = _mm_add_epi32(s, _mm_slli_si128(s, 8));
							_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_add_epi32(s, carry));
							// The carry grows by the group's total: its last exclusive lane plus its last input.
							carry = _mm_add_epi32(carry, _mm_shuffle_epi32(_mm_add_epi32(s, x), 0xFF));
						}
						// The lanes of carry are equal, so the low one is the sum of the inputs
						// consumed so far. The scalar loop continues from it, or from 0 when fewer
						// than four inputs were available.
						acc[0] = u32(_mm_cvtsi128_si32(carry));
						for (; i < fed; ++i)
						{
							dst[i] = acc[0];
							acc[0] += src[i];
						}
						for (; i < m; ++i)
							dst[i] = acc[0];
						return;
					}
				}
				const u32	inStride = lanes.Stride();
				const u8	*in = reinterpret_cast<const u8*>(lanes.Data());
				for (u32 i = 0; i < fed; ++i)
				{
					u32	x[N];
					memcpy(x, in + u64(inStride) * i, sizeof(x));
					memcpy(out + u64(outStride) * i, acc, sizeof(acc));
					for (u32 c = 0; c < N; ++c)
						acc[c] += x[c];
				}
				for (u32 i = fed; i < m; ++i)
					memcpy(out + u64(outStride) * i, acc, sizeof(acc));
			}

			// Copies 32-bit patterns, so the values' real type does not matter. The index stream
			// and the value stream may each be a single repeated element, and the result may be
			// one element as well.
			template<u32 N>
			void	_FnSimWaveAt(const TStridedMemoryView<u32> &result, const TStridedMemoryView<const u32> &values, const TStridedMemoryView<const s32> &indices)
			{
				const u32	m = result.Count();
				const u32	n = values.Count();
				const u32	count = result.Stride() == 0 && m != 0 ? 1u : m;
				// Wraps when there are no values, but the loop handles that case with zeros before
				// last is used.
				const u32	last = n - 1;
				for (u32 i = 0; i < count; ++i)
				{
					u32	*out = &result[i];
					if (n == 0)
					{
						memset(out, 0, N * 4);
						continue;
					}
					// Index lanes past the index stream's count read its first index;
					// no index at all reads lane 0.
					u32	j = 0;
					if (indices.Count() != 0)
						j = u32(indices.Stride() == 0 || i >= indices.Count() ? indices[0] : indices[i]);
					// The index was converted to unsigned, so a negative one becomes very large
					// and clamps to the last lane, not to lane 0. With four values, both 9 and -1
					// read lane 3.
					j = j > last ? last : j;
					// With stride 0 there is one stored element, so the lane number is replaced by
					// 0.
					memcpy(out, &values[values.Stride() == 0 ? 0u : j], N * 4);
				}
			}

			template<u32 N>
			TVector<u32, N>	_FnSimWaveAtCst(const TStridedMemoryView<const u32> &values, u32 index)
			{
				TVector<u32, N>	r;
				const u32	n = values.Count();
				if (n == 0)
					return r;
				// The same clamp to the last lane as _FnSimWaveAt, for one index shared by the
				// call; n is at least 1 here, so n - 1 does not wrap.
				const u32	j = index > n - 1 ? n - 1 : index;
				memcpy(r.Data(), &values[values.Stride() == 0 ? 0u : j], N * 4);
				return r;
			}

// The template bodies live in this source file, so other translation units can link only to the
// instantiations made here. A new wave template needs its own line, and its signature must match
// the definition exactly.
#define QW_SIM_WAVE_INSTANTIATE(N) \
			template TVector<float, N>	_FnSimWaveRatio<N>(const TStridedMemoryView<const u32> &); \
			template TVector<u32, N>	_FnSimWaveOr<N>(const TStridedMemoryView<const u32> &); \
			template TVector<u32, N>	_FnSimWaveAnd<N>(const TStridedMemoryView<const u32> &); \
			template TVector<float, N>	_FnSimWaveMinFloat<N>(const TStridedMemoryView<const float> &); \
			template TVector<float, N>	_FnSimWaveMaxFloat<N>(const TStridedMemoryView<const float> &); \
			template TVector<s32, N>	_FnSimWaveMinInt<N>(const TStridedMemoryView<const s32> &); \
			template TVector<s32, N>	_FnSimWaveMaxInt<N>(const TStridedMemoryView<const s32> &); \
			template TVector<float, N>	_FnSimWaveAverage<N>(const TStridedMemoryView<const float> &); \
			template TVector<float, N>	_FnSimWaveSumFloat<N>(const TStridedMemoryView<const float> &, const CParticleEvaluationContext *); \
			template TVector<s32, N>	_FnSimWaveSumInt<N>(const TStridedMemoryView<const s32> &, const CParticleEvaluationContext *); \
			template void	_FnSimWavePrefixSumFloat<N>(const TStridedMemoryView<float> &, const TStridedMemoryView<const float> &, const CParticleEvaluationContext *); \
			template void	_FnSimWavePrefixSumInt<N>(const TStridedMemoryView<s32> &, const TStridedMemoryView<const s32> &, const CParticleEvaluationContext *); \
			template void	_FnSimWaveAt<N>(const TStridedMemoryView<u32> &, const TStridedMemoryView<const u32> &, const TStridedMemoryView<const s32> &); \
			template TVector<u32, N>	_FnSimWaveAtCst<N>(const TStridedMemoryView<const u32> &, u32);
			// One to four components are the widths provided. They all divide the group of twelve,
			// which the folding in Finish relies on; a width of 5 would mix components.
			QW_SIM_WAVE_INSTANTIATE(1)
			QW_SIM_WAVE_INSTANTIATE(2)
			QW_SIM_WAVE_INSTANTIATE(3)
			QW_SIM_WAVE_INSTANTIATE(4)
#undef QW_SIM_WAVE_INSTANTIATE
		}
	}
}
