// Folding evaluators: dispatch, shared helpers, conversions, constructors,
// swizzles and selects.
#include "ir_constant_fold_internal.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			// Measures the distance between two encodings in representable steps. 0x3F800000
			// (1.0f) and 0x3F800001 are 1 apart; 0x80000001 and 0x00000001 are 2 apart, one step
			// either side of zero. A tolerance of 0 accepts equal bits and also +0 against -0, so
			// a caller that cares about the sign of zero has to test it separately. A NaN is not
			// close even to itself.
			bool	FloatsClose(u32 a, u32 b, u32 tolerance)
			{
				if (ScalarRules::IsNaN(a) || ScalarRules::IsNaN(b))
					return false;
				// Sign-magnitude to two's complement: the encodings then order like
				// the floats, +0 and -0 meeting at 0.
				const s64	oa = (a & 0x80000000u) != 0 ? -s64(a & 0x7FFFFFFFu) : s64(a);
				const s64	ob = (b & 0x80000000u) != 0 ? -s64(b & 0x7FFFFFFFu) : s64(b);
				// The 64-bit type matters: -inf and +inf lie 0xFF000000 steps apart, which does
				// not fit in an s32.
				const s64	d = oa > ob ? oa - ob : ob - oa;
				return d <= s64(tolerance);
			}

			namespace Fold
			{
				bool	IsFoldableType(s32 type)
				{
					const SBaseTypeDesc	&desc = BaseTypeDesc(type);
					// A descriptor of dimension 0 and size 0 would otherwise pass the size test
					// below as 0 == 0.
					if (desc.m_Dimension == 0 || desc.m_Dimension > 4)
						return false;
					return IsBoolType(type) || desc.m_Size == desc.m_Dimension * 4;
				}

				// An invalid register means "no fold" throughout the evaluators, so callers return
				// this result unchecked. They fill all four lanes even for narrower types.
				CRegID	MakeConstant(const SContext &ctx, s32 type, const u32 lanes[4])
				{
					if (!IsFoldableType(type))
						return CRegID();
					return ctx.m_IR.FindOrAddConstant(type, lanes, BaseTypeDesc(type).m_Size);
				}

				// All-zero bits serve every foldable type: integer 0, +0.0f and a false mask.
				CRegID	MakeZero(const SContext &ctx)
				{
					static const u32	kZero[4] = {};
					return MakeConstant(ctx, ctx.m_ResultType, kZero);
				}

				// The type test keeps a replacement from changing the type that users of the
				// result see: a scalar x cannot stand for a float3 result, even where the
				// arithmetic would give x in each lane.
				CRegID	Operand(const SContext &ctx, u32 i)
				{
					if (i >= ctx.m_Count || !ctx.m_Regs[i].Valid() || ctx.m_Regs[i].TypeID() != ctx.m_ResultType)
						return CRegID();
					return ctx.m_Regs[i];
				}

				// Unlike Operand, a type mismatch is no obstacle here, because the lanes are
				// known. They are copied as bits without conversion, so a scalar int 0 whose lane
				// is repeated becomes an int3 of zeros.
				CRegID	ConstantOperand(const SContext &ctx, u32 i)
				{
					if (!ctx.IsConst(i))
						return CRegID();
					if (ctx.m_Regs[i].TypeID() == ctx.m_ResultType)
						return ctx.m_Regs[i];
					return MakeConstant(ctx, ctx.m_ResultType, ctx.Lanes(i));
				}

				// Types are not compared, and two invalid registers do not count as the same.
				bool	SameRegister(CRegID a, CRegID b)
				{
					return a.Valid() && b.Valid() && a.Class() == b.Class() && a.Index() == b.Index();
				}

				namespace
				{
					CRegID	FoldReinterpret(const SContext &ctx)
					{
						if (!ctx.m_AllConstant || !ctx.IsConst(0))
							return CRegID();
						return MakeConstant(ctx, ctx.m_ResultType, ctx.Lanes(0));
					}

					// Each lane passes through a signed integer n. A true mask lane 0xFFFFFFFF
					// becomes n = 1 and then 1.0f, where reading it as an integer would give -1.
					CRegID	FoldTypeConverter(const SContext &ctx)
					{
						if (!ctx.m_AllConstant || !ctx.IsConst(0))
							return CRegID();
						const s32	src = ctx.TypeOf(0);
						const bool	srcFloat = IsFloatType(src), dstFloat = IsFloatType(ctx.m_ResultType);
						// A conversion into a mask type, or between two float types, is
						// not a truncation to integers: left to run.
						if (IsBoolType(ctx.m_ResultType) || (srcFloat && dstFloat) || !IsFoldableType(src))
							return CRegID();
						u32	lanes[4];
						for (u32 i = 0; i < 4; ++i)
						{
							const u32	v = ctx.Lanes(0)[i];
							s32			n = s32(v);
							if (srcFloat)
								n = ScalarRules::ToInt(ScalarRules::Float(v));
							else if (IsBoolType(src))
								n = v != 0 ? 1 : 0;
							lanes[i] = dstFloat ? ScalarRules::Bits(float(n)) : u32(n);
						}
						return MakeConstant(ctx, ctx.m_ResultType, lanes);
					}

					// Concatenates operand lanes as bits: a float2 (1, 2) and a float 3 give (1,
					// 2, 3) with n = 3. Unused lanes stay 0.
					CRegID	FoldVectorConstructor(const SContext &ctx)
					{
						if (!ctx.m_AllConstant || ctx.m_Count == 0)
							return CRegID();
						u32	lanes[4] = {};
						u32	n = 0;
						for (u32 i = 0; i < ctx.m_Count; ++i)
						{
							if (!ctx.IsConst(i) || !IsFoldableType(ctx.TypeOf(i)))
								return CRegID();
							const u32	dim = DimensionOf(ctx.TypeOf(i));
							for (u32 l = 0; l < dim; ++l)
							{
								// Tested before the write, so a fifth lane declines the fold
								// instead of running past the array.
								if (n == 4)
									return CRegID();
								lanes[n++] = ctx.Lanes(i)[l];
							}
						}
						// The lane count has to match exactly. A lone scalar does not spread over
						// a float3 here: n is 1, not 3.
						if (n != DimensionOf(ctx.m_ResultType))
							return CRegID();
						return MakeConstant(ctx, ctx.m_ResultType, lanes);
					}

					// Codes 1 to 4 pick a source lane, 5 writes zero and 6 writes one. Only the
					// picking codes need a constant source, so a swizzle made of 5s and 6s folds
					// even when its operand is unknown. Codes (1, 5, 6) on (7, 8, 9, 10) give (7,
					// 0, 1), and the unused fourth lane repeats the 7.
					CRegID	FoldSwizzle(const SContext &ctx)
					{
						const SOp_Generic	&op = ctx.m_Op;
						if (op.m_LaneCount == 0 || op.m_LaneCount > 4)
							return CRegID();
						const u32	one = IsFloatType(ctx.m_ResultType) ? ScalarRules::Bits(1.0f) : 1u;
						u32			lanes[4] = {};
						for (u32 i = 0; i < op.m_LaneCount; ++i)
						{
							const u32	code = op.m_Lanes[i];
							if (code == 5)
								lanes[i] = 0;
							else if (code == 6)
								lanes[i] = one;
							else if (code >= 1 && code <= 4 && ctx.m_AllConstant && ctx.IsConst(0))
								lanes[i] = ctx.Lanes(0)[code - 1];
							else
								return CRegID();
						}
						// A scalar result repeats its lane, as the pool stores it.
						for (u32 i = op.m_LaneCount; i < 4; ++i)
							lanes[i] = lanes[i % op.m_LaneCount];
						return MakeConstant(ctx, ctx.m_ResultType, lanes);
					}

					// Changes only the returned register value, not the constant in the pool. An
					// invalid register passes through untouched, so "no fold" stays "no fold".
					CRegID	WithUndefinedBit(CRegID reg, bool set)
					{
						if (!reg.Valid())
							return reg;
						const u64	bit = CRegID::kUndefinedBit;
						return CRegID(set ? (reg.Value() | bit) : (reg.Value() & ~bit));
					}

					// Operand 0 is the value where the mask is clear, operand 1 where it is set,
					// operand 2 the mask. The result is marked undefined only if both values are.
					CRegID	FoldSelect(const SContext &ctx)
					{
						if (ctx.m_Count != 3)
							return CRegID();
						const CRegID	a = ctx.m_Regs[0], b = ctx.m_Regs[1];
						const bool		undefined = a.IsUndefined() && b.IsUndefined();
						const u32		dim = DimensionOf(ctx.m_ResultType);
						const s32		maskType = ctx.TypeOf(2);
						const u32		maskDim = DimensionOf(maskType);
						if (ctx.m_AllConstant)
						{
							if (maskDim != dim && maskDim != 1)
								return CRegID();
							u32	lanes[4];
							for (u32 i = 0; i < 4; ++i)
							{
								// The pool repeats a scalar mask over every lane.
								const u32	m = ctx.Lanes(2)[i];
								// A bitwise blend: mask lane 0xFFFFFFFF takes operand 1 whole, 0
								// takes operand 0.
								lanes[i] = (ctx.Lanes(1)[i] & m) | (ctx.Lanes(0)[i] & ~m);
							}
							return WithUndefinedBit(MakeConstant(ctx, ctx.m_ResultType, lanes), undefined);
						}
						// Only a uniform mask helps when a value is unknown. A mixed one would
						// need lanes from two registers, which a single replacement register
						// cannot express.
						if (ctx.IsConst(2))
						{
							const u32	*m = ctx.Lanes(2);
							if (AllLanes(m, [](u32 v) { return v == 0; }))
								return Operand(ctx, 0);
							if (AllLanes(m, [](u32 v) { return v == 0xFFFFFFFFu; }))
								return Operand(ctx, 1);
						}
						if (SameRegister(a, b))
							return WithUndefinedBit(Operand(ctx, 0), undefined);
						// Choosing between false and true by a mask is the mask itself, provided
						// it has as many lanes as the result.
						if (IsBoolType(ctx.m_ResultType) && ctx.IsConst(0) && ctx.IsConst(1) && maskDim == dim &&
							AllLanes(ctx.Lanes(0), [](u32 v) { return v == 0; }) && AllLanes(ctx.Lanes(1), [](u32 v) { return v == 0xFFFFFFFFu; }))
							return Operand(ctx, 2);
						return CRegID();
					}
				}
			}

			// Returns the register that replaces the instruction's result, or an invalid one to
			// leave the instruction in place.
			CRegID	FoldInstruction(CCompilerIR &ir, const SIROptimizerOptions &options, SOptimizerStats &stats, const SOp_Generic &op,
									const CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount, bool allConstant)
			{
				// Filled by position, so the order must follow the fields of SContext. The context
				// only borrows its references and pointers and must not outlive this call.
				const Fold::SContext	ctx = { ir, options, stats, op, operands, constants, operandCount, allConstant, op.m_Result.TypeID() };
				// Goes ahead of the result test because a call without a result can still be
				// folded away; the other opcodes need a result type to build a constant.
				if (op.m_Opcode == Opcode_FunctionCall)
					return Fold::FoldFunctionCall(ctx);
				if (!op.m_Result.Valid())
					return CRegID();
				switch (op.m_Opcode)
				{
				case Opcode_Reinterpret:		return Fold::FoldReinterpret(ctx);
				case Opcode_TypeConverter:		return Fold::FoldTypeConverter(ctx);
				case Opcode_VectorConstructor:	return Fold::FoldVectorConstructor(ctx);
				case Opcode_VectorSwizzler:		return Fold::FoldSwizzle(ctx);
				case Opcode_MathOp:				return Fold::FoldMathOp(ctx);
				case Opcode_MathFunc1:
				case Opcode_MathFunc2:			return Fold::FoldMathFunc(ctx);
				case Opcode_MathFunc3:			return Fold::FoldMathFunc3(ctx);
				case Opcode_Select:				return Fold::FoldSelect(ctx);
				default:						return CRegID();	// loads, stores, permutes and the rest
				}
			}
		}
	}
}
