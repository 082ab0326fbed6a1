// The splits on IR that the compiler lowered from an effect script (the
// builder's own registers, path operands and external records), with the
// loads of one field marked as evolve code at a slower rate: the split
// programs, run spawn first and then by rate, compute what the lowered IR
// computes.
#include "ir_split_fixture.h"

#include "ps_nodegraph_frontend_discretizer.h"
#include "ps_nodegraph_frontend_metadata.h"

#include "../samplers/sampler_script.h"

namespace
{
	using namespace QwSplitTest;
	typedef Nodegraph::SSimStageIRs	SStage;

	class SplitScript : public CSplitFixture
	{
	protected:
		static void	SetUpTestSuite() { QwSamplersTest::CSamplerScript::SetUpProcess(); }
		QwSamplersTest::CSamplerScript	m_Script;
	};

	TEST_F(SplitScript, LoweredScriptSplitsIntoEquivalentPrograms)
	{
		const u32	P = Compiler::Frequency_PerParticle;
		ASSERT_TRUE(m_Script.Init({ { "inF", BaseType_Float, P }, { "evolveIn", BaseType_Float, P }, { "outSpawn", BaseType_Float, P },
									{ "outEvolve", BaseType_Float, P }, { "outSlow", BaseType_Float, P } }));
		ASSERT_TRUE(m_Script.Lower("outSpawn = inF * 2.0 + 1.0;"
								   "outEvolve = (inF * 2.0 + 1.0) * evolveIn + abs(evolveIn - inF);"
								   "outSlow = evolveIn * evolveIn;")) << m_Script.MessageText();
		m_IR = m_Script.m_IR;
		m_Fn = m_IR->Function();
		ASSERT_NE(m_Fn, nullptr);
		AddTimeExternals();
		const u32	evolveIn = Ext(*m_IR, "evolveIn");
		ASSERT_NE(evolveIn, kInvalidIndex);
		u32	marked = 0;
		for (u32 p = 0; p < m_Fn->Count(); ++p)
		{
			SOp_Generic	&op = m_Fn->At(p);
			if (op.m_Opcode == Opcode_LoadExternal && op.m_ExternalIndex == evolveIn)
			{
				Mark(op, 2, 2);
				++marked;
			}
		}
		ASSERT_NE(marked, 0u);
		m_IR->UpdateExternalsUsage();
		const PCompilerIR	unsplit = CCompilerIR::Clone(*m_IR);

		PCompilerIR						spawn, evolve;
		Nodegraph::CFrontendStageTable	table;
		ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve)) << m_Script.MessageText();
		ASSERT_TRUE(Nodegraph::DiscretizeIR(m_Scope, spawn, evolve));
		ASSERT_TRUE(Nodegraph::PropagateMetaData(m_Scope, spawn, evolve));
		ASSERT_TRUE(Nodegraph::SplitSimulationFences(m_Scope, table, spawn, evolve));
		ASSERT_TRUE(Nodegraph::SplitAllStagesByRate(m_Scope, table));
		ASSERT_EQ(table.Count(), 1u);
		const SStage	&stage = table[0];
		ASSERT_NE(stage.m_IRs[SStage::Slot_Spawn], nullptr);
		ASSERT_NE(stage.m_IRs[SStage::Slot_EvolveMedium], nullptr);
		ASSERT_NE(stage.m_IRs[SStage::Slot_EvolveFull], nullptr);
		// The spawn program writes only the spawn output, the evolve programs
		// only the evolve ones.
		const u32	outSpawn = Ext(*unsplit, "outSpawn"), outEvolve = Ext(*unsplit, "outEvolve");
		EXPECT_FALSE(Find(*stage.m_IRs[SStage::Slot_Spawn]->Function(), Opcode_StoreToExternal, outSpawn).empty());
		EXPECT_TRUE(Find(*stage.m_IRs[SStage::Slot_Spawn]->Function(), Opcode_StoreToExternal, outEvolve).empty());
		EXPECT_FALSE(Find(*stage.m_IRs[SStage::Slot_EvolveMedium]->Function(), Opcode_StoreToExternal, outEvolve).empty());
		ExpectSameRuns({ unsplit.Get() }, { stage.m_IRs[SStage::Slot_Spawn].Get(), stage.m_IRs[SStage::Slot_EvolveMedium].Get() },
					   { { "self.lifeRatio", 0.0f } });
		ExpectSameRuns({ unsplit.Get() }, { stage.m_IRs[SStage::Slot_Spawn].Get(), stage.m_IRs[SStage::Slot_EvolveMedium].Get(),
											stage.m_IRs[SStage::Slot_EvolveFull].Get() }, { { "self.lifeRatio", 0.0f } });
	}
}
