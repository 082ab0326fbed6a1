// Shared fixture of the parser tests: an environment with the built-ins, a
// context, and a compact text form of parsed trees.
#pragma once

#include "cp_parser.h"
#include "cp_ast_context.h"
#include "cp_ast_scope.h"
#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_symbols.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_types.h"
#include "cp_operator_table.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include "compiler_test_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QwParserTest
{
	using namespace Flarewisp;

	// Gives each parser test a fresh environment with built-ins and a context, and turns results
	// into values that are easy to compare. Node classes and lookup tables are set up once per
	// suite. Parse reports into m_Ctx, from which Codes, Text and Head read the messages, while
	// Tree and Dump render the returned nodes as text. Parse clears nothing first, so a test that
	// parses several texts and wants the codes of one uses CodesOf.
	class CParserTest : public QwCompilerTest::CCompilerLogTest
	{
	protected:
		static void	SetUpTestSuite()
		{
			// This static function hides the base one and the framework calls only this one, so
			// the base set-up has to be called here.
			QwCompilerTest::CCompilerLogTest::SetUpTestSuite();
			Compiler::RegisterASTNodeClasses();
			ASSERT_TRUE(CCompilerParser::BuildLookupTables());
		}
		static void	TearDownTestSuite() { CCompilerLocalTable::ReleasePool(); }

		void	SetUp() override
		{
			m_Env.m_TypeLibrary = CCompilerTypeLibrary::Create();
			ASSERT_TRUE(m_Env.RegisterBuiltins());
			// Environment and context share one type library, because Dump looks up the same type
			// ids through both.
			m_Ctx.SetTypeLibrary(m_Env.m_TypeLibrary);
		}

		// The parser lives only for this call; the messages stay in m_Ctx for the readers below.
		CCompilerASTNode	*Parse(const char *text)
		{
			CCompilerParser	parser;
			parser.Init(&m_Env, &m_Ctx);
			return parser.Parse(text);
		}
		// The tree of a text ("null" when it failed).
		std::string	Tree(const char *text) { return Dump(Parse(text)); }

		std::vector<u32>	Codes() const
		{
			std::vector<u32>	codes;
			for (u32 i = 0; i < m_Ctx.Count(); ++i)
				codes.push_back(m_Ctx[i].m_Code);
			return codes;
		}
		// An index past the last message gives an empty string, so a missing message fails a
		// comparison instead of reading out of range.
		std::string	Text(u32 i) const { return i < m_Ctx.Count() ? std::string(m_Ctx[i].m_Text.Str()) : std::string(); }
		// The message text without its excerpt lines.
		std::string	Head(u32 i) const
		{
			const std::string	t = Text(i);
			// "bad\n    here: a + b" gives "bad"; a text without the marker is returned whole.
			const size_t		n = t.find("\n    here: ");
			return n == std::string::npos ? t : t.substr(0, n);
		}
		// Codes of a fresh parse of the text.
		std::vector<u32>	CodesOf(const char *text)
		{
			m_Ctx.Clear();
			// The qualified name reaches the message stream's own Clear, which the context's Clear
			// hides.
			m_Ctx.CCompilerMessageStream::Clear();
			Parse(text);
			return Codes();
		}

		// Strips spaces only, not tabs or line breaks, so " + " becomes "+".
		static std::string	Trim(const char *text)
		{
			std::string	s(text);
			while (!s.empty() && s.front() == ' ')
				s.erase(s.begin());
			while (!s.empty() && s.back() == ' ')
				s.pop_back();
			return s;
		}

		// Operators as "(op a b)", names as written (members with a leading
		// '.', calls with their arguments), constants by value, scopes as
		// "{a; b}", other classes by their short name and children.
		std::string	Dump(const CCompilerASTNode *node) const
		{
			if (node == nullptr)
				return "null";
			const u32	cls = node->SubClass();
			// The casts below are static, so each one relies on the exact class id compared just
			// before it.
			if (cls == CCompilerASTNodeOperator::ASTNodeGUID())
			{
				const CCompilerASTNodeOperator	*op = static_cast<const CCompilerASTNodeOperator*>(node);
				std::string	s = "(" + Trim(Compiler::OperatorRow(op->Op())->m_Text);
				for (u32 i = 0; i < op->OperandCount(); ++i)
					s += " " + Dump(op->Operand(i));
				return s + ")";
			}
			if (cls == CCompilerASTNodeSymbolName::ASTNodeGUID())
			{
				const CCompilerASTNodeSymbolName	*name = static_cast<const CCompilerASTNodeSymbolName*>(node);
				std::string	s = (name->IsAnonymous() ? "." : "") + std::string(name->Name().Data(), name->Name().Length());
				if (name->IsCall())
				{
					s += "(";
					for (u32 i = 0; i < name->ArgumentCount(); ++i)
						s += (i != 0 ? ", " : "") + Dump(name->Argument(i));
					s += ")";
				}
				return s;
			}
			if (cls == CCompilerASTNodeConstantBase::ASTNodeGUID())
			{
				const s32	base = m_Ctx.ValueTypeOf(node->Type());
				// Only the first lane is printed, so a vector constant shows just its first
				// component. Base types other than float are read as a 32-bit integer.
				const u8	*lanes = static_cast<const CCompilerASTNodeConstantBase*>(node)->RawLanes();
				char		buffer[64];
				if (base == BaseType_Float)
				{
					float	f;
					__builtin_memcpy(&f, lanes, 4);
					snprintf(buffer, sizeof(buffer), "%gf", double(f));
				}
				else
				{
					s32	v;
					__builtin_memcpy(&v, lanes, 4);
					snprintf(buffer, sizeof(buffer), "%d", v);
				}
				return buffer;
			}
			if (cls == CCompilerASTNodeScope::ASTNodeGUID())
			{
				const CCompilerASTNodeScope	*scope = static_cast<const CCompilerASTNodeScope*>(node);
				std::string	s = "{";
				for (u32 i = 0; i < scope->StatementCount(); ++i)
					s += (i != 0 ? "; " : "") + Dump(scope->Statement(i));
				// An unclosed scope ends in "}open", so a test can tell "{a; b}open" from "{a;
				// b}".
				return s + (scope->IsClosed() ? "}" : "}open");
			}
			if (cls == CCompilerASTNodeDataView::ASTNodeGUID())
			{
				const CCompilerASTNodeDataView	*view = static_cast<const CCompilerASTNodeDataView*>(node);
				return "local " + Dump(view->TypeNode()) + " " + std::string(view->Name().Data(), view->Name().Length());
			}
			if (cls == CCompilerASTNodeTypename::ASTNodeGUID())
			{
				const CCompilerASTNodeTypename	*type = static_cast<const CCompilerASTNodeTypename*>(node);
				if (type->FirstExpression() != nullptr)
					return "typeof(" + Dump(type->FirstExpression()) + ")";
				// Negative ids are caught before the library is asked for a name.
				return s32(node->Type()) < 0 ? std::string("auto") : std::string(m_Env.m_TypeLibrary->TypeName(node->Type()).Str());
			}
			// Skips the 16 characters of "CCompilerASTNode", so "CCompilerASTNodeVoid" becomes
			// "Void". Every class that gets here needs a name at least that long.
			std::string	s = Compiler::ASTNodeClassName(cls) + 16;
			s += "(";
			for (u32 i = 0; i < node->ChildCount(); ++i)
				s += (i != 0 ? ", " : "") + Dump(node->Child(i));
			return s + ")";
		}

		SCompilerEnvironment	m_Env;
		CCompilerASTContext		m_Ctx;
	};
}
