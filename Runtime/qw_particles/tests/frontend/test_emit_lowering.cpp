// Value, maths and life nodes through the whole front end: the layer IR
// stores the lifespan the graph computes, the build ends with its stage
// programs, and two builds list alike.
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_nodes_math_functions.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template.h"
#include "ps_test_scope.h"
#include "frontend_test_support.h"

#include "cp_ir_debug.h"
#include "cp_ir_function.h"
#include "cp_parser.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Fixture that takes one particle graph through the whole front end. The build arguments hold
	// raw pointers to the graph and the environment, which are members too and so outlive every
	// build. m_Libs is declared first and is therefore destroyed last.
	class CEmitLowering : public ::testing::Test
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
			// A fatal failure inside a helper returns only from that helper. The wrapper makes it
			// end SetUp as well, so later steps never run on half-built types.
			ASSERT_NO_FATAL_FAILURE(QwFrontendTest::InitBuiltinTypes(m_Env));
			ASSERT_TRUE(CCompilerParser::BuildLookupTables());
			// The particle's lifespan and the time symbols, as the context and
			// its built-ins declare them: the split needs them.
			ASSERT_NO_FATAL_FAILURE(QwFrontendTest::DeclareTimeSymbols(m_Env));
			m_Graph = m_File.New<CParticleNodeGraph>();
			ASSERT_NE(m_Graph, nullptr);
			m_Args.m_Graph = m_Graph.Get();
			m_Args.m_CompilerContext = &m_Env;
		}
		// Clears the output while the graph, the environment and the libraries are still alive,
		// since members are destroyed only after TearDown.
		void	TearDown() override { m_Output.Clear(); }

		std::string	BuildListing(Nodegraph::CFrontend &fe, Nodegraph::CFrontendDebugIRs &debug)
		{
			m_Graph->Build();
			// Every build of a test writes to the same output, so what an earlier run left is
			// removed first.
			m_Output.Clear();
			m_Args.m_EmitDebugInfo = true;
			fe.Build(m_Args, m_Declaration, m_Output);
			CString	text;
			if (debug.m_Compiled == nullptr || !IRDebug::FunctionListing(debug.m_Compiled.Get(), debug.m_Compiled->Function().Get(), text))
				return "<none>";
			return text.Str();
		}
		static u32	Count(const Nodegraph::CFrontend &fe, u32 code)
		{
			u32	n = 0;
			for (const SCompilerMessage &m : fe.Messages().Messages())
				n += m.m_Code == code ? 1 : 0;
			return n;
		}
	};

	// The graph computes 2 * 3 = 6 and max(4, 6) = 6. The checks read the text of the listing, not
	// a simulated value, so they hold the order and shape of the stores.
	TEST_F(CEmitLowering, ComputedLifespanReachesTheLayerIR)
	{
		// life = max(4, 2 * 3), set once.
		PParticleNodeConstant	a = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), Nodegraph::DataType_Float);
		PParticleNodeConstant	b = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), Nodegraph::DataType_Float);
		PParticleNodeConstant	c = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), Nodegraph::DataType_Float);
		PParticleNodeArithmetic	mul = CParticleNodeArithmetic::CreateInGraph(m_Graph.Get(), CParticleNodeArithmetic::Op_Mul);
		TRefPtr<CParticleNodeMathFunction2>	maximum = CParticleNodeMathFunction2::CreateInGraph(m_Graph.Get(), CParticleNodeMathFunction2::Max);
		TRefPtr<CParticleNodeSetLife>	life = CParticleNodeSetLife::CreateInGraph(m_Graph.Get());
		ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr && mul != nullptr && maximum != nullptr && life != nullptr);
		a->m_ValueF = CFloat4(2.0f);
		b->m_ValueF = CFloat4(3.0f);
		c->m_ValueF = CFloat4(4.0f);
		life->m_InfiniteLifeCheck = false;
		ASSERT_TRUE(Connect(a.Get(), 0, mul.Get(), 0));
		ASSERT_TRUE(Connect(b.Get(), 0, mul.Get(), 1));
		ASSERT_TRUE(Connect(c.Get(), 0, maximum.Get(), 0));
		ASSERT_TRUE(Connect(mul.Get(), 0, maximum.Get(), 1));
		ASSERT_TRUE(Connect(maximum.Get(), 0, life.Get(), 0));

		std::string	first;
		// Both runs use the same graph but a new front end and new debug output. The first listing
		// is kept and the second must equal it character by character, which catches names or
		// orders that depend on state left behind.
		for (u32 run = 0; run < 2; ++run)
		{
			// Declared before the front end, which gets its address, so that it is destroyed after
			// it.
			Nodegraph::CFrontendDebugIRs	debug;
			Nodegraph::CFrontend			fe(&debug);
			const std::string				listing = BuildListing(fe, debug);
			ASSERT_NE(listing, "<none>");
			for (const SCompilerMessage &m : fe.Messages().Messages())
				EXPECT_GE(m.m_Code, 2000u) << m.m_Code << ": " << m.m_Text.Str();		// no error, no warning
			EXPECT_FALSE(fe.Messages().HasErrors()) << listing;
			ASSERT_GE(fe.Stages().Count(), 1u);
			EXPECT_NE(fe.Stages()[0].m_IRs[Nodegraph::SSimStageIRs::Slot_Spawn], nullptr);
			EXPECT_EQ(Count(fe, 2300), 0u);		// the graph sets the life itself
			EXPECT_EQ(fe.Stats().m_ArithmeticNodes, 1);
			EXPECT_EQ(fe.Stats().m_MathFunctionNodes, 1);
			// The spawn-time 0, then the graph's rcp(max(life, 0)).
			const size_t	spawn = listing.find("self.invLife = 0.0;");
			const size_t	inverse = listing.find("rcp(");
			// The last store is searched from the end, the other two strings from the start. A
			// missing string gives npos, the largest size_t, which would satisfy a "less than" on
			// its right side; the presence check below covers that.
			const size_t	store = listing.rfind("self.invLife = vr");
			EXPECT_TRUE(spawn != std::string::npos && inverse != std::string::npos && store != std::string::npos) << listing;
			EXPECT_LT(spawn, inverse);
			EXPECT_LT(inverse, store);
			EXPECT_NE(listing.find("float(4.0)"), std::string::npos) << listing;
			if (run == 0)
				first = listing;
			else
				EXPECT_EQ(listing, first);
		}
	}
}

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// With x = 5 the script gives y = 5 * 7 = 35 and then x = 5 - 1 = 4, so the life is 4 + 35 =
	// 39. Had y been computed after the write to x, it would be 28.
	TEST_F(CEmitLowering, ScriptOutputsCarryTheScriptsValues)
	{
		// x read and written, y computed from it, both reaching the particle's life.
		PParticleNodeConstant			x = CParticleNodeConstant::CreateInGraph(m_Graph.Get(), Nodegraph::DataType_Float);
		TRefPtr<CParticleNodeScript>	script = CParticleNodeScript::CreateInGraph(m_Graph.Get());
		PParticleNodeArithmetic			sum = CParticleNodeArithmetic::CreateInGraph(m_Graph.Get(), CParticleNodeArithmetic::Op_Add);
		TRefPtr<CParticleNodeSetLife>	life = CParticleNodeSetLife::CreateInGraph(m_Graph.Get());
		ASSERT_TRUE(x != nullptr && script != nullptr && sum != nullptr && life != nullptr);
		x->m_ValueF = CFloat4(5.0f);
		ASSERT_NE(script->AddInputPin(CStringView("x"), Nodegraph::DataType_Float, true), kInvalidIndex);
		// The input and the output share the name x, which makes it a variable the script reads
		// and writes. Outputs are numbered in the order they are added: x is 0 and y is 1, as the
		// connections to the sum below rely on.
		ASSERT_NE(script->AddOutputPin(CStringView("x"), Nodegraph::DataType_Float, true), kInvalidIndex);
		ASSERT_NE(script->AddOutputPin(CStringView("y"), Nodegraph::DataType_Auto, true), kInvalidIndex);
		script->m_Expression = CStringUnicode::FromUTF8("y = x * 7;\nx = x - 1; // closed comment\n");
		life->m_InfiniteLifeCheck = false;
		ASSERT_TRUE(Connect(x.Get(), 0, script.Get(), 0));
		ASSERT_TRUE(Connect(script.Get(), 0, sum.Get(), 0));
		ASSERT_TRUE(Connect(script.Get(), 1, sum.Get(), 1));
		ASSERT_TRUE(Connect(sum.Get(), 0, life.Get(), 0));

		Nodegraph::CFrontendDebugIRs	debug;
		Nodegraph::CFrontend			fe(&debug);
		const std::string				listing = BuildListing(fe, debug);
		ASSERT_NE(listing, "<none>");
		for (const SCompilerMessage &m : fe.Messages().Messages())
			EXPECT_GE(m.m_Code, 2000u) << m.m_Code << ": " << m.m_Text.Str();
		EXPECT_EQ(fe.Stats().m_ScriptNodes, 1);
		// The sum reads x after the script's write and y as the script computed it.
		const size_t	product = listing.find(" * ");
		const size_t	decrement = listing.find(" - ");
		const size_t	addition = listing.find(" + ");
		EXPECT_TRUE(product != std::string::npos && decrement != std::string::npos && addition != std::string::npos) << listing;
		EXPECT_LT(product, addition) << listing;
		EXPECT_LT(decrement, addition) << listing;
		EXPECT_NE(listing.rfind("self.invLife = vr"), std::string::npos) << listing;
	}
}
