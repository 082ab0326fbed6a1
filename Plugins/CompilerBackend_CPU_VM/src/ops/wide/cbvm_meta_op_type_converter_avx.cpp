// cvt of both wide tables: the generic decisions, the strided kernels built
// for AVX, and the contiguous bool converter on 24 lanes a block (six 4-lane
// compares: AVX has no 8-lane integer compare, and a float compare would take
// -0 for 0). The contiguous float and int converters are the generic ones.
#define QW_CBVM_WIDE_TARGET	QW_TARGET_AVX
#define QW_CBVM_WIDE_NS		WideAVX
#include "cbvm_wide_lanes.impl"

#define QW_CBVM_CVT_TARGET	QW_TARGET_AVX
#define QW_CBVM_CVT_NS		WideAVX
#include "../cbvm_convert_strided.impl"

#include "cbvm_meta_ops.h"
#include "cbvm_convert_kernels.h"
#include "cbvm_wide_handlers.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace WideAVX
		{
			namespace
			{
				// A lane with any bit set gives the value, 0 gives 0.
				struct SMaskAndBlock
				{
					__m128i	m_Value;

					QW_CBVM_WIDE __m128i	Lanes4(TWideSources<1> &src, u32 v) const { return _mm_andnot_si128(_mm_cmpeq_epi32(LoadI4(src[0], v), _mm_setzero_si128()), m_Value); }
					QW_CBVM_WIDE __m256		Vector(TWideSources<1> &src, u32 v) const { return Join4(Lanes4(src, 2 * v), Lanes4(src, 2 * v + 1)); }
					QW_CBVM_WIDE void	operator()(u8 *dst, TWideSources<1> &src) const
					{
						__m128i	r[6];
						for (u32 v = 0; v < 6; ++v)
							r[v] = Lanes4(src, v);
						for (u32 v = 0; v < 6; ++v)
							StoreI4(dst, v, r[v]);
					}
				};

				QW_CBVM_WIDE_TARGET void	MaskAndWide(const u8 *src, u8 *dst, u32 count, u32 trueValue)
				{
					SWideSource	s;
					s.Init(src, 4, 1);
					SWideSource *const	sources[1] = { &s };
					WideRun(dst, count, sources, SMaskAndBlock{ _mm_set1_epi32(s32(trueValue)) });
				}

				const SCvtKernels	kKernels = { &StridedFloatToInt, &StridedIntToFloat, &StridedBoolToValue, &StridedUByteToInt, &MaskAndWide };
			}
		}
	}

	u32		CBVM::ExecConvert_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		return ExecConvertWith(context, instruction, WideAVX::kKernels);
	}
}
