// Program blobs: writing, loading, and everything loading refuses.
#include "cbvm_test_program.h"

#include "cp_ir_module.h"

#include "qw_failing_alloc.h"
#include "qw_test_env.h"

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	class CBVMProgram : public CVMTest {};

	// A dup of a constant into a Normal register, an ld into a Stream one and
	// a dup of that into an Instance register.
	SBlob	SampleBlob()
	{
		SBlob	blob;
		blob.m_InstructionCount = 4;
		blob.m_IRFirstCount = 11;
		blob.m_Counts[CR] = 2;
		blob.m_Counts[VR] = 1;
		blob.m_Counts[IR] = 3;
		blob.m_Counts[SR] = 1;
		blob.m_Code.Dup(Reg(0, VR, BaseType_Float2), Reg(1, CR, BaseType_Float)).Stz(0).Ld(Reg(0, SR, BaseType_Float), 0)
				   .Dup(Reg(2, IR, BaseType_Float4), Reg(0, SR, BaseType_Float));
		blob.m_SourceIndex = { 4, 0xFFFFFFFF, 9, 10 };
		blob.m_Constants = { Splat(0x3F800000), Splat(5) };
		return blob;
	}

	const std::vector<SRuntimeExternal>	kOneExternal = { SRuntimeExternal{ 0, u32(BaseType_Float), 4, 0, 1 } };
}

TEST_F(CBVMProgram, WriteAndLoadRoundTrip)
{
	PCompilerBackendCPUProgram_VM	program = Load(SampleBlob().Bytes(), kOneExternal);
	ASSERT_NE(program, nullptr);
	const std::vector<u8>	&bytes = LastBlob();
	EXPECT_EQ(program->RefCount(), 1u);
	EXPECT_EQ(program->InstructionCount(), 4u);
	EXPECT_EQ(program->TableRows(), 3u);
	EXPECT_EQ(program->RegisterCounts()[RegisterCount_IRFirst], 11u);
	EXPECT_EQ(program->RegisterCounts()[RegisterCount_Stream], 1u);
	ASSERT_EQ(program->Constants().Count(), 2u);
	EXPECT_EQ(program->Constants()[1].m_Lanes[7], 5u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(program->Constants().Data()) & 63, 0u);
	ASSERT_EQ(program->SourceIndex().Count(), 4u);
	EXPECT_EQ(program->SourceIndex()[2], 9u);
	EXPECT_EQ(program->Externals().Data(), m_Externals.back().data());
	// The bytecode is read where the caller keeps the blob.
	EXPECT_EQ(program->Bytecode().Data(), bytes.data() + kBlobHeaderSize);
	EXPECT_EQ(program->Bytecode().Count(), 28u);
	EXPECT_FALSE(program->IsEmpty());

	TArray<u8>	written;
	ASSERT_TRUE(program->WriteBlob(written, true));
	EXPECT_EQ(std::vector<u8>(written.begin(), written.end()), bytes);
	EXPECT_EQ(written.Capacity(), written.Count());		// exact from empty storage

	// Without the source index the table is dropped, and loads back empty.
	ASSERT_TRUE(program->WriteBlob(written, false));
	EXPECT_EQ(written.Count(), bytes.size() - 16);
	EXPECT_EQ(ReadU32(written.Data() + 8), 0u);
	PCompilerBackendCPUProgram_VM	again = Load(std::vector<u8>(written.begin(), written.end()), kOneExternal);
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(again->SourceIndex().Count(), 0u);
	EXPECT_EQ(again->InstructionCount(), 4u);

	TMemoryView<const u8>	code, sourceIndex;
	EXPECT_TRUE(ReadBlobSections(View(bytes), code, sourceIndex));
	EXPECT_EQ(code.Data(), bytes.data() + 36);
	EXPECT_EQ(code.Count(), 28u);
	EXPECT_EQ(sourceIndex.Data(), bytes.data() + 36 + 28);
	EXPECT_EQ(sourceIndex.Count(), 16u);
}

TEST_F(CBVMProgram, WriteBlobGrowsOnlyWhenTooSmall)
{
	PCompilerBackendCPUProgram_VM	program = Load(SampleBlob().Bytes(), kOneExternal);
	ASSERT_NE(program, nullptr);
	TArray<u8>	blob;
	ASSERT_TRUE(blob.Reserve(10));
	blob.PushBack(u8(1));
	ASSERT_TRUE(program->WriteBlob(blob, true));
	const u32	size = 36 + 28 + 16 + 64;
	EXPECT_EQ(blob.Count(), size);
	EXPECT_EQ(blob.Capacity(), size + size / 2 + 8);
	{
		CScopedFailingAlloc	failing;
		TArray<u8>			fresh;
		EXPECT_FALSE(program->WriteBlob(fresh, true));
	}
}

TEST_F(CBVMProgram, EmptyProgramLoads)
{
	SBlob	blob;
	PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes());
	ASSERT_NE(program, nullptr);
	EXPECT_TRUE(program->IsEmpty());
	EXPECT_EQ(program->Bytecode().Data(), nullptr);
	EXPECT_EQ(program->TableRows(), 0u);
}

TEST_F(CBVMProgram, RefusesShortOrInconsistentBlobs)
{
	const std::vector<u8>	good = SampleBlob().Bytes();
	ASSERT_NE(Load(good, kOneExternal), nullptr);

	std::vector<u8>	short35(good.begin(), good.begin() + 35);
	EXPECT_EQ(Load(short35, kOneExternal), nullptr);
	std::vector<u8>	cut(good.begin(), good.end() - 1);		// sections past the end
	EXPECT_EQ(Load(cut, kOneExternal), nullptr);

	struct SCase
	{
		const char	*m_What;
		u32			m_Offset;
		u32			m_Value;
	};
	const SCase	cases[] =
	{
		{ "section sum wraps 32 bits", 12, 0xFFFFFFF0u },
		{ "source index not one per instruction", 0, 2 },
		{ "constant bytes not 32 per row", 20, 3 },
		{ "too many Normal slots", 24, (1u << 21) + 1 },
		{ "instruction count off", 0, 5 },
		{ "register past its class", 28, 2 },		// ir2 is written
		{ "constant row past the table", 20, 1 },	// and 32 bytes of rows
		// The debug database's IR-to-VM table is as long as the largest IR
		// index: an index no program reaches would size it in gigabytes.
		{ "IR index past every program", 36 + 28, 0xCA000000u },
		{ "IR index 2^21", 36 + 28 + 4, 1u << 21 },
	};
	for (const SCase &c : cases)
	{
		std::vector<u8>	bad = good;
		WriteU32(bad.data() + c.m_Offset, c.m_Value);
		if (c.m_Offset == 20 && c.m_Value == 1)
			WriteU32(bad.data() + 12, 32);
		if (c.m_Offset == 0 && c.m_Value == 5)
			WriteU32(bad.data() + 8, 0);
		EXPECT_EQ(Load(bad, kOneExternal), nullptr) << c.m_What;
	}
	// The first count (the IR's) is not checked: it is never read at run time.
	std::vector<u8>	anyFirst = good;
	WriteU32(anyFirst.data() + 16, 0xFFFFFFFFu);
	EXPECT_NE(Load(anyFirst, kOneExternal), nullptr);

	// External records a run could not trust, and a stz of a missing external.
	const std::vector<SRuntimeExternal>	badExternals[] =
	{
		{ SRuntimeExternal{ 0, u32(BaseType_Float), 5, 0, 0 } },
		{ SRuntimeExternal{ 0, u32(BaseType_Float), 4, 4, 0 } },
		{ SRuntimeExternal{ 0, 37, 4, 0, 0 } },
		{ SRuntimeExternal{ 0, u32(-2), 4, 0, 0 } },
		{},
	};
	for (const std::vector<SRuntimeExternal> &externals : badExternals)
		EXPECT_EQ(Load(good, externals), nullptr);
	// The widest record a run trusts, under a stream that only clears it (an
	// ld it skips would leave its register unwritten).
	SBlob	clear;
	clear.m_InstructionCount = 1;
	clear.m_Code.Stz(0);
	EXPECT_NE(Load(clear.Bytes(), { SRuntimeExternal{ 0, ~0u, 3, 3, 0 } }), nullptr);

	{
		CScopedFailingAlloc	failing;
		EXPECT_EQ(Load(good, kOneExternal), nullptr);
	}
}

TEST_F(CBVMProgram, BytecodeFaultsAreLoggedWithTheirOffset)
{
	struct SCase
	{
		u8			m_Opcode;
		const char	*m_Message;
	};
	const SCase	cases[] =
	{
		{ 127, "corrupt CBVM bytecode @00012 ! (illegal instruction 7F)" },
		{ 104, "corrupt CBVM bytecode @00012 ! (illegal instruction 68)" },
		{ MetaOp_Add, "corrupt CBVM bytecode @00012 ! (could not decode instruction 72)" },	// truncated
	};
	for (const SCase &c : cases)
	{
		SBlob	blob;
		blob.m_Counts[VR] = 1;
		blob.m_InstructionCount = 3;
		blob.m_Code.Dup(Reg(0, VR, BaseType_Float2), Reg(0, VR, BaseType_Float)).Dup(Reg(0, VR, BaseType_Float2), Reg(0, VR, BaseType_Float)).U8(c.m_Opcode);
		ASSERT_EQ(blob.m_Code.Size(), 0x13u);
		QwTest::CScopedCapture	capture;
		EXPECT_EQ(Load(blob.Bytes()), nullptr);
		u32	found = 0;
		for (const auto &m : capture->Messages())
		{
			if (m.m_LogClass == LogClass())
			{
				EXPECT_EQ(m.m_Text, c.m_Message);
				EXPECT_EQ(m.m_Level, s32(LogLevel_Error));
				++found;
			}
		}
		EXPECT_EQ(found, 1u);
	}
}

// A stored program whose bytecode reads a register nothing in it wrote
// would read what an earlier run left there: it is refused, the fault handed
// with its offset to the caller, which says it (the log does not say it
// again).
TEST_F(CBVMProgram, ARegisterReadBeforeAnyWriteIsRefused)
{
	SBlob	blob;
	blob.m_Counts[VR] = 2;
	blob.m_InstructionCount = 2;
	blob.m_Code.Ld(Reg(1, VR, BaseType_Float), 0).Dup(Reg(0, VR, BaseType_Float2), Reg(1, VR, BaseType_Float));
	ASSERT_NE(Load(blob.Bytes(), kOneExternal), nullptr);

	blob.m_Code = SCode().St(Reg(1, VR, BaseType_Float), 0).Dup(Reg(0, VR, BaseType_Float2), Reg(1, VR, BaseType_Float));
	const std::vector<u8>	bytes = blob.Bytes();
	QwTest::CScopedCapture	capture;
	CString	what;
	EXPECT_EQ(CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, View(bytes), TMemoryView<const SRuntimeExternal>(kOneExternal.data(), 1),
														 TMemoryView<const CStringId>(), &what), nullptr);
	const char	*const	expected = "corrupt CBVM bytecode @00000 ! (st reads register vr1:float, which no earlier instruction wrote)";
	EXPECT_EQ(std::string(what.Data()), expected);
	u32	found = 0;
	for (const auto &m : capture->Messages())
		found += m.m_LogClass == LogClass() ? 1u : 0u;
	EXPECT_EQ(found, 0u);
	// Without a caller to take it, the log says it.
	QwTest::CScopedCapture	logged;
	EXPECT_EQ(CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, View(bytes), TMemoryView<const SRuntimeExternal>(kOneExternal.data(), 1),
														 TMemoryView<const CStringId>(), nullptr), nullptr);
	for (const auto &m : logged->Messages())
	{
		if (m.m_LogClass == LogClass())
		{
			EXPECT_EQ(m.m_Text, expected);
			++found;
		}
	}
	EXPECT_EQ(found, 1u);
}

TEST_F(CBVMProgram, CopyBlob)
{
	const std::vector<u8>	bytes = SampleBlob().Bytes();
	TArray<u8>	copy;
	ASSERT_TRUE(CopyBlob(View(bytes), copy));
	EXPECT_EQ(std::vector<u8>(copy.begin(), copy.end()), bytes);
	EXPECT_EQ(copy.Capacity(), bytes.size());
	// Onto itself: nothing moves.
	const u8	*before = copy.Data();
	EXPECT_TRUE(CopyBlob(copy.View(), copy));
	EXPECT_EQ(copy.Data(), before);
	EXPECT_EQ(copy.Count(), bytes.size());
	// An empty source empties the destination.
	EXPECT_TRUE(CopyBlob(TMemoryView<const u8>(), copy));
	EXPECT_EQ(copy.Count(), 0u);
	{
		CScopedFailingAlloc	failing;
		TArray<u8>			fresh;
		EXPECT_FALSE(CopyBlob(View(bytes), fresh));
		EXPECT_EQ(fresh.Count(), 0u);
	}
}

TEST_F(CBVMProgram, ConstantRowsReadAsReplicatedVectors)
{
	// A float3 constant of the IR's pool, stored in a blob, read 16 bytes at a
	// time through the register table: x y z x, then y z x y.
	PCompilerIR	ir = CCompilerIR::Create();
	ASSERT_NE(ir, nullptr);
	const float	xyz[3] = { 1.0f, 2.0f, 3.0f };
	const Compiler::IR::CRegID	reg = ir->FindOrAddConstant(BaseType_Float3, xyz, sizeof(xyz));
	ASSERT_TRUE(reg.Valid());
	SBlob	blob;
	blob.m_Counts[CR] = ir->ConstantCount();
	blob.m_Constants.assign(ir->Constants(), ir->Constants() + ir->ConstantCount());
	PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes());
	ASSERT_NE(program, nullptr);

	SEvaluationCache	cache;
	ASSERT_TRUE(AcquireEvaluationCache(cache, 8, program->RegisterCounts(), program->TableRows(), program->Constants()));
	const u8	*row = cache.m_Registers[RegTableEntry(reg.Word())];
	EXPECT_EQ(reinterpret_cast<uintptr_t>(row) & 31, 0u);
	float	first[4], second[4];
	memcpy(first, row, 16);
	memcpy(second, row + 16, 16);
	EXPECT_EQ(std::vector<float>(first, first + 4), (std::vector<float>{ 1.0f, 2.0f, 3.0f, 1.0f }));
	EXPECT_EQ(std::vector<float>(second, second + 4), (std::vector<float>{ 2.0f, 3.0f, 1.0f, 2.0f }));
	ReleaseEvaluationCache(cache);
}

TEST_F(CBVMProgram, ReportsItsFootprint)
{
	PCompilerBackendCPUProgram_VM	program = Load(SampleBlob().Bytes(), kOneExternal);
	ASSERT_NE(program, nullptr);
	u64	object = 1, debugObject = 2, heap = 3, debugHeap = 4;
	program->ReportMemory(object, debugObject, heap, debugHeap);
	EXPECT_EQ(object, 1 + sizeof(CCompilerBackendCPUProgram_VM) + 2 * 32);
	EXPECT_EQ(heap, 3 + 4 * 4u);		// a loaded program owns only its source index
	EXPECT_EQ(debugObject, 2u);
	EXPECT_EQ(debugHeap, 4u);
}

// A run takes storage for the registers its bytecode names, not for what the
// blob declares: 2^21 slots per class declared around one stz cost nothing.
TEST_F(CBVMProgram, RunsSizeRegistersByWhatTheBytecodeNames)
{
	SBlob	blob;
	blob.m_InstructionCount = 1;
	for (u32 c : { VR, IR, SR })
		blob.m_Counts[c] = 1u << 21;
	blob.m_Code.Stz(0);
	const std::vector<u8>	bytes = blob.Bytes();
	ASSERT_EQ(bytes.size(), 39u);
	const PCompilerBackendCPUProgram_VM	program = Load(bytes, kOneExternal);
	ASSERT_NE(program, nullptr);
	EXPECT_EQ(program->RegisterCounts()[RegisterCount_Stream], 1u << 21);	// kept for the blob
	EXPECT_EQ(program->TableRows(), 1u << 21);
	for (u32 c = RegisterCount_Constant; c <= RegisterCount_Stream; ++c)
		EXPECT_EQ(program->RunRegisterCounts()[c], 0u);
	EXPECT_EQ(program->RunTableRows(), 0u);

	float		value = 1.0f;
	CBVM::SExternalBinding	binding;
	binding.m_Data = &value;
	binding.m_StrideWord = 4u | (3u << 30);
	CRuntimeCPUBindings	bindings;
	bindings.m_Bindings = &binding;
	bindings.m_BindingCount = 1;
	const u32	capacity = ThreadEvalBufferCapacity();
	ASSERT_TRUE(program->Run(bindings, SRunOptions(), 1));
	EXPECT_EQ(value, 0.0f);
	EXPECT_LE(ThreadEvalBufferCapacity(), capacity > kMinThreadBufferSize ? capacity : kMinThreadBufferSize);

	// The sample's registers: as many rows as the largest index named + 1.
	const PCompilerBackendCPUProgram_VM	sample = Load(SampleBlob().Bytes(), kOneExternal);
	ASSERT_NE(sample, nullptr);
	EXPECT_EQ(sample->RunRegisterCounts()[RegisterCount_Constant], 2u);
	EXPECT_EQ(sample->RunRegisterCounts()[RegisterCount_Normal], 1u);
	EXPECT_EQ(sample->RunRegisterCounts()[RegisterCount_Instance], 3u);
	EXPECT_EQ(sample->RunRegisterCounts()[RegisterCount_Stream], 1u);
	EXPECT_EQ(sample->RunTableRows(), 3u);

	// An index far past what the bytecode could name: its runs would take
	// storage for 2^21 slots.
	SBlob	far;
	far.m_InstructionCount = 1;
	far.m_Counts[CR] = 1;
	far.m_Counts[SR] = 1u << 21;
	far.m_Constants = { Splat(1) };
	far.m_Code.Dup(Reg((1u << 21) - 1, SR, BaseType_Float2), Reg(0, CR, BaseType_Float));
	EXPECT_EQ(Load(far.Bytes(), kOneExternal), nullptr);
	far.m_Code = SCode().Dup(Reg(1, SR, BaseType_Float2), Reg(0, CR, BaseType_Float));
	EXPECT_NE(Load(far.Bytes(), kOneExternal), nullptr);
}
