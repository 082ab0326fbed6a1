// ld, st and stz over the run's bindings: element counts by register and by
// external rate, skips, instance tables, decode-back, the small-batch handlers
// against the generic ones, and a run that moves streams end to end.
#include "extio_harness.h"

#include "cbvm_stream_copier.h"

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	class CBVMExternalOps : public CExtTest
	{
	protected:
		u32		Ld(bool small, u32 dst, u32 ext, u32 n) { return Exec(small ? CMetaOp_ExternalLoad::_ExecBytecodeSmall : CMetaOp_ExternalLoad::_ExecBytecode, SCode().Ld(dst, ext), n); }
		u32		St(bool small, u32 src, u32 ext, u32 n) { return Exec(small ? CMetaOp_ExternalStore::_ExecBytecodeSmall : CMetaOp_ExternalStore::_ExecBytecode, SCode().St(src, ext), n); }
		u32		Stz(u32 ext, u32 n) { return Exec(CMetaOp_ExternalClear::_ExecBytecode, SCode().Stz(ext), n); }

		alignas(64) u8	m_Stream[2048];
		alignas(64) u8	m_Out[2048];

		void	SetUp() override
		{
			CExtTest::SetUp();
			for (u32 i = 0; i < 512; ++i)
				SetF(m_Stream, i, float(i));
			memset(m_Out, 0xCD, sizeof(m_Out));
		}
	};

	const u32	kVarF = Reg(0, IR, BaseType_Float);
	const u32	kUniF = Reg(1, VR, BaseType_Float);
}

TEST_F(CBVMExternalOps, LoadCountsFollowTheDestination)
{
	SetExternals({ External(Stream) });
	SetF(m_Stream, 0, 2.5f);
	Bind(0, m_Stream, 0);
	// A varying destination: 100 copies of a stride-0 value.
	EXPECT_EQ(Ld(false, kVarF, 0, 100), 7u);
	for (u32 i = 0; i < 100; ++i)
		EXPECT_EQ(F(m_Regs[kVarF], i), 2.5f);
	EXPECT_EQ(m_Regs[kVarF][400], 0xCD);
	// A uniform one: one element.
	Bind(0, m_Stream, 4);
	EXPECT_EQ(Ld(false, kUniF, 0, 100), 7u);
	EXPECT_EQ(F(m_Regs[kUniF], 0), 2.5f);
	EXPECT_EQ(m_Regs[kUniF][4], 0xCD);
}

TEST_F(CBVMExternalOps, StoreCountsFollowTheExternal)
{
	SetExternals({ External(Stream), External(Normal), External(Constant) });
	SetF(m_Regs[kUniF], 0, 4.0f);
	Bind(0, m_Out, 4);
	EXPECT_EQ(St(false, kUniF, 0, 20), 7u);
	for (u32 i = 0; i < 20; ++i)
		EXPECT_EQ(F(m_Out, i), 4.0f);
	EXPECT_EQ(m_Out[80], 0xCD);

	memset(m_Out, 0xCD, sizeof(m_Out));
	Bind(1, m_Out, 4);
	EXPECT_EQ(St(false, kUniF, 1, 20), 7u);
	EXPECT_EQ(F(m_Out, 0), 4.0f);
	EXPECT_EQ(m_Out[4], 0xCD);

	// A varying register into a "Constant" external: one element.
	memset(m_Out, 0xCD, sizeof(m_Out));
	memcpy(m_Regs[kVarF], m_Stream, 400);
	Bind(2, m_Out, 4);
	EXPECT_EQ(St(false, kVarF, 2, 100), 7u);
	EXPECT_EQ(F(m_Out, 0), 0.0f);
	EXPECT_EQ(m_Out[4], 0xCD);
}

TEST_F(CBVMExternalOps, SkipsAndBadIndicesDoNothing)
{
	SetExternals({ External(Stream, BaseType_Float, 2), External(Stream, BaseType_Float, 1), External(Stream) });
	SetF(m_Regs[kUniF], 0, 4.0f);
	Bind(0, m_Out, 4);
	Bind(1, m_Stream, 4);
	Bind(2, m_Out, 0);
	for (bool small : { false, true })
	{
		EXPECT_EQ(St(small, kUniF, 0, 5), 7u);		// st skip bit
		EXPECT_EQ(St(small, kUniF, 2, 5), 7u);		// stride 0
		EXPECT_EQ(Ld(small, kVarF, 1, 5), 7u);		// ld skip bit
		EXPECT_EQ(Ld(small, kVarF, 0x8000, 5), 7u);	// negative index
		EXPECT_EQ(St(small, kUniF, 0xFFFF, 5), 7u);
		EXPECT_EQ(Ld(small, kVarF, 3, 5), 7u);		// past the bindings
	}
	EXPECT_EQ(Stz(0, 5), 3u);
	EXPECT_EQ(Stz(2, 5), 3u);
	EXPECT_EQ(Stz(0x8000, 5), 3u);
	EXPECT_EQ(m_Out[0], 0xCD);
	EXPECT_EQ(m_Regs[kVarF][0], 0xCD);

	// A binding table shorter than the program's externals: what lies past
	// it is not read.
	m_Bindings.m_BindingCount = 1;
	Bind(1, m_Out, 4);
	EXPECT_EQ(Ld(false, kVarF, 2, 5), 7u);
	EXPECT_EQ(m_Regs[kVarF][0], 0xCD);
}

// An external the caller left without a buffer (a program naming an external
// its caller does not know): ld reads zeros, whatever its rate and instance
// numbers; st and stz write nothing.
TEST_F(CBVMExternalOps, ExternalsWithoutABufferLoadZerosAndKeepNothing)
{
	SetExternals({ External(Normal), External(Stream), External(Instance, 0), External(Stream, BaseType_UInt) });
	u32	list[3] = { 3, 0, 3 };
	Bind(3, list, 4);
	for (u32 e = 0; e < 3; ++e)
		Bind(e, nullptr, 12);
	for (bool small : { false, true })
	{
		for (u32 e = 0; e < 3; ++e)
		{
			for (const u32 instance : { 2u, ~0u })
			{
				m_Bindings.m_InstanceIndex = instance;
				m_Bindings.m_LaneIndexBinding = instance == ~0u ? 3 : ~0u;
				m_Regs.Fill(0xCD);
				EXPECT_EQ(Ld(small, kVarF, e, 3), 7u);
				for (u32 i = 0; i < 3; ++i)
					EXPECT_EQ(F(m_Regs[kVarF], i), 0.0f) << e << " " << small << " " << i;
				EXPECT_EQ(m_Regs[kVarF][12], 0xCD);
			}
			EXPECT_EQ(St(small, kVarF, e, 3), 7u);
			EXPECT_EQ(Stz(e, 3), 3u);
		}
	}
	m_Bindings.m_InstanceIndex = ~0u;
	m_Bindings.m_LaneIndexBinding = ~0u;
}

TEST_F(CBVMExternalOps, ClearZeroesStrideTimesCount)
{
	SetExternals({ External(Stream), External(Constant) });
	Bind(0, m_Out, 12);
	EXPECT_EQ(Stz(0, 5), 3u);
	for (u32 i = 0; i < 60; ++i)
		EXPECT_EQ(m_Out[i], 0u) << i;
	EXPECT_EQ(m_Out[60], 0xCD);
	memset(m_Out, 0xCD, sizeof(m_Out));
	Bind(1, m_Out, 12);
	EXPECT_EQ(Stz(1, 5), 3u);
	EXPECT_EQ(m_Out[11], 0u);
	EXPECT_EQ(m_Out[12], 0xCD);
	// The small table holds the same entry.
	EXPECT_EQ(kExecTable_Small[MetaOp_StoreZero - kMetaOp_First], kExecTable_Generic[MetaOp_StoreZero - kMetaOp_First]);
}

TEST_F(CBVMExternalOps, InstanceTables)
{
	// The instance slot (-1: none) makes an "Instance" external a table.
	SetExternals({ External(Instance, 0), External(Stream, BaseType_UInt), External(Instance, -1) });
	u32	list[3] = { 3, 0, 3 };
	Bind(1, list, 4);
	for (bool small : { false, true })
	{
		const u32	n = small ? 3 : 9;
		// Element I, at I x the element size whatever the binding's stride.
		Bind(0, m_Stream, 16);
		m_Bindings.m_InstanceIndex = 2;
		m_Regs.Fill(0xCD);
		Ld(small, kVarF, 0, n);
		for (u32 i = 0; i < n; ++i)
			EXPECT_EQ(F(m_Regs[kVarF], i), 2.0f) << small;
		EXPECT_EQ(m_Regs[kVarF][4 * n], 0xCD);

		// The index stream.
		m_Bindings.m_InstanceIndex = ~0u;
		m_Bindings.m_LaneIndexBinding = 1;
		m_Regs.Fill(0xCD);
		Ld(small, kVarF, 0, 3);
		EXPECT_EQ(F(m_Regs[kVarF], 0), 3.0f);
		EXPECT_EQ(F(m_Regs[kVarF], 1), 0.0f);
		EXPECT_EQ(F(m_Regs[kVarF], 2), 3.0f);
		EXPECT_EQ(m_Regs[kVarF][12], 0xCD);

		// An index binding past the table, or neither index: nothing.
		for (u32 binding : { 3u, ~0u })
		{
			m_Bindings.m_LaneIndexBinding = binding;
			m_Regs.Fill(0xCD);
			Ld(small, kVarF, 0, 3);
			EXPECT_EQ(m_Regs[kVarF][0], 0xCD);
		}

		// Without an instance slot: a plain stream at the binding's stride.
		Bind(2, m_Stream, 8);
		m_Bindings.m_InstanceIndex = 2;
		Ld(small, kVarF, 2, 3);
		EXPECT_EQ(F(m_Regs[kVarF], 2), 4.0f);
		m_Bindings.m_InstanceIndex = ~0u;
	}
}

TEST_F(CBVMExternalOps, DecodeBackHeaders)
{
	SMetaOp_GenericDesc	desc;
	SMetaOp_Header		header;
	EXPECT_EQ(CMetaOp_ExternalLoad::_DecodeBytecode(SCode().Ld(kVarF, 5).m_Bytes.data(), desc, header), 7u);
	EXPECT_EQ(header.m_ResultClass, IR + 1);
	EXPECT_EQ(desc.m_Op.m_Opcode, Compiler::IR::Opcode_LoadExternal);
	EXPECT_EQ(desc.m_Op.m_ExternalIndex, 5u);
	EXPECT_EQ(desc.m_Op.m_Result.Word(), kVarF);

	EXPECT_EQ(CMetaOp_ExternalStore::_DecodeBytecode(SCode().St(kUniF, 1).m_Bytes.data(), desc, header), 7u);
	EXPECT_EQ(header.m_ResultClass, VR + 1);
	EXPECT_EQ(desc.m_Op.m_Opcode, Compiler::IR::Opcode_StoreToExternal);
	ASSERT_EQ(desc.OperandCount(), 1u);
	EXPECT_EQ(desc.m_Op.Operand(0).Word(), kUniF);

	EXPECT_EQ(CMetaOp_ExternalClear::_DecodeBytecode(SCode().Stz(2).m_Bytes.data(), desc, header), 3u);
	EXPECT_EQ(header.m_ResultClass, 1u);
	EXPECT_EQ(desc.m_Op.m_ExternalIndex, 2u);
	EXPECT_EQ(header.m_MetaOp, u32(MetaOp_StoreZero));

	EXPECT_EQ(CMetaOp_ExternalLoad::_BytecodeSize(desc), 7u);
	EXPECT_EQ(CMetaOp_ExternalClear::_BytecodeSize(desc), 3u);
}

TEST_F(CBVMExternalOps, BoolStoresRoundTripThroughAStride)
{
	SetExternals({ External(Stream, BaseType_Bool2) });
	const u32	reg = Reg(2, IR, BaseType_Bool2);
	const s32	lanes[6] = { -1, 0, 0, -1, -1, -1 };
	memcpy(m_Regs[reg], lanes, sizeof(lanes));
	Bind(0, m_Out, 8);
	for (bool small : { false, true })
	{
		St(small, reg, 0, 3);
		EXPECT_EQ(m_Out[0], 0xFF);
		EXPECT_EQ(m_Out[1], 0x00);
		EXPECT_EQ(m_Out[2], 0xCD);
		EXPECT_EQ(m_Out[8], 0x00);
		EXPECT_EQ(m_Out[9], 0xFF);
		EXPECT_EQ(m_Out[16], 0xFF);
		memset(m_Regs[reg], 0, 24);
		Ld(small, reg, 0, 3);
		EXPECT_EQ(memcmp(m_Regs[reg], lanes, sizeof(lanes)), 0);
	}
}

TEST_F(CBVMExternalOps, SmallBatchesHonourTheStride)
{
	SetExternals({ External(Stream) });
	Bind(0, m_Stream, 8);
	Ld(true, kVarF, 0, 4);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(F(m_Regs[kVarF], i), float(2 * i));
	EXPECT_TRUE(Notes().empty());
	EXPECT_EQ(Counters().m_Counter0, 0u);
	EXPECT_EQ(Counters().m_Flags, 0u);
}

// Every (type, meta type, stride, register class) on batches 1 to 7: the small
// handlers write the generic handlers' bytes.
TEST_F(CBVMExternalOps, SmallHandlersMatchTheGenericOnes)
{
	const s32	types[] = { BaseType_Class, BaseType_Bool, BaseType_Bool3, BaseType_Int, BaseType_UInt2, BaseType_Float2, BaseType_Float3,
							BaseType_Int3, BaseType_Float4, BaseType_Quaternion, BaseType_Double };
	const u32	metas[] = { Normal, Stream, Instance };
	const u32	strides[] = { 0, 1, 3, 4, 8, 12, 16, 20 };
	for (u8 &b : m_Stream)
		b = u8(b * 7 + 13);
	u32	list[8] = { 5, 1, 4, 4, 0, 7, 2, 3 };
	u32	cases = 0;
	for (s32 type : types)
	{
		for (u32 meta : metas)
		{
			SetExternals({ External(meta, meta == Instance ? 0 : type), External(Stream, BaseType_UInt) });
			Bind(1, list, 4);
			for (u32 stride : strides)
			{
				for (u32 regClass : { VR, IR })
				{
					for (u32 n = 1; n <= 7; ++n)
					{
						for (u32 mode = 0; mode < (meta == Instance ? 2u : 1u); ++mode)
						{
							m_Bindings.m_InstanceIndex = mode == 0 ? 3u : ~0u;
							m_Bindings.m_LaneIndexBinding = mode == 1 ? 1u : ~0u;
							const u32	reg = Reg(0, regClass, type);
							Bind(0, m_Stream, stride);
							u8	generic[2048], small[2048];
							m_Regs.Fill(0xCD);
							Ld(false, reg, 0, n);
							memcpy(generic, m_Regs[reg], sizeof(generic));
							m_Regs.Fill(0xCD);
							Ld(true, reg, 0, n);
							memcpy(small, m_Regs[reg], sizeof(small));
							ASSERT_EQ(memcmp(generic, small, sizeof(small)), 0) << "ld type " << type << " meta " << meta << " stride " << stride << " n " << n;

							// Stores from what was loaded (the small copy keeps it).
							Bind(0, m_Out, stride);
							memset(m_Out, 0xCD, sizeof(m_Out));
							St(false, reg, 0, n);
							memcpy(generic, m_Out, sizeof(generic));
							memset(m_Out, 0xCD, sizeof(m_Out));
							St(true, reg, 0, n);
							ASSERT_EQ(memcmp(generic, m_Out, sizeof(generic)), 0) << "st type " << type << " meta " << meta << " stride " << stride << " n " << n;
							++cases;
						}
					}
				}
			}
		}
	}
	EXPECT_GT(cases, 1000u);
}

// Through the run loop: a stream in, a register, a stream out, for small and
// wide batches.
TEST_F(CBVMExternalOps, RunsMoveStreamsEndToEnd)
{
	SBlob	blob;
	blob.m_Counts[IR] = 1;
	const u32	reg = Reg(0, IR, BaseType_Float3);
	blob.m_Code.Ld(reg, 0).St(reg, 1).Stz(2);
	blob.m_InstructionCount = 3;
	const std::vector<SRuntimeExternal>	externals = { External(Stream, BaseType_Float3), External(Stream, BaseType_Float3), External(Stream, BaseType_Float) };
	PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes(), externals);
	ASSERT_NE(program, nullptr);
	for (u32 n : { 5u, 100u })
	{
		std::vector<CBVM::SExternalBinding>	entries(3);
		std::vector<u8>	cleared(4 * n, 0xCD);
		memset(m_Out, 0xCD, sizeof(m_Out));
		entries[0].m_Data = m_Stream;
		entries[0].m_StrideWord = 16 | (1u << 30);	// the high bits are not the stride
		entries[1].m_Data = m_Out;
		entries[1].m_StrideWord = 12;
		entries[2].m_Data = cleared.data();
		entries[2].m_StrideWord = 4;
		CRuntimeCPUBindings	bindings;
		bindings.m_Bindings = entries.data();
		bindings.m_BindingCount = 3;
		ASSERT_TRUE(program->Run(bindings, m_Options, n));
		for (u32 i = 0; i < n; ++i)
		{
			for (u32 c = 0; c < 3; ++c)
				ASSERT_EQ(F(m_Out, 3 * i + c), float(4 * i + c)) << n;
		}
		EXPECT_EQ(m_Out[12 * n], 0xCD);
		EXPECT_EQ(std::vector<u8>(4 * n, 0), cleared);
	}
}
