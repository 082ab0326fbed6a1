// vperm (components rearranged by an index register) and the fused bitwise
// ops andn and orn.
#include "cbvm_op_harness.h"

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	// Checks component permutes and the two inverted-operand bitwise ops by running one
	// instruction at a time and comparing result lanes with values worked out in plain C++. The
	// permute tests pin down how out-of-range indices are reduced, which depends on the component
	// count: two and four components wrap, three clamp to the last. The bitwise tests fix which
	// operand is inverted, and the last test follows descriptors of the pass-made ops through
	// building, sizing, encoding and decoding without running them. Handlers return the
	// instruction length, 13 bytes for one opcode byte and three operand words.
	class CBVMPermute : public COpTest {};
	class CBVMBitwise : public COpTest {};
}

TEST_F(CBVMPermute, Float4UniformIndicesReverseOrBroadcast)
{
	const u32	dst = Reg(0, IR, BaseType_Float4), src = Reg(1, IR, BaseType_Float4), idx = Reg(0, CR, BaseType_Int4);
	SCode	code;
	code.Op(MetaOp_Permute, { dst, src, idx });
	const u32	n = 11;
	SetLanes(src, Sequence(4 * n, 100));
	// The indices sit in a constant register, so one set serves all 11 elements. Element 5,
	// component 2 has index 1 and reads 100 + 4 * 5 + 1 = 121.
	SetConstant(idx, { 3, 2, 1, 0 });
	EXPECT_EQ(Exec(code, n), 13u);
	for (u32 i = 0; i < n; ++i)
		EXPECT_EQ(Lanes(dst, 4 * n)[4 * i], 100 + 4 * i + 3);
	EXPECT_EQ(Lane(dst, 4 * 5 + 2), 100u + 4 * 5 + 1);
	EXPECT_TRUE(UntouchedFrom(dst, 16 * n));

	SetConstant(idx, { 0, 0, 0, 0 });
	Exec(code, n);
	for (u32 i = 0; i < 4 * n; ++i)
		EXPECT_EQ(Lane(dst, i), 100 + 4 * (i / 4));
}

TEST_F(CBVMPermute, Float3IndicesPerElementReduceAlikeEverywhere)
{
	const u32	dst = Reg(0, IR, BaseType_Float3), src = Reg(1, IR, BaseType_Float3), idx = Reg(2, IR, BaseType_Int3);
	SCode	code;
	code.Op(MetaOp_Permute, { dst, src, idx });
	const u32	n = 9;
	SetLanes(src, Sequence(3 * n, 10));
	// The first two elements get indices (0, 5, 3) and (2, 0, 5), which the clamp turns into (0,
	// 2, 2) and (2, 0, 2).
	std::vector<u32>	indices(3 * n);
	for (u32 i = 0; i < 3 * n; ++i)
		indices[i] = (i * 5 + i / 3) % 7;	// 0..6: out of range values in every position
	SetLanes(idx, indices);
	EXPECT_EQ(Exec(code, n), 13u);
	for (u32 i = 0; i < n; ++i)
	{
		for (u32 k = 0; k < 3; ++k)
		{
			// Three-component indices clamp to 2 and do not wrap: index 5 picks component 2, and
			// so does 3, where a modulo would give 0.
			const u32	sel = indices[3 * i + k] < 2 ? indices[3 * i + k] : 2;
			EXPECT_EQ(Lane(dst, 3 * i + k), 10 + 3 * i + sel) << i << " " << k;
		}
	}
	EXPECT_TRUE(UntouchedFrom(dst, 12 * n));
	for (u32 m = 1; m <= 7; ++m)
		ExpectSmallMatchesGeneric(code, dst, m);
}

TEST_F(CBVMPermute, Int2AndFourComponentIndicesPastTheEnd)
{
	const u32	dst = Reg(0, IR, BaseType_Int2), src = Reg(1, IR, BaseType_Int2), idx = Reg(2, IR, BaseType_Int2);
	SCode	code;
	code.Op(MetaOp_Permute, { dst, src, idx });
	SetLanes(src, { 5, 6, 7, 8, 9, 10 });
	// Two-component indices keep their low bit: 2 and 3 act as 0 and 1, while 0xFFFFFFFF and 4 act
	// as 1 and 0, so (9, 10) comes out as (10, 9).
	SetLanes(idx, { 1, 1, 2, 3, 0xFFFFFFFFu, 4 });
	Exec(code, 3);
	EXPECT_EQ(Lanes(dst, 6), (std::vector<u32>{ 6, 6, 7, 8, 10, 9 }));

	const u32	dst4 = Reg(3, IR, BaseType_Int4), src4 = Reg(4, VR, BaseType_Int4), idx4 = Reg(5, IR, BaseType_Int4);
	SCode	code4;
	code4.Op(MetaOp_Permute, { dst4, src4, idx4 });
	SetLanes(src4, { 1, 2, 3, 4 });
	// Four-component indices keep their low two bits, so 4 to 7 act as 0 to 3 and 9 as 1. The
	// source is uniform, so the second element picks from the same four values.
	SetLanes(idx4, { 4, 5, 6, 7, 3, 3, 0, 9 });
	Exec(code4, 2);
	EXPECT_EQ(Lanes(dst4, 8), (std::vector<u32>{ 1, 2, 3, 4, 4, 4, 1, 2 }));
}

#if QW_HAS_RELEASE_ASSERTS
TEST_F(CBVMPermute, ThreeComponentsOfAnotherWidthAssertOncePerSite)
{
	// ubyte3 has three components and no 12-byte element: reported, nothing written.
	const u32	dst = Reg(0, IR, BaseType_UByte3), src = Reg(1, IR, BaseType_Float3), idx = Reg(2, IR, BaseType_Int3);
	SCode	code;
	code.Op(MetaOp_Permute, { dst, src, idx });
	// The handler and its counter are global state: the counter is reset before the runs and the
	// old handler put back before the count is checked. Two runs must report once, while both
	// still return the full length.
	const Assert::FHandler	saved = Assert::Handler();
	Assert::SetHandler(&SAssertCounter::Handler);
	SAssertCounter::s_Count = 0;
	EXPECT_EQ(Exec(code, 8), 13u);
	EXPECT_EQ(Exec(code, 8), 13u);
	Assert::SetHandler(saved);
	EXPECT_EQ(SAssertCounter::s_Count, 1u);
	EXPECT_EQ(SAssertCounter::s_Failed, "stride == 12");
	EXPECT_TRUE(UntouchedFrom(dst, 0));
}
#endif

TEST_F(CBVMBitwise, SameOperandsAndMasks)
{
	const u32	a = Reg(0, IR, BaseType_Float4), dst = Reg(1, IR, BaseType_Float4), ones = Reg(2, IR, BaseType_Float4);
	const u32	n = 10;
	std::vector<u32>	values(4 * n);
	for (u32 i = 0; i < 4 * n; ++i)
		values[i] = Bits(float(i) * -1.25f + 0.5f);
	SetLanes(a, values);
	SetLanes(ones, std::vector<u32>(4 * n, 0xFFFFFFFFu));
	SCode	andn, orn, clear;
	// The second operand is the inverted one: a & ~a is 0, a | ~a is all ones, and ones & ~a is
	// ~a. With the inversion on the first operand the last case would give 0.
	andn.Op(MetaOp_AndNot, { dst, a, a });
	orn.Op(MetaOp_OrNot, { dst, a, a });
	clear.Op(MetaOp_AndNot, { dst, ones, a });
	EXPECT_EQ(Exec(andn, n), 13u);
	EXPECT_EQ(Lanes(dst, 4 * n), std::vector<u32>(4 * n, 0u));
	EXPECT_EQ(Exec(orn, n), 13u);
	EXPECT_EQ(Lanes(dst, 4 * n), std::vector<u32>(4 * n, 0xFFFFFFFFu));
	Exec(clear, n);
	for (u32 i = 0; i < 4 * n; ++i)
		EXPECT_EQ(Lane(dst, i), ~values[i]);
	EXPECT_TRUE(UntouchedFrom(dst, 16 * n));
}

TEST_F(CBVMBitwise, VaryingInt3WithAUniformSecondSource)
{
	const u32	dst = Reg(0, IR, BaseType_Int3), a = Reg(1, IR, BaseType_Int3), b = Reg(0, VR, BaseType_Int3);
	const u32	n = 13;
	SetLanes(a, Sequence(3 * n, 0xF0F0F000u));
	SetLanes(b, { 0x0000000Fu, 0x000000F0u, 0xFFFF0000u });
	const u32	bv[3] = { 0x0000000Fu, 0x000000F0u, 0xFFFF0000u };
	for (u32 opcode : { u32(MetaOp_AndNot), u32(MetaOp_OrNot) })
	{
		SCode	code;
		code.Op(opcode, { dst, a, b });
		Exec(code, n);
		for (u32 i = 0; i < 3 * n; ++i)
		{
			// Sequence adds one per lane, so lane 5 holds 0xF0F0F005. Against 0xFFFF0000 that
			// gives 0x0000F005 for andn and 0xF0F0FFFF for orn.
			const u32	av = 0xF0F0F000u + i;
			EXPECT_EQ(Lane(dst, i), opcode == MetaOp_AndNot ? (av & ~bv[i % 3]) : (av | ~bv[i % 3])) << i;
		}
		EXPECT_TRUE(UntouchedFrom(dst, 12 * n));
		for (u32 m = 1; m <= 7; ++m)
			ExpectSmallMatchesGeneric(code, dst, m);
	}
}

TEST_F(CBVMBitwise, UniformResultComputesOneElement)
{
	const u32	dst = Reg(0, VR, BaseType_Int2), a = Reg(1, IR, BaseType_Int2), b = Reg(2, IR, BaseType_Int2);
	SetLanes(a, { 0xFF, 0xF0 });
	SetLanes(b, { 0x0F, 0x0F });
	SCode	code;
	code.Op(MetaOp_AndNot, { dst, a, b });
	EXPECT_EQ(Exec(code, 1000), 13u);
	EXPECT_EQ(Lanes(dst, 2), (std::vector<u32>{ 0xF0, 0xF0 }));
	EXPECT_TRUE(UntouchedFrom(dst, 8));
}

TEST(CBVMPassOps, DescriptorsEncodeAndDecodeBack)
{
	using Compiler::IR::CRegID;
	const CRegID	dst = CRegID::FromWord(Reg(0, IR, BaseType_Int2)), a = CRegID::FromWord(Reg(1, VR, BaseType_Int2)), b = CRegID::FromWord(Reg(2, CR, BaseType_Int2));
	struct SCase { SMetaOp_GenericDesc m_Desc; bool m_Built; std::vector<u32> m_Words; };
	SCase	cases[3];
	cases[0].m_Built = CMetaOp_AndNot::_BuildDescriptor(cases[0].m_Desc, dst, a, b);
	cases[0].m_Words = { dst.Word(), a.Word(), b.Word() };
	// The sources are swapped here so that an encoder or decoder that reorders operands by class
	// would be noticed.
	cases[1].m_Built = CMetaOp_OrNot::_BuildDescriptor(cases[1].m_Desc, dst, b, a);
	cases[1].m_Words = { dst.Word(), b.Word(), a.Word() };
	cases[2].m_Built = CMetaOp_Broadcast::_BuildDescriptor(cases[2].m_Desc, dst, a);
	cases[2].m_Words = { dst.Word(), a.Word() };
	const u32	opcodes[3] = { MetaOp_AndNot, MetaOp_OrNot, MetaOp_Broadcast };
	for (u32 i = 0; i < 3; ++i)
	{
		ASSERT_TRUE(cases[i].m_Built);
		// The size, decode and opcode tables share one numbering, which starts at kMetaOp_First.
		// The size is 13 for andn and orn and 9 for the broadcast.
		const u32	length = kSizeTable[opcodes[i] - kMetaOp_First](cases[i].m_Desc);
		EXPECT_EQ(length, 1 + 4 * cases[i].m_Words.size());
		u8	bytes[16] = {};
		ASSERT_EQ(EncodeInstruction(bytes, cases[i].m_Desc), length);
		EXPECT_EQ(bytes[0], opcodes[i]);
		// Operand words follow the opcode byte directly, at offsets 1, 5 and 9, so they are
		// unaligned and read through ReadU32.
		for (u32 w = 0; w < cases[i].m_Words.size(); ++w)
			EXPECT_EQ(ReadU32(bytes + 1 + 4 * w), cases[i].m_Words[w]);
		SMetaOp_GenericDesc	back;
		SMetaOp_Header		header;
		ASSERT_EQ(kDecodeTable[opcodes[i] - kMetaOp_First](bytes, back, header), length);
		EXPECT_EQ(back.m_Op.m_Opcode, u32(Compiler::IR::Opcode_Free));
		// The operand count leaves out the result, hence one less than the encoded words.
		EXPECT_EQ(back.OperandCount(), cases[i].m_Words.size() - 1);
		// The header stores the result's register class plus one.
		EXPECT_EQ(header.m_ResultClass, IR + 1);
	}
}
