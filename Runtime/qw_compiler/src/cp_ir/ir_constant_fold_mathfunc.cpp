// Folding of the maths functions: constant arguments lane by lane, and the
// few identities that hold for every input.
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
					typedef SOp_MathFunc	F;

					// Stores encodings, so -0 keeps its sign in the pool.
					CRegID	MakeFloatConstant(const SContext &ctx, const float out[4])
					{
						u32	lanes[4];
						for (u32 i = 0; i < 4; ++i)
							lanes[i] = Bits(out[i]);
						return MakeConstant(ctx, ctx.m_ResultType, lanes);
					}

					// The accurate function of a fast variant.
					u32		AccurateOf(u32 f)
					{
						// Evaluators further down then need cases for the accurate functions only.
						// A function not listed, including an out-of-range value, maps to itself.
						switch (f)
						{
						case F::FastSqrt:		return F::Sqrt;
						case F::FastRsqrt:		return F::Rsqrt;
						case F::FastCbrt:		return F::Cbrt;
						case F::FastLength:		return F::Length;
						case F::FastNormalize:	return F::Normalize;
						case F::FastSin:		return F::Sin;
						case F::FastCos:		return F::Cos;
						case F::FastSinCos:		return F::SinCos;
						case F::FastTan:		return F::Tan;
						case F::FastAsin:		return F::Asin;
						case F::FastAcos:		return F::Acos;
						case F::FastAtan:		return F::Atan;
						case F::FastAtan2:		return F::Atan2;
						case F::FastExp:		return F::Exp;
						case F::FastExp2:		return F::Exp2;
						case F::FastLog:		return F::Log;
						case F::FastLog2:		return F::Log2;
						case F::FastRcp:		return F::Rcp;
						default:				return f;
						}
					}

					// Returns false for functions that do not work lane by lane or are not known
					// here, which makes the caller decline the whole fold.
					bool	FloatUnaryLane(u32 f, float x, float &out)
					{
						switch (f)
						{
						// The magnitude is taken first, so sqrt(-4) folds to 2 and not to NaN.
						// Rsqrt, Cbrt, Log and Log2 do the same; cbrt(-8) folds to 2.
						case F::Sqrt:		out = std::sqrt(ScalarRules::Abs(x)); return true;
						case F::Rsqrt:		out = 1.0f / std::sqrt(ScalarRules::Abs(x)); return true;
						case F::Cbrt:		out = std::cbrt(ScalarRules::Abs(x)); return true;
						case F::Rcp:		out = 1.0f / x; return true;
						case F::Exp:		out = std::exp(x); return true;
						case F::Exp2:		out = std::exp2(x); return true;
						case F::Sin:		out = std::sin(x); return true;
						case F::Cos:		out = std::cos(x); return true;
						case F::Tan:		out = std::tan(x); return true;
						case F::Asin:		out = std::asin(x); return true;
						case F::Acos:		out = std::acos(x); return true;
						case F::Atan:		out = std::atan(x); return true;
						case F::Log:		out = std::log(ScalarRules::Abs(x)); return true;
						// Computed as ln|x| / ln 2 through a constant factor: for 8, about
						// 2.0794415 * 1.442695 = 3. The last bits can differ from std::log2, so
						// swapping that in could change folded values.
						case F::Log2:		out = std::log(ScalarRules::Abs(x)) * 1.44269502f; return true;
						case F::Abs:		out = ScalarRules::Abs(x); return true;
						case F::Sign:		out = ScalarRules::Sign(x); return true;
						case F::Ceil:		out = Ceil(x); return true;
						case F::Floor:		out = Floor(x); return true;
						case F::Trunc:		out = Trunc(x); return true;
						case F::Round:		out = Round(x); return true;
						case F::Frac:		out = Frac(x); return true;
						case F::FracSign:	out = FracSign(x); return true;
						case F::Saturate:	out = Saturate(x); return true;
						default:			return false;
						}
					}

					// Functions that combine lanes have their own cases and use dim, the operand's
					// lane count. The others run on all four stored lanes, which keeps a repeated
					// scalar repeated.
					CRegID	FoldFloatUnary(const SContext &ctx, u32 f, u32 dim)
					{
						const u32	*a = ctx.Lanes(0);
						float		out[4] = {};
						float		v[4];
						for (u32 i = 0; i < 4; ++i)
							v[i] = Float(a[i]);
						switch (f)
						{
						case F::Length:
						case F::Normalize:
						{
							// Only the operand's own lanes may enter the sum. A scalar is stored
							// repeated, so adding all four lanes would count it four times. For
							// (3, 4) the sum is 9 + 16 = 25 and the length 5.
							float	sum = 0.0f;
							for (u32 i = 0; i < dim; ++i)
								sum = sum + v[i] * v[i];
							const float	length = std::sqrt(sum);
							// Normalize multiplies by the reciprocal rather than dividing each
							// lane: (3, 4) is scaled by 0.2 to about (0.6, 0.8). A zero vector has
							// inv = +inf, and 0 * inf makes its lanes NaN.
							const float	inv = 1.0f / length;
							for (u32 i = 0; i < 4; ++i)
								out[i] = f == F::Length ? length : v[i] * inv;
							break;
						}
						case F::SinCos:
							// Reads only the first lane of the operand and writes the pair (sin,
							// cos) twice to fill the four lanes.
							out[0] = std::sin(v[0]);
							out[1] = std::cos(v[0]);
							out[2] = out[0];
							out[3] = out[1];
							break;
						case F::HAdd:
						case F::HMul:
						case F::HMin:
						case F::HMax:
						{
							// Starts from lane 0 rather than from 0 or 1, so a sum of -0 lanes
							// stays -0. Lanes are taken left to right, ((v0 + v1) + v2) + v3, and
							// float addition rounds differently in another order.
							float	acc = v[0];
							for (u32 i = 1; i < dim; ++i)
							{
								if (f == F::HAdd)
									acc = acc + v[i];
								else if (f == F::HMul)
									acc = acc * v[i];
								else if (f == F::HMin)
									acc = ScalarRules::Min(acc, v[i]);
								else
									acc = ScalarRules::Max(acc, v[i]);
							}
							// The single value goes to every lane, the form in which the pool
							// keeps a scalar.
							for (float &o : out)
								o = acc;
							break;
						}
						default:
							for (u32 i = 0; i < 4; ++i)
							{
								if (!FloatUnaryLane(f, v[i], out[i]))
									return CRegID();
							}
							break;
						}
						return MakeFloatConstant(ctx, out);
					}

					// Reached when the result is not a float type, though the operand still may
					// be: finite and infinity tests take floats and return masks. Each case
					// therefore decides for itself whether float bits make sense to it.
					CRegID	FoldIntUnary(const SContext &ctx, u32 f, u32 dim)
					{
						const u32	*a = ctx.Lanes(0);
						u32			lanes[4];
						switch (f)
						{
						case F::Abs:
						case F::Sign:
							// Read as an s32, the bits of 1.0f are 1065353216, so an integer sign
							// or magnitude of them would mean nothing.
							if (IsFloatType(ctx.TypeOf(0)))
								return CRegID();
							for (u32 i = 0; i < 4; ++i)
								lanes[i] = u32(f == F::Abs ? ScalarRules::Abs(s32(a[i])) : ScalarRules::Sign(s32(a[i])));
							break;
						case F::IsFinite:
						case F::IsInf:
							// These tests work on the encoding directly, with no conversion to
							// float.
							for (u32 i = 0; i < 4; ++i)
								lanes[i] = Mask(f == F::IsFinite ? !IsNonFinite(a[i]) : IsInfinite(a[i]));
							break;
						case F::All:
						case F::Any:
						case F::HAdd:
						case F::HMul:
						case F::HMin:
						case F::HMax:
						{
							// All and Any compare lanes with 0 and accept float operands; the
							// arithmetic reductions below would treat float bits as integers.
							if ((f != F::All && f != F::Any) && IsFloatType(ctx.TypeOf(0)))
								return CRegID();
							bool	all = true, any = false;
							// Lane 0 seeds the accumulator. HMul of (2, 3, 4) goes 2, 6, 24.
							s32		acc = s32(a[0]);
							for (u32 i = 0; i < dim; ++i)
							{
								all = all && a[i] != 0;
								any = any || a[i] != 0;
								// Lane 0 still has to count for all and any, so the skip comes
								// after those two updates; it only keeps the lane from being
								// accumulated twice.
								if (i == 0)
									continue;
								const s32	x = s32(a[i]);
								if (f == F::HAdd)
									acc = ScalarRules::Add(acc, x);
								else if (f == F::HMul)
									acc = ScalarRules::Mul(acc, x);
								else if (f == F::HMin)
									acc = ScalarRules::Min(acc, x);
								else if (f == F::HMax)
									acc = ScalarRules::Max(acc, x);
							}
							// All three results were gathered in one pass; the function picks
							// which one is kept.
							const u32	v = f == F::All ? Mask(all) : (f == F::Any ? Mask(any) : u32(acc));
							for (u32 &l : lanes)
								l = v;
							break;
						}
						default:
							return CRegID();
						}
						return MakeConstant(ctx, ctx.m_ResultType, lanes);
					}

					// dim is the lane count of operand 0 and matters only to Dot and Cross. The
					// remaining functions work on four lanes, so a scalar second operand applies
					// to each lane through its repeated storage.
					CRegID	FoldFloatBinary(const SContext &ctx, u32 f, u32 dim)
					{
						float	a[4], b[4], out[4];
						for (u32 i = 0; i < 4; ++i)
						{
							a[i] = Float(ctx.Lanes(0)[i]);
							b[i] = Float(ctx.Lanes(1)[i]);
						}
						switch (f)
						{
						case F::Dot:
						{
							// ((a0 b0 + a1 b1) + a2 b2) + a3 b3 as the VM sums: no +0 to
							// start from, so products of -0 sum to -0.
							float	sum = a[0] * b[0];
							// Stops at the operand's own lanes; for a scalar the loop does not run
							// and the product alone is the result.
							for (u32 i = 1; i < dim; ++i)
								sum = sum + a[i] * b[i];
							for (float &o : out)
								o = sum;
							break;
						}
						case F::Cross:
							if (dim != 3)
								return CRegID();
							// For (1, 0, 0) and (0, 1, 0) the third line gives 1 * 1 - 0 * 0 = 1
							// and the others 0, hence (0, 0, 1). The unused fourth lane repeats
							// the first, as FoldSwizzle also fills it.
							out[0] = a[1] * b[2] - a[2] * b[1];
							out[1] = a[2] * b[0] - a[0] * b[2];
							out[2] = a[0] * b[1] - a[1] * b[0];
							out[3] = out[0];
							break;
						default:
							for (u32 i = 0; i < 4; ++i)
							{
								switch (f)
								{
								case F::Atan2:		out[i] = std::atan2(a[i], b[i]); break;
								case F::Step:		out[i] = Step(a[i], b[i]); break;
								case F::Discretize:	out[i] = Discretize(a[i], b[i]); break;
								case F::Min:		out[i] = ScalarRules::Min(a[i], b[i]); break;
								case F::Max:		out[i] = ScalarRules::Max(a[i], b[i]); break;
								default:			return CRegID();
								}
							}
							break;
						}
						return MakeFloatConstant(ctx, out);
					}

					// Covers Dot, Min and Max; a constant integer Cross is declined like the rest.
					CRegID	FoldIntBinary(const SContext &ctx, u32 f, u32 dim)
					{
						if (IsFloatType(ctx.TypeOf(0)))
							return CRegID();
						const u32	*a = ctx.Lanes(0), *b = ctx.Lanes(1);
						u32			lanes[4];
						if (f == F::Dot)
						{
							// Starting from 0 is harmless here, unlike in the float case, since
							// integers have no -0. (1, 2, 3) with (4, 5, 6) gives 4 + 10 + 18 =
							// 32.
							s32	sum = 0;
							for (u32 i = 0; i < dim; ++i)
								sum = ScalarRules::Add(sum, ScalarRules::Mul(s32(a[i]), s32(b[i])));
							for (u32 &l : lanes)
								l = u32(sum);
						}
						else if (f == F::Min || f == F::Max)
						{
							for (u32 i = 0; i < 4; ++i)
								lanes[i] = u32(f == F::Min ? ScalarRules::Min(s32(a[i]), s32(b[i])) : ScalarRules::Max(s32(a[i]), s32(b[i])));
						}
						else
							return CRegID();
						return MakeConstant(ctx, ctx.m_ResultType, lanes);
					}

					// Handles a binary function with one known operand. A unary function of an
					// unknown value is turned away by the count test.
					CRegID	FoldPartial(const SContext &ctx, u32 f)
					{
						if (ctx.m_Count != 2 || !ctx.m_Regs[0].Valid() || !ctx.m_Regs[1].Valid())
							return CRegID();
						const bool	isFloat = IsFloatType(ctx.m_ResultType);
						const u32	tolerance = ctx.Tolerance();
						if (ctx.IsConst(1) && !ctx.IsConst(0))
						{
							const u32	*k = ctx.Lanes(1);
							// Two conditions hold for Discretize: the tolerance decides how near 0
							// the step must be, and the 1e-6 limit caps it, so a large tolerance
							// cannot drop a real step. With tolerance 0 only +0 and -0 pass.
							if (isFloat)
							{
								// |s| below 1e-6 gives the value itself, and so does anything
								// within the tolerance of 0.
								if (f == F::Discretize && AllLanes(k, [tolerance](u32 v) { return FloatsClose(v, 0, tolerance) && std::fabs(Float(v)) < Float(0x358637BDu); }))
									return Operand(ctx, 0);
								// min(x, -inf) and max(x, +inf) are the constant for every x,
								// a NaN x taking the second operand.
								if (f == F::Min && AllLanes(k, [](u32 v) { return v == 0xFF800000u; }))
									return ConstantOperand(ctx, 1);
								if (f == F::Max && AllLanes(k, [](u32 v) { return v == 0x7F800000u; }))
									return ConstantOperand(ctx, 1);
								// Dot and Cross with a float zero are not folded, because an
								// infinite or NaN lane in x would make the result NaN.
								return CRegID();
							}
							// Integer zeros have no such exceptions. Cross hands back the zero
							// vector it was given, while Dot yields a scalar and so needs a new
							// zero of the result type.
							if (AllLanes(k, [](u32 v) { return v == 0; }))
							{
								if (f == F::Discretize)
									return Operand(ctx, 0);
								if (f == F::Cross)
									return ConstantOperand(ctx, 1);
								if (f == F::Dot)
									return MakeZero(ctx);
							}
							return CRegID();
						}
						// The mirrored case, with the zero on the left. Discretize is absent
						// because its operands do not swap roles: a zero step returns x, a zero
						// value does not.
						if (ctx.IsConst(0) && !ctx.IsConst(1) && !isFloat && AllLanes(ctx.Lanes(0), [](u32 v) { return v == 0; }))
						{
							if (f == F::Cross)
								return ConstantOperand(ctx, 0);
							if (f == F::Dot)
								return MakeZero(ctx);
						}
						return CRegID();
					}
				}

				// The result type chooses between float and integer evaluators, and the operand
				// count between unary and binary. Functions with an unknown operand leave early
				// through FoldPartial.
				CRegID	FoldMathFunc(const SContext &ctx)
				{
					const u32	f = AccurateOf(ctx.m_Op.m_SubOp);
					if (ctx.m_Op.m_SubOp >= F::Count || ctx.m_Count == 0 || ctx.m_Count > 2 || !IsFoldableType(ctx.TypeOf(0)))
						return CRegID();
					if (!ctx.m_AllConstant)
						return FoldPartial(ctx, f);
					// Taken from the operand, not the result: the length of a float3 is a scalar,
					// yet three lanes must be summed.
					const u32	dim = DimensionOf(ctx.TypeOf(0));
					const bool	isFloat = IsFloatType(ctx.m_ResultType);
					// The float evaluators reinterpret lane bits, and an integer 1 would be read
					// as a tiny denormal instead of 1.0f.
					if (isFloat && !IsFloatType(ctx.TypeOf(0)))
						return CRegID();
					if (ctx.m_Count == 1)
						return isFloat ? FoldFloatUnary(ctx, f, dim) : FoldIntUnary(ctx, f, dim);
					if (!IsFoldableType(ctx.TypeOf(1)))
						return CRegID();
					return isFloat ? FoldFloatBinary(ctx, f, dim) : FoldIntBinary(ctx, f, dim);
				}

				// Evaluates Lerp, Clamp and, for the remaining sub-ops, an inclusive range test b
				// <= a <= c. With an unknown operand only one Lerp form and one Clamp form fold.
				CRegID	FoldMathFunc3(const SContext &ctx)
				{
					typedef SOp_MathFunc3	F3;
					const u32	f = ctx.m_Op.m_SubOp;
					if (ctx.m_Count != 3 || f >= F3::Count)
						return CRegID();
					for (u32 i = 0; i < 3; ++i)
					{
						if (!ctx.m_Regs[i].Valid() || !IsFoldableType(ctx.TypeOf(i)))
							return CRegID();
					}
					const bool	isFloat = IsFloatType(ctx.m_ResultType);
					if (ctx.m_AllConstant)
					{
						const u32	*a = ctx.Lanes(0), *b = ctx.Lanes(1), *c = ctx.Lanes(2);
						// A scalar bound applies to every lane (the pool repeats it).
						u32			lanes[4];
						// The range test returns a mask, so the result type cannot tell how to
						// compare; the type of the lower bound does. With floats a NaN in any of
						// the three values fails the comparison and gives a false lane.
						const bool	floatOperands = IsFloatType(ctx.TypeOf(1));
						for (u32 i = 0; i < 4; ++i)
						{
							if (f == F3::Lerp)
							{
								if (!isFloat)
									return CRegID();
								const float	x = Float(a[i]), y = Float(b[i]), t = Float(c[i]);
								// For x = 2, y = 6, t = 0.25 this is 4 * 0.25 + 2 = 3. The form is
								// not interchangeable with x * (1 - t) + y * t, which rounds
								// differently.
								lanes[i] = Bits((y - x) * t + x);
							}
							else if (f == F3::Clamp)
							{
								// The lower bound is applied first, so the upper one wins when
								// they cross: clamp(5, 10, 3) goes to 10 and then to 3.
								if (isFloat)
									lanes[i] = Bits(ScalarRules::Min(ScalarRules::Max(Float(a[i]), Float(b[i])), Float(c[i])));
								else
									lanes[i] = u32(ScalarRules::Min(ScalarRules::Max(s32(a[i]), s32(b[i])), s32(c[i])));
							}
							else if (floatOperands)
								lanes[i] = Mask(Float(b[i]) <= Float(a[i]) && Float(a[i]) <= Float(c[i]));
							else
								lanes[i] = Mask(!(s32(a[i]) < s32(b[i]) || s32(c[i]) < s32(a[i])));
						}
						return MakeConstant(ctx, ctx.m_ResultType, lanes);
					}
					if (f == F3::Lerp)
					{
						// lerp(-0, 1, t) = (1 + 0) * t - 0 = t; from +0 the + 0 makes +0 of
						// t = -0. The other shortcuts (t = 0, t = 1, a = b) meet
						// infinities, NaN and zero signs differently and are left.
						const u32	tolerance = ctx.Tolerance();
						// The sign bit is tested separately because FloatsClose treats +0 and -0
						// as equal, and only -0 lets t through unchanged.
						if (ctx.IsConst(0) && ctx.IsConst(1) &&
							AllLanes(ctx.Lanes(0), [tolerance](u32 v) { return (v & 0x80000000u) != 0 && FloatsClose(v, 0, tolerance); }) &&
							AllLanes(ctx.Lanes(1), [tolerance](u32 v) { return FloatsClose(v, Bits(1.0f), tolerance); }))
							return Operand(ctx, 2);
						return CRegID();
					}
					// clamp(x, b, b) is b for integers; a float NaN x gives b too, but a
					// NaN b does not, so floats are left.
					if (f == F3::Clamp && !isFloat && SameRegister(ctx.m_Regs[1], ctx.m_Regs[2]))
						return Operand(ctx, 1);
					// The range test with an unknown operand ends up here and stays in the
					// program.
					return CRegID();
				}
			}
		}
	}
}
