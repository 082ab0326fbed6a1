// The layout table: lengths, decoding back, encoding, and the validator that
// stands between a loaded blob and the handlers.
#include "cbvm_test_program.h"

#include "cbvm_meta_op_desc.h"
#include "cbvm_meta_ops.h"

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	// One instruction of every meta op, all registers valid for the limits below.
	std::vector<SCode>	EveryOp()
	{
		// The register indices stay inside the counts that Limits() gives. Here ir0, ir1, vr1, sr2
		// and cr0 are used, and further down ir2 and ir3. A new op that needs a higher index also
		// needs a higher limit.
		const u32	f = Reg(0, IR, BaseType_Float), f3 = Reg(1, IR, BaseType_Float3), c = Reg(0, CR, BaseType_Float);
		const u32	v4 = Reg(1, VR, BaseType_Float4), b = Reg(2, SR, BaseType_Bool);
		// Slot i must hold the op with opcode kMetaOp_First + i, because the tests index the
		// length, decode and size tables with the same i.
		std::vector<SCode>	ops(kMetaOpCount);
		ops[0].Ld(f, 1);
		ops[1].St(f, 0);
		ops[2].Stz(1);
		ops[3].Op(MetaOp_Convert, { Reg(3, IR, BaseType_Int), f });
		// The count byte of a vct is one less than its number of sources, so 2 announces three.
		// The last of them is deliberately absent, which a vct allows as long as another source is
		// present.
		ops[4].U8(MetaOp_VectorConstructor).U8(2).U32(f3).U32(f).U32(c).U32(kNoRegister);
		ops[5].U8(MetaOp_Swizzle).U8(12).U8(0x08).U8(0).U32(Reg(2, IR, BaseType_Float2)).U32(f3);	// .xy
		ops[6].Op(MetaOp_Permute, { f3, f3, Reg(0, IR, BaseType_Int3) });
		ops[7].Dup(v4, Reg(0, VR, BaseType_Float));
		ops[8].Mop(5, f, f, kNoRegister);		// neg: one operand
		for (u32 i = 0; i < 4; ++i)
			ops[9 + i].Op(MetaOp_Add + i, { f, f, c });
		ops[13].Op(MetaOp_MulAdd, { f, f, c, f });
		ops[14].Op(MetaOp_IDivMI, { Reg(3, IR, BaseType_Int), Reg(3, IR, BaseType_Int), c, c, c });
		ops[15].Mfn(MetaOp_Function1, 0, { f, f });
		ops[16].Mfn(MetaOp_Function2, 29, { f, f, c });
		ops[17].Mfn(MetaOp_Function3, 1, { f, f, c, c });
		ops[18].Op(MetaOp_Select, { f, f, c, b });
		// After the opcode come the flags, the object's external (0xFFFF for none), the function
		// slot, the argument count and the result. Each argument then adds a flag byte and a
		// register word, so this call takes 11 + 2 x 5 = 21 bytes.
		ops[19].U8(MetaOp_Call).U8(0x08).U16(0xFFFF).U16(1).U8(2).U32(f).U8(1).U32(f3).U8(0).U32(c);
		ops[20].Op(MetaOp_AndNot, { b, b, b });
		ops[21].Op(MetaOp_OrNot, { b, b, b });
		return ops;
	}

	SProgramLimits	Limits()
	{
		// Valid indices run from 0 to count - 1. The refusal cases sit right at these edges, for
		// example ir4, cr1, sr3, external 2 and call slot 2, so raising a count here turns some of
		// them into valid code.
		SProgramLimits	limits;
		limits.m_ClassCounts[CR] = 1;
		limits.m_ClassCounts[VR] = 2;
		limits.m_ClassCounts[IR] = 4;
		limits.m_ClassCounts[SR] = 3;
		limits.m_ExternalCount = 2;
		limits.m_CallSlotCount = 2;
		return limits;
	}
}

TEST(CBVMBytecode, LengthsMnemonicsAndElementSizes)
{
	// A zero marks the two ops of variable length, vct and call, whose fixed-length check is
	// skipped below. The others add up from their fields: an add is 1 opcode byte and 3 register
	// words of 4 bytes, 13 in all, and an ld is 1 + 4 + 2 = 7.
	static const u32	kLengths[kMetaOpCount] = { 7, 7, 3, 9, 0, 12, 13, 9, 14, 13, 13, 13, 13, 17, 21, 10, 14, 18, 17, 0, 13, 13 };
	const std::vector<SCode>	ops = EveryOp();
	for (u32 i = 0; i < kMetaOpCount; ++i)
	{
		const u32	opcode = kMetaOp_First + i;
		if (kLengths[i] != 0)
		{
			EXPECT_EQ(EncodedLength(opcode, 0), kLengths[i]) << MetaOpMnemonic(opcode);
		}
		// This length is read from the encoded bytes, so it also covers vct and call, and it is
		// compared with the number of bytes the builder really wrote.
		EXPECT_EQ(InstructionLength(ops[i].m_Bytes.data(), ops[i].Size()), ops[i].Size()) << MetaOpMnemonic(opcode);
	}
	EXPECT_STREQ(MetaOpMnemonic(105), "ld");
	EXPECT_STREQ(MetaOpMnemonic(118), "madd");
	EXPECT_STREQ(MetaOpMnemonic(126), "orn");
	EXPECT_STREQ(MetaOpMnemonic(127), "?");
	EXPECT_STREQ(MetaOpMnemonic(104), "?");

	// vct with 4 sources and call with 16 arguments; a count byte above 3 is a
	// 6-byte vct without sources.
	EXPECT_EQ(EncodedLength(MetaOp_VectorConstructor, 4), 22u);
	// A call has 11 fixed bytes and 5 for each argument: 11 + 16 x 5 = 91. EncodedLength takes the
	// real number of sources or arguments, whereas a vct's count byte in the stream holds one
	// less.
	EXPECT_EQ(EncodedLength(MetaOp_Call, 16), 91u);
	// These arrays stop right after the count byte, since InstructionLength needs nothing beyond
	// it. It answers 22 for a 2-byte buffer, so a nonzero length does not mean that the whole
	// instruction is present; the caller has to compare it with the bytes left.
	const u8	vct4[] = { MetaOp_VectorConstructor, 3 };
	const u8	vctBad[] = { MetaOp_VectorConstructor, 4 };
	const u8	call16[] = { MetaOp_Call, 0, 0, 0, 0, 0, 16 };
	EXPECT_EQ(InstructionLength(vct4, 2), 22u);
	EXPECT_EQ(InstructionLength(vctBad, 2), 6u);
	EXPECT_EQ(InstructionLength(call16, 7), 91u);
	EXPECT_EQ(InstructionLength(call16, 6), 0u);	// the count byte is not there
	EXPECT_EQ(InstructionLength(vct4, 1), 0u);

	// Rows are indexed by base type + 1, which puts the class handle at row 0. The sizes are those
	// of register lanes, so a bool3 takes 3 x 4 = 12 bytes and not 3. A zero is given for types
	// that have no element size in this table.
	EXPECT_EQ(kTypeElementSize[0], 8u);						// class
	EXPECT_EQ(kTypeElementSize[BaseType_Bool3 + 1], 12u);
	EXPECT_EQ(kTypeElementSize[BaseType_UByte4 + 1], 0u);
	EXPECT_EQ(kTypeElementSize[BaseType_Int2 + 1], 8u);
	EXPECT_EQ(kTypeElementSize[BaseType_Float3 + 1], 12u);
	EXPECT_EQ(kTypeElementSize[BaseType_Double + 1], 0u);
	EXPECT_EQ(kTypeElementSize[BaseType_Quaternion + 1], 16u);
	EXPECT_EQ(kTypeElementSize[38], 0u);
	// The 32-bit lane rows: 1 to 4 components of 4 bytes each.
	for (u32 row = 0; row < 40; ++row)
	{
		// The expected lane count is worked out from the component and size tables, so the three
		// must change together. A float3 has 3 components and 12 bytes, which gives 3; a double's
		// size of 0 never equals 4 x n, which gives 0.
		const u32	n = TypeRowComponents(row);
		const bool	lanes = n >= 1 && n <= 4 && kTypeElementSize[row] == 4 * n;
		EXPECT_EQ(TypeRowLanes32(row), lanes ? n : 0u) << row;
	}
}

TEST(CBVMBytecode, DecodesEveryOpIntoGenericFormAndBack)
{
	using namespace Flarewisp::Compiler::IR;
	// Several meta ops share one IR opcode. The mop and the four arithmetic ops all give 81 and
	// are told apart by m_SubOp, while stz, dup, madd, idivmi, andn and orn all give 87. The IR
	// opcode alone can't lead back to the encoding, so m_MetaOp has to survive the decoding.
	static const u32	kIROpcodes[kMetaOpCount] = { 67, 68, 87, 77, 78, 79, 80, 87, 81, 81, 81, 81, 81, 87, 87, 82, 83, 84, 85, 86, 87, 87 };
	const std::vector<SCode>	ops = EveryOp();
	for (u32 i = 0; i < kMetaOpCount; ++i)
	{
		SCOPED_TRACE(MetaOpMnemonic(kMetaOp_First + i));
		SMetaOp_GenericDesc	desc;
		// The 42 here and the offset 7 below are marks set before decoding. Both belong to the
		// caller, and a decoder that reset the whole structure would lose them.
		desc.m_IRIndex = 42;
		SMetaOp_Header		header;
		header.m_Offset = 7;
		ASSERT_EQ(kDecodeTable[i](ops[i].m_Bytes.data(), desc, header), ops[i].Size());
		EXPECT_EQ(desc.m_MetaOp, kMetaOp_First + i);
		EXPECT_EQ(desc.m_IRIndex, 42u);		// the source index keeps it
		EXPECT_EQ(desc.m_Op.m_Opcode, kIROpcodes[i]);
		EXPECT_EQ(header.m_MetaOp, kMetaOp_First + i);
		EXPECT_EQ(header.m_Length, ops[i].Size());
		EXPECT_EQ(header.m_Offset, 7u);
		EXPECT_EQ(kSizeTable[i](desc), ops[i].Size());

		std::vector<u8>	encoded(ops[i].Size() + 4, 0xCD);
		// These repeat the flag bytes of the two arguments in ops[19]. The encoder takes them
		// separately from the generic description, and without them the call would not come back
		// byte for byte.
		u8				argFlags[2] = { 1, 0 };
		EXPECT_EQ(EncodeInstruction(encoded.data(), desc, argFlags), ops[i].Size());
		encoded.resize(ops[i].Size());
		EXPECT_EQ(encoded, ops[i].m_Bytes);
	}

	// Field by field, for the ops whose generic form carries more than registers.
	SMetaOp_GenericDesc	desc;
	// The same desc and header serve all the decodes below, so each decoder must also clear what
	// it does not set. The st that follows the ld, for instance, has to drop the ld's result
	// register.
	SMetaOp_Header		header;
	kDecodeTable[0](ops[0].m_Bytes.data(), desc, header);		// ld
	EXPECT_EQ(desc.m_Op.m_Result, CRegID(Reg(0, IR, BaseType_Float)));
	EXPECT_EQ(desc.m_Op.m_ExternalIndex, 1u);
	EXPECT_EQ(header.m_ResultClass, IR + 1);
	kDecodeTable[1](ops[1].m_Bytes.data(), desc, header);		// st: the source's class
	EXPECT_FALSE(desc.m_Op.m_Result.Valid());
	EXPECT_EQ(desc.OperandCount(), 1u);
	EXPECT_EQ(header.m_ResultClass, IR + 1);
	kDecodeTable[2](ops[2].m_Bytes.data(), desc, header);		// stz has no register
	EXPECT_EQ(header.m_ResultClass, 1u);
	EXPECT_EQ(desc.m_Op.m_ExternalIndex, 1u);
	kDecodeTable[4](ops[4].m_Bytes.data(), desc, header);		// vct keeps its absent source
	ASSERT_EQ(desc.OperandCount(), 3u);
	EXPECT_FALSE(desc.m_Op.Operand(2).Valid());
	// Selectors are 3 bits each, lowest first. The byte 0x08 holds 0 and then 1, and the generic
	// form stores each one higher, as 1 and 2.
	kDecodeTable[5](ops[5].m_Bytes.data(), desc, header);		// swz .xy
	EXPECT_EQ(desc.m_Op.m_LaneCount, 2u);
	EXPECT_EQ(desc.m_Op.m_Lanes[0], 1u);
	EXPECT_EQ(desc.m_Op.m_Lanes[1], 2u);
	// The absent right operand of a unary operator is dropped, unlike the absent source of a vct,
	// which keeps its place because the position of a source matters there.
	kDecodeTable[8](ops[8].m_Bytes.data(), desc, header);		// mop neg: one operand
	EXPECT_EQ(desc.m_Op.m_SubOp, 5u);
	EXPECT_EQ(desc.OperandCount(), 1u);
	kDecodeTable[11](ops[11].m_Bytes.data(), desc, header);	// mul: operator 2 implied
	EXPECT_EQ(desc.m_Op.m_SubOp, 2u);
	kDecodeTable[16](ops[16].m_Bytes.data(), desc, header);	// mfn2 min
	EXPECT_EQ(desc.m_Op.m_SubOp, 29u);
	// The 0xFFFF in the object field widens to kInvalidIndex and does not stay 65535. The function
	// slot ends up in m_SubOp, and the flag byte is carried over unchanged in m_Streamed.
	kDecodeTable[19](ops[19].m_Bytes.data(), desc, header);	// call
	EXPECT_EQ(desc.m_Op.m_ExternalIndex, kInvalidIndex);
	EXPECT_EQ(desc.m_Op.m_SubOp, 1u);
	EXPECT_EQ(desc.m_Op.m_Streamed, 0x08u);
	EXPECT_EQ(desc.OperandCount(), 2u);
	EXPECT_EQ(header.m_ResultClass, IR + 1);
}

TEST(CBVMBytecode, ValidatorAcceptsEveryWellFormedOp)
{
	for (const SCode &op : EveryOp())
	{
		u32	length = 0;
		EXPECT_EQ(ValidateInstruction(op.m_Bytes.data(), op.Size(), Limits(), length), Valid) << MetaOpMnemonic(op.m_Bytes[0]);
		EXPECT_EQ(length, op.Size());
	}
	// Also as one stream, with the count of instructions.
	SCode	all;
	for (const SCode &op : EveryOp())
		all.Append(op);
	// The result is the number of instructions. An empty stream is valid and gives 0, so a failure
	// has to be told by kInvalidIndex and not by zero.
	EXPECT_EQ(ValidateBytecode(all.View(), Limits()), kMetaOpCount);
	EXPECT_EQ(ValidateBytecode(TMemoryView<const u8>(), Limits()), 0u);
}

TEST(CBVMBytecode, ValidatorRefusesWhatAHandlerCouldNotTrust)
{
	const u32	f = Reg(0, IR, BaseType_Float), c = Reg(0, CR, BaseType_Float);
	struct SCase
	{
		const char	*m_What;
		SCode		m_Code;
		EValidation	m_Expected;
	};
	// Most cases break a single rule, often by the smallest step. The truncated add has 9 of its
	// 13 bytes, and 38 << 24 puts an unusable type row into the top byte of a register word. An
	// external of 0xFFFF is refused on an ld although the same value in a call means that there is
	// no object.
	SCase	cases[] =
	{
		{ "opcode 104", SCode().U8(104), Invalid_IllegalOpcode },
		{ "opcode 127", SCode().U8(127), Invalid_IllegalOpcode },
		{ "truncated", SCode().Op(MetaOp_Add, { f, f }), Invalid_Undecodable },
		{ "type row 38", SCode().Op(MetaOp_Add, { f, f, 38u << 24 }), Invalid_Undecodable },
		{ "index past its class", SCode().Op(MetaOp_Add, { f, f, Reg(4, IR, BaseType_Float) }), Invalid_Undecodable },
		{ "constant index past the rows", SCode().Op(MetaOp_Add, { f, f, Reg(1, CR, BaseType_Float) }), Invalid_Undecodable },
		{ "result in a constant", SCode().Op(MetaOp_Add, { c, f, f }), Invalid_Undecodable },
		{ "absent required source", SCode().Op(MetaOp_Add, { f, f, kNoRegister }), Invalid_Undecodable },
		{ "absent result", SCode().Op(MetaOp_Convert, { kNoRegister, f }), Invalid_Undecodable },
		{ "mop add without right operand", SCode().Mop(0, f, f, kNoRegister), Invalid_Undecodable },
		{ "operator 19", SCode().Mop(19, f, f, f), Invalid_Undecodable },
		{ "external past the count", SCode().Ld(f, 2), Invalid_Undecodable },
		{ "external -1 on a load", SCode().Ld(f, 0xFFFF), Invalid_Undecodable },
		{ "stz external past the count", SCode().Stz(0x8000), Invalid_Undecodable },
		{ "mfn1 with a two-argument function", SCode().Mfn(MetaOp_Function1, 12, { f, f }), Invalid_Undecodable },
		{ "mfn2 with a one-argument function", SCode().Mfn(MetaOp_Function2, 0, { f, f, f }), Invalid_Undecodable },
		{ "mfn2 with sincos", SCode().Mfn(MetaOp_Function2, 7, { f, f, f }), Invalid_Undecodable },
		{ "function 59", SCode().Mfn(MetaOp_Function1, 59, { f, f }), Invalid_Undecodable },
		{ "mfn3 function 3", SCode().Mfn(MetaOp_Function3, 3, { f, f, f, f }), Invalid_Undecodable },
		{ "vct count byte 4", SCode().U8(MetaOp_VectorConstructor).U8(4).U32(f), Invalid_Undecodable },
		{ "vct source past its class", SCode().U8(MetaOp_VectorConstructor).U8(0).U32(f).U32(Reg(9, IR, BaseType_Float)), Invalid_Undecodable },
		{ "swz selector 6", SCode().U8(MetaOp_Swizzle).U8(0).U8(0x06).U8(0).U32(f).U32(f), Invalid_Undecodable },
		{ "call slot past the names", SCode().U8(MetaOp_Call).U8(0).U16(0xFFFF).U16(2).U8(0).U32(kNoRegister), Invalid_Undecodable },
		{ "call object past the externals", SCode().U8(MetaOp_Call).U8(0).U16(5).U16(0).U8(0).U32(kNoRegister), Invalid_Undecodable },
		{ "call with 17 arguments", [] { SCode s; s.U8(MetaOp_Call).U8(0).U16(0xFFFF).U16(0).U8(17).U32(kNoRegister); for (u32 i = 0; i < 17; ++i) s.U8(0).U32(kNoRegister); return s; }(), Invalid_Undecodable },
		{ "call argument past its class", SCode().U8(MetaOp_Call).U8(0).U16(0xFFFF).U16(0).U8(1).U32(kNoRegister).U8(0).U32(Reg(3, SR, BaseType_Float)), Invalid_Undecodable },
		{ "call argument truncated", SCode().U8(MetaOp_Call).U8(0).U16(0xFFFF).U16(0).U8(1).U32(kNoRegister).U8(0).U16(0), Invalid_Undecodable },
	};
	for (const SCase &c : cases)
	{
		// The 99 proves that a refusal writes a length of 0 and does not leave the variable alone.
		// A walk over a stream must therefore check the verdict before it steps forward by the
		// length.
		u32	length = 99;
		EXPECT_EQ(ValidateInstruction(c.m_Code.m_Bytes.data(), c.m_Code.Size(), Limits(), length), c.m_Expected) << c.m_What;
		EXPECT_EQ(length, 0u) << c.m_What;
	}

	// Unused selector bits and a swizzle of a void result are not read.
	SCode	swz;
	// A float result has one lane, so only the lowest 3 bits of 0x38 count, and they are 0. The
	// next 3 bits are 7 and would select a second lane that does not exist here.
	swz.U8(MetaOp_Swizzle).U8(0).U8(0x38).U8(0xF0).U32(f).U32(f);
	u32		length;
	EXPECT_EQ(ValidateInstruction(swz.m_Bytes.data(), swz.Size(), Limits(), length), Valid);

	// A fault in the second instruction is reported at its offset.
	SCode	stream;
	stream.Op(MetaOp_Add, { f, f, c }).U8(127);
	u32			offset = 0;
	EValidation	fault = Valid;
	EXPECT_EQ(ValidateBytecode(stream.View(), Limits(), &offset, &fault), kInvalidIndex);
	// The add before the faulty opcode takes 1 + 3 x 4 = 13 bytes.
	EXPECT_EQ(offset, 13u);
	EXPECT_EQ(fault, Invalid_IllegalOpcode);
}

// Instructions whose layout is sound but whose operand types, components or
// strides some handler would not compute (or would compute out of its
// registers or streams) are refused before any table sees them.
TEST(CBVMBytecode, ValidatorRefusesOperandsNoHandlerTakes)
{
	const u32	f = Reg(0, IR, BaseType_Float), f3 = Reg(1, IR, BaseType_Float3), c = Reg(0, CR, BaseType_Float);
	// The type is part of the register word, so one register can appear under several types: cls,
	// u and f2 are all ir2. The validator judges each word by the type it carries.
	const u32	i = Reg(3, IR, BaseType_Int), cls = Reg(2, IR, BaseType_Class), u = Reg(2, IR, BaseType_UInt);
	const u32	f4u = Reg(1, VR, BaseType_Float4), b = Reg(2, SR, BaseType_Bool), f2 = Reg(2, IR, BaseType_Float2);
	const SRuntimeExternal	externals[2] = { { 0, u32(BaseType_Int), 4, 0, 3 }, { 0, u32(BaseType_Float3), 4, 0, 3 } };
	SProgramLimits	limits = Limits();
	// With the descriptions attached, the validator can compare a register's type with the type of
	// the stream. The count alone only bounds the index.
	limits.m_Externals = externals;
	struct SCase
	{
		const char	*m_What;
		SCode		m_Code;
	};
	// Each case decodes cleanly and fails on its operands alone, hence Invalid_Operands and not
	// Invalid_Undecodable. In the mul of f3, f3 and f, a 4-byte operand meets 12-byte ones. The
	// vct that reads its result names ir1 once as a float3 and once as a float, so the overlap has
	// to be found by register and not by comparing whole words.
	const SCase	cases[] =
	{
		{ "int division into a class result", SCode().Op(MetaOp_Div, { cls, i, i }) },
		{ "add of class lanes", SCode().Op(MetaOp_Add, { f, cls, f }) },
		{ "add of uint lanes", SCode().Op(MetaOp_Add, { u, u, u }) },
		{ "right operand of another size", SCode().Op(MetaOp_Mul, { f3, f3, f }) },
		{ "float shift", SCode().Mop(6, f, f, f) },
		{ "madd on bools", SCode().Op(MetaOp_MulAdd, { b, b, b, b }) },
		{ "madd result of another size", SCode().Op(MetaOp_MulAdd, { f, f3, f3, f3 }) },
		{ "idivmi on floats", SCode().Op(MetaOp_IDivMI, { f, f, c, c, c }) },
		{ "mfn1 all on floats", SCode().Mfn(MetaOp_Function1, 51, { b, f }) },
		{ "mfn1 sqrt on ints", SCode().Mfn(MetaOp_Function1, 0, { i, i }) },
		{ "mfn1 length into a float3", SCode().Mfn(MetaOp_Function1, 3, { f3, f3 }) },
		{ "mfn2 cross of float2", SCode().Mfn(MetaOp_Function2, 32, { f2, f2, f2 }) },
		{ "mfn2 atan2 on ints", SCode().Mfn(MetaOp_Function2, 12, { i, i, i }) },
		{ "mfn3 lerp on ints", SCode().Mfn(MetaOp_Function3, 0, { i, i, i, i }) },
		{ "mfn3 float3 into a float", SCode().Mfn(MetaOp_Function3, 1, { f, f3, f3, f3 }) },
		{ "cvt int to int", SCode().Op(MetaOp_Convert, { i, i }) },
		{ "cvt float3 to int", SCode().Op(MetaOp_Convert, { i, f3 }) },
		{ "dup into a scalar", SCode().Dup(f, f) },
		{ "dup of a float3", SCode().Dup(f4u, f3) },
		{ "vperm into a scalar", SCode().Op(MetaOp_Permute, { f, f, i }) },
		{ "vperm float3 of float4 values", SCode().Op(MetaOp_Permute, { f3, f4u, i }) },
		{ "swz of class lanes", SCode().U8(MetaOp_Swizzle).U8(0).U8(0).U8(0).U32(f).U32(cls) },
		{ "vct into uint", SCode().U8(MetaOp_VectorConstructor).U8(0).U32(u).U32(f) },
		{ "vct reading its result", SCode().U8(MetaOp_VectorConstructor).U8(1).U32(f3).U32(f).U32(Reg(1, IR, BaseType_Float)) },
		{ "vct without a source", SCode().U8(MetaOp_VectorConstructor).U8(0).U32(f3).U32(kNoRegister) },
		{ "sel into class lanes", SCode().Op(MetaOp_Select, { cls, f, f, b }) },
		{ "andn result of another size", SCode().Op(MetaOp_AndNot, { f3, b, b }) },
		{ "ld of a float4 from an int stream", SCode().Ld(Reg(0, VR, BaseType_Float4), 0) },
		{ "st of a float into a float3 stream", SCode().St(f, 1) },
		{ "ld of a ubyte2", SCode().Ld(Reg(0, IR, BaseType_UByte2), 0) },
		{ "call viewing a uniform as varying", SCode().U8(MetaOp_Call).U8(0x08).U16(0xFFFF).U16(0).U8(1).U32(kNoRegister).U8(0x23).U32(c) },
		{ "call argument with a wrong size", SCode().U8(MetaOp_Call).U8(0x08).U16(0xFFFF).U16(0).U8(1).U32(kNoRegister).U8(0x83).U32(f) },
		{ "call result viewed over the batch in a uniform", SCode().U8(MetaOp_Call).U8(0x0C).U16(0xFFFF).U16(0).U8(0).U32(Reg(0, VR, BaseType_Float)) },
		{ "call on a value external as its object", SCode().U8(MetaOp_Call).U8(0).U16(1).U16(0).U8(0).U32(kNoRegister) },
	};
	for (const SCase &k : cases)
	{
		u32	length = 99;
		EXPECT_EQ(ValidateInstruction(k.m_Code.m_Bytes.data(), k.m_Code.Size(), limits, length), Invalid_Operands) << k.m_What;
		EXPECT_EQ(length, 0u) << k.m_What;
	}
	// A per-instance table of floats (an attribute's column) is read as
	// floats: as float4 rows the load would read four times past its rows.
	const SRuntimeExternal	instance[1] = { { 0, u32(BaseType_Float), 3, 2, 1 } };
	// A separate set of limits makes the instance table external 0. A float4 row is 16 bytes
	// against the table's 4, so the first ld is refused and the float one passes.
	SProgramLimits	tables = Limits();
	tables.m_ExternalCount = 1;
	tables.m_Externals = instance;
	u32	length;
	EXPECT_EQ(ValidateInstruction(SCode().Ld(Reg(0, VR, BaseType_Float4), 0).m_Bytes.data(), 7, tables, length), Invalid_Operands);
	EXPECT_EQ(ValidateInstruction(SCode().Ld(f, 0).m_Bytes.data(), 7, tables, length), Valid);

	// What every table computes stays valid.
	EXPECT_EQ(ValidateInstruction(SCode().Ld(i, 0).m_Bytes.data(), 7, limits, length), Valid);
	EXPECT_EQ(ValidateInstruction(SCode().St(Reg(0, VR, BaseType_Float3), 1).m_Bytes.data(), 7, limits, length), Valid);
	// Operator 17 gives bools for float operands, so the types may differ here, but the component
	// counts must still agree: bool3 for float3.
	EXPECT_EQ(ValidateInstruction(SCode().Mop(17, Reg(2, SR, BaseType_Bool3), f3, f3).m_Bytes.data(), 14, limits, length), Valid);
}

// A stream's registers hold what an earlier run left: every register read
// must hold what an earlier instruction of the stream wrote, as a handle
// when read as one and as a value of the same size otherwise. A changed
// opcode (an ld turned into an st), a changed register index or an external
// that skips its loads would otherwise hand a function stale bits as an
// object pointer.
TEST(CBVMBytecode, RegisterFlowRefusesReadsOfWhatNothingWrote)
{
	const u32	f = Reg(0, IR, BaseType_Float), i = Reg(0, IR, BaseType_Int), c = Reg(0, CR, BaseType_Float);
	// Two pairs of names share a register: f and i are both ir0, b and hb are both sr2. The cases
	// use them to read one register under a type other than the one it was written with.
	const u32	h = Reg(0, SR, BaseType_Class), h1 = Reg(1, SR, BaseType_Class), b = Reg(2, SR, BaseType_Bool), hb = Reg(2, SR, BaseType_Class);
	// 0: a float stream, 1: a context (loads kept), 2: a context whose loads
	// are skipped, 3: a float stream whose loads are skipped.
	const SRuntimeExternal	externals[4] = { { 0, u32(BaseType_Float), 4, 0, 3 }, { 0, ~0u, 4, 2, 1 }, { 0, ~0u, 4, 3, 1 }, { 0, u32(BaseType_Float), 4, 1, 3 } };
	SProgramLimits	limits = Limits();
	// Limits() allows two externals. Without the higher count, an ld from external 2 or 3 would
	// already fail the validation and never reach the flow check.
	limits.m_ExternalCount = 4;
	limits.m_Externals = externals;
	// A call of function 0 passing one handle by value.
	const auto	call = [](u32 handle) { return SCode().U8(MetaOp_Call).U8(0x08).U16(0xFFFF).U16(0).U8(1).U32(kNoRegister).U8(0x42).U32(handle); };
	struct SCase
	{
		const char	*m_What;
		SCode		m_Code;
		// For a fault, the offset is that of the instruction that reads, not of the one that
		// failed to write, and the word is the register as it was read, type included.
		EFlowFault	m_Fault;
		u32			m_Offset;
		u32			m_Word;
	};
	// In the skipped load over a bool, the ld, the mop and the second ld take 7 + 14 + 7 bytes, so
	// the call that reads sr2 stands at 28. The skipped ld writes nothing, sr2 still holds the
	// comparison's bool, and the fault is another type and not an unwritten register. Reading a
	// bool as an int passes because both are 4 bytes wide; reading a float as a float3 does not.
	const SCase	cases[] =
	{
		{ "loaded, then read", SCode().Ld(f, 0).Op(MetaOp_Mul, { f, f, c }).Op(MetaOp_Add, { f, f, f }), Flow_Valid, 0, 0 },
		{ "constants only", SCode().Op(MetaOp_Add, { f, c, c }), Flow_Valid, 0, 0 },
		{ "a comparison's bools read as int bits", SCode().Ld(f, 0).Mop(13, b, f, f).Op(MetaOp_AndNot, { i, Reg(2, SR, BaseType_Int), Reg(2, SR, BaseType_Int) }),
		  Flow_Valid, 0, 0 },
		{ "a unary operator's second operand is not read", SCode().Ld(f, 0).Mop(5, f, f, Reg(3, IR, BaseType_Float)), Flow_Valid, 0, 0 },
		{ "a loaded handle passed", SCode().Ld(h, 1).Append(call(h)), Flow_Valid, 0, 0 },
		{ "a result read before any write", SCode().Op(MetaOp_Mul, { f, f, c }), Flow_Unwritten, 0, f },
		{ "an ld turned into an st", SCode().St(h, 1).Append(call(h)), Flow_Unwritten, 0, h },
		{ "a handle index changed", SCode().Ld(h, 1).Append(call(h1)), Flow_Unwritten, 7, h1 },
		{ "a context whose loads are skipped", SCode().Ld(h, 2).Append(call(h)), Flow_Unwritten, 7, h },
		{ "a skipped load leaves a value's bits", SCode().Ld(f, 0).Mop(13, b, f, f).Ld(hb, 2).Append(call(hb)), Flow_OtherType, 28, hb },
		{ "a float stream whose loads are skipped", SCode().Ld(f, 3).Op(MetaOp_Add, { f, f, c }), Flow_Unwritten, 7, f },
		{ "a value read as a float3", SCode().Ld(f, 0).Op(MetaOp_Add, { Reg(1, IR, BaseType_Float3), Reg(0, IR, BaseType_Float3), Reg(0, IR, BaseType_Float3) }),
		  Flow_OtherType, 7, Reg(0, IR, BaseType_Float3) },
		{ "a vct source never written", SCode().Ld(f, 0).U8(MetaOp_VectorConstructor).U8(1).U32(Reg(2, IR, BaseType_Float2)).U32(f).U32(Reg(3, IR, BaseType_Float)),
		  Flow_Unwritten, 7, Reg(3, IR, BaseType_Float) },
	};
	for (const SCase &k : cases)
	{
		SRegisterUse	use;
		u32				at = 0;
		// The validator has to run first, since it fills the register use that the flow check
		// takes. Requiring it to succeed also shows that each refusal below comes from the flow
		// and not from the layout or the operands.
		ASSERT_NE(ValidateBytecode(k.m_Code.View(), limits, &at, nullptr, &use), kInvalidIndex) << k.m_What << " @" << at;
		SFlowFault	fault;
		EXPECT_EQ(CheckRegisterFlow(k.m_Code.View(), limits, use, fault), k.m_Fault == Flow_Valid) << k.m_What;
		EXPECT_EQ(fault.m_Fault, k.m_Fault) << k.m_What;
		if (k.m_Fault != Flow_Valid)
		{
			EXPECT_EQ(fault.m_Offset, k.m_Offset) << k.m_What;
			EXPECT_EQ(fault.m_Word, k.m_Word) << k.m_What;
		}
	}

	// The words a fault is told in.
	SFlowFault	fault;
	// The word supplies both the register and the type it is read as, where a class prints as
	// "handle". The held row, again base type + 1, supplies what the register contains.
	fault.m_Fault = Flow_OtherType;
	fault.m_Word = hb;
	fault.m_HeldRow = u32(BaseType_Bool) + 1;
	EXPECT_EQ(std::string(DescribeFlowFault(fault).Data()), "reads register sr2:handle, which holds a bool");
	fault.m_Fault = Flow_Unwritten;
	// The held row is still set to bool from the case above, but an unwritten register holds
	// nothing to name, so the text leaves it out.
	fault.m_Word = Reg(3, IR, BaseType_Float3);
	EXPECT_EQ(std::string(DescribeFlowFault(fault).Data()), "reads register ir3:float3, which no earlier instruction wrote");
}

// The walk tells the callers what each call passes (its object, the
// external each handle argument was loaded from) and what the stream does
// with each external.
TEST(CBVMBytecode, RegisterFlowListsCallsAndExternalMoves)
{
	const u32	f = Reg(0, IR, BaseType_Float), c = Reg(0, CR, BaseType_Float), b = Reg(2, SR, BaseType_Bool);
	const u32	h = Reg(0, SR, BaseType_Class), h1 = Reg(1, SR, BaseType_Class);
	const SRuntimeExternal	externals[4] = { { 0, u32(BaseType_Float), 4, 0, 3 }, { 0, ~0u, 4, 2, 1 }, { 0, ~0u, 2, 2, 1 }, { 0, u32(BaseType_Float), 4, 0, 2 } };
	SProgramLimits	limits = Limits();
	limits.m_ExternalCount = 4;
	limits.m_Externals = externals;
	SCode	code;
	// Register h1 is loaded from external 2 and then again from external 1. The later ld decides
	// what the call is said to pass, while the earlier one still counts as a load of external 2.
	code.Ld(f, 0).Ld(h, 1).Ld(h1, 2).Ld(h1, 1).Mop(13, b, f, f);
	code.U8(MetaOp_Call).U8(0x0C).U16(2).U16(1).U8(3).U32(Reg(1, IR, BaseType_Float)).U8(0x23).U32(f).U8(0x42).U32(h1).U8(0).U32(c);
	code.St(f, 3).Stz(3);
	SRegisterUse	use;
	u32				at = 0;
	ASSERT_NE(ValidateBytecode(code.View(), limits, &at, nullptr, &use), kInvalidIndex) << at;
	SFlowFault		fault;
	SProgramFlow	flow;
	ASSERT_TRUE(CheckRegisterFlow(code.View(), limits, use, fault, &flow));
	ASSERT_EQ(flow.m_Calls.Count(), 1u);
	const SCallSite	&site = flow.m_Calls[0];
	// Four lds of 7 bytes and a mop of 14 come before the call, which puts it at 42.
	EXPECT_EQ(site.m_Offset, 7u + 7 + 7 + 7 + 14);
	EXPECT_EQ(site.m_Function, 1u);
	EXPECT_EQ(site.m_Object, 2u);
	ASSERT_EQ(site.m_ArgumentCount, 3u);
	EXPECT_EQ(site.m_Arguments[0].m_Word, f);
	EXPECT_EQ(site.m_Arguments[0].m_External, kInvalidIndex);	// a value
	EXPECT_EQ(site.m_Arguments[1].m_External, 1u);				// its last ld
	EXPECT_EQ(site.m_Arguments[2].m_External, kInvalidIndex);
	// There is one entry for each external, not for each instruction, and the moves are combined
	// as bits. External 2 is both loaded and the object of the call, so it has two bits; the st
	// and the stz on external 3 leave just the stored bit.
	ASSERT_EQ(flow.m_ExternalMoves.Count(), 4u);
	EXPECT_EQ(flow.m_ExternalMoves[0], ExternalMove_Loaded);
	EXPECT_EQ(flow.m_ExternalMoves[1], ExternalMove_Loaded);
	EXPECT_EQ(flow.m_ExternalMoves[2], ExternalMove_Loaded | ExternalMove_CalledOn);
	EXPECT_EQ(flow.m_ExternalMoves[3], ExternalMove_Stored);
}
