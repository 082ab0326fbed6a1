/*
 * Checks what becomes of construction nodes when they are typed, whether they make a value or
 * write to a target. An assignment to a local gives the name a new binding, native constructors
 * must get exactly the dimensions they need unless one scalar is broadcast, and a write must
 * respect the frequency of its target. Tests compare the returned node, often by identity, and the
 * codes in m_Ctx, as some refusals return null while others keep the node and only log a message.
 */
#include "typing_fixture.h"

using namespace Flarewisp;
using namespace QwTypingTest;

namespace
{
	class TypingConstruction : public CTypingTest
	{
	protected:
		// Passes no target, so the construction makes a value. Tests that leave typeId at 0 choose
		// the type through base.
		CCompilerASTNode	*Build(s32 base, std::vector<CCompilerASTNode*> args, u32 typeId = 0) { return Type(Ctor(base, args, nullptr, typeId)); }
		// Finds the first message with the code, wherever it stands in the list. An absent code
		// gives an empty string, so a comparison with the expected text fails without reading past
		// the list.
		std::string			ErrorText(u32 code) const
		{
			for (u32 i = 0; i < m_Ctx.Count(); ++i)
			{
				if (m_Ctx[i].m_Code == code)
					return Text(i);
			}
			return std::string();
		}
	};
}

TEST_F(TypingConstruction, AssignmentRebindsTheLocal)
{
	// The scope runs v, v = 1, v = v + 1 and a read of v, so statement 2 is the second assignment
	// and statement 3 the read.
	CCompilerASTNodeDataViewLocal	*v = Local("v", BaseType_Float);
	CCompilerASTNode	*first = Op(Compiler::Operator_Assign, Name("v"), Float(1));
	CCompilerASTNode	*sum = Op(0, Name("v"), Float(1));
	CCompilerASTNode	*second = Op(Compiler::Operator_Assign, Name("v"), sum);
	CCompilerASTNode	*read = Name("v");
	CCompilerASTNodeScope	*scope = Scope({ v, first, second, read });
	ASSERT_NE(Type(scope), nullptr);
	EXPECT_TRUE(Codes().empty()) << LastText();
	// Typing turns the assignment operator into a local construction, with the right-hand side as
	// argument 0 and the new binding as target.
	CCompilerASTNodeLocalConstruction	*assign = As<CCompilerASTNodeLocalConstruction>(scope->Statement(2)->Current());
	ASSERT_NE(assign, nullptr);
	CCompilerASTNodeMathOp	*add = As<CCompilerASTNodeMathOp>(assign->Argument(0)->Current());
	ASSERT_NE(add, nullptr);
	// The right-hand side reads the previous binding, renamed in the scope.
	const CCompilerASTNodeDataView	*old = static_cast<const CCompilerASTNodeDataView*>(add->Operand(0)->Current());
	// Only the start of the generated name is checked; the rest of it is left open.
	EXPECT_EQ(old->Name().Data()[0], '_');
	EXPECT_EQ(old->Name().Data()[1], 'l');
	// Later reads see the new binding, the target of the assignment.
	EXPECT_EQ(scope->Statement(3)->Current(), assign->Target()->Current());
	// The read must not lead back to the declaration node, which no longer carries the current
	// value of v.
	EXPECT_NE(scope->Statement(3)->Current(), static_cast<CCompilerASTNode*>(v));
	EXPECT_EQ(scope->FindLocal(CStringView("v")), assign->Target()->Current());
}

TEST_F(TypingConstruction, NativeConstructors)
{
	// float3(float, float2): no conversion; float3(int, float2): the int converted.
	CCompilerASTNode	*r = Build(BaseType_Float3, { Val(BaseType_Float), Val(BaseType_Float2, 4) });
	CCompilerASTNodeLocalConstruction	*ctor = As<CCompilerASTNodeLocalConstruction>(r);
	ASSERT_NE(ctor, nullptr);
	EXPECT_EQ(Base(ctor), BaseType_Float3);
	// The result takes the highest frequency among the arguments, here the 4 of the float2.
	EXPECT_EQ(ctor->Frequency(), 4u);
	EXPECT_EQ(As<CCompilerASTNodeTypeConverter>(ctor->Argument(0)->Current()), nullptr);
	ctor = As<CCompilerASTNodeLocalConstruction>(Build(BaseType_Float3, { Val(BaseType_Int), Val(BaseType_Float2) }));
	ASSERT_NE(ctor, nullptr);
	ASSERT_NE(As<CCompilerASTNodeTypeConverter>(ctor->Argument(0)->Current()), nullptr);
	// The int is converted to the element type float, not to float3: each argument keeps its own
	// component count, 1 + 2 = 3.
	EXPECT_EQ(Base(ctor->Argument(0)->Current()), BaseType_Float);

	// A broadcast of one float, a copy of one value of the same type.
	r = Build(BaseType_Float3, { Val(BaseType_Float) });
	ASSERT_NE(As<CCompilerASTNodeVectorSwizzler>(r), nullptr);
	EXPECT_EQ(Base(r), BaseType_Float3);
	CCompilerASTNode	*q = Val(BaseType_Quaternion);
	// A single value of the right type comes back as the same node, with no construction around
	// it.
	EXPECT_EQ(Build(BaseType_Quaternion, { q }), q);
	CCompilerASTNode	*i2 = Val(BaseType_Int2);
	EXPECT_EQ(Build(BaseType_Int2, { i2 }), i2);

	// auto: the element type is the highest, the count the sum.
	r = Build(0, { Val(BaseType_Float), Val(BaseType_Int3) }, Compiler::kAutoTypeId);
	ASSERT_NE(r, nullptr);
	// 1 + 3 components and float ranking above int give float4.
	EXPECT_EQ(Base(r), BaseType_Float4);
	EXPECT_TRUE(Codes().empty());
}

TEST_F(TypingConstruction, RefusedConstructors)
{
	// A base of -2 marks the auto cases, where the loop passes kAutoTypeId and the size comes from
	// the arguments alone.
	struct SCase { s32 base; std::vector<s32> args; u32 code; const char *text; };
	// Dimensions are added up and must equal those of the type: two floats do not fill a float4.
	// Four floats count as a 4D vector, which a quaternion refuses just as it refuses a float4.
	// Under auto, float2 and float3 add up to 5, more than a vector can have, and no arguments add
	// up to 0.
	const SCase	cases[] =
	{
		{ BaseType_Float4, { BaseType_Float, BaseType_Float }, 219, "cannot construct a 4D vector from 2 dimensions" },
		{ BaseType_Float3, { BaseType_Float2 }, 219, "cannot construct a 3D vector from 2 dimensions" },
		{ BaseType_Quaternion, { BaseType_Float, BaseType_Float, BaseType_Float, BaseType_Float }, 218, "cannot construct an orientation from a 4D vector" },
		{ BaseType_Quaternion, { BaseType_Float4 }, 218, "cannot construct an orientation from a 4D vector" },
		{ BaseType_Float4, { BaseType_Quaternion }, 217, "cannot construct a 4D vector from an orientation" },
		{ BaseType_Float2, {}, 213, "native constructors cannot be called without arguments" },
		{ -2, { BaseType_Float2, BaseType_Float3 }, 216, "cannot construct 5D vector" },
		{ -2, {}, 216, "cannot construct 0D vector" },
	};
	for (const SCase &c : cases)
	{
		m_Ctx.Clear();
		// The qualified call runs the message stream's own Clear, so that Codes() and Text(0) see
		// only the current case.
		m_Ctx.CCompilerMessageStream::Clear();
		std::vector<CCompilerASTNode*>	args;
		for (s32 a : c.args)
			args.push_back(Val(a));
		EXPECT_EQ(Build(c.base, args, c.base == -2 ? Compiler::kAutoTypeId : 0), nullptr) << c.text;
		ASSERT_EQ(Codes(), std::vector<u32>{ c.code }) << c.text;
		EXPECT_EQ(Text(0), c.text);
	}
	m_Ctx.CCompilerMessageStream::Clear();
	// An explicit size that the arguments do not give.
	CCompilerASTNode	*args[2] = { Val(BaseType_Float), Val(BaseType_Float) };
	// The last argument asks for three components, but the two floats give only 2, and the
	// explicit size is not filled up.
	EXPECT_EQ(Type(CCompilerASTNodeLocalConstruction::Create(&m_Ctx, SCompilerLocation(), nullptr, TMemoryView<CCompilerASTNode* const>(args, 2), Compiler::kAutoTypeId, 3)), nullptr);
	EXPECT_EQ(ErrorText(219), "cannot construct a 3D vector from 2 dimensions");
	// Creation refusals.
	EXPECT_EQ(CCompilerASTNodeLocalConstruction::Create(&m_Ctx, SCompilerLocation(), nullptr, TMemoryView<CCompilerASTNode* const>(), Compiler::kVoidTypeId, 0), nullptr);
	EXPECT_EQ(CCompilerASTNodeLocalConstruction::Create(&m_Ctx, SCompilerLocation(), nullptr, TMemoryView<CCompilerASTNode* const>(args, 2), Ty(BaseType_Float), 5), nullptr);
	// Both 46 codes come from Create itself, before any typing: one call has neither a target nor
	// a type other than void, the other asks for a float of size 5.
	EXPECT_EQ(Codes(), (std::vector<u32>{ 219, 46, 46 }));
	EXPECT_EQ(CCompilerASTNodeLocalConstruction::CreateWithTypeNode(&m_Ctx, SCompilerLocation(), nullptr, TMemoryView<CCompilerASTNode* const>(), nullptr), nullptr);
	// A null type node without a target gives null but logs nothing, so the count stays at 3.
	EXPECT_EQ(m_Ctx.Count(), 3u);
	// A failing argument adds nothing.
	EXPECT_EQ(Build(BaseType_Float2, { Val(BaseType_Float), CFailNode::Create(&m_Ctx, false) }), nullptr);
	// The null result comes without a message, so a caller cannot take the message count alone as
	// the sign of failure.
	EXPECT_EQ(m_Ctx.Count(), 3u);
}

TEST_F(TypingConstruction, FrequencyOfWrites)
{
	SCompilerSymbol	field;
	field.m_Name = CStringId("frameValue");
	field.m_Type = Ty(BaseType_Float);
	field.m_Frequency = Compiler::Frequency_PerFrame;
	m_Global->AddSymbol(field);
	CCompilerASTNodeDataViewExternal	*ext = CCompilerASTNodeDataViewExternal::CreateFromSymbol(&m_Ctx, SCompilerLocation(), field, CStringId());
	// The field is per-frame and external, so its frequency is fixed and a per-particle value is
	// refused with 210.
	EXPECT_EQ(Type(Ctor(0, { Val(BaseType_Float, Compiler::Frequency_PerParticle) }, ext, Compiler::kVoidTypeId)), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 210 });
	EXPECT_EQ(Text(0), "invalid: writing to lower-order meta-type");

	CCompilerASTNodeDataViewLocal	*local = Local("l", BaseType_Float);
	local->SetFrequency(Compiler::Frequency_PerFrame);
	CCompilerASTNode	*write = Ctor(0, { Val(BaseType_Float, Compiler::Frequency_PerParticle) }, local, Compiler::kVoidTypeId);
	ASSERT_NE(Type(write), nullptr);
	// A local adapts where the external field does not: the write raises it from per-frame to
	// per-particle.
	EXPECT_EQ(local->Frequency(), u32(Compiler::Frequency_PerParticle));
	// An inferred type comes from the first argument.
	CCompilerASTNodeDataViewLocal	*inferred = CCompilerASTNodeDataViewLocal::Create(&m_Ctx, SCompilerLocation(), CStringView("i"),
													CCompilerASTNodeTypename::CreateFromExpression(&m_Ctx, SCompilerLocation(), nullptr, nullptr));
	// The typename was created from a null expression and so has no type yet. Typing the
	// construction gives int3 to the node and to the local it initialises.
	CCompilerASTNode	*init = Type(Ctor(0, { Val(BaseType_Int3) }, inferred, Compiler::kVoidTypeId));
	ASSERT_NE(init, nullptr);
	EXPECT_EQ(Base(init), BaseType_Int3);
	EXPECT_EQ(Base(inferred), BaseType_Int3);
	// The only message is the 210 of the external write.
	EXPECT_EQ(m_Ctx.Count(), 1u);
}

// "auto" with a target is held to the rule of class types: only one argument
// into a local passes; the construction stays either way.
TEST_F(TypingConstruction, AutoWithATargetFollowsTheClassTypeRule)
{
	// The external row needs a target whose type is auto, so the field is registered per-particle
	// with kAutoTypeId; its frequency then gives no reason to refuse the write.
	SCompilerSymbol	field;
	field.m_Name = CStringId("autoField");
	field.m_Type = Compiler::kAutoTypeId;
	field.m_Frequency = Compiler::Frequency_PerParticle;
	m_Global->AddSymbol(field);
	struct SCase { const char *m_What; bool m_Local; u32 m_Args; bool m_Refused; };
	const SCase	cases[] =
	{
		{ "one argument into a local", true, 1, false },
		{ "two arguments into a local", true, 2, true },
		{ "no argument into a local", true, 0, true },
		{ "one argument into an external", false, 1, true },
	};
	for (const SCase &c : cases)
	{
		m_Ctx.CCompilerMessageStream::Clear();
		// The cast gives both branches of the conditional a common pointer type, as the two views
		// are different node classes.
		CCompilerASTNode	*target = c.m_Local ?
			static_cast<CCompilerASTNode*>(CCompilerASTNodeDataViewLocal::Create(&m_Ctx, SCompilerLocation(), CStringView("v"),
											CCompilerASTNodeTypename::CreateFromType(&m_Ctx, SCompilerLocation(), Compiler::kAutoTypeId))) :
			CCompilerASTNodeDataViewExternal::CreateFromSymbol(&m_Ctx, SCompilerLocation(), field, CStringId());
		std::vector<CCompilerASTNode*>	args;
		for (u32 i = 0; i < c.m_Args; ++i)
			args.push_back(Val(BaseType_Float));
		CCompilerASTNodeLocalConstruction	*ctor = Ctor(0, args, target, Compiler::kAutoTypeId);
		ASSERT_NE(ctor, nullptr) << c.m_What;
		// The same node is returned in all four cases, so a refusal shows only in the messages.
		EXPECT_EQ(Type(ctor), ctor) << c.m_What;
		if (c.m_Refused)
		{
			ASSERT_EQ(Codes(), std::vector<u32>{ 221 }) << c.m_What;
			EXPECT_EQ(Text(0), "unsupported complex construction of non-native type");
		}
		else
			EXPECT_TRUE(Codes().empty()) << c.m_What << ": " << LastText();
	}
}
