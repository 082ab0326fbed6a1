// Folding of the operators: whole constant expressions and the identities
// with one constant operand.
#include "ir_constant_fold_internal.h"
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
			namespace Fold
			{
				using namespace ScalarRules;

				namespace
				{
					typedef SOp_MathOp	M;

					// Arithmetic and comparisons use the decoded floats, And, Or and Xor the raw
					// bits. A false return makes FoldConstantOp drop the whole fold.
					bool	FloatLane(u32 op, u32 x, u32 y, u32 &out)
					{
						const float	a = Float(x), b = Float(y);
						switch (op)
						{
						case M::Add:	out = Bits(a + b); return true;
						case M::Sub:	out = Bits(a - b); return true;
						case M::Mul:	out = Bits(a * b); return true;
						// Division by zero follows IEEE rules and folds to an infinity or NaN; no
						// error is reported for floats.
						case M::Div:	out = Bits(a / b); return true;
						case M::Mod:	out = Bits(ScalarRules::Mod(a, b)); return true;
						case M::And:	out = x & y; return true;
						case M::Or:		out = x | y; return true;
						case M::Xor:	out = x ^ y; return true;
						case M::CmpLt:	out = Mask(a < b); return true;
						case M::CmpLe:	out = Mask(a <= b); return true;
						case M::CmpGt:	out = Mask(a > b); return true;
						case M::CmpGe:	out = Mask(a >= b); return true;
						// Compared as values, not encodings: +0 equals -0, and a NaN differs from
						// itself.
						case M::CmpEq:	out = Mask(a == b); return true;
						case M::CmpNe:	out = Mask(a != b); return true;
						default:		return false;	// shifts
						}
					}

					// Mask types also come through here, as they are not float types.
					bool	IntLane(u32 op, u32 x, u32 y, u32 &out)
					{
						const s32	a = s32(x), b = s32(y);
						switch (op)
						{
						// Arithmetic and shifts go through ScalarRules because the plain s32
						// operators are undefined in C++ for cases such as overflow, division by
						// zero or a shift count of 32.
						case M::Add:	out = u32(ScalarRules::Add(a, b)); return true;
						case M::Sub:	out = u32(ScalarRules::Sub(a, b)); return true;
						case M::Mul:	out = u32(ScalarRules::Mul(a, b)); return true;
						case M::Div:	out = u32(ScalarRules::Div(a, b)); return true;
						case M::Mod:	out = u32(ScalarRules::Mod(a, b)); return true;
						case M::Shl:	out = u32(ScalarRules::Shl(a, b)); return true;
						case M::Shr:	out = u32(ScalarRules::Sar(a, b)); return true;
						case M::Slr:	out = u32(ScalarRules::Slr(a, b)); return true;
						case M::And:	out = x & y; return true;
						case M::Or:		out = x | y; return true;
						case M::Xor:	out = x ^ y; return true;
						// Ordering is signed: 0xFFFFFFFF is less than 0, being -1.
						case M::CmpLt:	out = Mask(a < b); return true;
						case M::CmpLe:	out = Mask(a <= b); return true;
						case M::CmpGt:	out = Mask(a > b); return true;
						case M::CmpGe:	out = Mask(a >= b); return true;
						case M::CmpEq:	out = Mask(a == b); return true;
						case M::CmpNe:	out = Mask(a != b); return true;
						default:		return false;
						}
					}

					CRegID	FoldConstantOp(const SContext &ctx)
					{
						const u32	op = ctx.m_Op.m_SubOp;
						if (!IsFoldableType(ctx.TypeOf(0)))
							return CRegID();
						u32	lanes[4];
						if (ctx.m_Count == 1)
						{
							// For one operand the result type decides how Neg reads the lane. Not
							// needs no such choice: it flips bits, turning a false mask into a
							// true one and 5 into -6.
							const bool	isFloat = IsFloatType(ctx.m_ResultType);
							for (u32 i = 0; i < 4; ++i)
							{
								const u32	x = ctx.Lanes(0)[i];
								if (op == M::Neg)
									lanes[i] = isFloat ? Bits(ScalarRules::Neg(Float(x))) : u32(ScalarRules::Neg(s32(x)));
								else if (op == M::Not)
									lanes[i] = ~x;
								else
									return CRegID();
							}
							return MakeConstant(ctx, ctx.m_ResultType, lanes);
						}
						if (!IsFoldableType(ctx.TypeOf(1)))
							return CRegID();
						// The operand types decide here, not the result type: comparing two floats
						// yields a mask, and judging by that would compare their bits as integers.
						const bool	isFloat = IsFloatType(ctx.TypeOf(0)) || IsFloatType(ctx.TypeOf(1));
						// A scalar beside a vector needs no special case, since its lane is stored
						// repeated: (1, 2, 3) * 2 gives (2, 4, 6).
						for (u32 i = 0; i < 4; ++i)
						{
							const bool	ok = isFloat ? FloatLane(op, ctx.Lanes(0)[i], ctx.Lanes(1)[i], lanes[i])
												 : IntLane(op, ctx.Lanes(0)[i], ctx.Lanes(1)[i], lanes[i]);
							if (!ok)
								return CRegID();
						}
						return MakeConstant(ctx, ctx.m_ResultType, lanes);
					}

					// Lets FoldIdentity treat k op x as x op k. The ordered comparisons are left
					// out because 0 < x is not x < 0.
					bool	IsCommutative(u32 op)
					{
						return op == M::Add || op == M::Mul || op == M::And || op == M::Or || op == M::Xor || op == M::CmpEq || op == M::CmpNe;
					}

					// Looks for a constant k that makes the result x, k or another known value
					// whatever x holds. Tests require the same property in all four stored lanes,
					// so a constant such as (1, 1, 2) matches nothing.
					CRegID	FoldIdentity(const SContext &ctx)
					{
						const u32	op = ctx.m_Op.m_SubOp;
						const bool	c0 = ctx.IsConst(0), c1 = ctx.IsConst(1);
						if (!c0 && !c1)
						{
							// x - x and x ^ x: exact on integers only (inf - inf is NaN).
							const bool	isInt = !IsFloatType(ctx.TypeOf(0)) && IsFoldableType(ctx.TypeOf(0));
							if (isInt && SameRegister(ctx.m_Regs[0], ctx.m_Regs[1]) && (op == M::Sub || op == M::Xor))
								return MakeZero(ctx);
							return CRegID();
						}
						// ki is the constant's position and xi the unknown's; from here on the
						// operation is read as x op k, which the commutativity test below must
						// first allow.
						const u32	ki = c0 ? 0 : 1, xi = 1 - ki;
						const s32	xType = ctx.TypeOf(xi);
						const bool	isFloat = IsFloatType(xType) || IsFloatType(ctx.TypeOf(ki));
						const u32	*k = ctx.Lanes(ki);
						const bool	zeroBits = AllLanes(k, [](u32 v) { return v == 0; });
						const bool	onesBits = AllLanes(k, [](u32 v) { return v == 0xFFFFFFFFu; });
						// For floats zero also accepts -0, while zeroBits does not. The cases
						// below use whichever of the two their identity needs.
						const bool	zero = isFloat ? AllLanes(k, [](u32 v) { return (v & 0x7FFFFFFFu) == 0; }) : zeroBits;
						const bool	xIsBool = IsBoolType(xType);

						// 0 mod y, 0 << y, 0 >> y: the constant itself (integers; a float
						// 0 mod inf is NaN).
						if (ki == 0 && !isFloat && zeroBits && (op == M::Mod || op == M::Shl || op == M::Shr || op == M::Slr))
							return ConstantOperand(ctx, 0);
						// Without this exit 0 - x would match the x - 0 case and fold to x, and 1
						// / x would match x / 1.
						if (ki == 0 && !IsCommutative(op))
							return CRegID();

						// On floats x + -0 and x - +0 are x; x + +0 and x - -0 make +0
						// of x = -0.
						const bool	negZeroBits = AllLanes(k, [](u32 v) { return v == 0x80000000u; });
						if (zero)
						{
							switch (op)
							{
							case M::Add:	return !isFloat || negZeroBits ? Operand(ctx, xi) : CRegID();
							case M::Sub:	return !isFloat || zeroBits ? Operand(ctx, xi) : CRegID();
							case M::Shl:
							case M::Shr:
							case M::Slr:	return isFloat ? CRegID() : Operand(ctx, xi);
							// The bitwise cases ask for zero bits: a -0 constant has its top bit
							// set, so Or and Xor with it can alter x and And keeps the sign bit of
							// x.
							case M::Or:
							case M::Xor:	return zeroBits ? Operand(ctx, xi) : CRegID();
							case M::And:	return zeroBits ? ConstantOperand(ctx, ki) : CRegID();
							case M::Mul:	return isFloat ? CRegID() : ConstantOperand(ctx, ki);	// inf * 0 is NaN
							// For a mask, x != false is x. For other types the comparison produces
							// a mask, which is not x.
							case M::CmpNe:	return xIsBool ? Operand(ctx, xi) : CRegID();
							case M::Div:
								// Reached only with the constant as divisor, since Div does not
								// commute, and only if every lane is 0. The error is reported and
								// the instruction stays unfolded.
								if (!isFloat)
									ctx.m_IR.ReportError(510, CString("integer divide by zero in constants collapse"));
								return CRegID();
							default:		break;
							}
						}
						// All ones is both -1 and a true mask: x & k keeps x, x | k is k, and a
						// mask compared equal to true is itself.
						if (onesBits && !isFloat)
						{
							if (op == M::And)
								return Operand(ctx, xi);
							if (op == M::Or)
								return ConstantOperand(ctx, ki);
							if (op == M::CmpEq && xIsBool)
								return Operand(ctx, xi);
						}
						// x * 1 and x / 1 are x, and x mod 1 is 0. With the 1 on the left only Mul
						// gets this far.
						if (!isFloat && AllLanes(k, [](u32 v) { return v == 1; }))
						{
							if (op == M::Mul || op == M::Div)
								return Operand(ctx, xi);
							if (op == M::Mod)
								return MakeZero(ctx);
						}
						if (isFloat && (op == M::Mul || op == M::Div))
						{
							const u32	tolerance = ctx.Tolerance();
							// With tolerance 0 only exactly 1.0f matches. With tolerance 1 a
							// factor of 0x3F800001 is dropped too, so a larger tolerance trades
							// accuracy for folding.
							if (AllLanes(k, [tolerance](u32 v) { return FloatsClose(v, Bits(1.0f), tolerance); }))
								return Operand(ctx, xi);
						}
						// x + NaN and x - NaN are NaN whatever x is.
						if (isFloat && AllLanes(k, [](u32 v) { return IsNaN(v); }))
						{
							if (op == M::Add)
								return ConstantOperand(ctx, ki);
							if (op == M::Sub)
							{
								u32	lanes[4];
								// Flips the sign bit and keeps the rest of the NaN: 0x7FC00000
								// becomes 0xFFC00000. Here the NaN is the right operand; one on
								// the left of a Sub was declined earlier.
								for (u32 i = 0; i < 4; ++i)
									lanes[i] = k[i] ^ 0x80000000u;
								return MakeConstant(ctx, ctx.m_ResultType, lanes);
							}
						}
						return CRegID();
					}
				}

				// Fully constant operations are evaluated by FoldConstantOp. Otherwise only
				// two-operand forms are tried, as Neg and Not of an unknown value have no shortcut
				// here.
				CRegID	FoldMathOp(const SContext &ctx)
				{
					if (ctx.m_Op.m_SubOp >= M::Count || ctx.m_Count == 0 || ctx.m_Count > 2)
						return CRegID();
					if (ctx.m_AllConstant)
						return FoldConstantOp(ctx);
					if (ctx.m_Count != 2 || !ctx.m_Regs[0].Valid() || !ctx.m_Regs[1].Valid())
						return CRegID();
					return FoldIdentity(ctx);
				}
			}
		}
	}
}
