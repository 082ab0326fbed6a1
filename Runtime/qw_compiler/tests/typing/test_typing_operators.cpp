/*
 * These tests type small hand-built trees and check what stands in their place afterwards: the
 * node kind, its type and frequency, and the diagnostics raised. Names resolve through the global
 * and script registries, namespaces, scopes and class values, while operators are checked for
 * promotion, inserted conversions and refusals. A refused expression types to null. Diagnostics
 * pile up in m_Ctx during a test, so a later Codes() check repeats the earlier codes and Text(n)
 * indexes that same running list, which makes the order of the statements part of the expectation.
 */
#include "typing_fixture.h"

#include <deque>

using namespace Flarewisp;
using namespace QwTypingTest;

namespace
{
	class TypingOperators : public CTypingTest
	{
	protected:
		// Spreads one value over four lanes and registers it as a float constant. The registry
		// receives a pointer to those lanes, so they are kept in m_Values for the length of the
		// test rather than on the stack.
		void	AddConstant(CCompilerSymbolRegistry &registry, const char *name, float value, u8 restricted = 0)
		{
			m_Values.push_back({ value, value, value, value });
			SCompilerSymbol	symbol;
			symbol.m_Name = CStringId(name);
			symbol.m_Type = Ty(BaseType_Float);
			symbol.m_Kind = SCompilerSymbol::Kind_Constant;
			// A deque does not move its elements when it grows at the end, so this pointer stays
			// valid after later AddConstant calls. A vector could reallocate and leave earlier
			// symbols dangling.
			symbol.m_Value = m_Values.back().data();
			symbol.m_Restricted = restricted;
			registry.AddSymbol(symbol);
		}
		// The result type sits on the returned declaration, not on the symbol, so it is set once
		// the overload exists.
		SCompilerFunctionDecl	*AddFunction(const char *name, s32 result)
		{
			SCompilerSymbol	symbol;
			symbol.m_Name = CStringId(name);
			SCompilerFunctionDecl	*decl = m_Global->AddFunctionOverload(symbol);
			decl->m_ResultType = s32(Ty(result));
			return decl;
		}
		// SetArguments is what turns a name into a call, even with an empty list: CallName("g",
		// {}) looks for a function, whereas Name("g") takes a variable.
		CCompilerASTNodeSymbolName	*CallName(const char *name, std::vector<CCompilerASTNode*> args, bool member = false)
		{
			CCompilerASTNodeSymbolName	*call = Name(name, member);
			call->SetArguments(TMemoryView<CCompilerASTNode* const>(args.data(), u32(args.size())));
			return call;
		}
		// Gives null for a node of another kind, which the tests also use to show that an operand
		// was not wrapped in an operation.
		CCompilerASTNodeMathOp	*Math(CCompilerASTNode *node) { return As<CCompilerASTNodeMathOp>(node); }
		// The cast is unchecked, so the node must be a non-null float constant.
		float	ConstantValue(CCompilerASTNode *node) { return static_cast<CCompilerASTNodeConstant<float>*>(node)->Value(0); }

		std::deque<std::array<float, 4>>	m_Values;		// stable addresses
	};
}

// The local is an int and the function of the same name returns float, so the type of each
// statement tells which of the two was found.
TEST_F(TypingOperators, LocalsHideGlobalsForPlainNamesOnly)
{
	AddFunction("g", BaseType_Float);
	CCompilerASTNodeDataViewLocal	*g = Local("g", BaseType_Int);
	// Writing g before the read keeps the uninitialised-variable warnings out, leaving 1206 as the
	// sole code expected below.
	CCompilerASTNode	*init = Op(Compiler::Operator_Assign, Name("g"), Int(1));
	CCompilerASTNode	*read = Name("g");
	CCompilerASTNode	*call = CallName("g", {});
	CCompilerASTNodeScope	*scope = Scope({ g, init, read, call });
	ASSERT_NE(Type(scope), nullptr);
	EXPECT_NE(AsView(scope->Statement(2)->Current()), nullptr);
	EXPECT_EQ(Base(scope->Statement(2)->Current()), BaseType_Int);
	ASSERT_NE(As<CCompilerASTNodeCallFunction>(scope->Statement(3)->Current()), nullptr);
	EXPECT_EQ(Base(scope->Statement(3)->Current()), BaseType_Float);
	// The local shadows the global function, which the declaration warned about.
	EXPECT_EQ(Codes(), std::vector<u32>{ 1206 });
}

TEST_F(TypingOperators, NamespacesConstantsAndUnresolvedNames)
{
	PCompilerSymbolRegistry	ns = m_Global->CreateNamespace(CStringId("ns"), CStringId("ns"), nullptr);
	AddConstant(*ns, "x", 2.5f);
	AddConstant(*m_Global, "position", 1.0f);
	CCompilerASTNode	*qualified = Op(Compiler::Operator_Member, Name("ns"), Name("x", true));
	CCompilerASTNode	*plain = Name("x");
	CCompilerASTNodeScope	*scope = Scope({ qualified, plain });
	// A statement that fails does not fail its scope: the scope still types and the failed slot
	// becomes null, as checked for statement 1.
	ASSERT_NE(Type(scope), nullptr);
	CCompilerASTNode	*r = scope->Statement(0)->Current();
	ASSERT_TRUE(r->IsConstant());
	EXPECT_EQ(ConstantValue(r), 2.5f);
	// The namespace applied to one name only: x alone is not found afterwards.
	EXPECT_EQ(scope->Statement(1), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 204 });
	EXPECT_EQ(Text(0), "unresolved symbol: \"x\"");

	EXPECT_EQ(Type(CallName("nothing", { Float(1), Float(2) })), nullptr);
	// rfind with position 0 is a prefix test. The "(2)" is the argument count of the call, and
	// whatever follows it is left open.
	EXPECT_EQ(Text(1).rfind("unresolved symbol: \"nothing(2)\"", 0), 0u);
	// One letter short of the registered "position", close enough for the lookup to suggest it.
	EXPECT_EQ(Type(Name("positon")), nullptr);
	EXPECT_EQ(Text(2), "unresolved symbol: \"positon\"\n[Suggestions] : position");
	// The name exists but is a constant, so the call reports a mismatch (203) instead of an
	// unresolved symbol (204).
	EXPECT_EQ(Type(CallName("position", {})), nullptr);
	EXPECT_EQ(Text(3), "symbol type mismatch, expecting: function");
	EXPECT_EQ(Codes(), (std::vector<u32>{ 204, 204, 204, 203 }));
	// '.' after a void value that names no namespace.
	EXPECT_EQ(Type(Op(Compiler::Operator_Member, CValueNode::Create(&m_Ctx, Compiler::kVoidTypeId, 1), Name("x", true))), nullptr);
	// A namespace with no name after the '.' ends in the same code, 241, as the void value above.
	EXPECT_EQ(Type(Op(Compiler::Operator_Member, Name("ns"))), nullptr);
	EXPECT_EQ(Codes(), (std::vector<u32>{ 204, 204, 204, 203, 241, 241 }));
}

TEST_F(TypingOperators, UninitialisedReadsAndRestrictedSymbols)
{
	CCompilerASTNodeDataViewLocal	*u = Local("u", BaseType_Float, 3);
	CCompilerASTNodeScope	*scope = Scope({ u, Name("u") });
	ASSERT_NE(Type(scope), nullptr);
	// The name resolves to the declaration's own view node, not to a new node for the read.
	EXPECT_EQ(scope->Statement(1)->Current(), static_cast<CCompilerASTNode*>(u));
	ASSERT_EQ(Codes(), (std::vector<u32>{ 1200, 1201 }));
	EXPECT_EQ(Text(0), "uninitialized variable 'u' is being used");
	EXPECT_EQ(m_Ctx[0].m_Location.Line(), 3u);
	EXPECT_EQ(Text(1), "using uninitialized variable 'u'");
	EXPECT_EQ(m_Ctx[1].m_Location.Line(), 7u);

	// A restricted script symbol is seen only from flagged script text.
	AddConstant(*m_Script, "secret", 9.0f, 1);
	// The same name with 9 in the script registry and 1 in the global one: the value read shows
	// which symbol the lookup reached.
	AddConstant(*m_Global, "secret", 1.0f);
	// A node-form location does not qualify for the restricted symbol, so the search goes on to
	// the global value 1.
	CCompilerASTNode	*fromNode = CCompilerASTNodeSymbolName::Create(&m_Ctx, SCompilerLocation::NodeForm(0, 1), CStringView("secret"), false, nullptr);
	EXPECT_EQ(ConstantValue(Type(fromNode)), 1.0f);
	SCompilerLocation	flagged = SCompilerLocation::TextForm(0, 2);
	// Bit 16 of the line word is the flag that opens restricted symbols to this location, so the
	// script's 9 is found before the global 1.
	flagged.m_LineWord |= 1u << 16;
	CCompilerASTNode	*fromText = CCompilerASTNodeSymbolName::Create(&m_Ctx, flagged, CStringView("secret"), false, nullptr);
	EXPECT_EQ(ConstantValue(Type(fromText)), 9.0f);
}

TEST_F(TypingOperators, ArithmeticTypes)
{
	// The result is the type of the whole node and the operation is the type its operands are
	// brought to. They differ for comparisons: int2 < float2 compares as float2 and yields bool2.
	// A void b marks a unary operator.
	struct SCase { u32 op; s32 a, b; s32 result, operation; };
	// Arithmetic and bitwise operators treat uint differently: uint + uint works in int, while
	// uint & uint stays uint. Negating a bool also works in int.
	const SCase	cases[] =
	{
		{ 23, BaseType_Int2, BaseType_Float2, BaseType_Bool2, BaseType_Float2 },		// <
		{ 31, BaseType_Float3, BaseType_Void, BaseType_Bool3, BaseType_Bool3 },		// !
		{ 12, BaseType_Bool, BaseType_Void, BaseType_Int, BaseType_Int },				// prefix -
		{ 0, BaseType_UInt, BaseType_UInt, BaseType_Int, BaseType_Int },				// +
		{ 20, BaseType_UInt, BaseType_UInt, BaseType_UInt, BaseType_UInt },			// &
		{ 3, BaseType_Int, BaseType_Float3, BaseType_Float3, BaseType_Float3 },		// *
		{ 29, BaseType_Float, BaseType_Int, BaseType_Bool, BaseType_Bool },			// &&
	};
	for (const SCase &c : cases)
	{
		CCompilerASTNodeMathOp	*m = Math(Type(Op(c.op, Val(c.a, 2), c.b != BaseType_Void ? Val(c.b, 4) : nullptr)));
		ASSERT_NE(m, nullptr) << c.op;
		EXPECT_EQ(Base(m), c.result) << c.op;
		// Read after typing, so the operand includes any conversion put around it: the int of int
		// * float3 is a float3 by now.
		EXPECT_EQ(Base(m->Operand(0)->Current()), c.operation) << c.op;
		// The operands have frequencies 2 and 4, and a binary node must end up with 4, the higher
		// one. A unary node keeps the 2 of its operand.
		EXPECT_EQ(m->Frequency(), c.b != BaseType_Void ? 4u : 2u) << c.op;
	}
	// Unary '+' on a bool: the operand converted to int.
	CCompilerASTNode	*r = Type(Op(13, Val(BaseType_Bool)));
	// Unary '+' has nothing to compute, so no math node remains, just the conversion.
	ASSERT_NE(As<CCompilerASTNodeTypeConverter>(r), nullptr);
	EXPECT_EQ(Base(r), BaseType_Int);
	// bool & int: true becomes all bits set.
	CCompilerASTNodeMathOp	*m = Math(Type(Op(20, Val(BaseType_Bool), Val(BaseType_Int))));
	ASSERT_NE(m, nullptr);
	CCompilerASTNodeMathOp	*neg = Math(m->Operand(0)->Current());
	ASSERT_NE(neg, nullptr);
	// The bool becomes the int 0 or 1 and is then negated: 1 gives -1, which has all bits set, and
	// 0 stays 0. The '&' therefore keeps either the whole right operand or nothing of it.
	EXPECT_EQ(neg->Op(), s32(CCompilerASTNodeMathOp::Op_Neg));
	EXPECT_EQ(Base(neg), BaseType_Int);
	EXPECT_NE(As<CCompilerASTNodeTypeConverter>(neg->Operand(0)->Current()), nullptr);
	// The int side is used as it is, without a negation.
	EXPECT_EQ(Math(m->Operand(1)->Current()), nullptr);
	// The float and the int operand of '&&', turned into bool, warned (1202).
	EXPECT_EQ(Codes(), (std::vector<u32>{ 1202, 1202 }));
}

TEST_F(TypingOperators, RefusedOperators)
{
	struct SCase { u32 op; s32 a, b; u32 code; const char *text; };
	// The texts are compared exactly, spacing included: binary '+' is printed with spaces inside
	// the quotes, unary '-' without. The last two rows share their wording, so the code tells
	// mismatched widths (200) from a void operand (243).
	const SCase	cases[] =
	{
		{ 17, BaseType_Float, BaseType_Int, 244, "cannot use operator ' << ' with type 'float'" },
		{ 6, BaseType_Float4, BaseType_Int, 244, "cannot use operator '[]' with type 'float4'" },
		{ 15, BaseType_Float, BaseType_Void, 244, "cannot use operator '*' with type 'float'" },
		{ 16, BaseType_Int, BaseType_Void, 244, "cannot use operator '&' with type 'int'" },
		{ 0, BaseType_Quaternion, BaseType_Quaternion, 244, "cannot use operator ' + ' with type 'quaternion'" },
		{ 12, BaseType_Quaternion, BaseType_Void, 244, "cannot use operator '-' with type 'quaternion'" },
		{ 2, BaseType_Float, BaseType_Float, 250, "type 'float' does not support operator ' ~ '" },
		{ 0, BaseType_Float2, BaseType_Float3, 200, "incompatible types: float2, float3" },
		{ 0, BaseType_Void, BaseType_Float, 243, "incompatible types: void, float" },
	};
	for (const SCase &c : cases)
	{
		// Taking the count first pins each refusal to exactly one diagnostic and gives the index
		// of the new one.
		const u32	before = m_Ctx.Count();
		EXPECT_EQ(Type(Op(c.op, Val(c.a), c.b != BaseType_Void ? Val(c.b) : nullptr)), nullptr) << c.text;
		ASSERT_EQ(m_Ctx.Count(), before + 1) << c.text;
		EXPECT_EQ(m_Ctx[before].m_Code, c.code);
		EXPECT_EQ(LastText(), c.text);
	}
}

TEST_F(TypingOperators, AssignmentsAndIncrements)
{
	SCompilerSymbol	field;
	field.m_Name = CStringId("speed");
	field.m_Type = Ty(BaseType_Float);
	field.m_Frequency = Compiler::Frequency_PerParticle;
	CCompilerASTNode	*target = CCompilerASTNodeDataViewExternal::CreateFromSymbol(&m_Ctx, SCompilerLocation(), field, CStringId("particle"));
	// '+=' is an assignment of an addition that shares its target.
	CCompilerASTNodeLocalConstruction	*ctor = As<CCompilerASTNodeLocalConstruction>(Type(Op(33, target, Val(BaseType_Int))));
	ASSERT_NE(ctor, nullptr);
	CCompilerASTNodeMathOp	*add = Math(ctor->Argument(0)->Current());
	ASSERT_NE(add, nullptr);
	EXPECT_EQ(add->Op(), s32(CCompilerASTNodeMathOp::Op_Add));
	// The addition works in the type of the target, so the int on the right is converted to float.
	EXPECT_EQ(Base(add), BaseType_Float);
	// Both places hold the very same node, so a pass that replaces or changes one of them affects
	// the other.
	EXPECT_EQ(add->Operand(0)->Current(), ctor->Target()->Current());
	// '=' between quaternions builds a construction.
	CCompilerASTNodeDataViewLocal	*q = Local("q", BaseType_Quaternion);
	CCompilerASTNodeScope	*scope = Scope({ q, Op(Compiler::Operator_Assign, Name("q"), Val(BaseType_Quaternion)) });
	ASSERT_NE(Type(scope), nullptr);
	EXPECT_NE(As<CCompilerASTNodeLocalConstruction>(scope->Statement(1)->Current()), nullptr);
	EXPECT_TRUE(Codes().empty()) << LastText();

	CCompilerASTNodeDataViewLocal	*i = Local("i", BaseType_Int);
	EXPECT_EQ(Type(Op(8, i)), nullptr);
	CCompilerASTNodeDataViewLocal	*ro = Local("ro", BaseType_Int);
	ro->SetAccessFlags(CCompilerASTNodeDataView::Access_NoWrite);
	EXPECT_EQ(Type(Op(10, ro)), nullptr);
	// Plain assignment asks for write access alone and has its own code, 246, while modifying in
	// place asks for read-write access and gives 247.
	EXPECT_EQ(Type(Op(Compiler::Operator_Assign, ro, Val(BaseType_Int))), nullptr);
	CCompilerASTNodeDataViewLocal	*wo = Local("wo", BaseType_Int);
	wo->SetAccessFlags(CCompilerASTNodeDataView::Access_NoRead);
	// Here the view is the source of the assignment, so the missing read access is what refuses it
	// (245).
	EXPECT_EQ(Type(Op(Compiler::Operator_Assign, Local("t", BaseType_Int), wo)), nullptr);
	// A computed value is not a variable and cannot be a target (248).
	EXPECT_EQ(Type(Op(Compiler::Operator_Assign, Val(BaseType_Int), Val(BaseType_Int))), nullptr);
	ASSERT_EQ(Codes(), (std::vector<u32>{ 249, 249, 247, 246, 245, 248 }));
	EXPECT_EQ(Text(2), "cannot modify variable 'ro' that has no read-write access");
	EXPECT_EQ(Text(3), "cannot assign to variable 'ro' that has no write access");
	EXPECT_EQ(Text(4), "cannot read from variable 'wo' that has no read access");
}

// An operand that reports its own failure (42) gets no second message from the operator. One that
// fails silently makes the operator add the general error 12, so the failure still shows up. An
// operator with no operands at all returns null and reports nothing.
TEST_F(TypingOperators, FailingOperandsReportOnce)
{
	EXPECT_EQ(Type(Op(0, CFailNode::Create(&m_Ctx, true), Val(BaseType_Float))), nullptr);
	EXPECT_EQ(Codes(), std::vector<u32>{ 42 });
	EXPECT_EQ(Type(Op(0, Val(BaseType_Float), CFailNode::Create(&m_Ctx, false))), nullptr);
	ASSERT_EQ(Codes(), (std::vector<u32>{ 42, 12 }));
	EXPECT_EQ(Text(1), "internal error: something unspecified failed, please contact support");
	EXPECT_EQ(Type(CCompilerASTNodeOperator::Create(&m_Ctx, SCompilerLocation(), 0, nullptr, nullptr)), nullptr);
	EXPECT_EQ(m_Ctx.Count(), 2u);
}

TEST_F(TypingOperators, MembersOfClassValues)
{
	PCompilerTypeClass	cls = CCompilerTypeClass::Create(BaseType_Class);
	const u32			classType = m_Library->RegisterType(CStringView("CEmitter"), cls, nullptr);
	SCompilerFunctionDecl	*speed = cls->AddMethod(CStringView("speed"), 0, 0);
	speed->m_ResultType = s32(Ty(BaseType_Float));
	// A call through the anonymous symbol of the script's context class.
	SCompilerSymbol	anonymous;
	anonymous.m_Name = CStringId("<anonymous>");
	anonymous.m_Type = classType;
	anonymous.m_Frequency = Compiler::Frequency_PerInstance;
	m_Global->AddSymbol(anonymous);
	// The call names no object. The method is found in the class of the anonymous symbol, and a
	// value of that class becomes the object of the call.
	CCompilerASTNodeCallFunction	*call = As<CCompilerASTNodeCallFunction>(Type(CallName("speed", {})));
	ASSERT_NE(call, nullptr) << LastText();
	EXPECT_EQ(Base(call), BaseType_Float);
	ASSERT_NE(call->Object(), nullptr);
	EXPECT_EQ(call->Object()->Current()->Type(), classType);
	EXPECT_EQ(call->Frequency(), 3u);
	EXPECT_TRUE(Codes().empty());

	EXPECT_EQ(Type(Op(Compiler::Operator_Member, CValueNode::Create(&m_Ctx, classType, 2), CallName("sped", {}, true))), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 252 });
	EXPECT_EQ(Text(0), "unresolved member function \"sped\"\n[Suggestions:functions] : speed");
	// The class has no conversion entry, so both operators are undefined for it: the binary one
	// reports 253 and names both types, the unary one 255 with the class alone.
	EXPECT_EQ(Type(Op(0, CValueNode::Create(&m_Ctx, classType, 2), Val(BaseType_Float))), nullptr);
	EXPECT_EQ(Type(Op(12, CValueNode::Create(&m_Ctx, classType, 2))), nullptr);
	EXPECT_EQ(Codes(), (std::vector<u32>{ 252, 253, 255 }));
	EXPECT_EQ(Text(1), "type 'CEmitter' does not define operator  +  with type 'float'");
	EXPECT_EQ(Text(2), "type 'CEmitter' does not define operator -");
}
