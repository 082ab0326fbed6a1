#include "cbvm_meta_ops.h"

#include "cbvm_op_common.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Element i of the result gets source scalar i in each of its `components`
		// 32-bit lanes; blocks of four elements, then the tail. A uniform scalar
		// (srcStep 0) fills every element with the same value.
		template<u32 _Components>
		void	BroadcastScalars(u8 *dst, const u8 *src, u32 srcStep, u32 count)
		{
			constexpr u32	kElement = 4 * _Components;
			u32				i = 0;
			if (srcStep != 0)
			{
				for (; i + 4 <= count; i += 4)
				{
					u32	scalars[4];
					memcpy(scalars, src + 4 * i, 16);
					u32	block[4 * _Components];
					for (u32 e = 0; e < 4; ++e)
					{
						for (u32 c = 0; c < _Components; ++c)
							block[e * _Components + c] = scalars[e];
					}
					memcpy(dst + kElement * i, block, sizeof(block));
				}
			}
			for (; i < count; ++i)
			{
				u32	scalar;
				memcpy(&scalar, src + srcStep * i, 4);
				u32	element[_Components];
				for (u32 c = 0; c < _Components; ++c)
					element[c] = scalar;
				memcpy(dst + kElement * i, element, kElement);
			}
		}

		u32		ExecBroadcast(const CBytecodeExecContext &context, const u8 *in)
		{
			const u32	result = CBVM::ReadU32(in + 1);
			const u32	source = CBVM::ReadU32(in + 5);
			const u32	count = context.ElementCount(result);
			// A uniform scalar under a varying result is not a dup the compile
			// makes, but a loaded program may hold one: it is read at step 0, never
			// as a packed array past its slot.
			const u32	srcStep = CBVM::RegIsVarying(source) || count == 1 ? 4u : 0u;
			u8			*dst = context.Register(result);
			const u8	*src = context.Register(source);
			switch (CBVM::kTypeElementSize[CBVM::RegTypeRow(result)])
			{
			case 8:		BroadcastScalars<2>(dst, src, srcStep, count); break;
			case 12:	BroadcastScalars<3>(dst, src, srcStep, count); break;
			case 16:	BroadcastScalars<4>(dst, src, srcStep, count); break;
			default:	break;
			}
			return 9;
		}
	}

	QW_CBVM_DEFINE_HANDLERS(CMetaOp_Broadcast, ExecBroadcast)

	// A 32-bit scalar into two to four 32-bit components.
	bool	CMetaOp_Broadcast::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		const u32	result = CBVM::ReadU32(in + 1);
		const u32	source = CBVM::ReadU32(in + 5);
		return CBVM::Lanes32(result) && CBVM::ComponentsOf(result) >= 2 && CBVM::Lanes32(source) && CBVM::ComponentsOf(source) == 1;
	}
}
