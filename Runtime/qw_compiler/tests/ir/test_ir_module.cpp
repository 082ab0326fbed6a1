/*
 * Checks the module that owns the constants, externals, external functions, messages and either a
 * function or its bytecode. Registers and calls refer to those tables by index, so stripping or
 * remapping a table must rewrite the references in the function as well. EncodeBytecode moves the
 * module from function form to bytecode form and drops the function, which means edits to the
 * function have to come first. Several tests make allocations fail and then check that the tables
 * are unchanged and the error is reported.
 */
#include "ir_test_module.h"

#include "cp_ir_bytecode.h"

#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using namespace QwIRTest;

TEST(IRModule, ConstantsShareEntriesAcrossTypes)
{
	PCompilerIR	ir = CCompilerIR::Create();
	const float	one = 1.0f;
	const float	ones[2] = { 1.0f, 1.0f };
	// These are the bits of 1.0f. Values are repeated over all eight lanes, so the float, the pair
	// of floats and this integer give identical entries; the type lives in the register id only.
	const s32	sameBits = 0x3F800000;
	const CRegID	a = ir->FindOrAddConstant(BaseType_Float, &one, 4);
	const CRegID	b = ir->FindOrAddConstant(BaseType_Float2, ones, 8);
	const CRegID	c = ir->FindOrAddConstant(BaseType_Int, &sameBits, 4);
	ASSERT_TRUE(a.Valid() && b.Valid() && c.Valid());
	EXPECT_EQ(ir->ConstantCount(), 1u);
	EXPECT_EQ(a.Index(), 0u);
	EXPECT_EQ(b.Index(), 0u);
	EXPECT_EQ(c.Index(), 0u);
	EXPECT_EQ(a.TypeID(), BaseType_Float);
	EXPECT_EQ(b.TypeID(), BaseType_Float2);
	EXPECT_EQ(c.TypeID(), BaseType_Int);
	EXPECT_TRUE(a.IsConstant());
	EXPECT_EQ(reinterpret_cast<ureg>(ir->Constants()) % 64, 0u);

	const float	xyz[3] = { 1.0f, 2.0f, 3.0f };
	const CRegID	v3 = ir->FindOrAddConstant(BaseType_Float3, xyz, 12);
	// Read before further constants are added, since a growing pool may move.
	const u32	*lanes = ir->Constants()[v3.Index()].m_Lanes;
	// Three values do not divide eight lanes, so the pattern ends in the middle: 1, 2, 3, 1, 2, 3,
	// 1, 2.
	const float	expect[8] = { 1, 2, 3, 1, 2, 3, 1, 2 };
	for (u32 i = 0; i < 8; ++i)
		EXPECT_EQ(lanes[i], reinterpret_cast<const u32*>(expect)[i]) << i;

	// The input has one byte per bool, while the entry stores a full 32-bit mask for each lane.
	const u8	bools[2] = { 1, 0 };
	const CRegID	bv = CCompilerIR::FindOrAddTypedConstant(ir, BaseType_Bool2, bools, 2);
	ASSERT_TRUE(bv.Valid());
	EXPECT_EQ(bv.TypeID(), BaseType_Bool2);
	const u32	*b2 = ir->Constants()[bv.Index()].m_Lanes;
	for (u32 i = 0; i < 8; ++i)
		EXPECT_EQ(b2[i], i % 2 == 0 ? 0xFFFFFFFFu : 0u) << i;

	// Growth keeps the 64-byte alignment.
	for (s32 i = 0; i < 40; ++i)
		ir->FindOrAddConstant(BaseType_Int, &i, 4);
	EXPECT_EQ(reinterpret_cast<ureg>(ir->Constants()) % 64, 0u);
	// Entries 0 to 2 are the ones, the float3 and the bools, so entry 3 is the integer 0 added
	// first by the loop. The raw search returns a plain index instead of a register.
	SCompilerIRConstant	raw = ir->Constants()[3];
	EXPECT_EQ(ir->FindOrAddRawConstant(raw), 3u);
}

TEST(IRModule, ConstantIndicesStopAtTheRegisterLimit)
{
	// Index numbers have 21 bits, so 2097151 is the highest. A pool of that many entries uses 0 to
	// 2097150 and leaves room for exactly one more.
	std::vector<SCompilerIRConstant>	pool(CCompilerIR::kMaxConstantIndex);
	std::memset(pool.data(), 0, pool.size() * sizeof(SCompilerIRConstant));
	CCompilerIRExternalsDef	externals;
	const float	v = 3.0f, w = 4.0f;
	{
		PCompilerIR	ir = CCompilerIR::CreateFromExternals(externals, {}, TMemoryView<const SCompilerIRConstant>(pool.data(), u32(pool.size())), nullptr);
		const CRegID	last = ir->FindOrAddConstant(BaseType_Float, &v, 4);
		ASSERT_TRUE(last.Valid());
		EXPECT_EQ(last.Index(), 2097151u);
		// This value differs from the last one, so it cannot share an entry and would need an
		// index that does not fit.
		EXPECT_FALSE(ir->FindOrAddConstant(BaseType_Float, &w, 4).Valid());
	}
}

TEST(IRModule, StrippingConstantsRewritesOperands)
{
	PCompilerIR	ir = CCompilerIR::Create();
	const s32	values[3] = { 10, 20, 30 };
	CRegID		c[3];
	for (u32 i = 0; i < 3; ++i)
		c[i] = ir->FindOrAddConstant(BaseType_Int, &values[i], 4);
	PFunction	fn = CFunction::Create();
	// The same constant with the undefined bit set: the rewrite must change the index and keep
	// this bit and the type.
	const CRegID	undefined2(c[2].Value() | CRegID::kUndefinedBit);
	Append(*fn, Opcode_MathOp, VR(0, BaseType_Int), { c[0], undefined2 }, SOp_MathOp::Add);
	Append(*fn, Opcode_MathOp, VR(1, BaseType_Int), { VR(0, BaseType_Int), c[2] }, SOp_MathOp::Mul);
	ir->SetFunction(fn);
	// Constant 1, the value 20, is not used and goes, so 30 moves from index 2 to index 1 and both
	// operands naming it must follow.
	ASSERT_TRUE(ir->StripUnusedConstants());
	ASSERT_EQ(ir->ConstantCount(), 2u);
	EXPECT_EQ(ir->Constants()[1].m_Lanes[0], 30u);
	EXPECT_EQ(fn->At(0).m_Operands[1].Index(), 1u);
	EXPECT_TRUE(fn->At(0).m_Operands[1].IsUndefined());
	EXPECT_EQ(fn->At(0).m_Operands[1].TypeID(), BaseType_Int);
	EXPECT_EQ(fn->At(1).m_Operands[1], CRegID::Make(1, RegClass_Constant, BaseType_Int));
	EXPECT_EQ(fn->RegisterCounts()[MetaType_Constant], 2u);

	// A constant past the pool fails before anything changes.
	fn->At(1).m_Operands[1] = CRegID::Make(9, RegClass_Constant, BaseType_Int);
	// With two constants left, index 9 is out of range. The first instruction is checked as well,
	// to show that no operand was rewritten before the failure.
	EXPECT_FALSE(ir->StripUnusedConstants());
	EXPECT_EQ(ir->ConstantCount(), 2u);
	EXPECT_EQ(fn->At(0).m_Operands[1].Index(), 1u);
}

TEST(IRModule, StrippingExternalsKeepsWhatCallsTouch)
{
	PCompilerIR	ir = BuildAllOpsModule();
	AddExternal(*ir, "unused", BaseType_Float, MetaType_Stream);		// 3
	AddExternal(*ir, "object2", BaseType_Class, MetaType_Constant);	// 4: bound to an unused function
	SCompilerIRExternalFunction	unusedFn;
	unusedFn.m_Name = CStringId("never");
	// Nothing calls this function, so it must not keep external 4 alive; both are stripped
	// together.
	unusedFn.m_External = 4;
	ir->AddExternalFunction(unusedFn);
	ir->Externals()[3].m_Access = 0xC;								// the creator's bits stay
	// Reloading "pos" after the externals: index 0 stays 0.
	ASSERT_TRUE(ir->StripUnusedExternals());
	// The externals 0 to 2 are used by the function and keep their places, as both stripped ones
	// stand behind them.
	ASSERT_EQ(ir->Externals().Count(), 3u);
	EXPECT_EQ(ir->Externals()[2].m_Name, CStringId("sampler"));
	EXPECT_EQ(ir->Externals()[2].m_Access & 3u, 3u);				// read through a call without bit 3: read and written
	// Of the two low access bits, 1 means read and 2 means written: "pos" is loaded and "out" is
	// stored.
	EXPECT_EQ(ir->Externals()[0].m_Access & 3u, 1u);
	EXPECT_EQ(ir->Externals()[1].m_Access & 3u, 2u);
	ASSERT_EQ(ir->StrippedExternals().Count(), 2u);
	EXPECT_EQ(ir->StrippedExternals()[0].m_Name, CStringId("unused"));
	EXPECT_EQ(ir->StrippedExternals()[0].m_Access, 0xCu);
	EXPECT_EQ(ir->StrippedExternals()[1].m_Name, CStringId("object2"));
	ASSERT_EQ(ir->ExternalFunctions().Count(), 2u);
	EXPECT_EQ(ir->ExternalFunctions()[1].m_Name, CStringId("rand"));

	// A call bound through bit 3 only reads.
	ir->ExternalFunctionsArray()[0].m_Flags |= SCompilerIRExternalFunction::Flag_ReadsOnly;
	// The two low bits are worked out afresh and not just added to, since the sampler drops from 3
	// to 1.
	ir->UpdateExternalsUsage();
	EXPECT_EQ(ir->Externals()[2].m_Access & 3u, 1u);

	// A remap supplied by the caller: drop "out" (1) and shift the sampler down.
	TArray<u32>	externalsMap, functionsMap;
	// The map is indexed by the old external and gives the new one, or kInvalidIndex for an
	// external that goes: 0 stays 0, 1 goes and 2 becomes 1.
	externalsMap.PushBack(0);
	externalsMap.PushBack(kInvalidIndex);
	externalsMap.PushBack(1);
	functionsMap.PushBack(0);
	functionsMap.PushBack(1);
	ASSERT_TRUE(ir->RemapExternals(externalsMap, functionsMap));
	EXPECT_EQ(ir->Externals().Count(), 2u);
	// The function's binding to the sampler moves from 2 to 1 along with the call instructions
	// checked below.
	EXPECT_EQ(ir->ExternalFunctions()[0].m_External, 1u);
	const CFunction	&fn = *ir->Function();
	for (u32 pos = 0; pos < fn.Count(); ++pos)
	{
		const SOp_Generic	&op = fn.At(pos);
		if (op.m_Opcode == Opcode_FunctionCall && op.m_SubOp == 0)
		{
			EXPECT_EQ(op.m_ExternalIndex, 1u);
		}
		// The store to the dropped external stays in the order and only loses its index, so code
		// that runs after a remap must expect such instructions.
		if (op.m_Opcode == Opcode_StoreToExternal)
		{
			EXPECT_EQ(op.m_ExternalIndex, kInvalidIndex);
		}
	}
	// The list grows over several passes: two from the strip above and now "out".
	EXPECT_EQ(ir->StrippedExternals().Count(), 3u);
}

TEST(IRModule, EncodingEmptinessAndClones)
{
	PCompilerIR	ir = BuildAllOpsModule();
	EXPECT_TRUE(CCompilerIR::Create()->Empty());
	EXPECT_FALSE(ir->Empty());

	PCompilerIR	inFunctionForm = CCompilerIR::Clone(*ir);
	ASSERT_NE(inFunctionForm, nullptr);
	ASSERT_NE(inFunctionForm->Function(), nullptr);
	// The clone gets a function of its own, so replacing or encoding one leaves the other alone.
	EXPECT_NE(inFunctionForm->Function(), ir->Function());
	EXPECT_EQ(inFunctionForm->Function()->Count(), ir->Function()->Count());
	EXPECT_EQ(inFunctionForm->ConstantCount(), 2u);
	EXPECT_EQ(inFunctionForm->ExternalFunctions().Count(), 2u);

	ASSERT_TRUE(ir->EncodeBytecode());
	EXPECT_FALSE(ir->HasErrors());
	EXPECT_EQ(ir->Function(), nullptr);
	EXPECT_FALSE(ir->Empty());
	// The streams sr0 to sr16 give 17.
	EXPECT_EQ(ir->RegisterCounts()[MetaType_Stream], 17u);
	EXPECT_TRUE(WalkBytecode(ir->Bytecode()));

	PCompilerIR	inBytecodeForm = CCompilerIR::Clone(*ir);
	ASSERT_NE(inBytecodeForm, nullptr);
	EXPECT_EQ(inBytecodeForm->Function(), nullptr);
	ASSERT_EQ(inBytecodeForm->Bytecode().Count(), ir->Bytecode().Count());
	EXPECT_EQ(std::memcmp(inBytecodeForm->Bytecode().Data(), ir->Bytecode().Data(), ir->Bytecode().Count()), 0);
	// The count is the highest index plus one, not the number of registers used: the bytecode
	// names just vr17 from this class and still gives 18.
	EXPECT_EQ(inBytecodeForm->RegisterCounts()[MetaType_Normal], 18u);

	// A function that cannot be encoded leaves an empty module and error 500.
	PFunction	bad = CFunction::Create();
	bad->SetSignature(CStringId("evolve"), 0);
	// Integrate belongs to an intermediate stage and has no place in bytecode, which makes this
	// function fail to encode.
	Append(*bad, Opcode_Integrate, VR(0, BaseType_Float), { VR(1, BaseType_Float) });
	Append(*bad, Opcode_DisableOpts, VR(2, BaseType_Float), { VR(0, BaseType_Float) });
	inFunctionForm->SetFunction(bad);
	// The return value stays true even though the function could not be encoded, so callers have
	// to look at HasErrors as well.
	ASSERT_TRUE(inFunctionForm->EncodeBytecode());
	EXPECT_TRUE(inFunctionForm->HasErrors());
	EXPECT_TRUE(inFunctionForm->Empty());
	CCompilerMessageStream	messages;
	inFunctionForm->CopyMessagesTo(messages);
	ASSERT_EQ(messages.Count(), 1u);
	EXPECT_EQ(messages[0].m_Code, 500u);
	EXPECT_STREQ(messages[0].m_Text.Str(), "error encoding function \"evolve\" to bytecode");
	// Clearing the messages also resets the error state.
	inFunctionForm->ClearMessages();
	EXPECT_FALSE(inFunctionForm->HasErrors());

	// Both sums start at zero, so the lower bounds below come from this module alone: the object
	// itself in the first and the bytecode in the second.
	u64	first = 0, second = 0;
	inBytecodeForm->AddMemoryFootprint(first, second);
	EXPECT_GE(first, sizeof(CCompilerIR));
	EXPECT_GE(second, inBytecodeForm->Bytecode().Count());
}

TEST(IRModule, BytecodeThatCannotGrowFailsTheEncoding)
{
	PCompilerIR	ir = CCompilerIR::Create();
	PFunction	fn = CFunction::Create();
	fn->SetSignature(CStringId("big"), 0);
	// 600 MathOps of 14 bytes come to 8400 bytes, well beyond the 4096 given to the failing
	// allocator below.
	for (u32 i = 0; i < 600; ++i)
		Append(*fn, Opcode_MathOp, VR(i + 1, BaseType_Float), { VR(i, BaseType_Float), VR(i, BaseType_Float) }, SOp_MathOp::Mul);
	ir->SetFunction(fn);
	{
		CScopedFailingAlloc	fail(0, 4096);
		ASSERT_TRUE(ir->EncodeBytecode());
	}
	EXPECT_TRUE(ir->Empty());
	CCompilerMessageStream	messages;
	ir->CopyMessagesTo(messages);
	// The general encoding error comes first and the memory error that explains it second.
	ASSERT_EQ(messages.Count(), 2u);
	EXPECT_EQ(messages[0].m_Code, 500u);
	EXPECT_EQ(messages[1].m_Code, 2u);
	EXPECT_EQ(messages[1].m_Kind, u32(SCompilerMessage::Kind_OutOfMemory));
}

TEST(IRModule, MessagesAreTextsNeverFormats)
{
	PCompilerIR	ir = CCompilerIR::Create();
	SCompilerMessageLevels	levels;
	// A message of code 1700 is reported below at level 1 and must come out at level 2.
	levels.SetCodeLevel(1700, 2);
	ir->SetMessageLevels(&levels);
	// The percent signs must arrive unchanged; if the text were used as a format, %s and %n would
	// reach for arguments that are not there.
	ir->ReportError(600, CString("100% %s %n"));
	ir->ReportErrorAt(601, SCompilerLocation::TextForm(1, 2), CString("at"));
	ir->ReportMessageAt(1700, 1, SCompilerLocation(), CString("promoted"));
	CCompilerMessageStream	out;
	ir->AssignMessagesTo(out);
	ASSERT_EQ(out.Count(), 3u);
	EXPECT_STREQ(out[0].m_Text.Str(), "100% %s %n");
	EXPECT_EQ(out[1].m_Location.Line(), 2u);
	EXPECT_EQ(out[2].m_Level, 2);
	EXPECT_TRUE(ir->HasErrors());
	EXPECT_EQ(out.Flags(), 0u);		// assigning copies entries, not flags
	CCompilerMessageStream	merged;
	// Unlike assigning, copying also brings over the flags, so the error state travels with the
	// messages.
	ir->CopyMessagesTo(merged);
	EXPECT_TRUE(merged.HasErrors());
}

TEST(IRModule, ExternalFunctionsMatchBySignature)
{
	PCompilerIR	ir = BuildAllOpsModule();
	SCompilerIRExternalFunction	probe;
	probe.m_Name = CStringId("sample");
	probe.m_External = 2;
	probe.m_ReturnType = BaseType_Float4;
	SCompilerIRExternalArg	arg;
	arg.m_Type = BaseType_Float3;
	probe.m_Arguments.PushBack(arg);
	EXPECT_EQ(ir->FindExternalFunction(probe), 0u);
	// One argument type is enough to tell two functions of the same name apart.
	probe.m_Arguments[0].m_Type = BaseType_Float2;
	EXPECT_EQ(ir->FindExternalFunction(probe), kInvalidIndex);
	for (u32 i = 0; i < 5; ++i)
		probe.m_Arguments.PushBack(arg);							// spills to the heap
	const u32	added = ir->AddExternalFunction(probe);
	ASSERT_EQ(added, 2u);
	EXPECT_EQ(ir->ExternalFunctions()[added].m_Arguments.Count(), 6u);
	EXPECT_EQ(ir->FindExternalFunction(probe), added);
	{
		CScopedFailingAlloc	fail;
		// An equal record already exists, yet the call fails instead of returning it: adding does
		// not search first.
		EXPECT_EQ(ir->AddExternalFunction(probe), kInvalidIndex);
	}
	EXPECT_EQ(ir->ExternalFunctions().Count(), 3u);
}

TEST(IRModule, FindOrAddExternalFunctionMatchesBySignatureAndUndoesAFailedAppend)
{
	PCompilerIR	ir = CCompilerIR::Create();
	SCompilerIRExternalArg	args[6];
	for (u32 i = 0; i < 6; ++i)
	{
		args[i].m_Type = i == 1 ? BaseType_Float3 : BaseType_Float;
		args[i].m_TypeName = CStringId("float");
		args[i].m_Flags = 4;
		// The words 10 to 15 show later which source record an argument was copied from.
		args[i].m_Word = 10 + i;
	}
	// The second entry is null on purpose.
	void	*data[4] = { &args[0], nullptr, &args[2], &args[3] };
	typedef TStridedMemoryView<const SCompilerIRExternalArg>	CArgs;
	const CStringId	name("dnoise");
	const u32	first = ir->FindOrAddExternalFunction(name, 1, BaseType_Float3, CArgs(args, 2), 0x24, data, 7, 8);
	ASSERT_EQ(first, 0u);
	// This reference is used only until the next function is added, since the array may move;
	// later checks go through the index.
	const SCompilerIRExternalFunction	&f = ir->ExternalFunctions()[first];
	EXPECT_EQ(f.m_External, 1u);
	EXPECT_EQ(f.m_Flags, 0x24u);
	EXPECT_EQ(f.m_Words[0], 7u);
	EXPECT_EQ(f.m_Words[1], 8u);
	EXPECT_EQ(f.m_Callbacks[2], data[2]);
	ASSERT_EQ(f.m_Arguments.Count(), 2u);
	EXPECT_EQ(f.m_Arguments[1].m_Type, BaseType_Float3);
	EXPECT_EQ(f.m_Arguments[1].m_Word, 11u);

	// Flags, data and words do not take part in the match; the name, the
	// external, the return type and each argument type do.
	EXPECT_EQ(ir->FindOrAddExternalFunction(name, 1, BaseType_Float3, CArgs(args, 2), 0, nullptr, 0, 0), first);
	EXPECT_EQ(ir->FindOrAddExternalFunction(CStringId("noise"), 1, BaseType_Float3, CArgs(args, 2), 0, nullptr, 0, 0), 1u);
	EXPECT_EQ(ir->FindOrAddExternalFunction(name, kInvalidIndex, BaseType_Float3, CArgs(args, 2), 0, nullptr, 0, 0), 2u);
	EXPECT_EQ(ir->FindOrAddExternalFunction(name, 1, BaseType_Float, CArgs(args, 2), 0, nullptr, 0, 0), 3u);
	// The same two types in the other order, float3 then float, make a different signature.
	EXPECT_EQ(ir->FindOrAddExternalFunction(name, 1, BaseType_Float3, CArgs(args + 1, 2), 0, nullptr, 0, 0), 4u);
	// A shorter list is no match either, though its one argument equals the first of the stored
	// two.
	EXPECT_EQ(ir->FindOrAddExternalFunction(name, 1, BaseType_Float3, CArgs(args, 1), 0, nullptr, 0, 0), 5u);
	// Records read with a stride: every other argument (types float, float, float).
	EXPECT_EQ(ir->FindOrAddExternalFunction(name, 1, BaseType_Float3, CArgs(args, 3, 2 * sizeof(SCompilerIRExternalArg)), 0, nullptr, 0, 0), 6u);
	// A stride of two records picks arguments 0, 2 and 4, so the second one carries word 12.
	EXPECT_EQ(ir->ExternalFunctions()[6].m_Arguments[1].m_Word, 12u);
	EXPECT_EQ(ir->ExternalFunctions()[6].m_Callbacks[0], nullptr);

	// Six arguments need heap storage: when it cannot be had, the appended
	// record goes again and nothing else moves.
	ASSERT_TRUE(ir->ExternalFunctionsArray().Reserve(16));
	{
		// Room for 16 functions was reserved above, so the array itself need not grow and the
		// failure falls on the argument list.
		CScopedFailingAlloc	fail;
		EXPECT_EQ(ir->FindOrAddExternalFunction(name, 1, BaseType_Float3, CArgs(args, 6), 0, nullptr, 0, 0), kInvalidIndex);
		// Makes sure that an allocation really was refused and the call did not fail for another
		// reason.
		EXPECT_GE(CScopedFailingAlloc::Failures(), 1u);
	}
	// Indices 0 to 6 were in use before the failed call, and the retry below gets 7.
	EXPECT_EQ(ir->ExternalFunctions().Count(), 7u);
	EXPECT_EQ(ir->ExternalFunctions()[first].m_Name, name);
	const u32	six = ir->FindOrAddExternalFunction(name, 1, BaseType_Float3, CArgs(args, 6), 0, nullptr, 0, 0);
	EXPECT_EQ(six, 7u);
	EXPECT_EQ(ir->ExternalFunctions()[six].m_Arguments.Count(), 6u);
	EXPECT_EQ(ir->FindOrAddExternalFunction(name, 1, BaseType_Float3, CArgs(args, 6), 0, nullptr, 0, 0), six);
}

TEST(IRModule, MessagesFromSeveralThreads)
{
	PCompilerIR	ir = CCompilerIR::Create();
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
	{
		// The thread number is captured by value because the loop changes t; the module can be
		// captured by reference because all threads are joined before it goes away.
		threads.emplace_back([&ir, t]()
		{
			for (u32 i = 0; i < 200; ++i)
			{
				ir->ReportMessageAt(2000 + t, 0, SCompilerLocation(), CString("note"));
				// One thread adds one error halfway, so its flag is set while the others are
				// reporting and asking for it.
				if (i == 100 && t == 2)
					ir->ReportError(9, CString("failed"));
				(void)ir->HasErrors();
			}
		});
	}
	// The messages are copied only after every thread has ended, so the total is exact: 4 * 200
	// notes and one error make 801.
	for (std::thread &th : threads)
		th.join();
	CCompilerMessageStream	out;
	ir->CopyMessagesTo(out);
	EXPECT_EQ(out.Count(), 801u);
	EXPECT_TRUE(out.HasErrors());
}

TEST(IRModule, CloneCopiesManyConstants)
{
	PCompilerIR	ir = CCompilerIR::Create();
	ASSERT_NE(ir, nullptr);
	// Forty different values give forty entries, so the copy covers a pool that has grown.
	for (s32 v = 0; v < 40; ++v)
		ASSERT_TRUE(ir->FindOrAddConstant(BaseType_Int, &v, 4).Valid());
	PCompilerIR	copy = CCompilerIR::Clone(*ir);
	ASSERT_NE(copy, nullptr);
	ASSERT_EQ(copy->ConstantCount(), ir->ConstantCount());
	// The first lane is enough to compare, as a single integer is repeated over the whole entry.
	for (u32 i = 0; i < ir->ConstantCount(); ++i)
		EXPECT_EQ(copy->Constants()[i].m_Lanes[0], ir->Constants()[i].m_Lanes[0]);
}
