// Every split pass on a 100k-instruction dependency chain, on a worker's
// 64 KiB stack: no walk may recurse with the IR.
#include "ir_split_fixture.h"

#include "ps_nodegraph_frontend_discretizer.h"
#include "ps_nodegraph_frontend_metadata.h"

#include "qw_test_stack.h"

namespace
{
	using namespace QwSplitTest;

	// Adds nothing to the fixture and serves to give the test its own suite name.
	class SplitDeep : public CSplitFixture {};

	TEST_F(SplitDeep, HundredThousandInstructionChainOnAWorkerStack)
	{
		// Length of each of the two chains, spawn and evolve, which together make up the 100k
		// instructions.
		constexpr u32	kHalf = 50000;
		AddTimeExternals();
		const u32	a = AddExternal("a", BaseType_Float, MetaType_Stream);
		const u32	s = AddExternal("s", BaseType_Float, MetaType_Stream);
		const u32	out = AddExternal("out", BaseType_Float, MetaType_Stream);
		const u32	spawnOut = AddExternal("spawnOut", BaseType_Float, MetaType_Stream);
		const u32	fSide = AddFunction("sideEffect", BaseType_Float, 0x80);
		const CRegID	step = ConstF(0.5f);
		// Spawn: a chain from "a", stored into the storage.
		Load(VR(0, BaseType_Float), a);
		// Register that holds the newest link; each step reads r and writes r + 1, so the chain is
		// as deep as it is long.
		u32	r = 0;
		for (u32 i = 0; i < kHalf; ++i, ++r)
			Math(SOp_MathOp::Add, VR(r + 1, BaseType_Float), VR(r, BaseType_Float), step).m_Aux = 0;
		Store(s, VR(r, BaseType_Float));
		Store(spawnOut, VR(r, BaseType_Float));
		// Evolve: a chain from the storage through two fences to a point.
		const u32	spawnEnd = r;
		// Skips to an unused register, so that the evolve load does not overwrite the end of the
		// spawn chain.
		++r;
		Mark(Load(VR(r, BaseType_Float), s), 2, 4);
		for (u32 i = 0; i < kHalf; ++i, ++r)
		{
			// The calls at i = 16666 and i = 33333 carry fence marks 1 and 2. The first addition
			// reads the end of the spawn chain directly, so the split also meets a value that
			// crosses over without a store. The other marks alternate, which makes neighbouring
			// links differ in rate.
			SOp_Generic	&op = (i == kHalf / 3 || i == 2 * kHalf / 3)
								  ? Mark(Call("sideEffect", fSide, VR(r + 1, BaseType_Float), { VR(r, BaseType_Float) }), 2, 4, i == kHalf / 3 ? 1 : 2)
								  : Mark(Math(SOp_MathOp::Add, VR(r + 1, BaseType_Float), VR(r, BaseType_Float), i == 0 ? VR(spawnEnd, BaseType_Float) : step), 2, i % 2 ? 2 : 4);
			op.m_Aux = 0;
		}
		SOp_Generic	&point = Mark(Append(Opcode_DiscretizationPoint, VR(r + 1, BaseType_Float), { VR(r, BaseType_Float) }), 2, 4);
		point.m_Aux = 0;
		Mark(Store(out, VR(r + 1, BaseType_Float)), 2, 4);

		bool	ok = false;
		Nodegraph::CFrontendStageTable	table;
		// The passes run in pipeline order, each working on what the previous one produced, and
		// the first failure stops the sequence. The outcome is kept in ok and asserted after
		// returning to the normal stack.
		ASSERT_TRUE(QwTest::RunOnStack(QwTest::kWorkerStackBytes, [&]
		{
			PCompilerIR	spawn, evolve;
			ok = Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve) &&
				 Nodegraph::DiscretizeIR(m_Scope, spawn, evolve) &&
				 Nodegraph::PropagateMetaData(m_Scope, spawn, evolve) &&
				 Nodegraph::SplitSimulationFences(m_Scope, table, spawn, evolve) &&
				 Nodegraph::SplitAllStagesByRate(m_Scope, table);
		}));
		ASSERT_TRUE(ok);
		EXPECT_EQ(table.Count(), 2u);		// one per fence
		ASSERT_NE(table[0].m_IRs[Nodegraph::SSimStageIRs::Slot_Spawn], nullptr);
		// The alternating marks run along the whole chain, so both fence stages must end up with a
		// full and a medium program.
		for (u32 k = 0; k < table.Count(); ++k)
		{
			EXPECT_NE(table[k].m_IRs[Nodegraph::SSimStageIRs::Slot_EvolveFull], nullptr) << k;
			EXPECT_NE(table[k].m_IRs[Nodegraph::SSimStageIRs::Slot_EvolveMedium], nullptr) << k;
		}
	}
}
