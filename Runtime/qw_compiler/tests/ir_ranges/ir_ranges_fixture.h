// Fixture of the range analysis and VRP tests: hand-built IR with declared
// external ranges, and a small interpreter of the opcodes these tests use so
// that a function can be run before and after a rewrite.
#pragma once

#include "ir_opt/ir_opt_fixture.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace QwIRRangesTest
{
	using namespace QwIROptTest;

	// Raw bits of up to four lanes. Whether they are read as float or integer depends on the
	// instruction, and unset lanes are zero.
	struct SLanes
	{
		u32		v[4] = {};
	};

	class CIRRangesFixture : public CIROptFixture
	{
	protected:
		u32		External(const char *name, s32 type, const SValueRange &range)
		{
			// The external is added first and its range is then overwritten bytewise, so malformed
			// ranges can be declared as well.
			const u32	e = AddExternal(name, type, MetaType_Stream);
			std::memcpy(m_IR->Externals().RangeAt(e).m_Bytes, &range, sizeof(range));
			return e;
		}

		SOp_Generic	&Func1(CRegID result, u32 f, CRegID a) { return Append(Opcode_MathFunc1, result, { a }, f); }
		SOp_Generic	&Func2(CRegID result, u32 f, CRegID a, CRegID b) { return Append(Opcode_MathFunc2, result, { a, b }, f); }
		SOp_Generic	&Op(CRegID result, u32 o, CRegID a, CRegID b) { return Append(Opcode_MathOp, result, { a, b }, o); }
		SOp_Generic	&Swizzle(CRegID result, CRegID a, std::initializer_list<u8> lanes)
		{
			// The lane codes are stored as given and count from 1: { 1, 1, 2 } reads the first
			// lane twice and then the second.
			SOp_Generic	&op = Append(Opcode_VectorSwizzler, result, { a });
			op.m_LaneCount = u8(lanes.size());
			u32	i = 0;
			for (u8 l : lanes)
				op.m_Lanes[i++] = l;
			return op;
		}

		// The range the analysis gives the register.
		SValueRange	RangeOf(CCompilerIRRangesBuilder &b, CRegID reg)
		{
			// Call this after a successful Analyze, for a register the function defines. The range
			// is returned by value, so it does not depend on the builder afterwards.
			const SValueRange	*r = nullptr;
			b.GetRange(reg, r);
			return *r;
		}

		// Runs the function over external values; returns the stores'
		// values by external index.
		std::map<u32, SLanes>	Interpret(const std::vector<SLanes> &externals)
		{
			// Keyed by the low 23 bits of the register value. The lookup in read and the write at
			// the end of the loop must use the same mask.
			std::map<u64, SLanes>	regs;
			std::map<u32, SLanes>	stores;
			auto	read = [&](CRegID r) -> SLanes
			{
				// Operands are resolved through the editor before the lookup, so a register that
				// stands for another one or for a constant yields the right value.
				const CRegID	x = m_Editor.ResolveRegister(r);
				SLanes	v;
				if (x.IsConstant())
				{
					std::memcpy(v.v, m_IR->Constants()[x.Index()].m_Lanes, 16);
					return v;
				}
				return regs[x.Value() & 0x7FFFFFu];
			};
			for (u32 p = 0; p < m_Fn->Count(); ++p)
			{
				const SOp_Generic	&op = m_Fn->At(p);
				if (op.m_Opcode == Opcode_NOP)
					continue;
				const s32	t = op.m_Result.TypeID();
				// The operand's type decides, not the result's: a dot product of two float3 has a
				// float result but must sum n = 3 lanes. Loads have no operands and fall back to
				// the result type.
				const bool	isFloat = Compiler::IsFloatType(op.OperandCount() ? op.m_Operands[0].TypeID() : t);
				const u32	n = Compiler::DimensionOf(op.OperandCount() ? op.m_Operands[0].TypeID() : t);
				SLanes	a = op.OperandCount() > 0 ? read(op.m_Operands[0]) : SLanes();
				SLanes	b = op.OperandCount() > 1 ? read(op.m_Operands[1]) : SLanes();
				SLanes	c = op.OperandCount() > 2 ? read(op.m_Operands[2]) : SLanes();
				SLanes	r;
				auto	F = [](u32 x) { return std::bit_cast<float>(x); };
				auto	U = [](float x) { return std::bit_cast<u32>(x); };
				switch (op.m_Opcode)
				{
				case Opcode_LoadExternal:
					r = externals[op.m_ExternalIndex];
					break;
				case Opcode_StoreToExternal:
					stores[op.m_ExternalIndex] = a;
					// A store defines no register, so it skips the write to regs below. A later
					// store to the same external replaces this one.
					continue;
				case Opcode_VectorConstructor:
				{
					// Lanes are packed in operand order and cut off at four, so a float2 followed
					// by a float fills lanes 0, 1 and 2.
					u32	lane = 0;
					for (u32 o = 0; o < op.OperandCount() && lane < 4; ++o)
					{
						const SLanes	src = read(op.m_Operands[o]);
						for (u32 i = 0; i < Compiler::DimensionOf(op.m_Operands[o].TypeID()) && lane < 4; ++i)
							r.v[lane++] = src.v[i];
					}
					break;
				}
				case Opcode_VectorSwizzler:
					// Codes 1 to 4 pick a source lane, 6 gives the constant 1.0 and the other
					// codes above 4 give 0.
					for (u32 i = 0; i < op.m_LaneCount; ++i)
						r.v[i] = op.m_Lanes[i] <= 4 ? a.v[op.m_Lanes[i] - 1] : (op.m_Lanes[i] == 6 ? U(1.0f) : 0u);
					break;
				case Opcode_MathOp:
					for (u32 i = 0; i < 4; ++i)
					{
						switch (op.m_SubOp)
						{
						case SOp_MathOp::Add:	r.v[i] = isFloat ? U(F(a.v[i]) + F(b.v[i])) : a.v[i] + b.v[i]; break;
						case SOp_MathOp::Mul:	r.v[i] = isFloat ? U(F(a.v[i]) * F(b.v[i])) : a.v[i] * b.v[i]; break;
						// A zero divisor returns the dividend, which also keeps the C++ remainder
						// defined. The sign follows the dividend: -7 mod 3 is -1.
						case SOp_MathOp::Mod:	r.v[i] = b.v[i] == 0 ? a.v[i] : u32(s32(a.v[i]) % s32(b.v[i])); break;
						case SOp_MathOp::And:	r.v[i] = a.v[i] & b.v[i]; break;
						// ADD_FAILURE marks the test as failed but does not stop it, so an
						// unsupported operator is reported and the run goes on.
						default:				ADD_FAILURE() << "operator " << op.m_SubOp; break;
						}
					}
					break;
				case Opcode_MathFunc1:
					switch (op.m_SubOp)
					{
					case SOp_MathFunc::Saturate:
						for (u32 i = 0; i < 4; ++i)
						{
							// The comparison is false for NaN, so NaN saturates to 0.
							const float	m = F(a.v[i]) > 0.0f ? F(a.v[i]) : 0.0f;
							r.v[i] = U(m < 1.0f ? m : 1.0f);
						}
						break;
					case SOp_MathFunc::Abs:
						// Clearing the sign bit is the float absolute value; it also turns -0 into
						// +0.
						for (u32 i = 0; i < 4; ++i)
							r.v[i] = a.v[i] & 0x7FFFFFFFu;
						break;
					case SOp_MathFunc::Frac:
						// Exact floors for the small values these tests use.
						for (u32 i = 0; i < 4; ++i)
							r.v[i] = U(F(a.v[i]) - std::floor(F(a.v[i])));
						break;
					case SOp_MathFunc::Ceil:
						// IEEE, as the VM's: ceil(-0.5) is -0.
						for (u32 i = 0; i < 4; ++i)
							r.v[i] = U(std::ceil(F(a.v[i])));
						break;
					case SOp_MathFunc::HAdd:
					case SOp_MathFunc::HMul:
					{
						const bool	add = op.m_SubOp == SOp_MathFunc::HAdd;
						if (isFloat)
						{
							auto	f2 = [&](float x, float y) { return add ? x + y : x * y; };
							// Four lanes are summed in pairs, (x + y) + (z + w), and fewer lanes
							// from left to right. Float addition is not associative, so another
							// order could change the last bits of the result.
							float	s = n == 4 ? f2(f2(F(a.v[0]), F(a.v[1])), f2(F(a.v[2]), F(a.v[3]))) : F(a.v[0]);
							for (u32 i = 1; n != 4 && i < n; ++i)
								s = f2(s, F(a.v[i]));
							r.v[0] = U(s);
						}
						else
						{
							// The start value is the neutral element, 0 for sums and 1 for
							// products. Unsigned arithmetic makes overflow wrap.
							u32	s = add ? 0u : 1u;
							for (u32 i = 0; i < n; ++i)
								s = add ? s + a.v[i] : s * a.v[i];
							r.v[0] = s;
						}
						break;
					}
					default:
						ADD_FAILURE() << "function " << op.m_SubOp;
						break;
					}
					break;
				case Opcode_MathFunc2:
					switch (op.m_SubOp)
					{
					case SOp_MathFunc::Min:
						// On equal values or a NaN the comparison is false and the second operand
						// is returned, so swapping operands can change the result bits.
						for (u32 i = 0; i < 4; ++i)
							r.v[i] = (isFloat ? F(a.v[i]) < F(b.v[i]) : s32(a.v[i]) < s32(b.v[i])) ? a.v[i] : b.v[i];
						break;
					case SOp_MathFunc::Max:
						for (u32 i = 0; i < 4; ++i)
							r.v[i] = (isFloat ? F(a.v[i]) > F(b.v[i]) : s32(a.v[i]) > s32(b.v[i])) ? a.v[i] : b.v[i];
						break;
					case SOp_MathFunc::Dot:
					{
						float	s = 0.0f;
						for (u32 i = 0; i < n; ++i)
							s = s + F(a.v[i]) * F(b.v[i]);
						r.v[0] = U(s);
						break;
					}
					default:
						ADD_FAILURE() << "function " << op.m_SubOp;
						break;
					}
					break;
				case Opcode_MathFunc3:
					for (u32 i = 0; i < 4; ++i)
					{
						// Computed as a clamp with the operands value, low and high: 5 with 0 and
						// 1 gives max 5, then min 1.
						const float	m = F(a.v[i]) > F(b.v[i]) ? F(a.v[i]) : F(b.v[i]);
						r.v[i] = U(m < F(c.v[i]) ? m : F(c.v[i]));
					}
					break;
				default:
					ADD_FAILURE() << "opcode " << op.m_Opcode;
					break;
				}
				// Results beyond the type's lanes are not compared.
				for (u32 i = Compiler::DimensionOf(t); i < 4; ++i)
					r.v[i] = 0;
				regs[op.m_Result.Value() & 0x7FFFFFu] = r;
			}
			return stores;
		}
	};
}
