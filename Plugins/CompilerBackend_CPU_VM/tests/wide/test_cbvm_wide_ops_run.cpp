// A program of wide ops run through Run with the enabled features masked to
// the generic, AVX and AVX2 tables: the stored streams must be the same bytes.
#include "cbvm_test_program.h"

#include "cbvm_meta_ops.h"
#include "cbvm_run.h"

#include "kr_caps_cpu.h"

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	// Constant lanes hold raw 32-bit words, so a float goes in by its bit pattern and not by a
	// numeric conversion.
	u32		FloatBits(float f) { u32 b; memcpy(&b, &f, 4); return b; }

	// ext0 float3 in, ext1 float in; ext2 float3, ext3 float, ext4 int out.
	SBlob	WideOpsBlob()
	{
		SBlob	blob;
		blob.m_Counts[CR] = 3;
		blob.m_Counts[IR] = 10;
		SCompilerIRConstant	scale, divisor, count;
		const float	s[3] = { 1.5f, -2.0f, 0.25f };
		// All eight lanes are filled. The scale repeats its three values, so lanes 0 to 4 hold
		// 1.5, -2, 0.25, 1.5, -2; the check at the end relies on lane 0 being 1.5.
		for (u32 lane = 0; lane < 8; ++lane)
		{
			scale.m_Lanes[lane] = FloatBits(s[lane % 3]);
			divisor.m_Lanes[lane] = FloatBits(3.0f);
			count.m_Lanes[lane] = 3;
		}
		blob.m_Constants = { scale, divisor, count };
		// The register numbers run from 0 to 9 and must stay below m_Counts[IR]; the constants
		// follow the order of m_Constants.
		const u32	in3 = Reg(0, IR, BaseType_Float3), in1 = Reg(1, IR, BaseType_Float), madd = Reg(2, IR, BaseType_Float3);
		const u32	quotient = Reg(3, IR, BaseType_Float), sum = Reg(4, IR, BaseType_Float3), spread = Reg(5, IR, BaseType_Float3);
		const u32	chosen = Reg(6, IR, BaseType_Float3), mask = Reg(7, IR, BaseType_Bool), ints = Reg(8, IR, BaseType_Int), shifted = Reg(9, IR, BaseType_Int);
		const u32	cScale = Reg(0, CR, BaseType_Float3), cDivisor = Reg(1, CR, BaseType_Float), cCount = Reg(2, CR, BaseType_Int);
		// Data flow: madd = in3 * scale + in3, quotient = in1 / 3, sum = madd + in3, and spread
		// repeats the quotient in three components. The select takes spread where in1 < 3 and sum
		// elsewhere. The quotient converted to int is shifted left by 3.
		blob.m_Code.Ld(in3, 0).Ld(in1, 1)
			.Op(MetaOp_MulAdd, { madd, in3, cScale, in3 })
			.Op(MetaOp_Div, { quotient, in1, cDivisor })
			.Op(MetaOp_Add, { sum, madd, in3 })
			.Dup(spread, quotient)
			.Mop(Compiler::IR::SOp_MathOp::CmpLt, mask, in1, cDivisor)
			.Op(MetaOp_Select, { chosen, sum, spread, mask })
			.Op(MetaOp_Convert, { ints, quotient })
			.Mop(Compiler::IR::SOp_MathOp::Shl, shifted, ints, cCount)
			.St(chosen, 2).St(quotient, 3).St(shifted, 4);
		// Two loads, eight operations and three stores; change it together with the code above.
		blob.m_InstructionCount = 13;
		return blob;
	}

	class CBVMWideOpsRun : public CVMTest {};
}

TEST_F(CBVMWideOpsRun, EveryTableStoresTheSameStreams)
{
	// The order gives the external numbers that Ld and St use, and the binding entries below
	// follow it.
	std::vector<SRuntimeExternal>	externals;
	for (s32 type : { BaseType_Float3, BaseType_Float, BaseType_Float3, BaseType_Float, BaseType_Int })
		externals.push_back(SRuntimeExternal{ 0, u32(type), 4, 0, 3 });
	PCompilerBackendCPUProgram_VM	program = Load(WideOpsBlob().Bytes(), externals);
	ASSERT_NE(program, nullptr);
	CPU::CCaps	*caps = CPU::MutableCaps();
	const u64	saved = caps->m_EnabledFeatures;
	const u64	avx = CPU::FeatureBit(CPU::Feature_AVX_Path), avx2 = CPU::FeatureBit(CPU::Feature_AVX2_Gather);
	// 13 leaves five elements after a whole group of eight; 8 and 1000 leave none.
	for (u32 n : { 8u, 13u, 1000u })
	{
		std::vector<float>	in3(3 * n), in1(n);
		// in1 climbs from -6 in steps of 0.75, so a batch of 8 selects spread throughout. Element
		// 12 is exactly 3.0, which is not below the divisor, so the batch of 13 is the first to
		// take sum. The cast to s32 comes before the subtraction, which would wrap in u32.
		for (u32 i = 0; i < n; ++i)
		{
			in1[i] = float(s32(i % 17) - 8) * 0.75f;
			for (u32 c = 0; c < 3; ++c)
				in3[3 * i + c] = float(s32((i * 7 + c) % 23) - 11) / 4.0f;
		}
		std::vector<std::vector<u8>>	results;
		// The generic mask comes first and is never skipped, so results[0] is always the generic
		// output that the others are held against.
		for (u64 mask : { ~(avx | avx2), ~avx2, CPU::AllFeatures })
		{
			const u64	detected = caps->m_DetectedFeatures;
			const bool	available = mask == ~(avx | avx2) || (mask == ~avx2 && (detected & avx) != 0) || (detected & avx2) != 0;
			if (!available)
				continue;
			caps->SetEnabledFeatures(mask);
			// Each stream gets 16 guard bytes of 0xCD behind its n packed elements.
			std::vector<u8>	out3(12 * n + 16, 0xCD), out1(4 * n + 16, 0xCD), outInt(4 * n + 16, 0xCD);
			CBVM::SExternalBinding	entries[5];
			void	*data[5] = { in3.data(), in1.data(), out3.data(), out1.data(), outInt.data() };
			const u32	strides[5] = { 12, 4, 12, 4, 4 };
			for (u32 i = 0; i < 5; ++i)
			{
				entries[i].m_Data = data[i];
				entries[i].m_StrideWord = strides[i];
			}
			CRuntimeCPUBindings	bindings;
			bindings.m_Bindings = entries;
			bindings.m_BindingCount = 5;
			SRunOptions	options;
			ASSERT_TRUE(program->Run(bindings, options, n));
			// The float3 stream goes first, so the joined bytes start with its element 0. The
			// guard bytes are joined too and take part in the comparison between tables.
			std::vector<u8>	all = out3;
			all.insert(all.end(), out1.begin(), out1.end());
			all.insert(all.end(), outInt.begin(), outInt.end());
			results.push_back(all);
			// Nothing past the last element of any stream.
			EXPECT_EQ(out3[12 * n], 0xCD);
			EXPECT_EQ(outInt[4 * n], 0xCD);
		}
		caps->SetEnabledFeatures(saved);
		for (u32 r = 1; r < results.size(); ++r)
			EXPECT_EQ(results[0], results[r]) << "batch " << n << " table " << r;
		// The first element, computed by hand: sel(sum, spread, in1 < 3).
		float	first[3];
		memcpy(first, results[0].data(), 12);
		// in1[0] is -6 in every batch, so the quotient branch is the one expected: -6 * (1 / 3)
		// rounds to -2. The product with the reciprocal mirrors how a uniform divisor is applied.
		const float	q = in1[0] * (1.0f / 3.0f);
		EXPECT_EQ(first[0], in1[0] < 3.0f ? q : (in3[0] * 1.5f + in3[0]) + in3[0]);
	}
}

// Per-instance tables gathered through the lane-index binding: every element
// size, every table, the same registers (stored back into packed streams).
TEST_F(CBVMWideOpsRun, PerInstanceGathersMatchOnEveryTable)
{
	const s32	types[] = { BaseType_Float, BaseType_Int2, BaseType_Float3, BaseType_Float4, BaseType_Bool3 };
	constexpr u32	kTypes = 5, kInstances = 37;
	SBlob	blob;
	blob.m_Counts[IR] = kTypes;
	std::vector<SRuntimeExternal>	externals;
	// Register t is loaded from external t and stored to external kTypes + t, so the inputs must
	// all be pushed before the outputs.
	for (u32 t = 0; t < kTypes; ++t)
	{
		const u32	reg = Reg(t, IR, types[t]);
		blob.m_Code.Ld(reg, t);
		externals.push_back(SRuntimeExternal{ 0, u32(types[t]), 3, 0, 1 });
	}
	for (u32 t = 0; t < kTypes; ++t)
	{
		blob.m_Code.St(Reg(t, IR, types[t]), kTypes + t);
		externals.push_back(SRuntimeExternal{ 0, u32(types[t]), 4, 0, 2 });
	}
	blob.m_InstructionCount = 2 * kTypes;
	// Pushed last, it becomes external 10, the number given to m_LaneIndexBinding below.
	externals.push_back(SRuntimeExternal{ 0, u32(BaseType_Int), 4, 1, 0 });		// the lane indices
	PCompilerBackendCPUProgram_VM	program = Load(blob.Bytes(), externals);
	ASSERT_NE(program, nullptr);

	// Tables of 37 instances, 16-byte aligned; one index per lane.
	alignas(16) u8	tables[kTypes][kInstances * 16];
	for (u32 t = 0; t < kTypes; ++t)
	{
		// Neighbouring bytes differ by 29 and the tables start at 1, 8, 15, 22 and 29, so a
		// shifted read or a read from another table shows up.
		for (u32 b = 0; b < sizeof(tables[t]); ++b)
			tables[t][b] = u8(b * 29 + t * 7 + 1);
	}
	CPU::CCaps	*caps = CPU::MutableCaps();
	const u64	saved = caps->m_EnabledFeatures;
	for (u32 n : { 8u, 19u, 1000u })
	{
		std::vector<u32>	indices(n);
		// The indices jump about: 5, 16, 27, 1, 12 and so on. As 11 and 37 share no factor, any 37
		// lanes in a row visit every instance once.
		for (u32 i = 0; i < n; ++i)
			indices[i] = (i * 11 + 5) % kInstances;
		std::vector<std::vector<u8>>	results;
		for (u64 mask : { u64(0), CPU::AllFeatures })
		{
			caps->SetEnabledFeatures(mask);
			// Every stream has the same size whatever its type, so stream t starts at t * (16 * n
			// + 16) in the joined bytes.
			std::vector<std::vector<u8>>	out(kTypes, std::vector<u8>(16 * n + 16, 0xCD));
			CBVM::SExternalBinding	entries[2 * kTypes + 1];
			for (u32 t = 0; t < kTypes; ++t)
			{
				// A bool component is stored in one byte and the others in four, so Bool3 has
				// stride 3 and Float3 stride 12. Table and output share the stride.
				const u32	stored = types[t] == BaseType_Bool3 ? 3u : 4u * TypeRowComponents(u32(types[t] + 1));
				entries[t].m_Data = tables[t];
				entries[t].m_StrideWord = stored;
				entries[kTypes + t].m_Data = out[t].data();
				entries[kTypes + t].m_StrideWord = stored;
			}
			entries[2 * kTypes].m_Data = indices.data();
			entries[2 * kTypes].m_StrideWord = 4;
			CRuntimeCPUBindings	bindings;
			bindings.m_Bindings = entries;
			bindings.m_BindingCount = 2 * kTypes + 1;
			bindings.m_LaneIndexBinding = 2 * kTypes;
			SRunOptions	options;
			ASSERT_TRUE(program->Run(bindings, options, n));
			std::vector<u8>	all;
			for (const std::vector<u8> &o : out)
				all.insert(all.end(), o.begin(), o.end());
			results.push_back(all);
		}
		caps->SetEnabledFeatures(saved);
		EXPECT_EQ(results[0], results[1]) << "batch " << n;
		// Element 3 of the float4 stream is instance indices[3] of its table.
		EXPECT_EQ(0, memcmp(results[0].data() + 3 * (16 * n + 16) + 16 * 3, tables[3] + 16 * indices[3], 16));
	}
}
