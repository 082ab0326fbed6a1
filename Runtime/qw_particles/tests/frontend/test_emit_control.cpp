// Emission of the control, debug and script nodes: the statements they add
// to the scope and the values bound to their outputs.
#include "emit_nodes_fixture.h"

#include "ps_nodegraph_annotation.h"
#include "ps_nodegraph_nodes_compiler.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_static_nodes.h"

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Each test here adds nodes, connects pins, runs Emit() and then reads the scope, the output
	// bindings or the messages. This class adds the helpers for that: one to list the emitted
	// effects without the locals around them, and two to build the bool constants and script nodes
	// the tests feed in.
	class CEmitControl : public CEmitNodes
	{
	protected:
		// The statements that are not local declarations, printed.
		std::vector<std::string>	Statements() const
		{
			std::vector<std::string>	v;
			for (u32 i = 0; i < m_Scope->StatementCount(); ++i)
			{
				const CCompilerASTNode	*s = m_Scope->Statement(i);
				// Local declarations are told apart by their sub-class id and dropped, so an
				// expected list holds just assignments and calls, in scope order. Null entries are
				// skipped before the sub-class is read.
				if (s != nullptr && s->SubClass() != CCompilerASTNodeLocalConstruction::ASTNodeGUID())
					v.push_back(Print(s));
			}
			return v;
		}
		// Only the first component carries the value, as the constant is a scalar bool. A failed
		// Add comes back as null, so callers have to check it or let Connect go through it.
		PParticleNodeConstant	Bool(bool value)
		{
			PParticleNodeConstant	k = Add<CParticleNodeConstant>(u32(Nodegraph::DataType_Bool));
			if (k != nullptr)
				k->m_ValueB = CBool4(value, false, false, false);
			return k;
		}
		// Pins are added in list order, so a position in `in` or `out` is the pin index later
		// given to Connect, Bound or OutputPin. A name may stand in both lists; it is then one
		// script variable that is read and written.
		TRefPtr<CParticleNodeScript>	Script(const char *text, std::initializer_list<std::pair<const char*, Nodegraph::EDataType>> in,
											   std::initializer_list<std::pair<const char*, Nodegraph::EDataType>> out)
		{
			TRefPtr<CParticleNodeScript>	node = Add<CParticleNodeScript>();
			if (node == nullptr)
				return node;
			// EXPECT is used because a failing ASSERT returns without a value, which a function
			// returning a node can't do. A pin that can't be added is still recorded as a failure.
			for (const auto &p : in)
				EXPECT_NE(node->AddInputPin(CStringView(p.first), p.second, true), kInvalidIndex);
			for (const auto &p : out)
				EXPECT_NE(node->AddOutputPin(CStringView(p.first), p.second, true), kInvalidIndex);
			node->m_Expression = CStringUnicode::FromUTF8(text);
			return node;
		}
	};

	TEST_F(CEmitControl, SetLifeStoresTheInverseLifeAndWarnsOnASecondOne)
	{
		PParticleNodeConstant			life = Float(2.0f);
		TRefPtr<CParticleNodeSetLife>	first = Add<CParticleNodeSetLife>();
		TRefPtr<CParticleNodeSetLife>	second = Add<CParticleNodeSetLife>();
		ASSERT_TRUE(first != nullptr && second != nullptr);
		ASSERT_TRUE(Connect(life.Get(), 0, first.Get(), 0));
		// Switching the check off removes the kill statement, so the expected list has a self.kill
		// after the first assignment and none after the second. The first node keeps its default,
		// which emits it: an infinite life gives an inverse of 0, and such a particle is killed
		// once the effect stops running.
		second->m_InfiniteLifeCheck = false;
		ASSERT_TRUE(Emit());
		const std::vector<std::string>	expected =
		{
			"(self.invLife = rcp(max(2, 0)))",
			"self.kill((!effect.isRunning() && (self.invLife == 0)))",
			"(self.invLife = rcp(max(none, 0)))",		// an unset life reads the default
		};
		EXPECT_EQ(Statements(), expected);
		// Two nodes give one warning: the first finds the flag unset and sets it, and the second
		// finds it set.
		EXPECT_EQ(Count(1347), 1u);
		EXPECT_EQ(Text(1347), "graph has multiple 'SetLife' nodes (Undefined behavior)");
		EXPECT_TRUE(m_Ctx.m_HasSetLife);
	}

	TEST_F(CEmitControl, SetLifeOfATemplateCountsForTheLayer)
	{
		// A template scope starts from the layer's flag and hands it back.
		m_Ctx.m_HasSetLife = true;
		// A single node is enough to warn here, because the flag was already set before the walk.
		Add<CParticleNodeSetLife>();
		ASSERT_TRUE(Emit());
		EXPECT_EQ(Count(1347), 1u);
	}

	// Each case runs in the same scope and expects the emitted call to carry either the given id
	// or 0. The ids sit at the edges: 1999 is one below the info range, 2999 is its top, 999 is
	// still accepted and 1000 is one above the assert range. An id of 0 lies outside the info
	// range too, yet passes without a warning.
	TEST_F(CEmitControl, DebugChecksKeepTheirIdsInRangeOrUseZero)
	{
		typedef IParticleScene	S;
		// A null m_Warning means that the case must leave no 1391 message.
		struct SCase { S::EDebugCheck m_Type; u32 m_Id; const char *m_Expected; const char *m_Warning; };
		const SCase	cases[] =
		{
			{ S::DebugCheck_Warning, 2500, "debug.warning(true, 0)",
			  "'debug.warning' node: Invalid messageID '2500': Should be in the '1000 - 1999' range ('1900 - 1999' for user message IDs)" },
			{ S::DebugCheck_Info, 0, "debug.info(true, 0)", nullptr },
			{ S::DebugCheck_Info, 2999, "debug.info(true, 2999)", nullptr },
			{ S::DebugCheck_Info, 1999, "debug.info(true, 0)",
			  "'debug.info' node: Invalid messageID '1999': Should be in the '2000 - 2999' range ('2900 - 2999' for user message IDs)" },
			{ S::DebugCheck_Error, 999, "debug.error(true, 999)", nullptr },
			{ S::DebugCheck_Assert, 1000, "debug.assert(true, 0)",
			  "'debug.assert' node: Invalid messageID '1000': Should be in the '1 - 999' range ('900 - 999' for user message IDs)" },
		};
		for (const SCase &c : cases)
		{
			// Messages and nodes of the previous case are dropped, so that the warning count
			// starts at zero and old checks are not emitted again. The scope is not cleared and
			// keeps growing over the cases.
			m_AST.CCompilerMessageStream::Clear();
			m_Nodes.clear();
			// The count is taken before the walk because the last statement is compared below.
			// Without proof of growth, a case that emitted nothing would be compared with the
			// statement of the case before it.
			const u32	before = m_Scope->StatementCount();
			PParticleNodeConstant			condition = Bool(true);
			TRefPtr<CParticleNodeDebugCheck>	check = Add<CParticleNodeDebugCheck>(c.m_Type);
			ASSERT_NE(check, nullptr);
			check->m_CustomMessageID = c.m_Id;
			ASSERT_TRUE(Connect(condition.Get(), 0, check.Get(), 0));
			ASSERT_TRUE(Emit());
			ASSERT_GT(m_Scope->StatementCount(), before);
			EXPECT_EQ(Print(m_Scope->Statement(m_Scope->StatementCount() - 1)), c.m_Expected);
			EXPECT_EQ(Count(1391), c.m_Warning != nullptr ? 1u : 0u) << c.m_Expected;
			if (c.m_Warning != nullptr)
			{
				EXPECT_EQ(Text(1391), c.m_Warning);
			}
		}
	}

	TEST_F(CEmitControl, DebugCheckOfANonBoolInputFailsTheWalk)
	{
		TRefPtr<CParticleNodeDebugCheck>	check = Add<CParticleNodeDebugCheck>(IParticleScene::DebugCheck_Info);
		ASSERT_NE(check, nullptr);
		// The pin is retyped after construction and left unconnected, so the failure comes from
		// the pin's own type and not from a bad link.
		check->InputPin(0)->m_Type = Nodegraph::DataType_Float;
		EXPECT_FALSE(Emit());
	}

	TEST_F(CEmitControl, MarkersWrapALocalOfTheirInput)
	{
		PParticleNodeConstant	x = Float(4.0f);
		TRefPtr<CParticleNodeDiscretizationPoint>	discretize = Add<CParticleNodeDiscretizationPoint>();
		TRefPtr<CParticleNodeEvaluateAtSpawn>		spawn = Add<CParticleNodeEvaluateAtSpawn>();
		TRefPtr<CParticleNodeDisableOptimizations>	barrier = Add<CParticleNodeDisableOptimizations>();
		TRefPtr<CParticleNodeCompilerIntrospection>	query = Add<CParticleNodeCompilerIntrospection>();
		TRefPtr<CParticleNodeAssign>				assign = Add<CParticleNodeAssign>();
		// The false argument is what Variant() reports as 0 below; the next test passes true and
		// gets 1.
		TRefPtr<CParticleNodePartialDerivative>		derive = Add<CParticleNodePartialDerivative>(u32(CParticleNodePartialDerivative::Base_TimeDiscretized), false);
		TRefPtr<CParticleNodeIntegrate>				integrate = Add<CParticleNodeIntegrate>(u32(CParticleNodeIntegrate::Base_TimeDiscretized));
		// The element type is spelled out because the pointers have different node types, from
		// which a plain braced list could not deduce a common one.
		for (CParticleNode *n : std::initializer_list<CParticleNode*>{ discretize.Get(), spawn.Get(), barrier.Get(), query.Get(), assign.Get(), derive.Get(), integrate.Get() })
		{
			ASSERT_NE(n, nullptr);
			ASSERT_TRUE(Connect(x.Get(), 0, n, 0));
		}
		// Assign and integrate take a second input. Assign turns its two into a select with a true
		// condition, and integrate adds its second to the integral.
		ASSERT_TRUE(Connect(x.Get(), 0, assign.Get(), 1));
		ASSERT_TRUE(Connect(x.Get(), 0, integrate.Get(), 1));
		query->m_Opcode = 82;
		query->m_MathFunc1 = 5;
		ASSERT_TRUE(Emit());
		EXPECT_EQ(Bound(discretize.Get()), "CCompilerASTNodeDiscretizationPoint(4)");
		EXPECT_EQ(Bound(spawn.Get()), "CCompilerASTNodeDuplicateAtSpawn(4)");
		EXPECT_EQ(Bound(barrier.Get()), "CCompilerASTNodeDisableOptimizations(4)");
		// The opcode fills the low eight bits and the function setting is stored plus one from bit
		// 8 up: 5 becomes 6, so the value is 82 + 6 * 256 = 1618.
		EXPECT_EQ(Bound(query.Get()), "introspect<" + std::to_string(82u | (6u << 8)) + ">(4)");
		EXPECT_EQ(Bound(assign.Get()), "select(4, 4, true)");
		EXPECT_EQ(Bound(integrate.Get()), "(CCompilerASTNodeIntegrate(4) + 4)");
		// The marker reads a local named after the node and its input.
		const CCompilerASTNodeMarker	*marker = static_cast<const CCompilerASTNodeMarker*>(LocalValue(Binding(discretize->OutputPin(0))->Name()));
		ASSERT_NE(marker, nullptr);
		// Local names start with the node's place in creation order. The constant is 0, which
		// makes the discretization node 1.
		EXPECT_EQ(Name(marker->Operand()), "1__Value_in");
		const CCompilerASTNodePartialDerivative	*d = static_cast<const CCompilerASTNodePartialDerivative*>(LocalValue(Binding(derive->OutputPin(0))->Name()));
		ASSERT_NE(d, nullptr);
		// The time-discretized base has code 2 for a derivative but code 1 for an integral, as
		// checked further down, so the two sets of codes are not interchangeable.
		EXPECT_EQ(d->Kind(), 2u);
		EXPECT_EQ(d->Variant(), 0u);
		// The output is bound to the sum, not to the integral itself, so the integral has to be
		// taken from the operator's first operand.
		const CCompilerASTNodeIntegrate	*i = static_cast<const CCompilerASTNodeIntegrate*>(
			static_cast<const CCompilerASTNodeOperator*>(LocalValue(Binding(integrate->OutputPin(0))->Name()))->Operand(0));
		EXPECT_EQ(i->Kind(), 1u);
	}

	TEST_F(CEmitControl, DerivativeBasesMapToTheirCodes)
	{
		// Each pair is the base set on the node and the code expected in the tree.
		const u32	bases[][2] = { { 0, 0 }, { 1, 1 }, { 2, 2 }, { 7, 1 } };		// an unknown base derives over time
		std::vector<TRefPtr<CParticleNodePartialDerivative>>	nodes;
		for (const auto &b : bases)
		{
			nodes.push_back(Add<CParticleNodePartialDerivative>(0u, true));
			ASSERT_NE(nodes.back(), nullptr);
			// The base is written to the field after construction, which lets a value such as 7
			// reach emission directly.
			nodes.back()->m_Base = b[0];
		}
		ASSERT_TRUE(Emit());
		for (size_t i = 0; i < nodes.size(); ++i)
		{
			const CCompilerASTNodePartialDerivative	*d = static_cast<const CCompilerASTNodePartialDerivative*>(LocalValue(Binding(nodes[i]->OutputPin(0))->Name()));
			ASSERT_NE(d, nullptr);
			EXPECT_EQ(d->Kind(), bases[i][1]) << bases[i][0];
			EXPECT_EQ(d->Variant(), 1u);
		}
	}

	// Emission must not pick a branch: each node becomes a tree node that keeps the test and its
	// values for later. A stage test is mode 0 with its stage in the first value; a frequency test
	// is mode 1 with its frequency in the second. The selector comes from the comparison field
	// that belongs to the test in use.
	TEST_F(CEmitControl, StaticSwitchesLeaveTheChoiceToTheCompiler)
	{
		PParticleNodeConstant	x = Float(1.0f);
		TRefPtr<CParticleNodeStaticTest>	stage = Add<CParticleNodeStaticTest>();
		TRefPtr<CParticleNodeStaticTest>	frequency = Add<CParticleNodeStaticTest>();
		TRefPtr<CParticleNodeStaticBuildTagIf>	tags = Add<CParticleNodeStaticBuildTagIf>();
		TRefPtr<CParticleNodeStaticTypeIf>	typed = Add<CParticleNodeStaticTypeIf>();
		ASSERT_TRUE(stage != nullptr && frequency != nullptr && tags != nullptr && typed != nullptr);
		// m_Test keeps its default here, which the mode of 0 below shows to be the stage test.
		stage->m_TestExecStage = 3;
		stage->m_CompareOp = CParticleNodeStaticTest::CompareOp_Lower;
		frequency->m_Test = CParticleNodeStaticTest::Test_ExecFrequency;
		frequency->m_TestExecFrequency = 4;
		frequency->m_CompareOpFrequency = CParticleNodeStaticTest::CompareOp_Greater;
		ASSERT_NE(tags->m_Versions.PushBack(CString("mobile")), kInvalidIndex);
		for (CParticleNode *n : std::initializer_list<CParticleNode*>{ stage.Get(), frequency.Get(), tags.Get(), typed.Get() })
			ASSERT_TRUE(Connect(x.Get(), 0, n, 0));
		ASSERT_TRUE(Emit());
		const CCompilerASTNodeStaticTest	*s = static_cast<const CCompilerASTNodeStaticTest*>(LocalValue(Binding(stage->OutputPin(0))->Name()));
		const CCompilerASTNodeStaticTest	*f = static_cast<const CCompilerASTNodeStaticTest*>(LocalValue(Binding(frequency->OutputPin(0))->Name()));
		ASSERT_TRUE(s != nullptr && f != nullptr);
		// The static_cast above checks nothing at run time, so this comparison is what shows that
		// the local really holds a static test.
		EXPECT_EQ(s->SubClass(), CCompilerASTNodeStaticTest::ASTNodeGUID());
		EXPECT_EQ(s->Mode(), 0u);
		EXPECT_EQ(s->FirstValue(), 3u);
		EXPECT_EQ(s->Selector(), u32(CParticleNodeStaticTest::CompareOp_Lower));
		EXPECT_EQ(f->Mode(), 1u);
		EXPECT_EQ(f->SecondValue(), 4u);
		EXPECT_EQ(f->Selector(), u32(CParticleNodeStaticTest::CompareOp_Greater));
		EXPECT_EQ(LocalValue(Binding(tags->OutputPin(0))->Name())->SubClass(), CCompilerASTNodeVersion::ASTNodeGUID());
		EXPECT_EQ(LocalValue(Binding(typed->OutputPin(0))->Name())->SubClass(), CCompilerASTNodeExprTypeSwitch::ASTNodeGUID());

		// A test of neither kind stops the walk.
		m_Nodes.clear();
		TRefPtr<CParticleNodeStaticTest>	unknown = Add<CParticleNodeStaticTest>();
		ASSERT_NE(unknown, nullptr);
		// Emit() has to return false for this value rather than fall back to one of the two known
		// tests.
		unknown->m_Test = 2;
		EXPECT_FALSE(Emit());
	}

	TEST_F(CEmitControl, ScriptVariablesAreLocalsOfTheNode)
	{
		PParticleNodeConstant	x = Float(2.0f);
		PParticleNodeConstant	z = Float(3.0f);
		// The order in the script matters: with x = 2 and z = 3, y takes 2 * 3 = 6 before x
		// becomes 3. The x output must give the changed value.
		TRefPtr<CParticleNodeScript>	script = Script("y = x * z;\nx = x + 1;",
			{ { "x", Nodegraph::DataType_Float }, { "z", Nodegraph::DataType_Float } },
			{ { "x", Nodegraph::DataType_Float }, { "y", Nodegraph::DataType_Auto } });
		ASSERT_NE(script, nullptr);
		ASSERT_TRUE(Connect(x.Get(), 0, script.Get(), 0));
		ASSERT_TRUE(Connect(z.Get(), 0, script.Get(), 1));
		ASSERT_TRUE(Emit());
		EXPECT_EQ(m_AST.Count(), 0u);
		// x is read and written through one local; y is declared, without a value, before the body.
		const std::vector<std::string>	declared = Declared();
		ASSERT_GE(declared.size(), 6u);
		// Only the end of the list is compared, since earlier entries also include what the two
		// constants declare. Each input shows up as an i_ local followed by the local of the
		// script variable, and the last entry is the body, a statement without a name.
		const std::vector<std::string>	tail(declared.end() - 6, declared.end());
		const std::vector<std::string>	expected = { "i_2__x", "2__x", "<statement>", "i_2__z", "2__z", "<statement>" };
		EXPECT_EQ(tail, expected);
		EXPECT_EQ(BoundName(script->OutputPin(0)), "2__x");
		EXPECT_EQ(BoundName(script->OutputPin(1)), "2__y");
		// With inlining on, Print shows a local's value in place of its name. It is turned off so
		// that the text shows which variables the body reads and writes.
		m_InlineLocals = false;
		EXPECT_EQ(Print(m_Scope->Statement(m_Scope->StatementCount() - 1)), "CCompilerASTNodeScope((2__y = (2__x * 2__z)), (2__x = (2__x + 1)))");
		// The body is located at the script node.
		EXPECT_EQ(m_Scope->Statement(m_Scope->StatementCount() - 1)->Location().FirstOrigin(), u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(script.Get()))));
	}

	TEST_F(CEmitControl, EmptyScriptStillBindsItsOutputs)
	{
		TRefPtr<CParticleNodeScript>	script = Script("", { { "a", Nodegraph::DataType_Int } },
			{ { "a", Nodegraph::DataType_Int }, { "b", Nodegraph::DataType_Float2 }, { "c", Nodegraph::DataType_Auto } });
		ASSERT_NE(script, nullptr);
		// The input is not connected, so the value stored on the pin is used. It passes through
		// the shared variable a and comes out as 7.
		script->InputPin(0)->m_ValueI = CInt4(7, 0, 0, 0);
		ASSERT_TRUE(Emit());
		EXPECT_EQ(Bound(script.Get(), 0), "7");
		EXPECT_EQ(Bound(script.Get(), 1), "CCompilerASTNodeTypeConverter(none)");		// the default converted to float2
		// Never named by the script: its local takes the default before the output reads it.
		EXPECT_EQ(Bound(script.Get(), 2), "0__c");
		// With an empty body nothing follows the default given to c, so that assignment is the
		// last statement in the scope.
		EXPECT_EQ(Print(m_Scope->Statement(m_Scope->StatementCount() - 1)), "(0__c = none)");
		EXPECT_EQ(m_AST.Count(), 0u);
	}

	TEST_F(CEmitControl, ScriptParseErrorsNameTheNode)
	{
		// The error is the missing right-hand side; the closed comment in front must not stop the
		// parser from getting that far.
		TRefPtr<CParticleNodeScript>	script = Script("/* closed */ y = ;", {}, { { "y", Nodegraph::DataType_Float } });
		ASSERT_NE(script, nullptr);
		// A parse error doesn't fail the walk. It shows up only in the message stream, and the
		// output still gets a binding, so nodes that read it can be emitted.
		ASSERT_TRUE(Emit());
		ASSERT_TRUE(m_AST.HasErrors());
		const SCompilerMessage	&m = m_AST[m_AST.Count() - 1];
		ASSERT_GE(m.m_Location.m_Origins.Count(), 1u);
		EXPECT_EQ(m.m_Location.m_Origins[m.m_Location.m_Origins.Count() - 1], u64(reinterpret_cast<uintptr_t>(script.Get() == nullptr ? nullptr : static_cast<const CParticleNode*>(script.Get()))));
		EXPECT_NE(BoundName(script->OutputPin(0)), "<none>");

		// With a stream of its own, the context receives the parse messages and
		// the syntax-tree context keeps only what it held before.
		m_AST.CCompilerMessageStream::Clear();
		m_AST.WarningAt(1999, SCompilerLocation(), "earlier");
		// This stream lives on the stack while the context points to it, so the pointer has to be
		// put back before the test ends.
		CCompilerMessageStream	layer;
		m_Ctx.m_Messages = &layer;
		m_Nodes.clear();
		// The returned pointer is dropped; the node is reached through m_Nodes.back() below.
		Script("y = ;", {}, { { "y", Nodegraph::DataType_Float } });
		ASSERT_TRUE(Emit());
		ASSERT_EQ(m_AST.Count(), 1u);
		// The earlier warning must be the only entry left: parse errors may neither stay in the
		// syntax-tree context nor remove what was there.
		EXPECT_EQ(m_AST[0].m_Code, 1999u);
		EXPECT_FALSE(m_AST.HasErrors());
		ASSERT_GE(layer.Count(), 1u);
		EXPECT_TRUE(layer.HasErrors());
		EXPECT_EQ(layer[0].m_Location.m_Origins[layer[0].m_Location.m_Origins.Count() - 1], u64(reinterpret_cast<uintptr_t>(static_cast<const CParticleNode*>(m_Nodes.back()))));
		// The next check reads errors from m_AST, so messages have to flow there again.
		m_Ctx.m_Messages = &m_AST;

		// An unclosed comment reaches the parser, which reports it.
		m_AST.CCompilerMessageStream::Clear();
		m_Nodes.clear();
		// The statement before the comment is valid, so an error can come only from the comment.
		Script("y = 1; /* open", {}, { { "y", Nodegraph::DataType_Float } });
		ASSERT_TRUE(Emit());
		EXPECT_TRUE(m_AST.HasErrors());
	}
}

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Emission alone leaves types unresolved, so this test runs type propagation over the emitted
	// tree. The script covers a local of its own, an unconnected input z, and two outputs, w and
	// q, that the text never names.
	TEST_F(CEmitControl, ScriptsAndMarkersType)
	{
		PParticleNodeConstant	x = Float(2.0f);
		TRefPtr<CParticleNodeScript>	script = Script("float t = x * 2;\ny = t + z;\nx = -x;",
			{ { "x", Nodegraph::DataType_Float }, { "z", Nodegraph::DataType_Float } },
			{ { "x", Nodegraph::DataType_Float }, { "y", Nodegraph::DataType_Auto }, { "w", Nodegraph::DataType_Auto }, { "q", Nodegraph::DataType_Int2 } });
		ASSERT_NE(script, nullptr);
		ASSERT_TRUE(Connect(x.Get(), 0, script.Get(), 0));
		TRefPtr<CParticleNodeDiscretizationPoint>	marker = Add<CParticleNodeDiscretizationPoint>();
		// Output 1 is y, declared as auto. The marker reads it, so its type has to be worked out
		// from t + z.
		ASSERT_TRUE(Connect(script.Get(), 1, marker.Get(), 0));
		ASSERT_TRUE(Emit());
		m_AST.SetRoot(m_Scope);
		EXPECT_TRUE(m_AST.PropagateTypes(m_Env.m_RootRegistry, CCompilerSymbolRegistry::Create()));
		// Any message fails the test, warnings included, and is printed with its code.
		for (const SCompilerMessage &m : m_AST.Messages())
			ADD_FAILURE() << m.m_Code << ": " << m.m_Text.Str();
	}
}

#include "ps_nodegraph_nodes_math_functions.h"
#include "ps_nodegraph_nodes_transform.h"
#include "ps_nodegraph_frontend_stats.h"

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// The script built-ins the emitted calls name, declared as the built-in
	// declarations give them.
	class CEmitBuiltinCalls : public CEmitControl
	{
	protected:
		// Turns a base type into the id that the type library uses, which is the form symbols and
		// parameters store.
		u32		Ty(s32 base) const { return m_Env.m_TypeLibrary->TypeIdOfValueType(base); }
		// Every parameter takes per-particle values.
		void	Function(const PCompilerSymbolRegistry &registry, const char *name, u32 result, std::initializer_list<s32> params)
		{
			SCompilerSymbol	symbol;
			symbol.m_Name = CStringId(name);
			symbol.m_Kind = SCompilerSymbol::Kind_Function;
			SCompilerFunctionDecl	*decl = registry->AddFunctionOverload(symbol);
			// A failing ASSERT leaves only this function. SetUp goes on with the other
			// declarations, and the test is still marked as failed.
			ASSERT_NE(decl, nullptr);
			// The result is already a type id, while parameters are given as base types and
			// converted below. This lets callers pass kVoidTypeId, which does not go through Ty.
			decl->m_ResultType = s32(result);
			for (s32 p : params)
				ASSERT_NE(decl->AddParam(s32(Ty(p)), SCompilerParamDecl::Flag_Stream), nullptr);
		}
		// Looking up before creating lets the four debug functions, declared in separate passes of
		// a loop, share one namespace.
		PCompilerSymbolRegistry	Namespace(const char *name)
		{
			return m_Env.m_RootRegistry->FindOrCreateNamespace(CStringId(name), CStringId(name), nullptr);
		}
		void	SetUp() override
		{
			// An override replaces the base SetUp, so it has to be called by hand, and first,
			// since the rest works on the environment.
			CEmitControl::SetUp();
			const PCompilerSymbolRegistry	&root = m_Env.m_RootRegistry;
			const PCompilerSymbolRegistry	self = Namespace("self");
			// invLife is declared as a symbol and not a function, because SetLife assigns to it.
			// It is a per-particle float of 4 bytes.
			SCompilerSymbol	invLife;
			invLife.m_Name = CStringId("invLife");
			invLife.m_Type = Ty(BaseType_Float);
			invLife.m_Size = 4;
			invLife.m_Frequency = u8(Compiler::Frequency_PerParticle);
			ASSERT_NE(self->AddSymbol(invLife), kInvalidIndex);
			Function(self, "kill", Compiler::kVoidTypeId, { BaseType_Bool });
			Function(Namespace("effect"), "isRunning", Ty(BaseType_Bool), {});
			// The signature matches the emitted form, such as debug.warning(true, 0): a condition,
			// then a message id.
			for (const char *kind : { "info", "warning", "error", "assert" })
				Function(Namespace("debug"), kind, Compiler::kVoidTypeId, { BaseType_Bool, BaseType_Int });
			// Only the even table entries are declared, so i = 3 reads entry 6. Each takes a
			// float3 and an int and returns a float3.
			for (u32 i = 0; i < 8; ++i)
				Function(root, Nodegraph::kTransformBuiltins[2 * i].m_Text, Ty(BaseType_Float3), { BaseType_Float3, BaseType_Int });
			// The same name goes into the root and into two namespaces, so each call has to
			// resolve in the one it names.
			Function(root, "noise", Ty(BaseType_Float), { BaseType_Float });
			Function(Namespace("fast"), "noise", Ty(BaseType_Float), { BaseType_Float });
			Function(Namespace("legacy"), "noise", Ty(BaseType_Float), { BaseType_Float });
			Function(root, "rand", Ty(BaseType_Float), { BaseType_Float, BaseType_Float });
		}
	};

	// Emits calls of many kinds in one scope and then resolves types against the declarations from
	// SetUp. A name or parameter list that differs from them shows up as a message or a failed
	// propagation.
	TEST_F(CEmitBuiltinCalls, EmittedCallsResolveAgainstTheBuiltins)
	{
		PParticleNodeConstant	x = Float(0.5f);
		// The extra arguments fill the remaining components, giving the vector (1, 2, 3).
		PParticleNodeConstant	v = Float(1.0f, Nodegraph::DataType_Float3, 2.0f, 3.0f);
		PParticleNodeConstant	yes = Bool(true);
		TRefPtr<CParticleNodeSetLife>	life = Add<CParticleNodeSetLife>();
		TRefPtr<CParticleNodeDebugCheck>	check = Add<CParticleNodeDebugCheck>(IParticleScene::DebugCheck_Warning);
		TRefPtr<CParticleNodeTransform>	xform = Add<CParticleNodeTransform>();
		TRefPtr<CParticleNodeMathFunction2>	rand = Add<CParticleNodeMathFunction2>(u32(CParticleNodeMathFunction2::Rand));
		std::vector<TRefPtr<CParticleNodeMathWaveform>>	waves;
		typedef CParticleNodeMathWaveform	W;
		// The first three waveforms have noise declarations to match. No function is registered
		// under the names of the other three, so they have to resolve without one.
		for (u32 w : { W::Noise, W::FastNoise, W::LegacyNoise, W::Triangular, W::Square, W::Saw })
			waves.push_back(Add<CParticleNodeMathWaveform>(w));
		ASSERT_TRUE(life != nullptr && check != nullptr && xform != nullptr && rand != nullptr);
		// The two spaces differ, so the node has a conversion to emit.
		xform->m_InputSpace = Nodegraph::TransformSpace_World;
		xform->m_OutputSpace = Nodegraph::TransformSpace_Local_Emitter;
		ASSERT_TRUE(Connect(x.Get(), 0, life.Get(), 0));
		ASSERT_TRUE(Connect(yes.Get(), 0, check.Get(), 0));
		ASSERT_TRUE(Connect(v.Get(), 0, xform.Get(), 0));
		ASSERT_TRUE(Connect(x.Get(), 0, rand.Get(), 0));
		ASSERT_TRUE(Connect(x.Get(), 0, rand.Get(), 1));
		for (const auto &w : waves)
			ASSERT_TRUE(w != nullptr && Connect(x.Get(), 0, w.Get(), 0));
		ASSERT_TRUE(Emit());
		m_AST.SetRoot(m_Scope);
		EXPECT_TRUE(m_AST.PropagateTypes(m_Env.m_RootRegistry, CCompilerSymbolRegistry::Create()));
		for (const SCompilerMessage &m : m_AST.Messages())
			ADD_FAILURE() << m.m_Code << ": " << m.m_Text.Str();
	}
}
