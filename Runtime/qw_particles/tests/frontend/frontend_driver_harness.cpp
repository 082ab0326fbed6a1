/*
 * Runs a front end whose passes are replaced by small lambdas, so that a test sees which passes
 * the driver calls, in what order, and how it reacts to a failure. The lambdas capture nothing and
 * reach their settings and record through one static plan pointer, which SetUp sets and TearDown
 * clears. Build empties the record, installs the table and runs the driver; the graph-to-IR pass
 * stores the build scope, from which later steps read the current stage.
 */
#include "frontend_driver_harness.h"

#include <sstream>

namespace QwParticlesTest
{
	using namespace Nodegraph;
	typedef CFrontendBuildScope	Scope;

	// Returns a reference to the pointer itself, so the same call both reads the plan and assigns
	// it.
	SDriverPlan	*&SDriverPlan::Current()
	{
		static SDriverPlan	*plan = nullptr;
		return plan;
	}

	// The run is recorded before the verdict, so a failing pass is in the trace too. Its stage is
	// kInvalidIndex while no scope is known.
	bool	SDriverPlan::Step(const char *pass)
	{
		m_Runs.push_back(SRun{ pass, m_Scope != nullptr ? m_Scope->Stage() : kInvalidIndex });
		return m_Fail != pass;
	}

	std::string	SDriverPlan::Trace() const
	{
		std::ostringstream	s;
		for (const SRun &r : m_Runs)
			s << r.m_Pass << "@" << r.m_Stage << " ";
		return s.str();
	}

	bool	SDriverPlan::Ran(const char *pass) const
	{
		for (const SRun &r : m_Runs)
		{
			if (r.m_Pass == pass)
				return true;
		}
		return false;
	}

	namespace
	{
		// Dereferences without a null check, so a recording pass may only run between SetUp and
		// TearDown.
		SDriverPlan	&P() { return *SDriverPlan::Current(); }
	}

	SFrontendPasses	RecordingPasses()
	{
		SFrontendPasses	p;
		p.m_NodegraphToIR = [](CFrontend &, Scope &scope, const CParticleNodeGraph *, const SParticleDeclaration &, bool) -> PCompilerIR
		{
			// Stored before the first Step, which reads the stage through it.
			P().m_Scope = &scope;
			if (!P().Step("NodegraphToIR"))
				return nullptr;
			// Leaves the scope at stage 6, which later passes record unless the driver sets
			// another.
			for (u32 s = 2; s <= 6; ++s)
				scope.SetStage(s);
			return P().m_NoFunction ? CCompilerIR::Create() : CCompilerIR::Clone(*P().m_Source);
		};
		p.m_MergeResources = [](CFrontend &, Scope &, const PCompilerIR &) { return P().Step("MergeResources"); };
		p.m_SplitSpawnEvolve = [](CFrontend &, Scope &, const PCompilerIR &ir, PCompilerIR &spawn, PCompilerIR &evolve)
		{
			spawn = ir;
			evolve = CCompilerIR::Clone(*ir);
			// "IRErrors", like "SpawnErrors" and "EvolveErrors" below, names no pass: the IR
			// receives an error message while Step still answers true, which tells errors left in
			// an IR apart from a failing pass.
			if (P().m_Fail == "IRErrors")
				ir->ReportError(99, CString("bad layer IR"));
			return P().Step("SplitSpawnEvolve");
		};
		p.m_DiscretizeIR = [](CFrontend &, Scope &, const PCompilerIR &spawn, const PCompilerIR &evolve)
		{
			if (P().m_Fail == "SpawnErrors")
				spawn->ReportError(98, CString("bad spawn IR"));
			if (P().m_Fail == "EvolveErrors")
				evolve->ReportError(97, CString("bad evolve IR"));
			return P().Step("DiscretizeIR");
		};
		p.m_SearchAndReplaceDts = [](CFrontend &, Scope &, const PCompilerIR &, const PCompilerIR &) { return P().Step("SearchAndReplaceDts"); };
		p.m_PropagateMetaData = [](CFrontend &, Scope &, const PCompilerIR &, const PCompilerIR &) { return P().Step("PropagateMetaData"); };
		p.m_SplitSimulationFences = [](CFrontend &fe, Scope &, const PCompilerIR &spawn, const PCompilerIR &evolve)
		{
			CFrontendStageTable	&stages = fe.Stages();
			// With two stages, stage 0 holds spawn in slot 0, evolve in slot 1 and a clone of
			// evolve in slot 4, and stage 1 holds just the preset program in slot 5. With one
			// stage, evolve itself sits in slot 4.
			if (!stages.Resize(P().m_TwoEvolveStages ? 2 : 1))
				return false;
			stages[0].m_IRs[0] = spawn;
			if (P().m_TwoEvolveStages)
			{
				stages[0].m_IRs[1] = evolve;
				stages[0].m_IRs[4] = CCompilerIR::Clone(*evolve);
				stages[1].m_IRs[5] = P().m_PresetVarying;
			}
			else
				stages[0].m_IRs[4] = evolve;
			return P().Step("SplitSimulationFences");
		};
		p.m_SplitAllStagesByRate = [](CFrontend &, Scope &) { return P().Step("SplitAllStagesByRate"); };
		p.m_ExpandStaticTests = [](CFrontend &, Scope &) { return P().Step("ExpandStaticTests"); };
		p.m_InitStorageRanges = [](CFrontend &, Scope &) { return P().Step("InitStorageRanges"); };
		p.m_OptimizeZeroLifeLayer = [](CFrontend &, Scope &) { return P().Step("OptimizeZeroLifeLayer"); };
		p.m_OptimizeStorage = [](CFrontend &, Scope &) { return P().Step("OptimizeStorage"); };
		p.m_RenameStorage = [](CFrontend &, CFrontendOutput &) { return P().Step("RenameStorage"); };
		p.m_ApplyFixedTime = [](CFrontend &fe, Scope &, const PCompilerIR &ir)
		{
			for (u32 s = 0; s < fe.Stages().Count(); ++s)
			{
				for (u32 slot = 0; slot < SSimStageIRs::Slot__Count; ++slot)
				{
					// Matches by pointer, not by content, and puts the slot in the name: the
					// evolve program of a one-stage table is recorded as "ApplyFixedTime4".
					if (fe.Stages()[s].m_IRs[slot] == ir)
						P().Step(("ApplyFixedTime" + std::to_string(slot)).c_str());
				}
			}
			return false;	// not looked at
		};
		p.m_TypeEventPayloads = [](CFrontend &, Scope &) { return P().Step("TypeEventPayloads"); };
		p.m_TypeSpatialPayloads = [](CFrontend &, CFrontendOutput &) { return P().Step("TypeSpatialPayloads"); };
		p.m_MaskSimulationInterfaceOutputs = [](CFrontend &) { return P().Step("MaskSimulationInterfaceOutputs"); };
		p.m_BoundClosestQueries = [](CFrontend &) { return P().Step("BoundClosestQueries"); };
		p.m_CollapseIntrospection = [](CFrontend &, Scope &, const PCompilerIR &) { return P().Step("CollapseIntrospection"); };
		p.m_DetectStorageConstness = [](CFrontend &, Scope &) { return P().Step("DetectStorageConstness"); };
		p.m_CheckEvolvePayloadExtraction = [](CFrontend &, Scope &, const PCompilerIR &) { P().Step("CheckEvolvePayloadExtraction"); };
		p.m_MarkReceivedPayloadUses = [](CFrontend &, CFrontendOutput &, const CCompilerIR &) { P().Step("MarkReceivedPayloadUses"); };
		p.m_ClassifySpawnOnlyEvents = [](CFrontend &, CFrontendOutput &) { return P().Step("ClassifySpawnOnlyEvents"); };
		p.m_PruneRateIRs = [](CFrontend &) { P().Step("PruneRateIRs"); };
		p.m_RemoveUnusedResources = [](CFrontend &, Scope &) { return P().Step("RemoveUnusedResources"); };
		p.m_DiagnoseExternals = [](CFrontend &, Scope &) { return P().Step("DiagnoseExternals"); };
		return p;
	}

	void	CDriverFixture::SetUp()
	{
		ASSERT_TRUE(m_Libs.m_Ok);
		m_File = new CScratchFile();
		m_Graph = m_File->New<CParticleNodeGraph>();
		ASSERT_NE(m_Graph, nullptr);
		m_Graph->m_CustomName = CStringUnicode::FromAscii("G");
		const u32	P = Compiler::Frequency_PerParticle;
		ASSERT_TRUE(m_Script.Init({ { "inF", BaseType_Float, P }, { "outF", BaseType_Float, P } }));
		ASSERT_TRUE(m_Script.Lower("outF = inF * 2.0 + 1.0;")) << m_Script.MessageText();
		m_Plan.m_Source = m_Script.m_IR;
		SDriverPlan::Current() = &m_Plan;
		m_Args.m_Graph = m_Graph.Get();
	}

	void	CDriverFixture::TearDown()
	{
		SDriverPlan::Current() = nullptr;
		// The output and the graph reference are let go before the file the graph was created in
		// is deleted.
		m_Output.Clear();
		m_Graph = nullptr;
		delete m_File;
		m_File = nullptr;
	}

	bool	CDriverFixture::Build(CFrontend &frontend)
	{
		// A test may build several times, and the scope pointer of an earlier build must not be
		// read by the next one.
		m_Plan.m_Runs.clear();
		m_Plan.m_Scope = nullptr;
		frontend.SetPasses(RecordingPasses());
		m_Output.Clear();
		return frontend.Build(m_Args, m_Declaration, m_Output);
	}

	std::string	CDriverFixture::MessageLines(const CFrontend &frontend) const
	{
		std::string	lines;
		for (const SCompilerMessage &m : frontend.Messages().Messages())
			lines += std::to_string(m.m_Code) + ":" + std::to_string(m.m_Level) + ":" + (m.m_Text.Data() != nullptr ? m.m_Text.Data() : "") + "\n";
		return lines;
	}
}
