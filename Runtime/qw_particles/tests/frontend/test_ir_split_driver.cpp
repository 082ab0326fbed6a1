// The splits as the driver runs them: a hand-built layer IR goes through the
// front end's default passes; the stage table right after the splits runs,
// spawn first and then stage by stage, like the unsplit IR.
#include "ir_split_fixture.h"

#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_graph.h"
#include "ps_test_scope.h"

namespace
{
	using namespace QwSplitTest;
	typedef Nodegraph::SSimStageIRs	SStage;

	// The replacement pass in Build is a lambda without captures, so the IR can reach it only
	// through a variable at namespace scope. A test must set it before it calls Build.
	PCompilerIR	s_Layer;

	class SplitDriver : public CSplitFixture
	{
	protected:
		QwParticlesTest::CParticlesScope	m_Libraries;
		static constexpr u32				kSideEffects = 0x80;

		// Both natives read lane 0 of their first argument and copy the result to all four lanes.
		// They keep no state, so running a stage twice on the same inputs gives the same values:
		// gen(8) is 8 * 3 + 1 = 25, and hit(200) is 200 * -0.5 + 1 = -99.
		std::map<u32, QwIROracle::COracle::FnNative>	Natives() const
		{
			auto	f = [](float scale) -> QwIROracle::COracle::FnNative
			{
				return [scale](const std::vector<QwIROracle::SLanes> &args)
				{
					const u32	v = QwIROracle::R::Bits(QwIROracle::R::Float(args[0][0]) * scale + 1.0f);
					return QwIROracle::SLanes{ v, v, v, v };
				};
			};
			return { { CStringId("gen").Id(), f(3.0f) }, { CStringId("hit").Id(), f(-0.5f) } };
		}

		// Builds s_Layer through a front end whose graph-to-IR pass hands it
		// over; the messages and the snapshot of the split table stay.
		bool	Build(Nodegraph::CFrontendDebugIRs &debug, CCompilerMessageStream &outMessages)
		{
			QwParticlesTest::CScratchFile	file;
			TRefPtr<CParticleNodeGraph>		graph = file.New<CParticleNodeGraph>();
			SDescriptorBuildArgs			args;
			args.m_Graph = graph.Get();
			SParticleDeclaration			declaration;
			Nodegraph::CFrontendOutput		output;
			Nodegraph::CFrontend			frontend(&debug);
			Nodegraph::SFrontendPasses		passes = Nodegraph::DefaultFrontendPasses();
			// Only this entry is replaced; the rest stay as DefaultFrontendPasses set them. The
			// lambda ignores the graph and the declaration, so neither needs any content for it.
			passes.m_NodegraphToIR = [](Nodegraph::CFrontend &, Nodegraph::CFrontendBuildScope &, const CParticleNodeGraph *, const SParticleDeclaration &, bool)
			{
				return s_Layer;
			};
			frontend.SetPasses(passes);
			const bool	ok = frontend.Build(args, declaration, output);
			// The front end ends with this call, so its messages are passed on first, whatever the
			// result: the failure test reads them after a false return.
			outMessages.Assign(frontend.Messages());
			return ok;
		}
		void	TearDown() override
		{
			// The variable outlives the fixture, so without this the IR would stay alive into the
			// next test.
			s_Layer = nullptr;
			CSplitFixture::TearDown();
		}
	};

	TEST_F(SplitDriver, StagesAndRatesRunLikeTheLayerIR)
	{
		ASSERT_TRUE(m_Libraries.m_Ok);
		AddTimeExternals();
		const u32	in = AddExternal("in", BaseType_Float, MetaType_Stream);
		const u32	outs[3] = { AddExternal("out1", BaseType_Float, MetaType_Stream), AddExternal("out2", BaseType_Float, MetaType_Stream),
								AddExternal("out3", BaseType_Float, MetaType_Stream) };
		const u32	fGen = AddFunction("gen", BaseType_Float, kSideEffects);
		const u32	fHit = AddFunction("hit", BaseType_Float, kSideEffects);
		Load(VR(0, BaseType_Float), in);
		Math(SOp_MathOp::Mul, VR(1, BaseType_Float), VR(0, BaseType_Float), ConstF(3.0f));
		Store(outs[0], VR(1, BaseType_Float));
		// Only this load and the two calls get explicit marks, in the order stage, rate, fence.
		// For an input of 2, out1 is 6, the sum is 8, gen gives 25 and the product is 200, so out2
		// is -99; out3 is 4.
		Mark(Load(VR(2, BaseType_Float), in), 2, 2);
		Math(SOp_MathOp::Add, VR(3, BaseType_Float), VR(2, BaseType_Float), VR(1, BaseType_Float));
		Mark(Call("gen", fGen, VR(4, BaseType_Float), { VR(3, BaseType_Float) }), 2, 4, 1);
		Math(SOp_MathOp::Mul, VR(5, BaseType_Float), VR(4, BaseType_Float), VR(3, BaseType_Float));
		Mark(Call("hit", fHit, VR(6, BaseType_Float), { VR(5, BaseType_Float) }), 2, 1, 2);
		Store(outs[1], VR(6, BaseType_Float));
		Math(SOp_MathOp::Mul, VR(7, BaseType_Float), VR(2, BaseType_Float), ConstF(2.0f));
		Store(outs[2], VR(7, BaseType_Float));
		// The reference is cloned before the build because the splits change the IR they are
		// given, for instance by adding externals.
		const PCompilerIR	unsplit = CCompilerIR::Clone(*m_IR);
		s_Layer = m_IR;

		Nodegraph::CFrontendDebugIRs	debug;
		CCompilerMessageStream			messages;
		ASSERT_TRUE(Build(debug, messages));
		EXPECT_FALSE(messages.HasErrors());
		const Nodegraph::CFrontendStageTable	&table = debug.m_Expanded;
		ASSERT_EQ(table.Count(), 2u);
		ASSERT_NE(table[0].m_IRs[SStage::Slot_Spawn], nullptr);
		// A rate's program also holds the work of the faster rates, so the first evolve slot of
		// each stage together makes a tick where all rates are due. Stage order matters: a later
		// stage loads what an earlier one stored.
		std::vector<const CCompilerIR*>	firstTick = { table[0].m_IRs[SStage::Slot_Spawn].Get() };
		for (u32 k = 0; k < table.Count(); ++k)
		{
			const u32	slot = table[k].FirstEvolveSlot();
			ASSERT_NE(table[k].m_IRs[slot], nullptr) << k;
			firstTick.push_back(table[k].m_IRs[slot].Get());
		}
		// Stage 0 runs the medium and the full rate, stage 1 every rate from low.
		EXPECT_EQ(table[0].FirstEvolveSlot(), u32(SStage::Slot_EvolveMedium));
		EXPECT_EQ(table[1].FirstEvolveSlot(), u32(SStage::Slot_EvolveLow));
		ExpectSameRuns({ unsplit.Get() }, firstTick, { { "self.lifeRatio", 0.0f } }, Natives());
		// A later tick of any rate, on what the first one stored, agrees too.
		for (u32 slot = SStage::Slot_EvolveLow; slot <= SStage::Slot_EvolveFull; ++slot)
		{
			// The list begins with the first tick because a faster program loads values that
			// slower ones stored. A stage without a program in this slot is skipped: stage 0
			// starts at medium, so the low pass adds only stage 1.
			std::vector<const CCompilerIR*>	later = firstTick;
			for (u32 k = 0; k < table.Count(); ++k)
			{
				if (table[k].m_IRs[slot] != nullptr)
					later.push_back(table[k].m_IRs[slot].Get());
			}
			ExpectSameRuns({ unsplit.Get() }, later, { { "self.lifeRatio", 0.0f } }, Natives());
		}
	}

	TEST_F(SplitDriver, FailingSplitsStopTheBuild)
	{
		ASSERT_TRUE(m_Libraries.m_Ok);
		enum EFault { UnorderableFences, NoTimeExternals, NoSpawnStore };
		// The codes are compared as a whole list, so an extra message or another order fails the
		// case too.
		struct SCase { EFault m_Fault; std::vector<u32> m_Codes; };
		const SCase	cases[] =
		{
			{ UnorderableFences, { 45, 519 } },
			{ NoTimeExternals, { 513 } },
			{ NoSpawnStore, { 44, 514 } },
		};
		for (const SCase &c : cases)
		{
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			if (c.m_Fault != NoTimeExternals)
				AddTimeExternals();
			const u32	in = AddExternal("in", BaseType_Float, MetaType_Stream);
			const u32	fSide = AddFunction("sideEffect", BaseType_Float, kSideEffects);
			Mark(Load(VR(0, BaseType_Float), in), 2, 4);
			// Only a derivative needs the time externals.
			if (c.m_Fault == NoTimeExternals)
				Mark(Append(Opcode_PartialDerivative, VR(9, BaseType_Float), { VR(0, BaseType_Float) }, 1), 2, 4);
			if (c.m_Fault == NoSpawnStore)
			{
				// Two points on one storage: the second needs a spawn store to copy.
				for (u32 i = 1; i <= 2; ++i)
				{
					// The points write registers 1 and 2, the calls 3 and 4. Both points read
					// register 0, the single load of the input, and nothing in this program stores
					// to that input.
					SOp_Generic	&point = Mark(Append(Opcode_DiscretizationPoint, VR(i, BaseType_Float), { VR(0, BaseType_Float) }), 2, 4);
					point.m_Aux = 0;
					Mark(Call("sideEffect", fSide, VR(2 + i, BaseType_Float), { VR(i, BaseType_Float) }), 2, 4);
				}
			}
			else
			{
				// Fence 1 feeds fence 2, which feeds fence 1 again.
				Mark(Call("sideEffect", fSide, VR(1, BaseType_Float), { VR(0, BaseType_Float) }), 2, 4, 1);
				Mark(Call("sideEffect", fSide, VR(2, BaseType_Float), { VR(1, BaseType_Float) }), 2, 4, 2);
				// With fence 0 the last call belongs to no fence. Fences 1 and 2 can then be
				// ordered, which leaves the derivative as the only reason for NoTimeExternals to
				// fail.
				Mark(Call("sideEffect", fSide, VR(3, BaseType_Float), { VR(2, BaseType_Float) }), 2, 4, c.m_Fault == UnorderableFences ? 1 : 0);
			}
			s_Layer = m_IR;
			Nodegraph::CFrontendDebugIRs	debug;
			CCompilerMessageStream			messages;
			EXPECT_FALSE(Build(debug, messages)) << c.m_Fault;
			std::vector<u32>	codes;
			for (u32 i = 0; i < messages.Count(); ++i)
				codes.push_back(messages[i].m_Code);
			EXPECT_EQ(codes, c.m_Codes) << c.m_Fault;
		}
	}
}
