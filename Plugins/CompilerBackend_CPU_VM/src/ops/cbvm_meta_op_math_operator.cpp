#include "cbvm_meta_ops.h"
#include "cbvm_math_operators.h"

#include "cbvm_math_lanes.h"
#include "cbvm_op_common.h"

namespace Flarewisp
{
	namespace
	{
		typedef Compiler::IR::SOp_MathOp	MathOp;

		enum ELaneKind : u32 { Lane_None, Lane_Int, Lane_Float };

		// The lane kind of the left operand's type row: bool and int are integer
		// lanes, float and quaternion (as float4) float lanes; nothing else runs.
		ELaneKind	LaneKindOf(u32 typeRow, u32 &components)
		{
			if (typeRow >= 2 && typeRow <= 5)
			{
				components = typeRow - 1;
				return Lane_Int;
			}
			if (typeRow >= 26 && typeRow <= 29)
			{
				components = typeRow - 25;
				return Lane_Int;
			}
			if (typeRow >= 32 && typeRow <= 35)
			{
				components = typeRow - 31;
				return Lane_Float;
			}
			if (typeRow == 37)
			{
				components = 4;
				return Lane_Float;
			}
			return Lane_None;
		}

		struct SOperands
		{
			u32			m_Op;
			u32			m_Result, m_Left, m_Right;
			ELaneKind	m_Kind;
			u32			m_Components;
			u32			m_Count;
			u32			m_Element;		// of the left operand's type, read for both sources

			// False when the instruction computes nothing.
			QW_FORCEINLINE bool	Read(const CBytecodeExecContext &context, const u8 *in, u32 offset, u32 op)
			{
				m_Op = op;
				m_Result = CBVM::ReadU32(in + offset);
				m_Left = CBVM::ReadU32(in + offset + 4);
				m_Right = CBVM::ReadU32(in + offset + 8);
				if (op >= MathOp::Count || m_Result == CBVM::kNoRegister || m_Left == CBVM::kNoRegister)
					return false;
				const bool	unary = op == MathOp::Neg || op == MathOp::Not;
				if (!unary && m_Right == CBVM::kNoRegister)
					return false;
				if (unary)
					m_Right = CBVM::kNoRegister;
				m_Components = 0;
				m_Kind = LaneKindOf(CBVM::RegTypeRow(m_Left), m_Components);
				m_Count = context.ElementCount(m_Result);
				m_Element = CBVM::kTypeElementSize[CBVM::RegTypeRow(m_Left)];
				return m_Kind != Lane_None;
			}
			bool	HasRight() const { return m_Right != CBVM::kNoRegister; }
			// A float division or remainder by a uniform divisor into a varying
			// result multiplies by the divisor's reciprocal, whatever the count.
			bool	ByReciprocal() const
			{
				return m_Kind == Lane_Float && (m_Op == MathOp::Div || m_Op == MathOp::Mod) &&
					   CBVM::RegIsVarying(m_Result) && HasRight() && !CBVM::RegIsVarying(m_Right);
			}
		};

		// Small batches: element by element through the lane reference; uniform
		// operands step by 0.
		QW_FORCEINLINE void	ExecMathOperatorSmall(const CBytecodeExecContext &context, const u8 *in, u32 offset, u32 op)
		{
			SOperands	o;
			if (!o.Read(context, in, offset, op))
				return;
			if (o.m_Kind == Lane_Float && !CBVM::Lanes::FloatOperator(op))
				return;
			const u32	e = o.m_Element;
			const u32	leftStride = CBVM::RegIsVarying(o.m_Left) ? e : 0u;
			const u32	rightStride = o.HasRight() && CBVM::RegIsVarying(o.m_Right) ? e : 0u;
			u8			*dst = context.Register(o.m_Result);
			const u8	*left = context.Register(o.m_Left);
			const u8	*right = o.HasRight() ? context.Register(o.m_Right) : nullptr;
			const u32	n = o.m_Components;

			if (o.m_Kind == Lane_Int)
			{
				for (u32 i = 0; i < o.m_Count; ++i)
				{
					for (u32 c = 0; c < n; ++c)
					{
						const u32	v = CBVM::Lanes::IntLane(op, CBVM::ReadU32(left + i * leftStride + 4 * c), right != nullptr ? CBVM::ReadU32(right + i * rightStride + 4 * c) : 0u);
						memcpy(dst + i * e + 4 * c, &v, 4);
					}
				}
				return;
			}
			const bool	byReciprocal = o.ByReciprocal();
			float		reciprocal[4] = {};
			for (u32 c = 0; byReciprocal && c < n; ++c)
				reciprocal[c] = 1.0f / CBVM::Lanes::AsFloat(CBVM::ReadU32(right + 4 * c));
			for (u32 i = 0; i < o.m_Count; ++i)
			{
				for (u32 c = 0; c < n; ++c)
				{
					u32	v = 0;
					CBVM::Lanes::FloatLane(op, CBVM::ReadU32(left + i * leftStride + 4 * c), right != nullptr ? CBVM::ReadU32(right + i * rightStride + 4 * c) : 0u,
										   byReciprocal, reciprocal[c], v);
					memcpy(dst + i * e + 4 * c, &v, 4);
				}
			}
		}

		// Strides prepared for the kernels: an operand's element size when it is
		// varying or one element is computed, else 0; a uniform divisor under a
		// varying result always 0, so the float kernels take the reciprocal path.
		void	ExecMathOperator(const CBytecodeExecContext &context, const u8 *in, u32 offset, u32 op)
		{
			SOperands	o;
			if (!o.Read(context, in, offset, op))
				return;
			// One element (a uniform result): the kernels' set-up would cost more
			// than the element, and the element loop gives the same bits.
			if (o.m_Count == 1)
			{
				ExecMathOperatorSmall(context, in, offset, op);
				return;
			}
			const u32	leftStride = CBVM::RegIsVarying(o.m_Left) || o.m_Count == 1 ? o.m_Element : 0u;
			u32			rightStride = o.HasRight() && (CBVM::RegIsVarying(o.m_Right) || o.m_Count == 1) ? o.m_Element : 0u;
			if (o.ByReciprocal())
				rightStride = 0;
			const u32	resultStride = CBVM::kTypeElementSize[CBVM::RegTypeRow(o.m_Result)];
			u8			*dst = context.Register(o.m_Result);
			const u8	*left = context.Register(o.m_Left);
			const u8	*right = o.HasRight() ? context.Register(o.m_Right) : nullptr;

			if (o.m_Kind == Lane_Int)
			{
				switch (o.m_Components)
				{
				case 1:	CBVM::ExecOperatorInt<1>(op, dst, resultStride, o.m_Count, left, leftStride, right, rightStride); break;
				case 2:	CBVM::ExecOperatorInt<2>(op, dst, resultStride, o.m_Count, left, leftStride, right, rightStride); break;
				case 3:	CBVM::ExecOperatorInt<3>(op, dst, resultStride, o.m_Count, left, leftStride, right, rightStride); break;
				default:	CBVM::ExecOperatorInt<4>(op, dst, resultStride, o.m_Count, left, leftStride, right, rightStride); break;
				}
				return;
			}
			const CBVM::FMathOpFloatKernel	kernel = CBVM::kMathOpFloatKernels[op * 4 + o.m_Components - 1];
			if (kernel != nullptr)
				kernel(dst, resultStride, o.m_Count, left, leftStride, right, rightStride);
		}
	}

	namespace
	{
		// mop carries its operator after the opcode; add, sub, mul and div are
		// mop with the operator in the opcode.
		void	ExecMop(const CBytecodeExecContext &context, const u8 *in) { ExecMathOperator(context, in, 2, in[1]); }
		void	ExecMopSmall(const CBytecodeExecContext &context, const u8 *in) { ExecMathOperatorSmall(context, in, 2, in[1]); }
		template<u32 op>
		void	ExecFixedOp(const CBytecodeExecContext &context, const u8 *in) { ExecMathOperator(context, in, 1, op); }
		template<u32 op>
		void	ExecFixedOpSmall(const CBytecodeExecContext &context, const u8 *in) { ExecMathOperatorSmall(context, in, 1, op); }
	}

	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_MathOperator, "_ExecBytecode", 14, ExecMop, ExecMopSmall)
	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_Add, "_ExecBytecode_Add", 13, ExecFixedOp<MathOp::Add>, ExecFixedOpSmall<MathOp::Add>)
	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_Sub, "_ExecBytecode_Sub", 13, ExecFixedOp<MathOp::Sub>, ExecFixedOpSmall<MathOp::Sub>)
	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_Mul, "_ExecBytecode_Mul", 13, ExecFixedOp<MathOp::Mul>, ExecFixedOpSmall<MathOp::Mul>)
	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_Div, "_ExecBytecode_Div", 13, ExecFixedOp<MathOp::Div>, ExecFixedOpSmall<MathOp::Div>)

	u32		CBVM::EmitMathOperatorOp(u8 *out, const Compiler::IR::SOp_MathOp &op)
	{
		u32	at = 1;
		if (op.m_Op <= MathOp::Div)
			out[0] = u8(MetaOp_Add + op.m_Op);
		else
		{
			out[0] = u8(MetaOp_MathOp);
			out[at++] = u8(op.m_Op);
		}
		WriteU32(out + at, op.m_Result.Word());
		WriteU32(out + at + 4, op.m_Left.Word());
		WriteU32(out + at + 8, op.m_Right.Word());
		return at + 12;
	}

	namespace
	{
		// What every table computes: a left operand of bool, int, float or
		// quaternion lanes (float lanes only under the float operators), the
		// result and a two-operand operator's right operand of its element size
		// (every kernel steps all three by it).
		bool	AcceptOperator(const u8 *in, u32 offset, u32 op)
		{
			const u32	result = CBVM::ReadU32(in + offset);
			const u32	left = CBVM::ReadU32(in + offset + 4);
			const u32	right = CBVM::ReadU32(in + offset + 8);
			u32			components = 0;
			const ELaneKind	kind = LaneKindOf(CBVM::RegTypeRow(left), components);
			if (kind == Lane_None || (kind == Lane_Float && !CBVM::Lanes::FloatOperator(op)) || !CBVM::SameElementSize(result, left))
				return false;
			const bool	unary = op == MathOp::Neg || op == MathOp::Not;
			return unary || CBVM::SameElementSize(right, left);
		}
	}

	bool	CMetaOp_MathOperator::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &) { return AcceptOperator(in, 2, in[1]); }
	bool	CMetaOp_Add::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &) { return AcceptOperator(in, 1, MathOp::Add); }
	bool	CMetaOp_Sub::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &) { return AcceptOperator(in, 1, MathOp::Sub); }
	bool	CMetaOp_Mul::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &) { return AcceptOperator(in, 1, MathOp::Mul); }
	bool	CMetaOp_Div::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &) { return AcceptOperator(in, 1, MathOp::Div); }
}
