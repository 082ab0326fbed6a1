// Registers standing in their streams (the stream plan): a run whose bindings
// let it use their streams gives the same bytes as one that copies, through
// every table, and copies nothing where the plan and the binding allow it.
#include "cbvm_test_program.h"

#include "cbvm_meta_ops.h"
#include "cbvm_run.h"

#include "kr_caps_cpu.h"

#include <algorithm>
#include <string>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	constexpr u32	kSlack = 64;

	u32		FloatBits(float f) { u32 b; memcpy(&b, &f, 4); return b; }

	// One stream per external: 64-byte aligned (or `misaligned` bytes past
	// that), `kSlack` readable bytes past the batch, filled with distinct
	// values.
	struct SStreams
	{
		std::vector<std::vector<u8>>	m_Storage;
		std::vector<u8*>				m_Data;

		SStreams(const std::vector<u32> &strides, u32 n, u32 seed, const std::vector<u32> &misaligned = {})
		{
			for (u32 e = 0; e < strides.size(); ++e)
			{
				m_Storage.emplace_back(u64(strides[e]) * n + kSlack + 128, u8(0));
				u8	*data = m_Storage.back().data();
				data += (64 - (reinterpret_cast<ureg>(data) & 63)) & 63;
				if (std::find(misaligned.begin(), misaligned.end(), e) != misaligned.end())
					data += 16;
				m_Data.push_back(data);
				for (u32 w = 0; w < strides[e] * n / 4; ++w)
					WriteU32(data + 4 * w, FloatBits(float(seed + 7 * e + w % 97) * 0.25f - 3.0f));
			}
		}
		std::vector<u8>	Bytes(u32 e, u32 bytes) const { return std::vector<u8>(m_Data[e], m_Data[e] + bytes); }
	};

	struct SProgramCase
	{
		const char				*m_Name;
		SCode					m_Code;
		u32						m_Instructions;
		std::vector<s32>		m_Types;		// per external, all "Stream" and read and written
		u32						m_IrCount;
	};

	// cr0 = 1.5 and cr1 = -0.75 in every lane.
	std::vector<SProgramCase>	Cases()
	{
		const s32	F = BaseType_Float, F3 = BaseType_Float3, F4 = BaseType_Float4, I3 = BaseType_Int3;
		auto	ir = [](u32 i, s32 type) { return Reg(i, IR, type); };
		auto	cr = [](u32 i, s32 type) { return Reg(i, CR, type); };
		std::vector<SProgramCase>	cases;
		{
			// Two loads, a sum stored: two load ranges and a forwarded store.
			SProgramCase	c = { "loads and a forwarded store", SCode(), 4, { F3, F3, F3 }, 3 };
			c.m_Code.Ld(ir(0, F3), 0).Ld(ir(1, F3), 1).Op(MetaOp_Add, { ir(2, F3), ir(0, F3), ir(1, F3) }).St(ir(2, F3), 2);
			cases.push_back(std::move(c));
		}
		{
			// In place: the load range ends with its value copied home before the
			// madd that reads and writes the slot; that madd's result is stored
			// by copying (the producer reads its own slot).
			SProgramCase	c = { "in place", SCode(), 4, { F3, F3 }, 2 };
			c.m_Code.Ld(ir(0, F3), 0).Op(MetaOp_MulAdd, { ir(0, F3), ir(0, F3), cr(0, F3), cr(1, F3) }).St(ir(0, F3), 0)
				.St(ir(0, F3), 1);
			cases.push_back(std::move(c));
		}
		{
			// A stored value read again after its st, and the loaded one with it.
			SProgramCase	c = { "read after the store", SCode(), 6, { F4, F4, F4 }, 3 };
			c.m_Code.Ld(ir(0, F4), 0).Op(MetaOp_Mul, { ir(1, F4), ir(0, F4), cr(0, F4) }).St(ir(1, F4), 1)
				.Op(MetaOp_Add, { ir(2, F4), ir(1, F4), ir(0, F4) }).St(ir(2, F4), 2).St(ir(1, F4), 2);
			cases.push_back(std::move(c));
		}
		{
			// The stream cleared while its loaded value is still to be read.
			SProgramCase	c = { "stz inside the range", SCode(), 4, { F, F }, 2 };
			c.m_Code.Ld(ir(0, F), 0).Stz(0).Op(MetaOp_Add, { ir(1, F), ir(0, F), cr(0, F) }).St(ir(1, F), 1);
			cases.push_back(std::move(c));
		}
		{
			// Load, store back, load again: the ranges of one stream never overlap.
			SProgramCase	c = { "store back and load again", SCode(), 6, { F3, F3 }, 4 };
			c.m_Code.Ld(ir(0, F3), 0).Op(MetaOp_Add, { ir(1, F3), ir(0, F3), cr(0, F3) }).St(ir(1, F3), 0)
				.Ld(ir(2, F3), 0).Op(MetaOp_Sub, { ir(3, F3), ir(2, F3), ir(0, F3) }).St(ir(3, F3), 1);
			cases.push_back(std::move(c));
		}
		{
			// The slot read with another type, a dead load, and a value stored
			// to two streams.
			SProgramCase	c = { "other type, dead load, two stores", SCode(), 6, { F3, F3, F3 }, 3 };
			c.m_Code.Ld(ir(0, F3), 0).Ld(ir(2, F3), 1).Op(MetaOp_Add, { ir(1, I3), ir(0, I3), ir(0, I3) })
				.Op(MetaOp_Mul, { ir(2, F3), ir(0, F3), cr(1, F3) }).St(ir(2, F3), 1).St(ir(2, F3), 2);
			cases.push_back(std::move(c));
		}
		return cases;
	}

	u32		ElementSize(s32 type) { return kTypeElementSize[u32(type + 1)]; }

	class CBVMStreamPlan : public CVMTest
	{
	protected:
		PCompilerBackendCPUProgram_VM	LoadCase(const SProgramCase &c)
		{
			SBlob	blob;
			blob.m_Counts[CR] = 2;
			blob.m_Counts[IR] = c.m_IrCount;
			blob.m_Constants = { Splat(FloatBits(1.5f)), Splat(FloatBits(-0.75f)) };
			blob.m_Code = c.m_Code;
			blob.m_InstructionCount = c.m_Instructions;
			std::vector<SRuntimeExternal>	externals;
			for (s32 type : c.m_Types)
				externals.push_back(SRuntimeExternal{ 0, u32(type), 4, 0, 3 });
			return Load(blob.Bytes(), externals);
		}

		// One run over `streams`; `slack` readable bytes promised past each.
		void	Run(const CCompilerBackendCPUProgram_VM &program, SStreams &streams, const std::vector<u32> &strides, u32 n, u32 slack)
		{
			std::vector<SExternalBinding>	entries(strides.size());
			for (u32 e = 0; e < strides.size(); ++e)
			{
				entries[e].m_Data = streams.m_Data[e];
				entries[e].m_StrideWord = strides[e];
				entries[e].m_Word = slack;
			}
			CRuntimeCPUBindings	bindings;
			bindings.m_Bindings = entries.data();
			bindings.m_BindingCount = u32(entries.size());
			SRunOptions	options;
			ASSERT_TRUE(program.Run(bindings, options, n));
		}

		void	TearDown() override
		{
			CPU::MutableCaps()->SetEnabledFeatures(CPU::AllFeatures);
			CVMTest::TearDown();
		}
	};
}

TEST_F(CBVMStreamPlan, StreamsInPlaceOfRegistersGiveTheBytesOfCopies)
{
	for (const SProgramCase &c : Cases())
	{
		PCompilerBackendCPUProgram_VM	program = LoadCase(c);
		ASSERT_NE(program, nullptr) << c.m_Name;
		std::vector<u32>	strides;
		for (s32 type : c.m_Types)
			strides.push_back(ElementSize(type));
		// The generic, AVX and AVX2 tables (as far as the processor has them).
		const u64	avx = CPU::FeatureBit(CPU::Feature_AVX_Path), avx2 = CPU::FeatureBit(CPU::Feature_AVX2_Gather);
		for (u64 features : { ~(avx | avx2), ~avx2, CPU::AllFeatures })
		{
			CPU::MutableCaps()->SetEnabledFeatures(features);
			for (u32 n : { 8u, 37u, 1000u })
			{
				SCOPED_TRACE(std::string(c.m_Name) + ", table " + std::to_string(ExecTableFor(n) == kExecTable_AVX2 ? 2 : ExecTableFor(n) == kExecTable_AVX ? 1 : 0) +
							 ", " + std::to_string(n) + " elements");
				// Streams off the 64-byte alignment of registers: every ld and st
				// copies. Then aligned, without and with slack.
				std::vector<u32>	all;
				for (u32 e = 0; e < strides.size(); ++e)
					all.push_back(e);
				SStreams	copied(strides, n, 11, all), noSlack(strides, n, 11), inPlace(strides, n, 11);
				Run(*program, copied, strides, n, kSlack);
				Run(*program, noSlack, strides, n, 0);
				Run(*program, inPlace, strides, n, kSlack);
				for (u32 e = 0; e < strides.size(); ++e)
				{
					EXPECT_EQ(noSlack.Bytes(e, strides[e] * n + kSlack), copied.Bytes(e, strides[e] * n + kSlack)) << "external " << e;
					EXPECT_EQ(inPlace.Bytes(e, strides[e] * n + kSlack), copied.Bytes(e, strides[e] * n + kSlack)) << "external " << e;
				}
			}
		}
	}
}

// The first case: ir0 and ir1 loaded, ir2 their sum stored. Register storage
// starts pre-filled; a slot the plan served from its stream keeps the fill.
TEST_F(CBVMStreamPlan, CopiesNothingWhereTheBindingAllowsIt)
{
	const SProgramCase	c = Cases()[0];
	PCompilerBackendCPUProgram_VM	program = LoadCase(c);
	ASSERT_NE(program, nullptr);
	const u32	n = 40, slot = (n * 16 + 63) & ~63u;
	u8			*buffer = AcquireThreadEvalBuffer(1 << 16);
	ReleaseThreadEvalBuffer();
	ASSERT_NE(buffer, nullptr);
	// Table of 3 rows (96 bytes, rounded to 128), then ir0, ir1, ir2.
	auto	slotUntouched = [&](u32 ir) { for (u32 b = 0; b < 12 * n; ++b) if (buffer[128 + slot * ir + b] != 0xCD) return false; return true; };
	const std::vector<u32>	strides = { 12, 12, 12 };

	struct SRefusal
	{
		const char			*m_Why;
		u32					m_Slack;
		std::vector<u32>	m_Misaligned;
		bool				m_InPlace[3];
	};
	const SRefusal	kRuns[] = {
		// The sum is only written into its stream (nothing but its st reads
		// it): that needs no slack.
		{ "slack promised", kSlack, {}, { true, true, true } },
		{ "no slack", 0, {}, { false, false, true } },
		{ "31 bytes of slack", kStreamReadSlack - 1, {}, { false, false, true } },
		{ "the first stream misaligned", kSlack, { 0 }, { false, true, true } },
		{ "the stored stream misaligned", kSlack, { 2 }, { true, true, false } },
	};
	for (const SRefusal &run : kRuns)
	{
		SCOPED_TRACE(run.m_Why);
		memset(buffer, 0xCD, 1 << 16);
		SStreams	streams(strides, n, 3, run.m_Misaligned), reference(strides, n, 3);
		Run(*program, streams, strides, n, run.m_Slack);
		for (u32 r = 0; r < 3; ++r)
			EXPECT_EQ(slotUntouched(r), run.m_InPlace[r]) << "ir" << r;
		for (u32 i = 0; i < 3 * n; ++i)
		{
			float	a, b, sum;
			memcpy(&a, reference.m_Data[0] + 4 * i, 4);
			memcpy(&b, reference.m_Data[1] + 4 * i, 4);
			memcpy(&sum, streams.m_Data[2] + 4 * i, 4);
			ASSERT_EQ(FloatBits(sum), FloatBits(a + b)) << i;
		}
	}

	// A store stride other than the element size, or a stream st must leave
	// alone: the sum is not forwarded.
	std::vector<SRuntimeExternal>	skipping = { { 0, u32(BaseType_Float3), 4, 0, 3 }, { 0, u32(BaseType_Float3), 4, 0, 3 }, { 0, u32(BaseType_Float3), 4, 2, 3 } };
	SBlob	blob;
	blob.m_Counts[IR] = 3;
	blob.m_Code = c.m_Code;
	blob.m_InstructionCount = c.m_Instructions;
	PCompilerBackendCPUProgram_VM	leftAlone = Load(blob.Bytes(), skipping);
	ASSERT_NE(leftAlone, nullptr);
	memset(buffer, 0xCD, 1 << 16);
	SStreams	streams(strides, n, 3), reference(strides, n, 3);
	Run(*leftAlone, streams, strides, n, kSlack);
	EXPECT_FALSE(slotUntouched(2));
	EXPECT_EQ(streams.Bytes(2, 12 * n), reference.Bytes(2, 12 * n)) << "st leaves the stream alone";
}
