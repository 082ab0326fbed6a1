// Emission of the value and maths nodes, read back as the expressions bound
// to their outputs.
#include "emit_nodes_fixture.h"

#include "ps_nodegraph_nodes_flow.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_math_functions.h"
#include "ps_nodegraph_nodes_swizzle.h"
#include "ps_nodegraph_nodes_transform.h"
#include "ps_nodegraph_nodes_type_cast.h"
#include "ps_nodegraph_nodes_vector.h"
#include "ps_nodegraph_template_export.h"

#include "ge_coordinate_frame.h"

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef CParticleNodeArithmetic			A;
	typedef CParticleNodeMathFunction1		F1;
	typedef CParticleNodeMathFunction2		F2;
	typedef CParticleNodeMathFunction3		F3;

	// Restores the global frame a test changed.
	struct SGlobalFrameScope
	{
		// The initialiser runs before the constructor's body, so it reads the old frame before the
		// new one is set.
		ECoordinateFrame	m_Saved = CCoordinateFrame::GlobalFrame();
		explicit SGlobalFrameScope(ECoordinateFrame frame) { CCoordinateFrame::SetGlobalFrame(frame); }
		// Runs on early returns too, so an ASSERT that fails midway does not leave the changed
		// frame to the next test.
		~SGlobalFrameScope() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
	};

	// Adds numbered inputs to the node fixture. The tests build many nodes, emit them in one pass,
	// then compare the printed expression bound to each output with a table.
	class CEmitMaths : public CEmitNodes
	{
	protected:
		// Wires the constants 2, 3, 5, 7 ... into the inputs set in `wired`.
		void	Feed(CParticleNode *node, u32 wired)
		{
			// The values all differ, so a printed operand tells which pin it came from: 2 is pin
			// 0, 3 is pin 1, 7 is pin 3.
			static const float	kValues[] = { 2, 3, 5, 7, 11, 13 };
			// Stops at the table's six values; further pins stay unwired whatever the mask says.
			for (u32 i = 0; i < node->InputPinCount() && i < 6; ++i)
			{
				// Bit i stands for pin i. The mask 0x5 wires pins 0 and 2, with the constants 2
				// and 5.
				if ((wired & (1u << i)) != 0)
				{
					PParticleNodeConstant	k = Float(kValues[i]);
					ASSERT_TRUE(Connect(k.Get(), 0, node, i));
				}
			}
		}
	};

	// What a missing first operand means depends on the operator: a subtraction starts from 0, a
	// product skips it, a division or modulo becomes 0 as a whole. Later operands that are missing
	// are skipped.
	TEST_F(CEmitMaths, ArithmeticFoldsLeftToRightOverMissingOperands)
	{
		// m_Inputs is the pin count asked of the node, m_Wired the mask given to Feed, and
		// m_Expected the printed form of the bound expression.
		struct SCase { u32 m_Op; u32 m_Inputs; u32 m_Wired; const char *m_Expected; };
		const SCase	cases[] =
		{
			{ A::Op_Sub, 2, 0x0, "0" },							// nothing wired
			{ A::Op_Div, 3, 0x6, "0" },							// no dividend: the rest is ignored
			{ A::Op_Mod, 2, 0x2, "0" },
			{ A::Op_Mul, 3, 0x6, "(3 * 5)" },					// a missing first factor is no factor
			{ A::Op_Sub, 2, 0x2, "(0 - 3)" },
			{ A::Op_Add, 3, 0x5, "(2 + 5)" },					// a missing middle operand changes nothing
			{ A::Op_Add, 4, 0xF, "(((2 + 3) + 5) + 7)" },
			{ A::Op_Xor, 3, 0x7, "((2 ^ 3) ^ 5)" },
			{ A::Op_ShiftRightLogical, 2, 0x3, "(2 >>+ 3)" },
			{ A::Op_ShiftLeft, 2, 0x1, "2" },
		};
		// Filled in step with the table, so nodes[i] belongs to cases[i] when the results are
		// compared after the single emission.
		std::vector<PParticleNodeArithmetic>	nodes;
		for (const SCase &c : cases)
		{
			PParticleNodeArithmetic	node = Add<CParticleNodeArithmetic>(c.m_Op);
			ASSERT_NE(node, nullptr);
			// The pins follow the count only after Build, so Build has to come before the pin
			// count is checked and before Feed wires anything.
			node->m_InputCount = c.m_Inputs;
			ASSERT_TRUE(node->Build());
			// The whole "or" is the condition of the conditional. Operators up to Op_Div and from
			// Op_And on have as many pins as asked; those in between must have exactly two.
			ASSERT_EQ(node->InputPinCount(), c.m_Op <= A::Op_Div || c.m_Op >= A::Op_And ? c.m_Inputs : 2u);
			// Producers first: the walk reads bound values only.
			m_Nodes.pop_back();
			// Add has already put the node at the end of m_Nodes. It is taken off, its constants
			// are appended, and it goes back behind them.
			Feed(node.Get(), c.m_Wired);
			m_Nodes.push_back(node.Get());
			nodes.push_back(node);
		}
		ASSERT_TRUE(Emit());
		EXPECT_FALSE(m_AST.HasErrors());
		for (size_t i = 0; i < nodes.size(); ++i)
			EXPECT_EQ(Bound(nodes[i].Get()), cases[i].m_Expected) << "case " << i;
	}

	// In degrees, a function that takes an angle scales its input and one that returns an angle
	// scales its result: the factor stands inside sin(...) but outside atan(...). In radians, and
	// for functions without angles, no factor appears.
	TEST_F(CEmitMaths, FunctionsMapToCompilerFunctionsAndConvertAngles)
	{
		// m_Class selects the one-, two- or three-input node class. m_Unit is read for the first
		// two only. m_Inputs is both the expected pin count and the number of pins wired.
		struct SCase { u32 m_Class; u32 m_Function; s32 m_Unit; u32 m_Inputs; const char *m_Expected; };
		// Two rows need a closer look. Reflect doubles the dot product by adding it to itself, 2 -
		// 3 * (6 + 6) = -34 for these inputs. Select compares its third input with 0 to get a
		// condition.
		const SCase	cases[] =
		{
			{ 1, F1::Sin, AngleUnit_Degrees, 1, "sin((2 * 0.0174532942))" },
			{ 1, F1::FastCos, AngleUnit_Degrees, 1, "fast_cos((2 * 0.0174532942))" },
			{ 1, F1::ArcTan, AngleUnit_Degrees, 1, "(atan(2) * 57.2957764)" },
			{ 1, F1::Sin, AngleUnit_Radians, 1, "sin(2)" },
			{ 1, F1::Sqrt, AngleUnit_Degrees, 1, "sqrt(2)" },			// not an angle function
			{ 1, F1::Any, AngleUnit_Degrees, 1, "any(2)" },
			{ 1, F1::Neg, AngleUnit_Degrees, 1, "-2" },
			{ 1, F1::OneMinus, AngleUnit_Degrees, 1, "(1 - 2)" },
			{ 1, F1::BitwiseNot, AngleUnit_Degrees, 1, "~2" },
			{ 2, F2::Min, AngleUnit_Degrees, 4, "min(min(min(2, 3), 5), 7)" },
			{ 2, F2::Pow, AngleUnit_Degrees, 2, "pow(2, 3)" },
			{ 2, F2::FastPow, AngleUnit_Degrees, 2, "fast_pow(2, 3)" },
			{ 2, F2::ArcTan2, AngleUnit_Degrees, 2, "(atan2(2, 3) * 57.2957764)" },
			{ 2, F2::ArcTan2, AngleUnit_Radians, 2, "atan2(2, 3)" },
			{ 2, F2::Reflect, AngleUnit_Degrees, 2, "(2 - (3 * (dot(2, 3) + dot(2, 3))))" },
			{ 2, F2::Rand, AngleUnit_Degrees, 2, "rand(2, 3)" },
			{ 3, F3::Lerp, 0, 3, "lerp(2, 3, 5)" },
			{ 3, F3::Within, 0, 3, "within(2, 3, 5)" },
			{ 3, F3::Select, 0, 3, "select(2, 3, (5 != 0))" },
		};
		std::vector<PParticleNode>	nodes;
		for (const SCase &c : cases)
		{
			PParticleNode	node;
			if (c.m_Class == 1)
			{
				TRefPtr<F1>	f = F1::CreateInGraph(m_Graph.Get(), c.m_Function);
				f->m_AngleUnit = EAngleUnit(c.m_Unit);
				node = f;
			}
			else if (c.m_Class == 2)
			{
				TRefPtr<F2>	f = F2::CreateInGraph(m_Graph.Get(), c.m_Function);
				f->m_AngleUnit = EAngleUnit(c.m_Unit);
				// Only this class has its input count set here, so only this branch rebuilds the
				// node. Four inputs make Min nest from the left: the innermost call takes 2 and 3.
				f->m_InputCount = c.m_Inputs;
				ASSERT_TRUE(f->Build());
				node = f;
			}
			else
				node = F3::CreateInGraph(m_Graph.Get(), c.m_Function);
			ASSERT_NE(node, nullptr);
			ASSERT_EQ(node->InputPinCount(), c.m_Inputs) << c.m_Expected;
			// Sets the low m_Inputs bits: four inputs give (1 << 4) - 1 = 15, so pins 0 to 3 are
			// wired.
			Feed(node.Get(), (1u << c.m_Inputs) - 1);
			// These nodes come from CreateInGraph and not from Add, so they are listed by hand,
			// after Feed, to stand behind their constants.
			m_Nodes.push_back(node.Get());
			nodes.push_back(node);
		}
		ASSERT_TRUE(Emit());
		for (size_t i = 0; i < nodes.size(); ++i)
			EXPECT_EQ(Bound(nodes[i].Get()), cases[i].m_Expected) << "case " << i;
	}

	// In the printed select the second argument is taken when the condition, printed last, holds.
	// The If node therefore yields pin 1 (3) when pin 0 is true and pin 2 (5) otherwise.
	TEST_F(CEmitMaths, SelectionsPickTheFirstMatchAndFlagTheDefault)
	{
		TRefPtr<CParticleNodeIf>	branch = CParticleNodeIf::CreateInGraph(m_Graph.Get());
		ASSERT_NE(branch, nullptr);
		Feed(branch.Get(), 0x7);
		m_Nodes.push_back(branch.Get());

		TRefPtr<CParticleNodePick>	pick = CParticleNodePick::CreateInGraph(m_Graph.Get());
		ASSERT_NE(pick, nullptr);
		// Two cases make six pins, which the mask 0x3F wires in full. As the first key sits in the
		// outermost select, its value wins when both keys match the selector.
		pick->m_InputCount = 2;
		ASSERT_TRUE(pick->Build());
		ASSERT_EQ(pick->InputPinCount(), 6u);		// selector, two keys, two values, default
		Feed(pick.Get(), 0x3F);
		m_Nodes.push_back(pick.Get());

		TRefPtr<CParticleNodeSwitch>	select = CParticleNodeSwitch::CreateInGraph(m_Graph.Get());
		ASSERT_NE(select, nullptr);
		// Three outputs mean one selector and three keys on the input side, and three flags plus a
		// default flag on the output side.
		select->m_OutputCount = 3;
		ASSERT_TRUE(select->Build());
		ASSERT_EQ(select->InputPinCount(), 4u);
		ASSERT_EQ(select->OutputPinCount(), 4u);
		Feed(select.Get(), 0xF);
		m_Nodes.push_back(select.Get());

		ASSERT_TRUE(Emit());
		EXPECT_EQ(Bound(branch.Get()), "select(5, 3, (2 != false))");
		// Selector 2, keys 3 and 5, values 7 and 11, default 13: the first key is tested last.
		EXPECT_EQ(Bound(pick.Get()), "select(select(13, 11, all((2 == 5))), 7, all((2 == 3)))");
		EXPECT_EQ(Bound(select.Get(), 0), "all((2 == 3))");
		EXPECT_EQ(Bound(select.Get(), 2), "all((2 == 7))");
		// The default flag negates the "or" of all the matches. With selector 2 and keys 3, 5 and
		// 7 no key matches, so it would be true.
		EXPECT_EQ(Bound(select.Get(), 3), "!((all((2 == 7)) || all((2 == 5))) || all((2 == 3)))");
	}

	// Each waveform reads one input, here the constant 2. The saw is the input less its floor, 2 -
	// 2 = 0, so it falls back to zero at whole numbers.
	TEST_F(CEmitMaths, WaveformsBuildTheirCurves)
	{
		typedef CParticleNodeMathWaveform	W;
		struct SCase { u32 m_Waveform; const char *m_Expected; };
		const SCase	cases[] =
		{
			{ W::Noise, "noise(2)" },
			{ W::FastNoise, "fast.noise(2)" },
			{ W::LegacyNoise, "legacy.noise(2)" },
			{ W::Saw, "(2 - floor(2))" },
			{ W::Triangular, "((abs((abs(fracSign(((2 * 0.5) - 0.25))) - 0.5)) * 4) - 1)" },
			{ W::Square, "sign(((0.5 - fracSign((2 * 0.5))) - CCompilerASTNodeReinterpret((1065353216 & (fracSign((2 * 0.5)) < 0)))))" },
		};
		std::vector<TRefPtr<W>>	nodes;
		for (const SCase &c : cases)
		{
			TRefPtr<W>	node = W::CreateInGraph(m_Graph.Get(), c.m_Waveform);
			ASSERT_NE(node, nullptr);
			// The mask 1 wires pin 0 alone; the constant lands in m_Nodes just before its
			// waveform.
			Feed(node.Get(), 1);
			m_Nodes.push_back(node.Get());
			nodes.push_back(node);
		}
		ASSERT_TRUE(Emit());
		for (size_t i = 0; i < nodes.size(); ++i)
			EXPECT_EQ(Bound(nodes[i].Get()), cases[i].m_Expected) << "case " << i;
		// The fast form names a member of "fast"; the legacy one a namespace's function.
		const CCompilerASTNodeOperator	*fast = static_cast<const CCompilerASTNodeOperator*>(LocalValue(CStringView("3__Value")));
		// The number in a local's name is the node's place in m_Nodes. Each case adds a constant
		// and then its waveform, so the second case is node 3 and the third is node 5. Reordering
		// the table changes which locals these names find.
		const CCompilerASTNodeOperator	*legacy = static_cast<const CCompilerASTNodeOperator*>(LocalValue(CStringView("5__Value")));
		ASSERT_TRUE(fast != nullptr && legacy != nullptr);
		EXPECT_TRUE(static_cast<const CCompilerASTNodeSymbolName*>(fast->Operand(1))->IsAnonymous());
		EXPECT_FALSE(static_cast<const CCompilerASTNodeSymbolName*>(legacy->Operand(1))->IsAnonymous());
	}

	// The called function depends on the pair of spaces and on the mode: Translate and Full expect
	// the "_f" form, Rotate the "_d" form. A transform that changes nothing binds its input
	// directly, with no call.
	TEST_F(CEmitMaths, TransformsCallTheMaskedFunctionOrPassThrough)
	{
		using namespace Nodegraph;
		// m_Orientation chooses the node class. The orientation node gets only the two spaces, so
		// m_Mode and m_Scale do not matter in its row, which expects the same "_d" call as the
		// rotating transform from world to local.
		struct SCase { bool m_Orientation; u32 m_In; u32 m_Out; u32 m_Mode; bool m_Scale; const char *m_Expected; u32 m_Info; };
		const SCase	cases[] =
		{
			{ false, TransformSpace_World, TransformSpace_WorldPrev, TransformMode_Translate, false, "xform_l2l_f_masked([1, 2, 3], 33)", 0 },
			{ false, TransformSpace_World, TransformSpace_Local_Emitter, TransformMode_Rotate, false, "xform_w2l_d_masked([1, 2, 3], 66)", 0 },
			{ false, TransformSpace_Local_Emitter, TransformSpace_World, TransformMode_Full, true, "xform_l2w_f_masked([1, 2, 3], 23)", 0 },
			{ false, TransformSpace_LocalPrev_Emitter, TransformSpace_WorldPrev, TransformMode_Rotate, false, "xform_l2w_d_masked([1, 2, 3], 58)", 0 },
			{ true, TransformSpace_World, TransformSpace_Local_Emitter, TransformMode_Translate, false, "xform_w2l_d_masked([1, 2, 3], 66)", 0 },
			{ false, TransformSpace_World, TransformSpace_World, TransformMode_Full, false, "[1, 2, 3]", 2306 },
			{ false, TransformSpace_Local_Emitter, TransformSpace_Local_Emitter, TransformMode_Full, false, "[1, 2, 3]", 2305 },
			{ false, TransformSpace_Local_Emitter, TransformSpace_LocalPrev_Emitter, TransformMode_Full, false, "[1, 2, 3]", 2305 },
		};
		std::vector<PParticleNode>	nodes;
		for (const SCase &c : cases)
		{
			PParticleNode	node;
			if (c.m_Orientation)
			{
				TRefPtr<CParticleNodeTransformOrientation>	t = CParticleNodeTransformOrientation::CreateInGraph(m_Graph.Get());
				t->m_InputSpace = c.m_In;
				t->m_OutputSpace = c.m_Out;
				node = t;
			}
			else
			{
				TRefPtr<CParticleNodeTransform>	t = CParticleNodeTransform::CreateInGraph(m_Graph.Get());
				t->m_InputSpace = c.m_In;
				t->m_OutputSpace = c.m_Out;
				t->m_TransformMode = c.m_Mode;
				t->m_ApplyScale = c.m_Scale;
				node = t;
			}
			ASSERT_NE(node, nullptr);
			// One Float3 constant per case, printed as [1, 2, 3]. It is created before the node is
			// listed, so it is bound when the node is emitted.
			PParticleNodeConstant	v = Float(1, DataType_Float3, 2, 3);
			ASSERT_TRUE(Connect(v.Get(), 0, node.Get(), 0));
			m_Nodes.push_back(node.Get());
			nodes.push_back(node);
		}
		ASSERT_TRUE(Emit());
		for (size_t i = 0; i < nodes.size(); ++i)
			EXPECT_EQ(Bound(nodes[i].Get()), cases[i].m_Expected) << "case " << i;
		EXPECT_EQ(Count(2306), 1u);
		// Going from local to local counts as an identity even when one side is the previous local
		// space: the last two rows of the table both report it.
		EXPECT_EQ(Count(2305), 2u);
		EXPECT_EQ(Text(2305), "'Transform' node: transforming from local to local is an identity transform: no transform will take place, node is useless");
	}

	TEST_F(CEmitMaths, UnwiredTransformInputIsAPositionInTheGlobalFrame)
	{
		// Lives until the end of the test, so the emission below runs in this frame and the old
		// one returns afterwards.
		const SGlobalFrameScope	frame(Right_Handed_Z_Up);
		TRefPtr<CParticleNodeTransform>	t = Add<CParticleNodeTransform>();
		ASSERT_NE(t, nullptr);
		t->m_InputSpace = Nodegraph::TransformSpace_Local_Emitter;
		t->m_OutputSpace = Nodegraph::TransformSpace_World;
		t->m_TransformMode = Nodegraph::TransformMode_Translate;
		ASSERT_EQ(t->InputPin(0)->Type(), Nodegraph::DataType_Float3);
		// Nothing is connected to the pin, so the emission has to take the value stored on it. The
		// pin is checked to be a Float3 first, as that is what the expected text assumes.
		t->InputPin(0)->m_ValueF = CFloat4(1, 2, 3, 0);
		ASSERT_TRUE(Emit());
		// Authored right-handed Y up: up (y) becomes z, backward (z) becomes -y.
		EXPECT_EQ(Bound(t.Get()), "xform_l2w_f_masked([1, -3, 2], 17)");
	}

	// The constant (1, 2, 3) is authored Y up and emitted for a Z up frame, which gives (1, -3,
	// 2). That applies only to three-component values with a coordinate or scale semantic; other
	// values keep their components.
	TEST_F(CEmitMaths, CoordinateConstantsMoveIntoTheGlobalFrame)
	{
		typedef CParticleNodeTemplateExport	E;
		const SGlobalFrameScope	frame(Right_Handed_Z_Up);
		// m_Expected is the printed constant and m_Meta the metadata word its location must carry.
		// The word is 0 for all rows but the two Float3 coordinates.
		struct SCase { Nodegraph::EDataType m_Type; s32 m_Semantic; s32 m_Space; s32 m_Mode; const char *m_Expected; u32 m_Meta; };
		const SCase	cases[] =
		{
			{ Nodegraph::DataType_Float3, E::Semantic_3DCoordinate, E::TransformSpace_World, E::TransformMode_Position, "[1, -3, 2]", 0xC0000071u },
			{ Nodegraph::DataType_Float3, E::Semantic_3DCoordinate, E::TransformSpace_Local, E::TransformMode_Direction, "[1, -3, 2]", 0xC0000060u },
			{ Nodegraph::DataType_Float3, E::Semantic_3DScale, E::TransformSpace_Auto, E::TransformMode_Auto, "[1, 3, 2]", 0u },		// magnitudes only
			{ Nodegraph::DataType_Int3, E::Semantic_3DScale, E::TransformSpace_Auto, E::TransformMode_Auto, "[1, -3, 2]", 0u },		// ints keep their signs
			{ Nodegraph::DataType_Float3, E::Semantic_None, E::TransformSpace_World, E::TransformMode_Position, "[1, 2, 3]", 0u },
			{ Nodegraph::DataType_Float2, E::Semantic_3DCoordinate, E::TransformSpace_Auto, E::TransformMode_Auto, "[1, 2]", 0u },
		};
		std::vector<PParticleNodeConstant>	nodes;
		for (const SCase &c : cases)
		{
			PParticleNodeConstant	k = Add<CParticleNodeConstant>(u32(c.m_Type));
			ASSERT_NE(k, nullptr);
			k->m_ValueF = CFloat4(1, 2, 3, 4);
			// Both the float and the integer storage are filled, so one loop can serve rows of
			// either type.
			k->m_ValueI = CInt4(1, 2, 3, 4);
			k->m_Semantic = E::EDataSemantic(c.m_Semantic);
			k->m_TransformSpace = E::ETransformSpace(c.m_Space);
			k->m_TransformMode = E::ETransformMode(c.m_Mode);
			nodes.push_back(k);
		}
		PParticleNodeConstant	orientation = Add<CParticleNodeConstant>(u32(Nodegraph::DataType_Orientation));
		ASSERT_NE(orientation, nullptr);
		orientation->m_ValueF = CFloat4(0, 0, 0, 0);
		ASSERT_TRUE(Emit());
		for (size_t i = 0; i < nodes.size(); ++i)
		{
			EXPECT_EQ(Bound(nodes[i].Get()), cases[i].m_Expected) << "case " << i;
			// The binding of the output pin gives the local's name, and the name leads to the
			// constant itself, whose location holds the metadata.
			const CCompilerASTNode	*k = LocalValue(Binding(nodes[i]->OutputPin(0))->Name());
			ASSERT_NE(k, nullptr);
			EXPECT_EQ(k->Location().m_Trailing[Nodegraph::LocationWord_MetaData], cases[i].m_Meta) << "case " << i;
		}
		// An orientation is a direction of auto space; zero angles are the identity.
		const CCompilerASTNode	*q = LocalValue(Binding(orientation->OutputPin(0))->Name());
		ASSERT_NE(q, nullptr);
		EXPECT_EQ(q->Location().m_Trailing[Nodegraph::LocationWord_MetaData], 0x40000060u);
		EXPECT_EQ(q->Type(), m_AST.ScriptTypeOf(BaseType_Quaternion));
	}

	TEST_F(CEmitMaths, VectorsReorderComponentsReadInAnotherFrame)
	{
		// Read right-handed Z up (side, forward, up) into the global right-handed Y up.
		TRefPtr<CParticleNodeConstructor>	make = CParticleNodeConstructor::CreateInGraph(m_Graph.Get(), 3);
		// Its mode is left alone, so the two components must come out in the order they were
		// given.
		TRefPtr<CParticleNodeConstructor>	plain = CParticleNodeConstructor::CreateInGraph(m_Graph.Get(), 2);
		TRefPtr<CParticleNodeSplitter>		split = CParticleNodeSplitter::CreateInGraph(m_Graph.Get(), 3);
		TRefPtr<CParticleNodeSwizzle>		swizzle = CParticleNodeSwizzle::CreateInGraph(m_Graph.Get(), 3);
		ASSERT_TRUE(make != nullptr && plain != nullptr && split != nullptr && swizzle != nullptr);
		make->m_Mode = Nodegraph::CoordinateAccess_SFU_RightHanded;
		split->m_Mode = Nodegraph::CoordinateAccess_SFU_RightHanded;
		// One mode per output component, either a source component or a constant: Z, 0 and X print
		// as ".z0x".
		swizzle->m_Modes[0] = CParticleNodeSwizzle::Mode_Z;
		swizzle->m_Modes[1] = CParticleNodeSwizzle::Mode_0;
		swizzle->m_Modes[2] = CParticleNodeSwizzle::Mode_X;
		Feed(make.Get(), 0x7);
		Feed(plain.Get(), 0x3);
		PParticleNodeConstant	v = Float(1, Nodegraph::DataType_Float3, 2, 3);
		ASSERT_TRUE(Connect(v.Get(), 0, split.Get(), 0));
		ASSERT_TRUE(Connect(v.Get(), 0, swizzle.Get(), 0));
		// The casts give the braced list one element type, which the loop needs to deduce it. The
		// constants were listed earlier by Feed and Float, so they come before their users.
		for (CParticleNode *n : { static_cast<CParticleNode*>(make.Get()), static_cast<CParticleNode*>(plain.Get()),
								  static_cast<CParticleNode*>(split.Get()), static_cast<CParticleNode*>(swizzle.Get()) })
			m_Nodes.push_back(n);
		ASSERT_TRUE(Emit());
		EXPECT_EQ(Bound(make.Get()), "make(2, 5, -3)");
		EXPECT_EQ(Bound(plain.Get()), "make(2, 3)");
		EXPECT_EQ(Bound(split.Get(), 0), "[1, 2, 3].x");
		EXPECT_EQ(Bound(split.Get(), 1), "[1, 2, 3].z");
		EXPECT_EQ(Bound(split.Get(), 2), "-[1, 2, 3].y");
		EXPECT_EQ(Bound(swizzle.Get()), "[1, 2, 3].z0x");
	}
}

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Goes one step past emission and runs type propagation over the emitted scope, to show that
	// the expressions are well typed and not only printed as expected. Tests call Emit, then Type,
	// then BaseOf.
	class CEmitTyping : public CEmitMaths
	{
	protected:
		// Types the emitted scope; the value of the local bound to `pin` after.
		bool	Type()
		{
			m_AST.SetRoot(m_Scope);
			// Propagation has to succeed and also leave the message list empty, so a mere warning
			// makes this false too.
			return m_AST.PropagateTypes(m_Env.m_RootRegistry, CCompilerSymbolRegistry::Create()) && m_AST.Count() == 0;
		}
		// Follows the pin to its local and the local to its value. It gives -1 when the pin is
		// unbound or the local has no value, which matches none of the expected types. It is
		// meaningful only after Type has run.
		s32		BaseOf(const CParticleNodePinOut *pin) const
		{
			const CCompilerASTNodeSymbolName	*symbol = Binding(pin);
			const CCompilerASTNode	*value = symbol != nullptr ? LocalValue(symbol->Name()) : nullptr;
			return value != nullptr ? m_AST.ValueTypeOf(value->Current()->Type()) : -1;
		}
	};

	TEST_F(CEmitTyping, EmittedExpressionsType)
	{
		// Has no inputs at all, so its value is the literal 0 and its type is expected to be an
		// integer, not a float.
		PParticleNodeArithmetic	empty = Add<CParticleNodeArithmetic>(u32(A::Op_Sub));
		PParticleNodeConstant	x = Float(0.25f);
		PParticleNodeConstant	v = Float(1, Nodegraph::DataType_Float3, 2, 3);
		TRefPtr<F1>		sine = Add<F1>(u32(F1::Sin));
		TRefPtr<F2>		minimum = Add<F2>(u32(F2::Min));
		PParticleNodeCompare	less = Add<CParticleNodeCompare>(u32(CParticleNodeCompare::Op_Lower));
		// Nodes are emitted in the order Add lists them, so producers are created before their
		// users: the comparison before the branch it controls, the splitter before the
		// constructor.
		TRefPtr<CParticleNodeIf>	branch = Add<CParticleNodeIf>();
		TRefPtr<CParticleNodePick>	pick = Add<CParticleNodePick>();
		TRefPtr<CParticleNodeSwitch>	cases = Add<CParticleNodeSwitch>();
		TRefPtr<CParticleNodeSplitter>	split = Add<CParticleNodeSplitter>(3u);
		TRefPtr<CParticleNodeConstructor>	make = Add<CParticleNodeConstructor>(3u);
		for (CParticleNode *n : std::initializer_list<CParticleNode*>{ sine.Get(), minimum.Get(), less.Get(), pick.Get(), cases.Get() })
		{
			for (u32 i = 0; i < n->InputPinCount(); ++i)
				ASSERT_TRUE(Connect(x.Get(), 0, n, i));
		}
		ASSERT_TRUE(Connect(less.Get(), 0, branch.Get(), 0));
		ASSERT_TRUE(Connect(v.Get(), 0, branch.Get(), 1));
		ASSERT_TRUE(Connect(v.Get(), 0, branch.Get(), 2));
		ASSERT_TRUE(Connect(v.Get(), 0, split.Get(), 0));
		// Splits a Float3 and puts it together again, so three float outputs have to combine into
		// a Float3.
		for (u32 i = 0; i < 3; ++i)
			ASSERT_TRUE(Connect(split.Get(), i, make.Get(), i));
		ASSERT_TRUE(Emit());
		ASSERT_TRUE(Type());
		EXPECT_EQ(BaseOf(empty->OutputPin(0)), BaseType_Int);
		EXPECT_EQ(BaseOf(sine->OutputPin(0)), BaseType_Float);
		EXPECT_EQ(BaseOf(minimum->OutputPin(0)), BaseType_Float);
		EXPECT_EQ(BaseOf(less->OutputPin(0)), BaseType_Bool);
		EXPECT_EQ(BaseOf(branch->OutputPin(0)), BaseType_Float3);
		EXPECT_EQ(BaseOf(pick->OutputPin(0)), BaseType_Float);
		EXPECT_EQ(BaseOf(cases->OutputPin(0)), BaseType_Bool);
		EXPECT_EQ(BaseOf(cases->OutputPin(2)), BaseType_Bool);
		EXPECT_EQ(BaseOf(split->OutputPin(1)), BaseType_Float);
		EXPECT_EQ(BaseOf(make->OutputPin(0)), BaseType_Float3);
	}
}

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	TEST_F(CEmitTyping, ValueNodesType)
	{
		PParticleNodeConstant	v = Float(1, Nodegraph::DataType_Float4, 2, 3, 4);
		PParticleNodeConstant	i = Add<CParticleNodeConstant>(u32(Nodegraph::DataType_Int4));
		ASSERT_NE(i, nullptr);
		i->m_ValueI = CInt4(3, 2, 1, 0);
		PParticleNodeConstant	k = Add<CParticleNodeConstant>(u32(Nodegraph::DataType_Int));
		ASSERT_NE(k, nullptr);
		// An integer feeds the constructor, which must then give an Int3 even though its mode
		// reorders the components.
		k->m_ValueI = CInt4(7);
		TRefPtr<CParticleNodeTypeCast>		cast = Add<CParticleNodeTypeCast>();
		TRefPtr<CParticleNodeReinterpret>	bits = Add<CParticleNodeReinterpret>();
		TRefPtr<CParticleNodeSwizzle>		swizzle = Add<CParticleNodeSwizzle>(2u);
		TRefPtr<CParticleNodePermute>		permute = Add<CParticleNodePermute>();
		TRefPtr<CParticleNodeConstructor>	make = Add<CParticleNodeConstructor>(3u);
		TRefPtr<F1>		negate = Add<F1>(u32(F1::OneMinus));
		TRefPtr<F3>		clamp = Add<F3>(u32(F3::Clamp));
		TRefPtr<F3>		select = Add<F3>(u32(F3::Select));
		ASSERT_TRUE(cast != nullptr && bits != nullptr && swizzle != nullptr && permute != nullptr && make != nullptr);
		cast->m_TargetType = Nodegraph::ScriptType_Int4;
		// The target names a single integer while the input has four floats; only the element type
		// is taken from it.
		bits->m_TargetType = Nodegraph::ScriptType_Int;
		make->m_Mode = Nodegraph::CoordinateAccess_SFU_LeftHanded;
		for (CParticleNode *n : std::initializer_list<CParticleNode*>{ cast.Get(), bits.Get(), swizzle.Get(), permute.Get(), negate.Get(), clamp.Get(), select.Get() })
			ASSERT_TRUE(Connect(v.Get(), 0, n, 0));
		ASSERT_TRUE(Connect(i.Get(), 0, permute.Get(), 1));
		for (u32 c = 0; c < 3; ++c)
			ASSERT_TRUE(Connect(k.Get(), 0, make.Get(), c));
		// This k is a pin index and hides the integer constant k above inside the loop. Pin 0 was
		// wired before, so pins 1 and 2 remain for the clamp and the select.
		for (u32 k = 1; k < 3; ++k)
		{
			ASSERT_TRUE(Connect(v.Get(), 0, clamp.Get(), k));
			ASSERT_TRUE(Connect(i.Get(), 0, select.Get(), k));
		}
		ASSERT_TRUE(Emit());
		// The first message is printed on failure, and only if there is one, as propagation can
		// also fail without any message.
		ASSERT_TRUE(Type()) << (m_AST.Count() != 0 ? m_AST[0].m_Text.Str() : "");
		EXPECT_EQ(BaseOf(cast->OutputPin(0)), BaseType_Int4);
		EXPECT_EQ(BaseOf(bits->OutputPin(0)), BaseType_Int4);		// the bits keep their width
		EXPECT_EQ(BaseOf(swizzle->OutputPin(0)), BaseType_Float2);
		EXPECT_EQ(BaseOf(permute->OutputPin(0)), BaseType_Float4);
		EXPECT_EQ(BaseOf(make->OutputPin(0)), BaseType_Int3);
		EXPECT_EQ(BaseOf(negate->OutputPin(0)), BaseType_Float4);
		EXPECT_EQ(BaseOf(clamp->OutputPin(0)), BaseType_Float4);
	}
}
