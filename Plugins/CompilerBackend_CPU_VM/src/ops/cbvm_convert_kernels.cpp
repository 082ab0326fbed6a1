#include "cbvm_convert_kernels.h"

#include "cbvm_op_common.h"

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using SIMD::Int4;

			struct SFloatToInt
			{
				Int4	operator()(Int4 v) const { return SIMD::TruncToInt(SIMD::AsFloat(v)); }
				u32		operator()(u32 v) const { float f; memcpy(&f, &v, 4); return u32(_mm_cvttss_si32(_mm_set_ss(f))); }
			};

			struct SIntToFloat
			{
				Int4	operator()(Int4 v) const { return SIMD::AsInt(SIMD::IntToFloat(v)); }
				u32		operator()(u32 v) const { return u32(_mm_cvtsi128_si32(_mm_castps_si128(_mm_cvtsi32_ss(_mm_setzero_ps(), s32(v))))); }
			};

			struct SBoolToValue
			{
				u32		m_Value;
				Int4	operator()(Int4 v) const { return SIMD::AndNot(SIMD::CmpEq(v, _mm_setzero_si128()), _mm_set1_epi32(s32(m_Value))); }
				u32		operator()(u32 v) const { return v != 0 ? m_Value : 0u; }
			};

			// Last element first; four components go through one vector.
			template<typename _Op>
			void	Strided(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count, const _Op &op)
			{
				CountSlowPath();
				if (count == 0 || components == 0 || components > 4)
					return;
				const u32	bytes = 4 * components;
				for (u32 i = count; i-- > 0; )
				{
					const u8	*s = src + u64(i) * srcStride;
					u8			*d = dst + u64(i) * dstStride;
					if (components == 4)
					{
						SIMD::StoreInt(d, op(SIMD::LoadInt(s)));
						continue;
					}
					u32	lanes[4];
					memcpy(lanes, s, bytes);
					for (u32 c = 0; c < components; ++c)
						lanes[c] = op(lanes[c]);
					memcpy(d, lanes, bytes);
				}
			}

			template<typename _Op>
			void	Contiguous(const u8 *src, u8 *dst, u32 count, const _Op &op)
			{
				u32	i = 0;
				for (; i + 16 <= count; i += 16)
				{
					const Int4	a = SIMD::LoadInt(src + 4 * i), b = SIMD::LoadInt(src + 4 * i + 16);
					const Int4	c = SIMD::LoadInt(src + 4 * i + 32), d = SIMD::LoadInt(src + 4 * i + 48);
					SIMD::StoreInt(dst + 4 * i, op(a));
					SIMD::StoreInt(dst + 4 * i + 16, op(b));
					SIMD::StoreInt(dst + 4 * i + 32, op(c));
					SIMD::StoreInt(dst + 4 * i + 48, op(d));
				}
				for (; i + 4 <= count; i += 4)
					SIMD::StoreInt(dst + 4 * i, op(SIMD::LoadInt(src + 4 * i)));
				for (; i < count; ++i)
					StoreLane(dst + 4 * i, op(LoadLane(src + 4 * i)));
			}
		}

		void	CvtStrided_FloatToInt(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count)
		{
			Strided(src, srcStride, dst, dstStride, components, count, SFloatToInt());
		}

		void	CvtStrided_IntToFloat(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count)
		{
			Strided(src, srcStride, dst, dstStride, components, count, SIntToFloat());
		}

		void	CvtStrided_BoolToValue(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count, u32 trueValue)
		{
			Strided(src, srcStride, dst, dstStride, components, count, SBoolToValue{ trueValue });
		}

		void	CvtStrided_UByteToInt(const u8 *src, u32 srcStride, u8 *dst, u32 dstStride, u32 components, u32 count)
		{
			CountSlowPath();
			if (components > 4)
				return;
			for (u32 i = count; i-- > 0; )
			{
				u8	bytes[4];
				memcpy(bytes, src + u64(i) * srcStride, components);
				u32	lanes[4];
				for (u32 c = 0; c < components; ++c)
					lanes[c] = bytes[c];
				memcpy(dst + u64(i) * dstStride, lanes, 4 * components);
			}
		}

		void	CvtContiguous_FloatToInt(const u8 *src, u8 *dst, u32 count) { Contiguous(src, dst, count, SFloatToInt()); }
		void	CvtContiguous_IntToFloat(const u8 *src, u8 *dst, u32 count) { Contiguous(src, dst, count, SIntToFloat()); }
		void	CvtContiguous_MaskAnd(const u8 *src, u8 *dst, u32 count, u32 trueValue) { Contiguous(src, dst, count, SBoolToValue{ trueValue }); }
	}
}
