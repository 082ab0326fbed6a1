// The module's constant lookup against a plain scan from the start: the same
// first equal entry whatever the pool's history (appends, copies with repeated
// entries, compaction, a lookup table that could not be allocated).
#include "ir_test_module.h"

#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QwIRTest;

namespace
{
	// Lanes 0-3 decide equality; lanes 4-7 carry `tail` so that entries equal
	// on the key may differ beyond it.
	SCompilerIRConstant	Entry(u32 a, u32 b = 0, u32 c = 0, u32 d = 0, u32 tail = 0)
	{
		SCompilerIRConstant	e;
		const u32	lanes[8] = { a, b, c, d, tail, tail, tail, tail };
		memcpy(e.m_Lanes, lanes, sizeof(lanes));
		return e;
	}

	u32		ScanFirst(const std::vector<SCompilerIRConstant> &pool, const SCompilerIRConstant &e)
	{
		for (u32 i = 0; i < pool.size(); ++i)
		{
			if (memcmp(pool[i].m_Lanes, e.m_Lanes, 16) == 0)
				return i;
		}
		return kInvalidIndex;
	}

	// The reference answer of FindOrAddRawConstant, applied to `pool`.
	u32		ReferenceAdd(std::vector<SCompilerIRConstant> &pool, const SCompilerIRConstant &e)
	{
		const u32	found = ScanFirst(pool, e);
		if (found != kInvalidIndex)
			return found;
		pool.push_back(e);
		return u32(pool.size() - 1);
	}

	void	ExpectSamePool(const CCompilerIR &ir, const std::vector<SCompilerIRConstant> &pool)
	{
		ASSERT_EQ(ir.ConstantCount(), pool.size());
		for (u32 i = 0; i < pool.size(); ++i)
			ASSERT_EQ(memcmp(ir.Constants()[i].m_Lanes, pool[i].m_Lanes, 32), 0) << "entry " << i;
	}
}

TEST(IRConstantIndex, LookupsMatchAScanThroughGrowth)
{
	// Keys from a small space (many repeats) with one lane at a time varying
	// and a tail that must not matter: thousands of entries, so the lookup
	// table is built and regrown several times.
	PCompilerIR	ir = CCompilerIR::Create();
	std::vector<SCompilerIRConstant>	pool;
	u32	state = 12345;
	for (u32 i = 0; i < 12000; ++i)
	{
		state = state * 1664525u + 1013904223u;
		const u32	key = (state >> 8) % 3000;
		const SCompilerIRConstant	e = Entry(key & 7, (key >> 3) & 7, key >> 6, 0x3F800000u, i);
		const u32	expected = ReferenceAdd(pool, e);
		ASSERT_EQ(ir->FindOrAddRawConstant(e), expected) << "step " << i;
	}
	ExpectSamePool(*ir, pool);
	EXPECT_GT(pool.size(), 2500u);
}

TEST(IRConstantIndex, RepeatedEntriesOfACopiedPoolAnswerTheFirst)
{
	// A pool handed over whole may hold one key twice: the first one wins, in
	// the new module and in its clone.
	std::vector<SCompilerIRConstant>	given;
	for (u32 i = 0; i < 60; ++i)
		given.push_back(Entry(i, 0, 0, 0, i));
	given[45] = Entry(7, 0, 0, 0, 99);		// the key of entry 7
	given.push_back(Entry(7));
	PCompilerIR	ir = CCompilerIR::CreateFromExternals(CCompilerIRExternalsDef(), TMemoryView<const SCompilerIRExternalFunction>(),
												  TMemoryView<const SCompilerIRConstant>(given.data(), u32(given.size())), PFunction());
	ASSERT_NE(ir, nullptr);
	PCompilerIR	clone = CCompilerIR::Clone(*ir);
	ASSERT_NE(clone, nullptr);
	for (CCompilerIR *m : { ir.Get(), clone.Get() })
	{
		EXPECT_EQ(m->FindOrAddRawConstant(Entry(7, 0, 0, 0, 5)), 7u);
		EXPECT_EQ(m->FindOrAddRawConstant(Entry(59)), 59u);
		EXPECT_EQ(m->FindOrAddRawConstant(Entry(1000)), 61u);
		EXPECT_EQ(m->FindOrAddRawConstant(Entry(1000)), 61u);
		EXPECT_EQ(m->ConstantCount(), 62u);
	}
}

TEST(IRConstantIndex, CompactedPoolIsLookedUpAtItsNewPositions)
{
	// 100 constants, the function using every third: after stripping, a kept
	// value is found at its new index and a removed one is appended again.
	PCompilerIR	ir = CCompilerIR::Create();
	PFunction	fn = CFunction::Create();
	std::vector<CRegID>	regs;
	for (s32 i = 0; i < 100; ++i)
		regs.push_back(ir->FindOrAddConstant(BaseType_Int, &i, 4));
	std::vector<SCompilerIRConstant>	kept;
	for (u32 i = 0; i < 100; i += 3)
	{
		Append(*fn, Opcode_MathOp, VR(i, BaseType_Int), { regs[i], regs[i] }, SOp_MathOp::Add);
		kept.push_back(ir->Constants()[i]);
	}
	ir->SetFunction(fn);
	ASSERT_TRUE(ir->StripUnusedConstants());
	ExpectSamePool(*ir, kept);
	std::vector<u32>	after;
	for (s32 i = 0; i < 100; ++i)
	{
		const CRegID	r = ir->FindOrAddConstant(BaseType_Int, &i, 4);
		ASSERT_TRUE(r.Valid());
		if (i % 3 == 0)
			EXPECT_EQ(r.Index(), u32(i / 3)) << i;
		else
			EXPECT_GE(r.Index(), u32(kept.size())) << i;
		after.push_back(r.Index());
	}
	EXPECT_EQ(ir->ConstantCount(), 100u);
	for (s32 i = 0; i < 100; ++i)
		EXPECT_EQ(ir->FindOrAddConstant(BaseType_Int, &i, 4).Index(), after[i]) << i;
	EXPECT_EQ(ir->ConstantCount(), 100u);
}

TEST(IRConstantIndex, WithoutMemoryForTheTableLookupsStillFindTheFirst)
{
	// The pool has room for 44 entries after 32 adds, so the adds below need no
	// memory; the lookup table, first wanted at 32 entries, cannot be made.
	PCompilerIR	ir = CCompilerIR::Create();
	std::vector<SCompilerIRConstant>	pool;
	for (u32 i = 0; i < 32; ++i)
		ASSERT_EQ(ir->FindOrAddRawConstant(Entry(i)), ReferenceAdd(pool, Entry(i)));
	{
		CScopedFailingAlloc	fail;
		for (u32 i = 0; i < 40; ++i)
		{
			const SCompilerIRConstant	e = Entry(i * 5 % 44, 0, 0, 0, i);
			ASSERT_EQ(ir->FindOrAddRawConstant(e), ReferenceAdd(pool, e)) << i;
		}
	}
	for (u32 i = 0; i < 80; ++i)
		ASSERT_EQ(ir->FindOrAddRawConstant(Entry(i)), ReferenceAdd(pool, Entry(i))) << i;
	ExpectSamePool(*ir, pool);
}
