// The wide-table fixture: register files filled with awkward lanes (normal
// values, signed zeros, infinities, NaN payloads, denormals, INT_MIN, -1, 0),
// one instruction run through the generic entry and through the AVX and AVX2
// entries of the same opcode, and the result slots compared byte for byte
// (their untouched bytes and guard lines included). The test thread runs with
// flush-to-zero and denormals-are-zero, as the runtime's threads do.
#pragma once

#include "cbvm_arith_harness.h"

#include "kr_caps_cpu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QwCBVMWide
{
	using namespace QwCBVMArith;

	enum EWideTable : u32 { Table_AVX, Table_AVX2 };

	inline bool	HasTable(EWideTable table)
	{
		const CPU::CCaps	*caps = CPU::Caps();
		const u64			detected = caps != nullptr ? caps->m_DetectedFeatures : 0;
		return table == Table_AVX ? (detected & CPU::FeatureBit(CPU::Feature_AVX)) != 0
								  : (detected & CPU::FeatureBit(CPU::Feature_AVX2)) != 0;
	}
	inline const CBVM::FExecBytecode	*TableOf(EWideTable table) { return table == Table_AVX ? CBVM::kExecTable_AVX : CBVM::kExecTable_AVX2; }
	inline const char	*NameOf(EWideTable table) { return table == Table_AVX ? "AVX" : "AVX2"; }

	// Deterministic lanes: a mix of awkward bit patterns and ordinary values
	// of the lane kind.
	inline u32	AwkwardLane(u32 seed, bool isFloat)
	{
		u32	h = seed * 2654435761u + 0x9E3779B9u;
		h ^= h >> 15;
		h *= 0x85EBCA6Bu;
		h ^= h >> 13;
		static const u32	kSpecial[] = {
			0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u, 0x7F800123u,
			0x00000001u, 0x807FFFFFu, 0x00400000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x3F800000u, 0xBF800000u,
		};
		if (h % 5 == 0)
			return kSpecial[(h >> 8) % (sizeof(kSpecial) / sizeof(kSpecial[0]))];
		if (isFloat)
			return Bits(float(s32(h % 200001u) - 100000) / 64.0f);
		return (h >> 3) % 3 == 0 ? h : u32(s32(h % 41u) - 20);
	}

	inline std::vector<u32>	AwkwardLanes(u32 n, u32 seed, bool isFloat)
	{
		std::vector<u32>	out(n);
		for (u32 i = 0; i < n; ++i)
			out[i] = AwkwardLane(seed * 7919u + i, isFloat);
		return out;
	}

	class CWideTest : public ::testing::Test
	{
	protected:
		void	SetUp() override { FP::PushFlushToZero(&m_SavedMXCSR); }
		void	TearDown() override { FP::PopFlushToZero(&m_SavedMXCSR); }

		u32		m_SavedMXCSR = 0;
	};

	// A test run once per wide table, skipped where the processor lacks it.
	class CWideTableTest : public CWideTest, public ::testing::WithParamInterface<EWideTable>
	{
	protected:
		void	SetUp() override
		{
			CWideTest::SetUp();
			if (!HasTable(GetParam()))
				GTEST_SKIP() << NameOf(GetParam()) << " is not available on this processor";
		}
		u32		Run(CRegisterFile &regs, const std::vector<u8> &code) { return regs.Run(TableOf(GetParam()), code); }
	};

	inline std::string	TableName(const ::testing::TestParamInfo<EWideTable> &info) { return NameOf(info.param); }

	// Register classes of a source: varying, uniform slot, constant row.
	constexpr u32	kSourceClasses[3] = { IR, VR, CR };
	constexpr u32	kBatches[] = { 1u, 7u, 8u, 13u, 1000u };

	// The bytes of a result slot, up to and including its guard line.
	inline std::vector<u8>	SlotBytes(CRegisterFile &regs, u32 word, u32 count)
	{
		const u32	bytes = CBVM::RegClass(word) == VR ? 64u : ((count * 16 + 63) & ~63u) + 64;
		const u8	*p = regs.Slot(word);
		return std::vector<u8>(p, p + bytes);
	}
}
