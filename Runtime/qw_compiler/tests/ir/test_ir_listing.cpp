/*
 * Checks the texts made from the IR: single types, constants, operands and instructions, whole
 * function listings, and the source, disassembly and statistics produced from bytecode. Most tests
 * start from the module of BuildAllOpsModule, and EncodeBytecode has to run before the bytecode
 * listings have anything to show. Dumps and decoding errors go to the compiler log, so a capture
 * must be in place before the call that writes them. Expected texts are compared exactly,
 * including blanks and column widths.
 */
#include "ir_test_module.h"

#include "cp_ir_debug.h"
#include "cp_log.h"

#include "compiler_test_log.h"

#include "kr_log.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace QwIRTest;
using namespace QwCompilerTest;

namespace
{
	class IRListing : public QwCompilerTest::CCompilerLogTest {};


	// Fills all eight lanes by repeating the given values, so { 1, 2, 3 } becomes 1, 2, 3, 1, 2,
	// 3, 1, 2. The list needs at least one value, because its length is the divisor.
	SCompilerIRConstant	Entry(std::initializer_list<u32> lanes)
	{
		SCompilerIRConstant	c;
		const u32	n = u32(lanes.size());
		for (u32 i = 0; i < 8; ++i)
			c.m_Lanes[i] = lanes.begin()[i % n];
		return c;
	}

	// Returns the bit pattern and not the converted number: 1.0f gives 0x3F800000. Copying the
	// bytes avoids reading a float through an integer pointer, which the language does not allow.
	u32		Bits(float f)
	{
		u32	b;
		std::memcpy(&b, &f, 4);
		return b;
	}
}

TEST_F(IRListing, TypeAndConstantTexts)
{
	// The trailing blank belongs to the text and stands where float3 has its digit.
	EXPECT_STREQ(IRDebug::TypeName(VR(0, BaseType_Int)).Str(), "int ");
	EXPECT_STREQ(IRDebug::TypeName(VR(0, BaseType_Float3)).Str(), "float3");
	EXPECT_STREQ(IRDebug::TypeName(VR(0, BaseType_Class)).Str(), "pointer");
	EXPECT_STREQ(IRDebug::TypeName(CRegID()).Str(), "void");
	// Only the type field is all ones here and the index is 0, so the type field alone is enough
	// to give "void".
	EXPECT_STREQ(IRDebug::TypeName(CRegID(u64(0x3F) << 24)).Str(), "void");

	// Equal lanes fold into one value, as in float4(1.0). Modes 1 and 2 print a third with three
	// and six decimals. Integers turn to hexadecimal somewhere above 16384, so 20000 appears as
	// 0x4E20 while -3 stays decimal. A bool lane reads true when all bits are set and false when
	// it is zero; 5 is neither and is shown as a number. The last two rows fix the results for a
	// type without a constant text and for an unknown type number.
	const struct { SCompilerIRConstant entry; s32 type; u32 mode; const char *text; }	cases[] =
	{
		{ Entry({ Bits(1.0f) }), BaseType_Float4, 0, "float4(1.0)" },
		{ Entry({ Bits(1.0f), Bits(2.0f), Bits(3.0f) }), BaseType_Float3, 2, "float3(1.0, 2.0, 3.0)" },
		{ Entry({ Bits(0.3333333f) }), BaseType_Float, 1, "0.333" },
		{ Entry({ Bits(0.3333333f) }), BaseType_Float, 2, "0.333333" },
		{ Entry({ 20000 }), BaseType_Int, 0, "0x4E20" },
		{ Entry({ 16384 }), BaseType_Int, 0, "16384" },
		{ Entry({ u32(-3), 20000 }), BaseType_Int2, 0, "int2(-3,0x4E20)" },
		{ Entry({ 0xFFFFFFFFu, 0 }), BaseType_Bool2, 0, "bool2(true,false)" },
		{ Entry({ 5 }), BaseType_Bool, 0, "0x5" },
		{ Entry({ 5 }), BaseType_UInt, 0, "" },
		{ Entry({ 5 }), 40, 0, "0" },
	};
	for (const auto &c : cases)
		EXPECT_STREQ(IRDebug::ConstantText(c.entry, c.type, c.mode).Str(), c.text) << c.text;
}

TEST_F(IRListing, InstructionTexts)
{
	PCompilerIR	ir = BuildAllOpsModule();
	PFunction	fn = CFunction::Create();
	const CRegID	c0 = CRegID::Make(0, RegClass_Constant, BaseType_Float);
	SOp_Generic	&swz = Append(*fn, Opcode_VectorSwizzler, VR(1, BaseType_Float3), { VR(0, BaseType_Float4) });
	// Lane code 1 prints as x and code 5 as a literal 0, so 1, 1, 5 becomes ".xx0".
	swz.m_LaneCount = 3;
	swz.m_Lanes[0] = 1;
	swz.m_Lanes[1] = 1;
	swz.m_Lanes[2] = 5;
	// The printed callee comes from m_NameWord, and cr0 appears as its value because constants are
	// resolved against the module.
	Append(*fn, Opcode_FunctionCall, CRegID(), { VR(2, BaseType_Float), c0 }, 1).m_NameWord = CStringId("emit").Id();
	Append(*fn, Opcode_Integrate, VR(3, BaseType_Float), { VR(2, BaseType_Float) });
	// The sub-op packs three numbers, 1 from bit 24, 3 from bit 8 and 2 from bit 0, and the text
	// spells them out as three words.
	Append(*fn, Opcode_StaticTest, VR(4, BaseType_Bool), { VR(2, BaseType_Float) }, (1u << 24) | (3u << 8) | 2);
	Append(*fn, Opcode_PartialDerivative, VR(5, BaseType_Float), { VR(2, BaseType_Float) }, 257);
	Append(*fn, Opcode_Reinterpret, VR(6, BaseType_Quaternion), { VR(0, BaseType_Float4) });
	Append(*fn, Opcode_MathOp, VR(7, BaseType_Int), { VR(8, BaseType_Int) }, SOp_MathOp::Not);
	Append(*fn, 90, CRegID(), {});
	// The module has no external 99, and the result is an empty text rather than a partial line.
	Append(*fn, Opcode_LoadExternal, VR(9, BaseType_Float), {}).m_ExternalIndex = 99;
	const char	*const expected[] =
	{
		"float3  vr1 = vr0.xx0;",
		"emit(vr2, 0.5);",
		"float   vr3 = integ(vr2) // Integrate, intermediate stage",
		"bool    vr4 = stcmp(vr2, execFreq, medium, lt); // StaticTest, intermediate stage",
		"float   vr5 = dxdt(vr2); // PartialDerivative, intermediate stage",
		"quaternion  vr6 = asorientation(vr0);",
		"int     vr7 = ~vr8;",
		"// Unknown IR instruction (l.7):  90",
		"",
	};
	for (u32 pos = 0; pos < fn->Count(); ++pos)
		EXPECT_STREQ(IRDebug::InstructionText(ir.Get(), fn->At(pos), true, nullptr, 0).Str(), expected[pos]) << pos;
	// Positions of the registers and operands in the text.
	TArray<IRDebug::SPositionRecord>	positions;
	const CString	call = IRDebug::InstructionText(ir.Get(), fn->At(1), true, &positions, 0);
	// The call has no result register, so the two records are its operands. Start is the first
	// character and End is one past the last; a constant's record covers the printed value, not
	// its register name.
	ASSERT_EQ(positions.Count(), 2u);
	EXPECT_EQ(positions[0].m_Value, VR(2, BaseType_Float).Word());
	EXPECT_EQ(std::string(call.Str() + positions[0].m_Start, positions[0].m_End - positions[0].m_Start), "vr2");
	EXPECT_EQ(std::string(call.Str() + positions[1].m_Start, positions[1].m_End - positions[1].m_Start), "0.5");
	// Emptied so that the count below belongs to the swizzle alone.
	positions.Clear();
	const CString	swzText = IRDebug::InstructionText(ir.Get(), fn->At(0), true, &positions, 0);
	ASSERT_EQ(positions.Count(), 2u);
	EXPECT_EQ(std::string(swzText.Str() + positions[0].m_Start, 3), "vr1");
	// "float3" with its two blanks takes 8 characters and "vr1 = " another 6, which puts vr0 at
	// 14.
	EXPECT_EQ(positions[1].m_Start, 14u);
	EXPECT_STREQ(IRDebug::OperandText(ir.Get(), c0, false, 0).Str(), "cr0");
	// The module has two constants, so cr7 has no value to print and falls back to its name even
	// though values are asked for.
	EXPECT_STREQ(IRDebug::OperandText(ir.Get(), CRegID::Make(7, RegClass_Constant, BaseType_Float), true, 0).Str(), "cr7");
}

TEST_F(IRListing, FunctionListingColumnsAndLocations)
{
	PCompilerIR	ir = BuildAllOpsModule();
	PFunction	fn = CFunction::Create();
	fn->SetSignature(CStringId("tiny"), 0);
	fn->AddArgument(BaseType_Float, VR(0, BaseType_Float));
	// The listing prints the second number as pin-In and the first as pin-Out.
	SOp_Generic	&a = fn->At(fn->AppendInstruction(Opcode_MathOp, SCompilerLocation::NodeForm(2, 1)));
	a.m_Result = VR(1, BaseType_Float);
	a.m_SubOp = SOp_MathOp::Mul;
	a.AppendOperand(VR(0, BaseType_Float));
	a.AppendOperand(CRegID::Make(1, RegClass_Constant, BaseType_Float));
	// The dependency is not an operand: it shows up only in the trailing comment, as "dep = vr0".
	a.m_Dependency = VR(0, BaseType_Float);
	SOp_Generic	&b = fn->At(fn->AppendInstruction(Opcode_StoreToExternal, SCompilerLocation::TextForm(4, 3, 1, true)));
	b.m_ExternalIndex = 1;
	b.AppendOperand(VR(1, BaseType_Float));
	CString	text;
	ASSERT_TRUE(IRDebug::FunctionListing(ir.Get(), fn.Get(), text));
	// How %p prints a null pointer depends on the C library, so the expected text is built with
	// the same format at run time.
	const std::string	nil = CString::Format("%p", static_cast<void*>(nullptr)).Str();
	// The header line has 31 characters, 33 with its line break and brace, against 28 for the
	// longer instruction line, so the header decides where the comments start.
	const std::string	expected =
		"function void   tiny(float vr0)\n{\n"
		// The header's "\n{" counts in the longest left text: the column is 36.
		"    float   vr1 = vr0 * 2.0;        // @0000:           parent node: " + nil + " pin-In:  1, pin-Out:  2 dep = vr0\n"
		"    out = vr1;                      // @0001: Line:  3, parent node: " + nil + " DIRECT USER INPUT\n"
		"}\n";
	EXPECT_EQ(text.Str(), expected);
	EXPECT_FALSE(IRDebug::FunctionListing(nullptr, fn.Get(), text));
	// The variant with OrError turns a failed listing into a fixed comment, so its caller always
	// has a text to show.
	EXPECT_STREQ(IRDebug::FunctionListingOrError(nullptr, ir.Get()).Str(), "// ERROR REGENERATING SCRIPT\n");

	QwTest::CScopedCapture	capture;
	ir->SetFunction(fn);
	IRDebug::DumpFunction(ir.Get());
	const auto	lines = CompilerLines(capture);
	// The whole dump is one log entry, line breaks included, which is why the checks below search
	// inside lines[0].
	ASSERT_EQ(lines.size(), 1u);
	const std::string	head =
		"Compiler IR : dumping function\n==== Function \"tiny\" ====\n// Arglist sub-alloc count: 0\n// Instructions: 2\n"
		"// Opcode   Occurences\n// NOP      0        LD       0        ST       1        DCTZ     0    \n// DUPS     0    ";
	EXPECT_EQ(lines[0].substr(0, head.size()), head);
	// The last opcode row is followed directly by the listing, with no blank line between them.
	EXPECT_NE(lines[0].find("\n// CALL     0    \nfunction void   tiny"), std::string::npos);
}

TEST_F(IRListing, BytecodeListingsOfEveryOpcode)
{
	PCompilerIR	ir = BuildAllOpsModule();
	// From here on the texts come from decoded bytes, no longer from the function.
	ASSERT_TRUE(ir->EncodeBytecode());
	const char	*const source =
		"function void\t__main()\n{\n"
		"\tfloat3\tsr0 = pos;\n"
		"\tint3\tsr1 = int3(sr0);\n"
		"\tint3\tsr2 = asint(sr0);\n"
		"\tfloat3\tsr3 = sr0;\n"
		"\tfloat3\tsr4 = dbg(sr3, 0x00001234);\n"
		"\tfloat4\tsr5 = float4(sr0, 0.5);\n"
		"\tfloat2\tsr6 = sr5.zx;\n"
		"\tfloat4\tsr7 = permute(sr5, sr2);\n"
		"\tfloat3\tsr8 = sr0 + sr3;\n"
		"\tfloat3\tsr9 = -sr8;\n"
		"\tfloat\tsr10 = length(sr9);\n"
		"\tfloat\tsr11 = atan2(sr10, 0.5);\n"
		"\tfloat2\tsr12 = sincos(sr10);\n"
		"\tfloat\tsr13 = clamp(sr10, 0.5, 2.0);\n"
		"\tbool\tsr14 = sr10 < sr11;\n"
		"\tfloat\tsr15 = select(sr10, sr11, sr14);\n"
		"\tfloat4\tsr16 = sampler.sample(sr0);\n"
		"\tfloat\tvr17 = rand();\n"
		"\tout = sr13;\n"
		"}\n";
	EXPECT_STREQ(IRDebug::BytecodeToSourceOrError(ir.Get()).Str(), source);

	TArray<SOpcodeDisasReport>	reports;
	ASSERT_TRUE(IRDebug::DisassembleModule(ir.Get(), reports));
	// Each offset is the previous offset plus the previous size, and 224 + 7 gives the full 231
	// bytes. Length, atan2 and clamp take 10, 14 and 18 bytes, so each further operand costs 4.
	// The meta column follows the result register: 4 for the sr results, 2 for vr17 and 0 for the
	// store, which has no result.
	const struct { u32 offset, size, meta; const char *text; }	disas[] =
	{
		{ 0, 7, 4, "sr0 = load<float3> \"pos\"" },
		{ 7, 9, 4, "sr1 = typecast<float3 -> int3> sr0" },
		{ 16, 9, 4, "sr2 = reinterpret<float3 -> int3> sr0" },
		{ 25, 9, 4, "sr3 = noopt sr0" },
		{ 34, 13, 4, "sr4 = dbg(sr3, 0x00001234)" },
		{ 47, 14, 4, "sr5 = ctor<float4> sr0, cr0" },
		{ 61, 12, 4, "sr6 = swizzle<float4, float2, zx> sr5" },
		{ 73, 13, 4, "sr7 = vperm sr5, sr2" },
		{ 86, 14, 4, "sr8 = add sr0, sr3" },
		{ 100, 14, 4, "sr9 = neg sr8" },
		{ 114, 10, 4, "sr10 = length sr9" },
		{ 124, 14, 4, "sr11 = atan2 sr10, cr0" },
		{ 138, 10, 4, "sr12 = sincos sr10" },
		{ 148, 18, 4, "sr13 = clamp sr10, cr0, cr1" },
		{ 166, 14, 4, "sr14 = cmplt sr10, sr11" },
		{ 180, 17, 4, "sr15 = select sr10, sr11, sr14" },
		{ 197, 16, 4, "call[streamed] Obj(sampler) Ret(sr16) sr0 sample" },
		{ 213, 11, 2, "call Ret(vr17) rand" },
		{ 224, 7, 0, "\"out\" = store<float> sr13" },
	};
	// This has to hold before the loop, which uses the report index to read the table.
	ASSERT_EQ(reports.Count(), u32(sizeof(disas) / sizeof(disas[0])));
	for (u32 i = 0; i < reports.Count(); ++i)
	{
		EXPECT_EQ(reports[i].m_Offset, disas[i].offset) << i;
		EXPECT_EQ(reports[i].m_Size, disas[i].size) << i;
		EXPECT_EQ(reports[i].m_MetaType, disas[i].meta) << i;
		EXPECT_STREQ(reports[i].m_Text.Str(), disas[i].text) << i;
	}

	SBytecodeWalkStats	stats;
	ASSERT_TRUE(IRDebug::BytecodeStatistics(ir->Bytecode(), stats));
	EXPECT_EQ(stats.m_InstructionCount, 19u);
	// The add, neg and cmplt rows above are the three MathOps; the calls below take 16 + 11 = 27
	// bytes.
	EXPECT_EQ(stats.m_Counts[Opcode_MathOp - Opcode_First], 3u);
	EXPECT_EQ(stats.m_Bytes[Opcode_FunctionCall - Opcode_First], 27u);
}

TEST_F(IRListing, BytecodeListingsOfOddStreams)
{
	// A NOP alone regenerates, though no walk accepts it.
	PCompilerIR	ir = CCompilerIR::Create();
	ir->BytecodeArray().PushBack(u8(Opcode_NOP));
	CString	text;
	EXPECT_TRUE(IRDebug::BytecodeToSource(ir.Get(), ir->Bytecode(), text));
	EXPECT_STREQ(text.Str(), "function void\t__main()\n{\n\t// <Opcode_NOP>\n}\n");
	// An empty stream fails and also clears the text left by the listing before it.
	EXPECT_FALSE(IRDebug::BytecodeToSource(ir.Get(), TMemoryView<const u8>(), text));
	EXPECT_STREQ(text.Str(), "");

	// Byte 87 stops every walk.
	ir->BytecodeArray().Clear();
	ir->BytecodeArray().PushBack(u8(87));
	QwTest::CScopedCapture	capture;
	TArray<SOpcodeDisasReport>	reports;
	SBytecodeWalkStats			stats;
	EXPECT_FALSE(IRDebug::BytecodeToSource(ir.Get(), ir->Bytecode(), text));
	EXPECT_FALSE(IRDebug::DisassembleModule(ir.Get(), reports));
	EXPECT_FALSE(IRDebug::BytecodeStatistics(ir->Bytecode(), stats));
	// The header was already written when decoding stopped, so the partial source follows the
	// error comment.
	EXPECT_STREQ(IRDebug::BytecodeToSourceOrError(ir.Get()).Str(), "// ERROR REGENERATING SCRIPT\nfunction void\t__main()\n{\n");
	// The message gives the byte in hexadecimal, and 87 is 0x57. Each of the four calls above logs
	// it once.
	for (const std::string &line : CompilerLines(capture))
		EXPECT_EQ(line, "corrupt IR bytecode @00000 ! (illegal instruction 57)");
	EXPECT_EQ(CompilerLines(capture).size(), 4u);

	// References past the module's tables fail the listings, not the walk.
	ir->BytecodeArray().Clear();
	// Byte 0x43 is the load opcode, the next four are the result register with the low byte first,
	// 0x20200000, and the last two are external index 5. This module has no externals, so the
	// stream is well formed but index 5 leads nowhere.
	const u8	load[7] = { 0x43, 0, 0, 0x20, 0x20, 5, 0 };
	for (u8 b : load)
		ir->BytecodeArray().PushBack(b);
	// Dropping the four earlier entries makes sure that back() below reads a message from the new
	// calls.
	capture->Clear();
	EXPECT_TRUE(IRDebug::BytecodeStatistics(ir->Bytecode(), stats));
	EXPECT_FALSE(IRDebug::BytecodeToSource(ir.Get(), ir->Bytecode(), text));
	EXPECT_FALSE(IRDebug::DisassembleModule(ir.Get(), reports));
	EXPECT_EQ(CompilerLines(capture).back(), "corrupt IR bytecode @00000 ! (could not decode instruction 43)");
}

TEST_F(IRListing, ModuleDumps)
{
	PCompilerIR	ir = BuildAllOpsModule();
	{
		// The inner block ends this capture before the second dump starts its own.
		QwTest::CScopedCapture	capture;
		IRDebug::DumpModule(ir.Get());
		const auto	lines = CompilerLines(capture);
		ASSERT_EQ(lines.size(), 9u);
		EXPECT_EQ(lines[0], "IR:");
		// Two constants of eight 4-byte lanes make the 64 bytes.
		EXPECT_EQ(lines[1], "1 functions, 3 external vars, 64 bytes of raw data storage.");
		EXPECT_EQ(lines[3], "     Index     TypeID                    Name  NID bytes    MetaType Access");
		EXPECT_EQ(lines[7], "Bytecode: 0 bytes");
		EXPECT_EQ(lines[8].substr(0, 36), "Bytecode disassembly: 0 instructions");
	}
	// Encoding drops the function, so the access bits are brought up to date first; the row for
	// "pos" then shows R.
	ir->UpdateExternalsUsage();
	ASSERT_TRUE(ir->EncodeBytecode());
	QwTest::CScopedCapture	capture;
	IRDebug::DumpModule(ir.Get());
	const auto	lines = CompilerLines(capture);
	// The string ids are asked for at run time instead of being written out as numbers.
	const std::string	pos = CString::Format("    @00000 : %08X %23s %4d  %4d %11s     R___", CStringId("float3").Id(), "pos", s32(CStringId("pos").Id()), 12, "Stream").Str();
	EXPECT_EQ(lines[4], pos);
	EXPECT_EQ(lines[7], "Bytecode: 231 bytes");
	// With 16 bytes to a row, the first holds exactly the 7-byte load and the 9-byte typecast.
	EXPECT_EQ(lines[8], "    @0000 : 43 00 00 60 22 00 00 4D 01 00 60 1C 00 00 60 22");
	EXPECT_EQ(lines[22], "    @00E0 : 44 0D 00 60 20 01 00");
	EXPECT_EQ(lines[23].substr(0, 37), "Bytecode disassembly: 19 instructions");
	EXPECT_EQ(lines[24], "    @00000: sr0 = load<float3> \"pos\"");
	EXPECT_EQ(lines[43], "Instruction stats (231 bytes):");
	EXPECT_EQ(lines[44], "Mnemonic |  #occ |   %occ | avg size | %size");
	EXPECT_EQ(lines[45], "     NOP |     0 |   0.0% |      0.0 |   0.0%");
	// 3 of 19 instructions, 42 of 231 bytes.
	EXPECT_EQ(lines[45 + Opcode_MathOp - Opcode_First], "     MOP |     3 |  15.7% |     14.0 |  18.1%");
	// Percentages are cut, not rounded: 2 of 19 is 10.52 and 27 of 231 is 11.68, printed as 10.5
	// and 11.6.
	EXPECT_EQ(lines[45 + Opcode_FunctionCall - Opcode_First], "    CALL |     2 |  10.5% |     13.5 |  11.6%");
	// Opcodes that do not occur get a row too, as the NOP row shows.
	EXPECT_EQ(lines.size(), 45u + Opcode_Count);
}
