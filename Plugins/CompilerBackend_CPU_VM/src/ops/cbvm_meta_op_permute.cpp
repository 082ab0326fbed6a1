#include "cbvm_meta_ops.h"

#include "cbvm_op_common.h"

#include "kr_assert.h"

namespace Flarewisp
{
	namespace
	{
		// The source component an index names. Indices outside 0..D-1 reduce the
		// same way for every element: two components take the index AND 1, four
		// AND 3, three take x for 0, y for 1 and z for anything else.
		template<u32 _D>
		QW_FORCEINLINE u32	ComponentOf(u32 index)
		{
			if constexpr (_D == 3)
				return index == 0 ? 0u : index == 1 ? 1u : 2u;
			else
				return index & (_D - 1);
		}

		template<u32 _D>
		void	Permute(u8 *dst, u32 count, const u8 *src, u32 srcStep, const u8 *indices, u32 indexStep)
		{
			constexpr u32	kElement = 4 * _D;
			for (u32 i = 0; i < count; ++i)
			{
				u32	s[_D], k[_D], r[_D];
				memcpy(s, src + i * srcStep, kElement);
				memcpy(k, indices + i * indexStep, kElement);
				for (u32 c = 0; c < _D; ++c)
					r[c] = s[ComponentOf<_D>(k[c])];
				memcpy(dst + i * kElement, r, kElement);
			}
		}

		// The kernels by component count: three takes the result's element size
		// (which must be 12), the others assume 8 and 16.
		void	_ExecOperator_V2(u8 *dst, u32 count, const u8 *src, u32 srcStep, const u8 *indices, u32 indexStep) { Permute<2>(dst, count, src, srcStep, indices, indexStep); }
		void	_ExecOperator_V4(u8 *dst, u32 count, const u8 *src, u32 srcStep, const u8 *indices, u32 indexStep) { Permute<4>(dst, count, src, srcStep, indices, indexStep); }
		void	_ExecOperator_V3(u8 *dst, u32 stride, u32 count, const u8 *src, u32 srcStep, const u8 *indices, u32 indexStep)
		{
			QW_RELEASE_ASSERT(stride == 12);
			if (stride != 12)
				return;
			Permute<3>(dst, count, src, srcStep, indices, indexStep);
		}

		u32		ExecPermute(const CBytecodeExecContext &context, const u8 *in)
		{
			const u32	result = CBVM::ReadU32(in + 1);
			const u32	source = CBVM::ReadU32(in + 5);
			const u32	indices = CBVM::ReadU32(in + 9);
			const u32	count = context.ElementCount(result);
			// The source and the indices both step by the source's element size.
			const u32	sourceSize = CBVM::ElementSizeOf(source);
			const u32	srcStep = CBVM::SourceStep(source, sourceSize, count);
			const u32	indexStep = CBVM::SourceStep(indices, sourceSize, count);
			u8			*dst = context.Register(result);
			const u8	*src = context.Register(source);
			const u8	*idx = context.Register(indices);
			switch (CBVM::ComponentsOf(result))
			{
			case 3:		_ExecOperator_V3(dst, CBVM::ElementSizeOf(result), count, src, srcStep, idx, indexStep); break;
			case 4:		_ExecOperator_V4(dst, count, src, srcStep, idx, indexStep); break;
			default:	_ExecOperator_V2(dst, count, src, srcStep, idx, indexStep); break;
			}
			return 13;
		}
	}

	QW_CBVM_DEFINE_HANDLERS(CMetaOp_VectorPermute, ExecPermute)

	// Two to four 32-bit components and values of the result's element size.
	// The indices step by the values' element size whatever their own type,
	// which stays within their slot.
	bool	CMetaOp_VectorPermute::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		const u32	result = CBVM::ReadU32(in + 1);
		const u32	source = CBVM::ReadU32(in + 5);
		return CBVM::Lanes32(result) && CBVM::ComponentsOf(result) >= 2 && CBVM::SameElementSize(source, result);
	}
}
