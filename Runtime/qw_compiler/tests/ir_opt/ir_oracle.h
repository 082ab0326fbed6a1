// A small reference interpreter of IR functions for the optimizer tests: one
// element, scalar lanes, the VM's integer and float lane rules. It runs a
// function before and after a stage on the same inputs so a test can check
// that the stage changed nothing beyond rounding.
#pragma once

#include "cp_ir_module.h"
#include "cp_ir_ops.h"
#include "cp_ir_scalar_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace QwIROracle
{
	using namespace Flarewisp;
	using namespace Flarewisp::Compiler::IR;
	namespace R = Flarewisp::Compiler::ScalarRules;

	typedef std::array<u32, 4>	SLanes;

	class COracle
	{
	public:
		// Values of the externals (loads read them, stores write them).
		std::vector<SLanes>	m_Externals;
		bool				m_Unsupported = false;
		// A float result lane was NaN somewhere in the run.
		bool				m_SawNaN = false;
		// Native functions by the interned name of the callee: the operands'
		// lanes to the result's. Calls of other names run the stand-in below.
		typedef std::function<SLanes(const std::vector<SLanes> &)>	FnNative;
		std::map<u32, FnNative>	m_Natives;

		void	Run(const CCompilerIR &ir, const CFunction &fn)
		{
			// Sized once for the results the function writes.
			u32	top[4] = {};
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				const CRegID	r = fn.At(p).m_Result;
				if (r.Valid() && r.Index() >= top[r.Class()])
					top[r.Class()] = r.Index() + 1;
			}
			for (u32 c = 0; c < 4; ++c)
				m_Regs[c].Reset(top[c]);
			for (u32 p = 0; p < fn.Count(); ++p)
				Step(ir, fn.At(p));
		}

	private:
		// Registers by class, then index; those never set read as zeros. Arrays
		// zeroed in one call rather than a map or vectors filled element by
		// element: the comparisons run programs many times over, and a node per
		// register, then a checked copy per element, made those the bulk of the
		// time under the sanitizers.
		struct SRegisters
		{
			std::unique_ptr<SLanes[]>	m_Lanes;
			u32							m_Count = 0;

			void	Reset(u32 count)
			{
				if (count > m_Count)
				{
					m_Lanes.reset(new SLanes[count]);
					m_Count = count;
				}
				if (m_Count != 0)
					memset(m_Lanes.get(), 0, sizeof(SLanes) * m_Count);
			}
			void	Grow(u32 count)
			{
				std::unique_ptr<SLanes[]>	lanes(new SLanes[count]);
				if (m_Count != 0)
					memcpy(lanes.get(), m_Lanes.get(), sizeof(SLanes) * m_Count);
				memset(lanes.get() + m_Count, 0, sizeof(SLanes) * (count - m_Count));
				m_Lanes = std::move(lanes);
				m_Count = count;
			}
		};
		SRegisters				m_Regs[4];
		u32						m_Calls = 0;

		SLanes	Get(const CCompilerIR &ir, CRegID r)
		{
			SLanes	v = {};
			if (!r.Valid())
				return v;
			if (r.IsConstant())
			{
				if (r.Index() < ir.ConstantCount())
					for (u32 i = 0; i < 4; ++i)
						v[i] = ir.Constants()[r.Index()].m_Lanes[i];
				return v;
			}
			const SRegisters	&regs = m_Regs[r.Class()];
			return r.Index() < regs.m_Count ? regs.m_Lanes[r.Index()] : v;
		}
		void	Set(CRegID r, const SLanes &v)
		{
			if (!r.Valid())
				return;
			SRegisters	&regs = m_Regs[r.Class()];
			if (r.Index() >= regs.m_Count)
				regs.Grow(r.Index() + 1);
			regs.m_Lanes[r.Index()] = v;
		}

		static u32	FloatOp(u32 op, u32 x, u32 y)
		{
			const float	a = R::Float(x), b = R::Float(y);
			switch (op)
			{
			case SOp_MathOp::Add:	return R::Bits(a + b);
			case SOp_MathOp::Sub:	return R::Bits(a - b);
			case SOp_MathOp::Mul:	return R::Bits(a * b);
			case SOp_MathOp::Div:	return R::Bits(a / b);
			case SOp_MathOp::Mod:	return R::Bits(R::Mod(a, b));
			case SOp_MathOp::Neg:	return x ^ 0x80000000u;
			case SOp_MathOp::CmpLt:	return R::Mask(a < b);
			case SOp_MathOp::CmpLe:	return R::Mask(a <= b);
			case SOp_MathOp::CmpGt:	return R::Mask(a > b);
			case SOp_MathOp::CmpGe:	return R::Mask(a >= b);
			case SOp_MathOp::CmpEq:	return R::Mask(a == b);
			case SOp_MathOp::CmpNe:	return R::Mask(a != b);
			case SOp_MathOp::And:	return x & y;
			case SOp_MathOp::Or:	return x | y;
			case SOp_MathOp::Xor:	return x ^ y;
			case SOp_MathOp::Not:	return ~x;
			default:				return 0;
			}
		}
		static u32	IntOp(u32 op, u32 x, u32 y)
		{
			const s32	a = s32(x), b = s32(y);
			switch (op)
			{
			case SOp_MathOp::Add:	return u32(R::Add(a, b));
			case SOp_MathOp::Sub:	return u32(R::Sub(a, b));
			case SOp_MathOp::Mul:	return u32(R::Mul(a, b));
			case SOp_MathOp::Div:	return u32(R::Div(a, b));
			case SOp_MathOp::Mod:	return u32(R::Mod(a, b));
			case SOp_MathOp::Neg:	return u32(R::Neg(a));
			case SOp_MathOp::Shl:	return u32(R::Shl(a, b));
			case SOp_MathOp::Shr:	return u32(R::Sar(a, b));
			case SOp_MathOp::Slr:	return u32(R::Slr(a, b));
			case SOp_MathOp::And:	return x & y;
			case SOp_MathOp::Or:	return x | y;
			case SOp_MathOp::Xor:	return x ^ y;
			case SOp_MathOp::Not:	return ~x;
			case SOp_MathOp::CmpLt:	return R::Mask(a < b);
			case SOp_MathOp::CmpLe:	return R::Mask(a <= b);
			case SOp_MathOp::CmpGt:	return R::Mask(a > b);
			case SOp_MathOp::CmpGe:	return R::Mask(a >= b);
			case SOp_MathOp::CmpEq:	return R::Mask(a == b);
			case SOp_MathOp::CmpNe:	return R::Mask(a != b);
			default:				return 0;
			}
		}

		static u32	Func1(u32 f, u32 x, bool isFloat)
		{
			const float	v = R::Float(x);
			if (!isFloat)
			{
				switch (f)
				{
				case SOp_MathFunc::Abs:	return u32(R::Abs(s32(x)));
				case SOp_MathFunc::Sign:	return u32(R::Sign(s32(x)));
				default:					return 0;
				}
			}
			switch (f)
			{
			case SOp_MathFunc::Sqrt:		return R::Bits(std::sqrt(R::Abs(v)));
			case SOp_MathFunc::Rsqrt:		return R::Bits(1.0f / std::sqrt(R::Abs(v)));
			case SOp_MathFunc::Rcp:			return R::Bits(1.0f / v);
			case SOp_MathFunc::Exp2:		return R::Bits(std::exp2(v));
			case SOp_MathFunc::Log2:		return R::Bits(std::log(R::Abs(v)) * 1.44269502f);
			case SOp_MathFunc::Sin:			return R::Bits(std::sin(v));
			case SOp_MathFunc::Cbrt:		return R::Bits(std::cbrt(R::Abs(v)));
			case SOp_MathFunc::Cos:			return R::Bits(std::cos(v));
			case SOp_MathFunc::Tan:			return R::Bits(std::tan(v));
			case SOp_MathFunc::Asin:		return R::Bits(std::asin(v));
			case SOp_MathFunc::Acos:		return R::Bits(std::acos(v));
			case SOp_MathFunc::Atan:		return R::Bits(std::atan(v));
			case SOp_MathFunc::Exp:			return R::Bits(std::exp(v));
			case SOp_MathFunc::Log:			return R::Bits(std::log(R::Abs(v)));
			// The fast variants as their accurate functions.
			case SOp_MathFunc::FastSqrt:	return Func1(SOp_MathFunc::Sqrt, x, true);
			case SOp_MathFunc::FastRsqrt:	return Func1(SOp_MathFunc::Rsqrt, x, true);
			case SOp_MathFunc::FastCbrt:	return Func1(SOp_MathFunc::Cbrt, x, true);
			case SOp_MathFunc::FastSin:		return Func1(SOp_MathFunc::Sin, x, true);
			case SOp_MathFunc::FastCos:		return Func1(SOp_MathFunc::Cos, x, true);
			case SOp_MathFunc::FastTan:		return Func1(SOp_MathFunc::Tan, x, true);
			case SOp_MathFunc::FastAsin:	return Func1(SOp_MathFunc::Asin, x, true);
			case SOp_MathFunc::FastAcos:	return Func1(SOp_MathFunc::Acos, x, true);
			case SOp_MathFunc::FastAtan:	return Func1(SOp_MathFunc::Atan, x, true);
			case SOp_MathFunc::FastExp:		return Func1(SOp_MathFunc::Exp, x, true);
			case SOp_MathFunc::FastExp2:	return Func1(SOp_MathFunc::Exp2, x, true);
			case SOp_MathFunc::FastLog:		return Func1(SOp_MathFunc::Log, x, true);
			case SOp_MathFunc::FastLog2:	return Func1(SOp_MathFunc::Log2, x, true);
			case SOp_MathFunc::FastRcp:		return Func1(SOp_MathFunc::Rcp, x, true);
			case SOp_MathFunc::Abs:			return R::Bits(R::Abs(v));
			case SOp_MathFunc::Sign:		return R::Bits(R::Sign(v));
			case SOp_MathFunc::Floor:		return R::Bits(R::Floor(v));
			case SOp_MathFunc::Ceil:		return R::Bits(R::Ceil(v));
			case SOp_MathFunc::Trunc:		return R::Bits(R::Trunc(v));
			case SOp_MathFunc::Round:		return R::Bits(R::Round(v));
			case SOp_MathFunc::Frac:		return R::Bits(R::Frac(v));
			case SOp_MathFunc::FracSign:	return R::Bits(R::FracSign(v));	// 0 for infinities, NaN and beyond 2^31
			case SOp_MathFunc::Saturate:	return R::Bits(R::Saturate(v));
			default:						return 0;
			}
		}

		void	Step(const CCompilerIR &ir, const SOp_Generic &op)
		{
			const u32	n = op.OperandCount();
			SLanes		a = n > 0 ? Get(ir, op.m_Operands[0]) : SLanes{}, b = n > 1 ? Get(ir, op.m_Operands[1]) : SLanes{};
			SLanes		c = n > 2 ? Get(ir, op.m_Operands[2]) : SLanes{};
			SLanes		out = {};
			const s32	aType = n > 0 && op.m_Operands[0].Valid() ? op.m_Operands[0].TypeID() : s32(BaseType_Void);
			const bool	aFloat = Compiler::IsFloatType(aType);
			const bool	rFloat = Compiler::IsFloatType(op.m_Result.TypeID());
			const u32	dim = Compiler::DimensionOf(aType);
			switch (op.m_Opcode)
			{
			case Opcode_NOP:
				return;
			case Opcode_LoadExternal:
				out = op.m_ExternalIndex < m_Externals.size() ? m_Externals[op.m_ExternalIndex] : SLanes{};
				break;
			case Opcode_StoreToExternal:
				if (op.m_ExternalIndex < m_Externals.size())
					m_Externals[op.m_ExternalIndex] = a;
				return;
			case Opcode_Reinterpret:
				out = a;
				break;
			case Opcode_TypeConverter:
				for (u32 i = 0; i < 4; ++i)
				{
					s32	v = s32(a[i]);
					if (aFloat)
						v = R::ToInt(R::Float(a[i]));
					else if (Compiler::IsBoolType(aType))
						v = a[i] != 0 ? 1 : 0;
					out[i] = rFloat ? R::Bits(float(v)) : u32(v);
				}
				break;
			case Opcode_VectorConstructor:
			{
				u32	lane = 0;
				for (u32 s = 0; s < n; ++s)
				{
					const SLanes	v = Get(ir, op.m_Operands[s]);
					const u32		d = op.m_Operands[s].Valid() ? Compiler::DimensionOf(op.m_Operands[s].TypeID()) : 0;
					for (u32 l = 0; l < d && lane < 4; ++l)
						out[lane++] = v[l];
				}
				break;
			}
			case Opcode_VectorSwizzler:
				for (u32 i = 0; i < op.m_LaneCount && i < 4; ++i)
				{
					const u32	code = op.m_Lanes[i];
					out[i] = code >= 1 && code <= 4 ? a[code - 1] : (code == 6 ? (rFloat ? R::Bits(1.0f) : 1u) : 0u);
				}
				break;
			case Opcode_MathOp:
				for (u32 i = 0; i < 4; ++i)
					out[i] = aFloat ? FloatOp(op.m_SubOp, a[i], b[i]) : IntOp(op.m_SubOp, a[i], b[i]);
				break;
			case Opcode_MathFunc1:
			case Opcode_MathFunc2:
				switch (op.m_SubOp)
				{
				case SOp_MathFunc::SinCos:
				case SOp_MathFunc::FastSinCos:
				{
					const float	v = R::Float(a[0]);
					out = { R::Bits(std::sin(v)), R::Bits(std::cos(v)), R::Bits(std::sin(v)), R::Bits(std::cos(v)) };
					break;
				}
				case SOp_MathFunc::Cross:
				{
					const float	ax = R::Float(a[0]), ay = R::Float(a[1]), az = R::Float(a[2]);
					const float	bx = R::Float(b[0]), by = R::Float(b[1]), bz = R::Float(b[2]);
					out = { R::Bits(ay * bz - az * by), R::Bits(az * bx - ax * bz), R::Bits(ax * by - ay * bx), 0u };
					break;
				}
				case SOp_MathFunc::Dot:
				{
					// ((a0 b0 + a1 b1) + a2 b2) + a3 b3, as the VM sums (no +0
					// start, so products of -0 sum to -0).
					u32	sum = aFloat ? R::Bits(R::Float(a[0]) * R::Float(b[0])) : u32(R::Mul(s32(a[0]), s32(b[0])));
					for (u32 i = 1; i < dim; ++i)
						sum = aFloat ? R::Bits(R::Float(sum) + R::Float(a[i]) * R::Float(b[i])) : u32(R::Add(s32(sum), R::Mul(s32(a[i]), s32(b[i]))));
					out = { sum, sum, sum, sum };
					break;
				}
				case SOp_MathFunc::Length:
				case SOp_MathFunc::Normalize:
				{
					// The VM's forms: sqrt of the sum of squares, and each lane
					// times 1 / that.
					float	sum = 0.0f;
					for (u32 i = 0; i < dim; ++i)
						sum = sum + R::Float(a[i]) * R::Float(a[i]);
					const float	length = std::sqrt(sum), scale = 1.0f / length;
					for (u32 i = 0; i < 4; ++i)
						out[i] = op.m_SubOp == SOp_MathFunc::Length ? (i == 0 ? R::Bits(length) : 0u) : R::Bits(R::Float(a[i]) * scale);
					break;
				}
				case SOp_MathFunc::HAdd:
				case SOp_MathFunc::HMul:
				case SOp_MathFunc::HMin:
				case SOp_MathFunc::HMax:
				{
					float	acc = R::Float(a[0]);
					for (u32 i = 1; i < dim; ++i)
					{
						const float	v = R::Float(a[i]);
						switch (op.m_SubOp)
						{
						case SOp_MathFunc::HAdd:	acc = acc + v; break;
						case SOp_MathFunc::HMul:	acc = acc * v; break;
						case SOp_MathFunc::HMin:	acc = R::Min(acc, v); break;
						default:					acc = R::Max(acc, v); break;
						}
					}
					out = { R::Bits(acc), R::Bits(acc), R::Bits(acc), R::Bits(acc) };
					break;
				}
				case SOp_MathFunc::Min:
				case SOp_MathFunc::Max:
				case SOp_MathFunc::Step:
				case SOp_MathFunc::Discretize:
					for (u32 i = 0; i < 4; ++i)
					{
						const bool	mn = op.m_SubOp == SOp_MathFunc::Min;
						if (!aFloat)
							out[i] = u32(mn ? R::Min(s32(a[i]), s32(b[i])) : R::Max(s32(a[i]), s32(b[i])));
						else if (op.m_SubOp == SOp_MathFunc::Step)
							out[i] = R::Bits(R::Step(R::Float(a[i]), R::Float(b[i])));
						else if (op.m_SubOp == SOp_MathFunc::Discretize)
							out[i] = R::Bits(R::Discretize(R::Float(a[i]), R::Float(b[i])));
						else
							out[i] = R::Bits(mn ? R::Min(R::Float(a[i]), R::Float(b[i])) : R::Max(R::Float(a[i]), R::Float(b[i])));
					}
					break;
				case SOp_MathFunc::Any:
				case SOp_MathFunc::All:
				{
					bool	all = true, any = false;
					for (u32 i = 0; i < dim; ++i)
					{
						all = all && a[i] != 0;
						any = any || a[i] != 0;
					}
					const u32	v = R::Mask(op.m_SubOp == SOp_MathFunc::All ? all : any);
					out = { v, v, v, v };
					break;
				}
				default:
					for (u32 i = 0; i < 4; ++i)
						out[i] = Func1(op.m_SubOp, a[i], aFloat);
					break;
				}
				break;
			case Opcode_MathFunc3:
				for (u32 i = 0; i < 4; ++i)
				{
					if (op.m_SubOp == SOp_MathFunc3::Lerp)
						out[i] = R::Bits((R::Float(b[i]) - R::Float(a[i])) * R::Float(c[i]) + R::Float(a[i]));
					else if (op.m_SubOp == SOp_MathFunc3::Clamp)
						out[i] = aFloat ? R::Bits(R::Min(R::Max(R::Float(a[i]), R::Float(b[i])), R::Float(c[i])))
										: u32(R::Min(R::Max(s32(a[i]), s32(b[i])), s32(c[i])));
					else
						out[i] = aFloat ? R::Mask(R::Float(b[i]) <= R::Float(a[i]) && R::Float(a[i]) <= R::Float(c[i]))
										: R::Mask(!(s32(a[i]) < s32(b[i]) || s32(c[i]) < s32(a[i])));
				}
				break;
			case Opcode_Select:
				for (u32 i = 0; i < 4; ++i)
				{
					const u32	m = Compiler::DimensionOf(op.m_Operands[2].TypeID()) == 1 ? c[0] : c[i];
					out[i] = (b[i] & m) | (a[i] & ~m);
				}
				break;
			case Opcode_FunctionCall:
			{
				const auto	native = m_Natives.find(op.m_NameWord);
				if (native != m_Natives.end())
				{
					std::vector<SLanes>	args;
					for (u32 i = 0; i < n; ++i)
						args.push_back(Get(ir, op.m_Operands[i]));
					out = native->second(args);
					break;
				}
				// A stand-in native function: pure ones depend on their first
				// argument only, the others also on how often they ran.
				const bool	pure = op.m_SubOp < ir.ExternalFunctions().Count() &&
								   (ir.ExternalFunctions()[op.m_SubOp].m_Flags & SCompilerIRExternalFunction::Flag_Pure) != 0;
				const float	v = float(op.m_SubOp) + R::Float(a[0]) * 0.5f + (pure ? 0.0f : float(++m_Calls));
				out = { R::Bits(v), R::Bits(v), R::Bits(v), R::Bits(v) };
				break;
			}
			default:
				m_Unsupported = true;
				return;
			}
			// Lanes past the result's width are not part of the value.
			const u32	rDim = op.m_Result.Valid() ? Compiler::DimensionOf(op.m_Result.TypeID()) : 0;
			for (u32 i = rDim; i < 4; ++i)
				out[i] = 0;
			for (u32 i = 0; rFloat && i < rDim && i < 4; ++i)
				m_SawNaN = m_SawNaN || R::IsNaN(out[i]);
			Set(op.m_Result, out);
		}
	};

	// Floats equal up to rounding: the same NaN and infinity outcome, two
	// zeros of the same sign, else within a few units in the last place or a
	// tiny absolute difference.
	inline bool	SameFloat(u32 x, u32 y)
	{
		if (x == y)
			return true;
		const float	a = R::Float(x), b = R::Float(y);
		if (std::isnan(a) || std::isnan(b))
			return std::isnan(a) && std::isnan(b);
		if (std::isinf(a) || std::isinf(b))
			return a == b;
		if (a == 0.0f && b == 0.0f)
			return false;
		return std::fabs(a - b) <= 1e-5f * std::fmax(1.0f, std::fmax(std::fabs(a), std::fabs(b)));
	}

	// Interesting float inputs: signed zeros, infinities, NaN, a few plain
	// values; integers get their edges. `exact`: no NaN, and plain values
	// whose sums and products are exact.
	inline std::vector<u32>	SpecialLanes(bool isFloat, bool exact = false)
	{
		if (isFloat && exact)
			return { 0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, R::Bits(-1.0f), R::Bits(1.0f), R::Bits(-2.5f), R::Bits(0.375f), R::Bits(16.0f) };
		if (isFloat)
			return { 0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, R::Bits(1.0f), R::Bits(-2.5f), R::Bits(0.49999997f), R::Bits(3e9f) };
		if (exact)
			return { 0u, 1u, 0xFFFFFFFFu, 2u, 0xFFFFFFFEu, 7u, 0xFFFFFFF9u, 33u };
		return { 0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 7u, 0xFFFFFFF9u, 33u };
	}

	// Runs both functions on special and random inputs of the externals;
	// every stored external must agree. With `exactNumbers` no input is NaN,
	// the random floats are multiples of 1/8 below 16 in magnitude (sums,
	// differences and products of a few of them are exact, so a rewrite that
	// only rounds differently gives the same bits), and a round in which the
	// original computes a NaN anywhere is not compared: the value ranges take
	// run-time values to be numbers.
	inline void	ExpectSameResults(const CCompilerIR &before, const CCompilerIR &after, u32 randomRounds = 64, bool exactNumbers = false)
	{
		const u32			count = before.Externals().Count();
		std::mt19937		rng(1234);
		std::vector<bool>	isFloat(count);
		for (u32 e = 0; e < count; ++e)
			isFloat[e] = Compiler::IsFloatType(before.Externals()[e].m_Type);
		const u32	specials = u32(SpecialLanes(true).size() > SpecialLanes(false).size() ? SpecialLanes(true).size() : SpecialLanes(false).size());
		for (u32 round = 0; round < specials + randomRounds; ++round)
		{
			COracle	x, y;
			x.m_Externals.resize(count);
			for (u32 e = 0; e < count; ++e)
			{
				const std::vector<u32>	sp = SpecialLanes(isFloat[e], exactNumbers);
				for (u32 l = 0; l < 4; ++l)
				{
					u32	v;
					if (round < specials)
						v = sp[(round + l + e) % sp.size()];
					else if (isFloat[e] && exactNumbers)
						v = R::Bits(float(std::uniform_int_distribution<s32>(-128, 128)(rng)) * 0.125f);
					else if (isFloat[e])
						v = R::Bits(std::uniform_real_distribution<float>(-100.0f, 100.0f)(rng));
					else
						v = u32(std::uniform_int_distribution<s32>(-1000, 1000)(rng));
					x.m_Externals[e][l] = v;
				}
			}
			y.m_Externals = x.m_Externals;
			x.Run(before, *before.Function());
			y.Run(after, *after.Function());
			ASSERT_FALSE(x.m_Unsupported || y.m_Unsupported);
			if (exactNumbers && x.m_SawNaN)
				continue;
			for (u32 e = 0; e < count; ++e)
			{
				const u32	dim = Compiler::DimensionOf(before.Externals()[e].m_Type);
				for (u32 l = 0; l < dim && l < 4; ++l)
				{
					const u32	p = x.m_Externals[e][l], q = y.m_Externals[e][l];
					if (isFloat[e])
						EXPECT_TRUE(SameFloat(p, q)) << "external " << e << " lane " << l << " round " << round << ": " << R::Float(p) << " vs " << R::Float(q);
					else
						EXPECT_EQ(p, q) << "external " << e << " lane " << l << " round " << round;
				}
			}
		}
	}
}
