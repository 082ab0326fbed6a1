// Every wide entry against the generic entry of its opcode: random awkward
// registers, batches 1, 7, 8, 13 and 1000, every class of every source, a
// varying and a uniform result; the result slots must match byte for byte.
#include "cbvm_wide_fixture.h"

#include "mt_int_division.h"

using namespace QwCBVMWide;
using namespace Flarewisp::CBVM;

namespace
{
	struct SWideCase
	{
		u32		m_Opcode;
		s32		m_SubOp;		// the mop operator, -1 for the other opcodes
		s32		m_Type;			// of every source
		s32		m_ResultType;
		u32		m_Sources;		// 1 to 3 register operands after the result
		s32		m_LastType = -1;	// of the last source when it differs (a select's mask)
	};

	std::string	Describe(const SWideCase &c, EWideTable table, u32 layout, u32 resultClass, u32 count)
	{
		return std::string(NameOf(table)) + " opcode " + std::to_string(c.m_Opcode) + " op " + std::to_string(c.m_SubOp) +
			   " type " + std::to_string(c.m_Type) + " layout " + std::to_string(layout) + " result class " +
			   std::to_string(resultClass) + " count " + std::to_string(count);
	}

	constexpr u32	kSame = ~0u;

	inline bool	IsNaN(u32 bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; }

	// The first differing byte, kSame when none. Float results: a lane that is
	// NaN on both sides matches whatever its payload (with two NaN operands the
	// payload is the compiler's choice of operand order).
	u32	FirstDifference(const std::vector<u8> &expected, const std::vector<u8> &got, bool floatLanes)
	{
		for (u32 at = 0; at + 4 <= expected.size(); at += 4)
		{
			u32	e, g;
			memcpy(&e, &expected[at], 4);
			memcpy(&g, &got[at], 4);
			if (e == g || (floatLanes && IsNaN(e) && IsNaN(g)))
				continue;
			while (expected[at] == got[at])
				++at;
			return at;
		}
		return kSame;
	}

	// Runs the case at every batch, layout and result class; false at the
	// first mismatch (reported).
	bool	ExpectSameBytes(EWideTable table, const SWideCase &c)
	{
		const bool	isFloat = c.m_Type >= BaseType_Float;
		u32			layouts = 1;
		for (u32 s = 0; s < c.m_Sources; ++s)
			layouts *= 3;
		for (u32 count : kBatches)
		{
			for (u32 layout = 0; layout < layouts; ++layout)
			{
				for (u32 resultClass : { IR, VR })
				{
					CRegisterFile	regs(count);
					std::vector<u32>	words;
					for (u32 s = 0, l = layout; s < c.m_Sources; ++s, l /= 3)
					{
						const u32	cls = kSourceClasses[l % 3];
						const s32	type = s + 1 == c.m_Sources && c.m_LastType >= 0 ? c.m_LastType : c.m_Type;
						const u32	word = Reg(s + 1, cls, type);
						const u32	k = TypeRowComponents(u32(type + 1));
						const std::vector<u32>	lanes = AwkwardLanes(cls == IR ? count * k : k, 131 * s + layout + count, isFloat);
						regs.Set(word, lanes);
						words.push_back(word);
					}
					if (c.m_SubOp == Compiler::IR::SOp_MathOp::Neg || c.m_SubOp == Compiler::IR::SOp_MathOp::Not)
						words.push_back(kNoRegister);
					const u32	generic = Reg(5, resultClass, c.m_ResultType), wide = Reg(6, resultClass, c.m_ResultType);
					std::vector<u32>	genericWords{ generic }, wideWords{ wide };
					genericWords.insert(genericWords.end(), words.begin(), words.end());
					wideWords.insert(wideWords.end(), words.begin(), words.end());
					const std::vector<u8>	genericCode = Code(c.m_Opcode, {}, c.m_SubOp);
					std::vector<u8>			g = genericCode, w = genericCode;
					for (u32 word : genericWords)
						for (u32 b = 0; b < 4; ++b)
							g.push_back(u8(word >> (8 * b)));
					for (u32 word : wideWords)
						for (u32 b = 0; b < 4; ++b)
							w.push_back(u8(word >> (8 * b)));
					const u32	genericLength = regs.Generic(g);
					const u32	wideLength = regs.Run(TableOf(table), w);
					EXPECT_EQ(genericLength, wideLength) << Describe(c, table, layout, resultClass, count);
					const std::vector<u8>	expected = SlotBytes(regs, generic, count), got = SlotBytes(regs, wide, count);
					const u32	at = FirstDifference(expected, got, c.m_ResultType >= BaseType_Float);
					if (at != kSame)
					{
						ADD_FAILURE() << Describe(c, table, layout, resultClass, count) << ": first differing byte " << at << " generic " << std::hex << u32(expected[at]) << " wide " << u32(got[at]);
						return false;
					}
				}
			}
		}
		return true;
	}

	const s32	kIntTypes[] = { BaseType_Bool, BaseType_Bool3, BaseType_Int, BaseType_Int2, BaseType_Int3, BaseType_Int4 };
	const s32	kFloatTypes[] = { BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4, BaseType_Quaternion };

	class CBVMWideEquality : public CWideTableTest {};
}

TEST_P(CBVMWideEquality, MathOperatorsOnEveryTypeAndLayout)
{
	CAssertCatcher	asserts;	// neg of layouts the kernels refuse, on both sides
	for (u32 op = 0; op < Compiler::IR::SOp_MathOp::Count; ++op)
	{
		const bool	unary = op == Compiler::IR::SOp_MathOp::Neg || op == Compiler::IR::SOp_MathOp::Not;
		const bool	compare = op >= Compiler::IR::SOp_MathOp::CmpLt;
		for (s32 type : kIntTypes)
			ASSERT_TRUE(ExpectSameBytes(GetParam(), { MetaOp_MathOp, s32(op), type, type, unary ? 1u : 2u }));
		for (s32 type : kFloatTypes)
		{
			const s32	result = compare ? BaseType_Bool + (type == BaseType_Quaternion ? 3 : type - BaseType_Float) : type;
			ASSERT_TRUE(ExpectSameBytes(GetParam(), { MetaOp_MathOp, s32(op), type, result, unary ? 1u : 2u }));
		}
	}
}

TEST_P(CBVMWideEquality, ShortOperatorsMultiplyAddOnEveryType)
{
	for (u32 opcode : { u32(MetaOp_Add), u32(MetaOp_Sub), u32(MetaOp_Mul), u32(MetaOp_Div), u32(MetaOp_MulAdd) })
	{
		const u32	sources = opcode == MetaOp_MulAdd ? 3u : 2u;
		for (s32 type : kIntTypes)
			ASSERT_TRUE(ExpectSameBytes(GetParam(), { opcode, -1, type, type, sources }));
		for (s32 type : kFloatTypes)
			ASSERT_TRUE(ExpectSameBytes(GetParam(), { opcode, -1, type, type, sources }));
		// Types the op does not compute: both sides leave the result alone.
		ASSERT_TRUE(ExpectSameBytes(GetParam(), { opcode, -1, BaseType_UInt2, BaseType_UInt2, sources }));
	}
}

// idivmi: the divisor, multiplier and shift are constants of the result's
// type; the dividend takes every class.
TEST_P(CBVMWideEquality, DivisionByMagicNumbers)
{
	const s32	divisors[][4] = { { 3, 3, 3, 3 }, { -7, -7, -7, -7 }, { 3, 5, 3, -9 }, { 0, 1, -1, -2147483647 - 1 }, { 1000, 6, 7, 1 } };
	for (s32 type : { BaseType_Int, BaseType_Int2, BaseType_Int3, BaseType_Int4, BaseType_UInt })
	{
		const u32	n = TypeRowComponents(u32(type + 1));
		for (const s32 (&d)[4] : divisors)
		{
			for (u32 count : kBatches)
			{
				for (u32 dividendClass : kSourceClasses)
				{
					for (u32 resultClass : { IR, VR })
					{
						CRegisterFile	regs(count);
						std::vector<u32>	divisor, magic, shift;
						for (u32 c = 0; c < 4; ++c)
						{
							const IntegerDivision::SMagic	m = IntegerDivision::ComputeMagic(d[c]);
							divisor.push_back(u32(d[c]));
							magic.push_back(u32(m.m_Multiplier));
							shift.push_back(u32(m.m_Shift));
						}
						const u32	dividend = Reg(1, dividendClass, type);
						const u32	wd = Reg(2, CR, type), wm = Reg(3, CR, type), ws = Reg(4, CR, type);
						regs.Set(dividend, AwkwardLanes(dividendClass == IR ? count * n : n, count + dividendClass, false));
						regs.Set(wd, std::vector<u32>(divisor.begin(), divisor.begin() + n));
						regs.Set(wm, std::vector<u32>(magic.begin(), magic.begin() + n));
						regs.Set(ws, std::vector<u32>(shift.begin(), shift.begin() + n));
						const u32	generic = Reg(5, resultClass, type), wide = Reg(6, resultClass, type);
						EXPECT_EQ(21u, regs.Generic(Code(MetaOp_IDivMI, { generic, dividend, wd, wm, ws })));
						EXPECT_EQ(21u, regs.Run(TableOf(GetParam()), Code(MetaOp_IDivMI, { wide, dividend, wd, wm, ws })));
						ASSERT_EQ(SlotBytes(regs, generic, count), SlotBytes(regs, wide, count))
							<< "type " << type << " divisor " << d[0] << " count " << count << " class " << dividendClass << "/" << resultClass;
					}
				}
			}
		}
	}
}

// andn, orn: every 32-bit lane type; sel: values of every width under a mask
// of one lane or one per component (and mismatched ones, the slow path); dup:
// a scalar into 2, 3 and 4 components, and into a scalar (nothing written).
TEST_P(CBVMWideEquality, BitwiseSelectAndBroadcast)
{
	for (u32 opcode : { u32(MetaOp_AndNot), u32(MetaOp_OrNot) })
	{
		for (s32 type : { BaseType_Bool, BaseType_Int2, BaseType_Float3, BaseType_Int4, BaseType_Quaternion, BaseType_UInt3 })
			ASSERT_TRUE(ExpectSameBytes(GetParam(), { opcode, -1, type, type, 2 }));
	}
	for (s32 type : { BaseType_Float, BaseType_Int2, BaseType_Float3, BaseType_Float4 })
	{
		const s32	components = s32(TypeRowComponents(u32(type + 1)));
		for (s32 mask : { s32(BaseType_Bool), BaseType_Bool + components - 1, s32(BaseType_Int3) })
			ASSERT_TRUE(ExpectSameBytes(GetParam(), { MetaOp_Select, -1, type, type, 3, mask }));
	}
	for (s32 result : { BaseType_Float2, BaseType_Float3, BaseType_Int4, BaseType_Float })
		ASSERT_TRUE(ExpectSameBytes(GetParam(), { MetaOp_Broadcast, -1, BaseType_Float, result, 1 }));
}

// cvt: every pair the converter knows (varying, uniform and constant sources
// into varying and uniform results), and one it does not.
TEST_P(CBVMWideEquality, Conversions)
{
	const s32	pairs[][2] = {
		{ BaseType_Float, BaseType_Int }, { BaseType_Float3, BaseType_Int3 }, { BaseType_Int4, BaseType_Float4 }, { BaseType_Int2, BaseType_Float2 },
		{ BaseType_Bool, BaseType_Float }, { BaseType_Bool3, BaseType_Int3 }, { BaseType_Bool4, BaseType_Float4 }, { BaseType_Float2, BaseType_Float2 },
	};
	for (const s32 (&pair)[2] : pairs)
		ASSERT_TRUE(ExpectSameBytes(GetParam(), { MetaOp_Convert, -1, pair[0], pair[1], 1 }));
}

// cvt between the other widths of every family pair, ubyte included (read
// at stride 0), and pairs it leaves alone.
TEST_P(CBVMWideEquality, ConversionsOfEveryFamilyPair)
{
	const s32	pairs[][2] = {
		{ BaseType_Float4, BaseType_Int4 }, { BaseType_Float2, BaseType_Int2 }, { BaseType_Int, BaseType_Float }, { BaseType_Int3, BaseType_Float3 },
		{ BaseType_Bool2, BaseType_Int2 }, { BaseType_Bool4, BaseType_Int4 }, { BaseType_Bool3, BaseType_Float3 }, { BaseType_Bool2, BaseType_Float2 },
		{ BaseType_UByte, BaseType_Int }, { BaseType_UByte3, BaseType_Int3 }, { BaseType_UByte4, BaseType_Int4 },
		{ BaseType_UInt, BaseType_Float }, { BaseType_Float3, BaseType_UInt3 }, { BaseType_Int2, BaseType_Bool2 },
	};
	for (const s32 (&pair)[2] : pairs)
		ASSERT_TRUE(ExpectSameBytes(GetParam(), { MetaOp_Convert, -1, pair[0], pair[1], 1 }));
}

// vperm: values and indices of 2, 3 and 4 components in every class, the
// indices awkward ints (out of range, negative, INT_MIN).
TEST_P(CBVMWideEquality, Permute)
{
	for (s32 type : { BaseType_Float2, BaseType_Float3, BaseType_Float4, BaseType_Int3, BaseType_Bool4 })
	{
		const s32	indices = BaseType_Int + s32(TypeRowComponents(u32(type + 1))) - 1;
		ASSERT_TRUE(ExpectSameBytes(GetParam(), { MetaOp_Permute, -1, type, type, 2, indices }));
	}
}

INSTANTIATE_TEST_SUITE_P(Tables, CBVMWideEquality, ::testing::Values(Table_AVX, Table_AVX2),
						 &TableName);
