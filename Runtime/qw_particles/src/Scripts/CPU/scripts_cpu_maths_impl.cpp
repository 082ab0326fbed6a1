// The integer functions, bit reversals and Morton codes, in one build per
// instruction set. The registered functions pick a build on every call from
// CPU::Caps(): integers give the same bits on every build, so the choice is
// only about speed. Code for BMI2, PCLMULQDQ and AVX2 lives only in functions
// compiled for them (target attributes); the rest of the unit stays at the
// x86-64 baseline.
#include "ps_scripts_cpu_maths.h"
#include "scripts_cpu_maths_lanes.h"

#include "kr_caps_cpu.h"
#include "kr_profiler_scope.h"

#include <immintrin.h>

// Lets a single function use these instructions while the unit stays at the baseline. Such a
// function may run only after the matching Use test below has passed, or the processor raises an
// illegal instruction fault.
#define QW_TARGET_BMI2		__attribute__((target("bmi2")))
#define QW_TARGET_PCLMUL	__attribute__((target("pclmul")))

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				//--------------------------------------------------------------
				// Plain shift-and-mask forms, one lane.

				constexpr u8	kReversedNibbles[16] = { 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15 };

				// Bits above the low four are ignored, so the index stays inside the table: 1
				// gives 8, and so does 0x11.
				inline u32	Reverse4(u32 v) { return kReversedNibbles[v & 0xFu]; }
				inline u32	Reverse8(u32 v)
				{
					// Drops the upper bits, then swaps neighbouring bits, pairs and nibbles in
					// turn: 0x01 becomes 0x02, 0x08 and finally 0x80.
					v &= 0xFFu;
					v = ((v >> 1) & 0x55u) | ((v & 0x55u) << 1);
					v = ((v >> 2) & 0x33u) | ((v & 0x33u) << 2);
					return ((v >> 4) & 0x0Fu) | ((v & 0x0Fu) << 4);
				}
				inline u32	Reverse32(u32 v)
				{
					v = ((v & 0xAAAAAAAAu) >> 1) | ((v & 0x55555555u) << 1);
					v = ((v & 0xCCCCCCCCu) >> 2) | ((v & 0x33333333u) << 2);
					v = ((v & 0xF0F0F0F0u) >> 4) | ((v & 0x0F0F0F0Fu) << 4);
					// The bits inside each byte are reversed by now; this reverses the order of
					// the four bytes. 1 has become 0x80 and ends as 0x80000000.
					return (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
				}
				// Puts bit i of the low 16 bits at bit 2i, leaving the odd bits free for a second
				// coordinate. Each step moves the upper half of every group up and masks off the
				// stale copies: 3 ends as 5.
				inline u32	Spread16(u32 v)
				{
					v &= 0xFFFFu;
					v = (v | (v << 8)) & 0x00FF00FFu;
					v = (v | (v << 4)) & 0x0F0F0F0Fu;
					v = (v | (v << 2)) & 0x33333333u;
					return (v | (v << 1)) & 0x55555555u;
				}
				// Undoes Spread16 by folding the groups back in reverse order: 5 gives 3. The
				// first mask discards the odd bits, so a caller can reach the other coordinate by
				// shifting the code down by 1.
				inline u32	Compact16(u32 v)
				{
					v &= 0x55555555u;
					v = (v | (v >> 1)) & 0x33333333u;
					v = (v | (v >> 2)) & 0x0F0F0F0Fu;
					v = (v | (v >> 4)) & 0x00FF00FFu;
					return (v | (v >> 8)) & 0x0000FFFFu;
				}
				// Puts bit i of the low 10 bits at bit 3i, so three coordinates fill 30 bits. The
				// first step sends bits 8 and 9 to 24 and 25; 3 ends as 9.
				inline u32	Spread10(u32 v)
				{
					v &= 0x3FFu;
					v = (v | (v << 16)) & 0x030000FFu;
					v = (v | (v << 8)) & 0x0300F00Fu;
					v = (v | (v << 4)) & 0x030C30C3u;
					return (v | (v << 2)) & 0x09249249u;
				}
				// Undoes Spread10. Bits that belong to the other two coordinates, and bits 30 and
				// 31, are discarded by the first mask.
				inline u32	Compact10(u32 v)
				{
					v &= 0x09249249u;
					v = (v | (v >> 2)) & 0x030C30C3u;
					v = (v | (v >> 4)) & 0x0300F00Fu;
					v = (v | (v >> 8)) & 0x030000FFu;
					return (v | (v >> 16)) & 0x000003FFu;
				}

				//--------------------------------------------------------------
				// SSE2, four lanes.

				using SIMD::Int4;

				QW_FORCEINLINE Int4	Splat(u32 v) { return _mm_set1_epi32(static_cast<int>(v)); }
				// Exchanges the bits under lowMask with those kShift places above them. The mask
				// has to select the lower group of each pair: with shift 1 and mask 0x5, 1 becomes
				// 2.
				template<int kShift>
				QW_FORCEINLINE Int4	SwapBits(Int4 v, u32 lowMask)
				{
					const Int4	m = Splat(lowMask);
					return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(v, kShift), m), _mm_slli_epi32(_mm_and_si128(v, m), kShift));
				}
				// After the first mask the swaps stay within the low nibble, so the upper 28 bits
				// of each lane remain 0, as in Reverse4.
				QW_FORCEINLINE Int4	Reverse4x4(Int4 v)
				{
					v = _mm_and_si128(v, Splat(0xFu));
					v = SwapBits<1>(v, 0x5u);
					return SwapBits<2>(v, 0x3u);
				}
				QW_FORCEINLINE Int4	Reverse8x4(Int4 v)
				{
					v = _mm_and_si128(v, Splat(0xFFu));
					v = SwapBits<1>(v, 0x55u);
					v = SwapBits<2>(v, 0x33u);
					return SwapBits<4>(v, 0x0Fu);
				}
				QW_FORCEINLINE Int4	Reverse32x4(Int4 v)
				{
					v = SwapBits<1>(v, 0x55555555u);
					v = SwapBits<2>(v, 0x33333333u);
					v = SwapBits<4>(v, 0x0F0F0F0Fu);
					// SSE2 has no general byte shuffle, so the byte order is reversed by shifts:
					// this swaps the two middle bytes, the return swaps the outer two.
					const Int4	mid = _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 8), Splat(0x00FF0000u)), _mm_and_si128(_mm_srli_epi32(v, 8), Splat(0x0000FF00u)));
					return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(v, 24), _mm_srli_epi32(v, 24)), mid);
				}
				template<int kShift>
				QW_FORCEINLINE Int4	OrShiftLeftMask(Int4 v, u32 mask) { return _mm_and_si128(_mm_or_si128(v, _mm_slli_epi32(v, kShift)), Splat(mask)); }
				template<int kShift>
				QW_FORCEINLINE Int4	OrShiftRightMask(Int4 v, u32 mask) { return _mm_and_si128(_mm_or_si128(v, _mm_srli_epi32(v, kShift)), Splat(mask)); }
				// The lane forms use the same steps and masks as the scalar ones. They have to
				// stay in step, because one call can use the lane form for its first elements and
				// the scalar form for the rest.
				QW_FORCEINLINE Int4	Spread16x4(Int4 v)
				{
					v = _mm_and_si128(v, Splat(0xFFFFu));
					v = OrShiftLeftMask<8>(v, 0x00FF00FFu);
					v = OrShiftLeftMask<4>(v, 0x0F0F0F0Fu);
					v = OrShiftLeftMask<2>(v, 0x33333333u);
					return OrShiftLeftMask<1>(v, 0x55555555u);
				}
				QW_FORCEINLINE Int4	Compact16x4(Int4 v)
				{
					v = _mm_and_si128(v, Splat(0x55555555u));
					v = OrShiftRightMask<1>(v, 0x33333333u);
					v = OrShiftRightMask<2>(v, 0x0F0F0F0Fu);
					v = OrShiftRightMask<4>(v, 0x00FF00FFu);
					return OrShiftRightMask<8>(v, 0x0000FFFFu);
				}
				QW_FORCEINLINE Int4	Spread10x4(Int4 v)
				{
					v = _mm_and_si128(v, Splat(0x3FFu));
					v = OrShiftLeftMask<16>(v, 0x030000FFu);
					v = OrShiftLeftMask<8>(v, 0x0300F00Fu);
					v = OrShiftLeftMask<4>(v, 0x030C30C3u);
					return OrShiftLeftMask<2>(v, 0x09249249u);
				}
				QW_FORCEINLINE Int4	Compact10x4(Int4 v)
				{
					v = _mm_and_si128(v, Splat(0x09249249u));
					v = OrShiftRightMask<2>(v, 0x030C30C3u);
					v = OrShiftRightMask<4>(v, 0x0300F00Fu);
					v = OrShiftRightMask<8>(v, 0x030000FFu);
					return OrShiftRightMask<16>(v, 0x000003FFu);
				}

				// Element counts and addressing of the integer views.
				template<typename T>
				QW_FORCEINLINE u32	ResultLanes(const TStridedMemoryView<T> &r) { return r.Stride() == 0 ? (r.Count() < 1 ? r.Count() : 1u) : r.Count(); }
				// A stride of 0 stands for one value shared by all lanes, so the index is held at
				// 0.
				template<typename T>
				QW_FORCEINLINE const T	&Arg(const TStridedMemoryView<const T> &v, u32 i) { return v[v.Stride() == 0 ? 0 : i]; }
				// The block loops load and store neighbouring elements directly, which needs
				// strides equal to the element sizes. A shared input with stride 0 fails this test
				// and takes the scalar loop.
				template<typename R, typename A>
				QW_FORCEINLINE bool	Packed(const TStridedMemoryView<R> &r, const TStridedMemoryView<const A> &a) { return r.Stride() == sizeof(R) && a.Stride() == sizeof(A); }

				// The unaligned forms are used, so views need not start on a 16-byte boundary.
				QW_FORCEINLINE Int4	LoadInts(const void *p) { return _mm_loadu_si128(static_cast<const Int4*>(p)); }
				QW_FORCEINLINE void	StoreInts(void *p, Int4 v) { _mm_storeu_si128(static_cast<Int4*>(p), v); }
				// Both casts only relabel the register: no bits change and no number is converted.
				QW_FORCEINLINE Int4	AsInts(SIMD::Float4 v) { return _mm_castps_si128(v); }
				QW_FORCEINLINE SIMD::Float4	AsFloats(Int4 v) { return _mm_castsi128_ps(v); }

				// One lane function over every lane, four at a time when both are packed.
				template<typename F4, typename F1>
				QW_FORCEINLINE void	Map(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v, F4 four, F1 one)
				{
					// The result alone sets the number of lanes, so the input has to supply that
					// many elements unless its stride is 0. A result with stride 0 is written once
					// at most.
					const u32	n = ResultLanes(result);
					u32			i = 0;
					if (Packed(result, v))
						for (; i + 4 <= n; i += 4)
							StoreInts(&result[i], four(LoadInts(&v[i])));
					// Finishes the lanes the block loop left, or does all of them when a view is
					// not packed. For 10 packed elements the blocks cover 8 and this loop 2. The
					// cast to u32 keeps the right shifts from copying the sign bit.
					for (; i < n; ++i)
						result[i] = s32(one(u32(Arg(v, i))));
				}

				void	ReverseBits4_SSE2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v) { Map(result, v, [](Int4 x) { return Reverse4x4(x); }, [](u32 x) { return Reverse4(x); }); }
				void	ReverseBits8_SSE2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v) { Map(result, v, [](Int4 x) { return Reverse8x4(x); }, [](u32 x) { return Reverse8(x); }); }
				void	ReverseBits32_SSE2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v) { Map(result, v, [](Int4 x) { return Reverse32x4(x); }, [](u32 x) { return Reverse32(x); }); }

				void	MortonEncode2_SSE2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt2> &c)
				{
					const u32	n = ResultLanes(result);
					u32			i = 0;
					if (Packed(result, c))
						for (; i + 4 <= n; i += 4)
						{
							const SIMD::Float4	lo = AsFloats(LoadInts(&c[i])), hi = AsFloats(LoadInts(&c[i + 2]));	// x0 y0 x1 y1, x2 y2 x3 y3
							// Sorts the interleaved pairs into one register of x and one of y. The
							// float shuffle merely moves bits here.
							const Int4			x = AsInts(SIMD::Shuffle<0, 2, 0, 2>(lo, hi)), y = AsInts(SIMD::Shuffle<1, 3, 1, 3>(lo, hi));
							// x takes the even bits and y the odd ones: (3, 1) gives 5 | 2 = 7.
							StoreInts(&result[i], _mm_or_si128(Spread16x4(x), _mm_slli_epi32(Spread16x4(y), 1)));
						}
					for (; i < n; ++i)
					{
						const CInt2	&p = Arg(c, i);
						// Only the low 16 bits of a coordinate count, so -1 encodes like 65535.
						result[i] = s32(Spread16(u32(p.x())) | (Spread16(u32(p.y())) << 1));
					}
				}

				void	MortonEncode3_SSE2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt3> &c)
				{
					const u32	n = ResultLanes(result);
					u32			i = 0;
					if (Packed(result, c))
					{
						// Describes the packed stream by hand for Gather4: a base address and a
						// stride of 12 bytes, which Packed has just confirmed.
						const MathsLanes::TArg<3>	arg = { reinterpret_cast<const u8*>(c.Data()), 12 };
						for (; i + 4 <= n; i += 4)
						{
							// Regrouped by shuffles only: the bits go through unchanged.
							SIMD::Float4	xyz[3];
							MathsLanes::Gather4(arg, i, xyz);
							const Int4	code = _mm_or_si128(_mm_or_si128(Spread10x4(AsInts(xyz[0])), _mm_slli_epi32(Spread10x4(AsInts(xyz[1])), 1)),
															_mm_slli_epi32(Spread10x4(AsInts(xyz[2])), 2));
							StoreInts(&result[i], code);
						}
					}
					for (; i < n; ++i)
					{
						const CInt3	&p = Arg(c, i);
						// x lands on bits 0, 3, 6 and so on, y one above and z two above: (3, 0,
						// 1) gives 9 | 0 | 4 = 13. Coordinates are cut to 10 bits.
						result[i] = s32(Spread10(u32(p.x())) | (Spread10(u32(p.y())) << 1) | (Spread10(u32(p.z())) << 2));
					}
				}

				void	MortonDecode2_SSE2(const TStridedMemoryView<CInt2> &result, const TStridedMemoryView<const s32> &code)
				{
					const u32	n = ResultLanes(result);
					u32			i = 0;
					if (Packed(result, code))
						for (; i + 4 <= n; i += 4)
						{
							const Int4	v = LoadInts(&code[i]);
							// Shifting the code down by 1 brings the y bits to the even places
							// that Compact16x4 reads. Code 7 gives x = 3 and y = 1.
							const Int4	x = Compact16x4(v), y = Compact16x4(_mm_srli_epi32(v, 1));
							// Interleaves the two registers back into pairs: x0 y0 x1 y1 here, x2
							// y2 x3 y3 in the next store.
							StoreInts(&result[i], _mm_unpacklo_epi32(x, y));
							StoreInts(&result[i + 2], _mm_unpackhi_epi32(x, y));
						}
					for (; i < n; ++i)
					{
						const u32	v = u32(Arg(code, i));
						result[i] = CInt2(s32(Compact16(v)), s32(Compact16(v >> 1)));
					}
				}

				void	MortonDecode3_SSE2(const TStridedMemoryView<CInt3> &result, const TStridedMemoryView<const s32> &code)
				{
					const u32	n = ResultLanes(result);
					u32			i = 0;
					if (Packed(result, code))
					{
						const MathsLanes::TResult<3>	out = { reinterpret_cast<u8*>(result.Data()), 12, n };
						for (; i + 4 <= n; i += 4)
						{
							const Int4			v = LoadInts(&code[i]);
							// The shifts bring y and z to the places Compact10x4 reads. The
							// integer bits travel in float registers only because Scatter4 takes
							// them.
							const SIMD::Float4	xyz[3] = { AsFloats(Compact10x4(v)), AsFloats(Compact10x4(_mm_srli_epi32(v, 1))), AsFloats(Compact10x4(_mm_srli_epi32(v, 2))) };
							MathsLanes::Scatter4(out, i, xyz);
						}
					}
					for (; i < n; ++i)
					{
						const u32	v = u32(Arg(code, i));
						result[i] = CInt3(s32(Compact10(v)), s32(Compact10(v >> 1)), s32(Compact10(v >> 2)));
					}
				}

				//--------------------------------------------------------------
				// AVX2: byte shuffles on eight lanes. A byte's reversal is the
				// reversed low nibble moved up, or the reversed high nibble.

				QW_TARGET_AVX2 QW_FORCEINLINE __m256i	ReverseBytesBits8x(__m256i v)
				{
					// The tables hold the same 16 entries twice because the AVX2 byte shuffle
					// looks up within each 128-bit half separately.
					const __m256i	lowToHigh = _mm256_setr_epi8(0x00, char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0), 0x10, char(0x90), 0x50, char(0xD0), 0x30, char(0xB0), 0x70, char(0xF0),
																 0x00, char(0x80), 0x40, char(0xC0), 0x20, char(0xA0), 0x60, char(0xE0), 0x10, char(0x90), 0x50, char(0xD0), 0x30, char(0xB0), 0x70, char(0xF0));
					const __m256i	highToLow = _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
					const __m256i	nibble = _mm256_set1_epi8(0x0F);
					const __m256i	lo = _mm256_and_si256(v, nibble);
					// There is no shift of single bytes, so 16-bit units are shifted and the mask
					// removes the bits that came from the neighbouring byte. It also keeps each
					// index below 16.
					const __m256i	hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
					return _mm256_or_si256(_mm256_shuffle_epi8(lowToHigh, lo), _mm256_shuffle_epi8(highToLow, hi));
				}

				// kBits selects how many low bits are reversed; a value other than 4 or 8 is
				// treated as 32. The narrower forms leave the remaining upper bits 0.
				template<u32 kBits>
				QW_TARGET_AVX2 void	ReverseBits_AVX2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v)
				{
					const u32	n = ResultLanes(result);
					u32			i = 0;
					if (Packed(result, v))
					{
						const __m256i	lowByte = _mm256_set1_epi32(kBits == 4 ? 0x0F : 0xFF);
						// Reverses the four bytes within each 32-bit lane. Together with the bit
						// reversal inside the bytes, this reverses the whole lane.
						const __m256i	reverseBytes = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
						const __m256i	nibbles = _mm256_setr_epi8(0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15, 0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15);
						// Eight lanes at a time; for 20 packed elements this covers 16 and the
						// scalar loop below the other 4.
						for (; i + 8 <= n; i += 8)
						{
							const __m256i	x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&v[i]));
							__m256i			r;
							if constexpr (kBits == 4)
								r = _mm256_and_si256(_mm256_shuffle_epi8(nibbles, _mm256_and_si256(x, lowByte)), lowByte);
							else if constexpr (kBits == 8)
								r = _mm256_and_si256(ReverseBytesBits8x(x), lowByte);
							else
								r = _mm256_shuffle_epi8(ReverseBytesBits8x(x), reverseBytes);
							_mm256_storeu_si256(reinterpret_cast<__m256i*>(&result[i]), r);
						}
					}
					for (; i < n; ++i)
					{
						const u32	x = u32(Arg(v, i));
						// Has to match the vector branches bit for bit, since the two loops can
						// fill parts of the same result.
						result[i] = s32(kBits == 4 ? Reverse4(x) : (kBits == 8 ? Reverse8(x) : Reverse32(x)));
					}
				}

				//--------------------------------------------------------------
				// BMI2: bit deposit and extract, one lane at a time.

				QW_TARGET_BMI2 void	MortonEncode2_BMI2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt2> &c)
				{
					const u32	n = ResultLanes(result);
					for (u32 i = 0; i < n; ++i)
					{
						const CInt2	&p = Arg(c, i);
						// Deposit hands the low bits of the value to the set bits of the mask in
						// order. Each mask has 16 bits, so higher coordinate bits drop out as in
						// Spread16, and the y mask sits on the odd bits already, so no shift is
						// needed.
						result[i] = s32(_pdep_u32(u32(p.x()), 0x55555555u) | _pdep_u32(u32(p.y()), 0xAAAAAAAAu));
					}
				}

				QW_TARGET_BMI2 void	MortonEncode3_BMI2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt3> &c)
				{
					const u32	n = ResultLanes(result);
					for (u32 i = 0; i < n; ++i)
					{
						const CInt3	&p = Arg(c, i);
						// The masks are one pattern of 10 bits shifted by 0, 1 and 2. They do not
						// overlap, so the parts can be joined with a plain or.
						result[i] = s32(_pdep_u32(u32(p.x()), 0x09249249u) | _pdep_u32(u32(p.y()), 0x12492492u) | _pdep_u32(u32(p.z()), 0x24924924u));
					}
				}

				QW_TARGET_BMI2 void	MortonDecode2_BMI2(const TStridedMemoryView<CInt2> &result, const TStridedMemoryView<const s32> &code)
				{
					const u32	n = ResultLanes(result);
					for (u32 i = 0; i < n; ++i)
					{
						const u32	v = u32(Arg(code, i));
						// Extract is the reverse of deposit: it gathers the bits under the mask
						// into the low end. Code 7 gives (3, 1), as in the SSE2 build.
						result[i] = CInt2(s32(_pext_u32(v, 0x55555555u)), s32(_pext_u32(v, 0xAAAAAAAAu)));
					}
				}

				QW_TARGET_BMI2 void	MortonDecode3_BMI2(const TStridedMemoryView<CInt3> &result, const TStridedMemoryView<const s32> &code)
				{
					const u32	n = ResultLanes(result);
					for (u32 i = 0; i < n; ++i)
					{
						const u32	v = u32(Arg(code, i));
						// Bits 30 and 31 of the code lie under none of the masks and are ignored.
						result[i] = CInt3(s32(_pext_u32(v, 0x09249249u)), s32(_pext_u32(v, 0x12492492u)), s32(_pext_u32(v, 0x24924924u)));
					}
				}

				//--------------------------------------------------------------
				// PCLMULQDQ: the square of a polynomial over GF(2) has bit i of
				// the value at bit 2i. x and y go in the two halves of one register.

				QW_TARGET_PCLMUL void	MortonEncode2_CLMUL(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt2> &c)
				{
					const u32	n = ResultLanes(result);
					for (u32 i = 0; i < n; ++i)
					{
						const CInt2		&p = Arg(c, i);
						// The first argument is the upper half, so y goes there and x below.
						// Keeping 16 bits holds each square within bits 0 to 30, so the low 32
						// bits read back are complete.
						const __m128i	xy = _mm_set_epi64x(s64(u32(p.y()) & 0xFFFFu), s64(u32(p.x()) & 0xFFFFu));
						// The selector 0x00 multiplies the low half by itself and 0x11 the high
						// half. In a product without carries the mixed terms occur twice and
						// cancel: 3 squared is 5, the same as Spread16(3).
						const u32		x = u32(_mm_cvtsi128_si32(_mm_clmulepi64_si128(xy, xy, 0x00)));
						const u32		y = u32(_mm_cvtsi128_si32(_mm_clmulepi64_si128(xy, xy, 0x11)));
						result[i] = s32(x | (y << 1));
					}
				}

				// The choice, made again on every call.
				QW_FORCEINLINE const ::Flarewisp::CPU::CCaps	*CurrentCaps() { return ::Flarewisp::CPU::Caps(); }
				// Null caps fail all three tests, which leaves the SSE2 build. AVX2 needs the
				// feature and also the separate UseAVX2Path switch; BMI2 and CLMUL depend on their
				// feature alone.
				QW_FORCEINLINE bool	UseAVX2(const ::Flarewisp::CPU::CCaps *caps) { return caps != nullptr && caps->UseAVX2Path() && caps->HasFeature(::Flarewisp::CPU::Feature_AVX2); }
				QW_FORCEINLINE bool	UseBMI2(const ::Flarewisp::CPU::CCaps *caps) { return caps != nullptr && caps->HasFeature(::Flarewisp::CPU::Feature_BMI2); }
				QW_FORCEINLINE bool	UseCLMUL(const ::Flarewisp::CPU::CCaps *caps) { return caps != nullptr && caps->HasFeature(::Flarewisp::CPU::Feature_CLMUL); }
			}

			void	_FnMathsReverseBits4(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v)
			{
				QW_PROFILE_SCOPE("_FnMathsReverseBits4");
				// Both builds cope with any stride and give the same bits, so the choice does not
				// depend on the views.
				if (UseAVX2(CurrentCaps()))
					ReverseBits_AVX2<4>(result, v);
				else
					ReverseBits4_SSE2(result, v);
			}

			void	_FnMathsReverseBits8(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v)
			{
				QW_PROFILE_SCOPE("_FnMathsReverseBits8");
				if (UseAVX2(CurrentCaps()))
					ReverseBits_AVX2<8>(result, v);
				else
					ReverseBits8_SSE2(result, v);
			}

			void	_FnMathsReverseBits32(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const s32> &v)
			{
				QW_PROFILE_SCOPE("_FnMathsReverseBits32");
				if (UseAVX2(CurrentCaps()))
					ReverseBits_AVX2<32>(result, v);
				else
					ReverseBits32_SSE2(result, v);
			}

			void	_FnMathsMortonEncode2(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt2> &c)
			{
				// Read once and kept, as two tests may need it.
				const ::Flarewisp::CPU::CCaps	*caps = CurrentCaps();
				// BMI2 comes first, as it does both coordinates with two deposits and no masking.
				// The carry-less form is the second choice and SSE2 the fallback.
				if (UseBMI2(caps))
					MortonEncode2_BMI2(result, c);
				else if (UseCLMUL(caps))
					MortonEncode2_CLMUL(result, c);
				else
					MortonEncode2_SSE2(result, c);
			}

			void	_FnMathsMortonEncode3(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt3> &c)
			{
				// There is no carry-less build here: squaring spaces the bits two apart, while
				// three coordinates need them three apart.
				if (UseBMI2(CurrentCaps()))
					MortonEncode3_BMI2(result, c);
				else
					MortonEncode3_SSE2(result, c);
			}

			void	_FnMathsMortonDecode2(const TStridedMemoryView<CInt2> &result, const TStridedMemoryView<const s32> &code)
			{
				// Decoding has to gather bits, which squaring cannot do, so the choice is between
				// BMI2 and SSE2.
				if (UseBMI2(CurrentCaps()))
					MortonDecode2_BMI2(result, code);
				else
					MortonDecode2_SSE2(result, code);
			}

			void	_FnMathsMortonDecode3(const TStridedMemoryView<CInt3> &result, const TStridedMemoryView<const s32> &code)
			{
				if (UseBMI2(CurrentCaps()))
					MortonDecode3_BMI2(result, code);
				else
					MortonDecode3_SSE2(result, code);
			}
		}
	}
}
