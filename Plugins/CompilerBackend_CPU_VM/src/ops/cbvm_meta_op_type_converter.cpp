#include "cbvm_meta_ops.h"

#include "cbvm_convert_kernels.h"
#include "cbvm_op_common.h"

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kFloatOne = 0x3F800000u;
	}

	// Every component of the source in the result's component type: float to
	// int, int to float, bool to int or float, ubyte to int. Any other pair of
	// families writes nothing.
	u32		CBVM::ExecConvertWith(const CBytecodeExecContext &context, const u8 *in, const SCvtKernels &kernels)
	{
		const u32	result = CBVM::ReadU32(in + 1);
		const u32	source = CBVM::ReadU32(in + 5);
		const u32	dstSize = CBVM::ElementSizeOf(result);
		const u32	components = CBVM::ComponentsOf(result);
		if (components == 0 || dstSize != 4 * components)
			return 9;
		const u32	count = context.ElementCount(result);
		const u32	srcStride = CBVM::RegIsVarying(source) ? CBVM::ElementSizeOf(source) : 0u;
		const s32	from = CBVM::FamilyOf(source);
		const s32	to = CBVM::FamilyOf(result);
		const u8	*src = context.Register(source);
		u8			*dst = context.Register(result);
		// A layout that is not one packed run: in practice a uniform source
		// under a varying result.
		const bool	strided = count > 1 && dstSize != srcStride;
		const u32	lanes = count * components;

		if (from == BaseType_Float && to == BaseType_Int)
		{
			if (strided)
				kernels.m_StridedFloatToInt(src, srcStride, dst, dstSize, components, count);
			else
				CBVM::CvtContiguous_FloatToInt(src, dst, lanes);
		}
		else if (from == BaseType_Int && to == BaseType_Float)
		{
			if (strided)
				kernels.m_StridedIntToFloat(src, srcStride, dst, dstSize, components, count);
			else
				CBVM::CvtContiguous_IntToFloat(src, dst, lanes);
		}
		else if (from == BaseType_Bool && (to == BaseType_Int || to == BaseType_Float))
		{
			const u32	value = to == BaseType_Int ? 1u : kFloatOne;
			if (strided)
				kernels.m_StridedBoolToValue(src, srcStride, dst, dstSize, components, count, value);
			else
				kernels.m_ContiguousMaskAnd(src, dst, lanes, value);
		}
		else if (from == BaseType_UByte && to == BaseType_Int)
		{
			// ubyte registers have no element size in the VM: the step is 0.
			kernels.m_StridedUByteToInt(src, srcStride, dst, dstSize, components, count);
		}
		return 9;
	}

	namespace
	{
		const CBVM::SCvtKernels	kGenericKernels = {
			&CBVM::CvtStrided_FloatToInt, &CBVM::CvtStrided_IntToFloat, &CBVM::CvtStrided_BoolToValue, &CBVM::CvtStrided_UByteToInt, &CBVM::CvtContiguous_MaskAnd,
		};

		u32		ExecConvert(const CBytecodeExecContext &context, const u8 *in) { return CBVM::ExecConvertWith(context, in, kGenericKernels); }
	}

	QW_CBVM_DEFINE_HANDLERS(CMetaOp_TypeConverter, ExecConvert)

	// The family pairs above, component for component, into 32-bit lanes.
	bool	CMetaOp_TypeConverter::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		const u32	result = CBVM::ReadU32(in + 1);
		const u32	source = CBVM::ReadU32(in + 5);
		if (!CBVM::Lanes32(result) || CBVM::ComponentsOf(source) != CBVM::ComponentsOf(result))
			return false;
		const s32	from = CBVM::FamilyOf(source);
		const s32	to = CBVM::FamilyOf(result);
		return (from == BaseType_Float && to == BaseType_Int) || (from == BaseType_Int && to == BaseType_Float) ||
			   (from == BaseType_Bool && (to == BaseType_Int || to == BaseType_Float)) || (from == BaseType_UByte && to == BaseType_Int);
	}
}
