// Templates inlined into child scopes, export nodes, and simulation
// interfaces: values across the boundary, recursion, auto entry points, the
// export checks, and the binding of an interface to a registered call.
#include "nodegraph_data_frontend_events.h"
#include "../holders_test_world.h"
#include "frontend_test_support.h"

#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_nodes_spatial.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_particle_compiler_context.h"
#include "ps_simulation_interface.h"

#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_maths.h"
#include "cp_type_library.h"

#include <algorithm>

#include <pthread.h>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef CParticleNodeTemplateExport	CExport;

	class CTemplateEmit : public HolderTest
	{
	protected:
		SCompilerEnvironment		m_Env;
		PBaseObjectFile				m_Main;
		PParticleNodeGraph			m_Root;
		CCompilerASTContext			m_AST;
		CCompilerASTNodeScope		*m_Scope = nullptr;
		Nodegraph::SFrontendStats	m_Stats;
		SEffectBuildOptions			m_Options;
		SASTGenerationContext		m_Ctx;

		void	SetUp() override
		{
			HolderTest::SetUp();
			ASSERT_NO_FATAL_FAILURE(QwFrontendTest::InitBuiltinTypes(m_Env));
			m_AST.SetTypeLibrary(m_Env.m_TypeLibrary);
			m_Main = m_World->NewFile("fx/main.qwfx");
			m_Root = CHolderWorld::Graph(m_Main.Get(), "Root");
			m_Scope = CCompilerASTNodeScope::Create(&m_AST, SCompilerLocation(), nullptr);
			ASSERT_NE(m_Scope, nullptr);
			ASSERT_TRUE(m_Ctx.InitLayer(&m_AST, m_Scope, &m_AST, m_Root.Get(), nullptr));
			m_Ctx.m_Environment = &m_Env;
			m_Ctx.m_Stats = &m_Stats;
			m_Ctx.m_BuildOptions = &m_Options;
		}
		void	TearDown() override
		{
			m_Root = nullptr;
			m_Main = nullptr;
			HolderTest::TearDown();
		}

		PParticleNodeGraph	Def(const char *name)
		{
			PParticleNodeGraph	g = CHolderWorld::Graph(m_Main.Get(), name);
			CHolderWorld::AddTemplate(m_Main.Get(), g.Get());
			return g;
		}
		PParticleNodeTemplate	Instance(CParticleNodeGraph *in, const char *name)
		{
			return CParticleNodeTemplate::CreateInGraph(in, CString(""), CHolderWorld::Wide(name));
		}
		bool	Emit(std::vector<const CParticleNode*> list)
		{
			return _EmitASTNodesInScope(m_Ctx, TMemoryView<const CParticleNode*>(list.data(), u32(list.size())), CString());
		}
		std::vector<u32>	Codes() const
		{
			std::vector<u32>	v;
			for (const SCompilerMessage &m : m_AST.Messages())
				v.push_back(m.m_Code);
			return v;
		}
		u32		Count(u32 code) const { const std::vector<u32> c = Codes(); return u32(std::count(c.begin(), c.end(), code)); }
		// The nodes each message of `code` names first.
		std::vector<u64>	Origins(u32 code) const
		{
			std::vector<u64>	v;
			for (const SCompilerMessage &m : m_AST.Messages())
				if (m.m_Code == code)
					v.push_back(m.m_Location.FirstOrigin());
			return v;
		}
		static u64	Origin(const CParticleNode *node) { return u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(node))); }
		std::string	BoundName(const CParticleNodePinOut *pin) const
		{
			for (const SASTGenerationContext::SPinBinding &b : m_Ctx.m_PinBindings)
				if (b.m_Pin == pin)
					return std::string(b.m_Symbol->Name().Data(), b.m_Symbol->Name().Length());
			return "<none>";
		}
		const CCompilerASTNode	*InitialValue(const std::string &name) const { return QwFrontendTest::InitialValue(*m_Scope, name); }
	};

	TEST_F(CTemplateEmit, ValuesCrossTheTemplateBoundary)
	{
		// Def: X -> pass-through -> Y; Z unwired inside.
		PParticleNodeGraph	def = Def("Def");
		TRefPtr<CExport>	x = CHolderWorld::Export(def.Get(), "X", false, T::DataType_Float);
		TRefPtr<CExport>	y = CHolderWorld::Export(def.Get(), "Y", true, T::DataType_Float);
		TRefPtr<CExport>	z = CHolderWorld::Export(def.Get(), "Z", true, T::DataType_Float2);
		TRefPtr<CParticleNodePassThrough>	wire = CParticleNodePassThrough::CreateInGraph(def.Get());
		ASSERT_TRUE(Connect(x.Get(), 0, wire.Get(), 0));
		ASSERT_TRUE(Connect(wire.Get(), 0, y.Get(), 0));
		def->Build();
		PParticleNodeTemplate	t = Instance(m_Root.Get(), "Def");
		ASSERT_NE(t, nullptr);
		ASSERT_NE(t->SubGraph(), nullptr);
		ASSERT_EQ(CHolderWorld::PinNames(t.Get(), false), (std::vector<std::string>{ "Y", "Z" }));
		t->InputPin(0)->m_ValueF = CFloat4(5.0f, 0, 0, 0);

		ASSERT_TRUE(Emit({ t.Get() }));
		EXPECT_EQ(m_Stats.m_TemplateNodes, 1);
		EXPECT_TRUE(Codes().empty()) << Codes().size();
		// The template's outputs read what the child's output exports filled;
		// the unwired Z reads its type's default.
		EXPECT_EQ(BoundName(t->OutputPin(0)), "0__Y");
		EXPECT_EQ(BoundName(t->OutputPin(1)), "0__Z");
		const CCompilerASTNode	*zValue = InitialValue("0__Z");
		ASSERT_NE(zValue, nullptr);
		EXPECT_EQ(zValue->Type(), m_AST.ScriptTypeOf(BaseType_Float2));
		// Child nodes are prefixed below the template's prefix, and what they
		// made names the template node too.
		bool	tagged = false;
		for (u32 i = 0; i < m_Scope->StatementCount(); ++i)
		{
			const SCompilerLocation	&l = m_Scope->Statement(i)->Location();
			for (u64 o : l.m_Origins)
				tagged = tagged || o == Origin(t.Get());
		}
		EXPECT_TRUE(tagged);
		EXPECT_NE(InitialValue("0_2__Value"), nullptr);	// the pass-through, third node of the child
	}

	TEST_F(CTemplateEmit, RecursionAndAutoEntrypoints)
	{
		// A definition that holds an instance of itself (a damaged file: the
		// model refuses the link, so it is made directly): the inner instance,
		// met again inside its own expansion, is skipped with 1336; the outer
		// expansion completes.
		PParticleNodeGraph	self = Def("Self");
		PParticleNodeTemplate	inner = Instance(self.Get(), "Nothing");
		inner->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(self.Get());
		PParticleNodeTemplate	outer = Instance(m_Root.Get(), "Nothing");
		outer->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(self.Get());
		ASSERT_TRUE(Emit({ outer.Get() }));
		EXPECT_EQ(Origins(1336), std::vector<u64>{ Origin(inner.Get()) });
		EXPECT_EQ(m_Stats.m_TemplateNodes, 2);
		inner->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
		outer->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();

		// Three auto entry points: the second and third warn, and the first
		// once, when the second is met.
		static_cast<CCompilerMessageStream&>(m_AST).Clear();
		PParticleNodeGraph	plain = Def("Plain");
		plain->Build();
		std::vector<PParticleNodeTemplate>	autos;
		for (u32 i = 0; i < 3; ++i)
		{
			autos.push_back(Instance(m_Root.Get(), "Plain"));
			autos.back()->m_AutoEntrypoint = true;
		}
		ASSERT_TRUE(Emit({ autos[0].Get(), autos[1].Get(), autos[2].Get() }));
		EXPECT_EQ(Origins(1335), (std::vector<u64>{ Origin(autos[1].Get()), Origin(autos[0].Get()), Origin(autos[2].Get()) }));
	}

	TEST_F(CTemplateEmit, NestingStopsAt64)
	{
		// 70 definitions, each instancing the next (linked directly: the model
		// itself stops such chains at 64 levels).
		std::vector<PParticleNodeGraph>		defs;
		std::vector<PParticleNodeTemplate>	nodes;
		for (u32 i = 0; i < 70; ++i)
			defs.push_back(Def(CString::Format("N%02d", s32(i)).Str()));
		for (u32 i = 0; i + 1 < 70; ++i)
		{
			nodes.push_back(Instance(defs[i].Get(), "Nothing"));
			nodes.back()->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(defs[i + 1].Get());
		}
		PParticleNodeTemplate	top = Instance(m_Root.Get(), "Nothing");
		top->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(defs[0].Get());
		ASSERT_TRUE(Emit({ top.Get() }));
		// The top node expands at depth 0, nodes[i] at depth i + 1; the one
		// whose scope is 64 deep is refused.
		EXPECT_EQ(Origins(1336), std::vector<u64>{ Origin(nodes[63].Get()) });
		EXPECT_EQ(m_Stats.m_TemplateNodes, 64);
		for (PParticleNodeTemplate &n : nodes)
			n->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
		top->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
	}

	// The deepest expansion fits a worker's 64 KiB stack.
	TEST_F(CTemplateEmit, NestingToTheLimitFitsAWorkerStack)
	{
		std::vector<PParticleNodeGraph>		defs;
		std::vector<PParticleNodeTemplate>	nodes;
		for (u32 i = 0; i < 66; ++i)
		{
			defs.push_back(Def(CString::Format("S%02d", s32(i)).Str()));
			// Each level also carries a value through (an input and an output).
			TRefPtr<CExport>	in = CHolderWorld::Export(defs.back().Get(), "V", false, T::DataType_Float);
			TRefPtr<CExport>	out = CHolderWorld::Export(defs.back().Get(), "W", true, T::DataType_Float);
			ASSERT_TRUE(Connect(in.Get(), 0, out.Get(), 0));
		}
		for (u32 i = 0; i + 1 < defs.size(); ++i)
		{
			nodes.push_back(Instance(defs[i].Get(), "Nothing"));
			nodes.back()->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(defs[i + 1].Get());
		}
		PParticleNodeTemplate	top = Instance(m_Root.Get(), "Nothing");
		top->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(defs[0].Get());

		struct SRun
		{
			SASTGenerationContext	*m_Ctx;
			const CParticleNode		*m_Top;
			bool					m_Result = false;
			static void	*Main(void *user)
			{
				SRun	*run = static_cast<SRun*>(user);
				run->m_Result = _EmitASTNodesInScope(*run->m_Ctx, TMemoryView<const CParticleNode*>(&run->m_Top, 1), CString());
				return nullptr;
			}
		};
		SRun			run = { &m_Ctx, top.Get() };
		pthread_attr_t	attr;
		pthread_attr_init(&attr);
		ASSERT_EQ(pthread_attr_setstacksize(&attr, 64 * 1024), 0);
		pthread_t		thread;
		ASSERT_EQ(pthread_create(&thread, &attr, &SRun::Main, &run), 0);
		pthread_join(thread, nullptr);
		pthread_attr_destroy(&attr);
		EXPECT_TRUE(run.m_Result);
		EXPECT_EQ(Count(1336), 1u);
		EXPECT_EQ(m_Stats.m_TemplateNodes, 64);
		for (PParticleNodeTemplate &n : nodes)
			n->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
		top->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
	}

	// Export nodes in the layer graph: what each checks.
	TEST_F(CTemplateEmit, ExportChecks)
	{
		struct SCase
		{
			const char	*m_Name;
			bool		m_Output;
			T			m_Type;
			void		(*m_Setup)(CExport *e);
			std::vector<u32>	m_Codes;
		};
		const SCase	cases[] =
		{
			{ "ambiguous mask", false, T::DataType_Auto, [](CExport *e) { e->m_ExportedTypeMask = (1u << T::DataType_Float) | (1u << T::DataType_Event); }, { 1357 } },
			{ "identical range", false, T::DataType_Float3, [](CExport *e) { e->m_HasMin = e->m_HasMax = true; e->m_MinF = e->m_MaxF = CFloat4(1, 2, 3, 0); }, { 1362 } },
			{ "partly identical range", false, T::DataType_Float3, [](CExport *e) { e->m_UseSlider = true; e->m_MinF = CFloat4(1, 0, 0, 0); e->m_MaxF = CFloat4(1, 5, 6, 0); }, { 1363 } },
			{ "int range", false, T::DataType_Int2, [](CExport *e) { e->m_HasMin = e->m_HasMax = true; e->m_MinI = e->m_MaxI = CInt4(4); }, { 1362 } },
			{ "empty input name", false, T::DataType_Float, [](CExport *e) { e->m_ExportedName = CString(); }, { 1361 } },
			{ "event attribute", false, T::DataType_Event, [](CExport *e) { e->m_InputType = CExport::InputType_Attribute; }, { 1358 } },
			{ "layer float output", true, T::DataType_Float, nullptr, { 1371 } },
			{ "layer event output", true, T::DataType_Event, nullptr, { 1370 } },
			{ "empty output name", true, T::DataType_Float, [](CExport *e) { e->m_ExportedName = CString(); }, { 1367 } },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			static_cast<CCompilerMessageStream&>(m_AST).Clear();
			TRefPtr<CExport>	e = CHolderWorld::Export(m_Root.Get(), "E", c.m_Output, c.m_Type);
			ASSERT_NE(e, nullptr);
			if (c.m_Setup != nullptr)
				c.m_Setup(e.Get());
			ASSERT_TRUE(Emit({ e.Get() }));
			EXPECT_EQ(Codes(), c.m_Codes);
		}

		// Output exports filling what the parent asks for: the second of a
		// name warns, a layer output that is no event warns once filled.
		static_cast<CCompilerMessageStream&>(m_AST).Clear();
		SASTGenerationContext::SRequestedOutput	requested;
		requested.m_Name = CString("Out");
		ASSERT_NE(m_Ctx.m_RequestedOutputs.PushBack(requested), kInvalidIndex);
		TRefPtr<CExport>	a = CHolderWorld::Export(m_Root.Get(), "Out", true, T::DataType_Float);
		TRefPtr<CExport>	b = CHolderWorld::Export(m_Root.Get(), "Out", true, T::DataType_Float);
		ASSERT_TRUE(Emit({ a.Get(), b.Get() }));
		EXPECT_EQ(Codes(), (std::vector<u32>{ 1369, 1368 }));
		EXPECT_TRUE(m_Ctx.m_RequestedOutputs[0].m_Filled);
		EXPECT_NE(m_Ctx.m_RequestedOutputs[0].m_Value, nullptr);
	}

	TEST_F(CTemplateEmit, AnExportWithoutInputPinFailsTheExpansion)
	{
		PParticleNodeGraph	def = Def("Broken");
		TRefPtr<CExport>	x = CHolderWorld::Export(def.Get(), "X", false, T::DataType_Float);
		def->Build();
		PParticleNodeTemplate	t = Instance(m_Root.Get(), "Broken");
		ASSERT_EQ(t->InputPinCount(), 1u);
		x->_DeleteAllInputPins();
		EXPECT_FALSE(Emit({ t.Get() }));
		EXPECT_EQ(Count(304), 1u);
	}

	// A template scope with the layer's outputs: sampler entries and spatial
	// layers can be declared.
	class CTemplateRecords : public CTemplateEmit
	{
	protected:
		Nodegraph::CFrontendOutput	m_Output;
		PCompilerSymbolRegistry		m_Registry;

		void	SetUp() override
		{
			CTemplateEmit::SetUp();
			m_Registry = CCompilerSymbolRegistry::Create();
			ASSERT_NE(m_Registry, nullptr);
			m_Ctx.m_Registry = m_Registry;
			m_Ctx.m_Outputs = &m_Output;
		}
		static u32	OutputIndex(const CParticleNode *node, const char *name)
		{
			for (u32 i = 0; i < node->OutputPinCount(); ++i)
				if (node->OutputPin(i)->SelfName().View() == CStringView(name))
					return i;
			return kInvalidIndex;
		}
		static bool	Names(const SCompilerLocation &location, const CParticleNode *node)
		{
			for (u64 o : location.m_Origins)
				if (o == Origin(node))
					return true;
			return false;
		}
	};

	// Event threads and spatial payloads through a template: a thread the
	// template's trigger starts, one the layer hands in, a spatial payload
	// started inside and inserted outside, and an anonymous sampler. What
	// the template made names its instance (the builder and element of the
	// thread it starts, the sampler entry). The thread handed in stays the
	// layer's, the element the template appends to it included, so that
	// element keeps the thread's stage and frequency; of a spatial payload
	// only an insertion names the instance, not its elements.
	TEST_F(CTemplateRecords, ThreadsAndPayloadsCrossTheBoundaryNamingTheInstance)
	{
		PParticleNodeGraph	def = Def("Make");
		TRefPtr<CParticleNodeEventTrigger>			trigger = CParticleNodeEventTrigger::CreateInGraph(def.Get());
		TRefPtr<CParticleNodeEventPayloadAppend>	size = CParticleNodeEventPayloadAppend::CreateInGraph(def.Get());
		TRefPtr<CExport>							fired = CHolderWorld::Export(def.Get(), "Fired", true, T::DataType_Event);
		TRefPtr<CExport>							in = CHolderWorld::Export(def.Get(), "In", false, T::DataType_Event);
		TRefPtr<CParticleNodeEventPayloadAppend>	extra = CParticleNodeEventPayloadAppend::CreateInGraph(def.Get());
		TRefPtr<CExport>							out = CHolderWorld::Export(def.Get(), "Out", true, T::DataType_Event);
		TRefPtr<CParticleNodeSpatialPayloadAppend>	mass = CParticleNodeSpatialPayloadAppend::CreateInGraph(def.Get());
		TRefPtr<CExport>							payload = CHolderWorld::Export(def.Get(), "P", true, T::DataType_SpatialPayload);
		TRefPtr<CExport>							curve = CHolderWorld::Export(def.Get(), "C", true, T::DataType_DataCurve);
		ASSERT_TRUE(trigger != nullptr && size != nullptr && fired != nullptr && in != nullptr && extra != nullptr && out != nullptr &&
					mass != nullptr && payload != nullptr && curve != nullptr);
		size->m_PayloadName = "Size";
		size->m_PayloadType = T::DataType_Float;
		extra->m_PayloadName = "Extra";
		extra->m_PayloadType = T::DataType_Float;
		mass->m_PayloadName = "Mass";
		mass->m_PayloadType = T::DataType_Float;
		ASSERT_TRUE(Connect(trigger.Get(), 0, size.Get(), 0));
		ASSERT_TRUE(Connect(size.Get(), 0, fired.Get(), 0));
		ASSERT_TRUE(Connect(in.Get(), 0, extra.Get(), 0));
		ASSERT_TRUE(Connect(extra.Get(), 0, out.Get(), 0));
		ASSERT_TRUE(Connect(mass.Get(), 0, payload.Get(), 0));
		def->Build();
		PParticleNodeTemplate	t = Instance(m_Root.Get(), "Make");
		ASSERT_NE(t, nullptr);
		const u32	firedPin = OutputIndex(t.Get(), "Fired");
		const u32	outPin = OutputIndex(t.Get(), "Out");
		const u32	payloadPin = OutputIndex(t.Get(), "P");
		ASSERT_TRUE(firedPin != kInvalidIndex && outPin != kInvalidIndex && payloadPin != kInvalidIndex);

		// The layer: its own trigger into "In"; "P" inserted into "Grid".
		TRefPtr<CParticleNodeEventTrigger>	layerTrigger = CParticleNodeEventTrigger::CreateInGraph(m_Root.Get());
		TRefPtr<CParticleNodeSpatialLayer>	grid = CParticleNodeSpatialLayer::CreateInGraph(m_Root.Get());
		TRefPtr<CParticleNodeSpatialInsert>	insert = CParticleNodeSpatialInsert::CreateInGraph(m_Root.Get());
		PParticleNodeConstant				at = CParticleNodeConstant::CreateInGraph(m_Root.Get(), T::DataType_Float3);
		ASSERT_TRUE(layerTrigger != nullptr && grid != nullptr && insert != nullptr && at != nullptr);
		grid->m_SelfName = "Grid";
		ASSERT_TRUE(Connect(layerTrigger.Get(), 0, t.Get(), 0));
		ASSERT_TRUE(Connect(grid.Get(), 0, insert.Get(), 0));
		ASSERT_TRUE(Connect(t.Get(), payloadPin, insert.Get(), 1));
		ASSERT_TRUE(Connect(at.Get(), 0, insert.Get(), 2));
		ASSERT_TRUE(Emit({ layerTrigger.Get(), t.Get(), grid.Get(), at.Get(), insert.Get() }));
		EXPECT_EQ(Count(1354), 0u);
		EXPECT_EQ(Count(1353), 0u);

		// "Fired": the template's trigger, its element "Size".
		const u32	head = Nodegraph::FindPayloadChain(m_Ctx, t->OutputPin(firedPin));
		ASSERT_NE(head, kInvalidIndex);
		const SASTGenerationContext::SPayloadRecord	&made = m_Ctx.m_Payloads[head];
		ASSERT_NE(made.m_Builder, nullptr);
		EXPECT_TRUE(Names(made.m_Builder->Location(), t.Get()));
		ASSERT_EQ(made.m_Elements.Count(), 1u);
		ASSERT_NE(made.m_Elements[0].m_Built, nullptr);
		EXPECT_TRUE(Names(made.m_Elements[0].m_Built->Location(), t.Get()));

		// "Out": the layer's trigger (not the template's doing), with "Extra",
		// which the layer's thread owns.
		const u32	back = Nodegraph::FindPayloadChain(m_Ctx, t->OutputPin(outPin));
		const u32	sent = Nodegraph::FindPayloadChain(m_Ctx, layerTrigger->OutputPin(0));
		ASSERT_NE(back, kInvalidIndex);
		ASSERT_NE(sent, kInvalidIndex);
		const SASTGenerationContext::SPayloadRecord	&handed = m_Ctx.m_Payloads[back];
		EXPECT_EQ(handed.m_Builder, m_Ctx.m_Payloads[sent].m_Builder);
		EXPECT_FALSE(Names(handed.m_Builder->Location(), t.Get()));
		ASSERT_EQ(handed.m_Elements.Count(), 1u);
		EXPECT_EQ(handed.m_Elements[0].m_NameId, CStringId("Extra"));
		EXPECT_FALSE(Names(handed.m_Elements[0].m_Built->Location(), t.Get()));

		// "P": carried on by the template's pin, inserted once by the layer.
		const u32	spatial = Nodegraph::FindSpatialPayloadRecordOf(m_Ctx, t->OutputPin(payloadPin));
		ASSERT_NE(spatial, kInvalidIndex);
		const SASTGenerationContext::SSpatialPayloadRecord	&record = m_Ctx.m_SpatialPayloads[spatial];
		EXPECT_NE(record.m_Insertion[0], nullptr);
		ASSERT_EQ(record.m_Elements.Count(), 1u);
		EXPECT_FALSE(Names(record.m_Elements[0].m_Location, t.Get()));
		u32	inserted = 0;
		for (const SASTGenerationContext::SSpatialPayloadRecord &r : m_Ctx.m_SpatialPayloads)
			inserted += r.m_Insertion[0] != nullptr ? 1u : 0u;
		EXPECT_EQ(inserted, 1u);

		// "C": the anonymous sampler the unwired export declared.
		ASSERT_EQ(m_Output.m_Samplers.Count(), 1u);
		EXPECT_TRUE(Names(m_Output.m_Samplers[0].m_Location, t.Get()));
	}

	// A spatial payload the layer hands a template is inserted inside it:
	// the insertion reaches the layer's records.
	TEST_F(CTemplateRecords, AnInsertionInsideATemplateReachesTheLayer)
	{
		PParticleNodeGraph	def = Def("Insert");
		TRefPtr<CExport>					in = CHolderWorld::Export(def.Get(), "Payload", false, T::DataType_SpatialPayload);
		TRefPtr<CParticleNodeSpatialLayer>	grid = CParticleNodeSpatialLayer::CreateInGraph(def.Get());
		TRefPtr<CParticleNodeSpatialInsert>	insert = CParticleNodeSpatialInsert::CreateInGraph(def.Get());
		PParticleNodeConstant				at = CParticleNodeConstant::CreateInGraph(def.Get(), T::DataType_Float3);
		ASSERT_TRUE(in != nullptr && grid != nullptr && insert != nullptr && at != nullptr);
		grid->m_SelfName = "Grid";
		ASSERT_TRUE(Connect(grid.Get(), 0, insert.Get(), 0));
		ASSERT_TRUE(Connect(in.Get(), 0, insert.Get(), 1));
		ASSERT_TRUE(Connect(at.Get(), 0, insert.Get(), 2));
		def->Build();
		PParticleNodeTemplate	t = Instance(m_Root.Get(), "Insert");
		TRefPtr<CParticleNodeSpatialPayloadAppend>	mass = CParticleNodeSpatialPayloadAppend::CreateInGraph(m_Root.Get());
		ASSERT_TRUE(t != nullptr && mass != nullptr);
		mass->m_PayloadName = "Mass";
		mass->m_PayloadType = T::DataType_Float;
		ASSERT_TRUE(Connect(mass.Get(), 0, t.Get(), 0));
		ASSERT_TRUE(Emit({ mass.Get(), t.Get() }));
		EXPECT_EQ(Count(1353), 0u);
		u32	inserted = 0;
		for (const SASTGenerationContext::SSpatialPayloadRecord &r : m_Ctx.m_SpatialPayloads)
		{
			if (r.m_Insertion[0] == nullptr)
				continue;
			++inserted;
			ASSERT_EQ(r.m_Elements.Count(), 1u);
			EXPECT_EQ(r.m_Elements[0].m_NameId, CStringId("Mass"));
			EXPECT_TRUE(Names(r.m_Insertion[3]->Location(), t.Get()));
			// The layer's element is the layer's own.
			EXPECT_FALSE(Names(r.m_Elements[0].m_Location, t.Get()));
		}
		EXPECT_EQ(inserted, 1u);
	}

	TEST(SimulationInterfaceMeta, Printing)
	{
		struct SCase { u32 m_Word; const char *m_Text; };
		const SCase	cases[] =
		{
			{ 0x80000001u | 0x40000070u, "[W,TRS]" },
			{ 0x80000000u | 0x40000070u, "[L,TRS]" },
			{ 0x80000001u | 0x40000060u, "[W,-RS]" },
			{ 0x00000070u, "[-,---]" },
			{ 0x40000010u, "[-,T--]" },
		};
		for (const SCase &c : cases)
			EXPECT_STREQ(Nodegraph::PrintCoordinateMeta(c.m_Word).Str(), c.m_Text);
	}

	class CInterfaceBinding : public CTemplateEmit
	{
	protected:
		PParticleNodeGraph			m_Interface;
		PParticleNodeTemplate		m_Node;
		SSimulationInterfaceDefinition	m_Definition;

		// An interface "Iface" with float3 input P (a 3D coordinate) and a
		// float output R, instanced in the root graph.
		void	MakeInterface(CExport::ETransformSpace space, CExport::ETransformMode mode)
		{
			m_Interface = Def("Iface");
			TRefPtr<CExport>	p = CHolderWorld::Export(m_Interface.Get(), "P", false, T::DataType_Float3);
			p->m_Semantic = CExport::Semantic_3DCoordinate;
			p->m_TransformSpace = space;
			p->m_TransformMode = mode;
			CHolderWorld::Export(m_Interface.Get(), "R", true, T::DataType_Float);
			CHolderWorld::Set(m_Interface.Get(), "SimulationInterface", true);
			m_Interface->Build();
			m_Node = Instance(m_Root.Get(), "Iface");
			ASSERT_NE(m_Node, nullptr);
			m_Definition.m_Name = CString("iface_call");
			SSimulationInterfaceDefinition::SInput	in;
			in.m_Name = CString("P");
			in.m_Type = T::DataType_Float3;
			in.m_MetaData = 0x80000001u | 0x40000070u;		// world position
			m_Definition.m_Inputs.PushBack(in);
			SSimulationInterfaceDefinition::SOutput	out;
			out.m_Name = CString("R");
			out.m_Type = T::DataType_Float;
			m_Definition.m_Outputs.PushBack(out);
		}
		bool	Bind()
		{
			m_Ctx.m_NodePrefix = CString("0_");
			return Nodegraph::BindSimulationInterface(m_Ctx, m_Definition, m_Node.Get(), m_Interface.Get(), 5);
		}
		std::string	Text(u32 code) const
		{
			for (const SCompilerMessage &m : m_AST.Messages())
				if (m.m_Code == code)
					return m.m_Text.Str();
			return "<none>";
		}
	};

	TEST_F(CInterfaceBinding, MetadataMismatches)
	{
		MakeInterface(CExport::TransformSpace_Local, CExport::TransformMode_Position);
		EXPECT_FALSE(Bind());
		EXPECT_EQ(Text(334), "simulation interface: input pin \"P\" has incorrect metadata for bound simulation interface \"iface_call\", expected: '[W,TRS]', got: '[L,TRS]'");
		EXPECT_EQ(Count(333), 0u);
	}

	TEST_F(CInterfaceBinding, DirectionPrintsWithoutTranslation)
	{
		MakeInterface(CExport::TransformSpace_World, CExport::TransformMode_Direction);
		EXPECT_FALSE(Bind());
		EXPECT_NE(Text(334).find("got: '[W,-RS]'"), std::string::npos) << Text(334);
	}

	TEST_F(CInterfaceBinding, ContextArgumentsAndTheSingleResult)
	{
		MakeInterface(CExport::TransformSpace_World, CExport::TransformMode_Position);
		m_Definition.m_ContextFlags = 0x13;		// SceneContext, ParticleContextI, the int -1
		ASSERT_TRUE(Bind()) << Codes().size();
		EXPECT_TRUE(Codes().empty());
		// R is bound to the call itself: _qwsi_iface_call(P, SceneContext, ParticleContextI, -1).
		ASSERT_EQ(BoundName(m_Node->FindOutputPin(CStringView("R"))), "0__R");
		const CCompilerASTNode	*value = InitialValue("0__R");
		ASSERT_NE(value, nullptr);
		ASSERT_EQ(value->SubClass(), CCompilerASTNodeSymbolName::ASTNodeGUID());
		const CCompilerASTNodeSymbolName	*call = static_cast<const CCompilerASTNodeSymbolName*>(value);
		EXPECT_EQ(std::string(call->Name().Data(), call->Name().Length()), "_qwsi_iface_call");
		ASSERT_EQ(call->ArgumentCount(), 4u);
		auto	name = [](const CCompilerASTNode *n) {
			if (n->SubClass() != CCompilerASTNodeSymbolName::ASTNodeGUID())
				return std::string("<value>");
			const CStringView	v = static_cast<const CCompilerASTNodeSymbolName*>(n)->Name();
			return std::string(v.Data(), v.Length());
		};
		EXPECT_EQ(name(call->Argument(1)), "SceneContext");
		EXPECT_EQ(name(call->Argument(2)), "ParticleContextI");
		u32	words[4] = {};
		Nodegraph::ReadConstantValue(call->Argument(3), words, &m_Env);
		EXPECT_EQ(s32(words[0]), -1);
		EXPECT_EQ(call->Location().m_Trailing[Nodegraph::LocationWord_Tag], 0x20000001u);
		EXPECT_EQ(call->Location().m_Trailing[Nodegraph::LocationWord_FenceId], 5u);
	}

	// With a handle, an output reads through its getter; a backtrack id makes
	// it the input's value where that input is false.
	TEST_F(CInterfaceBinding, HandleGettersAndBacktrackedOutputs)
	{
		MakeInterface(CExport::TransformSpace_World, CExport::TransformMode_Position);
		m_Definition.m_HandleType = T::DataType_Int;
		m_Definition.m_Outputs[0].m_DctzBacktrackId = 0;
		ASSERT_TRUE(Bind());
		const CCompilerASTNode	*value = InitialValue("0__R");
		ASSERT_NE(value, nullptr);
		ASSERT_EQ(value->SubClass(), CCompilerASTNodeSelect::ASTNodeGUID());
		const CCompilerASTNode	*getter = value->Child(1);
		ASSERT_NE(getter, nullptr);
		ASSERT_EQ(getter->SubClass(), CCompilerASTNodeSymbolName::ASTNodeGUID());
		const CStringView	name = static_cast<const CCompilerASTNodeSymbolName*>(getter)->Name();
		EXPECT_EQ(std::string(name.Data(), name.Length()), "_qwsi_iface_call_getR");
		EXPECT_EQ(getter->Location().m_Trailing[Nodegraph::LocationWord_Tag], 0x10000001u);
	}

	TEST_F(CInterfaceBinding, RecursiveInterfaceWarnsOnce)
	{
		PParticleNodeGraph	iface = Def("Loop");
		CHolderWorld::Set(iface.Get(), "SimulationInterface", true);
		PParticleNodeTemplate	inner = Instance(iface.Get(), "Nothing");
		inner->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(iface.Get());
		PParticleNodeTemplate	outer = Instance(m_Root.Get(), "Nothing");
		outer->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(iface.Get());
		Nodegraph::CheckSimulationInterface(m_Ctx, outer.Get());
		EXPECT_EQ(Count(1340), 1u);
		ASSERT_EQ(Origins(1340), std::vector<u64>{ Origin(inner.Get()) });
		// The message names the nodes on the way out as well.
		const SCompilerMessage	&m = m_AST.Messages()[0];
		EXPECT_NE(std::find(m.m_Location.m_Origins.begin(), m.m_Location.m_Origins.end(), Origin(outer.Get())), m.m_Location.m_Origins.end());
		inner->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
		outer->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
	}

	// The walk asks the installed mapper with the interface graph's file and
	// name: a bound interface is one call, its body is not expanded; without
	// a definition the body is expanded.
	TEST_F(CInterfaceBinding, TheWalkBindsThroughTheMapper)
	{
		MakeInterface(CExport::TransformSpace_World, CExport::TransformMode_Position);
		CSimulationInterfaceMapper	mapper;
		const CStringUnicode		name = CStringUnicode::FromAscii("Iface");
		ASSERT_TRUE(mapper.Register(m_Main->Path(), name, m_Definition));
		CSimulationInterfaceMapper::Install(&mapper);
		const bool	bound = Emit({ m_Node.Get() });
		CSimulationInterfaceMapper::Install(nullptr);
		ASSERT_TRUE(bound);
		EXPECT_EQ(m_Stats.m_TemplateNodes, 1);
		const CCompilerASTNode	*value = InitialValue("0__R");
		ASSERT_NE(value, nullptr);
		ASSERT_EQ(value->SubClass(), CCompilerASTNodeSymbolName::ASTNodeGUID());
		const CStringView	called = static_cast<const CCompilerASTNodeSymbolName*>(value)->Name();
		EXPECT_EQ(std::string(called.Data(), called.Length()), "_qwsi_iface_call");

		// Known under another file only: the default body, with IsBound false.
		static_cast<CCompilerMessageStream&>(m_AST).Clear();
		ASSERT_TRUE(mapper.Unregister(m_Main->Path(), name));
		ASSERT_TRUE(mapper.Register(CString("fx/other.qwfx"), name, m_Definition));
		CSimulationInterfaceMapper::Install(&mapper);
		m_Ctx.m_PinBindings.Clear();
		m_Ctx.m_BindingIndex.Clear();
		m_Ctx.m_IndexedBindings = 0;
		const bool	expanded = Emit({ m_Node.Get() });
		CSimulationInterfaceMapper::Install(nullptr);
		ASSERT_TRUE(expanded);
		EXPECT_EQ(BoundName(m_Node->FindOutputPin(CStringView("IsBound"))), "0__IsBound");
	}
}
