// The front-end build driver: the order and stages of its passes, its codes
// and their effects, the optimiser iterations, the stage table after the
// splits, the debug snapshots and the samplers left on kept IRs.
#include "frontend_driver_harness.h"

#include "cp_ir_function.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
	using namespace Flarewisp;
	using namespace Flarewisp::Nodegraph;
	using namespace QwParticlesTest;

	typedef CDriverFixture	FrontendDriver;

	// Out of line: gcc otherwise doubts the object through the inlined resize.
	__attribute__((noinline)) u32	Refs(const CRefCountedObjectBase *object) { return object->RefCount(); }

	TEST_F(FrontendDriver, PassesRunInOrderInTheirStages)
	{
		m_Args.m_BuildOptions.SetMode(2);
		m_Args.m_BuildOptions.m_PldOpt = true;
		CFrontend	fe;
		ASSERT_TRUE(Build(fe)) << MessageLines(fe);
		EXPECT_EQ(m_Plan.Trace(),
				  "NodegraphToIR@1 MergeResources@7 SplitSpawnEvolve@8 DiscretizeIR@8 SearchAndReplaceDts@8 PropagateMetaData@8 "
				  "SplitSimulationFences@8 SplitAllStagesByRate@8 ExpandStaticTests@8 InitStorageRanges@8 "
				  "OptimizeZeroLifeLayer@9 OptimizeStorage@10 OptimizeZeroLifeLayer@14 OptimizeStorage@15 RenameStorage@15 "
				  "ApplyFixedTime4@15 "
				  "TypeEventPayloads@17 TypeSpatialPayloads@17 MaskSimulationInterfaceOutputs@17 BoundClosestQueries@17 "
				  "CollapseIntrospection@18 CollapseIntrospection@18 CollapseIntrospection@18 "
				  "DetectStorageConstness@19 CheckEvolvePayloadExtraction@19 "
				  "MarkReceivedPayloadUses@19 MarkReceivedPayloadUses@19 MarkReceivedPayloadUses@19 ClassifySpawnOnlyEvents@19 "
				  "PruneRateIRs@20 RemoveUnusedResources@21 DiagnoseExternals@22 ");
		EXPECT_EQ(fe.Messages().Count(), 0u) << MessageLines(fe);
		ASSERT_EQ(fe.Stages().Count(), 1u);
		EXPECT_EQ(m_Output.m_StageCount, 1u);
		const SSimStageIRs	&stage = fe.Stages()[0];
		for (u32 slot : { 0u, 4u, 5u })
			EXPECT_NE(stage.m_IRs[slot], nullptr) << slot;
		for (u32 slot : { 1u, 2u, 3u })
			EXPECT_EQ(stage.m_IRs[slot], nullptr) << slot;
		// The raw count is the compiled IR's; the final counts are the optimised programs'.
		EXPECT_EQ(u32(fe.Stats().m_InstructionsRaw), m_Script.m_IR->Function()->Count());
		EXPECT_EQ(u32(fe.Stats().m_InstructionsFinalOnce), stage.m_IRs[0]->Function()->Count());
		EXPECT_EQ(u32(fe.Stats().m_InstructionsFinalFull), stage.m_IRs[4]->Function()->Count());

		float	sum = 0.0f;
		for (float t : fe.Stats().m_StageTimes)
		{
			EXPECT_GE(t, 0.0f);
			sum += t;
		}
		EXPECT_EQ(fe.Stats().m_TotalTime, sum);
	}

	TEST_F(FrontendDriver, EveryStageIsTimed)
	{
		static constexpr u32	kStageSleepMs = 40;
		// Each recording pass that runs in a stage sleeps, so that the stage's
		// own slot must hold the time. The sleep dwarfs what any other stage
		// can take on a loaded machine, so the split cannot be blurred.
		m_Args.m_BuildOptions.SetMode(2);
		SFrontendPasses	passes = RecordingPasses();
		CFrontend		fe;
		static SFrontendPasses	s_Inner;
		s_Inner = passes;
		passes.m_MergeResources = [](CFrontend &f, CFrontendBuildScope &s, const PCompilerIR &ir)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(kStageSleepMs));
			return s_Inner.m_MergeResources(f, s, ir);
		};
		passes.m_OptimizeStorage = [](CFrontend &f, CFrontendBuildScope &s)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(kStageSleepMs));
			return s_Inner.m_OptimizeStorage(f, s);
		};
		passes.m_DiagnoseExternals = [](CFrontend &f, CFrontendBuildScope &s)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(kStageSleepMs));
			return s_Inner.m_DiagnoseExternals(f, s);
		};
		m_Plan.m_Runs.clear();
		fe.SetPasses(passes);
		ASSERT_TRUE(fe.Build(m_Args, m_Declaration, m_Output));
		const float	*t = fe.Stats().m_StageTimes;
		for (u32 s : { 7u, 10u, 15u, 22u })
			EXPECT_GE(t[s], kStageSleepMs * 0.0009f) << FrontendStageName(s);
		for (u32 s : { 0u, 1u, 8u, 9u, 14u, 16u, 17u, 18u, 19u, 20u, 21u, 23u })
			EXPECT_LT(t[s], kStageSleepMs * 0.0009f) << FrontendStageName(s);
	}

	TEST_F(FrontendDriver, OptimizerIterationsByMode)
	{
		struct SCase { u32 m_Mode; u32 m_Iterations; };
		for (const SCase &c : { SCase{ 0, 1 }, SCase{ 1, 1 }, SCase{ 2, 2 } })
		{
			m_Args.m_BuildOptions.SetMode(c.m_Mode);
			CFrontend	fe;
			ASSERT_TRUE(Build(fe)) << c.m_Mode;
			u32	zeroLife = 0, storage = 0;
			for (const SDriverPlan::SRun &r : m_Plan.m_Runs)
			{
				zeroLife += r.m_Pass == "OptimizeZeroLifeLayer";
				storage += r.m_Pass == "OptimizeStorage";
			}
			EXPECT_EQ(zeroLife, c.m_Iterations) << c.m_Mode;
			EXPECT_EQ(storage, c.m_Iterations) << c.m_Mode;
			if (c.m_Iterations == 1)
			{
				EXPECT_EQ(fe.Stats().m_StageTimes[14], 0.0f) << c.m_Mode;
				EXPECT_EQ(fe.Stats().m_StageTimes[15], 0.0f) << c.m_Mode;
			}
		}
	}

	TEST_F(FrontendDriver, CodesTextsAndEffects)
	{
		struct SCase
		{
			const char	*m_Fail;
			u32			m_Code;
			s32			m_Level;
			const char	*m_Stage;
			const char	*m_Text;
			bool		m_Result;		// what Build returns
			bool		m_Continues;	// the last pass still runs
		};
		const SCase	cases[] =
		{
			{ "NodegraphToIR", 512, 2, "compiler", "failed building IR", false, false },
			{ "MergeResources", 1301, 1, "resources", "failed merging resources", true, true },
			{ "SplitSpawnEvolve", 513, 2, "splitter", "failed splitting IR (spawn/evolve)", false, false },
			{ "IRErrors", 513, 2, "splitter", "failed splitting IR (spawn/evolve)", false, false },
			{ "DiscretizeIR", 514, 2, "splitter", "failed discretizing IR", false, false },
			{ "SearchAndReplaceDts", 515, 2, "splitter", "failed searching and replacing dts", true, true },
			{ "PropagateMetaData", 516, 2, "splitter", "failed propagating meta-data", true, true },
			{ "SpawnErrors", 517, 2, "splitter", "failed generating the spawn IR (the IR has errors)", false, false },
			{ "EvolveErrors", 518, 2, "splitter", "failed generating the evolve IR (the IR has errors)", false, false },
			{ "SplitSimulationFences", 519, 2, "splitter", "failed splitting IR (simulation-fence)", false, false },
			{ "SplitAllStagesByRate", 520, 2, "splitter", "failed splitting IR (multi-rate)", false, false },
			{ "ExpandStaticTests", 521, 2, "splitter", "failed expanding static test instructions", false, false },
			{ "InitStorageRanges", 522, 2, "splitter", "failed initializing IR storage ranges", false, false },
			{ "OptimizeZeroLifeLayer", 523, 2, "optimizer (1)", "failed optimizing zero-life layer", false, false },
			{ "OptimizeStorage", 524, 2, "optimizer (storage1)", "failed optimizing storage", false, false },
			{ "RenameStorage", 525, 2, "optimizer (storage1)", "failed renaming storage", false, false },
			{ "TypeEventPayloads", 526, 2, "optimizer (payloads)", "failed typing payloads", false, false },
			{ "TypeSpatialPayloads", 526, 2, "optimizer (payloads)", "failed typing payloads", false, false },
			{ "MaskSimulationInterfaceOutputs", 526, 2, "optimizer (payloads)", "failed typing payloads", false, false },
			{ "BoundClosestQueries", 526, 2, "optimizer (payloads)", "failed typing payloads", false, false },
			{ "CollapseIntrospection", 1392, 1, "optimizer (storage3)", "failed collapsing introspection instructions", true, true },
			{ "DetectStorageConstness", 527, 2, "merger", "failed detecting storage constness", false, false },
			{ "RemoveUnusedResources", 1302, 1, "resources (2)", "failed removing unused resources", true, true },
			{ "DiagnoseExternals", 1303, 1, "diagnostics", "storage sanity checks failed", true, true },
		};
		// The passes that follow each failing one, to check that a stop stops.
		for (const SCase &c : cases)
		{
			m_Args.m_BuildOptions.SetMode(1);
			m_Plan.m_Fail = c.m_Fail;
			CFrontend	fe;
			EXPECT_EQ(Build(fe), c.m_Result) << c.m_Fail;
			const std::string	expected = std::string("[Graph \"G\"][Frontend, ") + c.m_Stage + " stage] : " + c.m_Text;
			u32					found = 0;
			for (const SCompilerMessage &m : fe.Messages().Messages())
			{
				if (m.m_Code != c.m_Code)
					continue;
				++found;
				EXPECT_EQ(m.m_Level, c.m_Level) << c.m_Fail;
				EXPECT_STREQ(m.m_Text.Data(), expected.c_str()) << c.m_Fail;
				// No pin; the graph is the only related object.
				EXPECT_EQ(m.m_Location.OutputPin(), -1) << c.m_Fail;
				EXPECT_EQ(m.m_Location.InputPin(), -1) << c.m_Fail;
				ASSERT_EQ(m.m_Location.m_Origins.Count(), 1u) << c.m_Fail;
				EXPECT_EQ(m.m_Location.FirstOrigin(), u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(m_Graph.Get())))) << c.m_Fail;
			}
			EXPECT_EQ(found, 1u) << c.m_Fail << "\n" << MessageLines(fe);
			// 515 and 516 set the error flag although the build goes on.
			EXPECT_EQ(fe.Messages().HasErrors(), c.m_Level == 2) << c.m_Fail;
			EXPECT_EQ(m_Plan.Ran("DiagnoseExternals"), c.m_Continues) << c.m_Fail << ": " << m_Plan.Trace();
			if (!c.m_Continues)
			{
				// Nothing after the failing pass (the payload passes behind a
				// failed one included).
				ASSERT_FALSE(m_Plan.m_Runs.empty());
				if (std::string(c.m_Fail).find("Errors") == std::string::npos)
				{
					EXPECT_EQ(m_Plan.m_Runs.back().m_Pass, c.m_Fail) << m_Plan.Trace();
				}
			}
		}
		m_Plan.m_Fail.clear();
	}

	TEST_F(FrontendDriver, BuildOptionsChangeTheLevelOfACode)
	{
		// Warning 1301 raised to an error by the options' table: the build goes
		// on and returns true, but the layer now fails.
		ASSERT_TRUE(m_Args.m_BuildOptions.m_MessageLevels.SetCodeLevel(1301, 2));
		m_Plan.m_Fail = "MergeResources";
		CFrontend	fe;
		EXPECT_TRUE(Build(fe));
		ASSERT_EQ(fe.Messages().Count(), 1u);
		EXPECT_EQ(fe.Messages()[0].m_Level, 2);
		EXPECT_TRUE(fe.Messages().HasErrors());
		EXPECT_TRUE(m_Plan.Ran("DiagnoseExternals"));
		m_Plan.m_Fail.clear();
	}

	TEST_F(FrontendDriver, IRErrorsAreCopiedAfterTheDriversError)
	{
		struct SCase { const char *m_Fail; u32 m_Driver; u32 m_IR; };
		for (const SCase &c : { SCase{ "IRErrors", 513, 99 }, SCase{ "SpawnErrors", 517, 98 }, SCase{ "EvolveErrors", 518, 97 } })
		{
			m_Plan.m_Fail = c.m_Fail;
			CFrontend	fe;
			EXPECT_FALSE(Build(fe));
			ASSERT_EQ(fe.Messages().Count(), 2u) << MessageLines(fe);
			EXPECT_EQ(fe.Messages()[0].m_Code, c.m_Driver);
			EXPECT_EQ(fe.Messages()[1].m_Code, c.m_IR);
		}
	}

	TEST_F(FrontendDriver, InconsistentGraphStopsAtStartup)
	{
		ASSERT_TRUE(m_Graph->AddNode(nullptr));		// an empty entry
		CFrontend	fe;
		EXPECT_FALSE(Build(fe));
		ASSERT_EQ(fe.Messages().Count(), 1u);
		EXPECT_EQ(fe.Messages()[0].m_Code, 301u);
		EXPECT_STREQ(fe.Messages()[0].m_Text.Data(), "[Graph \"G\"][Frontend, startup stage] : inconsistent graph \"G\": cannot build");
		EXPECT_TRUE(m_Plan.m_Runs.empty());
		EXPECT_TRUE(fe.Stages().Empty());
	}

	TEST_F(FrontendDriver, IRWithoutFunctionEndsWithAnEmptyTable)
	{
		m_Plan.m_NoFunction = true;
		CFrontend	fe;
		EXPECT_TRUE(Build(fe));
		EXPECT_EQ(m_Plan.Trace(), "NodegraphToIR@1 ");
		EXPECT_TRUE(fe.Stages().Empty());
		EXPECT_EQ(fe.Messages().Count(), 0u);
		EXPECT_EQ(fe.Stats().m_InstructionsRaw, 0);
	}

	TEST_F(FrontendDriver, EmptyPassTableKeepsTheIRWholeInTheSpawnSlot)
	{
		static PCompilerIR	s_IR;
		s_IR = CCompilerIR::Clone(*m_Script.m_IR);
		SFrontendPasses	passes;
		passes.m_NodegraphToIR = [](CFrontend &, CFrontendBuildScope &, const CParticleNodeGraph *, const SParticleDeclaration &, bool) { return s_IR; };
		CFrontend	fe;
		fe.SetPasses(passes);
		ASSERT_TRUE(fe.Build(m_Args, m_Declaration, m_Output)) << MessageLines(fe);
		ASSERT_EQ(fe.Stages().Count(), 1u);
		EXPECT_EQ(fe.Stages()[0].m_IRs[0], s_IR);
		EXPECT_EQ(fe.Stages().FilledCount(), 1u);
		EXPECT_FALSE(fe.Stages().UsesHeap());	// one stage needs no allocation
		s_IR = nullptr;
		// A default front end has no graph-to-IR pass of its own yet, or has
		// the library's: either way it starts from the default table.
		CFrontend	plain;
		EXPECT_EQ(plain.Passes().m_NodegraphToIR, DefaultFrontendPasses().m_NodegraphToIR);
	}

	TEST_F(FrontendDriver, VaryingSlotsAndFinalCounts)
	{
		// Stage 0 has a low-rate and a full-rate program; stage 1 only a varying
		// program that the fixed-time step must leave alone.
		m_Plan.m_TwoEvolveStages = true;
		m_Plan.m_PresetVarying = CCompilerIR::Clone(*m_Script.m_IR);
		m_Args.m_BuildOptions.SetMode(1);
		CFrontend	fe;
		ASSERT_TRUE(Build(fe)) << MessageLines(fe);
		ASSERT_EQ(fe.Stages().Count(), 2u);
		const SSimStageIRs	&s0 = fe.Stages()[0];
		const SSimStageIRs	&s1 = fe.Stages()[1];
		EXPECT_EQ(s0.FirstEvolveSlot(), 1u);
		ASSERT_NE(s0.m_IRs[5], nullptr);
		EXPECT_NE(s0.m_IRs[5], s0.m_IRs[1]);		// a clone of the low-rate program
		EXPECT_EQ(s0.m_IRs[5]->Function()->Count(), s0.m_IRs[1]->Function()->Count());
		EXPECT_EQ(s1.m_IRs[5], m_Plan.m_PresetVarying);
		EXPECT_EQ(s1.FirstEvolveSlot(), 4u);
		// Fixed time sees slots 1 to 4 only.
		std::string	fixed;
		for (const SDriverPlan::SRun &r : m_Plan.m_Runs)
			fixed += r.m_Pass.rfind("ApplyFixedTime", 0) == 0 ? r.m_Pass + " " : "";
		EXPECT_EQ(fixed, "ApplyFixedTime1 ApplyFixedTime4 ");
		// One evolve program per stage counts: stage 0's low-rate one, none in stage 1.
		EXPECT_EQ(u32(fe.Stats().m_InstructionsFinalFull), s0.m_IRs[1]->Function()->Count());
		EXPECT_EQ(u32(fe.Stats().m_InstructionsFinalOnce), s0.m_IRs[0]->Function()->Count());
		u32	checks = 0;
		for (const SDriverPlan::SRun &r : m_Plan.m_Runs)
			checks += r.m_Pass == "CheckEvolvePayloadExtraction";
		EXPECT_EQ(checks, 2u);		// one per varying program
		m_Plan.m_PresetVarying = nullptr;
	}

	TEST_F(FrontendDriver, DebugSnapshots)
	{
		CFrontendDebugIRs	debug;
		{
			CFrontend	fe(&debug);
			m_Args.m_BuildOptions.SetMode(1);
			ASSERT_TRUE(Build(fe));
			for (const PCompilerIR &ir : { debug.m_Compiled, debug.m_Spawn, debug.m_Evolve })
				ASSERT_NE(ir, nullptr);
			for (const CFrontendStageTable *t : { &debug.m_Expanded, &debug.m_Optimized, &debug.m_Final })
				ASSERT_EQ(t->Count(), 1u);
			// Clones, not the programs themselves.
			EXPECT_NE(debug.m_Spawn, fe.Stages()[0].m_IRs[0]);
			EXPECT_NE(debug.m_Final[0].m_IRs[0], fe.Stages()[0].m_IRs[0]);
			EXPECT_EQ(debug.m_Expanded[0].m_IRs[5], nullptr);	// before the fixed-time step
			EXPECT_NE(debug.m_Final[0].m_IRs[5], nullptr);
		}
		// A failed build leaves no snapshot of the build before it.
		m_Plan.m_Fail = "SplitSpawnEvolve";
		CFrontend	fe(&debug);
		EXPECT_FALSE(Build(fe));
		EXPECT_NE(debug.m_Compiled, nullptr);
		EXPECT_EQ(debug.m_Spawn, nullptr);
		EXPECT_EQ(debug.m_Evolve, nullptr);
		EXPECT_TRUE(debug.m_Expanded.Empty());
		EXPECT_TRUE(debug.m_Optimized.Empty());
		EXPECT_TRUE(debug.m_Final.Empty());
		m_Plan.m_Fail.clear();
	}

	TEST_F(FrontendDriver, SamplersAreDetachedFromKeptIRsOnEveryPath)
	{
		static u64	s_Sampler;
		SFrontendPasses	passes = RecordingPasses();
		static SFrontendPasses	s_Inner;
		s_Inner = passes;
		// The resource merge attaches a build sampler to the IR's first external.
		passes.m_MergeResources = [](CFrontend &f, CFrontendBuildScope &s, const PCompilerIR &ir)
		{
			CParticleSamplerCPU	*sampler = s.FindOrCreateSampler(14, CString("curves/a.qwcurve"));
			s_Sampler = u64(reinterpret_cast<uintptr_t>(sampler));
			if (sampler != nullptr && ir->Externals().Count() != 0)
				ir->Externals()[0].m_Value = s_Sampler;
			return s_Inner.m_MergeResources(f, s, ir);
		};
		for (const char *fail : { "", "SplitAllStagesByRate" })
		{
			m_Plan.m_Fail = fail;
			m_Plan.m_Runs.clear();
			CFrontendDebugIRs	debug;
			CFrontend			fe(&debug);
			fe.SetPasses(passes);
			fe.Build(m_Args, m_Declaration, m_Output);
			ASSERT_NE(s_Sampler, 0u) << fail;
			ASSERT_FALSE(fe.Stages().Empty()) << fail;
			for (const CFrontendStageTable *t : { &fe.Stages(), &debug.m_Final })
			{
				for (SStageSlot p = t->First(); !t->IsEnd(p); p = t->Next(p))
				{
					for (const CCompilerIRExternalsDef::SExternal &e : t->At(p)->Externals().Externals())
						EXPECT_NE(e.m_Value, s_Sampler) << fail;
				}
			}
			for (const PCompilerIR &ir : { debug.m_Compiled, debug.m_Spawn, debug.m_Evolve })
			{
				ASSERT_NE(ir, nullptr) << fail;
				for (const CCompilerIRExternalsDef::SExternal &e : ir->Externals().Externals())
					EXPECT_NE(e.m_Value, s_Sampler) << fail;
			}
		}
		m_Plan.m_Fail.clear();
	}

	TEST(FrontendStageTable, GrowthWalkAndSnapshots)
	{
		CFrontendStageTable	t;
		EXPECT_EQ(t.Capacity(), 1u);
		ASSERT_TRUE(t.Resize(1));
		EXPECT_FALSE(t.UsesHeap());
		ASSERT_TRUE(t.Resize(2));
		EXPECT_EQ(t.Capacity(), 2u + 1u + 8u);		// N + N/2 + 8
		ASSERT_TRUE(t.Resize(12));
		EXPECT_EQ(t.Capacity(), 12u + 6u + 8u);
		EXPECT_FALSE(t.Resize(0x80000000u));		// does not fit: unchanged
		EXPECT_EQ(t.Count(), 12u);
		EXPECT_TRUE(t.IsEnd(t.First()));			// every slot empty

		// Filled slots in walk order: stage by stage, slot 0 to 5.
		const std::pair<u32, u32>	filled[] = { { 0, 3 }, { 0, 5 }, { 2, 0 }, { 11, 5 } };
		for (const auto &f : filled)
			t[f.first].m_IRs[f.second] = CCompilerIR::Create();
		std::vector<std::pair<u32, u32>>	walked;
		for (SStageSlot p = t.First(); !t.IsEnd(p); p = t.Next(p))
			walked.emplace_back(p.m_Stage, p.m_Slot);
		const std::vector<std::pair<u32, u32>>	expected(std::begin(filled), std::end(filled));
		EXPECT_EQ(walked, expected);
		EXPECT_EQ(t.FilledCount(), 4u);

		struct SFirst { std::vector<u32> m_Filled; u32 m_First; };
		for (const SFirst &c : { SFirst{ {}, 4 }, SFirst{ { 4 }, 4 }, SFirst{ { 3, 4 }, 3 }, SFirst{ { 2, 3 }, 2 }, SFirst{ { 1, 2, 5 }, 1 }, SFirst{ { 5 }, 4 } })
		{
			SSimStageIRs	s;
			for (u32 slot : c.m_Filled)
				s.m_IRs[slot] = CCompilerIR::Create();
			EXPECT_EQ(s.FirstEvolveSlot(), c.m_First);
		}

		// A snapshot clones each filled slot; a later snapshot replaces only
		// the slots the source fills.
		CFrontendStageTable	snap;
		ASSERT_TRUE(snap.SnapshotFrom(t));
		EXPECT_EQ(snap.Count(), 12u);
		EXPECT_EQ(snap.FilledCount(), 4u);
		EXPECT_NE(snap[0].m_IRs[3], t[0].m_IRs[3]);
		PCompilerIR	kept = snap[11].m_IRs[5];
		t[11].m_IRs[5] = nullptr;
		ASSERT_TRUE(snap.SnapshotFrom(t));
		EXPECT_EQ(snap[11].m_IRs[5], kept);

		// Shrinking releases the removed stages' programs.
		PCompilerIR	watched = t[2].m_IRs[0];
		const u32	refs = Refs(watched.Get());
		t.Resize(1);
		EXPECT_EQ(Refs(watched.Get()), refs - 1);
		t.Clear();
		EXPECT_EQ(t.Count(), 0u);
	}

	TEST(FrontendStageTable, SlotLabels)
	{
		const char	*expected[] = { "Spawn", "Evolve low", "Evolve medium", "Evolve high", "Evolve full", "Evolve varying", "" };
		for (u32 i = 0; i < 7; ++i)
			EXPECT_STREQ(StageSlotLabel(i), expected[i]);
	}
}
