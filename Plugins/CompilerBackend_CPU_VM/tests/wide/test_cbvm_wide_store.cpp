// st of the wide tables against the generic handler: the stream bytes (and
// the bytes around them), the thread's flags and counters and the slow-path
// notes, for every copier class, external rate, destination stride and
// register class, on small and large batches.
#include "cbvm_wide_extio.h"

#include <vector>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	class CBVMWideStore : public CExtTest
	{
	protected:
		void	SetUp() override
		{
			CExtTest::SetUp();
			if (!HasFeature(CPU::Feature_AVX))
				GTEST_SKIP() << "AVX is not available on this processor";
		}

		// Runs st through `handler` into a fresh 0xCD stream of `bytes` bytes
		// (offset by `misalign` from a 64-byte boundary).
		SOutcome	Store(FExecBytecode handler, u32 src, u32 stride, u32 n, u32 bytes, u32 misalign)
		{
			std::vector<u8>	out(bytes + 128, 0xCD);
			u8				*base = out.data() + ((64 - (reinterpret_cast<ureg>(out.data()) & 63)) & 63) + misalign;
			Bind(0, base, stride);
			CPerfMonitor::Clear(Profiler::SlowPathMonitor());
			Counters().Clear();
			SOutcome	o;
			o.m_Length = Exec(handler, SCode().St(src, 0), n);
			o.m_Counters = Counters();
			o.m_Notes = Notes();
			o.m_Bytes.assign(base, base + bytes);
			return o;
		}

		static u32	StoreIndex() { return MetaOp_Store - kMetaOp_First; }
		static FExecBytecode	Wide() { return kExecTable_AVX[StoreIndex()]; }
	};
}

TEST_F(CBVMWideStore, BothWideTablesHoldTheWideStore)
{
	EXPECT_EQ(kExecTable_AVX[StoreIndex()], kExecTable_AVX2[StoreIndex()]);
	EXPECT_NE(kExecTable_AVX[StoreIndex()], kExecTable_Generic[StoreIndex()]);
}

// Every copier class (bools at the binding stride, uint as int, handles and
// doubles not stored), every rate, strides element size, 0 (never written),
// 16, 20 and the odd ones, uniform and varying registers, batches 1 to 1000,
// aligned and not.
TEST_F(CBVMWideStore, MatchesTheGenericStoreByteForByte)
{
	const s32	types[] = { BaseType_Class, BaseType_Bool, BaseType_Bool2, BaseType_Bool3, BaseType_Bool4, BaseType_Int, BaseType_UInt,
							BaseType_UInt2, BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Int3, BaseType_UInt3, BaseType_Float4,
							BaseType_Quaternion, BaseType_Double };
	const u32	metas[] = { Constant, Normal, Instance, Stream };
	const u32	batches[] = { 1, 7, 8, 13, 1000 };
	std::vector<u8>	source(1000 * 16 + 64);
	for (size_t i = 0; i < source.size(); ++i)
		source[i] = u8(i * 37 + 11);
	// A bool register holds -1, 0 and 1 lanes.
	std::vector<u8>	boolSource(source.size());
	for (size_t i = 0; i < boolSource.size() / 4; ++i)
	{
		const s32	lane = s32(i % 3) - 1;
		memcpy(boolSource.data() + 4 * i, &lane, 4);
	}
	u32	cases = 0;
	for (s32 type : types)
	{
		const SCopyKind	kind = CopyKindOf(RegTypeRow(Reg(0, IR, type)));
		const u32		size = kind.m_Class == CopyClass_Bool ? kind.m_Components : (kind.m_StoredSize != 0 ? kind.m_StoredSize : 4u);
		for (u32 meta : metas)
		{
			SetExternals({ External(meta, type) });
			for (u32 stride : { size, 0u, 16u, 20u, 12u, 4u, 3u, 8u })
			{
				for (u32 regClass : { VR, IR })
				{
					const u32	reg = Reg(0, regClass, type);
					u8			*saved = m_Regs.m_Table[RegTableEntry(reg)];
					m_Regs.m_Table[RegTableEntry(reg)] = kind.m_Class == CopyClass_Bool ? boolSource.data() : source.data();
					for (u32 n : batches)
					{
						for (u32 misalign : { 0u, 4u })
						{
							const u32	bytes = n * (stride > 16 ? stride : 16) + 64;
							const SOutcome	generic = Store(kExecTable_Generic[StoreIndex()], reg, stride, n, bytes, misalign);
							const SOutcome	wide = Store(Wide(), reg, stride, n, bytes, misalign);
							ASSERT_TRUE(SameOutcome(wide, generic)) << "type " << type << " meta " << meta << " stride " << stride
															 << " class " << regClass << " n " << n << " misalign " << misalign;
							++cases;
						}
					}
					m_Regs.m_Table[RegTableEntry(reg)] = saved;
				}
			}
		}
	}
	EXPECT_GT(cases, 3000u);
}

// The wide fill of a uniform register: every element, nothing after the last,
// the strided flag set and no slow path.
TEST_F(CBVMWideStore, UniformRegisterFillsEveryElement)
{
	SetExternals({ External(Stream, BaseType_Float2) });
	const u32	reg = Reg(1, VR, BaseType_Float2);
	const u32	value[2] = { 0x7FC12345u, 0x80000000u };
	memcpy(m_Regs[reg], value, 8);
	for (u32 n : { 1u, 3u, 4u, 5u, 13u, 1000u })
	{
		const SOutcome	o = Store(Wide(), reg, 8, n, n * 8 + 16, 4);
		for (u32 i = 0; i < n; ++i)
			ASSERT_EQ(memcmp(o.m_Bytes.data() + 8 * i, value, 8), 0) << n << " element " << i;
		EXPECT_EQ(o.m_Bytes[n * 8], 0xCD) << n;
		EXPECT_EQ(o.m_Counters.m_Flags, kCopierStridedFlag);
		EXPECT_EQ(o.m_Counters.m_Counter0, 0u);
		EXPECT_TRUE(o.m_Notes.empty());
	}
}

// A "Constant" external takes one element of a varying register; a write
// protected external and a bad index take nothing.
TEST_F(CBVMWideStore, RatesAndSkips)
{
	SetExternals({ External(Constant), External(Stream, BaseType_Float, 2) });
	SetF(m_Regs[Reg(0, IR, BaseType_Float)], 0, 3.0f);
	SetF(m_Regs[Reg(0, IR, BaseType_Float)], 1, 4.0f);
	const SOutcome	one = Store(Wide(), Reg(0, IR, BaseType_Float), 4, 100, 64, 0);
	EXPECT_EQ(F(one.m_Bytes.data(), 0), 3.0f);
	EXPECT_EQ(one.m_Bytes[4], 0xCD);

	u8	out[64];
	memset(out, 0xCD, sizeof(out));
	Bind(1, out, 4);
	m_Cache.m_Count = 8;
	const CBytecodeExecContext	context = { m_Program.Get(), &m_Bindings, &m_Cache, &m_Options };
	EXPECT_EQ(Wide()(context, SCode().St(Reg(0, IR, BaseType_Float), 1).m_Bytes.data()), 7u);
	EXPECT_EQ(Wide()(context, SCode().St(Reg(0, IR, BaseType_Float), 9).m_Bytes.data()), 7u);
	EXPECT_EQ(Wide()(context, SCode().St(Reg(0, IR, BaseType_Float), u32(-1) & 0xFFFF).m_Bytes.data()), 7u);
	for (u8 b : out)
		EXPECT_EQ(b, 0xCD);
}
