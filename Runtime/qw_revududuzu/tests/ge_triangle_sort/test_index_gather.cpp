/*
 * Checks the gather that writes table[indices[k]] to a strided output. The plain loop and, where
 * the processor allows it, the AVX2 form run over the same seeded cases; each result is compared
 * with a direct lookup, and the element after the output must keep its old content.
 */
#include "ge_index_gather.h"
#include "sort_test_util.h"
#include "qw_test_env.h"

#include "kr_caps_cpu.h"

#include <gtest/gtest.h>

using namespace Flarewisp;
using namespace SortTest;

namespace
{
	typedef void	(*FGather)(const TStridedMemoryView<u32> &, const TMemoryView<const u32> &, const TMemoryView<const u32> &);

	// The forms this processor may run: the element loop, and the AVX2 one when
	// the capabilities allow it.
	std::vector<std::pair<const char*, FGather>>	Forms()
	{
		std::vector<std::pair<const char*, FGather>>	forms = { { "plain", &GatherU32 } };
		// Without this check, a processor lacking AVX2 would stop on an illegal instruction.
		if (CPU::Caps() != nullptr && CPU::Caps()->UseAVX2Path())
			forms.push_back({ "avx2", &GatherU32_AVX2 });
		return forms;
	}

	struct SGatherCase
	{
		std::vector<u32>	m_Table;
		std::vector<u32>	m_Indices;
	};

	SGatherCase	MakeCase(u32 count, u32 seed)
	{
		SGatherCase		c;
		std::mt19937	rng(seed);
		c.m_Table.resize(97);
		for (u32 &v : c.m_Table)
			v = u32(rng());
		c.m_Table[3] = 0x7FC00001u;		// NaN payloads travel as bits
		c.m_Table[5] = 0xFFFFFFFFu;
		c.m_Indices.resize(count + 16);
		// Index 3 comes first and then every fifth time, so each non-empty case gathers the NaN
		// bit pattern, and larger ones read one table entry repeatedly.
		for (u32 i = 0; i < c.m_Indices.size(); ++i)
			c.m_Indices[i] = i % 5 == 0 ? 3 : u32(rng() % 97);
		return c;
	}
}

TEST(IndexGather, CountsAroundABlockAndBothFormsAgree)
{
	for (u32 count : { 0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u })
	{
		const SGatherCase	c = MakeCase(count, count);
		for (const auto &form : Forms())
		{
			SAligned<u32>	out(count + 8);
			const u32		guard = out[count];
			form.second(TStridedMemoryView<u32>(out.Data(), count, 4), TMemoryView<const u32>(c.m_Indices.data(), count), TMemoryView<const u32>(c.m_Table.data(), 97));
			for (u32 k = 0; k < count; ++k)
				ASSERT_EQ(out[k], c.m_Table[c.m_Indices[k]]) << form.first << " " << count << " " << k;
			EXPECT_EQ(out[count], guard) << form.first << " " << count;
		}
	}
}

TEST(IndexGather, StrideZeroWritesOneValue)
{
	const SGatherCase	c = MakeCase(40, 9);
	for (const auto &form : Forms())
	{
		SAligned<u32>	out(4);
		const u32		guard = out[1];
		form.second(TStridedMemoryView<u32>(out.Data(), 40, 0), TMemoryView<const u32>(c.m_Indices.data(), 40), TMemoryView<const u32>(c.m_Table.data(), 97));
		// All 40 results share one address, and the one expected to remain belongs to the first
		// index, not the last.
		EXPECT_EQ(out[0], c.m_Table[c.m_Indices[0]]) << form.first;
		EXPECT_EQ(out[1], guard) << form.first;
	}
}
