// The syntax-tree generation context and pin value resolution: bindings, the
// per-reader copies, the unresolved-value warnings and the alias walk.
#include "ps_nodegraph_frontend_context.h"
#include "frontend_test_support.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_test_scope.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_annotation.h"
#include "ps_attributes.h"

#include "cp_ast_node.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_type_library.h"
#include "cp_symbol_registry.h"

#include "cp_ast_nodes_markers.h"

#include <gtest/gtest.h>

#include "ge_coordinate_frame.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	using Nodegraph::EDataType;

	// Member order matters. Members are destroyed in reverse, so m_Ctx goes first, while the
	// syntax-tree context, the graph and the scratch file it was set up with are still alive.
	class CGenerationContext : public ::testing::Test
	{
	protected:
		CParticlesScope				m_Libs;
		SCompilerEnvironment		m_Env;
		CScratchFile				m_File;
		PParticleNodeGraph			m_Graph;
		CCompilerASTContext			m_AST;
		CCompilerASTNodeScope		*m_Scope = nullptr;
		SASTGenerationContext		m_Ctx;

		void	SetUp() override
		{
			ASSERT_TRUE(m_Libs.m_Ok);
			// A fatal failure inside a helper only returns from that helper. This wrapper passes
			// it on, so that SetUp stops instead of going on without types.
			ASSERT_NO_FATAL_FAILURE(QwFrontendTest::InitBuiltinTypes(m_Env));
			m_AST.SetTypeLibrary(m_Env.m_TypeLibrary);
			// An id of -1 would mean that the type library did not reach the syntax-tree context,
			// and each typed node below would then fail for that reason.
			ASSERT_NE(s32(m_AST.ScriptTypeOf(BaseType_Float3)), -1);
			m_Graph = m_File.New<CParticleNodeGraph>();
			ASSERT_NE(m_Graph, nullptr);
			m_Scope = CCompilerASTNodeScope::Create(&m_AST, SCompilerLocation(), nullptr);
			ASSERT_NE(m_Scope, nullptr);
			// The last argument is where a layer writes back its fence counter. These tests pass
			// null because only the child scope test looks at it.
			ASSERT_TRUE(m_Ctx.InitLayer(&m_AST, m_Scope, &m_AST, m_Graph.Get(), nullptr));
		}

		// Pins are created in the order listed, so index 0 in InputPin or OutputPin is the first
		// pair.
		PParticleNode	Node(std::initializer_list<std::pair<const char*, EDataType>> in, std::initializer_list<std::pair<const char*, EDataType>> out)
		{
			return m_File.NewNode(m_Graph.Get(), in, out);
		}
		// Makes a one-lane constant directly, without going through a pin. The three zeros only
		// fill the array.
		CCompilerASTNode	*Float(float v)
		{
			const float	values[4] = { v, 0, 0, 0 };
			return CCompilerASTNodeConstant<float>::Create(&m_AST, SCompilerLocation(), m_AST.ScriptTypeOf(BaseType_Float), 1, values);
		}
		static std::string	Name(const CCompilerASTNode *symbol)
		{
			if (symbol == nullptr || symbol->SubClass() != CCompilerASTNodeSymbolName::ASTNodeGUID())
				return "<none>";
			const CStringView	v = static_cast<const CCompilerASTNodeSymbolName*>(symbol)->Name();
			return std::string(v.Data(), v.Length());
		}
		// The name of the local that statement i declares.
		std::string	Declared(u32 i) const
		{
			const CCompilerASTNode	*s = m_Scope->Statement(i);
			EXPECT_EQ(s->SubClass(), CCompilerASTNodeLocalConstruction::ASTNodeGUID());
			const CCompilerASTNodeDataView	*view = static_cast<const CCompilerASTNodeDataView*>(static_cast<const CCompilerASTNodeLocalConstruction*>(s)->Target());
			return std::string(view->Name().Data(), view->Name().Length());
		}
		// Counts the messages with one code. Tests pair it with m_AST.Count(), which counts all
		// messages, to show that the expected warning is also the only one.
		u32		Warnings(u32 code) const
		{
			u32	n = 0;
			for (const SCompilerMessage &m : m_AST.Messages())
				n += m.m_Code == code ? 1 : 0;
			return n;
		}
	};

	TEST_F(CGenerationContext, EveryReaderGetsItsOwnCopy)
	{
		PParticleNode	source = Node({}, { { "Out", Nodegraph::DataType_Float } });
		PParticleNode	a = Node({ { "In", Nodegraph::DataType_Float } }, {});
		PParticleNode	b = Node({ { "In", Nodegraph::DataType_Float } }, {});
		ASSERT_TRUE(Connect(source.Get(), 0, a.Get(), 0));
		ASSERT_TRUE(Connect(source.Get(), 0, b.Get(), 0));
		const CParticleNodePinIn	*inA = a->InputPin(0);
		EXPECT_EQ(m_Ctx.FindBoundValue(inA), nullptr);		// no binding yet

		// The prefix stands for the node being generated. It is joined to the pin name by one more
		// underscore, so "LG0_0_" and "Out" give "LG0_0__Out".
		m_Ctx.m_NodePrefix = "LG0_0_";
		// Binding declares a local initialised with the value, which becomes statement 0. Readers
		// then refer to that local by name and do not share the value node.
		ASSERT_TRUE(m_Ctx.BindOutputPin(source->OutputPin(0), Float(2.0f)));
		EXPECT_EQ(Name(m_Ctx.FindBoundValue(inA)), "LG0_0__Out");
		m_Ctx.m_NodePrefix = "LG0_1_";
		// The prefix is now the reader's, and resolving declares a further local for it: "i_",
		// then the prefix, an underscore and the input pin's name.
		CCompilerASTNode	*readA = m_Ctx.ResolvePinValue(inA, 0);
		m_Ctx.m_NodePrefix = "LG0_2_";
		CCompilerASTNode	*readB = m_Ctx.ResolvePinValue(b->InputPin(0), 0);
		// Resolving the same pin again is not cached and declares another copy. That makes four
		// statements: the bound local, one copy for a and two for b.
		CCompilerASTNode	*readB2 = m_Ctx.ResolvePinValue(b->InputPin(0), 0);
		EXPECT_EQ(Name(readA), "i_LG0_1__In");
		EXPECT_EQ(Name(readB), "i_LG0_2__In");
		EXPECT_NE(readB, readB2);
		ASSERT_EQ(m_Scope->StatementCount(), 4u);
		EXPECT_EQ(Declared(0), "LG0_0__Out");
		EXPECT_EQ(Declared(1), "i_LG0_1__In");
		// The copies read the bound local, so the alias walk finds the source.
		EXPECT_STREQ(Nodegraph::ResolveLocalAlias(m_Scope, readA).Str(), "LG0_0__Out");
		EXPECT_EQ(m_AST.Count(), 0u);
		// A null pin and a null value are refused without declaring anything, so the statement
		// count checked below is still 4.
		EXPECT_EQ(m_Ctx.ResolvePinValue(nullptr, 0), nullptr);
		EXPECT_FALSE(m_Ctx.BindOutputPin(source->OutputPin(0), nullptr));
		EXPECT_EQ(m_Scope->StatementCount(), 4u);
	}

	TEST_F(CGenerationContext, UnresolvedConnectionsWarnAndKeepTheStoredValue)
	{
		// m_Code is the single warning expected, with 0 for none, and m_Value tells whether a node
		// comes back. The spatial rows give null because those types have no constant to fall back
		// on.
		struct SCase { EDataType m_Type; bool m_Active; u32 m_Code; bool m_Value; };
		const SCase	cases[] =
		{
			{ Nodegraph::DataType_Float3, true, 1314, true },
			{ Nodegraph::DataType_Int2, true, 1314, true },
			{ Nodegraph::DataType_SpatialLayer, true, 1313, false },
			{ Nodegraph::DataType_SpatialPayload, true, 1313, false },
			{ Nodegraph::DataType_Float3, false, 0, true },		// an inactive source is not a loop
		};
		for (const SCase &c : cases)
		{
			// The qualified name picks the message stream's own Clear. It has to run for each
			// case, because the total message count is compared with 0 or 1 below.
			m_AST.CCompilerMessageStream::Clear();
			PParticleNode	source = Node({}, { { "Out", c.m_Type } });
			PParticleNode	reader = Node({ { "In", c.m_Type } }, {});
			ASSERT_TRUE(Connect(source.Get(), 0, reader.Get(), 0));
			// The source is never bound. While it is active that is reported as unresolved; when
			// it is inactive the stored value is used without a message.
			source->m_Active = c.m_Active;
			CParticleNodePinIn	*in = reader->InputPin(0);
			// Both value fields are filled so that one setup serves the float and the integer
			// rows. The pin's type decides which field is read.
			in->m_ValueF = CFloat4(1.0f, -2.0f, 3.0f, 0.0f);
			in->m_ValueI = CInt4(4, 5, 0, 0);
			CCompilerASTNode	*value = m_Ctx.ResolvePinValue(in, 0);
			EXPECT_EQ(value != nullptr, c.m_Value) << c.m_Type;
			EXPECT_EQ(m_AST.Count(), c.m_Code != 0 ? 1u : 0u) << c.m_Type;
			if (c.m_Code != 0)
			{
				EXPECT_EQ(Warnings(c.m_Code), 1u) << c.m_Type;
			}
			if (value != nullptr && c.m_Type == Nodegraph::DataType_Float3)
			{
				const CCompilerASTNodeConstant<float>	*k = static_cast<const CCompilerASTNodeConstant<float>*>(value);
				EXPECT_EQ(k->Value(0), 1.0f);
				EXPECT_EQ(k->Value(1), -2.0f);
				EXPECT_EQ(k->Value(2), 3.0f);
			}
		}
	}

	TEST_F(CGenerationContext, ZeroAndUnsetPinsGiveTheDefaultNode)
	{
		// Stored zeros (-0 included) and pins without a value read as their
		// type's default node, not as a constant of zeros.
		const EDataType	types[] = { Nodegraph::DataType_Float3, Nodegraph::DataType_Int2, Nodegraph::DataType_Bool3, Nodegraph::DataType_Orientation, Nodegraph::DataType_Float };
		for (EDataType type : types)
		{
			PParticleNode	reader = Node({ { "In", type } }, {});
			// Only the float field is written. The int2 and bool3 pins read their own fields,
			// which stay as created and are expected to count as zero too.
			reader->InputPin(0)->m_ValueF = CFloat4(-0.0f, 0.0f, -0.0f, 0.0f);
			const CCompilerASTNode	*value = m_Ctx.ResolvePinValue(reader->InputPin(0), 0);
			ASSERT_NE(value, nullptr) << type;
			EXPECT_EQ(value->SubClass(), CCompilerASTNodeConstantNone::ASTNodeGUID()) << type;
		}
		// An "auto" pin reads the requested type's default, or the bool one.
		PParticleNode	reader = Node({ { "In", Nodegraph::DataType_Auto } }, {});
		for (u32 requested : { 0u, u32(Nodegraph::DataType_Float2) })
		{
			const CCompilerASTNode	*value = m_Ctx.ResolvePinValue(reader->InputPin(0), requested);
			ASSERT_NE(value, nullptr) << requested;
			EXPECT_EQ(value->SubClass(), CCompilerASTNodeConstantNone::ASTNodeGUID()) << requested;
		}
	}

	TEST_F(CGenerationContext, RequestWithoutDefault)
	{
		PParticleNode	reader = Node({ { "In", Nodegraph::DataType_Auto }, { "F", Nodegraph::DataType_Float } }, {});
		// An auto pin has no type of its own, so with the default refused nothing is left to
		// return. The float pin below still yields a node for the same request, because its own
		// type supplies one.
		EXPECT_EQ(m_Ctx.ResolvePinValue(reader->InputPin(0), SASTGenerationContext::kRequestNoDefault), nullptr);
		EXPECT_NE(m_Ctx.ResolvePinValue(reader->InputPin(0), Nodegraph::DataType_Float2), nullptr);	// the requested type's default
		// A spatial layer has no constant, so requesting it gives null even though a default is
		// allowed.
		EXPECT_EQ(m_Ctx.ResolvePinValue(reader->InputPin(0), Nodegraph::DataType_SpatialLayer), nullptr);
		EXPECT_NE(m_Ctx.ResolvePinValue(reader->InputPin(1), SASTGenerationContext::kRequestNoDefault), nullptr);
		// Reading unconnected pins is silent and adds no locals, whether or not a node came back.
		EXPECT_EQ(m_AST.Count(), 0u);
		EXPECT_EQ(m_Scope->StatementCount(), 0u);
	}

	TEST_F(CGenerationContext, AliasChainEndsAtTheFirstName)
	{
		const SCompilerLocation	at = SCompilerLocation();
		// Each call makes a new symbol node, so the lookups below can only match by name and not
		// by node identity.
		auto	symbol = [&](const char *name) { return CCompilerASTNodeSymbolName::Create(&m_AST, at, CStringView(name), false, nullptr); };
		// The three declarations give b = a, d = 1.0 and P_c = b. Resolving P_c goes to b and then
		// to a, where it stops because no statement declares a.
		ASSERT_TRUE(m_Ctx.DeclareLocal(nullptr, at, nullptr, nullptr, symbol("a"), "b", nullptr));
		ASSERT_TRUE(m_Ctx.DeclareLocal(nullptr, at, nullptr, nullptr, Float(1.0f), "d", nullptr));
		CString	name;
		ASSERT_TRUE(m_Ctx.DeclarePrefixedLocal("c", at, "P", nullptr, symbol("b"), &name));
		EXPECT_STREQ(name.Str(), "P_c");
		EXPECT_STREQ(Nodegraph::ResolveLocalAlias(m_Scope, symbol("P_c")).Str(), "a");
		EXPECT_STREQ(Nodegraph::ResolveLocalAlias(m_Scope, symbol("d")).Str(), "d");		// not initialised from a symbol
		EXPECT_STREQ(Nodegraph::ResolveLocalAlias(m_Scope, symbol("zz")).Str(), "zz");
		EXPECT_TRUE(Nodegraph::ResolveLocalAlias(m_Scope, Float(1.0f)).Empty());
		// A local without an initial value is refused, so the scope keeps its three statements.
		EXPECT_FALSE(m_Ctx.DeclareLocal("x", at, "P", nullptr, nullptr, nullptr, nullptr));
		EXPECT_EQ(m_Scope->StatementCount(), 3u);

		// The lookup takes a view of any record type with an m_Name; the second field makes this
		// one larger than a bare name. P_c resolves to a, which is record 1, while d ends at
		// itself and matches neither record.
		struct SRecord { CStringId m_Name; u32 m_Other; };
		const SRecord	records[] = { { CStringId("q"), 0 }, { CStringId("a"), 1 } };
		EXPECT_EQ(m_Ctx.FindNameIndexBySymbol(symbol("P_c"), m_Scope, TMemoryView<const SRecord>(records, 2)), 1u);
		EXPECT_EQ(m_Ctx.FindNameIndexBySymbol(symbol("d"), m_Scope, TMemoryView<const SRecord>(records, 2)), kInvalidIndex);
	}

	TEST_F(CGenerationContext, AttributeAndOutputSamplerLookups)
	{
		// These addresses have no objects behind them and serve only as identities. The lookup
		// must hand the pointer back without reading through it.
		const auto	*color = reinterpret_cast<const CParticleAttributeSamplerDeclaration*>(uintptr_t(0x100));
		const auto	*wind = reinterpret_cast<const CParticleAttributeSamplerDeclaration*>(uintptr_t(0x200));
		EXPECT_EQ(m_Ctx.FindAttributeSampler(CStringId("__a_Wind")), nullptr);		// no build arguments
		SDescriptorBuildArgs	args;
		for (const auto &p : { std::make_pair("Color", color), std::make_pair("Wind", wind), std::make_pair("Wind", color) })
		{
			SDescriptorBuildArgs::SPinnedAttribute	a;
			a.m_Name = CString(p.first);
			a.m_Declaration = p.second;
			args.m_PinnedAttributes.PushBack(a);
		}
		// The context only points at args, which is a local of this test. The pointer is therefore
		// cleared again after the loop, before args goes out of scope.
		m_Ctx.m_BuildArgs = &args;
		struct SCase { const char *m_Name; const CParticleAttributeSamplerDeclaration *m_Found; };
		const SCase	cases[] =
		{
			{ "__a_Wind", wind },		// the first of the name
			{ "__a_Color", color },
			{ "__a_", nullptr },		// nothing after the prefix
			{ "__a_Size", nullptr },	// not pinned
			{ "Wind", nullptr },
			{ "__A_Wind", nullptr },	// the prefix is case-sensitive
		};
		for (const SCase &c : cases)
			EXPECT_EQ(m_Ctx.FindAttributeSampler(CStringId(c.m_Name)), c.m_Found) << c.m_Name;
		m_Ctx.m_BuildArgs = nullptr;

		// An output sampler found through a local alias of its symbol.
		Nodegraph::CFrontendOutput	output;
		for (const char *name : { "__sampler_0", "__sampler_1" })
		{
			Nodegraph::SFrontendSampler	s;
			s.m_Name = CString(name);
			output.m_Samplers.PushBack(static_cast<Nodegraph::SFrontendSampler&&>(s));
		}
		const SCompilerLocation	at = SCompilerLocation();
		auto	symbol = [&](const char *name) { return CCompilerASTNodeSymbolName::Create(&m_AST, at, CStringView(name), false, nullptr); };
		ASSERT_TRUE(m_Ctx.DeclareLocal(nullptr, at, nullptr, nullptr, symbol("__sampler_1"), "s", nullptr));
		EXPECT_EQ(m_Ctx.FindOutputSamplerBySymbol(symbol("s"), m_Scope), kInvalidIndex);	// no output
		m_Ctx.m_Outputs = &output;
		// The alias walk runs before the name is compared: s leads to __sampler_1, which is entry
		// 1. The undeclared t ends at itself and matches no sampler, and a constant has no name to
		// look for.
		EXPECT_EQ(m_Ctx.FindOutputSamplerBySymbol(symbol("s"), m_Scope), 1u);
		EXPECT_EQ(m_Ctx.FindOutputSamplerBySymbol(symbol("__sampler_0"), m_Scope), 0u);
		EXPECT_EQ(m_Ctx.FindOutputSamplerBySymbol(symbol("t"), m_Scope), kInvalidIndex);
		EXPECT_EQ(m_Ctx.FindOutputSamplerBySymbol(Float(1.0f), m_Scope), kInvalidIndex);
		// output is destroyed at the end of this function, before the fixture's context, so the
		// pointer to it is cleared first.
		m_Ctx.m_Outputs = nullptr;
	}

	TEST_F(CGenerationContext, ParentInputsFromPins)
	{
		PParticleNode	node = Node({ { "Speed", Nodegraph::DataType_Float }, { "Size", Nodegraph::DataType_Float } }, {});
		CCompilerASTNode	*one = Float(1.0f);
		// The second pin has a null value. It still gets an entry, so the parent inputs stay in
		// line with the pins, and the name comes from the pin in both cases.
		const SASTGenerationContext::SPinValue	inputs[] = { { node->InputPin(0), one }, { node->InputPin(1), nullptr } };
		ASSERT_TRUE(m_Ctx.AddParentInputs(TMemoryView<const SASTGenerationContext::SPinValue>(inputs, 2)));
		ASSERT_EQ(m_Ctx.m_ParentInputs.Count(), 2u);
		EXPECT_STREQ(m_Ctx.m_ParentInputs[0].m_Name.Str(), "Speed");
		EXPECT_EQ(m_Ctx.m_ParentInputs[0].m_Value, one);
		EXPECT_STREQ(m_Ctx.m_ParentInputs[1].m_Name.Str(), "Size");
		// The event thread and the spatial payload start out unset, and a new entry is not marked
		// as used until a lookup asks for that.
		EXPECT_EQ(m_Ctx.m_ParentInputs[1].m_EventThread, kInvalidIndex);
		EXPECT_EQ(m_Ctx.m_ParentInputs[1].m_SpatialPayload, kInvalidIndex);
		EXPECT_FALSE(m_Ctx.m_ParentInputs[1].m_Used);
	}

	TEST_F(CGenerationContext, StageAndFrequencyInheritFromOrigins)
	{
		typedef Nodegraph::ELocationWord	W;
		// Two statements; the first derives from an origin at stage 3 and
		// frequency 2, so its whole subtree rises to at least those.
		const SCompilerLocation	at = SCompilerLocation();
		// The origin is not a statement of the scope. It affects the walk only through the entry
		// that origins holds for statement 0.
		CCompilerASTNode	*origin = Float(0.5f);
		origin->Location().m_Trailing[W::LocationWord_Stage] = 3;
		origin->Location().m_Trailing[W::LocationWord_Frequency] = 2;
		CCompilerASTNode	*valueA = Float(1.0f);
		// Each word takes the larger of its own value and the inherited one. For valueA the
		// frequency stays 4 because 4 is above 2, while the stage rises from 0 to 3.
		valueA->Location().m_Trailing[W::LocationWord_Frequency] = 4;		// already above: kept
		CCompilerASTNode	*valueB = Float(2.0f);
		ASSERT_TRUE(m_Ctx.DeclareLocal(nullptr, at, nullptr, nullptr, valueA, "a", nullptr));
		ASSERT_TRUE(m_Ctx.DeclareLocal(nullptr, at, nullptr, nullptr, valueB, "b", nullptr));
		Nodegraph::CASTOrigins	origins;
		ASSERT_TRUE(origins.Set(m_Scope->Statement(0), origin));
		EXPECT_EQ(origins.Of(m_Scope->Statement(0)), origin);
		EXPECT_EQ(origins.Of(m_Scope->Statement(1)), nullptr);

		Nodegraph::SStageInheritanceWalk	walk;
		walk.m_Origins = &origins;
		m_Scope->Visit(&Nodegraph::InheritStagePre, &Nodegraph::InheritStagePost, &walk);
		EXPECT_FALSE(walk.m_Failed);
		// An empty stack shows that the pre and post callbacks balance. What statement 0 inherited
		// is dropped before statement 1 is visited, so b and its value stay at 0.
		EXPECT_TRUE(walk.m_Stack.Empty());
		struct SCase { const CCompilerASTNode *m_Node; u32 m_Stage; u32 m_Frequency; };
		const SCase	cases[] =
		{
			{ m_Scope->Statement(0), 3, 2 },
			{ valueA, 3, 4 },
			{ m_Scope->Statement(1), 0, 0 },
			{ valueB, 0, 0 },
		};
		// The bound is the number of rows in cases and has to grow with the table.
		for (u32 i = 0; i < 4; ++i)
		{
			EXPECT_EQ(cases[i].m_Node->Location().m_Trailing[W::LocationWord_Stage], cases[i].m_Stage) << i;
			EXPECT_EQ(cases[i].m_Node->Location().m_Trailing[W::LocationWord_Frequency], cases[i].m_Frequency) << i;
		}
	}

	TEST_F(CGenerationContext, ChildScopesContinueTheFenceCounter)
	{
		// The counter goes from 5 to 8 through the child, then to 9 through the parent. It is
		// written back here when layer is destroyed, which is why layer has a block of its own.
		u32	sink = 5;
		{
			SASTGenerationContext	layer;
			ASSERT_TRUE(layer.InitLayer(&m_AST, m_Scope, &m_AST, m_Graph.Get(), &sink));
			EXPECT_EQ(layer.m_FenceId, 5u);
			PParticleNode	templ = Node({}, {});
			{
				SASTGenerationContext	child;
				// The child continues from the layer's counter, which is 5 here. The 9 is only its
				// default fence id and does not move that counter.
				ASSERT_TRUE(child.InitChild(layer, m_Graph.Get(), templ.Get(), 9));
				EXPECT_EQ(child.m_Depth, 1);
				EXPECT_EQ(child.m_DefaultFenceId, 9u);
				ASSERT_EQ(child.m_TemplateStack.Count(), 1u);
				// Ids used by the child have to reach the parent through MergeChild, so 5 plus 3
				// gives the 8 checked below. Without the merge, parent and child would hand out
				// the same ids.
				child.m_FenceId += 3;
				child.m_HasSetLife = true;
				SASTGenerationContext::SSpatialQueryRecord	query;
				query.m_Node = templ.Get();
				child.m_SpatialQueries.PushBack(query);
				// The index is kept in the merge: an entry in list 2 of the child must land in
				// list 2 of the parent and in no other, which the check on list 1 covers.
				child.m_RendererLists[2].PushBack(m_Scope);
				EXPECT_TRUE(layer.MergeChild(child));
			}
			EXPECT_EQ(layer.m_FenceId, 8u);
			EXPECT_TRUE(layer.m_HasSetLife);
			// The child's spatial queries and renderers are the parent's now.
			ASSERT_EQ(layer.m_SpatialQueries.Count(), 1u);
			EXPECT_EQ(layer.m_SpatialQueries[0].m_Node, templ.Get());
			ASSERT_EQ(layer.m_RendererLists[2].Count(), 1u);
			EXPECT_TRUE(layer.m_RendererLists[1].Empty());
			// This step comes after the merge, so the value in sink shows that the counter is
			// written at destruction and not already when the child is merged.
			layer.m_FenceId++;
		}
		EXPECT_EQ(sink, 9u);
	}

	TEST_F(CGenerationContext, StoredValuesBecomeConstants)
	{
		// The expected values hold only in frame 0, where stored coordinates are not turned. A
		// frame left changed by another test would alter them, so that is ruled out first.
		ASSERT_EQ(CCoordinateFrame::GlobalFrame(), ECoordinateFrame(0));
		struct SCase { EDataType m_Type; CFloat4 m_Stored; u32 m_Lanes; float m_Expected[4]; };
		const SCase	cases[] =
		{
			// Degrees to radians, bit for bit; the fourth lane is 0.
			{ Nodegraph::DataType_Orientation, CFloat4(180.0f, 90.0f, 0.0f, 7.0f), 4, { 3.141593f, 1.5707965f, 0.0f, 0.0f } },
			// A stored -0 gives +0: the signs follow the stored components.
			{ Nodegraph::DataType_Float3, CFloat4(1.0f, -2.0f, -0.0f, 0.0f), 3, { 1.0f, -2.0f, 0.0f, 0.0f } },
			{ Nodegraph::DataType_Float, CFloat4(-5.5f, 0.0f, 0.0f, 0.0f), 1, { -5.5f, 0.0f, 0.0f, 0.0f } },
		};
		for (const SCase &c : cases)
		{
			PParticleNode	reader = Node({ { "In", c.m_Type } }, {});
			reader->InputPin(0)->m_ValueF = c.m_Stored;
			const CCompilerASTNode	*value = m_Ctx.ResolvePinValue(reader->InputPin(0), 0);
			ASSERT_NE(value, nullptr) << c.m_Type;
			ASSERT_EQ(value->SubClass(), CCompilerASTNodeConstantBase::ASTNodeGUID());
			const CCompilerASTNodeConstant<float>	*k = static_cast<const CCompilerASTNodeConstant<float>*>(value);
			for (u32 i = 0; i < c.m_Lanes; ++i)
			{
				const float	got = k->Value(i);
				// The comparison is by bytes because == treats -0 and +0 as equal, and the sign of
				// zero is one of the things tested.
				EXPECT_EQ(memcmp(&got, &c.m_Expected[i], 4), 0) << c.m_Type << " lane " << i << ": " << got;
			}
		}
		PParticleNode	reader = Node({ { "B", Nodegraph::DataType_Bool2 }, { "I", Nodegraph::DataType_Int2 } }, {});
		reader->InputPin(0)->m_ValueB = CBool4(true, false, true, true);
		// One nonzero lane is enough to make a real constant, so 0, 5 is kept. The two nines lie
		// beyond an int2 and play no part.
		reader->InputPin(1)->m_ValueI = CInt4(0, 5, 9, 9);
		// Bool constants are read through byte lanes here, each holding 0 or 1.
		const CCompilerASTNodeConstant<u8>	*b = static_cast<const CCompilerASTNodeConstant<u8>*>(m_Ctx.ResolvePinValue(reader->InputPin(0), 0));
		const CCompilerASTNodeConstant<s32>	*i = static_cast<const CCompilerASTNodeConstant<s32>*>(m_Ctx.ResolvePinValue(reader->InputPin(1), 0));
		ASSERT_NE(b, nullptr);
		ASSERT_NE(i, nullptr);
		EXPECT_EQ(b->Value(0), 1);
		EXPECT_EQ(b->Value(1), 0);
		EXPECT_EQ(i->Value(0), 0);
		EXPECT_EQ(i->Value(1), 5);
	}

	TEST_F(CGenerationContext, ExportedInputsComeFromTheParent)
	{
		TRefPtr<CParticleNodeTemplateExport>	e = CParticleNodeTemplateExport::CreateInGraph(m_Graph.Get(), false, Nodegraph::DataType_Float);
		ASSERT_NE(e, nullptr);
		e->m_ExportedName = "Speed";
		PParticleNode		reader = Node({ { "In", Nodegraph::DataType_Float } }, {});
		CParticleNodePinIn	*in = reader->InputPin(0);
		in->SetBoundExport(e.Get());
		// The bound export alone is not enough. Until m_ExportInParent is set, the pin is not
		// looked up among the parent inputs.
		EXPECT_EQ(m_Ctx.FindExportedValue(in, true), nullptr);	// not exported in the parent
		in->m_ExportInParent = true;
		CCompilerASTNode	*first = Float(1.0f);
		CCompilerASTNode	*second = Float(2.0f);
		// Entry 0 has an empty name and must be passed over. Entries 1 and 2 are both called
		// Speed, and the first of them has to win.
		for (CCompilerASTNode *v : { (CCompilerASTNode*)nullptr, first, second })
		{
			SASTGenerationContext::SParentInput	input;
			input.m_Name = v == nullptr ? CString() : CString("Speed");
			input.m_Value = v != nullptr ? v : Float(3.0f);
			ASSERT_NE(m_Ctx.m_ParentInputs.PushBack(input), kInvalidIndex);
		}
		// With false the lookup leaves no trace; with true it also sets m_Used, and only on the
		// entry it returns.
		EXPECT_EQ(m_Ctx.FindExportedValue(in, false), first);
		EXPECT_FALSE(m_Ctx.m_ParentInputs[1].m_Used);
		EXPECT_EQ(m_Ctx.FindExportedValue(in, true), first);
		EXPECT_FALSE(m_Ctx.m_ParentInputs[0].m_Used);
		EXPECT_TRUE(m_Ctx.m_ParentInputs[1].m_Used);
		EXPECT_FALSE(m_Ctx.m_ParentInputs[2].m_Used);

		// A binding whose symbol is null falls through to the parent inputs.
		PParticleNode	source = Node({}, { { "Out", Nodegraph::DataType_Float } });
		ASSERT_TRUE(Connect(source.Get(), 0, reader.Get(), 0));
		// The binding has its pin set but no symbol. It must not count as a found value, or the
		// connected pin would read null and not the parent's input.
		SASTGenerationContext::SPinBinding	empty;
		empty.m_Pin = source->OutputPin(0);
		ASSERT_NE(m_Ctx.m_PinBindings.PushBack(empty), kInvalidIndex);
		EXPECT_EQ(m_Ctx.FindExportedValue(in, false), first);
	}

	TEST_F(CGenerationContext, ExportValues)
	{
		ASSERT_EQ(CCoordinateFrame::GlobalFrame(), ECoordinateFrame(0));
		TRefPtr<CParticleNodeTemplateExport>	e = CParticleNodeTemplateExport::CreateInGraph(m_Graph.Get(), false, Nodegraph::DataType_Float3);
		ASSERT_NE(e, nullptr);
		PParticleNode		reader = Node({ { "P", Nodegraph::DataType_Float3 }, { "B", Nodegraph::DataType_Bool2 } }, {});
		CParticleNodePinIn	*p = reader->InputPin(0);
		CParticleNodePinIn	*b = reader->InputPin(1);
		// The type auto marks an export value that holds nothing, which is what a pin without a
		// bound export gives.
		EXPECT_EQ(Nodegraph::ReadExportValue(p).m_Type, Nodegraph::DataType_Auto);		// no export
		p->m_ValueF = CFloat4(1.0f, -2.0f, 3.0f, 4.0f);
		p->SetBoundExport(e.Get());
		e->m_Semantic = CParticleNodeTemplateExport::Semantic_3DCoordinate;
		const Nodegraph::SExportValue	v = Nodegraph::ReadExportValue(p);
		ASSERT_EQ(v.m_Type, Nodegraph::DataType_Float3);
		float	f[4];
		memcpy(f, v.m_Value, sizeof(f));
		EXPECT_EQ(f[0], 1.0f);
		EXPECT_EQ(f[1], -2.0f);
		EXPECT_EQ(f[2], 3.0f);
		EXPECT_EQ(f[3], 4.0f);
		// Constants of a coordinate pin carry the export's meta word.
		e->m_TransformSpace = CParticleNodeTemplateExport::TransformSpace_World;
		// The space is World and the mode is left as created, so the word is the World part alone.
		// CoordinateMetaWord builds the same part in its own test.
		const CCompilerASTNode	*pv = m_Ctx.ResolvePinValue(p, 0);
		ASSERT_NE(pv, nullptr);
		EXPECT_EQ(pv->Location().m_Trailing[Nodegraph::LocationWord_MetaData], 0x80000001u);
		b->m_ValueB = CBool4(true, false, true, false);
		// The export is a float3, yet the bool2 pin reads as bools, so the pin's type picks the
		// field. All four stored lanes are copied: lane 2 is 1 although a bool2 has only two.
		b->SetBoundExport(e.Get());
		const Nodegraph::SExportValue	vb = Nodegraph::ReadExportValue(b);
		EXPECT_EQ(vb.m_Value[0], 1u);
		EXPECT_EQ(vb.m_Value[1], 0u);
		EXPECT_EQ(vb.m_Value[2], 1u);

		// Constants of export values.
		EXPECT_EQ(m_Ctx.ConstantFromExportValue(SCompilerLocation(), Nodegraph::SExportValue()), nullptr);
		Nodegraph::SExportValue	o;
		o.m_Type = Nodegraph::DataType_Orientation;
		// The orientation is held in degrees and converted when the constant is made: 180 becomes
		// 3.141593. The fourth lane is dropped, so the 5 reads as 0.
		const float	degrees[4] = { 180.0f, 90.0f, 0.0f, 5.0f };
		memcpy(o.m_Value, degrees, sizeof(degrees));
		const CCompilerASTNodeConstant<float>	*k = static_cast<const CCompilerASTNodeConstant<float>*>(m_Ctx.ConstantFromExportValue(SCompilerLocation(), o));
		ASSERT_NE(k, nullptr);
		EXPECT_EQ(k->Value(0), 3.141593f);
		EXPECT_EQ(k->Value(1), 1.5707965f);
		EXPECT_EQ(k->Value(3), 0.0f);
		Nodegraph::SExportValue	bools;
		bools.m_Type = Nodegraph::DataType_Bool2;
		// Any nonzero word counts as true, so 7 must come out as the byte 1 and not as 7.
		bools.m_Value[0] = 7;
		const CCompilerASTNodeConstant<u8>	*kb = static_cast<const CCompilerASTNodeConstant<u8>*>(m_Ctx.ConstantFromExportValue(SCompilerLocation(), bools));
		ASSERT_NE(kb, nullptr);
		EXPECT_EQ(kb->Value(0), 1);
		EXPECT_EQ(kb->Value(1), 0);
		Nodegraph::SExportValue	bad;
		bad.m_Type = Nodegraph::EDataType(40);
		EXPECT_EQ(m_Ctx.ConstantFromExportValue(SCompilerLocation(), bad), nullptr);

		// Types without a value type of their own, such as auto and images, map to bool. That is
		// why an auto pin's default node is the bool one.
		EXPECT_EQ(Nodegraph::CompilerTypeOf(Nodegraph::DataType_Auto), s32(BaseType_Bool));
		EXPECT_EQ(Nodegraph::CompilerTypeOf(Nodegraph::DataType_DataImage), s32(BaseType_Bool));
		EXPECT_EQ(Nodegraph::CompilerTypeOf(Nodegraph::DataType_Float3), s32(BaseType_Float3));
		const u32	fields[3] = { Nodegraph::ExportDefaultFieldIndexF4(), Nodegraph::ExportDefaultFieldIndexI4(), Nodegraph::ExportDefaultFieldIndexB4() };
		// Comparing each index with the next, and the last with the first, covers all three pairs,
		// so the float, int and bool defaults are distinct fields.
		for (u32 i = 0; i < 3; ++i)
		{
			EXPECT_NE(fields[i], kInvalidIndex);
			EXPECT_NE(fields[i], fields[(i + 1) % 3]);
		}
	}

	// Outside Y up, a coordinate pin's stored value turns into the global
	// frame as its attribute declaration's default does: permuted, and an
	// int3 negated like a float3 where the axes point the other way (a
	// scale keeps magnitudes only). Its constant, its export value and the
	// declaration agree.
	TEST_F(CGenerationContext, CoordinatePinsTurnAsTheirAttributeDeclarations)
	{
		struct SFrameScope
		{
			// This initialiser runs before the constructor's body, so it captures the old frame
			// before the new one is set.
			ECoordinateFrame	m_Saved = CCoordinateFrame::GlobalFrame();
			explicit SFrameScope(ECoordinateFrame frame) { CCoordinateFrame::SetGlobalFrame(frame); }
			// The frame is global and would leak into later tests. Restoring it in a destructor
			// also covers the early return of a failing ASSERT.
			~SFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
		}	frame(Right_Handed_Z_Up);
		typedef CParticleNodeTemplateExport	E;
		struct SCase { EDataType m_Type; E::EDataSemantic m_Semantic; s32 m_Expected[3]; };
		// The stored value is 1, 2, 3. In this frame the second lane takes the negated third and
		// the third takes the second, giving 1, -3, 2. A scale is permuted the same way without
		// the sign, giving 1, 3, 2.
		const SCase	cases[] =
		{
			{ Nodegraph::DataType_Float3, E::Semantic_3DCoordinate, { 1, -3, 2 } },
			{ Nodegraph::DataType_Int3, E::Semantic_3DCoordinate, { 1, -3, 2 } },
			{ Nodegraph::DataType_Float3, E::Semantic_3DScale, { 1, 3, 2 } },
			{ Nodegraph::DataType_Int3, E::Semantic_3DScale, { 1, 3, 2 } },
		};
		for (const SCase &c : cases)
		{
			const bool	ints = c.m_Type == Nodegraph::DataType_Int3;
			SCOPED_TRACE(::testing::Message() << (ints ? "int3" : "float3") << " semantic " << s32(c.m_Semantic));
			TRefPtr<E>	e = E::CreateInGraph(m_Graph.Get(), false, c.m_Type);
			ASSERT_NE(e, nullptr);
			e->m_Semantic = c.m_Semantic;
			PParticleNode		reader = Node({ { "P", c.m_Type } }, {});
			CParticleNodePinIn	*pin = reader->InputPin(0);
			pin->m_ValueF = CFloat4(1.0f, 2.0f, 3.0f, 7.0f);
			pin->m_ValueI = CInt4(1, 2, 3, 7);
			pin->SetBoundExport(e.Get());

			const CCompilerASTNode	*value = m_Ctx.ResolvePinValue(pin, 0);
			ASSERT_NE(value, nullptr);
			ASSERT_EQ(value->SubClass(), CCompilerASTNodeConstantBase::ASTNodeGUID());
			const Nodegraph::SExportValue	exported = Nodegraph::ReadExportValue(pin);
			ASSERT_EQ(exported.m_Type, c.m_Type);
			TRefPtr<CParticleAttributeDeclaration>	d = m_File.New<CParticleAttributeDeclaration>();
			ASSERT_NE(d, nullptr);
			d->m_ExportedType = ints ? BaseType_Int3 : BaseType_Float3;
			// The two semantic enums are converted by number, so the coordinate and scale entries
			// need the same values in both.
			d->m_Semantic = CParticleAttributeDeclaration::EDataSemantic(s32(c.m_Semantic));
			d->m_DefaultF = pin->m_ValueF;
			d->m_DefaultI = pin->m_ValueI;
			const SAttributeValue	declared = d->GetDefaultValue();
			for (u32 i = 0; i < 3; ++i)
			{
				// The values are whole numbers, so both types can be compared as integers without
				// losing anything. Float lanes of the export value are stored as bits and have to
				// be copied out, not converted.
				s32	constant, read, fromDeclaration;
				if (ints)
				{
					constant = static_cast<const CCompilerASTNodeConstant<s32>*>(value)->Value(i);
					read = s32(exported.m_Value[i]);
					fromDeclaration = declared.m_Int[i];
				}
				else
				{
					float	f;
					memcpy(&f, &exported.m_Value[i], 4);
					constant = s32(static_cast<const CCompilerASTNodeConstant<float>*>(value)->Value(i));
					read = s32(f);
					fromDeclaration = s32(declared.m_Float[i]);
				}
				EXPECT_EQ(constant, c.m_Expected[i]) << "the constant, lane " << i;
				EXPECT_EQ(read, c.m_Expected[i]) << "the export value, lane " << i;
				EXPECT_EQ(fromDeclaration, c.m_Expected[i]) << "the declaration, lane " << i;
			}
			// The turn touches three lanes only. The stored 7 comes back as the integer 7 or as
			// 0x40E00000, the bits of 7.0f.
			EXPECT_EQ(exported.m_Value[3], ints ? 7u : 0x40E00000u);		// the fourth lane as stored
		}
	}

	TEST_F(CGenerationContext, CoordinateMetaWord)
	{
		typedef CParticleNodeTemplateExport	E;
		struct SCase { Nodegraph::EDataType m_Type; E::EDataSemantic m_Semantic; E::ETransformSpace m_Space; E::ETransformMode m_Mode; u32 m_Word; };
		// The word is the space part combined with the mode part: Local gives 0x80000000, World
		// 0x80000001, Position 0x40000070 and Direction 0x40000060, while auto adds nothing. A
		// two-component type or a scale gives 0 whatever its space and mode.
		const SCase	cases[] =
		{
			{ Nodegraph::DataType_Float3, E::Semantic_3DCoordinate, E::TransformSpace_Local, E::TransformMode_Position, 0x80000000u | 0x40000070u },
			{ Nodegraph::DataType_Float3, E::Semantic_3DCoordinate, E::TransformSpace_World, E::TransformMode_Direction, 0x80000001u | 0x40000060u },
			{ Nodegraph::DataType_Int3, E::Semantic_3DCoordinate, E::TransformSpace_Auto, E::TransformMode_Auto, 0u },
			{ Nodegraph::DataType_Float2, E::Semantic_3DCoordinate, E::TransformSpace_World, E::TransformMode_Position, 0u },
			{ Nodegraph::DataType_Float3, E::Semantic_3DScale, E::TransformSpace_World, E::TransformMode_Position, 0u },
		};
		TRefPtr<E>	e = E::CreateInGraph(m_Graph.Get(), false, Nodegraph::DataType_Float3);
		ASSERT_NE(e, nullptr);
		for (const SCase &c : cases)
		{
			// One export serves all rows, so each row sets all four fields and nothing carries
			// over from the row before.
			e->m_ExportedType = c.m_Type;
			e->m_Semantic = c.m_Semantic;
			e->m_TransformSpace = c.m_Space;
			e->m_TransformMode = c.m_Mode;
			EXPECT_EQ(Nodegraph::CoordinateMetaWord(e.Get()), c.m_Word) << c.m_Type << " " << c.m_Semantic;
		}
		EXPECT_EQ(Nodegraph::CoordinateMetaWord(nullptr), 0u);
	}

	TEST_F(CGenerationContext, MismatchingExportProperties)
	{
		typedef CParticleNodeTemplateExport	E;
		TRefPtr<E>	a = E::CreateInGraph(m_Graph.Get(), false, Nodegraph::DataType_Float3);
		TRefPtr<E>	b = E::CreateInGraph(m_Graph.Get(), false, Nodegraph::DataType_Float3);
		ASSERT_NE(a, nullptr);
		ASSERT_NE(b, nullptr);
		a->m_ExportedName = "X";
		b->m_ExportedName = "X";
		a->m_Semantic = E::Semantic_3DCoordinate;
		b->m_Semantic = E::Semantic_3DCoordinate;
		EXPECT_TRUE(Nodegraph::ListMismatchingExportProperties(a.Get(), b.Get()).Empty());
		// Two differences are listed in full, separated by a comma, without the shortened ending.
		b->m_Semantic = E::Semantic_3DScale;
		b->m_TransformSpace = E::TransformSpace_World;
		const std::string	two = Nodegraph::ListMismatchingExportProperties(a.Get(), b.Get()).Str();
		EXPECT_NE(two.find("Semantic"), std::string::npos) << two;
		EXPECT_NE(two.find(", "), std::string::npos) << two;
		EXPECT_EQ(two.find("more"), std::string::npos) << two;
		// Seven fields now differ, but the text accounts for six properties: four by name and two
		// in the "more" count. Not every field set here is therefore reported as a property of its
		// own.
		b->m_TransformMode = E::TransformMode_Position;
		b->m_HasMin = true;
		b->m_HasMax = true;
		b->m_UseSlider = true;
		b->m_IsPrivate = true;
		const std::string	six = Nodegraph::ListMismatchingExportProperties(a.Get(), b.Get()).Str();
		EXPECT_NE(six.find(", and 2 more..."), std::string::npos) << six;
		// Three commas separate the four names and the fourth stands before "and 2 more...".
		EXPECT_EQ(std::count(six.begin(), six.end(), ','), 4) << six;	// four names, then the continuation
	}

	TEST_F(CGenerationContext, Walks)
	{
		PParticleNode	script = Node({}, {});
		PParticleNode	spawn = Node({}, {});
		PParticleNode	inactive = Node({}, {});
		spawn->m_ExecStage = 1;
		spawn->m_ExecFrequency = 3;
		// This stage is higher than spawn's, so it would win if inactive nodes were counted.
		inactive->m_ExecStage = 2;
		inactive->m_Active = false;
		SCompilerLocation	at;
		// An origin is the address of the node's CBaseObject part. The cast to the base comes
		// first because that address can differ from the derived pointer's, and entries are
		// compared as plain numbers.
		at.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<CBaseObject*>(spawn.Get()))));
		at.m_Origins.PushBack(u64(reinterpret_cast<uintptr_t>(static_cast<CBaseObject*>(inactive.Get()))));
		CCompilerASTNodeSymbolName	*x = CCompilerASTNodeSymbolName::Create(&m_AST, at, CStringView("x"), false, nullptr);
		CCompilerASTNodeSymbolName	*y = CCompilerASTNodeSymbolName::Create(&m_AST, at, CStringView("y"), false, nullptr);
		ASSERT_NE(x, nullptr);
		ASSERT_NE(y, nullptr);
		Nodegraph::StageFromSources(x, nullptr);
		EXPECT_EQ(x->Location().m_Trailing[Nodegraph::LocationWord_Stage], 1u);		// the inactive node does not count
		EXPECT_EQ(x->Location().m_Trailing[Nodegraph::LocationWord_Frequency], 3u);

		Nodegraph::SScriptRename	entries[2];
		// Both entries have the same script name. The first takes the symbol and stops being
		// pending, while the second is left untouched.
		entries[0].m_ScriptName = "x";
		entries[0].m_BoundName = "LG0_4__x";
		entries[1].m_ScriptName = "x";
		entries[1].m_BoundName = "second";
		Nodegraph::SScriptRenameWalk	walk;
		walk.m_Entries = TMemoryView<Nodegraph::SScriptRename>(entries, 2);
		walk.m_Script = script.Get();
		walk.m_FenceId = 6;
		Nodegraph::RenameScriptSymbol(x, &walk);
		// No entry matches y, so its name stays. The walk still replaces its two origins with the
		// script node alone and stamps it with fence id 6.
		Nodegraph::RenameScriptSymbol(y, &walk);
		EXPECT_EQ(Name(x), "LG0_4__x");
		EXPECT_EQ(Name(y), "y");
		EXPECT_FALSE(entries[0].m_Pending);
		EXPECT_TRUE(entries[1].m_Pending);
		ASSERT_EQ(y->Location().m_Origins.Count(), 1u);
		EXPECT_EQ(y->Location().m_Origins[0], u64(reinterpret_cast<uintptr_t>(static_cast<CBaseObject*>(script.Get()))));
		EXPECT_EQ(y->Location().m_Trailing[Nodegraph::LocationWord_FenceId], 6u);

		TRefPtr<CParticleNodeAnnotation>	note = m_File.New<CParticleNodeAnnotation>();
		ASSERT_NE(note, nullptr);
		EXPECT_FALSE(Nodegraph::IsNotAnnotation(note.Get()));
		EXPECT_TRUE(Nodegraph::IsNotAnnotation(script.Get()));
	}

	TEST(FrontendNames, JoinAndConcat)
	{
		// JoinNames takes the prefix second and puts an underscore between the parts, which gives
		// the double underscore after a prefix that already ends in one. ConcatNames keeps the
		// order of its arguments and adds nothing.
		EXPECT_STREQ(Nodegraph::JoinNames("Out", "LG1_3_").Str(), "LG1_3__Out");
		EXPECT_STREQ(Nodegraph::ConcatNames("i_", "x").Str(), "i_x");
	}
}
