/*
 * Computes a & ~b and a | ~b over registers of 32-bit lanes. A functor holds each operation in two
 * forms, four lanes at a time and one lane, and ExecNotOp hands it to the shared lanewise loop
 * after reading three register words from the instruction. The two forms must agree bit for bit.
 */
#include "cbvm_op_common.h"
#include "cbvm_meta_ops.h"

#include "cbvm_op_lanes.h"

namespace Flarewisp
{
	namespace
	{
		struct SAndNot
		{
			// AndNot inverts its first argument, so b goes first to match a & ~b: a = 12, b = 10
			// gives 4.
			SIMD::Int4	operator()(SIMD::Int4 a, SIMD::Int4 b) const { return SIMD::AndNot(b, a); }
			u32			operator()(u32 a, u32 b) const { return a & ~b; }
		};

		struct SOrNot
		{
			// Comparing b with itself sets every bit of each lane, so the Xor yields ~b.
			SIMD::Int4	operator()(SIMD::Int4 a, SIMD::Int4 b) const { return SIMD::Or(a, SIMD::Xor(b, SIMD::CmpEq(b, b))); }
			u32			operator()(u32 a, u32 b) const { return a | ~b; }
		};

		// dst = op(first, second) over the raw lanes of any 32-bit component type.
		template<typename _Op>
		u32		ExecNotOp(const CBytecodeExecContext &context, const u8 *in)
		{
			const u32	result = CBVM::ReadU32(in + 1);
			const u32	first = CBVM::ReadU32(in + 5);
			const u32	second = CBVM::ReadU32(in + 9);
			const u32	components = CBVM::ComponentsOf(first);
			const u32	elementSize = CBVM::ElementSizeOf(first);
			// A three-component type passes only at 12 bytes per element; narrower or wider lanes
			// leave the result untouched.
			if (components == 0 || elementSize != 4 * components)
				return 13;	// not a type of 32-bit lanes
			const u32	count = context.ElementCount(result);

			alignas(16) u8		blocks[2][CBVM::kLaneBlockBytes];
			CBVM::SLaneOperand	ops[2] =
			{
				CBVM::LaneOperand(context.Register(first), CBVM::SourceStep(first, elementSize, count), elementSize, blocks[0]),
				CBVM::LaneOperand(context.Register(second), CBVM::SourceStep(second, elementSize, count), elementSize, blocks[1]),
			};
			// Lanes are counted, not elements: five elements of three components run as 15.
			CBVM::LanewiseRun<2>(context.Register(result), ops, count * components, _Op());
			return 13;
		}
	}

	QW_CBVM_DEFINE_HANDLERS(CMetaOp_AndNot, ExecNotOp<SAndNot>)

	QW_CBVM_DEFINE_HANDLERS(CMetaOp_OrNot, ExecNotOp<SOrNot>)

	namespace
	{
		// 32-bit lanes, both sources and the result of one element size.
		bool	AcceptNotOp(const u8 *in)
		{
			const u32	result = CBVM::ReadU32(in + 1);
			const u32	first = CBVM::ReadU32(in + 5);
			const u32	second = CBVM::ReadU32(in + 9);
			// Testing only `first` for 32-bit lanes is enough to fix the element size that the
			// others must share.
			return CBVM::Lanes32(first) && CBVM::SameElementSize(result, first) && CBVM::SameElementSize(second, first);
		}
	}

	bool	CMetaOp_AndNot::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &) { return AcceptNotOp(in); }
	bool	CMetaOp_OrNot::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &) { return AcceptNotOp(in); }
}
