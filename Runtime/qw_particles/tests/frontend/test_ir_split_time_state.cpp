// Numerical integrals and derivatives keep their state in particle storage:
// the layer IR through every split, then its spawn program once and one
// evolve program frame after frame on the reference interpreter, each frame's
// output against the closed form. The frame values are dyadic, so every
// partial sum is exact and the checks are bit for bit.
#include "ir_split_fixture.h"

#include "ps_nodegraph_frontend_discretizer.h"
#include "ps_nodegraph_frontend_metadata.h"

namespace
{
	using namespace QwSplitTest;
	typedef Nodegraph::SSimStageIRs	SStage;

	class SplitTimeState : public CSplitFixture {};

	// One frame's inputs.
	struct SFrame { float m_Time, m_Dt, m_In; };

	TEST_F(SplitTimeState, IntegralsAndDerivativesCarryTheirStateAcrossFrames)
	{
		enum EKind { Integral, PreciseDerivative };
		struct SCase
		{
			const char	*m_What;
			EKind		m_Kind;
			bool		m_SpawnOperand;		// the operand is read once, at spawn
			u32			m_Rate;				// rate of the operand and of the node
		};
		const SCase	cases[] =
		{
			{ "integral of a spawn value",					Integral, true, 4 },
			{ "integral of an evolve value",				Integral, false, 4 },
			// Below full rate the step is the time since the last tick at that
			// rate: a derivative of the scene time, itself held in storage.
			{ "integral at a medium rate",					Integral, false, 2 },
			// dt == 0 keeps the previous frame's value.
			{ "precise derivative of an evolve value",		PreciseDerivative, false, 4 },
		};
		// Frame 0 is the spawn.
		const std::vector<SFrame>	frames =
		{
			{ 1.0f, 0.0f, 2.0f }, { 1.25f, 0.25f, 3.0f }, { 1.5f, 0.25f, 3.5f }, { 1.5f, 0.0f, 4.0f },
			{ 2.0f, 0.5f, 1.0f }, { 2.125f, 0.125f, -2.0f }, { 2.125f, 0.0f, 8.0f }, { 3.0f, 0.875f, 0.5f },
		};
		for (const SCase &c : cases)
		{
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			m_ScopeMessages.Clear();
			AddTimeExternals();
			const u32	in = AddExternal("in", BaseType_Float, MetaType_Stream);
			const u32	out = AddExternal("out", BaseType_Float, MetaType_Stream);
			const u32	stage = c.m_SpawnOperand ? 1u : 2u;
			Mark(Load(VR(0, BaseType_Float), in), stage, c.m_SpawnOperand ? 0u : c.m_Rate);
			if (c.m_Kind == Integral)
				Mark(Append(Opcode_Integrate, VR(1, BaseType_Float), { VR(0, BaseType_Float) }, 1), 2, c.m_Rate);
			else
				Mark(Append(Opcode_PartialDerivative, VR(1, BaseType_Float), { VR(0, BaseType_Float) }, 2 | 0x100), 2, c.m_Rate);
			Mark(Store(out, VR(1, BaseType_Float)), 2, c.m_Rate);
			m_IR->UpdateExternalsUsage();

			PCompilerIR						spawn, evolve;
			Nodegraph::CFrontendStageTable	table;
			ASSERT_TRUE(Nodegraph::SplitSpawnEvolve(m_Scope, m_IR, spawn, evolve)) << c.m_What;
			ASSERT_TRUE(Nodegraph::DiscretizeIR(m_Scope, spawn, evolve)) << c.m_What;
			ASSERT_TRUE(Nodegraph::PropagateMetaData(m_Scope, spawn, evolve)) << c.m_What;
			ASSERT_TRUE(Nodegraph::SplitSimulationFences(m_Scope, table, spawn, evolve)) << c.m_What;
			ASSERT_TRUE(Nodegraph::SplitAllStagesByRate(m_Scope, table)) << c.m_What;
			ASSERT_EQ(table.Count(), 1u) << c.m_What;
			const CCompilerIR	*spawnProgram = table[0].m_IRs[SStage::Slot_Spawn].Get();
			// Every frame is a tick of the case's rate.
			const CCompilerIR	*tick = table[0].m_IRs[SStage::Slot_Spawn + c.m_Rate].Get();
			ASSERT_NE(spawnProgram, nullptr) << c.m_What;
			ASSERT_NE(tick, nullptr) << c.m_What;
			ExpectDefinedBeforeUse(*spawnProgram);
			ExpectDefinedBeforeUse(*tick);

			QwIROracle::COracle	run;
			run.m_Externals.resize(tick->Externals().Count() > spawnProgram->Externals().Count() ? tick->Externals().Count() : spawnProgram->Externals().Count());
			auto	set = [&](const char *name, float v)
			{
				const u32	e = Ext(*tick, name);
				if (e != kInvalidIndex)
					run.m_Externals[e] = { QwIROracle::R::Bits(v), QwIROracle::R::Bits(v), QwIROracle::R::Bits(v), QwIROracle::R::Bits(v) };
			};
			auto	inputs = [&](const SFrame &f) { set("scene.time", f.m_Time); set("scene.dt", f.m_Dt); set("in", f.m_In); };
			inputs(frames[0]);
			run.Run(*spawnProgram, *spawnProgram->Function());
			float	expected = 0.0f;
			for (u32 k = 1; k < frames.size(); ++k)
			{
				const SFrame	&f = frames[k];
				const float		value = c.m_SpawnOperand ? frames[0].m_In : f.m_In;
				const float		dt = c.m_Rate == 4 ? f.m_Dt : f.m_Time - frames[k - 1].m_Time;
				if (c.m_Kind == Integral)
					expected = expected + value * dt;
				else if (dt != 0.0f)
					expected = (value - frames[k - 1].m_In) / dt;
				inputs(f);
				run.Run(*tick, *tick->Function());
				ASSERT_FALSE(run.m_Unsupported) << c.m_What;
				EXPECT_EQ(QwIROracle::R::Float(run.m_Externals[Ext(*tick, "out")][0]), expected) << c.m_What << ", frame " << k;
			}
		}
	}
}
