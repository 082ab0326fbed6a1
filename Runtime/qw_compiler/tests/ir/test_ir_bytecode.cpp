/*
 * Pins down the byte layout of IR bytecode and the operator and function tables behind it. Small
 * functions and single operations are encoded and compared as hex text, then the module holding
 * every encodable opcode is encoded, walked and decoded back field by field. Error paths are
 * checked through the exact log lines and assertion messages they produce, so rewording a message
 * breaks tests here. Byte layouts are literal too, and a format change has to be made in these
 * strings as well.
 */
#include "ir_test_module.h"

#include "cp_ir_bytecode.h"
#include "cp_log.h"

#include "compiler_test_log.h"

#include "kr_log.h"

#include <gtest/gtest.h>

using namespace QwIRTest;
using namespace QwCompilerTest;

namespace
{
	// Returns the bytes even when the result differs from expectOk, so a failure still shows what
	// was written. The module may be null here because the functions passed in contain no calls.
	std::string	Encoded(const CCompilerIR *ir, CFunction &fn, bool expectOk = true)
	{
		TArray<u8>	bytes;
		EXPECT_EQ(CFunctionCoder::Encode(ir, &fn, bytes), expectOk);
		return Hex(bytes.View());
	}


	class IRBytecode : public QwCompilerTest::CCompilerLogTest {};
}

TEST_F(IRBytecode, InstructionLayouts)
{
	PFunction	fn = CFunction::Create();
	Append(*fn, Opcode_LoadExternal, CRegID::Make(2, RegClass_Normal, BaseType_Float), {}).m_ExternalIndex = 3;
	// Opcode 43, then the register word, then external 3 as 16 bits, low byte first. In the
	// register word 02 00 is the index, the next byte holds the class (20 normal, 60 stream, 40
	// instance) and the last the type (20 float, 23 float4).
	EXPECT_EQ(Encoded(nullptr, *fn), "43 02 00 20 20 03 00");

	fn->Clear();
	// Neg takes one operand, so register 7 is dropped. Its slot is filled with FF, which keeps the
	// instruction at 14 bytes whatever the operator.
	Append(*fn, Opcode_MathOp, VR(1, BaseType_Float), { VR(0, BaseType_Float), VR(7, BaseType_Float) }, SOp_MathOp::Neg);
	EXPECT_EQ(Encoded(nullptr, *fn), "51 05 01 00 20 20 00 00 20 20 FF FF FF FF");	// one operand: none written

	fn->Clear();
	// The opcode asked for is the two-argument one, yet 52 is written and register 5 is left out,
	// because sincos has one argument.
	Append(*fn, Opcode_MathFunc2, VR(1, BaseType_Float2), { VR(0, BaseType_Float), VR(5, BaseType_Float) }, SOp_MathFunc::SinCos);
	EXPECT_EQ(Encoded(nullptr, *fn), "52 07 01 00 20 21 00 00 20 20");				// the descriptor picks 82

	fn->Clear();
	SOp_Generic	&swz = Append(*fn, Opcode_VectorSwizzler, VR(1, BaseType_Float2), { VR(0, BaseType_Float4) });
	swz.m_LaneCount = 2;
	swz.m_Lanes[0] = 3;
	swz.m_Lanes[1] = 1;
	// The lane selection takes the three bytes after the opcode; the result and source words
	// follow.
	EXPECT_EQ(Encoded(nullptr, *fn), "4F 08 02 00 01 00 20 21 00 00 20 23");

	// The module supplies the declared functions that the calls refer to; its own function is not
	// the one encoded here.
	PCompilerIR	ir = BuildAllOpsModule();
	fn->Clear();
	SOp_Generic	&call = Append(*fn, Opcode_FunctionCall, SR(4, BaseType_Float4), { SR(0, BaseType_Float3), VR(1, BaseType_Float), CRegID() }, 0);
	call.m_ExternalIndex = 2;
	call.m_Streamed = 1;
	Append(*fn, Opcode_FunctionCall, CRegID(), {}, 1);
	TArray<u8>	bytes;
	ASSERT_TRUE(CFunctionCoder::Encode(ir.Get(), fn.Get(), bytes));
	// A call is an 11-byte header plus five bytes per argument: 11 + 3 * 5 = 26, then 11 for the
	// call without arguments.
	ASSERT_EQ(bytes.Count(), 26u + 11u);
	// flags streamed, object 2, function 0, three arguments, result; then the
	// arguments: declared stream-accepting (bit 0) and varying (bit 1).
	EXPECT_EQ(Hex(bytes.View(), 0, 11), "56 02 02 00 00 00 03 04 00 60 23");
	// "sample" declares a single argument, so the two extra ones get flag byte 00. The invalid
	// register is written as FF FF FF FF.
	EXPECT_EQ(Hex(bytes.View(), 11, 15), "03 00 00 60 22 00 01 00 20 20 00 FF FF FF FF");
	// No object and no result are both written as all FF; the function index is 1 and the argument
	// count 0.
	EXPECT_EQ(Hex(bytes.View(), 26), "56 00 FF FF 01 00 00 FF FF FF FF");
}

TEST_F(IRBytecode, EncodersUnderTheVMNames)
{
	u8	out[32];
	SOp_TypeConverter	cvt{ VR(1, BaseType_Int), VR(2, BaseType_Float) };
	// One opcode byte and two register words. Permute below has three words, 13 bytes, and select
	// four, 17 bytes.
	ASSERT_EQ(EncodeTypeConverter(out, cvt), 9u);
	EXPECT_EQ(Hex(TMemoryView<const u8>(out, 9)), "4D 01 00 20 1A 02 00 20 20");
	SOp_VectorPermute	perm{ VR(1, BaseType_Float4), VR(2, BaseType_Float4), VR(3, BaseType_Int4) };
	ASSERT_EQ(EncodeVectorPermute(out, perm), 13u);
	EXPECT_EQ(out[0], 80);
	SOp_Select	sel{ VR(1, BaseType_Float), VR(2, BaseType_Float), VR(3, BaseType_Float), VR(4, BaseType_Bool) };
	ASSERT_EQ(EncodeSelect(out, sel), 17u);
	// The last word is the condition: register 4, type 02 for bool.
	EXPECT_EQ(Hex(TMemoryView<const u8>(out + 13, 4)), "04 00 20 02");
	SOp_StoreToExternal	st{ 0xFFFFFFFFu, VR(6, BaseType_Float) };
	ASSERT_EQ(EncodeStoreToExternal(out, st), 7u);
	// The register comes before the external, and the 32-bit index is cut to its low 16 bits.
	EXPECT_EQ(Hex(TMemoryView<const u8>(out, 7)), "44 06 00 20 20 FF FF");
	SOp_StoreToExternal	back;
	SOp_StoreToExternal::DecodeBytecode(out, back);
	EXPECT_EQ(back.m_External, kInvalidIndex);		// ext16 reads back sign-extended
	SOp_MathFunc3	f3{ SOp_MathFunc3::Within, VR(1, BaseType_Float), { VR(2, BaseType_Float), VR(3, BaseType_Float), VR(4, BaseType_Float) } };
	// Opcode, function code and four register words: 1 + 1 + 16.
	ASSERT_EQ(SOp_MathFunc3::EncodeBytecode(out, f3), 18u);
	EXPECT_EQ(Hex(TMemoryView<const u8>(out, 2)), "54 02");
	SOp_MathFunc	dot{ SOp_MathFunc::Dot, VR(1, BaseType_Float), { VR(2, BaseType_Float3), VR(3, BaseType_Float3) } };
	EXPECT_EQ(SOp_MathFunc::EncodeBytecode(out, dot), 14u);
	SCallArgument	arg{ CRegID::Make(9, RegClass_Instance, BaseType_Float), true };
	ASSERT_EQ(EncodeCallArgument(out, arg), 5u);
	// Bit 1 is set for an instance register too, not only for a stream one.
	EXPECT_EQ(Hex(TMemoryView<const u8>(out, 5)), "03 09 00 40 20");
	bool	flag = false;
	CRegID	reg;
	EXPECT_EQ(DecodeExternalRef(out, flag, reg), 5u);
	EXPECT_TRUE(flag);
	EXPECT_EQ(reg, arg.m_Register);
	// The flag is still true from the decode above, so this also shows that the decoder clears it.
	const u8	none[5] = { 0, 0xFF, 0xFF, 0xFF, 0xFF };
	DecodeExternalRef(none, flag, reg);
	EXPECT_FALSE(flag);
	EXPECT_FALSE(reg.Valid());
}

TEST_F(IRBytecode, EveryEncodableOpcodeDecodesBackEqual)
{
	PCompilerIR	ir = BuildAllOpsModule();
	const CFunction	&fn = *ir->Function();
	TArray<u8>	bytes;
	ASSERT_TRUE(CFunctionCoder::Encode(ir.Get(), &fn, bytes));
	SBytecodeWalkStats	stats;
	ASSERT_TRUE(WalkBytecode(bytes.View(), &stats));
	EXPECT_EQ(stats.m_InstructionCount, fn.Count() - 1);	// the NOP writes nothing
	// An encodable opcode in this range that BuildAllOpsModule does not use fails here, so a new
	// one must be added there too.
	for (u32 op = Opcode_LoadExternal; op <= Opcode_FunctionCall; ++op)
	{
		if (!IsIntermediateOpcode(op))
		{
			EXPECT_NE(stats.m_Counts[op - Opcode_First], 0u) << op;
		}
	}

	u32	offset = 0;
	// Reused for all instructions on purpose: after the swizzle has set two lanes, the permute
	// that follows must come back without them.
	SOp_Generic	decoded;
	for (u32 pos = 0; pos < fn.Count(); ++pos)
	{
		const SOp_Generic	&src = fn.At(pos);
		// No bytes were written for it, so the offset must stay where it is while the position
		// moves on.
		if (src.m_Opcode == Opcode_NOP)
			continue;
		const u32	size = DecodeToGeneric(bytes.Data() + offset, decoded);
		// Stops the test at once, since with size 0 the offset would not advance and each later
		// comparison would read the wrong instruction.
		ASSERT_NE(size, 0u) << pos;
		EXPECT_EQ(size, CheckedInstructionSize(bytes.Data() + offset, bytes.Count() - offset));
		EXPECT_EQ(decoded.m_Opcode, src.m_Opcode) << pos;
		EXPECT_EQ(decoded.m_Result, src.m_Result) << pos;
		EXPECT_EQ(decoded.m_ExternalIndex, src.m_ExternalIndex) << pos;
		EXPECT_EQ(decoded.m_SubOp, src.m_SubOp) << pos;
		EXPECT_EQ(decoded.m_LaneCount, src.m_LaneCount) << pos;
		for (u32 l = 0; l < 4; ++l)
			EXPECT_EQ(decoded.m_Lanes[l], src.m_Lanes[l]) << pos;
		EXPECT_EQ(decoded.m_Streamed, src.m_Streamed) << pos;
		ASSERT_EQ(decoded.OperandCount(), src.OperandCount()) << pos;
		for (u32 k = 0; k < src.OperandCount(); ++k)
			EXPECT_EQ(decoded.m_Operands[k], src.m_Operands[k]) << pos << ":" << k;
		EXPECT_TRUE(decoded.SameShape(src)) << pos;
		offset += size;
	}
	// Nothing may be left over after the last instruction.
	EXPECT_EQ(offset, bytes.Count());

	// Bytecode back to a function is not supported, and says so.
	CScopedAssertCount	asserts;
	EXPECT_FALSE(Compiler::IR::CFunctionCoder::Decode(ir.Get(), bytes.View(), nullptr));
	EXPECT_EQ(asserts.Count(), 1u);
	EXPECT_EQ(asserts.LastMessage(), "<Not implemented>");
	const u8	nop = Opcode_NOP;
	// Entry 0 of the size table is only a guard: calling it raises an assertion and answers 0.
	EXPECT_EQ(kOpcodeSizes[0](&nop), 0u);
	EXPECT_EQ(asserts.LastMessage(), "Control point shouldn't be reached.");
}

TEST_F(IRBytecode, UnencodableInstructionsAreReportedAndSkipped)
{
	PFunction	fn = CFunction::Create();
	fn->SetSignature(CStringId("stage"), 0);
	Append(*fn, Opcode_NOP, CRegID(), {});
	TArray<u8>	bytes;
	// A function holding only a NOP encodes successfully to nothing, while a null function is a
	// failure.
	EXPECT_TRUE(CFunctionCoder::Encode(nullptr, fn.Get(), bytes));
	EXPECT_EQ(bytes.Count(), 0u);
	EXPECT_FALSE(CFunctionCoder::Encode(nullptr, nullptr, bytes));

	Append(*fn, Opcode_Integrate, VR(1, BaseType_Float), { VR(0, BaseType_Float) });
	Append(*fn, Opcode_DisableOpts, VR(2, BaseType_Float), { VR(1, BaseType_Float) });
	fn->At(fn->AppendInstruction(Opcode_Integrate, SCompilerLocation::NodeForm(1, 2))).m_Result = VR(3, BaseType_Float);
	QwTest::CScopedCapture	capture;
	EXPECT_FALSE(CFunctionCoder::Encode(nullptr, fn.Get(), bytes));
	// One opcode byte and two register words. A failing instruction does not stop the loop, but it
	// makes the whole result false.
	EXPECT_EQ(bytes.Count(), 9u);			// the noopt is still written
	const auto	lines = CompilerLines(capture);
	ASSERT_EQ(lines.size(), 3u);
	EXPECT_EQ(lines[0], "CFunctionCoder::Encode : Unknown IR instruction (l.1):  73 @ 1/4");
	EXPECT_EQ(lines[1], "CFunctionCoder::Encode : Unknown IR instruction (l.0):  73 @ 3/4");
	EXPECT_EQ(lines[2], "CFunctionCoder::Encode : Failed encoding 2/4 instructions (function \"stage\")");
}

TEST_F(IRBytecode, WalkStopsOnCorruptStreams)
{
	// The message gives the offset of the instruction that failed, not of the missing byte: a load
	// takes 7 bytes, so the cut one after it is reported at 00007. The last case announces two
	// arguments, which need ten bytes after the header, but holds five.
	const struct { std::vector<u8> bytes; const char *message; }	cases[] =
	{
		{ { 0x41 }, "corrupt IR bytecode @00000 ! (illegal instruction 41)" },
		{ { 0x57 }, "corrupt IR bytecode @00000 ! (illegal instruction 57)" },
		{ { 0x42 }, "corrupt IR bytecode @00000 ! (could not decode instruction 42)" },
		{ { 0x45, 0, 0, 0 }, "corrupt IR bytecode @00000 ! (could not decode instruction 45)" },
		// A valid load, then a truncated one.
		{ { 0x43, 2, 0, 0x20, 0x20, 3, 0, 0x43, 1 }, "corrupt IR bytecode @00007 ! (could not decode instruction 43)" },
		// A register word whose type field is past "quaternion".
		{ { 0x43, 2, 0, 0x20, 0x26, 3, 0 }, "corrupt IR bytecode @00000 ! (could not decode instruction 43)" },
		// Operator 19, function 59, five constructor sources, a call cut in its arguments.
		{ { 0x51, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "corrupt IR bytecode @00000 ! (could not decode instruction 51)" },
		{ { 0x52, 59, 0, 0, 0, 0, 0, 0, 0, 0 }, "corrupt IR bytecode @00000 ! (could not decode instruction 52)" },
		{ { 0x4E, 4 }, "corrupt IR bytecode @00000 ! (could not decode instruction 4E)" },
		{ { 0x56, 0, 0xFF, 0xFF, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 0, 0 }, "corrupt IR bytecode @00000 ! (could not decode instruction 56)" },
	};
	for (const auto &c : cases)
	{
		QwTest::CScopedCapture	capture;
		EXPECT_FALSE(WalkBytecode(TMemoryView<const u8>(c.bytes.data(), u32(c.bytes.size()))));
		const auto	lines = CompilerLines(capture);
		// Exactly one line: the walk reports the first bad instruction and stops. The check must
		// be fatal because the next line indexes the list.
		ASSERT_EQ(lines.size(), 1u);
		EXPECT_EQ(lines[0], c.message);
		EXPECT_EQ(capture->Messages().back().m_Level, LogLevel_Error);
	}

	// Every truncation of a valid stream fails cleanly.
	PCompilerIR	ir = BuildAllOpsModule();
	TArray<u8>	bytes;
	ASSERT_TRUE(CFunctionCoder::Encode(ir.Get(), ir->Function().Get(), bytes));
	u32	failures = 0;
	for (u32 cut = 1; cut < bytes.Count(); ++cut)
	{
		// The prefix gets its own buffer, so a read past the cut leaves the allocation instead of
		// quietly finding the rest of the stream.
		std::vector<u8>	prefix(bytes.Data(), bytes.Data() + cut);
		QwTest::CScopedCapture	capture;
		failures += WalkBytecode(TMemoryView<const u8>(prefix.data(), cut)) ? 0 : 1;
	}
	// A cut that falls exactly between two instructions leaves a shorter but valid stream, so not
	// every cut can fail.
	EXPECT_GT(failures, bytes.Count() / 2);
}

TEST_F(IRBytecode, OpTables)
{
	const SOp_MathFunc::SFuncDesc	*sincos = SOp_MathFunc::GetFuncDesc(SOp_MathFunc::SinCos);
	EXPECT_STREQ(sincos->m_Name, "sincos");
	EXPECT_EQ(sincos->m_ArgCount, 1u);
	EXPECT_EQ(sincos->m_Flags, 0x20u);
	EXPECT_STREQ(SOp_MathFunc::GetFuncDesc(8)->m_Name, "tan");
	EXPECT_STREQ(SOp_MathFunc::GetFuncDesc(41)->m_Name, "fast_tan");
	EXPECT_STREQ(SOp_MathFunc::GetFuncDesc(40)->m_Name, "fast_sincos");
	// These take codes 55 to 58, the end of the table, which is why 59 is rejected in the corrupt
	// stream test. Of the four, only hmin and hmax carry flag 0x10.
	const char	*const tail[4] = { "isfinite", "isinf", "hmin", "hmax" };
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_STREQ(SOp_MathFunc::GetFuncDesc(55 + i)->m_Name, tail[i]);
		EXPECT_EQ((SOp_MathFunc::GetFuncDesc(55 + i)->m_Flags & 0x10) != 0, i >= 2);
	}
	EXPECT_EQ(SOp_MathFunc::OpcodeFor(SOp_MathFunc::Atan2), u32(Opcode_MathFunc2));
	EXPECT_EQ(SOp_MathFunc::OpcodeFor(SOp_MathFunc::FastSinCos), u32(Opcode_MathFunc1));
	// Front-end rows: pow and fast_pow stand where the sincos pair has codes.
	EXPECT_STREQ(SOp_MathFunc::FrontEndRow(28)->m_Name, "pow");
	EXPECT_EQ(SOp_MathFunc::CodeOfFrontEndRow(28), SOp_MathFunc::kNoCode);
	EXPECT_STREQ(SOp_MathFunc::FrontEndRow(50)->m_Name, "fast_pow");
	EXPECT_EQ(SOp_MathFunc::CodeOfFrontEndRow(50), SOp_MathFunc::kNoCode);
	// Rows and codes are two separate numberings, so they are matched by name. The sincos pair has
	// codes but no row, just as the two pow rows have no code.
	for (u32 code = 0; code < SOp_MathFunc::Count; ++code)
	{
		const u32	row = SOp_MathFunc::FrontEndRowOfCode(code);
		if (code == SOp_MathFunc::SinCos || code == SOp_MathFunc::FastSinCos)
			EXPECT_EQ(row, kInvalidIndex);
		else
			EXPECT_STREQ(SOp_MathFunc::FrontEndRow(row)->m_Name, SOp_MathFunc::GetFuncDesc(code)->m_Name);
	}

	// Mirroring is for swapped operands, a < b being b > a; negating is for the opposite result, a
	// >= b.
	EXPECT_EQ(SOp_MathOp::Mirrored(SOp_MathOp::CmpLt), u32(SOp_MathOp::CmpGt));
	bool	isComparison = false;
	EXPECT_EQ(SOp_MathOp::Negated(SOp_MathOp::CmpLt, &isComparison), u32(SOp_MathOp::CmpGe));
	EXPECT_TRUE(isComparison);
	// An operator without a mirror comes back unchanged. That does not mean its operands may be
	// swapped: the loop below expects Sub to be marked as not commutative.
	EXPECT_EQ(SOp_MathOp::Mirrored(SOp_MathOp::Sub), u32(SOp_MathOp::Sub));
	// Goes through the whole table, so a new operator must either carry Prop_NotCommutative or be
	// added to this list.
	for (u32 op = 0; op < SOp_MathOp::Count; ++op)
	{
		const bool	commutative = op == SOp_MathOp::Add || op == SOp_MathOp::Mul || op == SOp_MathOp::And || op == SOp_MathOp::Or ||
								  op == SOp_MathOp::Xor || op == SOp_MathOp::CmpEq || op == SOp_MathOp::CmpNe;
		EXPECT_EQ((SOp_MathOp::Row(op).m_Properties & SOp_MathOp::Prop_NotCommutative) == 0, commutative) << op;
	}
	EXPECT_STREQ(SOp_MathOp::Row(SOp_MathOp::Or).m_Text, " | ");
	EXPECT_STREQ(SOp_MathFunc3::FuncName(2), "within");
}
