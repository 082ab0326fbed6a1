// Small graphs made of the library's nodes, built end to end: graph to IR,
// the spawn/evolve split, the rate split and the storage passes, against the
// shared particle context. Each must build without error into a stage table
// with a spawn program, report only the messages it earns, and list the same
// way twice.
#include "graph_build_fixture.h"

#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_nodes_transform.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_test_support.h"

#include "cp_compiler.h"

#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// The nodes of the graph being made, kept alive while it builds.
	std::vector<PParticleNode>	g_Keep;
	// Holds the definition graph of the template case, which the instance in the root graph refers
	// to. TearDown empties it together with g_Keep.
	std::vector<PParticleNodeGraph>	g_KeepGraphs;
	// Adds a reference to g_Keep and returns the same node, so a creation call can be wrapped
	// where it stands. A null node is stored and returned as null, which leaves the check to the
	// caller.
	template<typename X>
	TRefPtr<X>	Kept(TRefPtr<X> node) { g_Keep.push_back(PParticleNode(node.Get())); return node; }

	// Sets the float value only. A constant of another kind needs its own field written
	// afterwards, as the event test does with m_ValueB for a bool. Returns null if the node could
	// not be created.
	PParticleNodeConstant	Constant(CParticleNodeGraph *g, Nodegraph::EDataType type, const CFloat4 &value)
	{
		PParticleNodeConstant	c = CParticleNodeConstant::CreateInGraph(g, type);
		if (c != nullptr)
			c->m_ValueF = value;
		return Kept(c);
	}
	// With the infinite-life check off, the cases expect a constant life to be listed as its plain
	// reciprocal: a life of 2 gives self.invLife = 0.5.
	TRefPtr<CParticleNodeSetLife>	Life(CParticleNodeGraph *g)
	{
		TRefPtr<CParticleNodeSetLife>	life = CParticleNodeSetLife::CreateInGraph(g);
		if (life != nullptr)
			life->m_InfiniteLifeCheck = false;
		return Kept(life);
	}
	// Makes a script node with one input and one output, each at index 0 for Connect. The pin
	// names must be the ones the text uses. The output's type is left at Auto, while the input's
	// is fixed by the caller.
	TRefPtr<CParticleNodeScript>	Script(CParticleNodeGraph *g, const char *in, Nodegraph::EDataType inType, const char *out, const char *text)
	{
		TRefPtr<CParticleNodeScript>	s = CParticleNodeScript::CreateInGraph(g);
		if (s == nullptr)
			return s;
		s->AddInputPin(CStringView(in), inType, true);
		s->AddOutputPin(CStringView(out), Nodegraph::DataType_Auto, true);
		s->m_Expression = CStringUnicode::FromUTF8(text, u32(strlen(text)));
		return Kept(s);
	}

	// Owns one main file with a root graph and runs the compiler for the length of a test. SetUp
	// and TearDown are also called from inside test bodies, so they must be able to run several
	// times as pairs.
	class CGraphBuilds : public HolderTest
	{
	protected:
		PBaseObjectFile		m_Main;
		PParticleNodeGraph	m_Root;

		// True while the compiler runs. It decides whether TearDown shuts it down, so a test that
		// stops the compiler itself has to clear it.
		bool				m_Compiler = false;

		void	SetUp() override
		{
			HolderTest::SetUp();
			// The application starts the compiler before any build.
			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
			ASSERT_TRUE(m_Compiler);
			m_Main = m_World->NewFile("fx/main.qwfx");
			m_Root = CHolderWorld::Graph(m_Main.Get(), "Root");
			ASSERT_NE(m_Root, nullptr);
		}
		void	TearDown() override
		{
			// The kept nodes and graphs sit in globals that would outlive the fixture, so they are
			// released first, then the root graph and its file, then the compiler, and the base
			// fixture's world last.
			g_Keep.clear();
			g_KeepGraphs.clear();
			m_Root = nullptr;
			m_Main = nullptr;
			if (m_Compiler)
				CQWCompiler::Shutdown();
			m_Compiler = false;
			HolderTest::TearDown();
		}
	};

	struct SGraphCase
	{
		const char	*m_Name;
		// A plain function pointer: the case lambdas cannot capture anything, so the root graph
		// and the file are passed in.
		void		(*m_Make)(CParticleNodeGraph *root, CBaseObjectFile *file);
		// One digit for each filled slot. "0" means that the spawn program alone is left; scripts
		// run at evolve give "045", or "025" at the medium rate.
		const char	*m_Slots;			// the filled slots of each stage
		const char	*m_InListing;		// a text the final programs hold
		// The codes are compared exactly, so the empty default means that the build must report
		// nothing at all.
		const char	*m_Codes = "";		// the message codes the build reports, in order
	};

	// Reduces a message text to the first word of each line, joined by spaces: "12 a\n512 b\n"
	// becomes "12 512". An empty text gives an empty string.
	std::string	Codes(const std::string &messages)
	{
		std::string	codes;
		for (size_t line = 0; line < messages.size(); line = messages.find('\n', line) + 1)
		{
			codes += (codes.empty() ? "" : " ") + messages.substr(line, messages.find(' ', line) - line);
			// Ends the loop on a last line without a newline. The step in the loop header would
			// otherwise add 1 to npos, wrap to 0 and start again from the first line.
			if (messages.find('\n', line) == std::string::npos)
				break;
		}
		return codes;
	}

	TEST_F(CGraphBuilds, NodeGraphsBuildEndToEnd)
	{
		const SGraphCase	cases[] =
		{
			{ "constant life", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(2.0f)).Get(), 0, Life(root).Get(), 0));
				}, "0", "self.invLife = 0.5;" },
			{ "arithmetic", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					// 2 x 3 makes a life of 6, and 1/6 is the 1.666667e-01 in the listing: the
					// whole chain must fold to a constant.
					PParticleNodeArithmetic	mul = Kept(CParticleNodeArithmetic::CreateInGraph(root, CParticleNodeArithmetic::Op_Mul));
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(2.0f)).Get(), 0, mul.Get(), 0));
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(3.0f)).Get(), 0, mul.Get(), 1));
					ASSERT_TRUE(Connect(mul.Get(), 0, Life(root).Get(), 0));
				}, "0", "self.invLife = 1.666667e-01;" },
			{ "script", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					// 5 x 7 = 35 and 1/35 = 2.857143e-02, so the script's code has to be folded
					// together with the nodes around it.
					TRefPtr<CParticleNodeScript>	s = Script(root, "x", Nodegraph::DataType_Float, "y", "y = x * 7;\n");
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(5.0f)).Get(), 0, s.Get(), 0));
					ASSERT_TRUE(Connect(s.Get(), 0, Life(root).Get(), 0));
				}, "0", "self.invLife = 2.857143e-02;" },
			{ "template", [](CParticleNodeGraph *root, CBaseObjectFile *file)
				{
					// Def: X -> pass-through -> Y, instanced with X = 3.
					PParticleNodeGraph	def = CHolderWorld::Graph(file, "Def");
					g_KeepGraphs.push_back(def);
					CHolderWorld::AddTemplate(file, def.Get());
					TRefPtr<CParticleNodeTemplateExport>	x = Kept(CHolderWorld::Export(def.Get(), "X", false, T::DataType_Float));
					TRefPtr<CParticleNodeTemplateExport>	y = Kept(CHolderWorld::Export(def.Get(), "Y", true, T::DataType_Float));
					TRefPtr<CParticleNodePassThrough>		wire = Kept(CParticleNodePassThrough::CreateInGraph(def.Get()));
					ASSERT_TRUE(Connect(x.Get(), 0, wire.Get(), 0));
					ASSERT_TRUE(Connect(wire.Get(), 0, y.Get(), 0));
					// The definition is built before it is instanced, so that its exports are in
					// place when the instance looks for its pins.
					def->Build();
					PParticleNodeTemplate	inst = Kept(CParticleNodeTemplate::CreateInGraph(root, CString(""), CHolderWorld::Wide("Def")));
					ASSERT_NE(inst, nullptr);
					ASSERT_NE(inst->SubGraph(), nullptr);
					ASSERT_GE(inst->InputPinCount(), 1u);
					// X gets its value on the unconnected input pin, not from a constant node. It
					// passes through the definition unchanged, so the life is 3 and the listing
					// shows 1/3.
					inst->InputPin(0)->m_ValueF = CFloat4(3.0f);
					ASSERT_TRUE(Connect(inst.Get(), 0, Life(root).Get(), 0));
				}, "0", "self.invLife = 3.333333e-01;" },
			{ "time-varying script", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					// The time is not known at build time, so the read must survive in the
					// listing. The slots stay at "0": the life is set at spawn, and a
					// time-dependent value alone does not call for an evolve program.
					TRefPtr<CParticleNodeScript>	s = Script(root, "x", Nodegraph::DataType_Float, "y", "y = x + scene.time;\n");
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(5.0f)).Get(), 0, s.Get(), 0));
					ASSERT_TRUE(Connect(s.Get(), 0, Life(root).Get(), 0));
				}, "0", "= scene.time;" },
			{ "effect time scale", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					// Read from the instance: only a build whose options switch the
					// time scale off folds it to 1.
					TRefPtr<CParticleNodeScript>	s = Script(root, "x", Nodegraph::DataType_Float, "y", "y = x * effect.timeScale();\n");
					s->m_ExecStage = CParticleNode::ExecStage_Evolve;
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(5.0f)).Get(), 0, s.Get(), 0));
					ASSERT_TRUE(Connect(s.Get(), 0, Life(root).Get(), 0));
				}, "045", "effect.timeScale(" },
			{ "evolve script", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					// Killed past half its life, tested every frame.
					TRefPtr<CParticleNodeScript>	s = Script(root, "x", Nodegraph::DataType_Float, "y", "y = x;\nself.kill(self.lifeRatio > 0.5);\n");
					s->m_ExecStage = CParticleNode::ExecStage_Evolve;
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(5.0f)).Get(), 0, s.Get(), 0));
					ASSERT_TRUE(Connect(s.Get(), 0, Life(root).Get(), 0));
				}, "045", "self.kill(" },
			{ "medium-rate script", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					// Rate pruning drops the empty full-rate slot beside the medium one.
					TRefPtr<CParticleNodeScript>	s = Script(root, "x", Nodegraph::DataType_Float, "y", "y = x;\nself.kill(self.lifeRatio > 0.5);\n");
					s->m_ExecStage = CParticleNode::ExecStage_Evolve;
					// Compared with the case before it, the frequency is the one difference, and
					// it moves the script from slot 4 to slot 2.
					s->m_ExecFrequency = CParticleNode::ExecFrequency_Medium;
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(5.0f)).Get(), 0, s.Get(), 0));
					ASSERT_TRUE(Connect(s.Get(), 0, Life(root).Get(), 0));
				}, "025", "self.kill(" },
			{ "fence", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					// b follows a without a connection: a's kill comes first.
					TRefPtr<CParticleNodeScript>	a = Script(root, "x", Nodegraph::DataType_Float, "y", "y = x;\nself.kill(self.lifeRatio > 0.9);\n");
					TRefPtr<CParticleNodeScript>	b = Script(root, "x", Nodegraph::DataType_Float, "y", "y = x;\nself.kill(self.lifeRatio < 0.1);\n");
					a->m_ExecStage = CParticleNode::ExecStage_Evolve;
					b->m_ExecStage = CParticleNode::ExecStage_Evolve;
					// The parent list is set through the node's field, looked up by name, as an
					// array of links. a's output is connected to nothing, so this fence is the one
					// thing that orders the two scripts.
					HBO::TFieldArray<HBO::PLinkValue>	parents;
					parents.PushBack(HBO::PLinkValue(a.Get()));
					ASSERT_TRUE(b->SetField(CParticleNode::FindFieldIndex("FenceParents"), &parents));
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(5.0f)).Get(), 0, a.Get(), 0));
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(6.0f)).Get(), 0, b.Get(), 0));
					ASSERT_TRUE(Connect(b.Get(), 0, Life(root).Get(), 0));
				}, "045", "> 0.9;" },
			{ "identity transform", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					TRefPtr<CParticleNodeTransform>	xf = Kept(CParticleNodeTransform::CreateInGraph(root));
					// With world as the input space the vector is expected to come through
					// unchanged: l = v.y = 2, hence 0.5. The build reports 2306 for it, the single
					// message this case allows.
					xf->m_InputSpace = Nodegraph::TransformSpace_World;
					TRefPtr<CParticleNodeScript>	s = Script(root, "v", Nodegraph::DataType_Float3, "l", "l = v.y;\n");
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float3, CFloat4(1.0f, 2.0f, 3.0f, 0.0f)).Get(), 0, xf.Get(), 0));
					ASSERT_TRUE(Connect(xf.Get(), 0, s.Get(), 0));
					ASSERT_TRUE(Connect(s.Get(), 0, Life(root).Get(), 0));
				}, "0", "self.invLife = 0.5;", "2306" },
			{ "no life", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					// No life node is made here, so the life counts as zero: the build reports
					// 2300 and the listing holds an unconditional kill.
					TRefPtr<CParticleNodeScript>	s = Script(root, "x", Nodegraph::DataType_Float, "y", "y = x;\nself.kill(self.lifeRatio > 0.9);\n");
					s->m_ExecStage = CParticleNode::ExecStage_Evolve;
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float, CFloat4(5.0f)).Get(), 0, s.Get(), 0));
					// A zero life kills at spawn: the evolve program is pruned.
				}, "0", "self.kill(true", "2300" },
			{ "transform", [](CParticleNodeGraph *root, CBaseObjectFile *)
				{
					// The spaces are left at their defaults, so unlike the identity case a
					// transform call must remain in the listing, here with the constant vector as
					// its argument.
					TRefPtr<CParticleNodeTransform>	xf = Kept(CParticleNodeTransform::CreateInGraph(root));
					TRefPtr<CParticleNodeScript>	s = Script(root, "v", Nodegraph::DataType_Float3, "l", "l = v.x + 1;\n");
					ASSERT_TRUE(Connect(Constant(root, Nodegraph::DataType_Float3, CFloat4(1.0f, 2.0f, 3.0f, 0.0f)).Get(), 0, xf.Get(), 0));
					ASSERT_TRUE(Connect(xf.Get(), 0, s.Get(), 0));
					ASSERT_TRUE(Connect(s.Get(), 0, Life(root).Get(), 0));
				}, "0", "xform_l2w_f_masked(float3(1.0, 2.0, 3.0), 19, sr0)" },
		};
		for (const SGraphCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			// Each case gets a new world and compiler. The framework has already run SetUp before
			// the body, so the teardown comes first; the pair opened by the last SetUp is closed
			// by the framework's own TearDown.
			TearDown();
			SetUp();
			c.m_Make(m_Root.Get(), m_Main.Get());
			// A failed ASSERT inside m_Make leaves only that lambda, so the loop has to look for
			// it here before it builds a half-made graph.
			if (HasFatalFailure())
				return;
			m_Root->Build();
			// The same graph is built twice without a change in between. Slots, messages and
			// listing must agree, so a build may neither alter the graph nor depend on what an
			// earlier one left behind.
			const SGraphBuild	first = BuildGraph(m_Root.Get());
			const SGraphBuild	second = BuildGraph(m_Root.Get());
			EXPECT_TRUE(first.m_Built) << first.m_Messages;
			EXPECT_FALSE(first.m_Errors) << first.m_Messages;
			EXPECT_EQ(Codes(first.m_Messages), c.m_Codes) << first.m_Messages;
			EXPECT_EQ(first.m_Slots, c.m_Slots) << first.m_Listing;
			EXPECT_NE(first.m_Listing.find(c.m_InListing), std::string::npos) << first.m_Listing;
			// Finding one text is not enough for this case: a's test must also stand before b's in
			// the listing.
			if (std::string(c.m_Name) == "fence")
			{
				EXPECT_LT(first.m_Listing.find("> 0.9;"), first.m_Listing.find("< 0.1;")) << first.m_Listing;
			}
			EXPECT_EQ(first.m_Slots, second.m_Slots);
			EXPECT_EQ(first.m_Messages, second.m_Messages);
			EXPECT_EQ(first.m_Listing, second.m_Listing);
		}
	}

	// The kicks of an exported event come from its export node: they run at
	// the export's stage (the trigger itself has none), and they raise no
	// warning that only events can be layer outputs.
	TEST_F(CGraphBuilds, AnExportedEventIsKickedAtItsExportsStage)
	{
		// Runs the same graph twice, with the export's stage as the only difference, so a change
		// in where the kick lands can come from nothing else.
		for (const bool evolve : { false, true })
		{
			SCOPED_TRACE(evolve ? "evolve export" : "plain export");
			TearDown();
			SetUp();
			TRefPtr<CParticleNodeEventTrigger>		trigger = Kept(CParticleNodeEventTrigger::CreateInGraph(m_Root.Get()));
			TRefPtr<CParticleNodeTemplateExport>	out = Kept(CHolderWorld::Export(m_Root.Get(), "Fire", true, T::DataType_Event));
			ASSERT_TRUE(trigger != nullptr && out != nullptr);
			if (evolve)
				out->m_ExecStage = CParticleNode::ExecStage_Evolve;
			PParticleNodeConstant	go = Constant(m_Root.Get(), Nodegraph::DataType_Bool, CFloat4(0.0f));
			ASSERT_NE(go, nullptr);
			// The helper fills the float value, which does not set a bool constant, so the
			// trigger's condition is written here.
			go->m_ValueB = CBool4(true);
			ASSERT_TRUE(Connect(go.Get(), 0, trigger.Get(), 0));
			ASSERT_TRUE(Connect(trigger.Get(), 0, out.Get(), 0));
			// Gives the layer a life of 2. Without one it would die at spawn and its evolve
			// program would be pruned, as in the "no life" case.
			ASSERT_TRUE(Connect(Constant(m_Root.Get(), Nodegraph::DataType_Float, CFloat4(2.0f)).Get(), 0, Life(m_Root.Get()).Get(), 0));
			m_Root->Build();
			const SGraphBuild	build = BuildGraph(m_Root.Get());
			ASSERT_TRUE(build.m_Built) << build.m_Messages;
			EXPECT_FALSE(build.m_Errors) << build.m_Messages;
			EXPECT_FALSE(build.Has(1369)) << build.m_Messages;
			const size_t	kick = build.m_Listing.find("kick(");
			const size_t	evolveProgram = build.m_Listing.find("== 0 Evolve");
			ASSERT_NE(kick, std::string::npos) << build.m_Listing;
			// The kick counts as evolve code when the listing has an evolve program and the kick
			// stands after its heading. In the plain case it must come before that heading, or
			// there must be no such program.
			EXPECT_EQ(evolveProgram != std::string::npos && kick > evolveProgram, evolve) << build.m_Listing;
		}
	}

	// A layer spawned with a payload element of a known range reads the
	// element with that range: a kill the range rules out leaves no code.
	TEST_F(CGraphBuilds, ReceivedPayloadElementsKeepTheirRanges)
	{
		TRefPtr<CParticleNodeEventParent>			parent = Kept(CParticleNodeEventParent::CreateInGraph(m_Root.Get()));
		TRefPtr<CParticleNodeEventPayloadExtract>	extract = Kept(CParticleNodeEventPayloadExtract::CreateInGraph(m_Root.Get()));
		ASSERT_TRUE(parent != nullptr && extract != nullptr);
		// This name is what ties the node to the declaration below, where the payload's id is made
		// from the same word "Heat".
		extract->m_PayloadName = "Heat";
		extract->m_PayloadType = Nodegraph::DataType_Float;
		// The life is a constant 5, so x matters to the kill alone. If the kill is removed,
		// nothing else in the listing hides or replaces it.
		TRefPtr<CParticleNodeScript>	s = Script(m_Root.Get(), "x", Nodegraph::DataType_Float, "y", "y = 5.0;\nself.kill(x > 10.0);\n");
		s->m_ExecStage = CParticleNode::ExecStage_Evolve;
		ASSERT_TRUE(Connect(parent.Get(), 0, extract.Get(), 0));
		// The payload element is read from the extract node's output 1, not from output 0.
		ASSERT_TRUE(Connect(extract.Get(), 1, s.Get(), 0));
		ASSERT_TRUE(Connect(s.Get(), 0, Life(m_Root.Get()).Get(), 0));
		m_Root->Build();

		SParticleDeclaration	spawned;
		SParticleDeclaration::SEvent::SPayload	heat;
		heat.m_NameId = CStringId("Heat");
		heat.m_Type = BaseType_Float;
		// The payload refers to its range by index into the same declaration's m_RangeData, so the
		// range has to be added first. With x in 0 to 1, x > 10 can never hold and the kill should
		// vanish.
		heat.m_RangeSlot = spawned.m_RangeData.PushBack(SValueRange::Floats(0.0f, 1.0f));
		ASSERT_NE(heat.m_RangeSlot, kInvalidIndex);
		ASSERT_NE(spawned.m_RootEvent.m_Payloads.PushBack(heat), kInvalidIndex);
		const SGraphBuild	ranged = BuildGraph(m_Root.Get(), &spawned);
		EXPECT_TRUE(ranged.m_Built && !ranged.m_Errors) << ranged.m_Messages;
		EXPECT_EQ(ranged.m_Listing.find("self.kill("), std::string::npos) << ranged.m_Listing;

		// Without a range the test stays.
		spawned.m_RootEvent.m_Payloads[0].m_RangeSlot = kInvalidIndex;
		// The same graph and payload are used again, with only the link to the range removed. This
		// shows that the range, and not some other folding, took the kill out of the first build.
		const SGraphBuild	open = BuildGraph(m_Root.Get(), &spawned);
		EXPECT_TRUE(open.m_Built && !open.m_Errors) << open.m_Messages;
		EXPECT_NE(open.m_Listing.find("self.kill("), std::string::npos) << open.m_Listing;
	}

	// A build before the compiler starts fails with a message instead of
	// typing nodes it cannot tell apart.
	TEST_F(CGraphBuilds, WithoutTheCompilerTheBuildFails)
	{
		ASSERT_TRUE(Connect(Constant(m_Root.Get(), Nodegraph::DataType_Float, CFloat4(2.0f)).Get(), 0, Life(m_Root.Get()).Get(), 0));
		m_Root->Build();
		CQWCompiler::Shutdown();
		// Tells TearDown that the compiler is already stopped; it would otherwise be shut down a
		// second time.
		m_Compiler = false;
		const SGraphBuild	build = BuildGraph(m_Root.Get());
		EXPECT_FALSE(build.m_Built);
		EXPECT_TRUE(build.m_Errors);
		// The whole text is compared, so the order counts as well: first the cause, 12, then 512
		// from the build step that gave up because of it.
		EXPECT_EQ(build.m_Messages, "12 [Graph \"Root\"][Frontend, compiler (decl) stage] : internal error: compiler not started\n"
								   "512 [Graph \"Root\"][Frontend, compiler (decl) stage] : failed building IR\n");
	}
}
