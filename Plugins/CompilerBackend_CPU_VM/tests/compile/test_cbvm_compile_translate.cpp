// Translation of IR bytecode into descriptors.
#include "compile_fixture.h"

#include "qw_test_env.h"

using namespace QwCBVMCompileTest;

namespace
{
	class CBVMTranslate : public QwCBVMTest::CVMTest {};

	// Gathers encoded instructions back to back into one stream. Each builder method returns the
	// object, so a test can chain calls in the order the decoder will meet them.
	struct SBytes
	{
		std::vector<u8>	m_Bytes;

		template<typename T>
		SBytes	&Put(const T &op)
		{
			// EncodeBytecode writes here unchecked by this helper and returns the length used, so
			// an op put through it must encode to at most 64 bytes.
			u8	buffer[64];
			const u32	n = T::EncodeBytecode(buffer, op);
			m_Bytes.insert(m_Bytes.end(), buffer, buffer + n);
			return *this;
		}
		SBytes	&Nop() { m_Bytes.push_back(u8(Opcode_NOP)); return *this; }
		// Writes the call op, then one 5-byte record per argument, which is where the decoder
		// expects them. Argument i uses register i + 1 because register 0 holds the result; with
		// 16 arguments, operand 15 is therefore register 16.
		SBytes	&Call(u32 args)
		{
			SOp_FunctionCall	call;
			call.m_ArgCount = args;
			call.m_FunctionIndex = 0;
			call.m_Result = VR(0, BaseType_Float);
			Put(call);
			for (u32 i = 0; i < args; ++i)
			{
				u8	buffer[5];
				EncodeCallArgument(buffer, SCallArgument{ VR(i + 1, BaseType_Float), false });
				m_Bytes.insert(m_Bytes.end(), buffer, buffer + 5);
			}
			return *this;
		}
		// The view points into m_Bytes, so appending to the stream afterwards can leave it
		// dangling.
		TMemoryView<const u8>	View() const { return TMemoryView<const u8>(m_Bytes.data(), u32(m_Bytes.size())); }
	};

	SOp_LoadExternal	LoadOp(u32 reg, u32 ext) { SOp_LoadExternal op; op.m_External = ext; op.m_Result = VR(reg, BaseType_Float); return op; }
	// With an arity other than 2 the right register stays a default CRegID, which the decoder does
	// not count as an operand.
	SOp_MathOp	MathOp(u32 op, u32 arity = 2)
	{
		SOp_MathOp	m;
		m.m_Op = op;
		m.m_Result = VR(2, BaseType_Int);
		m.m_Left = VR(0, BaseType_Int);
		m.m_Right = arity == 2 ? VR(1, BaseType_Int) : CRegID();
		return m;
	}
}

TEST_F(CBVMTranslate, NopAndDebugGiveNoDescriptorsButCountAsInstructions)
{
	SOp_Debug	debug;
	debug.m_Result = VR(0, BaseType_Float);
	debug.m_Source = VR(1, BaseType_Float);
	SBytes	onlySkipped;
	onlySkipped.Nop().Put(debug).Nop();
	CBVM::TDescArray	descs;
	// A stream of skipped instructions is a success with an empty result, not a failure.
	EXPECT_TRUE(CBVM::DecodeIRBytecodeToGeneric(onlySkipped.View(), descs));
	EXPECT_EQ(descs.Count(), 0u);

	SBytes	code;
	// Instruction indices here are Nop 0, Nop 1, load 2, debug 3, add 4. The two descriptors must
	// carry 2 and 4, so skipped instructions still advance the index.
	code.Nop().Nop().Put(LoadOp(0, 3)).Put(debug).Put(MathOp(SOp_MathOp::Add));
	ASSERT_TRUE(CBVM::DecodeIRBytecodeToGeneric(code.View(), descs));
	ASSERT_EQ(descs.Count(), 2u);
	EXPECT_EQ(descs[0].m_MetaOp, u32(CBVM::MetaOp_Load));
	EXPECT_EQ(descs[0].m_IRIndex, 2u);
	EXPECT_EQ(descs[0].m_Op.m_ExternalIndex, 3u);
	EXPECT_EQ(descs[0].m_Op.m_Result, VR(0, BaseType_Float));
	EXPECT_EQ(descs[1].m_IRIndex, 4u);

	// A null view is refused, while a zero-length view with a real pointer decodes to nothing and
	// succeeds.
	EXPECT_FALSE(CBVM::DecodeIRBytecodeToGeneric(TMemoryView<const u8>(), descs));
	EXPECT_TRUE(CBVM::DecodeIRBytecodeToGeneric(TMemoryView<const u8>(code.m_Bytes.data(), 0), descs));
}

TEST_F(CBVMTranslate, MathOpsPickTheirMetaOpByOperator)
{
	// Add, Sub, Mul and Div have meta ops of their own. The other operators listed share
	// MetaOp_MathOp, so m_SubOp has to keep the operator to tell them apart.
	const struct { u32 m_Op; u32 m_Arity; u32 m_MetaOp; } kCases[] =
	{
		{ SOp_MathOp::Add, 2, CBVM::MetaOp_Add }, { SOp_MathOp::Sub, 2, CBVM::MetaOp_Sub },
		{ SOp_MathOp::Mul, 2, CBVM::MetaOp_Mul }, { SOp_MathOp::Div, 2, CBVM::MetaOp_Div },
		{ SOp_MathOp::Mod, 2, CBVM::MetaOp_MathOp }, { SOp_MathOp::Neg, 1, CBVM::MetaOp_MathOp },
		{ SOp_MathOp::CmpNe, 2, CBVM::MetaOp_MathOp },
	};
	for (const auto &c : kCases)
	{
		SBytes	code;
		code.Put(MathOp(c.m_Op, c.m_Arity));
		CBVM::TDescArray	descs;
		ASSERT_TRUE(CBVM::DecodeIRBytecodeToGeneric(code.View(), descs));
		ASSERT_EQ(descs.Count(), 1u);
		EXPECT_EQ(descs[0].m_MetaOp, c.m_MetaOp) << c.m_Op;
		EXPECT_EQ(descs[0].m_Op.m_SubOp, c.m_Op);
		EXPECT_EQ(descs[0].OperandCount(), c.m_Arity);
	}
}

TEST_F(CBVMTranslate, PseudoOpsAndEveryOtherOpcodeGetTheirMetaOp)
{
	const PCompilerIR	ir = QwIRTest::BuildAllOpsModule();
	TArray<u8>			bytes;
	ASSERT_TRUE(CFunctionCoder::Encode(ir.Get(), ir->Function().Get(), bytes));
	CBVM::TDescArray	descs;
	ASSERT_TRUE(CBVM::DecodeIRBytecodeToGeneric(bytes.View(), descs));
	// One entry per descriptor, in stream order. An entry of kMetaOp_None is still a descriptor
	// with its opcode kept, as index 2 shows for Reinterpret, unlike a Nop, which leaves no entry.
	const std::vector<u32>	expected =
	{
		CBVM::MetaOp_Load, CBVM::MetaOp_Convert, CBVM::kMetaOp_None, CBVM::kMetaOp_None, CBVM::MetaOp_VectorConstructor,
		CBVM::MetaOp_Swizzle, CBVM::MetaOp_Permute, CBVM::MetaOp_Add, CBVM::MetaOp_MathOp, CBVM::MetaOp_Function1,
		CBVM::MetaOp_Function2, CBVM::MetaOp_Function1, CBVM::MetaOp_Function3, CBVM::MetaOp_MathOp, CBVM::MetaOp_Select,
		CBVM::MetaOp_Call, CBVM::MetaOp_Call, CBVM::MetaOp_Store,
	};
	EXPECT_EQ(MetaOps(descs), expected);
	EXPECT_EQ(descs[2].m_Op.m_Opcode, u32(Opcode_Reinterpret));
	// Index 15 is the first of the two calls.
	EXPECT_EQ(descs[15].OperandCount(), 1u);
	EXPECT_EQ(descs[15].m_Op.m_ExternalIndex, 2u);
	EXPECT_EQ(descs[15].m_Op.m_Streamed, 1u);
}

TEST_F(CBVMTranslate, CallsTakeSixteenArgumentsAtMost)
{
	SBytes	sixteen;
	sixteen.Call(16);
	CBVM::TDescArray	descs;
	{
		QwIRTest::CScopedAssertCount	asserts;
		ASSERT_TRUE(CBVM::DecodeIRBytecodeToGeneric(sixteen.View(), descs));
		EXPECT_EQ(asserts.Count(), 0u);
	}
	ASSERT_EQ(descs.Count(), 1u);
	ASSERT_EQ(descs[0].OperandCount(), 16u);
	EXPECT_EQ(descs[0].m_Op.m_Operands[15], VR(16, BaseType_Float));

	// IR bytecode comes from outside: more arguments are refused with an
	// error, without an assertion.
	SBytes	seventeen;
	seventeen.Call(17);
	CBVM::TDescArray	more;
	QwIRTest::CScopedAssertCount	asserts;
	QwTest::CScopedCapture			capture;
	EXPECT_FALSE(CBVM::DecodeIRBytecodeToGeneric(seventeen.View(), more));
	EXPECT_EQ(asserts.Count(), 0u);
	// The refused call leaves no half-filled descriptor behind.
	EXPECT_EQ(more.Count(), 0u);
	bool	found = false;
	for (const auto &m : capture->Messages())
		found |= m.m_Text == "CBVM compiler: a call takes at most 16 arguments, got 17 @ 0\n" && m.m_Level == LogLevel_Error;
	EXPECT_TRUE(found);
}

TEST_F(CBVMTranslate, UnknownAndIntermediateInstructionsStopWithAMessage)
{
	// The two named opcodes are known to the IR but have no translation here, so they end in the
	// same message as the numbers.
	const struct { u8 m_Opcode; } kCases[] = { { Opcode_Integrate }, { Opcode_DiscretizationPoint }, { 200 }, { 12 } };
	for (const auto &c : kCases)
	{
		SBytes	code;
		code.Put(LoadOp(0, 1)).Nop();
		code.m_Bytes.push_back(c.m_Opcode);
		// Zero bytes follow the opcode, so the decoder stops because of the opcode itself and not
		// because the stream ends.
		code.m_Bytes.resize(code.m_Bytes.size() + 16);
		QwTest::CScopedCapture	capture;
		CBVM::TDescArray		descs;
		EXPECT_FALSE(CBVM::DecodeIRBytecodeToGeneric(code.View(), descs));
		// The load before the bad opcode stays in the array: a failed decode keeps what it had
		// translated so far.
		EXPECT_EQ(descs.Count(), 1u);
		// The position is a byte offset, not an instruction index: the load and the Nop fill bytes
		// 0 to 7, so the opcode sits at 8, though it is instruction 2. to_string promotes the u8
		// to int and prints digits.
		const std::string	text = "CBVM compiler: Unknown IR instruction: " + std::to_string(c.m_Opcode) + " @ 8\n";
		bool	found = false;
		for (const auto &m : capture->Messages())
			found |= m.m_Text == text && m.m_Level == LogLevel_Info && m.m_ClassName == "ExecBackend|CPU|VM";
		EXPECT_TRUE(found) << text;
	}
}

TEST_F(CBVMTranslate, TruncatedInstructionFailsWithoutReadingPastTheEnd)
{
	SBytes	code;
	code.Put(MathOp(SOp_MathOp::Mod));
	// Runs over each proper prefix, from one byte to one short of the whole. Length 0 is left out
	// because an empty stream is not a truncated instruction.
	for (u32 cut = 1; cut < code.m_Bytes.size(); ++cut)
	{
		std::vector<u8>		bytes(code.m_Bytes.begin(), code.m_Bytes.begin() + cut);
		CBVM::TDescArray	descs;
		EXPECT_FALSE(CBVM::DecodeIRBytecodeToGeneric(View(bytes), descs)) << cut;
	}
}

TEST_F(CBVMTranslate, RandomBytesNeverReadPastTheEnd)
{
	// Each stream in its own exactly sized block (at most 47 bytes, too short for
	// a call past 16 arguments), so a read past the end shows under the address
	// sanitizer. Whatever translates names real meta ops.
	QwTest::CScopedCapture	quiet;
	// The fixed seed makes each run of the test produce the same streams, so a failure can be
	// repeated.
	u32	seed = 7;
	// The state wraps modulo 2^32, where the low bits of such a generator repeat with short
	// periods; the shift drops the lowest eight.
	auto	next = [&seed]() { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
	for (u32 round = 0; round < 3000; ++round)
	{
		const u32			size = next() % 48;
		std::vector<u8>		bytes(size);
		// About a third of the bytes fall in 66 to 86, the rest anywhere in 0 to 255.
		for (u8 &b : bytes)
			b = next() % 3 == 0 ? u8(66 + next() % 21) : u8(next());
		CBVM::TDescArray	descs;
		// The result is ignored because random bytes may decode or fail. Descriptors made before a
		// failure are checked as well.
		CBVM::DecodeIRBytecodeToGeneric(TMemoryView<const u8>(bytes.data(), size), descs);
		for (const SMetaOp_GenericDesc &d : descs)
			EXPECT_TRUE(CBVM::IsMetaOp(d.m_MetaOp) || d.m_MetaOp == CBVM::kMetaOp_None);
	}
}
