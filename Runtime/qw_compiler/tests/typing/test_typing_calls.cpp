/*
 * Checks how a call is resolved: conversion scores rank the overloads, the winner is bound to the
 * arguments, and converters, broadcasts, constructor calls or default values are put in where the
 * types or counts differ. Tests declare functions in m_Global, type a call by name and then look
 * at the node that replaced it and at the message codes, which pile up within a test. The later
 * tests cover the frequency a call ends up with and the conversions that class types bring along.
 */
#include "typing_fixture.h"

using namespace Flarewisp;
using namespace QwTypingTest;

namespace
{
	class TypingCalls : public CTypingTest
	{
	protected:
		// Adds an overload to m_Global under the name and returns the stored declaration, which
		// some tests go on to change before they call it. Parameters beyond the end of paramFlags
		// get flags 0.
		SCompilerFunctionDecl	*Declare(const char *name, s32 result, std::vector<s32> params, u32 callFlags = 0, std::vector<u32> paramFlags = {})
		{
			SCompilerSymbol	symbol;
			symbol.m_Name = CStringId(name);
			SCompilerFunctionDecl	*decl = m_Global->AddFunctionOverload(symbol);
			decl->m_ResultType = s32(Ty(result));
			decl->m_CallFlags = callFlags;
			for (u32 i = 0; i < params.size(); ++i)
				decl->AddParam(s32(Ty(params[i])), i < paramFlags.size() ? paramFlags[i] : 0);
			return decl;
		}
		// Builds the call as a symbol name with arguments and types it, so the result is the
		// resolved node, or null when resolution failed.
		CCompilerASTNode	*Call(const char *name, std::vector<CCompilerASTNode*> args)
		{
			CCompilerASTNodeSymbolName	*call = Name(name);
			call->SetArguments(TMemoryView<CCompilerASTNode* const>(args.data(), u32(args.size())));
			return Type(call);
		}
		// The name must have been declared before. The reference leads to the live list: a
		// parameter added through it counts in the next call.
		const CCompilerOverloadList	&Overloads(const char *name) { return m_Global->GetSymbol(m_Global->FindSymbol(CStringId(name))).m_Overloads; }
	};
}

TEST_F(TypingCalls, ConversionScores)
{
	struct SCase { s32 from, to; u32 score; };
	// An exact match gives 198 and a broadcast costs one point: float to float3 is 197, int to
	// float 128, int to float3 127. A score of 0 means that no conversion exists, as between
	// float2 and float3.
	const SCase	cases[] =
	{
		{ BaseType_Float, BaseType_Float, 198 }, { BaseType_Int, BaseType_Float, 128 }, { BaseType_Int, BaseType_Float3, 127 },
		{ BaseType_Float, BaseType_Float3, 197 }, { BaseType_Float2, BaseType_Float3, 0 }, { BaseType_Int3, BaseType_Float3, 128 },
		{ BaseType_Bool, BaseType_Int, 18 }, { BaseType_Quaternion, BaseType_Float4, 0 }, { BaseType_Double, BaseType_Float, 40 },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(m_Ctx.ConversionScore(Ty(c.from), Ty(c.to)), c.score) << Compiler::BaseTypeName(c.from) << " -> " << Compiler::BaseTypeName(c.to);
	// The auto type accepts a float at the lowest score above 0, so a typed overload that fits
	// better is preferred.
	EXPECT_EQ(m_Ctx.ConversionScore(Ty(BaseType_Float), Compiler::kAutoTypeId), 1u);
	EXPECT_EQ(m_Ctx.ConversionScore(Compiler::kInvalidTypeId, Ty(BaseType_Float)), 0u);
}

TEST_F(TypingCalls, OverloadChoiceAndArgumentConversion)
{
	// Four overloads, float to float4, each returning its parameter type.
	for (s32 t = BaseType_Float; t <= BaseType_Float4; ++t)
		Declare("sqrt", t, { t });
	// int: the float overload (128) wins over the vector ones (127).
	CCompilerASTNodeCallFunction	*call = As<CCompilerASTNodeCallFunction>(Call("sqrt", { Val(BaseType_Int) }));
	ASSERT_NE(call, nullptr);
	EXPECT_EQ(Base(call), BaseType_Float);
	EXPECT_NE(As<CCompilerASTNodeTypeConverter>(call->Argument(0)->Current()), nullptr);
	EXPECT_EQ(call->Name(), CStringId("sqrt"));

	Declare("scale", BaseType_Float3, { BaseType_Float3 });
	call = As<CCompilerASTNodeCallFunction>(Call("scale", { Val(BaseType_Int) }));
	ASSERT_NE(call, nullptr);
	// int to float, then broadcast.
	CCompilerASTNodeVectorSwizzler	*broadcast = As<CCompilerASTNodeVectorSwizzler>(call->Argument(0)->Current());
	ASSERT_NE(broadcast, nullptr);
	EXPECT_EQ(Base(broadcast), BaseType_Float3);
	// The converter sits below the swizzler, so one scalar is converted and then spread over three
	// components.
	EXPECT_NE(As<CCompilerASTNodeTypeConverter>(broadcast->Operand()->Current()), nullptr);
	call = As<CCompilerASTNodeCallFunction>(Call("scale", { Val(BaseType_Int3) }));
	ASSERT_NE(call, nullptr);
	// int3 already has three components, so the converter is the outermost node and no swizzler is
	// added.
	EXPECT_NE(As<CCompilerASTNodeTypeConverter>(call->Argument(0)->Current()), nullptr);
	EXPECT_TRUE(Codes().empty());

	// float2 to float3 scores 0, which leaves no candidate; the message lists the overloads and
	// the argument types of the call.
	EXPECT_EQ(Call("scale", { Val(BaseType_Float2) }), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 225 });
	EXPECT_EQ(Text(0), "no overloads could resolve all argument types. Available overloads:\n         'float3  scale(float3)'\nwhile trying to match 'scale(float2)'");
	// More arguments than parameters never match.
	EXPECT_EQ(Call("scale", { Val(BaseType_Float3), Val(BaseType_Float3) }), nullptr);
	EXPECT_EQ(Codes(), (std::vector<u32>{ 225, 225 }));
}

TEST_F(TypingCalls, AmbiguousAndStaticCalls)
{
	// The two overloads differ only in their result type, which takes no part in the choice, so
	// neither wins.
	Declare("pick", BaseType_Float, {});
	Declare("pick", BaseType_Int, {});
	EXPECT_EQ(Call("pick", {}), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 226 });
	// Result types are padded to eight columns: 'float' is followed by three spaces, 'int' by
	// five.
	EXPECT_EQ(Text(0), "ambiguous call to overloaded function:\ncould be 'float   pick()'\nor       'int     pick()'\nwhile trying to match the argument list '()'");

	Declare("len", BaseType_Float, { BaseType_Float3 });
	SCompilerASTSymbolDomains	*domains = Mem::New<SCompilerASTSymbolDomains>();
	CCompilerASTNode	*args[1] = { Val(BaseType_Float3) };
	// A type node stands where the object would be, which makes this a static call, and "len" is
	// refused although its argument fits.
	EXPECT_EQ(m_Ctx.ResolveCall(SCompilerLocation(), m_Global.Get(), *domains, TypeNode(BaseType_Float3), CStringView("len"),
								TMemoryView<CCompilerASTNode* const>(args, 1), &Overloads("len")), nullptr);
	// A null overload list is reported with code 40 and does not count as a failed match (225).
	EXPECT_EQ(m_Ctx.ResolveCall(SCompilerLocation(), m_Global.Get(), *domains, nullptr, CStringView("none"), TMemoryView<CCompilerASTNode* const>(args, 1), nullptr), nullptr);
	ASSERT_EQ(Codes(), (std::vector<u32>{ 226, 227, 40 }));
	EXPECT_EQ(Text(1), "illegal static call of non-static member function: 'len'");
	EXPECT_EQ(Text(2), "No available overloads for function 'none'");
	Mem::Delete(domains);
}

TEST_F(TypingCalls, FrequencyOfCalls)
{
	Declare("f", BaseType_Float, { BaseType_Float, BaseType_Float, BaseType_Float });
	// The third argument has frequency 4, per-particle, while a parameter without flags accepts at
	// most 2, per-frame.
	EXPECT_EQ(Call("f", { Val(BaseType_Float), Val(BaseType_Float), Val(BaseType_Float, 4) }), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 238 });
	EXPECT_EQ(Text(0), "function 'f' does not support per-particle values for 3rd parameter, expects at most per-frame values");

	Declare("k", BaseType_Float, { BaseType_Float }, SCompilerFunctionDecl::CallFlag_MayBeConstant);
	CCompilerASTNode	*r = Call("k", { Val(BaseType_Float) });
	ASSERT_NE(r, nullptr);
	// CallFlag_MayBeConstant lets the result stay at 1; "f", called below with the same kind of
	// arguments but without the flag, is raised to 2.
	EXPECT_EQ(r->Frequency(), 1u);
	r = Call("f", { Val(BaseType_Float), Val(BaseType_Float), Val(BaseType_Float) });
	EXPECT_EQ(r->Frequency(), 2u);

	// A method call with a per-instance object.
	SCompilerFunctionDecl	*k = &const_cast<CCompilerOverloadList&>(Overloads("k"))[0];
	CCompilerASTNode	*args[1] = { Val(BaseType_Float) };
	SCompilerASTSymbolDomains	*domains = Mem::New<SCompilerASTSymbolDomains>();
	// CreateFromDecl takes the declaration directly, so no overload is chosen here. The object's
	// frequency of 3 counts like that of an argument and lifts the result from 1 to 3.
	r = CCompilerASTNodeCallFunction::CreateFromDecl(&m_Ctx, SCompilerLocation(), k, CStringId("k"), Val(BaseType_Float, 3), TMemoryView<CCompilerASTNode* const>(args, 1), *domains);
	ASSERT_NE(Type(r), nullptr);
	EXPECT_EQ(r->Frequency(), 3u);

	// Streamed parameters without bit 5: per-frame whatever the arguments.
	Declare("s", BaseType_Float, { BaseType_Float }, 0, { SCompilerParamDecl::Flag_Stream });
	// Flag_Stream lets the per-particle argument through, which was refused with 238 for "f".
	r = Call("s", { Val(BaseType_Float, 4) });
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->Frequency(), 2u);
	// With CallFlag_KeepsParticleFrequency the 4 of the argument reaches the result, where "s"
	// stopped at 2.
	Declare("p", BaseType_Float, { BaseType_Float }, SCompilerFunctionDecl::CallFlag_KeepsParticleFrequency, { SCompilerParamDecl::Flag_Stream });
	r = Call("p", { Val(BaseType_Float, 4) });
	EXPECT_EQ(r->Frequency(), 4u);
	// The one message is the 238 from the start of the test.
	EXPECT_EQ(m_Ctx.Count(), 1u);
	Mem::Delete(domains);
}

TEST_F(TypingCalls, BindCallFillsDefaults)
{
	SCompilerFunctionDecl	*decl = Declare("d", BaseType_Float, { BaseType_Float, BaseType_Float, BaseType_Int });
	const s32	seven[4] = { 7, 7, 7, 7 };
	decl->m_Params[2].m_DefaultValue = CCompilerASTNodeConstant<s32>::Create(nullptr, SCompilerLocation(), Ty(BaseType_Int), 1, seven);
	// One trailing parameter may be left out, so a call with 3 - 1 = 2 arguments matches.
	decl->m_DefaultCount = 1;
	CCompilerASTNodeCallFunction	*call = As<CCompilerASTNodeCallFunction>(Call("d", { Val(BaseType_Float), Val(BaseType_Float) }));
	ASSERT_NE(call, nullptr);
	ASSERT_EQ(call->ArgumentCount(), 3u);
	CCompilerASTNode	*filled = call->Argument(2)->Current();
	ASSERT_TRUE(filled->IsConstant());
	// The call gets a node of its own; the default in the declaration is not shared between calls.
	EXPECT_NE(filled, decl->m_Params[2].m_DefaultValue);
	EXPECT_EQ(static_cast<CCompilerASTNodeConstant<s32>*>(filled)->Value(0), 7);
	EXPECT_EQ(filled->Location().Line(), 7u);
	// Without the default the same call does not match.
	decl->m_DefaultCount = 0;
	// The default value is still set on the parameter, so it is m_DefaultCount that decides how
	// many arguments may be missing.
	EXPECT_EQ(Call("d", { Val(BaseType_Float), Val(BaseType_Float) }), nullptr);
	EXPECT_EQ(Codes(), std::vector<u32>{ 225 });
}

TEST_F(TypingCalls, ClassConstructorsAndConversionOperators)
{
	// The class gets one constructor from float4 and one conversion to float3. Both are added
	// after registration and still count in the scores below.
	PCompilerTypeClass	cls = CCompilerTypeClass::Create(BaseType_Class);
	const u32			color = m_Library->RegisterType(CStringView("CColor"), cls, nullptr);
	SCompilerFunctionDecl	*ctor = cls->Constructors().Append();
	ctor->AddParam(s32(Ty(BaseType_Float4)));
	// A marker value, found again as DeclarationWord() of the construction made for "tint".
	ctor->m_BindingWord = 17;
	SCompilerFunctionDecl	*toFloat3 = cls->Conversions().Append();
	toFloat3->m_ResultType = s32(Ty(BaseType_Float3));
	// A class conversion scores 197 in either direction, one below an exact match.
	EXPECT_EQ(m_Ctx.ConversionScore(Ty(BaseType_Float4), color), 197u);
	EXPECT_EQ(m_Ctx.ConversionScore(color, Ty(BaseType_Float3)), 197u);
	// Conversions are not reversed: the operator leads from CColor to float3, and the constructor
	// takes only a float4.
	EXPECT_EQ(m_Ctx.ConversionScore(Ty(BaseType_Float3), color), 0u);

	// A float4 argument for a CColor parameter goes through the constructor.
	Declare("tint", BaseType_Float, {});
	// Declare() takes base types, so the parameter of class type is added to the stored overload
	// by hand.
	SCompilerFunctionDecl	*tint = &const_cast<CCompilerOverloadList&>(Overloads("tint"))[0];
	tint->AddParam(s32(color));
	CCompilerASTNodeCallFunction	*call = As<CCompilerASTNodeCallFunction>(Call("tint", { Val(BaseType_Float4) }));
	ASSERT_NE(call, nullptr) << LastText();
	CCompilerASTNodeLocalConstruction	*made = As<CCompilerASTNodeLocalConstruction>(call->Argument(0)->Current());
	ASSERT_NE(made, nullptr);
	EXPECT_EQ(made->Type(), color);
	EXPECT_EQ(made->DeclarationWord(), 17u);
	// A CColor value for a float3 parameter goes through its conversion operator.
	Declare("mix", BaseType_Float, { BaseType_Float3 });
	call = As<CCompilerASTNodeCallFunction>(Call("mix", { CValueNode::Create(&m_Ctx, color, 2) }));
	ASSERT_NE(call, nullptr) << LastText();
	CCompilerASTNodeCallFunction	*conversion = As<CCompilerASTNodeCallFunction>(call->Argument(0)->Current());
	ASSERT_NE(conversion, nullptr);
	EXPECT_EQ(conversion->Name(), CStringId("conversion_operator"));
	EXPECT_EQ(Base(conversion), BaseType_Float3);
	// A construction of a native type from that class value uses it too.
	CCompilerASTNode	*r = Type(Ctor(BaseType_Float3, { CValueNode::Create(&m_Ctx, color, 2) }));
	ASSERT_NE(r, nullptr) << LastText();
	ASSERT_NE(As<CCompilerASTNodeCallFunction>(r), nullptr);
	// The construction itself is replaced by the operator call; no construction node is left
	// around it.
	EXPECT_EQ(As<CCompilerASTNodeCallFunction>(r)->Name(), CStringId("conversion_operator"));
	EXPECT_EQ(Base(r), BaseType_Float3);
	EXPECT_TRUE(Codes().empty()) << LastText();
	// Without a fitting constructor a class construction is refused (and stays).
	EXPECT_NE(Type(Ctor(0, { Val(BaseType_Float) }, nullptr, color)), nullptr);
	// A single float is not broadcast to reach the float4 constructor.
	ASSERT_EQ(Codes(), std::vector<u32>{ 221 });
	EXPECT_EQ(Text(0), "unsupported complex construction of non-native type");
}
