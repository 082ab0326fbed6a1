// A layer scope to emit nodes into: a type library with the built-in types,
// a syntax-tree context that is also the message stream, a graph in a
// scratch file and a generation context over them.
#pragma once

#include "nodegraph_data_frontend_emit.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_test_scope.h"
#include "frontend_test_support.h"

#include "cp_ast_node.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_construction.h"
#include "cp_type_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QwEmitTest
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Runs a list of nodes through _EmitASTNodesInScope and reads back what the walk left:
	// messages, declared locals and pin bindings. SetUp builds the parts in order of need, with
	// the built-in types before the syntax tree uses their library, and the graph and scope before
	// the generation context is initialised over them. Emit and the readers then share that
	// context, scope and message list. The fixture resets none of them between two Emit calls, but
	// each test gets a new fixture object.
	class CEmitFixture : public ::testing::Test
	{
	protected:
		// Declared first, so it is constructed before the other members and destroyed after them.
		CParticlesScope				m_Libs;
		SCompilerEnvironment		m_Env;
		CScratchFile				m_File;
		PParticleNodeGraph			m_Graph;
		CCompilerASTContext			m_AST;
		CCompilerASTNodeScope		*m_Scope = nullptr;
		Nodegraph::SFrontendStats	m_Stats;
		SASTGenerationContext		m_Ctx;

		void	SetUp() override
		{
			ASSERT_TRUE(m_Libs.m_Ok);
			// An ASSERT inside a helper only leaves that helper; this wrapper makes SetUp stop as
			// well.
			ASSERT_NO_FATAL_FAILURE(QwFrontendTest::InitBuiltinTypes(m_Env));
			m_AST.SetTypeLibrary(m_Env.m_TypeLibrary);
			m_Graph = m_File.New<CParticleNodeGraph>();
			ASSERT_NE(m_Graph, nullptr);
			m_Scope = CCompilerASTNodeScope::Create(&m_AST, SCompilerLocation(), nullptr);
			ASSERT_NE(m_Scope, nullptr);
			// m_AST is passed twice, once as the tree's context and once as the message stream.
			ASSERT_TRUE(m_Ctx.InitLayer(&m_AST, m_Scope, &m_AST, m_Graph.Get(), nullptr));
			// The context keeps plain addresses of fixture members, so a test can still change
			// m_Env or read m_Stats through the fixture.
			m_Ctx.m_Environment = &m_Env;
			m_Ctx.m_Stats = &m_Stats;
		}

		// The node is created in the graph but not queued anywhere; the test passes it to Emit
		// itself.
		PParticleNode	Plain(std::vector<std::pair<const char*, Nodegraph::EDataType>> in, std::vector<std::pair<const char*, Nodegraph::EDataType>> out)
		{
			return m_File.NewNode(m_Graph.Get(), in, out);
		}

		bool	Emit(std::initializer_list<const CParticleNode*> nodes, const char *prefix = nullptr)
		{
			// The copy is a named vector, so the call below resolves to the vector overload and
			// not back to this one.
			std::vector<const CParticleNode*>	list(nodes);
			return Emit(list, prefix);
		}
		bool	Emit(std::vector<const CParticleNode*> list, const char *prefix = nullptr)
		{
			// The view borrows the storage of list, which lives until this call returns.
			return _EmitASTNodesInScope(m_Ctx, TMemoryView<const CParticleNode*>(list.data(), u32(list.size())), CString(prefix));
		}

		CCompilerMessageStream	&Messages() { return m_AST; }
		// Counts exact matches of the code, repeats included; 0 when there are none.
		u32		Count(u32 code) const
		{
			u32	n = 0;
			for (const SCompilerMessage &m : m_AST.Messages())
				n += m.m_Code == code ? 1 : 0;
			return n;
		}
		std::vector<std::string>	Texts(u32 code) const
		{
			std::vector<std::string>	v;
			for (const SCompilerMessage &m : m_AST.Messages())
				if (m.m_Code == code)
					v.push_back(m.m_Text.Str());
			return v;
		}
		// Keeps order and duplicates, so a test can compare the whole sequence of messages at
		// once.
		std::vector<u32>	Codes() const
		{
			std::vector<u32>	v;
			for (const SCompilerMessage &m : m_AST.Messages())
				v.push_back(m.m_Code);
			return v;
		}
		// The names the scope's statements declare, in order.
		std::vector<std::string>	Declared() const
		{
			std::vector<std::string>	v;
			for (u32 i = 0; i < m_Scope->StatementCount(); ++i)
			{
				const CCompilerASTNode	*s = m_Scope->Statement(i);
				if (s == nullptr || s->SubClass() != CCompilerASTNodeLocalConstruction::ASTNodeGUID())
				{
					// The placeholder keeps one entry per statement, so entry i always describes
					// statement i.
					v.push_back("<statement>");
					continue;
				}
				const CCompilerASTNode	*target = static_cast<const CCompilerASTNodeLocalConstruction*>(s)->Target();
				const CCompilerASTNodeDataView	*view = static_cast<const CCompilerASTNodeDataView*>(target);
				v.push_back(std::string(view->Name().Data(), view->Name().Length()));
			}
			return v;
		}
		static std::string	Name(const CCompilerASTNode *symbol)
		{
			if (symbol == nullptr || symbol->SubClass() != CCompilerASTNodeSymbolName::ASTNodeGUID())
				return "<none>";
			const CStringView	v = static_cast<const CCompilerASTNodeSymbolName*>(symbol)->Name();
			return std::string(v.Data(), v.Length());
		}
		// The name of the local bound to `pin`, "<none>" when unbound.
		std::string	BoundName(const CParticleNodePinOut *pin) const
		{
			// The first binding of the pin decides the result, even if a later one names the same
			// pin.
			for (const SASTGenerationContext::SPinBinding &b : m_Ctx.m_PinBindings)
				if (b.m_Pin == pin)
					return Name(b.m_Symbol);
			return "<none>";
		}
		// The value the local named `name` is initialised with.
		const CCompilerASTNode	*InitialValue(const std::string &name) const { return QwFrontendTest::InitialValue(*m_Scope, name); }
	};

	// The emit fixture with a layer registry, the front end's outputs and the
	// build options wired into the generation context.
	class CEmitOutputsFixture : public CEmitFixture
	{
	protected:
		Nodegraph::CFrontendOutput	m_Output;
		PCompilerSymbolRegistry		m_Registry;
		SEffectBuildOptions			m_Options;

		void	SetUp() override
		{
			// The base initialises m_Ctx, and the assignments below add to that context.
			CEmitFixture::SetUp();
			m_Registry = CCompilerSymbolRegistry::Create();
			ASSERT_NE(m_Registry, nullptr);
			m_Ctx.m_Registry = m_Registry;
			// The context holds the addresses of m_Output and m_Options, so a test can change the
			// options after SetUp and before Emit, then read the outputs from the member.
			m_Ctx.m_Outputs = &m_Output;
			m_Ctx.m_BuildOptions = &m_Options;
		}
	};
}
