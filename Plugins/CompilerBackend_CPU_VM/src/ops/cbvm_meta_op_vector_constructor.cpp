#include "cbvm_meta_ops.h"

#include "cbvm_op_common.h"

#include "kr_assert.h"

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace
	{
		using SIMD::Int4;

		// One component of the result: where it is read and its step.
		struct SEntry
		{
			const u8	*m_Data;
			u32			m_Step;
		};

		// Lanes [from, count) one element at a time.
		void	ConstructLanes(u8 *dst, u32 dstSize, const SEntry *entries, u32 h, u32 from, u32 count)
		{
			for (u32 i = from; i < count; ++i)
			{
				u32	r[4];
				for (u32 k = 0; k < h; ++k)
					r[k] = CBVM::LoadLane(entries[k].m_Data + u64(i) * entries[k].m_Step);
				memcpy(dst + u64(i) * dstSize, r, 4 * h);
			}
		}

		// Packed: every entry a scalar stream (step 4), the result h lanes wide;
		// four elements per step by interleaving, the rest one by one.
		template<u32 _H>
		void	ConstructPacked(u8 *dst, const SEntry *entries, u32 count)
		{
			constexpr u32	kElement = 4 * _H;
			u32				i = 0;
			for (; i + 4 <= count; i += 4)
			{
				Int4	s[_H];
				for (u32 k = 0; k < _H; ++k)
					s[k] = SIMD::LoadInt(entries[k].m_Data + 4 * i);
				u8	*d = dst + kElement * i;
				if constexpr (_H == 1)
					SIMD::StoreInt(d, s[0]);
				else if constexpr (_H == 2)
				{
					SIMD::StoreInt(d, _mm_unpacklo_epi32(s[0], s[1]));
					SIMD::StoreInt(d + 16, _mm_unpackhi_epi32(s[0], s[1]));
				}
				else if constexpr (_H == 3)
				{
					// a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3
					const Int4	ab01 = _mm_unpacklo_epi32(s[0], s[1]);	// a0 b0 a1 b1
					const Int4	ab23 = _mm_unpackhi_epi32(s[0], s[1]);	// a2 b2 a3 b3
					const __m128	fab01 = _mm_castsi128_ps(ab01), fab23 = _mm_castsi128_ps(ab23), fc = _mm_castsi128_ps(s[2]);
					// (a0 b0) (c0 a1)
					const __m128	ca = _mm_shuffle_ps(fc, _mm_castsi128_ps(s[0]), _MM_SHUFFLE(1, 1, 0, 0));	// c0 c0 a1 a1
					const __m128	v0 = _mm_shuffle_ps(fab01, ca, _MM_SHUFFLE(2, 0, 1, 0));				// a0 b0 c0 a1
					// (b1 c1) (a2 b2)
					const __m128	bc = _mm_shuffle_ps(fab01, fc, _MM_SHUFFLE(1, 1, 3, 3));				// b1 b1 c1 c1
					const __m128	v1 = _mm_shuffle_ps(bc, fab23, _MM_SHUFFLE(1, 0, 2, 0));				// b1 c1 a2 b2
					// (c2 a3) (b3 c3)
					const __m128	ca3 = _mm_shuffle_ps(fc, fab23, _MM_SHUFFLE(2, 2, 2, 2));				// c2 c2 a3 a3
					const __m128	bc3 = _mm_shuffle_ps(fab23, fc, _MM_SHUFFLE(3, 3, 3, 3));				// b3 b3 c3 c3
					const __m128	v2 = _mm_shuffle_ps(ca3, bc3, _MM_SHUFFLE(2, 0, 2, 0));					// c2 a3 b3 c3
					SIMD::StoreInt(d, _mm_castps_si128(v0));
					SIMD::StoreInt(d + 16, _mm_castps_si128(v1));
					SIMD::StoreInt(d + 32, _mm_castps_si128(v2));
				}
				else
				{
					const Int4	ab01 = _mm_unpacklo_epi32(s[0], s[1]), ab23 = _mm_unpackhi_epi32(s[0], s[1]);
					const Int4	cd01 = _mm_unpacklo_epi32(s[2], s[3]), cd23 = _mm_unpackhi_epi32(s[2], s[3]);
					SIMD::StoreInt(d, _mm_unpacklo_epi64(ab01, cd01));
					SIMD::StoreInt(d + 16, _mm_unpackhi_epi64(ab01, cd01));
					SIMD::StoreInt(d + 32, _mm_unpacklo_epi64(ab23, cd23));
					SIMD::StoreInt(d + 48, _mm_unpackhi_epi64(ab23, cd23));
				}
			}
			ConstructLanes(dst, kElement, entries, _H, i, count);
		}

		u32		ExecConstruct(const CBytecodeExecContext &context, const u8 *in)
		{
			if (in[1] > 3)
				return CBVM::kVctSourcesOffset;		// no sources: nothing to build
			const u32	sources = in[1] + 1u;
			const u32	length = CBVM::kVctSourcesOffset + 4 * sources;
			const u32	result = CBVM::ReadU32(in + 2);
			const s32	family = CBVM::FamilyOf(result);
			if (family != BaseType_Bool && family != BaseType_Int && family != BaseType_Float)
				return length;
			u8			*evalInto = context.Register(result);
			const u32	dstSize = CBVM::ElementSizeOf(result);
			const u32	wanted = CBVM::ComponentsOf(result);
			const u32	count = context.ElementCount(result);
			// An empty batch builds nothing; its varying slots have no bytes, so
			// they may share one address with the result's.
			if (count == 0)
				return length;

			// The sources' components in order, as many as the result has.
			// A source that is the result itself is reported and read as it stands.
			SEntry		entries[4];
			u32			h = 0;
			const u8	*src[4];
			for (u32 i = 0; i < sources; ++i)
			{
				const u32	word = CBVM::ReadU32(in + CBVM::kVctSourcesOffset + 4 * i);
				if (word == CBVM::kNoRegister)
					continue;
				src[i] = context.Register(word);
				QW_RELEASE_ASSERT(src[i] != evalInto);
				const u32	components = CBVM::ComponentsOf(word);
				const u32	step = CBVM::RegIsVarying(word) ? 4 * components : 0u;
				for (u32 j = 0; j < components && h < wanted; ++j)
					entries[h++] = SEntry{ src[i] + 4 * j, step };
			}
			u8	*dst = evalInto;
			if (h == 0)
				return length;

			bool	packed = dstSize == 4 * h;
			for (u32 k = 0; k < h; ++k)
				packed = packed && entries[k].m_Step == 4;
			if (!packed)
			{
				CBVM::CountSlowPath();
				ConstructLanes(dst, dstSize, entries, h, 0, count);
				return length;
			}
			switch (h)
			{
			case 1:		memmove(dst, entries[0].m_Data, 4 * u64(count)); break;
			case 2:		ConstructPacked<2>(dst, entries, count); break;
			case 3:		ConstructPacked<3>(dst, entries, count); break;
			default:	ConstructPacked<4>(dst, entries, count); break;
			}
			return length;
		}
	}

	QW_CBVM_DEFINE_HANDLERS(CMetaOp_GenericNativeVectorConstructor, ExecConstruct)

	// A bool, int or float result built from at least one source, none of them
	// the result's own storage.
	bool	CMetaOp_GenericNativeVectorConstructor::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		const u32	result = CBVM::ReadU32(in + 2);
		const s32	family = CBVM::FamilyOf(result);
		if ((family != BaseType_Bool && family != BaseType_Int && family != BaseType_Float) || !CBVM::Lanes32(result))
			return false;
		u32	components = 0;
		for (u32 i = 0; i <= in[1]; ++i)
		{
			const u32	word = CBVM::ReadU32(in + CBVM::kVctSourcesOffset + 4 * i);
			if (word == CBVM::kNoRegister)
				continue;
			if (CBVM::RegTableEntry(word) == CBVM::RegTableEntry(result))
				return false;
			components += CBVM::ComponentsOf(word);
		}
		return components != 0;
	}
}
