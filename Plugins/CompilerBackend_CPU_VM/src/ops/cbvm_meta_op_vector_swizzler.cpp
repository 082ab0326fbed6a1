#include "cbvm_meta_ops.h"

#include "cbvm_op_common.h"

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace
	{
		using SIMD::Int4;

		constexpr u32	kSelectZero = 4;
		constexpr u32	kSelectOne = 5;

		struct SSwizzle
		{
			u8			*m_Dst;
			const u8	*m_Src;
			u32			m_DstSize;
			u32			m_SrcStep;
			u32			m_SrcComponents;
			u32			m_DstComponents;
			u32			m_Count;
			u32			m_Selector[4];
			u32			m_One;
		};

		// The definition: each lane's source element is read whole (its own
		// components, zeros past them) before the lane is written.
		void	SwizzleLanes(const SSwizzle &s, u32 from)
		{
			for (u32 i = from; i < s.m_Count; ++i)
			{
				u32	v[6] = { 0, 0, 0, 0, 0, s.m_One };
				memcpy(v, s.m_Src + u64(i) * s.m_SrcStep, 4 * s.m_SrcComponents);
				u32	r[4];
				for (u32 k = 0; k < s.m_DstComponents; ++k)
					r[k] = v[s.m_Selector[k] <= kSelectOne ? s.m_Selector[k] : kSelectZero];
				memcpy(s.m_Dst + u64(i) * s.m_DstSize, r, s.m_DstSize);
			}
		}

		bool	Selects(const SSwizzle &s, u32 a, u32 b, u32 c)
		{
			return s.m_Selector[0] == a && s.m_Selector[1] == b && s.m_Selector[2] == c;
		}

		// The block forms of the common swizzles, four lanes per step; false when
		// none applies. Each gives what SwizzleLanes gives.
		bool	SwizzleFast(const SSwizzle &s)
		{
			const u32	n4 = s.m_Count & ~3u;
			const u8	*src = s.m_Src;
			u8			*dst = s.m_Dst;
			if (s.m_DstSize == 12 && s.m_SrcStep == 16 && Selects(s, 0, 1, 2))
			{
				// float4 to float3 (x y z): the fourth lane of each element dropped.
				for (u32 i = 0; i < n4; i += 4)
				{
					const Int4	a = SIMD::LoadInt(src + 16 * i), b = SIMD::LoadInt(src + 16 * i + 16);
					const Int4	c = SIMD::LoadInt(src + 16 * i + 32), d = SIMD::LoadInt(src + 16 * i + 48);
					const __m128	fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b), fc = _mm_castsi128_ps(c), fd = _mm_castsi128_ps(d);
					// a0 a1 a2 b0 | b1 b2 c0 c1 | c2 d0 d1 d2
					const __m128	ab = _mm_shuffle_ps(fa, fb, _MM_SHUFFLE(0, 0, 2, 2));	// a2 a2 b0 b0
					const __m128	v0 = _mm_shuffle_ps(fa, ab, _MM_SHUFFLE(2, 0, 1, 0));	// a0 a1 a2 b0
					const __m128	v1 = _mm_shuffle_ps(fb, fc, _MM_SHUFFLE(1, 0, 2, 1));	// b1 b2 c0 c1
					const __m128	cd = _mm_shuffle_ps(fc, fd, _MM_SHUFFLE(0, 0, 2, 2));	// c2 c2 d0 d0
					const __m128	v2 = _mm_shuffle_ps(cd, fd, _MM_SHUFFLE(2, 1, 2, 0));	// c2 d0 d1 d2
					u8	*o = dst + 12 * i;
					SIMD::StoreInt(o, _mm_castps_si128(v0));
					SIMD::StoreInt(o + 16, _mm_castps_si128(v1));
					SIMD::StoreInt(o + 32, _mm_castps_si128(v2));
				}
				SwizzleLanes(s, n4);
				return true;
			}
			if (s.m_DstSize == 16 && s.m_Selector[3] >= kSelectZero && s.m_Selector[3] <= kSelectOne && Selects(s, 0, 1, 2))
			{
				const u32	w = s.m_Selector[3] == kSelectOne ? s.m_One : 0u;
				if (s.m_SrcStep == 16 && src == dst)
				{
					// In place: only the fourth component of every lane changes.
					for (u32 i = 0; i < s.m_Count; ++i)
						CBVM::StoreLane(dst + 16 * i + 12, w);
					return true;
				}
				if (s.m_SrcStep == 16 || s.m_SrcStep == 12)
				{
					const Int4	keep = _mm_set_epi32(0, -1, -1, -1);
					const Int4	wLane = _mm_set_epi32(s32(w), 0, 0, 0);
					// A 12-byte source is read 16 bytes at a time: stop one
					// block early so the last read stays inside the stream.
					const u32	blocks = s.m_SrcStep == 16 ? n4 : (s.m_Count > 4 ? (s.m_Count - 1) & ~3u : 0u);
					for (u32 i = 0; i < blocks; ++i)
						SIMD::StoreInt(dst + 16 * i, SIMD::Or(SIMD::And(SIMD::LoadInt(src + u64(i) * s.m_SrcStep), keep), wLane));
					SwizzleLanes(s, blocks);
					return true;
				}
			}
			if (s.m_SrcComponents == 1 && s.m_SrcStep == 4)
			{
				bool	broadcast = true;
				for (u32 k = 0; k < s.m_DstComponents; ++k)
					broadcast = broadcast && s.m_Selector[k] == 0;
				if (broadcast && s.m_DstComponents == 4)
				{
					for (u32 i = 0; i < n4; i += 4)
					{
						const Int4	v = SIMD::LoadInt(src + 4 * i);
						u8			*o = dst + 16 * i;
						SIMD::StoreInt(o, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
						SIMD::StoreInt(o + 16, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
						SIMD::StoreInt(o + 32, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
						SIMD::StoreInt(o + 48, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
					}
					SwizzleLanes(s, n4);
					return true;
				}
			}
			return false;
		}

		u32		ExecSwizzle(const CBytecodeExecContext &context, const u8 *in)
		{
			const u32	result = CBVM::ReadU32(in + 4);
			const u32	source = CBVM::ReadU32(in + 8);
			const u32	selectors = u32(in[2]) | (u32(in[3] >> 4) << 8);
			SSwizzle	s;
			s.m_DstComponents = CBVM::ComponentsOf(result);
			s.m_SrcComponents = CBVM::ComponentsOf(source);
			s.m_DstSize = CBVM::ElementSizeOf(result);
			const u32	srcSize = CBVM::ElementSizeOf(source);
			// Both sides must be 1 to 4 components of 32 bits.
			if (s.m_DstComponents == 0 || s.m_DstComponents > 4 || s.m_DstSize != 4 * s.m_DstComponents ||
				s.m_SrcComponents == 0 || s.m_SrcComponents > 4 || srcSize != 4 * s.m_SrcComponents)
				return 12;
			s.m_Dst = context.Register(result);
			s.m_Src = context.Register(source);
			s.m_SrcStep = CBVM::RegIsVarying(source) ? srcSize : 0u;
			s.m_Count = context.ElementCount(result);
			for (u32 k = 0; k < 4; ++k)
				s.m_Selector[k] = (selectors >> (3 * k)) & 7u;
			const s32	family = CBVM::FamilyOf(source);
			s.m_One = family == BaseType_Float ? 0x3F800000u : family == BaseType_Bool ? 0xFFFFFFFFu : 1u;
			if (!SwizzleFast(s))
				SwizzleLanes(s, 0);
			return 12;
		}
	}

	QW_CBVM_DEFINE_HANDLERS(CMetaOp_VectorSwizzler, ExecSwizzle)

	bool	CMetaOp_VectorSwizzler::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		return CBVM::Lanes32(CBVM::ReadU32(in + 4)) && CBVM::Lanes32(CBVM::ReadU32(in + 8));
	}
}
