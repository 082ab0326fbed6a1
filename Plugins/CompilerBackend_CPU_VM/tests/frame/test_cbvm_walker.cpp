// The walker and the listing.
#include "cbvm_test_program.h"

#include "cbvm_walker.h"

#include "qw_test_env.h"

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	// Checks the path from raw bytecode to readable text. WalkBytecode splits the bytes into
	// instructions and fills three parallel arrays: records, decoded descriptors and byte offsets.
	// ListBytecode then turns the descriptors and offsets into one line each, using the externals
	// and function names it is given. A fault stops the walk, logs one message and leaves all
	// three arrays empty, so callers never see a partial result.
	class CBVMWalker : public CVMTest {};

	// Keeps the texts logged under LogClass(), in order, so messages from other classes cannot
	// disturb an exact comparison.
	std::vector<std::string>	VMLines(const QwTest::CScopedCapture &capture)
	{
		std::vector<std::string>	lines;
		for (const auto &m : capture->Messages())
		{
			if (m.m_LogClass == LogClass())
				lines.push_back(m.m_Text);
		}
		return lines;
	}
}

TEST_F(CBVMWalker, SplitsDecodesAndRecordsOffsets)
{
	SCode	code;
	code.Dup(Reg(0, VR, BaseType_Float2), Reg(1, CR, BaseType_Float))		// 0
		.Stz(3)																// 9
		.U8(MetaOp_VectorConstructor).U8(7).U32(Reg(2, IR, BaseType_Float4))	// 12: no sources
		.St(Reg(4, SR, BaseType_Float), 1);									// 18
	TArray<SMetaOp_Header>		records;
	TArray<SMetaOp_GenericDesc>	descriptors;
	TArray<u32>					offsets;
	ASSERT_TRUE(WalkBytecode(code.View(), records, descriptors, offsets));
	ASSERT_EQ(records.Count(), 4u);
	ASSERT_EQ(descriptors.Count(), 4u);
	// Each offset is the sum of the lengths before it: a dup is 1 + 4 + 4 = 9 bytes, stz 3, and a
	// vct without sources 2 + 4 = 6, giving 0, 9, 12 and 18.
	const u32	kOffsets[4] = { 0, 9, 12, 18 };
	const u32	kLengths[4] = { 9, 3, 6, 7 };
	// The expected value is the register class plus one. For st it is the class of the register
	// being stored, since its destination is a stream; stz names no register and gives 1.
	const u32	kClasses[4] = { VR + 1, 1, IR + 1, SR + 1 };
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_EQ(offsets[i], kOffsets[i]);
		EXPECT_EQ(records[i].m_Offset, kOffsets[i]);
		EXPECT_EQ(records[i].m_Length, kLengths[i]);
		EXPECT_EQ(records[i].m_ResultClass, kClasses[i]);
		EXPECT_EQ(records[i].m_MetaOp, descriptors[i].m_MetaOp);
	}
	// The vct's result register is not counted as an operand.
	EXPECT_EQ(descriptors[2].OperandCount(), 0u);

	// A second walk starts from empty outputs; an empty bytecode walks.
	ASSERT_TRUE(WalkBytecode(TMemoryView<const u8>(), records, descriptors, offsets));
	// The arrays still held four entries from the first walk, so zero here proves they were
	// cleared and not appended to.
	EXPECT_EQ(records.Count(), 0u);
	EXPECT_EQ(descriptors.Count(), 0u);
}

TEST_F(CBVMWalker, StopsAtTheFirstFaultAndEmptiesItsOutputs)
{
	struct SCase
	{
		SCode		m_Tail;
		const char	*m_Message;
	};
	// The first two tails are opcodes the walker rejects outright. The third has a known opcode
	// but announces 2 arguments and ends after its result register, so it fails while being
	// decoded.
	const SCase	cases[] =
	{
		{ SCode().U8(127), "corrupt CBVM bytecode @00012 ! (illegal instruction 7F)" },
		{ SCode().U8(104), "corrupt CBVM bytecode @00012 ! (illegal instruction 68)" },
		{ SCode().U8(MetaOp_Call).U8(0).U16(0).U16(0).U8(2).U32(0), "corrupt CBVM bytecode @00012 ! (could not decode instruction 7C)" },
	};
	for (const SCase &c : cases)
	{
		SCode	code;
		// The two valid dups take 18 bytes, which puts the fault at hex 12 as the messages say.
		// They also give the walker something to discard when it fails.
		code.Dup(Reg(0, VR, BaseType_Float2), Reg(0, VR, BaseType_Float)).Dup(Reg(0, VR, BaseType_Float2), Reg(0, VR, BaseType_Float)).Append(c.m_Tail);
		TArray<SMetaOp_Header>		records;
		TArray<SMetaOp_GenericDesc>	descriptors;
		TArray<u32>					offsets;
		QwTest::CScopedCapture		capture;
		EXPECT_FALSE(WalkBytecode(code.View(), records, descriptors, offsets));
		// Comparing the whole list also proves that nothing more is logged after the first fault.
		EXPECT_EQ(VMLines(capture), std::vector<std::string>{ c.m_Message });
		EXPECT_EQ(records.Count(), 0u);
		EXPECT_EQ(descriptors.Count(), 0u);
		EXPECT_EQ(offsets.Count(), 0u);
	}
}

TEST_F(CBVMWalker, ListsOneLinePerInstruction)
{
	const u32	f = Reg(0, IR, BaseType_Float), g = Reg(1, SR, BaseType_Float), c = Reg(2, CR, BaseType_Float);
	SCode	code;
	code.Ld(f, 0)
		.St(g, 1)
		.Stz(7)
		.Mop(13, Reg(2, IR, BaseType_Bool), f, g)
		.Op(MetaOp_Add, { f, f, c })
		.Mfn(MetaOp_Function1, 38, { f, g })
		.Mfn(MetaOp_Function2, 45, { f, g, c })
		.Mfn(MetaOp_Function3, 2, { f, f, g, c })
		.U8(MetaOp_Swizzle).U8(0).U8(0x82).U8(0x10).U32(Reg(3, IR, BaseType_Float3)).U32(Reg(4, IR, BaseType_Float4))	// z x ?
		.U8(MetaOp_Call).U8(0).U16(1).U16(0).U8(2).U32(f).U8(0).U32(g).U8(0).U32(c)
		.U8(MetaOp_Call).U8(0).U16(0xFFFF).U16(5).U8(0).U32(kNoRegister)
		.U8(MetaOp_VectorConstructor).U8(9).U32(kNoRegister);
	TArray<SMetaOp_Header>		records;
	TArray<SMetaOp_GenericDesc>	descriptors;
	TArray<u32>					offsets;
	ASSERT_TRUE(WalkBytecode(code.View(), records, descriptors, offsets));

	// Two externals only: ld 0 and st 1 resolve to names, while the stz of index 7 lies outside
	// the list and must print as EXT@7.
	const std::vector<SRuntimeExternal>	externals = { SRuntimeExternal{ CStringId("position").Id(), 33, 4, 0, 1 }, SRuntimeExternal{ CStringId("life").Id(), 31, 4, 0, 2 } };
	// One name only: function 0 of the first call resolves, and function 5 of the second falls
	// back to FUNCTION@5.
	const std::vector<CStringId>		names = { CStringId("Scene:rand(float)") };
	const CString	text = ListBytecode(descriptors.View(), offsets.View(), TMemoryView<const SRuntimeExternal>(externals.data(), 2),
									TMemoryView<const CStringId>(names.data(), 1));
	// Offsets print as eight hex digits: the two 7-byte instructions put stz at 0E, and its 3
	// bytes put cmplt at 11. The first call names external 1, shown as [life]; the second has
	// 0xFFFF there and prints no bracket. With kNoRegister as the result, the "=" part is dropped,
	// leaving a bare vct at the end.
	EXPECT_STREQ(text.Str(),
		"00000000: ld       ir0 = position\n"
		"00000007: st       life = sr1\n"
		"0000000E: stz      EXT@7\n"
		"00000011: cmplt    ir2 = ir0, sr1\n"
		"0000001F: add      ir0 = ir0, cr2\n"
		"0000002C: sinlp    ir0 = sr1\n"
		"00000036: atan2lp  ir0 = sr1, cr2\n"
		"00000044: within   ir0 = ir0, sr1, cr2\n"
		"00000056: swz      ir3 = ir4, zx?\n"
		"00000062: call     ir0 = sr1, cr2, Scene:rand(float) [life]\n"
		"00000077: call    FUNCTION@5\n"
		"00000082: vct\n");

	// Lists of different lengths give nothing.
	EXPECT_TRUE(ListBytecode(descriptors.View(), TMemoryView<const u32>(offsets.Data(), 3), {}, {}).Empty());
}
