// Graph to IR through the front end's build: the default lifespan, the
// spawn-time lifespan store, graph refusals, the received payload, the event
// limit and identical listings of two builds.
#include "ps_effect.h"
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_test_scope.h"
#include "frontend_test_support.h"

#include "cp_ast_node.h"
#include "hbo_internals.h"
#include "cp_ir_debug.h"
#include "cp_ir_function.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Fixture that runs a layer graph through the front end against a small hand-made environment.
	// A test fills m_Graph, calls Build, then reads messages, IR and m_Output. m_Libs is declared
	// first and so destroyed last, after the graph, environment and output that depend on the
	// libraries. m_Args holds plain pointers to the graph and the environment, which must stay
	// alive for the whole build.
	class CGraphToIR : public ::testing::Test
	{
	protected:
		CParticlesScope				m_Libs;
		SCompilerEnvironment		m_Env;
		CScratchFile				m_File;
		PParticleNodeGraph			m_Graph;
		SDescriptorBuildArgs		m_Args;
		SParticleDeclaration		m_Declaration;
		Nodegraph::CFrontendOutput	m_Output;

		void	SetUp() override
		{
			ASSERT_TRUE(m_Libs.m_Ok);
			// The wrapper is needed because a fatal assertion inside a helper only returns from
			// that helper; without it the set-up would carry on with a half-made environment.
			ASSERT_NO_FATAL_FAILURE(QwFrontendTest::InitBuiltinTypes(m_Env));
			// The particle's lifespan, as the self built-ins declare it.
			ASSERT_NO_FATAL_FAILURE(QwFrontendTest::DeclareLifespan(m_Env));
			// The namespace is looked up and not created, so this fails if the lifespan
			// declaration above did not leave it behind.
			PCompilerSymbolRegistry	self = m_Env.m_RootRegistry->FindNamespace(CStringId("self"));
			ASSERT_NE(self, nullptr);
			// The built-ins the life's emission calls, with their declared
			// signatures: self.kill(bool) and effect.isRunning() -> bool.
			const u32	boolType = m_Env.m_TypeLibrary->TypeIdOfValueType(BaseType_Bool);
			// Declared only when absent, so a helper that already provides the symbol does not
			// lead to a second overload. The same test guards isRunning below.
			if (self->FindSymbol(CStringId("kill")) == kInvalidIndex)
			{
				SCompilerFunctionDecl	*kill = self->AddSymbolByName(CStringView("kill"), nullptr);
				ASSERT_NE(kill, nullptr);
				kill->m_ResultType = s32(Compiler::kVoidTypeId);
				ASSERT_NE(kill->AddParam(s32(boolType), SCompilerParamDecl::Flag_Stream), nullptr);
			}
			PCompilerSymbolRegistry	effect = m_Env.m_RootRegistry->FindOrCreateNamespace(CStringId("effect"), CStringId("effect"), nullptr);
			ASSERT_NE(effect, nullptr);
			if (effect->FindSymbol(CStringId("isRunning")) == kInvalidIndex)
			{
				SCompilerFunctionDecl	*running = effect->AddSymbolByName(CStringView("isRunning"), nullptr);
				ASSERT_NE(running, nullptr);
				running->m_ResultType = s32(boolType);
			}
			m_Graph = m_File.New<CParticleNodeGraph>();
			ASSERT_NE(m_Graph, nullptr);
			// The refusal messages quote this name, and GraphsThatAreNoParticleGraph compares
			// against it.
			m_Graph->m_CustomName = CStringUnicode::FromAscii("G");
			m_Args.m_Graph = m_Graph.Get();
			m_Args.m_CompilerContext = &m_Env;
		}
		// Empties the output while the libraries, environment and graph are still alive, since
		// members are destroyed only after this call.
		void	TearDown() override { m_Output.Clear(); }

		// Builds the graph (the node list is ready) with graph to IR as the
		// only pass (the later ones need the full particle context) and
		// answers the layer IR.
		PCompilerIR	Build(Nodegraph::CFrontend &fe)
		{
			Nodegraph::SFrontendPasses	passes;
			passes.m_NodegraphToIR = Nodegraph::DefaultFrontendPasses().m_NodegraphToIR;
			passes.m_CollapseIntrospection = [](Nodegraph::CFrontend &, Nodegraph::CFrontendBuildScope &, const PCompilerIR &) { return true; };
			fe.SetPasses(passes);
			// The graph must be built before the front end sees it, otherwise it is refused with
			// 303. Clearing the output next lets a test call Build repeatedly and still read only
			// the last run.
			m_Graph->Build();
			m_Output.Clear();
			fe.Build(m_Args, m_Declaration, m_Output);
			// A refused graph leaves no stage, and the caller gets a null IR instead of an index
			// past the end.
			return fe.Stages().Empty() ? PCompilerIR() : fe.Stages()[0].m_IRs[0];
		}
		// An event graph whose event inputs have those names: a portal's pins.
		PParticleNodeGraph	PortalGraph(std::initializer_list<const char*> inputs)
		{
			// Every name becomes an exported input of event type, and each one later shows up as
			// an input pin on a portal made from this graph. The caller should keep the returned
			// reference for as long as its portals are in use.
			PParticleNodeGraph	graph = m_File.New<CParticleNodeGraph>();
			graph->m_GraphType = CParticleNodeGraph::GraphType_Event;
			for (const char *name : inputs)
			{
				TRefPtr<CParticleNodeTemplateExport>	e = CParticleNodeTemplateExport::CreateInGraph(graph.Get(), false, Nodegraph::DataType_Event);
				e->m_ExportedName = CString(name);
				e->m_InputType = CParticleNodeTemplateExport::InputType_Link;
			}
			// Runs after the exports are added, so that the built graph knows them when a portal
			// derives its pins.
			EXPECT_TRUE(graph->Build());
			return graph;
		}
		// Counts by message code and ignores severity, so it serves warnings and errors alike; a
		// result of 0 shows the message was not reported.
		static u32	Count(const Nodegraph::CFrontend &fe, u32 code)
		{
			u32	n = 0;
			for (const SCompilerMessage &m : fe.Messages().Messages())
				n += m.m_Code == code ? 1 : 0;
			return n;
		}
		static std::string	Listing(const PCompilerIR &ir)
		{
			CString	text;
			if (ir == nullptr || !IRDebug::FunctionListing(ir.Get(), ir->Function().Get(), text))
				return "<none>";
			return text.Str();
		}
		// Collects the external index of each store in instruction order, so tests can check which
		// store comes first. When stages is given it receives one entry per store, parallel to the
		// result: stages[i] belongs to the store at index i. The IR must not be null.
		static std::vector<u32>	StoreExternals(const PCompilerIR &ir, std::vector<u32> *stages = nullptr)
		{
			std::vector<u32>	v;
			const Compiler::IR::CFunction	*fn = ir->Function().Get();
			for (u32 i = 0; i < fn->Count(); ++i)
			{
				const Compiler::IR::SOp_Generic	&op = fn->At(i);
				if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal)
					continue;
				v.push_back(op.m_ExternalIndex);
				if (stages != nullptr)
					stages->push_back(op.m_Location.m_Trailing[1]);
			}
			return v;
		}
		// Linear search by name id. kInvalidIndex means the IR does not refer to that external at
		// all, which callers rule out before they use it as an index.
		static u32	External(const PCompilerIR &ir, const char *name)
		{
			for (u32 i = 0; i < ir->Externals().Count(); ++i)
				if (ir->Externals()[i].m_Name == CStringId(name))
					return i;
			return kInvalidIndex;
		}
	};

	TEST_F(CGraphToIR, EmptyGraphDefaultsTheLifespan)
	{
		// The compiled IR as graph to IR left it (later passes optimise).
		Nodegraph::CFrontendDebugIRs	debug;
		// The debug holder receives the IR as graph to IR produced it. It is filled because
		// m_EmitDebugInfo is set before the build, and it has to outlive the front end that points
		// to it.
		Nodegraph::CFrontend	fe(&debug);
		m_Args.m_EmitDebugInfo = true;
		ASSERT_NE(Build(fe), nullptr);
		PCompilerIR	ir = debug.m_Compiled;
		ASSERT_NE(ir, nullptr) << fe.Messages().Count();
		// 2300 announces the defaulted life. 2301 would mean that the spawn-time store could not
		// be made, so it must be absent here.
		EXPECT_EQ(Count(fe, 2300), 1u);
		EXPECT_EQ(Count(fe, 2301), 0u);
		EXPECT_FALSE(fe.Messages().HasErrors());
		const u32	invLife = External(ir, "self.invLife");
		ASSERT_NE(invLife, kInvalidIndex) << Listing(ir);
		// First the spawn-time store of 0, then the default of +inf.
		std::vector<u32>	stages;
		EXPECT_EQ(StoreExternals(ir, &stages), (std::vector<u32>{ invLife, invLife })) << Listing(ir);
		ASSERT_EQ(stages.size(), 2u);
		// Word 1 of the location tells the spawn-time store from the rest, and that store must
		// come first so that a later one can override its 0.
		EXPECT_EQ(stages[0], 1u);
		EXPECT_NE(Listing(ir).find("inf"), std::string::npos) << Listing(ir);
		EXPECT_EQ(ir->Externals()[invLife].m_Access & 4u, 4u);
		EXPECT_GT(fe.Stats().m_ASTNodesRaw, 0);
	}

	TEST_F(CGraphToIR, GraphsThatAreNoParticleGraph)
	{
		{
			Nodegraph::CFrontend	fe;
			m_Output.Clear();
			// Goes to the front end directly, because the fixture's Build would initialise the
			// graph and hide the refusal.
			fe.Build(m_Args, m_Declaration, m_Output);	// never built: not initialised
			EXPECT_EQ(fe.Passes().m_NodegraphToIR, &Nodegraph::CFrontend::_NodegraphToIR);
			ASSERT_EQ(Count(fe, 303), 1u);
			EXPECT_NE(std::string(fe.Messages()[0].m_Text.Str()).find("simulation graph \"G\" is not initialized"), std::string::npos);
		}
		{
			// The same graph, now built by the helper, gets past the initialisation test and is
			// refused for its type. The 1 in the expected text is the graph type found.
			m_Graph->m_GraphType = CParticleNodeGraph::GraphType_Event;
			Nodegraph::CFrontend	fe;
			EXPECT_EQ(Build(fe), nullptr);
			ASSERT_EQ(Count(fe, 302), 1u);
			EXPECT_NE(std::string(fe.Messages()[0].m_Text.Str()).find("simulation graph \"G\" is not a particle-graph (1)"), std::string::npos);
		}
	}

	TEST_F(CGraphToIR, ReceivedPayloadTakesTheSpawnEventsElements)
	{
		SParticleDeclaration::SEvent	&spawn = m_Declaration.m_RootEvent;
		SValueRange	range = SValueRange::Floats(1.0f, 2.0f);
		// Stored first so that range slot 0, used by element "a" below, refers to an existing
		// entry.
		m_Declaration.m_RangeData.PushBack(range);
		struct SElement { const char *m_Name; s32 m_Type; u32 m_Flags; u32 m_Builtin; u32 m_Range; };
		const SElement	elements[] =
		{
			{ "a", BaseType_Float3, 0x20 | 0x1 | 0x400, 0, 0 },
			{ "count", BaseType_Int, 0x8 | 0x2, SParticleDeclaration::SEvent::PayloadKind_EmittedCount, kInvalidIndex },
			{ "b", BaseType_Bool, 0x1000 | 0x40, 0, kInvalidIndex },
		};
		// The three elements cover the range cases: "a" has one, "count" is numeric without one,
		// and "b" is a bool without one.
		for (const SElement &e : elements)
		{
			SParticleDeclaration::SEvent::SPayload	p;
			p.m_NameId = CStringId(e.m_Name);
			p.m_Type = e.m_Type;
			p.m_Flags = e.m_Flags;
			p.m_Kind = e.m_Builtin;
			p.m_RangeSlot = e.m_Range;
			ASSERT_NE(spawn.m_Payloads.PushBack(p), kInvalidIndex);
		}
		Nodegraph::CFrontend	fe;
		ASSERT_NE(Build(fe), nullptr);
		const Nodegraph::SPayloadElementList	&list = m_Output.m_ReceivedPayload.m_Payload;
		ASSERT_EQ(list.Count(), 3u);
		EXPECT_EQ(list.m_Elements[0].m_Type, Nodegraph::DataType_Float3);
		// The flags are translated, not copied. "a" comes in as 0x421 and leaves as 0x500: 0x400
		// is kept, 0x20 and 0x1 are gone and 0x100 appears. "count" goes from 0xA to 0x8, and "b"
		// from 0x1040 to 0x1000.
		EXPECT_EQ(list.m_Elements[0].m_Flags, 0x100u | 0x400u);
		EXPECT_EQ(list.m_Elements[1].m_Type, Nodegraph::DataType_Int);
		EXPECT_EQ(list.m_Elements[1].m_Flags, 0x8u);
		EXPECT_EQ(list.m_Elements[1].m_Builtin, u32(SParticleDeclaration::SEvent::PayloadKind_EmittedCount));
		EXPECT_EQ(list.m_Elements[2].m_Flags, 0x1000u);
		// A bool gets no range entry, while the int without a declared range gets an entry of
		// zeros, checked at the end of the test.
		EXPECT_EQ(list.m_Elements[2].m_RangeIndex, kInvalidIndex);
		// The bounds are asserted before the two entries are read, as an element without a range
		// carries kInvalidIndex.
		ASSERT_LT(list.m_Elements[0].m_RangeIndex, m_Output.m_Ranges.Count());
		ASSERT_LT(list.m_Elements[1].m_RangeIndex, m_Output.m_Ranges.Count());
		EXPECT_EQ(std::memcmp(&m_Output.m_Ranges[list.m_Elements[0].m_RangeIndex], &range, sizeof(range)), 0);
		SValueRange	zero;
		// Cleared bytewise because the comparison below is bytewise too, so padding would count as
		// well.
		std::memset(&zero, 0, sizeof(zero));
		EXPECT_EQ(std::memcmp(&m_Output.m_Ranges[list.m_Elements[1].m_RangeIndex], &zero, sizeof(zero)), 0);
	}

	TEST_F(CGraphToIR, AtMost128Events)
	{
		std::vector<TRefPtr<CParticleNodeTemplateExport>>	keep;
		// One more than the limit. The names run from E000 to E128 with zero-padded numbers, so
		// their text order equals their creation order.
		for (u32 i = 0; i < 129; ++i)
		{
			keep.push_back(CParticleNodeTemplateExport::CreateInGraph(m_Graph.Get(), true, Nodegraph::DataType_Event));
			ASSERT_NE(keep.back(), nullptr);
			keep.back()->m_ExportedName = CString::Format("E%03d", s32(i));
		}
		Nodegraph::CFrontend	fe;
		ASSERT_NE(Build(fe), nullptr);
		ASSERT_EQ(m_Graph->ExportedOutputs().Count(), 129u);
		// The graph keeps all 129 outputs; only the layer's event list is cut. E127 is the 128th
		// and last event kept, E128 is dropped, and one warning covers it.
		EXPECT_EQ(Count(fe, 1305), 1u);
		ASSERT_EQ(m_Output.m_Events.Count(), 128u);
		EXPECT_EQ(m_Output.m_Events[0].m_NameId, CStringId("__e_E000"));
		EXPECT_EQ(m_Output.m_Events[127].m_NameId, CStringId("__e_E127"));
		EXPECT_EQ(m_Output.m_Events[0].m_KickCount, ~0u);
	}

	// Events sent into portals: each is declared under the portal node's
	// prefix and pin name and joins the build query of its portal (one per
	// portal, found again by that prefix), which names the portal node, its
	// location's words and path, and the event's index among the layer's.
	TEST_F(CGraphToIR, PortalEventsJoinTheirPortalsBuildQueries)
	{
		TRefPtr<CParticleNodeEventParent>	parent = CParticleNodeEventParent::CreateInGraph(m_Graph.Get());
		ASSERT_NE(parent, nullptr);
		// Two portals of one event graph with the inputs "Hit" and "Miss": the
		// first is sent both, the second "Hit" only.
		const PParticleNodeGraph	held = PortalGraph({ "Hit", "Miss" });
		std::vector<TRefPtr<CParticleNodeEventGraphPortal>>	portals;
		// The first portal gets both inputs connected and the second only input 0, which makes 2 +
		// 1 = 3 events in 2 queries. The unconnected "Miss" of the second portal must declare
		// nothing.
		for (u32 pins : { 2u, 1u })
		{
			portals.push_back(CParticleNodeEventGraphPortal::CreateInGraph(m_Graph.Get(), held.Get()));
			ASSERT_NE(portals.back(), nullptr);
			ASSERT_EQ(portals.back()->InputPinCount(), 2u);
			// One output of the parent node feeds every connected pin, so the events differ only
			// by the portal and pin they go to.
			for (u32 i = 0; i < pins; ++i)
				ASSERT_TRUE(Connect(parent.Get(), 0, portals.back().Get(), i));
		}
		Nodegraph::CFrontend	fe;
		ASSERT_NE(Build(fe), nullptr);
		EXPECT_EQ(Count(fe, 1305), 0u);
		ASSERT_EQ(m_Args.m_PortalQueries.Count(), 2u);
		ASSERT_EQ(m_Output.m_Events.Count(), 3u);
		std::vector<u32>	indices;
		for (const Nodegraph::SPortalBuildQuery &q : m_Args.m_PortalQueries)
		{
			// Finds out which portal the query belongs to instead of relying on the order of the
			// queries; the assertion after it rejects a portal that is neither of the two.
			const u32	p = q.m_Portal == portals[0].Get() ? 0u : 1u;
			SCOPED_TRACE(p);
			ASSERT_EQ(q.m_Portal, portals[p].Get());
			EXPECT_EQ(q.m_Words[0], 0xFFFFFFFFu);		// a node, no pin
			EXPECT_EQ(q.m_Words[1], 0xFFFFFFFFu);
			ASSERT_EQ(q.m_Path.Count(), 1u);
			// The path holds the address of the node as a CBaseObject. The cast must come first,
			// since a base subobject may sit at another address than the full object.
			EXPECT_EQ(q.m_Path[0], u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(portals[p].Get()))));
			ASSERT_EQ(q.m_Events.Count(), p == 0 ? 2u : 1u);
			for (u32 e = 0; e < q.m_Events.Count(); ++e)
			{
				const Nodegraph::SPortalBuildQuery::SEventEntry	&entry = q.m_Events[e];
				EXPECT_EQ(std::string(entry.m_Name.Str()), e == 0 ? "Hit" : "Miss");
				ASSERT_LT(entry.m_EventIndex, m_Output.m_Events.Count());
				// The event's name is "__e_", then the query's prefix, then the pin name. This
				// ties the stored index to the right event and not just to a valid one.
				EXPECT_EQ(m_Output.m_Events[entry.m_EventIndex].m_NameId, CStringId(CString::Format("__e_%s%s", q.m_Name.Str(), entry.m_Name.Str()).Str()));
				indices.push_back(entry.m_EventIndex);
			}
		}
		// Both portals have a "Hit" input, so only different prefixes keep their two events apart.
		EXPECT_NE(std::string(m_Args.m_PortalQueries[0].m_Name.Str()), std::string(m_Args.m_PortalQueries[1].m_Name.Str()));
		// Sorted because the order of the queries is left open. The result 0, 1, 2 shows that each
		// event belongs to exactly one entry.
		std::sort(indices.begin(), indices.end());
		EXPECT_EQ(indices, (std::vector<u32>{ 0, 1, 2 }));
	}

	// A portal inside a template is sent its event like one in the layer:
	// the event is declared and joins the portal's build query, whose path
	// names the portal, then the template instance.
	TEST_F(CGraphToIR, APortalInsideATemplateIsSentItsEvent)
	{
		PParticleNodeGraph	def = m_File.New<CParticleNodeGraph>();
		ASSERT_NE(def, nullptr);
		TRefPtr<CParticleNodeEventParent>		parent = CParticleNodeEventParent::CreateInGraph(def.Get());
		const PParticleNodeGraph				held = PortalGraph({ "Hit" });
		// The portal lives in the template's definition, not in the layer's graph, so the front
		// end reaches it only by walking into the template.
		TRefPtr<CParticleNodeEventGraphPortal>	portal = CParticleNodeEventGraphPortal::CreateInGraph(def.Get(), held.Get());
		ASSERT_NE(parent, nullptr);
		ASSERT_NE(portal, nullptr);
		ASSERT_TRUE(Connect(parent.Get(), 0, portal.Get(), 0));
		def->m_CustomName = CStringUnicode::FromAscii("Portals");
		// The definition is complete before it is built, and it is built before the template node
		// that refers to it by name is created.
		def->Build();
		// Resolved by name among the file's templates, as the layer's build
		// resolves it again.
		TRefPtr<CParticleEffect>	effect = m_File.New<CParticleEffect>();
		ASSERT_NE(effect, nullptr);
		ASSERT_NE(effect->m_Templates.PushBack(HBO::TClassLink<CParticleNodeGraph>(def.Get())), kInvalidIndex);
		// Registers the effect as a referencer of the definition; the link in m_Templates and this
		// reference together make the definition one of the effect's templates.
		HBO::CInternals::AddReferencer(effect.Get(), def.Get());
		TRefPtr<CParticleNodeTemplate>	t = CParticleNodeTemplate::CreateInGraph(m_Graph.Get(), CString(""), CStringUnicode::FromAscii("Portals"));
		ASSERT_NE(t, nullptr);
		Nodegraph::CFrontend	fe;
		ASSERT_NE(Build(fe), nullptr);
		// Shows that the name was resolved and the template really entered; otherwise an empty
		// query list would be the only hint of a failed lookup.
		EXPECT_EQ(fe.Stats().m_TemplateNodes, 1);
		EXPECT_EQ(Count(fe, 1300), 0u);
		ASSERT_EQ(m_Args.m_PortalQueries.Count(), 1u);
		const Nodegraph::SPortalBuildQuery	&q = m_Args.m_PortalQueries[0];
		EXPECT_EQ(q.m_Portal, portal.Get());
		// Two entries here against one for a portal placed directly in the layer, because the
		// template instance adds its own step.
		ASSERT_EQ(q.m_Path.Count(), 2u);
		EXPECT_EQ(q.m_Path[0], u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(portal.Get()))));
		EXPECT_EQ(q.m_Path[1], u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(t.Get()))));
		ASSERT_EQ(q.m_Events.Count(), 1u);
		ASSERT_EQ(m_Output.m_Events.Count(), 1u);
		EXPECT_EQ(m_Output.m_Events[0].m_NameId, CStringId(CString::Format("__e_%sHit", q.m_Name.Str()).Str()));
	}

	// Portal events come after the exported outputs and stop at the same
	// limit: a layer already full warns once more and queries nothing.
	TEST_F(CGraphToIR, PortalEventsPastTheEventLimitAreDropped)
	{
		std::vector<TRefPtr<CParticleNodeTemplateExport>>	keep;
		// These outputs alone exceed the limit of 128, so no slot is left when the portal's event
		// is reached.
		for (u32 i = 0; i < 129; ++i)
		{
			keep.push_back(CParticleNodeTemplateExport::CreateInGraph(m_Graph.Get(), true, Nodegraph::DataType_Event));
			ASSERT_NE(keep.back(), nullptr);
			keep.back()->m_ExportedName = CString::Format("E%03d", s32(i));
		}
		TRefPtr<CParticleNodeEventParent>		parent = CParticleNodeEventParent::CreateInGraph(m_Graph.Get());
		const PParticleNodeGraph				held = PortalGraph({ "Hit" });
		TRefPtr<CParticleNodeEventGraphPortal>	portal = CParticleNodeEventGraphPortal::CreateInGraph(m_Graph.Get(), held.Get());
		ASSERT_NE(parent, nullptr);
		ASSERT_NE(portal, nullptr);
		ASSERT_TRUE(Connect(parent.Get(), 0, portal.Get(), 0));
		Nodegraph::CFrontend	fe;
		ASSERT_NE(Build(fe), nullptr);
		// One warning comes from the exported outputs and the other from the portal event. The
		// query list must stay empty: a query whose event was dropped would have no index to name.
		EXPECT_EQ(Count(fe, 1305), 2u);
		EXPECT_EQ(m_Output.m_Events.Count(), 128u);
		EXPECT_EQ(m_Args.m_PortalQueries.Count(), 0u);
	}

	TEST_F(CGraphToIR, TwoBuildsListIdentically)
	{
		// A pass-through chain inside a template, the template used twice.
		PParticleNodeGraph	def = m_File.New<CParticleNodeGraph>();
		ASSERT_NE(def, nullptr);
		// The definition holds a single unconnected pass-through node. What matters is that it is
		// walked once for each of the two instances, under different prefixes.
		TRefPtr<CParticleNodePassThrough>	inner = CParticleNodePassThrough::CreateInGraph(def.Get());
		ASSERT_NE(inner, nullptr);
		def->Build();
		TRefPtr<CParticleNodeTemplate>	t1 = CParticleNodeTemplate::CreateInGraph(m_Graph.Get(), def.Get());
		TRefPtr<CParticleNodeTemplate>	t2 = CParticleNodeTemplate::CreateInGraph(m_Graph.Get(), def.Get());
		TRefPtr<CParticleNodePassThrough>	p = CParticleNodePassThrough::CreateInGraph(m_Graph.Get());
		ASSERT_NE(t1, nullptr);
		ASSERT_NE(t2, nullptr);
		std::string	first;
		// Each run uses a new front end but the same graph, so a name or order that depends on
		// state left by the first run would make the listings differ.
		for (u32 run = 0; run < 2; ++run)
		{
			Nodegraph::CFrontend	fe;
			PCompilerIR	ir = Build(fe);
			ASSERT_NE(ir, nullptr);
			// Counts instances, not definitions: both nodes share one definition.
			EXPECT_EQ(fe.Stats().m_TemplateNodes, 2);
			const std::string	listing = Listing(ir);
			if (run == 0)
				first = listing;
			else
				EXPECT_EQ(listing, first);
		}
	}

	// Constants and arithmetic through a template into the particle's life:
	// one typed IR, no default life, the spawn-time store first; two builds
	// list alike.
	TEST_F(CGraphToIR, ArithmeticThroughATemplateIntoTheLife)
	{
		PParticleNodeGraph	def = m_File.New<CParticleNodeGraph>();
		TRefPtr<CParticleNodeTemplateExport>	in = CParticleNodeTemplateExport::CreateInGraph(def.Get(), false, Nodegraph::DataType_Float);
		TRefPtr<CParticleNodeTemplateExport>	out = CParticleNodeTemplateExport::CreateInGraph(def.Get(), true, Nodegraph::DataType_Float);
		TRefPtr<CParticleNodeArithmetic>		twice = CParticleNodeArithmetic::CreateInGraph(def.Get(), 0);
		in->m_ExportedName = CString("In");
		out->m_ExportedName = CString("Out");
		// The exported input feeds both operands, so the one value passed to the template is read
		// twice inside it.
		ASSERT_TRUE(Connect(in.Get(), 0, twice.Get(), 0));
		ASSERT_TRUE(Connect(in.Get(), 0, twice.Get(), 1));
		ASSERT_TRUE(Connect(twice.Get(), 0, out.Get(), 0));
		// Must come after the exports are named and connected, and before _RebuildPins below,
		// which takes the instance's pins from this definition.
		def->Build();

		TRefPtr<CParticleNodeConstant>	c = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), Nodegraph::DataType_Float);
		c->m_ValueF = CFloat4(1.5f, 0, 0, 0);
		TRefPtr<CParticleNodeArithmetic>	add = CParticleNodeArithmetic::CreateInGraph(m_Graph.Get(), 0);
		// Created without a definition. The link is set by hand on the next line and the pins are
		// rebuilt from it, so there are no pins to connect until that is done.
		TRefPtr<CParticleNodeTemplate>		t = CParticleNodeTemplate::CreateInGraph(m_Graph.Get(), nullptr);
		t->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(def.Get());
		t->_RebuildPins();
		// Only the exported input "In" becomes an input pin. Checked first because the connections
		// below use pin 0.
		ASSERT_EQ(t->InputPinCount(), 1u);
		TRefPtr<CParticleNodeSetLife>		life = CParticleNodeSetLife::CreateInGraph(m_Graph.Get());
		ASSERT_TRUE(Connect(c.Get(), 0, add.Get(), 0));
		ASSERT_TRUE(Connect(c.Get(), 0, add.Get(), 1));
		ASSERT_TRUE(Connect(add.Get(), 0, t.Get(), 0));
		ASSERT_TRUE(Connect(t.Get(), 0, life.Get(), 0));
		// A payload element that no node reads. It must still reach the received payload, which is
		// checked to hold one element in each run.
		SParticleDeclaration::SEvent::SPayload	p;
		p.m_NameId = CStringId("seed");
		p.m_Type = BaseType_Float;
		ASSERT_NE(m_Declaration.m_RootEvent.m_Payloads.PushBack(p), kInvalidIndex);

		std::string	first;
		for (u32 run = 0; run < 2; ++run)
		{
			Nodegraph::CFrontendDebugIRs	debug;
			Nodegraph::CFrontend	fe(&debug);
			m_Args.m_EmitDebugInfo = true;
			ASSERT_NE(Build(fe), nullptr);
			PCompilerIR	ir = debug.m_Compiled;
			ASSERT_NE(ir, nullptr);
			// Gathered up front so that a failed expectation prints every message with its code.
			std::string	messages;
			for (const SCompilerMessage &m : fe.Messages().Messages())
				messages += std::to_string(m.m_Code) + " " + m.m_Text.Str() + "\n";
			EXPECT_FALSE(fe.Messages().HasErrors()) << messages;
			// The graph sets the life itself, so no default is announced, unlike in the empty
			// graph.
			EXPECT_EQ(Count(fe, 2300), 0u) << messages;
			EXPECT_EQ(Count(fe, 2301), 0u);
			EXPECT_EQ(fe.Stats().m_TemplateNodes, 1);
			// One arithmetic node is in the layer and one inside the template, so nodes in the
			// definition are counted as well. The constant is counted once although it feeds two
			// pins.
			EXPECT_EQ(fe.Stats().m_ArithmeticNodes, 2);
			EXPECT_EQ(fe.Stats().m_ConstantNodes, 1);
			ASSERT_EQ(m_Output.m_ReceivedPayload.m_Payload.Count(), 1u);
			const u32	invLife = External(ir, "self.invLife");
			ASSERT_NE(invLife, kInvalidIndex);
			std::vector<u32>	stages;
			const std::vector<u32>	stores = StoreExternals(ir, &stages);
			// At least the spawn-time store and the one from the life node. Only the first is
			// pinned down, since the life may take more than one store.
			ASSERT_GE(stores.size(), 2u) << Listing(ir);
			EXPECT_EQ(stores[0], invLife);
			EXPECT_EQ(stages[0], 1u);
			const std::string	listing = Listing(ir);
			if (run == 0)
				first = listing;
			else
				EXPECT_EQ(listing, first);
		}
		// Drops the link to the definition while both graphs are still held, after the last build
		// that needs it.
		t->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
	}

	// A tree that does not type (the lifespan's symbol is missing) reports
	// 315; the lowering still runs on it.
	TEST_F(CGraphToIR, TypingFailureStillLowers)
	{
		// Holds the compiler's own built-ins and nothing declared by the fixture, so self.invLife
		// cannot be resolved. It is declared before the front end and the debug holder, and so
		// outlives both.
		SCompilerEnvironment	bare;
		bare.m_TypeLibrary = CCompilerTypeLibrary::Create();
		ASSERT_TRUE(bare.RegisterBuiltins());
		m_Args.m_CompilerContext = &bare;
		Nodegraph::CFrontendDebugIRs	debug;
		Nodegraph::CFrontend	fe(&debug);
		m_Args.m_EmitDebugInfo = true;
		// The returned IR is ignored, because this test is about the messages and the IR kept in
		// the debug holder.
		Build(fe);
		EXPECT_EQ(Count(fe, 315), 1u);
		EXPECT_TRUE(fe.Messages().HasErrors());
		EXPECT_EQ(Count(fe, 511), 0u);
		// The IR exists even though an error was reported, so a caller must look at the messages
		// and not take an IR as proof of success.
		EXPECT_NE(debug.m_Compiled, nullptr);
		EXPECT_EQ(Count(fe, 2301), 1u);		// no self.invLife to store the spawn-time life into
	}

}
