// The wide-table test fixtures: every wide handler against the generic one.
//
// The ops (CWideTableTest, ExpectSameBytes-style checks): register files filled
// with awkward lanes (normal values, signed zeros, infinities, NaN payloads,
// denormals, INT_MIN, -1, 0), one instruction run through the generic entry and
// through the AVX and AVX2 entries of the same opcode, and the result slots
// compared byte for byte (their untouched bytes and guard lines included). The
// test thread runs with flush-to-zero and denormals-are-zero, as the runtime's
// threads do.
//
// The math functions (CWideEquality): one instruction run by hand through the
// generic table and through every wide table this machine can run (AVX, AVX2),
// from the same random registers, and the results compared lane by lane
// together with the slow-path counts.
//
// Extending it to another op: build the instruction bytes (QwCBVMArith::Code),
// pick its result and source words with Operand(), and call
// CWideEquality::Check for each batch of kBatches and each class mix
// (ForEachClassMix). Sources get random lanes with normal values mixed with
// +-0, +-inf, NaNs with payloads, denormals and large magnitudes (integer
// types: random 32-bit words with 0, -1 and the extremes). Results must match
// bit for bit unless the caller passes a relative tolerance for lanes whose
// value rests on the processor's estimates. Two NaN lanes match whatever
// their payloads: which operand's NaN an addition or a product passes on is
// the compiler's choice (clang swaps the operands of commutative operations),
// so it may differ between two builds of one formula. Test fixtures hold a
// QwCBVMMath::CScopedFtzDaz: flush-to-zero and denormals-are-zero set on the
// test thread, as runtime threads have them.
#pragma once

#include "cbvm_arith_harness.h"
#include "cbvm_math_reference.h"

#include "kr_caps_cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace QwCBVMWide
{
	using namespace Flarewisp;
	using namespace QwCBVMArith;

	//----------------------------------------------------------------------------
	// The handler tables

	enum ETable : u32 { Table_Generic, Table_AVX, Table_AVX2, kTableCount };
	// The tables a parameterised op test runs on: Table_AVX and Table_AVX2.
	typedef ETable	EWideTable;

	inline const CBVM::FExecBytecode	*TableOf(u32 t) { return t == Table_AVX2 ? CBVM::kExecTable_AVX2 : t == Table_AVX ? CBVM::kExecTable_AVX : CBVM::kExecTable_Generic; }
	inline const char	*NameOf(u32 t) { return t == Table_AVX2 ? "AVX2" : t == Table_AVX ? "AVX" : "generic"; }
	// Whether this processor has the instructions of a table (the handlers may
	// be called directly even when the run loop would not choose them).
	inline bool	CanRun(u32 t)
	{
		const CPU::CCaps	*caps = CPU::Caps();
		if (t == Table_Generic)
			return true;
		const u32	feature = t == Table_AVX2 ? CPU::Feature_AVX2 : CPU::Feature_AVX;
		return caps != nullptr && (caps->m_DetectedFeatures & CPU::FeatureBit(feature)) != 0;
	}
	inline bool	HasTable(u32 t) { return CanRun(t); }
	// True when no wide table can run here: the caller skips.
	inline bool	NoWideTable() { return !CanRun(Table_AVX) && !CanRun(Table_AVX2); }

	constexpr u32	kBatches[] = { 1u, 7u, 8u, 13u, 1000u };

	//----------------------------------------------------------------------------
	// The ops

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

	// The bytes of a result slot, up to and including its guard line.
	inline std::vector<u8>	SlotBytes(CRegisterFile &regs, u32 word, u32 count)
	{
		const u32	bytes = CBVM::RegClass(word) == VR ? 64u : ((count * 16 + 63) & ~63u) + 64;
		const u8	*p = regs.Slot(word);
		return std::vector<u8>(p, p + bytes);
	}

	//----------------------------------------------------------------------------
	// The math functions

	// An operand word: uniform registers are vr, varying ones ir.
	inline u32	Operand(u32 index, bool varying, s32 type) { return Reg(index, varying ? IR : VR, type); }

	// Calls f(mask) for every uniform (bit clear) / varying (bit set) mix of
	// `operands` operands.
	inline void	ForEachClassMix(u32 operands, const std::function<void(u32)> &f)
	{
		for (u32 mask = 0; mask < (1u << operands); ++mask)
			f(mask);
	}

	// Random lanes with the special values every path must agree on.
	inline std::vector<u32>	RandomLanes(u32 n, u32 seed, bool intLanes)
	{
		static const u32	kFloatSpecials[] = { 0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00000u,
												 0x7FC12345u, 0xFF800001u, 0x00000001u, 0x807FFFFFu, 0x00400000u, 0x3F800000u,
												 0xBF800000u, 0x3F000000u, 0x7F7FFFFFu, 0x4B000000u, 0xCB000001u, 0x3EFFFFFFu };
		static const u32	kIntSpecials[] = { 0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 2u, 0xFFFFFFFEu };
		std::mt19937					rng(seed);
		std::uniform_real_distribution<float>	uniform(-8.0f, 8.0f);
		std::uniform_int_distribution<int>		exponent(-30, 30);
		std::vector<u32>				lanes(n);
		for (u32 i = 0; i < n; ++i)
		{
			const u32	pick = rng() % 8;
			if (intLanes)
				lanes[i] = pick == 0 ? kIntSpecials[rng() % (sizeof(kIntSpecials) / 4)] : (pick < 4 ? u32(s32(rng() % 2001) - 1000) : u32(rng()));
			else if (pick == 0)
				lanes[i] = kFloatSpecials[rng() % (sizeof(kFloatSpecials) / 4)];
			else
				lanes[i] = Bits(pick < 5 ? uniform(rng) : std::ldexp(uniform(rng), exponent(rng)));
		}
		return lanes;
	}

	// One comparison set-up: a register file of `count` elements.
	class CWideEquality
	{
	public:
		explicit CWideEquality(u32 count) : m_File(count) {}

		CRegisterFile	&File() { return m_File; }

		// Fills each source with random lanes (a varying source count x N lanes,
		// a uniform one one element), then runs `code` through every table that
		// can run, the result register preset to 0xCD each time. Compares each
		// wide table's result bytes (the elements, what follows them up to the
		// slot's guard line, the instruction length and the slow-path count)
		// with the generic table's. `tolerance` > 0 accepts lanes within that
		// relative distance of the generic lane (both numbers, or both NaN).
		::testing::AssertionResult	Check(const std::vector<u8> &code, u32 result, const std::vector<u32> &sources, u32 seed, float tolerance = 0.0f)
		{
			u32	salt = seed;
			for (u32 word : sources)
			{
				const bool	intLanes = CBVM::RegTypeRow(word) < 32;
				const u32	n = Components(word);
				m_File.Set(word, RandomLanes(CBVM::RegIsVarying(word) ? m_File.Count() * n : n, salt++, intLanes));
			}
			const u32	bytes = ResultBytes(result);
			std::vector<u32>	expected;
			u32					expectedLength = 0, expectedSlow = 0;
			for (u32 t = 0; t < kTableCount; ++t)
			{
				if (!CanRun(t))
					continue;
				memset(m_File.Slot(result), 0xCD, bytes);
				const u32	before = SlowPaths();
				const u32	length = m_File.Run(TableOf(t), code);
				const u32	slow = SlowPaths() - before;
				std::vector<u32>	got(bytes / 4);
				memcpy(got.data(), m_File.Slot(result), bytes);
				if (t == Table_Generic)
				{
					expected = got;
					expectedLength = length;
					expectedSlow = slow;
					continue;
				}
				if (length != expectedLength)
					return ::testing::AssertionFailure() << NameOf(t) << " length " << length << " vs " << expectedLength;
				if (slow != expectedSlow)
					return ::testing::AssertionFailure() << NameOf(t) << " slow paths " << slow << " vs " << expectedSlow;
				for (u32 i = 0; i < got.size(); ++i)
				{
					if (got[i] != expected[i] && !BothNaN(got[i], expected[i]) && !Near(got[i], expected[i], tolerance))
					{
						char	text[64];
						snprintf(text, sizeof(text), "0x%08X vs generic 0x%08X", got[i], expected[i]);
						return ::testing::AssertionFailure() << NameOf(t) << " lane " << i << ": " << text << " (count " << m_File.Count() << ")";
					}
				}
			}
			return ::testing::AssertionSuccess();
		}

	private:
		// The result's slot up to its guard line: a varying slot and the 64
		// bytes after it, a uniform slot its 64 bytes.
		u32		ResultBytes(u32 word) const { return CBVM::RegIsVarying(word) ? ((m_File.Count() * 16 + 63) & ~63u) + 64 : 64u; }

		static bool	BothNaN(u32 a, u32 b) { return std::isnan(Float(a)) && std::isnan(Float(b)); }

		static bool	Near(u32 a, u32 b, float tolerance)
		{
			if (tolerance <= 0.0f)
				return false;
			const float	x = Float(a), y = Float(b);
			if (std::isnan(x) || std::isnan(y))
				return std::isnan(x) && std::isnan(y);
			return std::fabs(x - y) <= tolerance * std::fabs(y);
		}

		CRegisterFile	m_File;
	};

	// The relative bound of results that rest on the processor's reciprocal or
	// reciprocal-square-root estimates (which may differ between the four- and
	// eight-lane instructions of a processor model): a few times 1.5 x 2^-12.
	constexpr float	kEstimateTolerance = 1.0f / 512.0f;
}
