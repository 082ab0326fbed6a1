// In-place frame conversion of arrays.
//
// Values are never read as numbers: a conversion moves 32-bit (or 16-bit, or
// 8-bit) components and flips their sign bits, so the vector paths give the
// bits of the element-by-element path and a conversion followed by its
// reverse restores the data exactly.
//
// Between built-in frames the permutation is either the identity or the y/z
// exchange; both run four elements per step (three 16-byte registers at
// stride 12, four at stride 16). Unaligned data takes the same path through
// unaligned loads, which give the same bits. Any other permutation (user
// frames only) runs element by element.
#include "coordinate_frame_internal.h"

#include <string.h>

#include "kr_profiler_scope.h"
#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace
	{
		using CoordinateFrameInternal::SConversion;

		// The shape of the permutation without its signs; it decides which loop an array may take.
		enum EPath : u32
		{
			Path_Identity,
			Path_SwapYZ,
			Path_Other,
		};

		// Turns a signed swizzle entry that counts from 1 into an index from 0: -3 gives 2.
		QW_FORCEINLINE u32	AbsIndex(s32 s) { return u32(s < 0 ? -s : s) - 1; }

		EPath	Classify(const s32 *s)
		{
			const u32	a = AbsIndex(s[0]), b = AbsIndex(s[1]), c = AbsIndex(s[2]);
			if (a == 0 && b == 1 && c == 2)
				return Path_Identity;
			if (a == 0 && b == 2 && c == 1)
				return Path_SwapYZ;
			return Path_Other;
		}

		// What one conversion does to each element: the source component and the
		// sign mask of every output component.
		template<typename TWord>
		struct TElementRule
		{
			// Source and mask are both indexed by output component, so a mask is applied after the
			// components have moved.
			u32		m_Source[3];
			TWord	m_Mask[3];
			EPath	m_Path;

			TElementRule(const s32 *s, bool ignoreSigns)
			{
				// The top bit of the word, 0x8000 for 16 bits. Flipping it negates a float or
				// half: 0x3F800000 (1.0f) becomes 0xBF800000 (-1.0f). For bytes the mask only
				// marks which components to negate; U8SNRule() does the arithmetic.
				const TWord	signBit = TWord(TWord(1) << (sizeof(TWord) * 8 - 1));
				for (u32 k = 0; k < 3; ++k)
				{
					m_Source[k] = AbsIndex(s[k]);
					m_Mask[k] = (s[k] < 0 && !ignoreSigns) ? signBit : TWord(0);
				}
				m_Path = Classify(s);
			}

			// Can hold even after a conversion was resolved: from frame 0 to frame 2 only the sign
			// of z differs, so with signs ignored nothing is left to do.
			bool	ChangesNothing() const { return m_Path == Path_Identity && (m_Mask[0] | m_Mask[1] | m_Mask[2]) == 0; }

			// One element of three TWords, read whole before it is written.
			QW_FORCEINLINE void	Apply(u8 *p) const
			{
				// The copy is needed because an output may overwrite a component that a later
				// output still reads, as in the y/z exchange. memcpy also allows data of any
				// alignment.
				TWord	in[3];
				memcpy(in, p, sizeof(in));
				TWord	out[3];
				for (u32 k = 0; k < 3; ++k)
					out[k] = TWord(in[m_Source[k]] ^ m_Mask[k]);
				memcpy(p, out, sizeof(out));
			}
		};

		typedef TElementRule<u32>	SRule32;

		// Four packed 12-byte elements: [x0 y0 z0 x1] [y1 z1 x2 y2] [z2 x3 y3 z3].
		QW_FORCEINLINE void	Identity12x4(u8 *p, __m128 m0, __m128 m1, __m128 m2)
		{
			float	*f = reinterpret_cast<float*>(p);
			_mm_storeu_ps(f + 0, _mm_xor_ps(_mm_loadu_ps(f + 0), m0));
			_mm_storeu_ps(f + 4, _mm_xor_ps(_mm_loadu_ps(f + 4), m1));
			_mm_storeu_ps(f + 8, _mm_xor_ps(_mm_loadu_ps(f + 8), m2));
		}

		// The same four elements with y and z exchanged:
		// [x0 z0 y0 x1] [z1 y1 x2 z2] [y2 x3 z3 y3].
		QW_FORCEINLINE void	SwapYZ12x4(u8 *p, __m128 m0, __m128 m1, __m128 m2)
		{
			float			*f = reinterpret_cast<float*>(p);
			// All three registers are loaded before the first store, since the second output needs
			// z2 from c and the third needs y2 from b.
			const __m128	a = _mm_loadu_ps(f + 0);
			const __m128	b = _mm_loadu_ps(f + 4);
			const __m128	c = _mm_loadu_ps(f + 8);
			const __m128	o0 = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 2, 0));
			// A shuffle takes its two low lanes from the first operand and its two high lanes from
			// the second. [b1 b0 b2 c0] mixes b and c in the high half, so those two lanes are
			// gathered in u first; v does the same for the low half of the third output.
			const __m128	u = _mm_shuffle_ps(b, c, _MM_SHUFFLE(0, 0, 2, 2));		// [b2 b2 c0 c0]
			const __m128	o1 = _mm_shuffle_ps(b, u, _MM_SHUFFLE(2, 0, 0, 1));		// [b1 b0 b2 c0]
			const __m128	v = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 3, 3));		// [b3 b3 c1 c1]
			const __m128	o2 = _mm_shuffle_ps(v, c, _MM_SHUFFLE(2, 3, 2, 0));		// [b3 c1 c3 c2]
			_mm_storeu_ps(f + 0, _mm_xor_ps(o0, m0));
			_mm_storeu_ps(f + 4, _mm_xor_ps(o1, m1));
			_mm_storeu_ps(f + 8, _mm_xor_ps(o2, m2));
		}

		QW_FORCEINLINE __m128	MaskVector(u32 a, u32 b, u32 c, u32 d)
		{
			return _mm_castsi128_ps(_mm_setr_epi32(s32(a), s32(b), s32(c), s32(d)));
		}

		void	Transpose32(u8 *data, u32 count, u32 stride, const SRule32 &rule)
		{
			if (stride == 0)
			{
				// With stride 0 every element is the same memory. It is converted once, as
				// repeating it would flip the signs back and forth with the count.
				rule.Apply(data);
				return;
			}
			// Shared by the vector loops and the closing loop, which continues where they stopped.
			u32	i = 0;
			const u32	m0 = rule.m_Mask[0], m1 = rule.m_Mask[1], m2 = rule.m_Mask[2];
			if (rule.m_Path != Path_Other && stride == 12)
			{
				// Four elements fill twelve lanes, so the three masks repeat with period 3 across
				// the registers and each register starts at a different component.
				const __m128	v0 = MaskVector(m0, m1, m2, m0);
				const __m128	v1 = MaskVector(m1, m2, m0, m1);
				const __m128	v2 = MaskVector(m2, m0, m1, m2);
				if (rule.m_Path == Path_Identity)
				{
					// Runs only while four whole elements remain: with 10 elements it handles 0 to
					// 7 and leaves 8 and 9 to the closing loop. The offset is computed in 64 bits
					// so that it cannot wrap on large arrays.
					for (; i + 4 <= count; i += 4)
						Identity12x4(data + u64(i) * 12, v0, v1, v2);
				}
				else
				{
					for (; i + 4 <= count; i += 4)
						SwapYZ12x4(data + u64(i) * 12, v0, v1, v2);
				}
			}
			else if (rule.m_Path != Path_Other && stride == 16)
			{
				// The fourth lane (the element's w) is written back unchanged.
				const __m128	mask = MaskVector(m0, m1, m2, 0);
				float			*f = reinterpret_cast<float*>(data);
				if (rule.m_Path == Path_Identity)
				{
					// Here a register is exactly one element, so one mask serves all four; f
					// advances 16 floats for every 4 elements.
					for (; i + 4 <= count; i += 4, f += 16)
					{
						_mm_storeu_ps(f + 0, _mm_xor_ps(_mm_loadu_ps(f + 0), mask));
						_mm_storeu_ps(f + 4, _mm_xor_ps(_mm_loadu_ps(f + 4), mask));
						_mm_storeu_ps(f + 8, _mm_xor_ps(_mm_loadu_ps(f + 8), mask));
						_mm_storeu_ps(f + 12, _mm_xor_ps(_mm_loadu_ps(f + 12), mask));
					}
				}
				else
				{
					for (; i + 4 <= count; i += 4, f += 16)
					{
						const __m128	a = _mm_loadu_ps(f + 0);
						const __m128	b = _mm_loadu_ps(f + 4);
						const __m128	c = _mm_loadu_ps(f + 8);
						const __m128	d = _mm_loadu_ps(f + 12);
						// The shuffle yields [x z y w]: y and z change places and w keeps its
						// lane.
						_mm_storeu_ps(f + 0, _mm_xor_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 2, 0)), mask));
						_mm_storeu_ps(f + 4, _mm_xor_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 2, 0)), mask));
						_mm_storeu_ps(f + 8, _mm_xor_ps(_mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 1, 2, 0)), mask));
						_mm_storeu_ps(f + 12, _mm_xor_ps(_mm_shuffle_ps(d, d, _MM_SHUFFLE(3, 1, 2, 0)), mask));
					}
				}
			}
			// Finishes the remainder of the vector loops and does all the work for other strides
			// and permutations. Apply() touches 12 bytes, so whatever follows the triplet within
			// the stride is kept.
			for (; i < count; ++i)
				rule.Apply(data + u64(i) * stride);
		}

		// A count that is not a multiple of 3 rejects the whole array: with 7 values nothing is
		// converted, not even the first two triplets.
		bool	IsPackedTripletCount(u32 count) { return count != 0 && count % 3 == 0; }

		//--------------------------------------------------------------------------

		void	Transpose32Rule(const SConversion &conversion, u8 *data, u32 count, u32 stride, bool ignoreSigns)
		{
			const SRule32	rule(conversion.m_Swizzle, ignoreSigns);
			if (!rule.ChangesNothing())
				Transpose32(data, count, stride, rule);
		}

		void	Fp16Rule(const SConversion &conversion, u16 *data, u32 count, bool ignoreSigns)
		{
			const TElementRule<u16>	rule(conversion.m_Swizzle, ignoreSigns);
			if (rule.ChangesNothing())
				return;
			// The count is in halves, not in elements, and the entry has already checked that it
			// divides by 3.
			const u32	elements = count / 3;
			u32			i = 0;
			if (rule.m_Path == Path_Identity)
			{
				// 24 halves (eight elements) per step: lane l of register r holds
				// component (8r + l) mod 3.
				QW_ALIGN(16) u16	masks[24];
				// 24 is the smallest count that is a multiple of both 3 components and 8 lanes, so
				// the pattern repeats exactly from step to step. Register 1 starts at h = 8, and 8
				// % 3 = 2, so its first lane is a z.
				for (u32 h = 0; h < 24; ++h)
					masks[h] = rule.m_Mask[h % 3];
				// These are aligned loads, hence the alignment of the mask array; the data itself
				// goes through unaligned ones.
				const __m128i	v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(masks + 0));
				const __m128i	v1 = _mm_load_si128(reinterpret_cast<const __m128i*>(masks + 8));
				const __m128i	v2 = _mm_load_si128(reinterpret_cast<const __m128i*>(masks + 16));
				for (; i + 8 <= elements; i += 8)
				{
					__m128i	*p = reinterpret_cast<__m128i*>(data + u64(i) * 3);
					_mm_storeu_si128(p + 0, _mm_xor_si128(_mm_loadu_si128(p + 0), v0));
					_mm_storeu_si128(p + 1, _mm_xor_si128(_mm_loadu_si128(p + 1), v1));
					_mm_storeu_si128(p + 2, _mm_xor_si128(_mm_loadu_si128(p + 2), v2));
				}
			}
			else if (rule.m_Path == Path_SwapYZ)
			{
				const u16	m0 = rule.m_Mask[0], m1 = rule.m_Mask[1], m2 = rule.m_Mask[2];
				for (u16 *p = data; i < elements; ++i, p += 3)
				{
					// Both are saved first, because p[1] is overwritten before y is needed for
					// p[2]. This loop reaches the last element, so the closing loop has nothing
					// left for this path.
					const u16	y = p[1];
					const u16	z = p[2];
					p[0] = u16(p[0] ^ m0);
					p[1] = u16(z ^ m1);
					p[2] = u16(y ^ m2);
				}
			}
			// Takes the last elements, fewer than eight, of the identity path, and every element
			// of any other permutation.
			for (; i < elements; ++i)
				rule.Apply(reinterpret_cast<u8*>(data + u64(i) * 3));
		}

		// A biased byte b stands for (b - 128) / 127: its negation is 256 - b,
		// exact for 1..255 (0, below -1, becomes 255, the largest value).
		void	U8SNRule(const SConversion &conversion, u8 *data, u32 count, bool ignoreSigns)
		{
			const TElementRule<u8>	rule(conversion.m_Swizzle, ignoreSigns);
			bool	negate[3];
			for (u32 k = 0; k < 3; ++k)
				negate[k] = rule.m_Mask[k] != 0;
			// Without this test an identity rule would rewrite every byte with its own value.
			if (rule.m_Path == Path_Identity && !negate[0] && !negate[1] && !negate[2])
				return;
			// Steps through components, so the count must be a multiple of 3 for p[2] to stay
			// inside the array; U8SNEntry() ensures this.
			for (u32 i = 0; i < count; i += 3)
			{
				u8	*p = data + i;
				const u8	in[3] = { p[0], p[1], p[2] };
				for (u32 k = 0; k < 3; ++k)
				{
					const u8	b = in[rule.m_Source[k]];
					// Zero needs its own case because 256 - 0 does not fit a byte and would wrap
					// back to 0. Otherwise 128 stays 128 and 255 becomes 1. A 0 negated twice goes
					// to 255 and then to 1.
					p[k] = negate[k] ? (b == 0 ? u8(255) : u8(256 - b)) : b;
				}
			}
		}

		void	QuaternionsRule(const SConversion &conversion, u8 *data, u32 count, u32 stride)
		{
			const SRule32	rule(conversion.m_Swizzle, false);
			// Flipping the sign bit of w gives the same result as the negation in
			// TransposeQuaternion(), which explains why a change of handedness needs it.
			const u32		wMask = conversion.m_FlipHandedness ? 0x80000000u : 0u;
			// With stride 0 the one shared quaternion is converted a single time, as in
			// Transpose32().
			const u32		n = stride == 0 ? 1 : count;
			for (u32 i = 0; i < n; ++i)
			{
				u8	*p = data + u64(i) * stride;
				// Converts the vector part, the first 12 bytes, and leaves w for the separate step
				// below.
				rule.Apply(p);
				u32	w;
				memcpy(&w, p + 12, 4);
				w ^= wMask;
				memcpy(p + 12, &w, 4);
			}
		}
	}

	//----------------------------------------------------------------------------
	// Each entry exists for frame ids and for axis systems (TFrame).

	namespace
	{
		template<typename TFrame>
		void	TripletsEntry(const TFrame &from, const TFrame &to, const TStridedMemoryView<CFloat3> &view, bool ignoreSigns)
		{
			QW_PROFILE_SCOPE("TransposeFrame");
			SConversion	conversion;
			// The type of the frame arguments selects the overload of ResolveArrayConversion(). It
			// runs last, so an empty view never reaches it, and its false covers equal frames as
			// well as invalid axes.
			if (view.Data() == nullptr || view.Count() == 0 || !CoordinateFrameInternal::ResolveArrayConversion(from, to, conversion))
				return;
			Transpose32Rule(conversion, reinterpret_cast<u8*>(view.Data()), view.Count(), view.Stride(), ignoreSigns);
		}

		template<typename TFrame>
		void	Fp32Entry(const TFrame &from, const TFrame &to, const TMemoryView<float> &view, bool ignoreSigns)
		{
			QW_PROFILE_SCOPE("TransposeFrameFp32");
			SConversion	conversion;
			if (view.Data() == nullptr || !IsPackedTripletCount(view.Count()) || !CoordinateFrameInternal::ResolveArrayConversion(from, to, conversion))
				return;
			// The view counts floats while the rule counts elements, hence the division; packed
			// triplets have a stride of 12 bytes.
			Transpose32Rule(conversion, reinterpret_cast<u8*>(view.Data()), view.Count() / 3, 12, ignoreSigns);
		}

		template<typename TFrame>
		void	Fp16Entry(const TFrame &from, const TFrame &to, const TMemoryView<u16> &view, bool ignoreSigns)
		{
			QW_PROFILE_SCOPE("TransposeFrameFp16");
			SConversion	conversion;
			if (view.Data() == nullptr || !IsPackedTripletCount(view.Count()) || !CoordinateFrameInternal::ResolveArrayConversion(from, to, conversion))
				return;
			// Unlike the float entry, this passes the count in components, and so does the byte
			// entry; both rules expect it that way.
			Fp16Rule(conversion, view.Data(), view.Count(), ignoreSigns);
		}

		template<typename TFrame>
		void	U8SNEntry(const TFrame &from, const TFrame &to, const TMemoryView<u8> &view, bool ignoreSigns)
		{
			QW_PROFILE_SCOPE("TransposeFrameU8SN");
			SConversion	conversion;
			if (view.Data() == nullptr || !IsPackedTripletCount(view.Count()) || !CoordinateFrameInternal::ResolveArrayConversion(from, to, conversion))
				return;
			U8SNRule(conversion, view.Data(), view.Count(), ignoreSigns);
		}

		template<typename TFrame>
		void	QuaternionsEntry(const TFrame &from, const TFrame &to, const TStridedMemoryView<CQuaternion> &view)
		{
			SConversion	conversion;
			if (view.Data() == nullptr || view.Count() == 0 || !CoordinateFrameInternal::ResolveArrayConversion(from, to, conversion))
				return;
			QuaternionsRule(conversion, reinterpret_cast<u8*>(view.Data()), view.Count(), view.Stride());
		}

		TStridedMemoryView<CFloat3>	AsTriplets(const TStridedMemoryView<CFloat4> &view)
		{
			// Keeps the original stride, so each step still passes over the fourth float, which is
			// neither moved nor negated. Packed CFloat4 data then takes the stride 16 path.
			return TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(view.Data()), view.Count(), view.Stride());
		}
	}

	void	CCoordinateFrame::TransposeFrame(ECoordinateFrame from, ECoordinateFrame to, const TStridedMemoryView<CFloat3> &view, bool ignoreSigns) { TripletsEntry(from, to, view, ignoreSigns); }
	void	CCoordinateFrame::TransposeFrame(ECoordinateFrame from, ECoordinateFrame to, const TStridedMemoryView<CFloat4> &view, bool ignoreSigns) { TripletsEntry(from, to, AsTriplets(view), ignoreSigns); }
	void	CCoordinateFrame::TransposeFrame(const SAxisSystem &from, const SAxisSystem &to, const TStridedMemoryView<CFloat3> &view, bool ignoreSigns) { TripletsEntry(from, to, view, ignoreSigns); }
	void	CCoordinateFrame::TransposeFrame(const SAxisSystem &from, const SAxisSystem &to, const TStridedMemoryView<CFloat4> &view, bool ignoreSigns) { TripletsEntry(from, to, AsTriplets(view), ignoreSigns); }
	void	CCoordinateFrame::TransposeFrameFp32(ECoordinateFrame from, ECoordinateFrame to, const TMemoryView<float> &view, bool ignoreSigns) { Fp32Entry(from, to, view, ignoreSigns); }
	void	CCoordinateFrame::TransposeFrameFp32(const SAxisSystem &from, const SAxisSystem &to, const TMemoryView<float> &view, bool ignoreSigns) { Fp32Entry(from, to, view, ignoreSigns); }
	void	CCoordinateFrame::TransposeFrameFp16(ECoordinateFrame from, ECoordinateFrame to, const TMemoryView<u16> &view, bool ignoreSigns) { Fp16Entry(from, to, view, ignoreSigns); }
	void	CCoordinateFrame::TransposeFrameFp16(const SAxisSystem &from, const SAxisSystem &to, const TMemoryView<u16> &view, bool ignoreSigns) { Fp16Entry(from, to, view, ignoreSigns); }
	void	CCoordinateFrame::TransposeFrameU8SN(ECoordinateFrame from, ECoordinateFrame to, const TMemoryView<u8> &view, bool ignoreSigns) { U8SNEntry(from, to, view, ignoreSigns); }
	void	CCoordinateFrame::TransposeFrameU8SN(const SAxisSystem &from, const SAxisSystem &to, const TMemoryView<u8> &view, bool ignoreSigns) { U8SNEntry(from, to, view, ignoreSigns); }
	// There is no option to ignore signs for quaternions: the vector part is converted with its
	// signs, and w follows the handedness.
	void	CCoordinateFrame::TransposeQuaternions(ECoordinateFrame from, ECoordinateFrame to, const TStridedMemoryView<CQuaternion> &view) { QuaternionsEntry(from, to, view); }
	void	CCoordinateFrame::TransposeQuaternions(const SAxisSystem &from, const SAxisSystem &to, const TStridedMemoryView<CQuaternion> &view) { QuaternionsEntry(from, to, view); }
}
