// ld of the wide tables (the AVX2 table's own copiers and gathers, the AVX
// table's generic entry) against the generic handler: the register bytes up to
// a guard line after the last element, the thread's flags and counters and the
// slow-path notes, for every copier class, strided and per-instance
// addressing, external strides 0, the element size, 12, 16, 20 and odd ones,
// varying and uniform destinations, aligned and misaligned streams and index
// arrays, batches 1 to 1000.
#include "cbvm_wide_extio.h"

#include <vector>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	constexpr u32	kMaxCount = 1000;
	constexpr u32	kRegisterBytes = kMaxCount * 16 + 64;

	const char	*kNote4 = "CBVM: TStreamCopier<4bytes>: suboptimal path";

	enum EAddressing : u32
	{
		Addressing_Stream,			// a "Stream" external
		Addressing_UnslottedInstance,	// "Instance" with no instance slot: strided too
		Addressing_InstanceElement,	// "Instance", the single element index set
		Addressing_InstanceLanes,	// "Instance", one index per lane
		Addressing_InstanceNone,	// "Instance", neither index: nothing loaded
	};

	class CBVMWideLoad : public CExtTest
	{
	protected:
		void	SetUp() override
		{
			CExtTest::SetUp();
			if (!HasFeature(CPU::Feature_AVX))
				GTEST_SKIP() << "AVX is not available on this processor";
			m_Stream.resize(kMaxCount * 20 + 128);
			for (size_t i = 0; i < m_Stream.size(); ++i)
				m_Stream[i] = u8(i * 151 + (i >> 7) * 13 + 1);
			// Bytes a bool stream must read as -1, 0 and 1 are among them.
			m_Stream[0] = 0xFF;
			m_Stream[1] = 0x00;
			m_Stream[2] = 0x01;
			m_Indices.resize(kMaxCount + 8);
			for (u32 i = 0; i < m_Indices.size(); ++i)
				m_Indices[i] = (i * 617 + 11) % kMaxCount;
		}

		// Runs ld through `handler` into a fresh 0xCD register of its own.
		SOutcome	RunLoad(FExecBytecode handler, u32 reg, u32 n)
		{
			alignas(64) static u8	s_Register[kRegisterBytes];
			memset(s_Register, 0xCD, sizeof(s_Register));
			u8	*saved = m_Regs.m_Table[RegTableEntry(reg)];
			m_Regs.m_Table[RegTableEntry(reg)] = s_Register;
			CPerfMonitor::Clear(Profiler::SlowPathMonitor());
			Counters().Clear();
			SOutcome	o;
			o.m_Length = Exec(handler, SCode().Ld(reg, 0), n);
			o.m_Counters = Counters();
			o.m_Notes = Notes();
			o.m_Bytes.assign(s_Register, s_Register + sizeof(s_Register));
			m_Regs.m_Table[RegTableEntry(reg)] = saved;
			return o;
		}

		// External 0 is the loaded one, external 1 the lane indices.
		void	Bind(EAddressing addressing, s32 type, u32 stride, u32 misalign)
		{
			SRuntimeExternal	loaded = External(addressing == Addressing_Stream ? Stream : Instance, type);
			if (addressing == Addressing_UnslottedInstance)
				loaded.m_TypeIndex = ~0u;
			SetExternals({ loaded, External(Stream, BaseType_Int) });
			CExtTest::Bind(0, m_Stream.data() + misalign, stride);
			CExtTest::Bind(1, m_Indices.data() + misalign / 4, 4);
			m_Bindings.m_InstanceIndex = addressing == Addressing_InstanceElement ? 5u : ~0u;
			m_Bindings.m_LaneIndexBinding = addressing == Addressing_InstanceLanes ? 1u : ~0u;
		}

		static u32	LoadIndex() { return MetaOp_Load - kMetaOp_First; }

		std::vector<u8>		m_Stream;
		std::vector<u32>	m_Indices;
	};
}

TEST_F(CBVMWideLoad, OnlyTheAVX2TableHoldsAWideLoad)
{
	EXPECT_EQ(kExecTable_AVX[LoadIndex()], kExecTable_Generic[LoadIndex()]);
	EXPECT_NE(kExecTable_AVX2[LoadIndex()], kExecTable_Generic[LoadIndex()]);
}

// Every copier class (uint as int, handles copied once, doubles not loaded),
// every addressing, strides 0, the element size, 12, 16, 20 and the odd 3 and
// 8, both destination classes, batches 1 to 1000, streams and index arrays on
// and off 16-byte boundaries.
TEST_F(CBVMWideLoad, MatchesTheGenericLoadByteForByte)
{
	const s32	types[] = { BaseType_Class, BaseType_Bool, BaseType_Bool2, BaseType_Bool3, BaseType_Bool4, BaseType_Int, BaseType_UInt,
							BaseType_Int2, BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Int3, BaseType_UInt3, BaseType_Float4,
							BaseType_Int4, BaseType_Quaternion, BaseType_Double };
	const EAddressing	addressings[] = { Addressing_Stream, Addressing_UnslottedInstance, Addressing_InstanceElement,
										  Addressing_InstanceLanes, Addressing_InstanceNone };
	std::vector<FExecBytecode>	wide = { kExecTable_AVX[LoadIndex()] };
	if (HasFeature(CPU::Feature_AVX2))
		wide.push_back(kExecTable_AVX2[LoadIndex()]);
	u32	cases = 0;
	for (s32 type : types)
	{
		const SCopyKind	kind = CopyKindOf(RegTypeRow(Reg(0, IR, type)));
		const u32		size = kind.m_Class == CopyClass_Bool ? kind.m_Components : (kind.m_StoredSize != 0 ? kind.m_StoredSize : 4u);
		for (EAddressing addressing : addressings)
		{
			for (u32 stride : { 0u, size, 12u, 16u, 20u, 3u, 8u })
			{
				for (u32 misalign : { 0u, 4u })
				{
					Bind(addressing, type, stride, misalign);
					for (u32 regClass : { VR, IR })
					{
						for (u32 n : { 1u, 7u, 8u, 13u, kMaxCount })
						{
							const u32		reg = Reg(0, regClass, type);
							const SOutcome	generic = RunLoad(kExecTable_Generic[LoadIndex()], reg, n);
							for (FExecBytecode handler : wide)
							{
								const SOutcome	o = RunLoad(handler, reg, n);
								ASSERT_TRUE(SameOutcome(o, generic)) << "type " << type << " addressing " << addressing << " stride " << stride
																	  << " misalign " << misalign << " class " << regClass << " n " << n
																	  << (handler == kExecTable_AVX2[LoadIndex()] ? " AVX2" : " AVX");
								++cases;
							}
						}
					}
				}
			}
		}
	}
	EXPECT_GT(cases, 5000u);
}

// The AVX2 copiers' own paths give the stream's values: a float3 stream of
// stride 16 repacked without flag, counter or note; a 12-byte fill that counts
// its head; 4- and 8-byte broadcasts flagged and not reported; gathers at the
// stored element size.
TEST_F(CBVMWideLoad, AVX2CopiersGiveTheStreamValues)
{
	if (!HasFeature(CPU::Feature_AVX2))
		GTEST_SKIP() << "AVX2 is not available on this processor";
	const FExecBytecode	ld = kExecTable_AVX2[LoadIndex()];
	for (u32 misalign : { 0u, 4u, 8u })
	{
		Bind(Addressing_Stream, BaseType_Float3, 16, misalign);
		for (u32 n : { 4u, 7u, 13u, 1000u })
		{
			const SOutcome	o = RunLoad(ld, Reg(0, IR, BaseType_Float3), n);
			for (u32 i = 0; i < n; ++i)
				ASSERT_EQ(memcmp(o.m_Bytes.data() + 12 * i, m_Stream.data() + misalign + 16 * i, 12), 0) << n << " element " << i;
			EXPECT_EQ(o.m_Bytes[12 * n], 0xCD);
			EXPECT_EQ(o.m_Counters.m_Flags, 0u);
			EXPECT_EQ(o.m_Counters.m_Counter0, 0u);
			EXPECT_TRUE(o.m_Notes.empty());
		}
	}
	for (s32 type : { BaseType_Float, BaseType_Int2, BaseType_Float3 })
	{
		Bind(Addressing_Stream, type, 0, 4);
		const u32		size = TypeRowComponents(u32(type + 1)) * 4;
		const SOutcome	o = RunLoad(ld, Reg(0, IR, type), 13);
		for (u32 i = 0; i < 13; ++i)
			ASSERT_EQ(memcmp(o.m_Bytes.data() + size * i, m_Stream.data() + 4, size), 0) << type << " element " << i;
		EXPECT_EQ(o.m_Bytes[size * 13], 0xCD);
		EXPECT_EQ(o.m_Counters.m_Flags, type == BaseType_Float3 ? 0u : kCopierStridedFlag) << type;
		EXPECT_EQ(o.m_Counters.m_Counter0, 0u);
		EXPECT_TRUE(o.m_Notes.empty());
	}
	for (s32 type : { BaseType_Float, BaseType_Int2, BaseType_Float3, BaseType_Float4 })
	{
		Bind(Addressing_InstanceLanes, type, 20, 4);
		const u32		size = TypeRowComponents(u32(type + 1)) * 4;
		const SOutcome	o = RunLoad(ld, Reg(0, IR, type), 37);
		for (u32 i = 0; i < 37; ++i)
			ASSERT_EQ(memcmp(o.m_Bytes.data() + size * i, m_Stream.data() + 4 + size * m_Indices[1 + i], size), 0) << type << " element " << i;
		EXPECT_EQ(o.m_Bytes[size * 37], 0xCD);
	}
}

// One note per copier class, whichever build reports it: an odd-strided float
// load through the generic, AVX and AVX2 tables and a store through a wide
// table record one note and count every call.
TEST_F(CBVMWideLoad, BuildsShareTheCopierNotes)
{
	Bind(Addressing_Stream, BaseType_Float, 8, 0);
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	Counters().Clear();
	u32	calls = 0;
	for (const FExecBytecode *table : { kExecTable_Generic, kExecTable_AVX, kExecTable_AVX2 })
	{
		if (table == kExecTable_AVX2 && !HasFeature(CPU::Feature_AVX2))
			continue;
		EXPECT_EQ(Exec(table[LoadIndex()], SCode().Ld(Reg(0, IR, BaseType_Float), 0), 16), 7u);
		++calls;
	}
	std::vector<u8>	out(16 * 12);
	CExtTest::Bind(0, out.data(), 12);
	EXPECT_EQ(Exec(kExecTable_AVX[MetaOp_Store - kMetaOp_First], SCode().St(Reg(0, IR, BaseType_Float), 0), 16), 7u);
	++calls;
	const std::vector<SNote>	notes = Notes();
	ASSERT_EQ(notes.size(), 1u);
	EXPECT_EQ(notes[0].m_Message, kNote4);
	EXPECT_EQ(notes[0].m_Key.find("[l."), 0u);
	EXPECT_NE(notes[0].m_Key.find("cbvm_stream_copier.h"), std::string::npos);
	EXPECT_EQ(Counters().m_Counter0, calls);
}

// Through Run with the enabled features masked to the generic, AVX and AVX2
// tables: loads at broadcast, repacked and odd strides stored back packed give
// the same streams, flags, slow-path counts and notes at every batch.
TEST_F(CBVMWideLoad, RunsLoadTheSameStreamsOnEveryTable)
{
	struct SLoaded { s32 m_Type; u32 m_Stride; };
	const SLoaded	loaded[] = { { BaseType_Float, 0 }, { BaseType_Float, 8 }, { BaseType_Int2, 0 }, { BaseType_Float2, 20 },
								 { BaseType_Float3, 0 }, { BaseType_Float3, 16 }, { BaseType_Float3, 20 }, { BaseType_Float4, 0 },
								 { BaseType_Float4, 20 }, { BaseType_Bool3, 0 } };
	constexpr u32	kLoaded = sizeof(loaded) / sizeof(loaded[0]);
	SBlob							blob;
	std::vector<SRuntimeExternal>	externals;
	blob.m_Counts[IR] = kLoaded;
	for (u32 t = 0; t < kLoaded; ++t)
	{
		blob.m_Code.Ld(Reg(t, IR, loaded[t].m_Type), t);
		externals.push_back(SRuntimeExternal{ 0, u32(loaded[t].m_Type), 4, 0, 1 });
	}
	for (u32 t = 0; t < kLoaded; ++t)
	{
		blob.m_Code.St(Reg(t, IR, loaded[t].m_Type), kLoaded + t);
		externals.push_back(SRuntimeExternal{ 0, u32(loaded[t].m_Type), 4, 0, 2 });
	}
	blob.m_InstructionCount = 2 * kLoaded;
	PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes(), externals);
	ASSERT_NE(program, nullptr);

	CPU::CCaps	*caps = CPU::MutableCaps();
	const u64	saved = caps->m_EnabledFeatures;
	const u64	avx = CPU::FeatureBit(CPU::Feature_AVX_Path), avx2 = CPU::FeatureBit(CPU::Feature_AVX2_Gather);
	for (u32 n : { 1u, 7u, 8u, 13u, kMaxCount })
	{
		std::vector<SOutcome>	outcomes;
		for (u64 mask : { ~(avx | avx2), ~avx2, CPU::AllFeatures })
		{
			if (mask == CPU::AllFeatures && !HasFeature(CPU::Feature_AVX2))
				continue;
			caps->SetEnabledFeatures(mask);
			std::vector<std::vector<u8>>	out(kLoaded);
			std::vector<SExternalBinding>	entries(2 * kLoaded);
			for (u32 t = 0; t < kLoaded; ++t)
			{
				const SCopyKind	kind = CopyKindOf(u32(loaded[t].m_Type + 1));
				const u32		packed = kind.m_Class == CopyClass_Bool ? kind.m_Components : kind.m_StoredSize;
				out[t].assign(packed * n + 16, 0xCD);
				entries[t].m_Data = m_Stream.data() + 4 * t;
				entries[t].m_StrideWord = loaded[t].m_Stride;
				entries[kLoaded + t].m_Data = out[t].data();
				entries[kLoaded + t].m_StrideWord = packed;
			}
			CRuntimeCPUBindings	bindings;
			bindings.m_Bindings = entries.data();
			bindings.m_BindingCount = 2 * kLoaded;
			SRunOptions	options;
			CPerfMonitor::Clear(Profiler::SlowPathMonitor());
			Counters().Clear();
			SOutcome	o;
			o.m_Length = program->Run(bindings, options, n) ? 1u : 0u;
			o.m_Counters = Counters();
			o.m_Notes = Notes();
			for (const std::vector<u8> &stream : out)
				o.m_Bytes.insert(o.m_Bytes.end(), stream.begin(), stream.end());
			outcomes.push_back(o);
		}
		caps->SetEnabledFeatures(saved);
		EXPECT_EQ(outcomes[0].m_Length, 1u);
		for (size_t r = 1; r < outcomes.size(); ++r)
			EXPECT_TRUE(SameOutcome(outcomes[r], outcomes[0])) << "batch " << n << " table " << r;
		// Above 7 elements the counted copiers report the four odd strides, one
		// per copier class.
		EXPECT_EQ(outcomes[0].m_Notes.size(), n > 7 ? 4u : 0u) << n;
	}
}
