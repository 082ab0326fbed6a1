// andn, orn, sel and dup of both wide tables: word-wise selections and
// spreads, 24 lanes a block on 8-lane vectors. Same operand rules as the
// generic entries (steps, refused types); layouts the blocks do not cover
// (sel's unnatural steps) run the generic body, which notes and counts them
// under the generic keys.
#define QW_CBVM_WIDE_TARGET	QW_TARGET_AVX
#define QW_CBVM_WIDE_NS		WideAVX
#include "cbvm_wide_lanes.impl"

#include "cbvm_meta_ops.h"
#include "cbvm_wide_handlers.h"

#include "../cbvm_op_common.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace WideAVX
		{
			namespace
			{
				// Every bit set. As floats these lanes are NaN, which does no harm because only
				// the XOR in SNotBlock uses them.
				QW_CBVM_WIDE __m256	AllOnes() { return _mm256_castsi256_ps(_mm256_set1_epi32(-1)); }

				// `_Or` picks a | ~b, otherwise a & ~b. With a = 1100 and b = 1010 in binary, orn
				// gives 1101 and andn gives 0100.
				template<bool _Or>
				struct SNotBlock
				{
					QW_CBVM_WIDE __m256	Vector(TWideSources<2> &src, u32 v) const
					{
						const __m256	a = LoadF8(src[0], v), b = LoadF8(src[1], v);
						// The andnot intrinsic complements its first operand, so b goes first;
						// swapping them would give ~a & b.
						return _Or ? _mm256_or_ps(a, _mm256_xor_ps(b, AllOnes())) : _mm256_andnot_ps(b, a);
					}
					QW_CBVM_WIDE void	operator()(u8 *dst, TWideSources<2> &src) const
					{
						// All three vectors are computed before the first store, so a block
						// written over its own source lanes still reads the old words.
						const __m256	r0 = Vector(src, 0), r1 = Vector(src, 1), r2 = Vector(src, 2);
						StoreF8(dst, 0, r0);
						StoreF8(dst, 1, r1);
						StoreF8(dst, 2, r2);
					}
				};

				template<bool _Or>
				QW_CBVM_WIDE_TARGET void	ExecNotOpWide(const CBytecodeExecContext &context, const u8 *in)
				{
					// Three operand words follow the opcode byte, 13 bytes in all. The type of
					// `first` alone sets the component count and element size used for both
					// sources.
					const u32	result = ReadU32(in + 1), first = ReadU32(in + 5), second = ReadU32(in + 9);
					const u32	components = ComponentsOf(first);
					const u32	elementSize = ElementSizeOf(first);
					// Only types made of 4-byte components pass. For others the result stays
					// unwritten, while the callers still return 13 and step over the instruction.
					if (components == 0 || elementSize != 4 * components)
						return;
					const u32	count = context.ElementCount(result);
					SWideSource	a, b;
					a.Init(context.Register(first), SourceStep(first, elementSize, count), components);
					b.Init(context.Register(second), SourceStep(second, elementSize, count), components);
					SWideSource *const	src[2] = { &a, &b };
					// WideRun counts lanes, not elements: 10 elements of 3 components are 30
					// lanes, one full block of 24 and 6 over.
					WideRun(context.Register(result), count * components, src, SNotBlock<_Or>());
				}

				// ((t XOR f) AND m) XOR f: every bit of the mask decides, as in the
				// generic entry. The mask is spread over _D components (1: a mask
				// lane per result lane).
				template<u32 _D>
				struct SSelectBlock
				{
					// A mask lane per result lane: lane-wise vectors.
					QW_CBVM_WIDE __m256	Vector(TWideSources<3> &src, u32 v) const requires (_D == 1)
					{
						// Where m is 1 the two XORs with f cancel and leave t; where it is 0, f
						// remains. With f = 1100, t = 1010 and m = 0010 the result is 1110. Larger
						// `_D` cannot use this form, as one mask word then covers several result
						// lanes.
						const __m256	f = LoadF8(src[0], v), t = LoadF8(src[1], v);
						return _mm256_xor_ps(_mm256_and_ps(_mm256_xor_ps(t, f), LoadF8(src[2], v)), f);
					}
					QW_CBVM_WIDE void	operator()(u8 *dst, TWideSources<3> &src) const
					{
						__m256	m[3];
						// A block of 24 lanes holds 24 / _D elements, so for `_D` 3 it takes eight
						// mask words, each repeated over three lanes.
						SpreadWords<_D>(src[2], m);
						__m256	r[3];
						for (u32 v = 0; v < 3; ++v)
						{
							const __m256	f = LoadF8(src[0], v), t = LoadF8(src[1], v);
							r[v] = _mm256_xor_ps(_mm256_and_ps(_mm256_xor_ps(t, f), m[v]), f);
						}
						for (u32 v = 0; v < 3; ++v)
							StoreF8(dst, v, r[v]);
					}
				};

				// `count` is in mask words, and each one covers `_D` result lanes.
				template<u32 _D>
				QW_CBVM_WIDE_TARGET void	SelectOneMask(u8 *dst, u32 count, SWideSource &f, SWideSource &t, SWideSource &m)
				{
					SWideSource *const	src[3] = { &f, &t, &m };
					WideRun(dst, count * _D, src, SSelectBlock<_D>());
				}

				QW_CBVM_WIDE_TARGET u32	ExecSelectWide(const CBytecodeExecContext &context, const u8 *in)
				{
					const u32	result = ReadU32(in + 1), falseWord = ReadU32(in + 5), trueWord = ReadU32(in + 9), maskWord = ReadU32(in + 13);
					const u32	components = ComponentsOf(result);
					// Returning 17, the opcode byte and four operand words, skips a refused type
					// without touching the result.
					if (components == 0 || components > 4 || ElementSizeOf(result) != 4 * components)
						return 17;
					const u32	count = context.ElementCount(result);
					const bool	perComponent = ComponentsOf(maskWord) != 1;
					const u32	elementSize = 4 * components;
					const u32	falseStep = SourceStep(falseWord, ElementSizeOf(falseWord), count);
					const u32	trueStep = SourceStep(trueWord, ElementSizeOf(trueWord), count);
					const u32	maskStep = SourceStep(maskWord, ElementSizeOf(maskWord), count);
					// A one-component mask steps by one word per element, whatever the width of
					// the values. For 3 components the natural steps are 0 or 12 for the values
					// and 0 or 4 for such a mask.
					const u32	maskElement = perComponent ? elementSize : 4;
					const bool	natural = (falseStep == 0 || falseStep == elementSize) && (trueStep == 0 || trueStep == elementSize)
										&& (maskStep == 0 || maskStep == maskElement);
					if (!natural)
						return CMetaOp_Select::_ExecBytecodeSmall(context, in);

					SWideSource	f, t, m;
					f.Init(context.Register(falseWord), falseStep, components);
					t.Init(context.Register(trueWord), trueStep, components);
					u8	*dst = context.Register(result);
					// With one component the mask already has a lane per result lane, so it needs
					// no spreading. The count is turned into lanes here because SelectOneMask<1>
					// multiplies by 1 only.
					if (perComponent || components == 1)
					{
						m.Init(context.Register(maskWord), maskStep, components);
						SelectOneMask<1>(dst, count * components, f, t, m);
						return 17;
					}
					m.InitSpread(context.Register(maskWord), maskStep, components);
					// Components are 2 to 4 here, 1 having been handled above, so the default case
					// is 4.
					switch (components)
					{
					case 2:		SelectOneMask<2>(dst, count, f, t, m); break;
					case 3:		SelectOneMask<3>(dst, count, f, t, m); break;
					default:	SelectOneMask<4>(dst, count, f, t, m); break;
					}
					return 17;
				}

				template<u32 _D>
				struct SBroadcastBlock
				{
					QW_CBVM_WIDE void	operator()(u8 *dst, TWideSources<1> &src) const
					{
						__m256	r[3];
						SpreadWords<_D>(src[0], r);
						for (u32 v = 0; v < 3; ++v)
							StoreF8(dst, v, r[v]);
					}
					// The last elements straight into the result, 16 bytes a store
					// where whole ones fit (a uniform source's pattern holds the
					// value in every word).
					QW_CBVM_WIDE void	Tail(u8 *dst, TWideSources<1> &src, u32 lanes) const
					{
						// `lanes` counts result words, while the source holds one word per
						// element: 9 lanes at `_D` 3 are 3 source words.
						const u32	elements = lanes / _D;
						u32			e = 0;
						if constexpr (_D == 2)
						{
							for (; e + 2 <= elements; e += 2)
							{
								// Reads just the 8 bytes of two source words, a b, and writes a a
								// b b.
								const __m128i	x = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src[0] + 4 * e));
								StoreI4(dst + 8 * e, 0, _mm_unpacklo_epi32(x, x));
							}
						}
						if constexpr (_D == 3)
						{
							for (; e + 4 <= elements; e += 4)
							{
								// Four words a b c d become a a a b, b b c c, c d d d: 48 bytes,
								// exactly four elements.
								const __m128i	m = LoadI4(src[0] + 4 * e, 0);
								StoreI4(dst + 12 * e, 0, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 0, 0)));
								StoreI4(dst + 12 * e, 1, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 2, 1, 1)));
								StoreI4(dst + 12 * e, 2, _mm_shuffle_epi32(m, _MM_SHUFFLE(3, 3, 3, 2)));
							}
						}
						// Takes what the grouped loops leave, at most one element for `_D` 2 and
						// three for 3, and every element for 4.
						for (; e < elements; ++e)
						{
							u32	w;
							memcpy(&w, src[0] + 4 * e, 4);
							const __m128i	x = _mm_set1_epi32(s32(w));
							// A full 16-byte store is exactly one element only at `_D` 4; for
							// narrower ones it would run past the element.
							if (_D == 4)
								StoreI4(dst + 16 * e, 0, x);
							else
								StoreFirstWords4(dst + 4 * _D * e, x, _D);
						}
					}
				};

				template<u32 _D>
				QW_CBVM_WIDE_TARGET void	BroadcastWide(u8 *dst, const u8 *src, u32 srcStep, u32 count)
				{
					SWideSource	s;
					s.InitSpread(src, srcStep, _D);
					SWideSource *const	sources[1] = { &s };
					WideRun(dst, count * _D, sources, SBroadcastBlock<_D>());
				}

				void	ExecBroadcastWide(const CBytecodeExecContext &context, const u8 *in)
				{
					const u32	result = ReadU32(in + 1), source = ReadU32(in + 5);
					const u32	count = context.ElementCount(result);
					// With a single element there is no second word to step to, so a uniform
					// source may take step 4 as well.
					const u32	srcStep = RegIsVarying(source) || count == 1 ? 4u : 0u;
					u8			*dst = context.Register(result);
					const u8	*src = context.Register(source);
					// The width comes from the result type. Other sizes write nothing, and
					// ExecBroadcast_AVX still returns 9.
					switch (kTypeElementSize[RegTypeRow(result)])
					{
					case 8:		BroadcastWide<2>(dst, src, srcStep, count); break;
					case 12:	BroadcastWide<3>(dst, src, srcStep, count); break;
					case 16:	BroadcastWide<4>(dst, src, srcStep, count); break;
					default:	break;
					}
				}
			}
		}
	}

	u32		CBVM::ExecAndNot_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		WideAVX::ExecNotOpWide<false>(context, instruction);
		return 13;
	}

	u32		CBVM::ExecOrNot_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		WideAVX::ExecNotOpWide<true>(context, instruction);
		return 13;
	}

	u32		CBVM::ExecSelect_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		// The size is passed through because the generic body may be the one that supplies it.
		return WideAVX::ExecSelectWide(context, instruction);
	}

	u32		CBVM::ExecBroadcast_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		WideAVX::ExecBroadcastWide(context, instruction);
		return 9;
	}
}
