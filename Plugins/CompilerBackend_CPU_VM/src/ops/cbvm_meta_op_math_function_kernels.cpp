// The element-wise kernel frame (array form and per-dimension strided forms)
// and its families: rounding, sign and clamp, roots, reciprocals,
// classification and the exponentials.
#include "cbvm_math_function_kernels.h"

#include "cbvm_math_function_lane_tables.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using namespace MathLanes;
			using L = SIMD::SLayerSSE2;
		}

		// The length n is in floats. On aligned arrays 23 floats run as one block of 16, one of 4
		// and three singles; otherwise the first stage is skipped and the second takes five blocks
		// of 4.
		template<u32 _Kernel>
		void	MathFunctionArray(float *dst, const float *src, u32 n)
		{
			typedef typename TElementLanes<_Kernel>::Type	Lanes;
			u32	i = 0;
			// Joining both addresses with OR tests them at once: the low four bits are zero only
			// if both are multiples of 16, which the aligned loads and stores below require.
			if (((reinterpret_cast<uintptr_t>(dst) | reinterpret_cast<uintptr_t>(src)) & 15u) == 0)
			{
				for (; i + 16 <= n; i += 16)
				{
					const SIMD::Float4	a = SIMD::Load(src + i);
					const SIMD::Float4	b = SIMD::Load(src + i + 4);
					const SIMD::Float4	c = SIMD::Load(src + i + 8);
					const SIMD::Float4	d = SIMD::Load(src + i + 12);
					SIMD::Store(dst + i, Lanes::template Block<L>(a));
					SIMD::Store(dst + i + 4, Lanes::template Block<L>(b));
					SIMD::Store(dst + i + 8, Lanes::template Block<L>(c));
					SIMD::Store(dst + i + 12, Lanes::template Block<L>(d));
				}
			}
			for (; i + 4 <= n; i += 4)
				SIMD::StoreU(dst + i, Lanes::template Block<L>(SIMD::LoadU(src + i)));
			for (; i < n; ++i)
				ApplySingle<Lanes>(dst + i, src + i);
		}

		template<u32 _Kernel, u32 _Dim>
		void	MathFunctionStrided(float *dst, u32 dstStride, const float *src, u32 srcStride, u32 count)
		{
			// With no gaps on either side the elements form one flat array, so component
			// boundaries stop mattering. Other layouts step by byte strides, one component at a
			// time.
			if (dstStride == 4 * _Dim && srcStride == 4 * _Dim)
			{
				MathFunctionArray<_Kernel>(dst, src, count * _Dim);
				return;
			}
			typedef typename TElementLanes<_Kernel>::Type	Lanes;
			u8			*d = reinterpret_cast<u8 *>(dst);
			const u8	*s = reinterpret_cast<const u8 *>(src);
			for (u32 i = 0; i < count; ++i, d += dstStride, s += srcStride)
			{
				for (u32 c = 0; c < _Dim; ++c)
					ApplySingle<Lanes>(reinterpret_cast<float *>(d) + c, reinterpret_cast<const float *>(s) + c);
			}
		}

		#define QW_CBVM_INSTANTIATE(kernel)																			\
			template void	MathFunctionArray<kernel>(float *, const float *, u32);										\
			template void	MathFunctionStrided<kernel, 1>(float *, u32, const float *, u32, u32);						\
			template void	MathFunctionStrided<kernel, 2>(float *, u32, const float *, u32, u32);						\
			template void	MathFunctionStrided<kernel, 3>(float *, u32, const float *, u32, u32);						\
			template void	MathFunctionStrided<kernel, 4>(float *, u32, const float *, u32, u32);
		// Adapts the kernel list, which passes two names as well, to the plain macro. The
		// templates are defined in this source file, so a kernel called from elsewhere has to be
		// instantiated here or the link fails.
		#define QW_CBVM_INSTANTIATE_NAMED(kernel, arrayName, stridedName)	QW_CBVM_INSTANTIATE(kernel)
		QW_CBVM_ELEMENT_KERNEL_NAMES(QW_CBVM_INSTANTIATE_NAMED)
		QW_CBVM_INSTANTIATE(Kernel_IntAbs)
		QW_CBVM_INSTANTIATE(Kernel_IntSign)
		#undef QW_CBVM_INSTANTIATE_NAMED
		#undef QW_CBVM_INSTANTIATE
	}
}
