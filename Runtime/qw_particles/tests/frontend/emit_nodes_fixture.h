// The emission fixture with a list of nodes to walk, and a printer that shows the
// expression bound to an output pin with every local inlined: "(a + b)",
// "sin((x * 0.017453294))", "select(a, b, c)", "v.xz", "self.kill(...)".
#pragma once

#include "emit_test_fixture.h"

#include "cp_ast_nodes_basic.h"
#include "cp_ast_nodes_calls.h"
#include "cp_ast_nodes_construction.h"
#include "cp_ast_nodes_maths.h"
#include "cp_ast_nodes_markers.h"
#include "cp_ast_nodes_operator.h"
#include "cp_ast_nodes_types.h"
#include "cp_ast_nodes_vector.h"
#include "cp_ir_ops.h"
#include "cp_operator_table.h"
#include "cp_parser.h"
#include "cp_type_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace QwParticlesTest
{
	using namespace Flarewisp;

	// Emits a test's graph nodes into the layer scope, then turns the symbol bound to an output
	// pin back into text that a test can compare with a string. Nodes join the list as they are
	// created, and Emit hands that list to the base fixture in the same order. Bound looks the pin
	// up in the generation context and prints its symbol recursively, reading local values from
	// the scope's statements. Both lookups read what emission left behind, so Emit comes before
	// Bound.
	class CEmitNodes : public QwEmitTest::CEmitFixture
	{
	protected:
		// Raw pointers that hold no reference, in the order of the Add calls.
		std::vector<const CParticleNode*>	m_Nodes;
		// Whether Print shows a local's initial value in place of its name.
		bool								m_InlineLocals = true;
		// Counts the Print calls now nested; mutable because Print is const, and back at 0 once
		// the outermost call returns.
		mutable u32							m_PrintDepth = 0;

		void	SetUp() override
		{
			// Creates m_Graph, which Add needs, so it runs before a test adds nodes.
			CEmitFixture::SetUp();
			// Script nodes parse: the lexer tables of the compiler's start-up.
			ASSERT_TRUE(CCompilerParser::BuildLookupTables());
		}

		// Creates a node in the graph and lists it for the walk.
		template<typename T, typename... Args>
		TRefPtr<T>	Add(Args... args)
		{
			TRefPtr<T>	node = T::CreateInGraph(m_Graph.Get(), args...);
			EXPECT_NE(node, nullptr);
			// A failed creation is reported without ending the test, and the null stays out of the
			// walk; the caller still receives it.
			if (node != nullptr)
				m_Nodes.push_back(node.Get());
			return node;
		}
		// A float constant (x, y, z, w) listed for the walk.
		PParticleNodeConstant	Float(float x, Nodegraph::EDataType type = Nodegraph::DataType_Float, float y = 0, float z = 0, float w = 0)
		{
			PParticleNodeConstant	k = Add<CParticleNodeConstant>(u32(type));
			// All four lanes are written whatever the type: Float(2) stores (2, 0, 0, 0).
			if (k != nullptr)
				k->m_ValueF = CFloat4(x, y, z, w);
			return k;
		}
		// This declaration hides the base overloads of Emit, hence the qualified call. The list is
		// not cleared, so a second call walks the same nodes again.
		bool	Emit() { return CEmitFixture::Emit(m_Nodes); }
		std::string	Text(u32 code) const
		{
			const std::vector<std::string>	texts = Texts(code);
			return texts.empty() ? "<none>" : texts[0];
		}

		// The initial value of the scope's local `name`, or null.
		const CCompilerASTNode	*LocalValue(CStringView name) const
		{
			// Searches backwards, so the latest of several declarations with the same name wins.
			// The test decrements after comparing: 3 statements visit 2, 1, 0, and an empty scope
			// visits none, though i is unsigned.
			for (u32 i = m_Scope->StatementCount(); i-- > 0; )
			{
				const CCompilerASTNode	*s = m_Scope->Statement(i);
				if (s == nullptr || s->SubClass() != CCompilerASTNodeLocalConstruction::ASTNodeGUID())
					continue;
				const CCompilerASTNodeLocalConstruction	*c = static_cast<const CCompilerASTNodeLocalConstruction*>(s);
				const CCompilerASTNode	*target = c->Target();
				// A declaration with no argument or with several has no single value to inline. It
				// is passed over, and if no other matches, Print shows the local's name.
				if (target != nullptr && target->SubClass() == CCompilerASTNodeDataView::ASTNodeGUID() &&
					static_cast<const CCompilerASTNodeDataView*>(target)->Name() == name && c->ArgumentCount() == 1)
					return c->Argument(0);
			}
			return nullptr;
		}
		const CCompilerASTNodeSymbolName	*Binding(const CParticleNodePinOut *pin) const
		{
			for (const SASTGenerationContext::SPinBinding &b : m_Ctx.m_PinBindings)
			{
				if (b.m_Pin == pin)
					return b.m_Symbol;
			}
			return nullptr;
		}
		// The expression bound to output `index` of `node`, locals inlined.
		std::string	Bound(const CParticleNode *node, u32 index = 0) const
		{
			// The null test comes first because OutputPin is called on the node; a null node and
			// an unbound pin both give "<unbound>".
			const CCompilerASTNodeSymbolName	*symbol = node != nullptr ? Binding(node->OutputPin(index)) : nullptr;
			return symbol != nullptr ? Print(symbol) : "<unbound>";
		}

		std::string	Print(const CCompilerASTNode *n) const
		{
			if (n == nullptr)
				return "<null>";
			// A local read by its own initial value would print for ever.
			struct SDepth { u32 &m_Depth; SDepth(u32 &d) : m_Depth(++d) {} ~SDepth() { --m_Depth; } } depth(m_PrintDepth);
			// The outermost call has depth 1, so 64 levels print and the 65th becomes "<loop>". An
			// inlined local costs one level for its name and one for its value. The destructor of
			// depth lowers the count on every return path, this one included.
			if (m_PrintDepth > 64)
				return "<loop>";
			const u32	cls = n->SubClass();
			// Prints children first to first + count - 1, separated by commas; a count of 0 gives
			// an empty string, so a call without arguments prints as "f()".
			auto	list = [&](u32 first, u32 count) {
				std::string	s;
				for (u32 i = first; i < first + count; ++i)
					s += (i != first ? ", " : "") + Print(n->Child(i));
				return s;
			};
			if (cls == CCompilerASTNodeSymbolName::ASTNodeGUID())
			{
				const CCompilerASTNodeSymbolName	*s = static_cast<const CCompilerASTNodeSymbolName*>(n);
				const std::string	name(s->Name().Data(), s->Name().Length());
				// Calls are handled before the local lookup, so a function name is never replaced
				// by the value of a local with the same name.
				if (s->IsCall())
					return name + "(" + list(0, s->ArgumentCount()) + ")";
				const CCompilerASTNode	*value = m_InlineLocals ? LocalValue(s->Name()) : nullptr;
				return value != nullptr ? Print(value) : name;
			}
			if (cls == CCompilerASTNodeOperator::ASTNodeGUID())
			{
				const CCompilerASTNodeOperator	*o = static_cast<const CCompilerASTNodeOperator*>(n);
				std::string	text = Compiler::OperatorRow(o->Op())->m_Text;
				// Member access is joined with a bare dot and no parentheses, so it must be caught
				// before the general binary form.
				if (o->Op() == Compiler::Operator_Member)
					return Print(o->Operand(0)) + "." + Print(o->Operand(1));
				if (o->OperandCount() == 1)
					return text + Print(o->Operand(0));
				// Any spaces around the operator come from the table row's text; none are added
				// here.
				return "(" + Print(o->Operand(0)) + text + Print(o->Operand(1)) + ")";
			}
			if (cls == CCompilerASTNodeMathFunction::ASTNodeGUID())
			{
				const CCompilerASTNodeMathFunction	*f = static_cast<const CCompilerASTNodeMathFunction*>(n);
				typedef Compiler::IR::SOp_MathFunc	F;
				// The values Count and Count + 1 lie past the enumeration, so they are named here
				// and never reach GetFuncDesc.
				const char	*name = f->Function() == F::Count ? "pow" : f->Function() == F::Count + 1 ? "fast_pow" : F::GetFuncDesc(f->Function())->m_Name;
				return std::string(name) + "(" + list(0, f->ArgumentCount()) + ")";
			}
			if (cls == CCompilerASTNodeMathFunction3::ASTNodeGUID())
				return std::string(Compiler::IR::SOp_MathFunc3::FuncName(static_cast<const CCompilerASTNodeMathFunction3*>(n)->Function())) + "(" + list(0, 3) + ")";
			if (cls == CCompilerASTNodeSelect::ASTNodeGUID())
				return "select(" + list(0, 3) + ")";
			// Stands before the general constant case, which would read lanes from the node.
			if (cls == CCompilerASTNodeConstantNone::ASTNodeGUID())
				return "none";
			// SubClass matches one exact class, so IsConstant brings in the other constant
			// classes.
			if (cls == CCompilerASTNodeConstantBase::ASTNodeGUID() || n->IsConstant())
				return PrintConstant(static_cast<const CCompilerASTNodeConstantBase*>(n));
			if (cls == CCompilerASTNodeVectorSwizzler::ASTNodeGUID())
			{
				const CCompilerASTNodeVectorSwizzler	*s = static_cast<const CCompilerASTNodeVectorSwizzler*>(n);
				std::string	code;
				for (u32 i = 0; i < s->ComponentCount(); ++i)
					code += Compiler::SwizzleComponentChar(s->Component(i));
				return Print(s->Operand()) + "." + code;
			}
			if (cls == CCompilerASTNodeLocalConstruction::ASTNodeGUID())
				return "make(" + list(0, static_cast<const CCompilerASTNodeLocalConstruction*>(n)->ArgumentCount()) + ")";
			if (cls == CCompilerASTNodeCompilerIntrospection::ASTNodeGUID())
				return "introspect<" + std::to_string(static_cast<const CCompilerASTNodeCompilerIntrospection*>(n)->Code()) + ">(" + Print(n->Child(0)) + ")";
			// Other classes by name, with their children.
			const char	*name = Compiler::ASTNodeClassName(cls);
			u32			count = n->ChildCount();
			// Only the first child of a converter is printed, whatever ChildCount returns.
			if (cls == CCompilerASTNodeTypeConverter::ASTNodeGUID())
				count = 1;
			return std::string(name != nullptr ? name : "?") + "(" + list(0, count) + ")";
		}

		std::string	PrintConstant(const CCompilerASTNodeConstantBase *k) const
		{
			const s32	base = m_AST.ValueTypeOf(k->Type());
			const s32	scalar = Compiler::ScalarTypeOf(base);
			std::string	s;
			for (u32 i = 0; i < k->ComponentCount(); ++i)
			{
				char	buffer[32];
				// Bool lanes are one byte apart and the others four: lane 2 starts at byte 2 in a
				// bool vector and at byte 8 in an int or float one.
				const u8	*lane = k->RawLanes() + i * (scalar == BaseType_Bool ? 1 : 4);
				if (scalar == BaseType_Bool)
					snprintf(buffer, sizeof(buffer), "%s", lane[0] != 0 ? "true" : "false");
				else if (scalar == BaseType_Int)
				{
					s32	v;
					__builtin_memcpy(&v, lane, 4);
					snprintf(buffer, sizeof(buffer), "%d", v);
				}
				else
				{
					float	v;
					__builtin_memcpy(&v, lane, 4);
					// Nine significant digits tell any two floats apart: 0.1f prints as
					// 0.100000001, while 1.0f prints as 1, just like an int.
					snprintf(buffer, sizeof(buffer), "%.9g", double(v));
				}
				s += (i != 0 ? ", " : "") + std::string(buffer);
			}
			// One lane prints bare and several in brackets, as in "[1, 2, 3]".
			return k->ComponentCount() == 1 ? s : "[" + s + "]";
		}
	};
}
