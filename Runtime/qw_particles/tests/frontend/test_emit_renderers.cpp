// Renderer compilation: descriptions and their binding operations, the
// renderer node's checks and messages, and the binding of inputs and
// properties.
#include "renderer_test_util.h"
#include "frontend_test_support.h"
#include "nodegraph_data_frontend_renderers.h"
#include "nodegraph_data_frontend_emit_builder.h"
#include "nodegraph_data_frontend_events.h"

#include "ps_effect.h"
#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_samplers_image_atlas.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_nodes_spatial.h"
#include "ps_nodegraph_nodes_math.h"

#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_markers.h"
#include "cp_ast_nodes_operator.h"
#include "cp_type_library.h"
#include "kr_string_id.h"

using namespace QwNodesTest;

namespace
{
	using namespace Flarewisp::Nodegraph;
	typedef CParticleNodeTemplateExport	CExport;
	const s32	kLink = CExport::InputType_Link;

	// Descriptions keep names as ids, so the tests turn each expected name into its id before they
	// compare.
	u32		Id(const char *name) { return CStringId(name).Id(); }

	// Checks the descriptions alone, with no graph or compiler context: how a pin is bound to a
	// field, how fields find their storage position, and how one flat index covers the lists of
	// several renderer kinds.
	TEST(FrontendRenderers, DescriptionBindings)
	{
		// A ribbon starts with seven inputs, held in two arrays that share their indexes. The last
		// two have no pin; their stream names are set from the start.
		CRendererRibbon	ribbon;
		ASSERT_EQ(ribbon.m_ParticleInputs.Count(), 7u);
		ASSERT_EQ(ribbon.m_InputSemantics.Count(), 7u);
		EXPECT_EQ(ribbon.m_ParticleInputs[5].m_PinNameId, 0u);
		EXPECT_EQ(ribbon.m_ParticleInputs[5].m_StreamNameId, Id("SelfID"));
		EXPECT_EQ(ribbon.m_ParticleInputs[6].m_StreamNameId, Id("ParentID"));
		EXPECT_EQ(ribbon.m_InputSemantics[5].m_Semantic, 9u);
		EXPECT_EQ(ribbon.m_InputSemantics[6].m_Semantic, 10u);
		for (const SRendererInputSemantic &s : ribbon.m_InputSemantics)
			EXPECT_EQ(s.m_StorageIndex, kInvalidIndex);

		// Binding, renaming and storage positions.
		EXPECT_EQ(ribbon.BindPin(Id("General.Size"), Id("n_Size"), 7), 1u);
		EXPECT_EQ(ribbon.BindPin(Id("General.Nothing"), Id("x"), 7), kInvalidIndex);
		EXPECT_EQ(ribbon.BindPin(0, Id("x"), 7), kInvalidIndex);			// inputs no pin feeds are never bound by a pin
		EXPECT_EQ(ribbon.m_ParticleInputs[1].m_FieldType, 7u);
		EXPECT_TRUE(ribbon.BindsField(Id("n_Size")));
		// Renaming changes the stream name alone; the type 7 from the binding must survive.
		ribbon.RenameField(Id("n_Size"), Id("m_Size"));
		EXPECT_FALSE(ribbon.BindsField(Id("n_Size")));
		EXPECT_EQ(ribbon.m_ParticleInputs[1].m_FieldType, 7u);
		struct SField { u32 m_A, m_B, m_Name; };
		// "m_Size" is listed twice on purpose. Input 1 must resolve to 1, the first match, and not
		// to 2.
		const SField	storage[] = { { 0, 0, Id("ParentID") }, { 0, 0, Id("m_Size") }, { 0, 0, Id("m_Size") } };
		ribbon.ResolveStorageIndices(TMemoryView<const SField>(storage, 3));
		EXPECT_EQ(ribbon.m_InputSemantics[1].m_StorageIndex, 1u);
		EXPECT_EQ(ribbon.m_InputSemantics[6].m_StorageIndex, 0u);
		EXPECT_EQ(ribbon.m_InputSemantics[5].m_StorageIndex, kInvalidIndex);		// SelfID: not in storage
		EXPECT_EQ(ribbon.m_InputSemantics[0].m_StorageIndex, kInvalidIndex);		// unbound: kept
		EXPECT_TRUE(ribbon.IsInputUnbound(0));
		EXPECT_FALSE(ribbon.IsInputUnbound(1));

		// Flat indexes over the kinds, and removal.
		CFrontendRenderers	r;
		ASSERT_NE(r.m_Billboards.PushBack(CRendererBillboard()), kInvalidIndex);
		ASSERT_NE(r.m_Billboards.PushBack(CRendererBillboard()), kInvalidIndex);
		ASSERT_NE(r.m_Sounds.PushBack(CRendererSound()), kInvalidIndex);
		// Marks the second billboard, so that after the removal the test can tell which of the two
		// is left.
		r.m_Billboards[1].m_RendererUID = 42;
		EXPECT_EQ(r.Count(), 3u);
		// The billboards take the first positions and the sounds follow, so with two billboards
		// the only sound is at index 2. An index past the end gives null.
		EXPECT_EQ(r.At(2), &r.m_Sounds[0]);
		EXPECT_EQ(r.At(3), nullptr);
		// Removing flat index 0 takes out the first billboard and moves everything behind it down
		// by one: the marked billboard becomes 0 and the sound 1.
		r.RemoveAt(0);
		EXPECT_EQ(r.At(0)->m_RendererUID, 42u);
		EXPECT_EQ(r.At(1), &r.m_Sounds[0]);
		// An index beyond the last renderer must leave the list as it is.
		r.RemoveAt(7);
		EXPECT_EQ(r.Count(), 2u);
	}

	// Fixture that compiles renderer nodes into one scope, m_Root. A test reads the results in
	// three places: the statements of that scope, the descriptions in m_Output and the messages of
	// m_AST. Nothing is reset between two emissions of a test, so statements and descriptions add
	// up.
	class CRendererCompile : public RendererTest
	{
	protected:
		SCompilerEnvironment		m_Env;
		CCompilerASTContext			m_AST;
		CCompilerASTNodeScope		*m_Root = nullptr;
		SFrontendStats				m_Stats;
		CFrontendOutput				m_Output;
		SEffectBuildOptions			m_Options;
		PCompilerSymbolRegistry		m_Registry;
		SASTGenerationContext		m_Ctx;
		SCompilerLocation			m_Nowhere;

		void	SetUp() override
		{
			RendererTest::SetUp();
			ASSERT_NO_FATAL_FAILURE(QwFrontendTest::InitBuiltinTypes(m_Env));
			m_AST.SetTypeLibrary(m_Env.m_TypeLibrary);
			m_Root = CCompilerASTNodeScope::Create(&m_AST, SCompilerLocation(), nullptr);
			m_Registry = CCompilerSymbolRegistry::Create();
			ASSERT_TRUE(m_Root != nullptr && m_Registry != nullptr);
			// Sets up the context first; the fields below are then pointed at the fixture's
			// members, which live as long as the context does.
			ASSERT_TRUE(m_Ctx.InitLayer(&m_AST, m_Root, &m_AST, m_Graph.Get(), nullptr));
			m_Ctx.m_Environment = &m_Env;
			m_Ctx.m_Stats = &m_Stats;
			m_Ctx.m_Outputs = &m_Output;
			m_Ctx.m_BuildOptions = &m_Options;
			m_Ctx.m_Registry = m_Registry;
			// Starts with every renderer kind allowed, so that only a test which switches one off
			// sees it dropped.
			for (bool &allowed : m_Options.m_FxRenderers)
				allowed = true;
		}
		void	TearDown() override
		{
			m_Output.Clear();
			RendererTest::TearDown();
		}

		// Emits a single node with an empty name prefix. The node is always number 0 of its list,
		// which is why the fields in these tests are called "0__" and the pin's name, whichever
		// node is emitted.
		bool	Emit(const CParticleNode *node)
		{
			const CParticleNode	*list[1] = { node };
			return _EmitASTNodesInScope(m_Ctx, TMemoryView<const CParticleNode*>(list, 1), CString());
		}
		// Collects the texts of one message code in the order they were reported, so a comparison
		// checks wording, number and order at once.
		std::vector<std::string>	Texts(u32 code) const
		{
			std::vector<std::string>	v;
			for (const SCompilerMessage &m : m_AST.Messages())
				if (m.m_Code == code)
					v.push_back(m.m_Text.Str());
			return v;
		}
		u32		Count(u32 code) const { return u32(Texts(code).size()); }
		// The values stored by the scope's field assignments.
		const CCompilerASTNode	*StoredValue(const char *field) const
		{
			// Looks at the scope's direct statements only and returns the first match. A test that
			// stores the same field twice would get the older value.
			for (u32 i = 0; i < m_Root->StatementCount(); ++i)
			{
				const CCompilerASTNode	*s = m_Root->Statement(i);
				// The check comes before the cast: statements of other classes have no operands to
				// read.
				if (s->SubClass() != CCompilerASTNodeOperator::ASTNodeGUID())
					continue;
				const CCompilerASTNodeOperator	*op = static_cast<const CCompilerASTNodeOperator*>(s);
				const CCompilerASTNode			*target = op->Operand(0);
				// Asks for an assignment whose target is a data view of that name. The class of
				// the target is tested before the cast that reads its name.
				if (op->Op() == EmitOp_Assign && target->SubClass() == CCompilerASTNodeDataView::ASTNodeGUID() &&
					static_cast<const CCompilerASTNodeDataView*>(target)->Name() == CStringView(field))
					return op->Operand(1);
			}
			return nullptr;
		}
	};

	// Compiles a billboard with its own kind of material, then a ribbon with the same one. The
	// first binds its plugged pin without errors; the second reports the mismatch and still
	// produces a description.
	TEST_F(CRendererCompile, MaterialMessagesAndPinBinding)
	{
		CMaterialFile	material;
		material.AddFeature("GeometryBillboard", true, false, {});
		material.AddFeature("Basic", true, false, { { "General.Size", T::DataType_Float, kLink }, { "Basic.Color", T::DataType_Float4 } });
		PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
		ASSERT_NE(node, nullptr);
		Feed(node.Get(), "General.Size");
		// A legacy draw order other than 0 is what message 1333 is about. The ribbon below uses 0,
		// and the count then stays at 1.
		node->m_LegacyDrawOrder = 2;
		ASSERT_TRUE(Emit(node.Get()));
		EXPECT_EQ(Count(320) + Count(321) + Count(322), 0u);
		EXPECT_EQ(Count(1333), 1u);
		EXPECT_EQ(m_Stats.m_RendererNodes[0], 1);
		ASSERT_EQ(m_Output.m_Renderers.Count(), 1u);
		ASSERT_EQ(m_Ctx.m_RendererLists[0].Count(), 1u);
		// The renderer node computes no value, so the last statement in the scope is expected to
		// be an empty one.
		EXPECT_EQ(m_Root->Statement(m_Root->StatementCount() - 1)->SubClass(), CCompilerASTNodeVoid::ASTNodeGUID());
		const CRendererBase	&d = m_Output.m_Renderers.m_Billboards[0];
		// Input 1 is the size. Its stream name is the field the pin's value was stored to, so the
		// description and the scope have to agree on "0__General.Size".
		EXPECT_EQ(d.m_ParticleInputs[1].m_StreamNameId, Id("0__General.Size"));
		EXPECT_NE(StoredValue("0__General.Size"), nullptr);
		const u32	field = m_Registry->FindSymbol(CStringId("0__General.Size"));
		ASSERT_NE(field, kInvalidIndex);
		// A per-particle field: its external is a stream that every particle
		// of a run is stored to.
		EXPECT_EQ(m_Registry->GetSymbol(field).m_Frequency, u8(Compiler::Frequency_PerParticle));

		// A ribbon on that billboard material: 321, and the compile goes on.
		TRefPtr<CParticleNodeRendererRibbon>	ribbon = NewRenderer<CParticleNodeRendererRibbon>(material.Path());
		ribbon->m_LegacyDrawOrder = 0;
		ASSERT_TRUE(Emit(ribbon.Get()));
		EXPECT_EQ(Texts(321), std::vector<std::string>{ "renderer has an incompatible material: renderer is of type 'Ribbon', material is for renderers of type 'Billboard'" });
		// The ribbon has its own list, so it is counted apart from the billboard compiled before.
		EXPECT_EQ(m_Output.m_Renderers.m_Ribbons.Count(), 1u);
		EXPECT_EQ(Count(1333), 1u);
	}

	TEST_F(CRendererCompile, EmptyMaterialPathPrefixes)
	{
		struct SCase { const char *m_Name; const char *m_Text; };
		const SCase	cases[] =
		{
			{ "", "renderer has an empty material path" },
			{ "R", "renderer \"R\" has an empty material path" },
		};
		for (const SCase &c : cases)
		{
			// The qualified call empties the message list alone, so each round counts its own
			// messages.
			m_AST.CCompilerMessageStream::Clear();
			// A null path makes a renderer with no material at all.
			PParticleNodeRendererBillboard	node = NewRenderer(nullptr);
			if (c.m_Name[0] != '\0')
				node->m_CustomName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(c.m_Name));
			// The node library makes no description without a material (327);
			// the compile reports the path on a description of its own.
			EXPECT_FALSE(Emit(node.Get()));
			EXPECT_EQ(Count(327), 1u);
			// Its numeric pins are still bound.
			node->AddInputPin(CStringView("General.Size"), T::DataType_Float, true);
			Feed(node.Get(), "General.Size");
			CRendererBillboard	d;
			// Calls the compile step directly, with a local description, because the emission
			// above stops before it gets that far.
			_CompileRenderer(m_Ctx, *node, d, TMemoryView<CParticleNodePinIn* const>(), 0);
			EXPECT_EQ(Texts(320), std::vector<std::string>{ c.m_Text });
			EXPECT_EQ(d.m_ParticleInputs[1].m_StreamNameId, Id("0__General.Size"));
		}
	}

	TEST_F(CRendererCompile, ForbiddenClassesAreDropped)
	{
		CMaterialFile	material;
		material.AddFeature("GeometryBillboard", true, false, {});
		// Entry 0 stands for billboards, the only kind this test emits.
		m_Options.m_FxRenderers[0] = false;
		TRefPtr<CParticleEffect>	effect = m_File->New<CParticleEffect>();
		ASSERT_NE(effect, nullptr);
		SDescriptorBuildArgs	args;
		// The context outlives this test's local arguments, so the pointer is set back to null at
		// the end.
		m_Ctx.m_BuildArgs = &args;
		const u32	statements = m_Root->StatementCount();
		// The renderer is dropped in both rounds, but only the round with an owning effect reports
		// it. With no effect the drop is silent.
		for (const CParticleEffect *owner : { (const CParticleEffect*)nullptr, (const CParticleEffect*)effect.Get() })
		{
			m_AST.CCompilerMessageStream::Clear();
			m_Output.m_Effect = owner;
			PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
			// A forbidden renderer is not a failure: the emission goes on, with no description and
			// no statement added.
			EXPECT_TRUE(Emit(node.Get()));
			EXPECT_EQ(m_Output.m_Renderers.Count(), 0u);
			EXPECT_EQ(Texts(1334), owner != nullptr ? std::vector<std::string>{ "Billboard renderers are not allowed in the current project settings" } : std::vector<std::string>{});
		}
		EXPECT_EQ(m_Root->StatementCount(), statements);
		m_Ctx.m_BuildArgs = nullptr;
	}

	// The material hides "General.Size" while its "Basic.Mode" property is 0:
	// the pin, plugged, is then left out (1322); set to 1 it is bound. The
	// rule follows the property's value as it is edited.
	TEST_F(CRendererCompile, UnusedPinsAreNotBound)
	{
		CMaterialFile	material;
		material.AddFeature("GeometryBillboard", true, false, {});
		material.AddFeature("Basic", true, false, { { "General.Size", T::DataType_Float, kLink }, { "Basic.Mode", T::DataType_Int } });
		// The material hands out its features as read only; the cast lets the test attach a rule
		// to the property after it was declared.
		CExport	*size = const_cast<CExport*>(material.Feature(1)->Property(0));
		size->m_PinRules = CExport::PinRules_Rule1;
		// The rule compares "Basic.Mode" with "1". When they are equal the pin is visible,
		// otherwise the base visibility, hidden, applies. So mode 0 hides the size pin and mode 1
		// shows it.
		size->m_DependentProperty = "Basic.Mode";
		size->m_RuleFunction = CExport::RuleOp_Equal;
		size->m_RuleValue = "1";
		size->m_RuleResult = CExport::RuleResult_Visible;
		size->m_BaseVisibility = CExport::RuleResult_Hidden;
		PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
		Feed(node.Get(), "General.Size");
		CParticleNodePinIn	*mode = node->FindInputPin(CStringView("Basic.Mode"));
		ASSERT_NE(mode, nullptr);
		// Goes through the Set helper and not straight to the member. The rule state checked next
		// must already reflect the new value, with no rebuild of the node in between.
		ASSERT_TRUE(Set(mode, "ValueI", CInt4(0)));
		EXPECT_EQ(node->FindInputPin(CStringView("General.Size"))->RuleState(), 4u);
		ASSERT_TRUE(Emit(node.Get()));
		EXPECT_EQ(Texts(1322), std::vector<std::string>{ "the pin \"General.Size\" is plugged but is not used by the material: it will be ignored" });
		EXPECT_EQ(StoredValue("0__General.Size"), nullptr);

		ASSERT_TRUE(Set(mode, "ValueI", CInt4(1)));
		EXPECT_EQ(node->FindInputPin(CStringView("General.Size"))->RuleState(), 0u);
		ASSERT_TRUE(Emit(node.Get()));
		// Messages are not cleared between the two emissions, so a count that stays at 1 means the
		// second one reported nothing new.
		EXPECT_EQ(Count(1322), 1u);
		EXPECT_NE(StoredValue("0__General.Size"), nullptr);
	}

	TEST_F(CRendererCompile, PinAndMaterialChecks)
	{
		CMaterialFile	material;
		material.AddFeature("GeometryBillboard", true, false, {});
		PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
		// A spatial layer is no value a renderer can take, so this pin leads to message 326.
		const u32	layer = node->AddInputPin(CStringView("Grid"), T::DataType_SpatialLayer, true);
		const u32	size = node->AddInputPin(CStringView("General.Size"), T::DataType_Float, true);
		// The pin is both exported to the parent graph and wired here. The local wire wins, and
		// message 1321 says so.
		node->InputPin(size)->m_ExportInParent = true;
		Feed(node.Get(), "General.Size");
		ASSERT_NE(layer, kInvalidIndex);
		CRendererBillboard	d;
		// Compiles the node directly with an empty pin list, which leaves out everything the
		// emission does around this step.
		_CompileRenderer(m_Ctx, *node, d, TMemoryView<CParticleNodePinIn* const>(), 0);
		EXPECT_EQ(Texts(326), std::vector<std::string>{ "cannot resolve untyped nodegraph input \"Grid\"" });
		EXPECT_EQ(Texts(1321), std::vector<std::string>{ "'ExportInput' node: pin \"General.Size\" exported in parent graph will be overridden by local input" });

		// A path that did not resolve to a material: 322.
		m_AST.CCompilerMessageStream::Clear();
		PParticleNodeRendererBillboard	lost = NewRenderer(nullptr);
		// The path is written into the field and no such material is loaded. As it is not empty,
		// the message is 322 and not the one for an empty path.
		lost->m_Material = "tests/materials/none.qwma";
		_CompileRenderer(m_Ctx, *lost, d, TMemoryView<CParticleNodePinIn* const>(), 0);
		EXPECT_EQ(Texts(322), std::vector<std::string>{ "renderer has an invalid material path" });
	}

	// The adapter graph's outputs: one a pin's export names is bound once, from
	// the pin, with the adapter's value; one no feature expects gives 1320; one
	// named like a feature's toggle gives 324.
	TEST_F(CRendererCompile, AdapterOutputs)
	{
		CMaterialFile	material;
		material.AddFeature("GeometryBillboard", true, false, {});
		material.AddFeature("Basic", true, false, { { "General.Size", T::DataType_Float, kLink } });
		material.AddFeature("Glow", false, false, {});
		PParticleNodeGraph	adapter = m_File->New<CParticleNodeGraph>();
		ASSERT_NE(adapter, nullptr);
		PParticleNodeConstant	constant = CParticleNodeConstant::CreateInGraph(adapter.Get(), T::DataType_Float);
		ASSERT_NE(constant, nullptr);
		// The three exports cover the three outcomes: an input the renderer has, a name no feature
		// knows, and a name that is a feature itself.
		for (const char *name : { "General.Size", "Extra", "Glow" })
		{
			TRefPtr<CExport>	out = CExport::CreateInGraph(adapter.Get(), true, T::DataType_Float);
			ASSERT_NE(out, nullptr);
			out->m_ExportedName = name;
			// One constant feeds all the exports, so they differ in their names only.
			ASSERT_TRUE(Connect(constant.Get(), 0, out.Get(), 0));
		}
		ASSERT_TRUE(adapter->Build());
		material.Material()->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(adapter.Get());
		// The renderer is created after the adapter is attached, so its pins already take the
		// adapter's outputs into account.
		PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
		ASSERT_TRUE(Emit(node.Get()));
		EXPECT_EQ(Texts(1320), std::vector<std::string>{ "cannot output property \"Extra\": not an existing render-feature expected by the renderer interface, will be ignored" });
		EXPECT_EQ(Texts(324), std::vector<std::string>{ "cannot output enable flag for feature \"Glow\": can only be an input of the adapter graph" });
		EXPECT_EQ(Count(323), 0u);
		// The adapter computes the size: no pin of the renderer feeds it, the
		// adapter's output is bound to the description's input once.
		EXPECT_EQ(node->FindInputPin(CStringView("General.Size")), nullptr);
		EXPECT_NE(StoredValue("0__General.Size"), nullptr);
		EXPECT_EQ(m_Output.m_Renderers.m_Billboards[0].m_ParticleInputs[1].m_StreamNameId, Id("0__General.Size"));
		// Unlinks the adapter while both it and the material are still alive.
		material.Material()->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
	}

	TEST_F(CRendererCompile, InterfaceAdapterGraphsFail)
	{
		CMaterialFile	material;
		material.AddFeature("GeometryBillboard", true, false, {});
		material.AddFeature("Basic", true, false, { { "General.Size", T::DataType_Float, kLink } });
		PParticleNodeGraph	adapter = m_File->New<CParticleNodeGraph>();
		ASSERT_NE(adapter, nullptr);
		// Marks the adapter as an interface, which has nothing to compile, so building it succeeds
		// and compiling it fails.
		adapter->m_SimulationInterface = true;
		ASSERT_TRUE(adapter->Build());
		material.Material()->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>(adapter.Get());
		PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
		node->m_CustomName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("R"));
		Feed(node.Get(), "General.Size");
		// The emission still succeeds: the failure is reported as message 323 and the description
		// is kept. Its size input stays unbound, though the pin is plugged.
		ASSERT_TRUE(Emit(node.Get()));
		EXPECT_EQ(Texts(323), std::vector<std::string>{ "failed compiling rendering adapter graph renderer \"R\"" });
		EXPECT_EQ(StoredValue("0__General.Size"), nullptr);
		EXPECT_EQ(m_Output.m_Renderers.m_Billboards[0].m_ParticleInputs[1].m_StreamNameId, 0u);
		material.Material()->m_NodeGraph = HBO::TClassLink<CParticleNodeGraph>();
	}

	// Calls the binding functions directly with hand-made values, one case after another on the
	// same description. Each case relies on what the earlier ones stored, so their order matters.
	TEST_F(CRendererCompile, InputsAndProperties)
	{
		CRendererBillboard	d;
		SRendererProperty	color;
		color.m_Name = CStringId::FromId(Id("Basic.Color"));
		color.m_Type = 10;
		// An old value that differs from the constant bound below, so the comparison shows that it
		// was overwritten.
		color.m_Value[0] = 7;
		ASSERT_NE(d.m_Properties.PushBack(color), kInvalidIndex);
		TRefPtr<CExport>	property = m_File->New<CExport>();
		property->m_InputType = CExport::InputType_Property;
		property->m_ExportedType = T::DataType_Float4;
		const SEmitBuilder	b(m_Ctx, m_Nowhere);

		// A constant stores its words; a computed value keeps the old ones.
		const float	rgba[4] = { 1, 2, 3, 4 };
		CCompilerASTNode	*constant = CCompilerASTNodeConstant<float>::Create(&m_AST, m_Nowhere, m_AST.ScriptTypeOf(BaseType_Float4), 4, rgba);
		ASSERT_TRUE(BindRendererInput(m_Ctx, d, nullptr, true, property.Get(), T::DataType_Float4, "Basic.Color", m_Nowhere, constant, nullptr));
		EXPECT_EQ(std::memcmp(d.m_Properties[0].m_Value, rgba, 16), 0);
		// The sum 1 + 2 is an operation and not a constant, so the property must still hold 1, 2,
		// 3, 4 from the step before.
		ASSERT_TRUE(BindRendererInput(m_Ctx, d, nullptr, true, property.Get(), T::DataType_Float4, "Basic.Color", m_Nowhere, b.Op(EmitOp_Add, b.Float(1), b.Float(2)), nullptr));
		EXPECT_EQ(std::memcmp(d.m_Properties[0].m_Value, rgba, 16), 0);
		// A none-constant (every all-zero value) stores zeros.
		ASSERT_TRUE(BindRendererInput(m_Ctx, d, nullptr, true, property.Get(), T::DataType_Float4, "Basic.Color", m_Nowhere,
									  CCompilerASTNodeConstantNone::Create(&m_AST, m_Nowhere, m_AST.ScriptTypeOf(BaseType_Float4)), nullptr));
		const u32	zeros[4] = {};
		EXPECT_EQ(std::memcmp(d.m_Properties[0].m_Value, zeros, 16), 0);

		// An angle in degrees reaches the renderer in radians.
		m_Ctx.m_NodePrefix = "n";
		TRefPtr<CExport>	angle = m_File->New<CExport>();
		angle->m_InputType = CExport::InputType_Link;
		angle->m_Semantic = CExport::Semantic_Angle;
		// The input is a Float2, so the factor must be one too, with pi / 180 in both components.
		// The value 90 is then stored as a product, 90 * 0.01745 or about 1.5708.
		ASSERT_TRUE(BindRendererInput(m_Ctx, d, nullptr, true, angle.Get(), T::DataType_Float2, "General.Rotation", m_Nowhere, b.Float(90), nullptr));
		const CCompilerASTNode	*stored = StoredValue("n_General.Rotation");
		ASSERT_NE(stored, nullptr);
		ASSERT_EQ(stored->SubClass(), CCompilerASTNodeOperator::ASTNodeGUID());
		const CCompilerASTNodeOperator	*mul = static_cast<const CCompilerASTNodeOperator*>(stored);
		EXPECT_EQ(mul->Op(), u32(EmitOp_Mul));
		u32	words[4] = {};
		ReadConstantValue(mul->Operand(1), words);
		float	f[2];
		// Two floats take 8 bytes. Copying them out of the words avoids reading integers through a
		// float pointer.
		std::memcpy(f, words, 8);
		EXPECT_EQ(f[0], 0.017453294f);
		EXPECT_EQ(f[1], 0.017453294f);

		// A pin the description lacks: 1323; no value at all: 325, and the compile goes on.
		ASSERT_TRUE(BindRendererInput(m_Ctx, d, nullptr, true, angle.Get(), T::DataType_Float, "General.Missing", m_Nowhere, b.Float(1), nullptr));
		EXPECT_EQ(Texts(1323), std::vector<std::string>{ "the pin \"General.Missing\" is plugged but is not present in the material: it will be ignored" });
		// The same call with the flag for a plugged pin off: the missing input is then ignored
		// without a message, and the count stays at 1.
		ASSERT_TRUE(BindRendererInput(m_Ctx, d, nullptr, false, angle.Get(), T::DataType_Float, "General.Missing", m_Nowhere, b.Float(1), nullptr));
		EXPECT_EQ(Count(1323), 1u);
		// Neither a value nor a pin is given, so there is nothing to bind. It is reported, yet the
		// call returns true.
		ASSERT_TRUE(BindRendererInput(m_Ctx, d, nullptr, true, angle.Get(), T::DataType_Float, "General.Size", m_Nowhere, nullptr, nullptr));
		EXPECT_EQ(Count(325), 1u);

		// An atlas wired into a texture property: 1325, then 1329.
		SRendererProperty	texture;
		texture.m_Name = CStringId::FromId(Id("Basic.Texture"));
		texture.m_Type = 12;
		ASSERT_NE(d.m_Properties.PushBack(texture), kInvalidIndex);
		SFrontendSampler	sampler;
		sampler.m_Name = "S";
		sampler.m_Kind = T::DataType_DataImageAtlas;
		sampler.m_Key = m_File->New<CResourceDescriptor_ImageAtlas>().Get();
		// The sampler has to be in the output before the binding, which finds it there through the
		// symbol "S".
		ASSERT_NE(m_Output.m_Samplers.PushBack(std::move(sampler)), kInvalidIndex);
		BindRendererProperty(m_Ctx, d, nullptr, true, nullptr, "Basic.Texture", m_Nowhere, b.Symbol("S"), nullptr);
		// Collects the two codes in the order they were reported; counting each alone would not
		// show which came first.
		std::vector<u32>	codes;
		for (const SCompilerMessage &m : m_AST.Messages())
			if (m.m_Code == 1325 || m.m_Code == 1329)
				codes.push_back(m.m_Code);
		EXPECT_EQ(codes, (std::vector<u32>{ 1325, 1329 }));
		EXPECT_EQ(Texts(1325), std::vector<std::string>{ "the property \"Basic.Texture\" has an empty texture path" });
	}

	// A visibility input also reads whether rendering is on, through the
	// built-in "effect" namespace; without it nothing is bound.
	TEST_F(CRendererCompile, VisibilityInputs)
	{
		CRendererBillboard	d;
		TRefPtr<CExport>	visibility = m_File->New<CExport>();
		visibility->m_InputType = CExport::InputType_Link;
		visibility->m_Semantic = CExport::Semantic_Visibility;
		const SEmitBuilder	b(m_Ctx, m_Nowhere);
		// An environment with nothing registered, so the "effect" namespace cannot be found. It is
		// a local, and the context goes back to the fixture's environment before it is destroyed.
		SCompilerEnvironment	bare;
		m_Ctx.m_Environment = &bare;
		EXPECT_FALSE(BindRendererInput(m_Ctx, d, nullptr, true, visibility.Get(), T::DataType_Int, "General.Enabled", m_Nowhere, b.Int(1), nullptr));
		EXPECT_EQ(d.m_ParticleInputs[2].m_StreamNameId, 0u);
		m_Ctx.m_Environment = &m_Env;
		// With the namespace registered, the call that failed above has to succeed with the same
		// arguments.
		ASSERT_NE(m_Env.m_RootRegistry->FindOrCreateNamespace(CStringId("effect"), CStringId("effect"), nullptr), nullptr);
		ASSERT_TRUE(BindRendererInput(m_Ctx, d, nullptr, true, visibility.Get(), T::DataType_Int, "General.Enabled", m_Nowhere, b.Int(1), nullptr));
		// No prefix is set, so the field's name starts with the bare underscore.
		const CCompilerASTNode	*stored = StoredValue("_General.Enabled");
		ASSERT_NE(stored, nullptr);
		ASSERT_EQ(stored->SubClass(), CCompilerASTNodeOperator::ASTNodeGUID());
		const CCompilerASTNodeOperator	*both = static_cast<const CCompilerASTNodeOperator*>(stored);
		EXPECT_EQ(both->Op(), u32(EmitOp_And));
		// The integer input is first compared for "not equal", which makes it a bool that can be
		// joined with isRenderingEnabled. The expected shape is (value != ...) and
		// isRenderingEnabled.
		EXPECT_EQ(static_cast<const CCompilerASTNodeOperator*>(both->Operand(0))->Op(), u32(EmitOp_Ne));
		EXPECT_EQ(static_cast<const CCompilerASTNodeSymbolName*>(both->Operand(1))->Name(), CStringView("isRenderingEnabled"));
		EXPECT_EQ(both->Location().m_Trailing[LocationWord_Stage], 2u);
		// Off in the build options: the value as it is.
		m_Options.m_FxVisibility = false;
		// A new prefix gives this store a name of its own. StoredValue returns the first match, so
		// with the old name it would find the combined value from above.
		m_Ctx.m_NodePrefix = "q";
		ASSERT_TRUE(BindRendererInput(m_Ctx, d, nullptr, true, visibility.Get(), T::DataType_Int, "General.Enabled", m_Nowhere, b.Int(1), nullptr));
		EXPECT_NE(StoredValue("q_General.Enabled")->SubClass(), CCompilerASTNodeOperator::ASTNodeGUID());
	}

	// A pin's stored value goes through the property's own rule: a bool sets
	// its first byte only.
	TEST_F(CRendererCompile, StoredPinValuesThroughThePropertyRule)
	{
		CRendererBillboard	d;
		SRendererProperty	p;
		p.m_Name = CStringId::FromId(Id("P"));
		p.m_Type = 1;
		ASSERT_NE(d.m_Properties.PushBack(p), kInvalidIndex);
		// A bare node that serves only as the owner of one pin; it is never emitted.
		PParticleNode	holder = m_File->NewNode(m_Graph.Get(), { { "P", T::DataType_Bool } }, {});
		TRefPtr<CExport>	e = m_File->New<CExport>();
		e->m_ExportedType = T::DataType_Bool;
		holder->InputPin(0)->SetBoundExport(e.Get());
		// Sets all four components, while only the first may reach the property. The bytes after
		// it must stay zero.
		holder->InputPin(0)->m_ValueB = CBool4(true);
		BindRendererProperty(m_Ctx, d, nullptr, true, nullptr, "P", m_Nowhere, nullptr, holder->InputPin(0));
		const u8	*bytes = reinterpret_cast<const u8*>(d.m_Properties[0].m_Value);
		EXPECT_EQ(bytes[0], 1u);
		for (u32 i = 1; i < 16; ++i)
			EXPECT_EQ(bytes[i], 0u) << i;
		// Locals are destroyed in reverse order, so the export goes before the node. Clearing the
		// link keeps the pin from pointing at it.
		holder->InputPin(0)->SetBoundExport(nullptr);
	}

	TEST_F(CRendererCompile, EmptyAssetPaths)
	{
		// An empty path warns 1331, except for atlases.
		for (u32 type : { 12u, 13u, 14u })
		{
			m_AST.CCompilerMessageStream::Clear();
			// A new description for each type, so a property of an earlier round cannot be found
			// under the same name "P".
			CRendererBillboard	d;
			SRendererProperty	p;
			p.m_Name = CStringId::FromId(Id("P"));
			p.m_Type = type;
			ASSERT_NE(d.m_Properties.PushBack(p), kInvalidIndex);
			PParticleNode	holder = m_File->NewNode(m_Graph.Get(), { { "P", T::DataType_DataImage } }, {});
			// Nothing is wired and the pin has no path set, so the binding falls back to the pin's
			// own, empty value.
			BindRendererProperty(m_Ctx, d, nullptr, true, nullptr, "P", m_Nowhere, nullptr, holder->InputPin(0));
			// Types 12 and 14 warn once each, while 13, the atlas, must stay silent.
			EXPECT_EQ(Count(1331), type == 13 ? 0u : 1u) << type;
		}
	}

	// One layer with a triggered event and its payload, a spatial insertion
	// and a query, and a billboard: the output holds the event's payload
	// list, the spatial layer with its payload, and the bound description.
	TEST_F(CRendererCompile, LayerOutputOfEventsSpatialLayersAndRenderers)
	{
		CMaterialFile	material;
		material.AddFeature("GeometryBillboard", true, false, {});
		material.AddFeature("Basic", true, false, { { "General.Size", T::DataType_Float, kLink } });
		// Makes a node that is not in the emitted list and binds its output to a default constant
		// beforehand, so that listed nodes can read it as already computed. It returns a value, so
		// it uses EXPECT: an ASSERT needs a function that returns nothing.
		auto	source = [&](T::EDataType type)
		{
			PParticleNode	n = m_File->NewNode(m_Graph.Get(), {}, { { "o", type } });
			EXPECT_TRUE(m_Ctx.BindOutputPin(n->OutputPin(0), MakeDefaultConstant(&m_AST, SCompilerLocation(), DataTypeInfo(type))));
			return n;
		};
		PParticleNode	value = source(T::DataType_Float);
		PParticleNode	position = source(T::DataType_Float3);
		TRefPtr<CParticleNodeEventTrigger>	trigger = CParticleNodeEventTrigger::CreateInGraph(m_Graph.Get());
		TRefPtr<CParticleNodeEventPayloadAppend>	append = CParticleNodeEventPayloadAppend::CreateInGraph(m_Graph.Get());
		append->m_PayloadName = "Heat";
		append->m_PayloadType = T::DataType_Float;
		ASSERT_TRUE(Connect(trigger.Get(), 0, append.Get(), 0));
		ASSERT_TRUE(Connect(value.Get(), 0, append.Get(), 1));
		// Stands for the end of the event chain. It is not emitted either; its input pin is used
		// below to get at the chain of payloads.
		PParticleNode	sink = m_File->NewNode(m_Graph.Get(), { { "Out", T::DataType_Event } }, {});
		ASSERT_TRUE(Connect(append.Get(), 0, sink.Get(), 0));

		TRefPtr<CParticleNodeSpatialLayer>	layer = CParticleNodeSpatialLayer::CreateInGraph(m_Graph.Get());
		layer->m_SelfName = "Grid";
		layer->m_Global = true;
		TRefPtr<CParticleNodeSpatialPayloadAppend>	spatialAppend = CParticleNodeSpatialPayloadAppend::CreateInGraph(m_Graph.Get());
		spatialAppend->m_PayloadName = "Mass";
		spatialAppend->m_PayloadType = T::DataType_Float;
		ASSERT_TRUE(Connect(value.Get(), 0, spatialAppend.Get(), 1));
		TRefPtr<CParticleNodeSpatialInsert>	insert = CParticleNodeSpatialInsert::CreateInGraph(m_Graph.Get());
		ASSERT_TRUE(Connect(layer.Get(), 0, insert.Get(), 0));
		ASSERT_TRUE(Connect(spatialAppend.Get(), 0, insert.Get(), 1));
		ASSERT_TRUE(Connect(position.Get(), 0, insert.Get(), 2));
		TRefPtr<CParticleNodeSpatialQuery>	query = CParticleNodeSpatialQuery::CreateInGraph(m_Graph.Get());
		query->m_QueryType = CParticleNodeSpatialQuery::Query_Max;
		query->m_PayloadName = "Mass";
		// The pins depend on the query type and the payload name, so they are refreshed after both
		// are set and before any is wired.
		query->_RefreshQueryPins();
		ASSERT_TRUE(Connect(layer.Get(), 0, query.Get(), 0));
		ASSERT_TRUE(Connect(position.Get(), 0, query.Get(), 1));
		// The radius pin is looked up by name, as its position depends on the pins the refresh
		// created.
		ASSERT_TRUE(Connect(value.Get(), 0, query.Get(), query->FindInputPinIndex(CStringView("Radius"))));

		PParticleNodeRendererBillboard	renderer = NewRenderer(material.Path());
		ASSERT_TRUE(Connect(value.Get(), 0, renderer.Get(), renderer->FindInputPinIndex(CStringView("General.Size"))));

		// Producers stand before their users. The position also ends up in the field names: the
		// renderer is number 6, which with the prefix "n" gives "n6__General.Size".
		const CParticleNode	*nodes[] = { trigger.Get(), append.Get(), layer.Get(), spatialAppend.Get(), insert.Get(), query.Get(), renderer.Get() };
		ASSERT_TRUE(_EmitASTNodesInScope(m_Ctx, TMemoryView<const CParticleNode*>(nodes, QW_ARRAY_COUNT(nodes)), CString("n")));
		u32	counter = 0;
		// The chain can be taken only after the emission has built it. The index it gives is what
		// the kick needs, and kInvalidIndex would mean that nothing reached the sink.
		const u32	head = DetachIncomingChain(m_Ctx, sink->InputPin(0));
		ASSERT_NE(head, kInvalidIndex);
		ASSERT_TRUE(EmitEventKick(m_Ctx, m_Output, *m_Registry, CString("Out"), head, 0, SCompilerLocation(), counter));
		// Runs after the emission, when the insertion and the query have both been emitted.
		ASSERT_TRUE(BindSpatialLayers(m_Ctx, m_Output, m_Root));
		for (const SCompilerMessage &m : m_AST.Messages())
			EXPECT_GE(m.m_Code, 2000u) << m.m_Code << ": " << m.m_Text.Str();

		ASSERT_EQ(m_Output.m_Events.Count(), 1u);
		ASSERT_EQ(m_Output.m_Events[0].m_Payload.Count(), 1u);
		// The payload is found under the name set on the append node, which shows that the chain
		// kept its element on the way to the output.
		EXPECT_EQ(m_Output.m_Events[0].m_Payload.m_Elements[0].m_NameId, CStringId("Heat"));
		ASSERT_EQ(m_Output.m_SpatialLayers.Count(), 1u);
		ASSERT_EQ(m_Output.m_SpatialLayers[0].m_Payload.Count(), 1u);
		EXPECT_EQ(m_Output.m_SpatialLayers[0].m_Payload.m_Elements[0].m_NameId, CStringId("Mass"));
		ASSERT_EQ(m_Output.m_Renderers.Count(), 1u);
		EXPECT_EQ(m_Output.m_Renderers.m_Billboards[0].m_ParticleInputs[1].m_StreamNameId, Id("n6__General.Size"));
	}
}
