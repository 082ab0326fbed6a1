// The transcendental kernel frame (sine, cosine, tangent, their inverses and
// the logarithms, for float to float4) and the sine-and-cosine pairs.
#include "cbvm_math_function_kernels.h"

#include "cbvm_math_function_lane_tables.h"
#include "cbvm_meta_ops.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using namespace MathLanes;
			using L = SIMD::SLayerSSE2;
		}

		// Strides are in bytes and count is in elements. The packed and the strided path use the
		// same lane type, one in blocks of four and the other one float at a time.
		template<u32 _Approx, u32 _Dim>
		void	ExecFunctionKernel_1(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count)
		{
			typedef typename TApproxLanes<_Approx>::Type	Lanes;
			if (dstStride == srcStride && dstStride == 4 * _Dim)
			{
				// Blocks of four floats, whatever elements they straddle.
				const u32	n = count * _Dim;
				// Three float3 are nine floats: two blocks of four, then one single.
				u32			i = 0;
				for (; i + 4 <= n; i += 4)
					SIMD::StoreU(dst + i, Lanes::template Block<L>(SIMD::LoadU(src + i)));
				for (; i < n; ++i)
					ApplySingle<Lanes>(dst + i, src + i);
				return;
			}
			CountSlowPath();
			u8			*d = reinterpret_cast<u8 *>(dst);
			const u8	*s = reinterpret_cast<const u8 *>(src);
			for (u32 i = 0; i < count; ++i, d += dstStride, s += srcStride)
			{
				for (u32 c = 0; c < _Dim; ++c)
					ApplySingle<Lanes>(reinterpret_cast<float *>(d) + c, reinterpret_cast<const float *>(s) + c);
			}
		}

		#define QW_CBVM_INSTANTIATE_DIM(approx, dim)	template void	ExecFunctionKernel_1<approx, dim>(float *, u32, const float *, u32, u32);
		#define QW_CBVM_INSTANTIATE(approx)	QW_CBVM_INSTANTIATE_DIM(approx, 1) QW_CBVM_INSTANTIATE_DIM(approx, 2) QW_CBVM_INSTANTIATE_DIM(approx, 3) QW_CBVM_INSTANTIATE_DIM(approx, 4)
		QW_CBVM_INSTANTIATE(Approx_SinHP) QW_CBVM_INSTANTIATE(Approx_CosHP) QW_CBVM_INSTANTIATE(Approx_TanHP) QW_CBVM_INSTANTIATE(Approx_AsinHP)
		QW_CBVM_INSTANTIATE(Approx_AcosHP) QW_CBVM_INSTANTIATE(Approx_AtanHP) QW_CBVM_INSTANTIATE(Approx_LogHP) QW_CBVM_INSTANTIATE(Approx_Log2HP)
		QW_CBVM_INSTANTIATE(Approx_SinLP) QW_CBVM_INSTANTIATE(Approx_CosLP) QW_CBVM_INSTANTIATE(Approx_TanLP) QW_CBVM_INSTANTIATE(Approx_AsinLP)
		QW_CBVM_INSTANTIATE(Approx_AcosLP) QW_CBVM_INSTANTIATE(Approx_AtanLP) QW_CBVM_INSTANTIATE(Approx_LogLP) QW_CBVM_INSTANTIATE(Approx_Log2LP)
		#undef QW_CBVM_INSTANTIATE
		#undef QW_CBVM_INSTANTIATE_DIM

		//----------------------------------------------------------------------------
		// sincos: (sine, cosine) of each element's first float, last element first.

		namespace
		{
			template<bool _Precise>
			QW_FORCEINLINE void	SinCosLanes(SIMD::Float4 x, SIMD::Float4 &s, SIMD::Float4 &c)
			{
				if constexpr (_Precise)
				{
					// Sine and cosine share the range reduction, the part of the work that does
					// not depend on which of the two is wanted.
					const TSinCosParts<L>	p = SinCosReduce<L>(x);		// one reduction for both
					s = SinFromParts<L>(p, x);
					c = CosFromParts<L>(p);
				}
				else
				{
					s = SSinLP::Block<L>(x);
					c = SCosLP::Block<L>(x);
				}
			}

			template<bool _Precise>
			void	SinCosKernel(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count)
			{
				// Runs from the end so that pairs may be written over the angles. Pair k covers
				// floats 2k and 2k + 1, never below angle k. With six angles in place, the first
				// block reads angles 2 to 5 and writes floats 4 to 11, leaving angles 0 and 1
				// intact.
				u32	i = count;
				if (srcStride == 4 && dstStride == 8)
				{
					for (; i >= 4; i -= 4)
					{
						SIMD::Float4	s, c;
						SinCosLanes<_Precise>(SIMD::LoadU(src + i - 4), s, c);
						// Both halves are computed before either is stored: the pairs
						// may overwrite the angles they came from.
						const SIMD::Float4	lo = SIMD::InterleaveLow(s, c);
						const SIMD::Float4	hi = SIMD::InterleaveHigh(s, c);
						// The offset is doubled because each angle yields two floats, and the two
						// stores together cover the eight floats of four pairs.
						SIMD::StoreU(dst + 2 * (i - 4), lo);
						SIMD::StoreU(dst + 2 * (i - 4) + 4, hi);
					}
				}
				else
					CountSlowPath();
				// In the packed layout this handles the zero to three elements left at the front;
				// otherwise it handles the whole batch, still from last to first.
				for (; i > 0; --i)
				{
					SIMD::Float4	s, c;
					// The index is widened before multiplying so that the byte offset cannot wrap
					// at 32 bits.
					SinCosLanes<_Precise>(SIMD::Load1(reinterpret_cast<const float *>(reinterpret_cast<const u8 *>(src) + u64(i - 1) * srcStride)), s, c);
					float	*d = reinterpret_cast<float *>(reinterpret_cast<u8 *>(dst) + u64(i - 1) * dstStride);
					// Interleaving puts the sine and cosine of the first lane in the two lowest
					// lanes, which are the two floats stored.
					SIMD::Store2(d, SIMD::InterleaveLow(s, c));
				}
			}
		}

		void	SinCosKernelHP(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count) { SinCosKernel<true>(dst, dstStride, src, srcStride, count); }
		void	SinCosKernelLP(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count) { SinCosKernel<false>(dst, dstStride, src, srcStride, count); }
	}
}
