/*
 * Builds small syntax trees by hand, lowers them to IR and checks the resulting operations,
 * constants, externals, call records and messages. The fixture's Lower types and prunes a tree,
 * hands the registries to the context and leaves the built module in m_IR, which the reading
 * helpers then inspect, so a module must be there before they are used. Tests of the builder's own
 * checks type the tree first, alter it and then call BuildFromAST directly, because typing would
 * see the altered state otherwise. The last group needs no tree: it drives the register slot pools
 * and their node map directly.
 */
#include "typing/typing_fixture.h"

#include "cp_ir_builder.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_debug.h"
#include "cp_ir_register_slots.h"
#include "cp_ast_nodes_function.h"
#include "cp_ast_nodes_markers.h"

#include "kr_mem.h"

using namespace Flarewisp;
using namespace Flarewisp::Compiler::IR;
using namespace QwTypingTest;

namespace
{
	// The node helpers create everything in m_Ctx, and gtest makes a new fixture object for each
	// test, so no tree or registry entry carries over from one test to the next.
	class IRBuilder : public CTypingTest
	{
	protected:
		// An external of the script registry and a view of it.
		CCompilerASTNodeDataViewExternal	*Ext(const char *name, s32 base, u32 frequency = Compiler::Frequency_PerParticle, u32 restrictions = 0)
		{
			SCompilerSymbol	field;
			field.m_Name = CStringId(name);
			field.m_Type = Ty(base);
			field.m_Size = Compiler::BaseTypeDesc(base).m_Size;
			field.m_Frequency = u8(frequency);
			field.m_Restrictions = restrictions;
			// The registry takes a name once, while each call returns a new view. Asking for the
			// same name again with another type would leave the first type in the registry.
			if (m_Script->FindSymbol(field.m_Name) == kInvalidIndex)
				m_Script->AddSymbol(field);
			return CCompilerASTNodeDataViewExternal::CreateFromSymbol(&m_Ctx, SCompilerLocation::TextForm(0, 3), field, CStringId());
		}
		// A store is written as a constructor node with the external's view as its target and void
		// as its type.
		CCompilerASTNode	*Store(const char *name, s32 base, CCompilerASTNode *value) { return Ctor(0, { value }, Ext(name, base), Compiler::kVoidTypeId); }
		CCompilerASTNodeFunction	*Main(std::vector<CCompilerASTNode*> body, const char *name = "main")
		{
			TArray<CCompilerASTNodeFunction::SParam>	params;
			CCompilerASTNode	*ret = CCompilerASTNodeTypename::CreateFromType(&m_Ctx, SCompilerLocation(), Compiler::kVoidTypeId);
			return CCompilerASTNodeFunction::Declare(&m_Ctx, SCompilerLocation(), SCompilerLocation(), CStringView(name), CString(), Compiler::kVoidTypeId,
													 PCompilerTypeClass(), CCompilerASTNodeFunction::kNoOperator, ret, params, Scope(body), nullptr);
		}
		CCompilerASTNode	*Func(u32 code, CCompilerASTNode *a, CCompilerASTNode *b = nullptr)
		{
			return CCompilerASTNodeMathFunction::Create(&m_Ctx, SCompilerLocation(), code, a, b, Compiler::kVoidTypeId);
		}

		// Types the tree, prunes it and lowers it into m_IR.
		// Into `into` when given, else into a new module.
		bool	Lower(CCompilerASTNode *root, bool expectTyped = true, const PCompilerIR &into = nullptr)
		{
			// A mismatch with expectTyped is recorded but does not stop the helper, so the builder
			// runs either way and its messages can still be checked.
			CCompilerASTNode	*typed = Type(root);
			EXPECT_EQ(typed != nullptr, expectTyped);
			m_Ctx.Prune();
			// BuildFromAST is given the module and the context only, so the registries have to be
			// attached to the context before the call.
			m_Ctx.SetGlobalRegistry(m_Global);
			m_Ctx.SetScriptRegistry(m_Script);
			m_IR = into != nullptr ? into : CCompilerIR::Create();
			return BuildFromAST(*m_IR, m_Ctx, false);
		}
		std::vector<u32>	IRCodes() const
		{
			CCompilerMessageStream	messages;
			m_IR->CopyMessagesTo(messages);
			std::vector<u32>	codes;
			for (u32 i = 0; i < messages.Count(); ++i)
				codes.push_back(messages[i].m_Code);
			return codes;
		}
		// The opcodes (and sub-operations) of the built function.
		std::vector<std::pair<u32, u32>>	Ops() const
		{
			std::vector<std::pair<u32, u32>>	ops;
			const CFunction	*fn = m_IR->Function().Get();
			// Loads and stores report sub-operation 0 whatever the field holds, so the expected
			// lists need not know it. A module without a function gives an empty list.
			for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
				ops.push_back({ fn->At(p).m_Opcode, fn->At(p).m_Opcode == Opcode_LoadExternal || fn->At(p).m_Opcode == Opcode_StoreToExternal ? 0u : fn->At(p).m_SubOp });
			return ops;
		}
		// Unlike Ops, this needs a built function: it dereferences the function without a null
		// check.
		const SOp_Generic	&At(u32 p) const { return m_IR->Function()->At(p); }

		PCompilerIR	m_IR;
	};

	typedef std::vector<std::pair<u32, u32>>	COps;
	// The sub-operation expected of operations that have none, such as a swizzle.
	constexpr u32	kNone = kInvalidIndex;
}

// A constant as a whole statement has no effect. That earns warning 1500, but the build still
// succeeds and the constant still enters the pool.
TEST_F(IRBuilder, UselessConstantWarnsAndStays)
{
	ASSERT_TRUE(Lower(Main({ Float(2.5f) })));
	EXPECT_EQ(IRCodes(), std::vector<u32>{ 1500 });
	ASSERT_EQ(m_IR->ConstantCount(), 1u);
	float	v;
	__builtin_memcpy(&v, m_IR->Constants()[0].m_Lanes, 4);
	EXPECT_EQ(v, 2.5f);
	EXPECT_EQ(m_IR->Function()->Name(), CStringId("main"));
	// The function lists and encodes.
	CString	listing;
	EXPECT_TRUE(IRDebug::FunctionListing(m_IR.Get(), m_IR->Function().Get(), listing));
	EXPECT_FALSE(listing.Empty());
	EXPECT_TRUE(m_IR->EncodeBytecode());
	EXPECT_FALSE(m_IR->HasErrors());
}

// normalize(p) becomes p * rsqrt(dot(p, p)) and length(p) becomes sqrt(dot(p, p)). For p = (3, 4,
// 0) the dot is 25, so the results are p * 0.2 = (0.6, 0.8, 0) and 5.
TEST_F(IRBuilder, MathFunctionsExpandIntoPrimitives)
{
	ASSERT_TRUE(Lower(Main({ Store("n", BaseType_Float3, Func(SOp_MathFunc::Normalize, Ext("p", BaseType_Float3))),
							 Store("l", BaseType_Float, Func(SOp_MathFunc::Length, Ext("p", BaseType_Float3))) })));
	// The second statement loads p and computes the dot again; the builder shares nothing between
	// the two.
	const COps	expected =
	{
		{ Opcode_LoadExternal, 0 }, { Opcode_MathFunc2, SOp_MathFunc::Dot }, { Opcode_MathFunc1, SOp_MathFunc::Rsqrt },
		{ Opcode_VectorSwizzler, kNone }, { Opcode_MathOp, SOp_MathOp::Mul }, { Opcode_StoreToExternal, 0 },
		{ Opcode_LoadExternal, 0 }, { Opcode_MathFunc2, SOp_MathFunc::Dot }, { Opcode_MathFunc1, SOp_MathFunc::Sqrt }, { Opcode_StoreToExternal, 0 },
	};
	EXPECT_EQ(Ops(), expected);
	// The reciprocal root is a scalar but the product works on three lanes, so the swizzle repeats
	// the first source lane, code 1, three times.
	EXPECT_EQ(At(3).m_LaneCount, 3u);
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(At(3).m_Lanes[i], 1u);
	EXPECT_EQ(At(1).m_Result.TypeID(), BaseType_Float);
	EXPECT_EQ(At(4).m_Result.TypeID(), BaseType_Float3);
	// p is a per-particle external, and the product inherits that: its result is a stream too.
	EXPECT_EQ(At(4).m_Result.MetaType(), u32(MetaType_Stream));
	EXPECT_TRUE(IRCodes().empty());
}

TEST_F(IRBuilder, BuiltFunctionsOptimiseAndEncode)
{
	ASSERT_TRUE(Lower(Main({ Store("n", BaseType_Float3, Func(SOp_MathFunc::Normalize, Ext("p", BaseType_Float3))),
							 Store("m", BaseType_Float, Func(SOp_MathFunc::Max, Float(2.0f), Float(3.0f))) })));
	CCompilerMessageStream		messages;
	CCompilerIRFunctionEditor	editor(&messages);
	// Begin ties the editor to the module and function, so it must succeed before a pass runs. The
	// register counts are committed after the last pass and before the bytecode is encoded.
	ASSERT_TRUE(editor.Begin(m_IR.Get(), m_IR->Function()));
	SIROptimizerOptions	options;
	editor._CanonicalizeIFN();
	editor.CFL(options);
	editor.CSE();
	editor.DCE(false);
	editor.MTP(false);
	editor.CommitRegisterCounts();
	// The one full fold is max(2, 3), whose operands are both constants; normalize depends on an
	// external and can't be folded.
	EXPECT_EQ(editor.Stats()[SOptimizerStats::ConstantFoldFull], 1u);
	EXPECT_TRUE(editor.AreOperandsResolved());
	EXPECT_FALSE(messages.HasErrors());
	CString	listing;
	EXPECT_TRUE(IRDebug::FunctionListing(m_IR.Get(), m_IR->Function().Get(), listing));
	EXPECT_TRUE(m_IR->EncodeBytecode());
	EXPECT_FALSE(m_IR->HasErrors());
	EXPECT_GT(m_IR->Bytecode().Count(), 0u);
}

// pow(a, b) becomes exp2(b * log2(a)): for a = 8 and b = 2 that is exp2(2 * 3) = 64. The fast form
// differs in its last step alone, FastExp2 for Exp2.
TEST_F(IRBuilder, PowExpandsThroughLogarithms)
{
	CCompilerASTNode	*pow = Func(kMathFuncPow, Ext("a", BaseType_Float), Ext("b", BaseType_Float));
	CCompilerASTNode	*fastPow = Func(kMathFuncFastPow, Ext("a", BaseType_Float), Ext("b", BaseType_Float));
	ASSERT_TRUE(Lower(Main({ Store("r", BaseType_Float, pow), Store("s", BaseType_Float, fastPow) })));
	const COps	expected =
	{
		{ Opcode_LoadExternal, 0 }, { Opcode_LoadExternal, 0 }, { Opcode_MathFunc1, SOp_MathFunc::Log2 }, { Opcode_MathOp, SOp_MathOp::Mul },
		{ Opcode_MathFunc1, SOp_MathFunc::Exp2 }, { Opcode_StoreToExternal, 0 },
		{ Opcode_LoadExternal, 0 }, { Opcode_LoadExternal, 0 }, { Opcode_MathFunc1, SOp_MathFunc::Log2 }, { Opcode_MathOp, SOp_MathOp::Mul },
		{ Opcode_MathFunc1, SOp_MathFunc::FastExp2 }, { Opcode_StoreToExternal, 0 },
	};
	EXPECT_EQ(Ops(), expected);
	// mul(b, log2(a)).
	EXPECT_EQ(At(3).m_Operands[0], At(1).m_Result);
	EXPECT_EQ(At(3).m_Operands[1], At(2).m_Result);
}

// The conversion is lowered to a lane-wise "not equal to zero", so (0, 2, -1) gives (false, true,
// true). The zero has the type of the source, Float3, since both sides of the comparison must
// match.
TEST_F(IRBuilder, BooleanConversionComparesWithZero)
{
	CCompilerASTNode	*cvt = CCompilerASTNodeTypeConverter::Create(&m_Ctx, SCompilerLocation(), Ext("p", BaseType_Float3), Ty(BaseType_Bool3));
	ASSERT_TRUE(Lower(Main({ Store("b", BaseType_Bool3, cvt) })));
	const COps	expected = { { Opcode_LoadExternal, 0 }, { Opcode_MathOp, SOp_MathOp::CmpNe }, { Opcode_StoreToExternal, 0 } };
	EXPECT_EQ(Ops(), expected);
	const CRegID	zero = At(1).m_Operands[1];
	ASSERT_TRUE(zero.IsConstant());
	EXPECT_EQ(zero.TypeID(), BaseType_Float3);
	EXPECT_EQ(At(1).m_Result.TypeID(), BaseType_Bool3);
}

TEST_F(IRBuilder, UninitializedLocals)
{
	// A typed local read before any write: its zero, silently.
	CCompilerASTNodeDataViewLocal	*l = Local("l", BaseType_Float2);
	ASSERT_TRUE(Lower(Main({ l, Store("o", BaseType_Float2, l) })));
	EXPECT_TRUE(IRCodes().empty());
	// No operation is made for the local itself: the store comes first in the function and takes
	// the zero constant straight as its operand.
	ASSERT_EQ(At(0).m_Opcode, u32(Opcode_StoreToExternal));
	EXPECT_TRUE(At(0).m_Operands[0].IsConstant());
	EXPECT_EQ(At(0).m_Operands[0].TypeID(), BaseType_Float2);
}

TEST_F(IRBuilder, UntypedLocalReadsAreErrors)
{
	CCompilerASTNodeDataViewLocal	*l = Local("u", BaseType_Float);
	CCompilerASTNode	*store = Store("o", BaseType_Float, l);
	ASSERT_NE(Type(Main({ l, store })), nullptr);
	// The type is removed after typing has accepted the tree, so the builder is the one that meets
	// an untyped local. Going through Lower would type the tree again.
	l->SetType(Compiler::kVoidTypeId);
	m_IR = CCompilerIR::Create();
	EXPECT_FALSE(BuildFromAST(*m_IR, m_Ctx, false));
	const std::vector<u32>	codes = IRCodes();
	ASSERT_GE(codes.size(), 2u);
	// One bad read gives two messages in a fixed order, 503 and then 504; more may follow, hence
	// the lower bound on the count above.
	EXPECT_EQ(codes[0], 503u);
	EXPECT_EQ(codes[1], 504u);
	CCompilerMessageStream	messages;
	m_IR->CopyMessagesTo(messages);
	EXPECT_STREQ(messages[0].m_Text.Str(), "Uninitialized variable 'u' is being used");
	EXPECT_STREQ(messages[1].m_Text.Str(), "Using uninitialized variable 'u'.");
}

TEST_F(IRBuilder, ExternalsCollectAccessAndUnreferencedOnesComeLast)
{
	// These three are registered without being used at this point. "both" is used by the
	// statements below, so two externals remain unreferenced.
	Ext("unusedA", BaseType_Float);
	Ext("both", BaseType_Float);
	Ext("unusedB", BaseType_Int);
	ASSERT_TRUE(Lower(Main({ Store("out", BaseType_Float, Ext("read", BaseType_Float)), Store("both", BaseType_Float, Ext("read", BaseType_Float)),
							 Store("out", BaseType_Float, Ext("both", BaseType_Float)) })));
	const CCompilerIRExternalsDef	&externals = m_IR->Externals();
	ASSERT_EQ(externals.Count(), 5u);
	struct SCase { const char *m_Name; u32 m_Access; };
	// Access is a bit set, 1 for read and 2 for written, so "both" ends at 1 | 2 = 3. The order is
	// that of first use: the value of a store is lowered before its target, which puts "read"
	// ahead of "out".
	const SCase	order[] = { { "read", 1 }, { "out", 2 }, { "both", 3 } };
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(externals[i].m_Name, CStringId(order[i].m_Name)) << i;
		EXPECT_EQ(externals[i].m_Access, order[i].m_Access) << i;
		EXPECT_EQ(externals[i].m_Type, BaseType_Float);
		EXPECT_EQ(externals[i].m_MetaType, u32(MetaType_Stream));
	}
	for (u32 i = 3; i < 5; ++i)
	{
		EXPECT_EQ(externals[i].m_Access, 0u);
		// The unreferenced externals may come in either order, so both names are accepted in both
		// places.
		EXPECT_TRUE(externals[i].m_Name == CStringId("unusedA") || externals[i].m_Name == CStringId("unusedB")) << externals[i].m_Name.ToStringData();
	}
	EXPECT_TRUE(externals[3].m_TypeName == CStringId("int") || externals[4].m_TypeName == CStringId("int"));
}

// A module that already holds constants and externals keeps none of them:
// the pool holds the new build's constants from index 0.
TEST_F(IRBuilder, BuildingIntoAModuleEmptiesItsConstantsAndExternals)
{
	PCompilerIR	module = CCompilerIR::Create();
	ASSERT_NE(module, nullptr);
	const float	stale[2] = { 7.0f, 8.0f };
	for (const float &v : stale)
		ASSERT_TRUE(module->FindOrAddConstant(BaseType_Float, &v, 4).Valid());
	// The external left behind gets a name that the new tree does not use, so it would show up in
	// the count if it were kept.
	ASSERT_NE(module->Externals().AddExternal(), kInvalidIndex);
	module->Externals()[0].m_Name = CStringId("stale");

	ASSERT_TRUE(Lower(Main({ Store("out", BaseType_Float, Float(2.5f)) }), true, module));
	ASSERT_EQ(m_IR->ConstantCount(), 1u);
	float	v;
	__builtin_memcpy(&v, m_IR->Constants()[0].m_Lanes, 4);
	EXPECT_EQ(v, 2.5f);
	ASSERT_EQ(At(0).m_Opcode, u32(Opcode_StoreToExternal));
	// Had the old constants 7 and 8 stayed, 2.5 would sit at index 2, and the operand would show
	// it.
	EXPECT_EQ(At(0).m_Operands[0].Index(), 0u);
	ASSERT_EQ(m_IR->Externals().Count(), 1u);
	EXPECT_EQ(m_IR->Externals()[0].m_Name, CStringId("out"));
	// The index serves the new pool: the stale value is added anew.
	EXPECT_EQ(m_IR->FindOrAddConstant(BaseType_Float, &stale[0], 4).Index(), 1u);
}

TEST_F(IRBuilder, AccessRestrictionsAreErrors)
{
	// Typing refuses such accesses first; the builder still checks what reaches it.
	CCompilerASTNodeDataViewExternal	*in = Ext("in", BaseType_Float);
	CCompilerASTNodeDataViewExternal	*out = Ext("out", BaseType_Float);
	CCompilerASTNode	*root = Main({ Ctor(0, { in }, out, Compiler::kVoidTypeId) });
	ASSERT_NE(Type(root), nullptr);
	// Here a set flag forbids: 1 blocks reading and 2 blocks writing. They are set after typing so
	// that the builder's own check is reached.
	in->SetAccessFlags(1);
	out->SetAccessFlags(2);
	m_IR = CCompilerIR::Create();
	EXPECT_FALSE(BuildFromAST(*m_IR, m_Ctx, false));
	CCompilerMessageStream	messages;
	m_IR->CopyMessagesTo(messages);
	ASSERT_GE(messages.Count(), 1u);
	EXPECT_EQ(messages[0].m_Code, 502u);
	EXPECT_STREQ(messages[0].m_Text.Str(), "compiler backend: read from an external that has no read access: 'in'");
	// With reading allowed again, the forbidden write is the first thing reported. The new module
	// and the cleared stream keep the messages of the first build out of the result.
	in->SetAccessFlags(0);
	m_IR = CCompilerIR::Create();
	EXPECT_FALSE(BuildFromAST(*m_IR, m_Ctx, false));
	messages.Clear();
	m_IR->CopyMessagesTo(messages);
	ASSERT_GE(messages.Count(), 1u);
	EXPECT_EQ(messages[0].m_Code, 505u);
}

// Two overloads of one name, one taking float and one int, are called three times. Calls that
// resolve to the same overload must share a record, so two records serve the three calls.
TEST_F(IRBuilder, CallsShareOneRecordPerSignature)
{
	SCompilerSymbol	symbol;
	symbol.m_Name = CStringId("emit");
	SCompilerFunctionDecl	*decl = m_Global->AddFunctionOverload(symbol);
	decl->m_ResultType = s32(Ty(BaseType_Float));
	decl->AddParam(s32(Ty(BaseType_Float)), SCompilerParamDecl::Flag_Stream);
	SCompilerFunctionDecl	*decl2 = m_Global->AddFunctionOverload(symbol);
	decl2->m_ResultType = s32(Ty(BaseType_Float));
	decl2->AddParam(s32(Ty(BaseType_Int)), SCompilerParamDecl::Flag_Stream);
	auto	call = [this](CCompilerASTNode *arg)
	{
		CCompilerASTNodeSymbolName	*name = Name("emit");
		CCompilerASTNode			*args[1] = { arg };
		name->SetArguments(TMemoryView<CCompilerASTNode* const>(args, 1));
		return name;
	};
	ASSERT_TRUE(Lower(Main({ Store("o", BaseType_Float, call(Ext("f", BaseType_Float))), Store("o", BaseType_Float, call(Ext("g", BaseType_Float))),
							 Store("o", BaseType_Float, call(Ext("i", BaseType_Int))) })));
	EXPECT_EQ(m_IR->ExternalFunctions().Count(), 2u);
	u32	calls = 0;
	for (u32 p = 0; p < m_IR->Function()->Count(); ++p)
	{
		const SOp_Generic	&op = At(p);
		if (op.m_Opcode != Opcode_FunctionCall)
			continue;
		// The sub-operation of a call is the index of its record: 0 for the two float calls, 1 for
		// the int call that follows.
		EXPECT_EQ(op.m_SubOp, calls < 2 ? 0u : 1u);
		EXPECT_EQ(op.m_Streamed, 0u);	// streamed parameters without bit 5: per-frame
		EXPECT_EQ(CStringId::FromId(op.m_NameWord), CStringId("emit"));
		++calls;
	}
	EXPECT_EQ(calls, 3u);
	EXPECT_EQ(m_IR->ExternalFunctions()[1].m_Arguments[0].m_Type, BaseType_Int);
	EXPECT_EQ(m_IR->ExternalFunctions()[0].m_Arguments[0].m_Flags, u32(SCompilerParamDecl::Flag_Stream));
}

// A module holds one function. A second one fails the build with a single internal error, and the
// first stays in place.
TEST_F(IRBuilder, SecondFunctionIsReported)
{
	CCompilerASTNode	*first = Main({ Store("o", BaseType_Float, Float(1.0f)) }, "first");
	CCompilerASTNode	*second = Main({ Store("o", BaseType_Float, Float(2.0f)) }, "second");
	EXPECT_FALSE(Lower(Scope({ first, second })));
	const std::vector<u32>	codes = IRCodes();
	ASSERT_EQ(codes, std::vector<u32>{ 41 });
	CCompilerMessageStream	messages;
	m_IR->CopyMessagesTo(messages);
	EXPECT_EQ(messages[0].m_Kind, u32(SCompilerMessage::Kind_Internal));
	EXPECT_STREQ(messages[0].m_Text.Str(), "multiple function declarations");
	ASSERT_NE(m_IR->Function(), nullptr);
	EXPECT_EQ(m_IR->Function()->Name(), CStringId("first"));
}

TEST_F(IRBuilder, CodeOutsideAFunctionIsReported)
{
	// The scope holds a bare store and no function around it, so there is nowhere to put the code
	// and the build fails.
	EXPECT_FALSE(Lower(Scope({ Store("o", BaseType_Float, Ext("x", BaseType_Float)) })));
	const std::vector<u32>	codes = IRCodes();
	ASSERT_FALSE(codes.empty());
	EXPECT_EQ(codes[0], 501u);
}

TEST_F(IRBuilder, CreateFromASTConsumesTheContext)
{
	EXPECT_EQ(CCompilerIR::CreateFromAST(nullptr, false), nullptr);
	// The context is allocated here but not freed, since CreateFromAST takes it over. A null
	// context gives a null module, while an empty one gives a module without a function.
	CCompilerASTContext	*ctx = Mem::New<CCompilerASTContext>();
	ASSERT_NE(ctx, nullptr);
	ctx->SetTypeLibrary(m_Library);
	PCompilerIR	ir = CCompilerIR::CreateFromAST(ctx, true);
	ASSERT_NE(ir, nullptr);
	EXPECT_EQ(ir->Function(), nullptr);
}

// A context whose typing reported an error (outF = foo(inF) types the
// unknown call as void) is not lowered into a program without it: the
// module gets the error and no function.
TEST_F(IRBuilder, CreateFromASTRefusesATreeWithErrors)
{
	CCompilerASTContext	*ctx = Mem::New<CCompilerASTContext>();
	ASSERT_NE(ctx, nullptr);
	ctx->SetTypeLibrary(m_Library);
	// The error is put on the context directly, with no tree behind it, as an error already
	// reported is enough for the refusal. It must arrive in the module as the only message.
	ctx->ErrorAt(204, 0, SCompilerLocation::TextForm(0, 0), "unresolved symbol: \"%s\"", "foo(1)");
	PCompilerIR	ir = CCompilerIR::CreateFromAST(ctx, false);
	ASSERT_NE(ir, nullptr);
	EXPECT_TRUE(ir->HasErrors());
	EXPECT_EQ(ir->Function(), nullptr);
	m_IR = ir;
	EXPECT_EQ(IRCodes(), std::vector<u32>{ 204 });
}

//----------------------------------------------------------------------------
// Register slot pools

TEST(IRRegisterSlots, OneSlotPerNode)
{
	CCompilerIRRegisterSlots	slots;
	ASSERT_TRUE(slots.Init());
	EXPECT_EQ(slots.MapCount(), 1024u);
	CCompilerIRRegisterSlots::SNode	node;
	node.m_Index = 7;
	node.m_ClassByte = 4;
	node.m_UseCount = 3;
	node.m_Type = BaseType_Float3;
	const CRegID	a = slots.RegisterForNode(node);
	// The second request for node 7 finds it in the map and returns the same register, so the pool
	// still has one slot in use.
	const CRegID	b = slots.RegisterForNode(node);
	EXPECT_EQ(a, b);
	EXPECT_EQ(a, CRegID::Make(0, RegClass_Stream, BaseType_Float3));
	EXPECT_EQ(slots.Pool(4).m_InUse, 1u);
	// The state word joins the in-use bit, 0x80000000, with the node's use count of 3.
	EXPECT_EQ(slots.Pool(4).m_Slots[0].m_State, 0x80000003u);
	EXPECT_EQ(slots.HighestSlot(4), 1u);
	// A constant-frequency node still takes a Normal register.
	node.m_Index = 8;
	// Class byte 1 selects the Normal class just as a varying node gets its own. A type of -1
	// leaves the type bits at zero, so the expected id has nothing but its class set.
	node.m_ClassByte = 1;
	node.m_Type = -1;
	EXPECT_EQ(slots.RegisterForNode(node), CRegID(u64(RegClass_Normal) << CRegID::kClassShift));
}

TEST(IRRegisterSlots, PoolsGrowAndHandOutFromTheHint)
{
	CCompilerIRRegisterSlots	slots;
	ASSERT_TRUE(slots.Init());
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(slots.NewTempRegister(4, BaseType_Float).Index(), i);
	// 0 to 3 in use; growing adds n + (n + 1) / 2 + 9.
	EXPECT_EQ(slots.Pool(4).m_Count, 9u);
	CCompilerIRRegisterSlots	four;
	ASSERT_TRUE(four.Init());
	for (u32 i = 0; i < 9; ++i)
		four.NewTempRegister(2, BaseType_Float);
	// Slots 0 to 8 fill the first growth exactly: from an empty pool, 0 + (0 + 1) / 2 + 9 = 9 in
	// integer division. The tenth request forces the next one.
	EXPECT_EQ(four.Pool(2).m_Count, 9u);
	EXPECT_EQ(four.NewTempRegister(2, BaseType_Float).Index(), 9u);
	// Growing from 9 adds (9 + 1) / 2 = 5 and 9 more, 23 in all. The hint then points just past
	// the slot handed out, so the next requests get 10 and 11.
	EXPECT_EQ(four.Pool(2).m_Count, 9u + 5u + 9u);
	EXPECT_EQ(four.Pool(2).m_Hint, 10u);
	EXPECT_EQ(four.NewTempRegister(2, BaseType_Float).Index(), 10u);
	EXPECT_EQ(four.NewTempRegister(2, BaseType_Float).Index(), 11u);
	// The reset empties the pool, and numbering starts again from 0.
	four.ResetVaryingPools();
	EXPECT_EQ(four.HighestSlot(2), 0u);
	EXPECT_EQ(four.NewTempRegister(2, BaseType_Float).Index(), 0u);
}

TEST(IRRegisterSlots, FourSlotsGrowToFifteen)
{
	// Entries 0 to 3 in use, hint 0: the pool grows from 4 to 15 and hands out 4.
	CCompilerIRRegisterSlots	slots;
	ASSERT_TRUE(slots.Init());
	EXPECT_EQ(slots.AcquireSlot(3), 0u);	// grows to 9 first
	// Growth from an empty pool goes straight to 9, so a count of 4 can't be reached through
	// requests. The test therefore writes the pool's state by hand.
	CCompilerIRRegisterSlots::SPool	&pool = const_cast<CCompilerIRRegisterSlots::SPool&>(slots.Pool(3));
	ASSERT_EQ(pool.m_Count, 9u);
	pool.m_Count = 4;
	for (u32 i = 0; i < 4; ++i)
		pool.m_Slots[i].m_State = CCompilerIRRegisterSlots::kInUseBit;
	pool.m_Hint = 0;
	// The search from hint 0 finds all four slots taken, so the pool grows by (4 + 1) / 2 + 9 = 11
	// to 15, and the first new slot is handed out.
	EXPECT_EQ(slots.AcquireSlot(3), 4u);
	EXPECT_EQ(pool.m_Count, 15u);
	EXPECT_EQ(pool.m_Hint, 5u);
	pool.m_Slots[4].m_State = CCompilerIRRegisterSlots::kInUseBit;
	EXPECT_EQ(slots.AcquireSlot(3), 5u);
}

TEST(IRRegisterSlots, NodeMapGrowsPastFarHandles)
{
	CCompilerIRRegisterSlots	slots;
	ASSERT_TRUE(slots.Init());
	CCompilerIRRegisterSlots::SNode	node;
	// The index lies far beyond the initial 1024 entries. The map grows to the index plus 256,
	// here 5256, rather than step by step.
	node.m_Index = 5000;
	node.m_ClassByte = 2;
	node.m_Type = BaseType_Int;
	const CRegID	r = slots.RegisterForNode(node);
	ASSERT_TRUE(r.Valid());
	EXPECT_EQ(slots.MapCount(), 5256u);
	EXPECT_EQ(slots.Lookup(5000), r);
	// Entries without a register read as invalid: one just below the node, the last one of the
	// grown map, and an index past its end, which must not be read from the table.
	EXPECT_FALSE(slots.Lookup(4999).Valid());
	EXPECT_FALSE(slots.Lookup(5255).Valid());
	EXPECT_FALSE(slots.Lookup(6000).Valid());
	// Resizing also shrinks: the map takes exactly the size asked for, even though node 5000 then
	// falls outside it.
	ASSERT_TRUE(slots.ResizeNodeMap(10));
	EXPECT_EQ(slots.MapCount(), 10u);
}
