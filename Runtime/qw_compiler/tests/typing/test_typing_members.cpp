#include "typing_fixture.h"

#include "qw_failing_alloc.h"

using namespace Flarewisp;
using namespace QwTypingTest;

namespace
{
	// Class values read through '.' members, and operators between a class
	// value and another type resolved through the classes' conversion entries.
	class TypingClassMembers : public CTypingTest
	{
	protected:
		u32		RegisterClass(const char *name, PCompilerTypeClass &outClass)
		{
			outClass = CCompilerTypeClass::Create(BaseType_Class);
			return m_Library->RegisterType(CStringView(name), outClass, nullptr);
		}
		CCompilerASTNode	*Member(u32 classType, const char *member)
		{
			return Op(Compiler::Operator_Member, CValueNode::Create(&m_Ctx, classType, Compiler::Frequency_PerFrame), Name(member, true));
		}
		CCompilerASTNode	*Object(u32 classType) { return CValueNode::Create(&m_Ctx, classType, Compiler::Frequency_PerFrame); }
		// An entry of `cls` for operands of `otherType`, converting to `result`.
		void	AddEntry(CCompilerTypeClass &cls, u32 otherType, s32 result)
		{
			CCompilerTypeClass::SConversionEntry	*entry = cls.AddConversionEntry(otherType, result != BaseType_Void);
			ASSERT_NE(entry, nullptr);
			if (result != BaseType_Void)
				const_cast<SCompilerFunctionDecl*>(entry->Function())->m_ResultType = s32(Ty(result));
		}
	};
}

TEST_F(TypingClassMembers, MemberReadThroughTheFirstAccessorThatResolves)
{
	PCompilerTypeClass	head, tail;
	const u32			classType = RegisterClass("CEmitter", head);
	tail = CCompilerTypeClass::Create(BaseType_Class);
	head->SetNextClass(tail);
	// The member lives in the chained record; its accessors index that record's functions.
	SCompilerFunctionDecl	*unused = tail->AddMethod(CStringView("Unused"), 0, 0);
	unused->m_ResultType = s32(Ty(BaseType_Int));
	SCompilerFunctionDecl	*getter = tail->AddMethod(CStringView("GetRate"), 0, 0);
	getter->m_ResultType = s32(Ty(BaseType_Float));
	CCompilerTypeClass::SMember	*rate = tail->AddMember(CStringView("rate"), Ty(BaseType_Float));
	ASSERT_NE(rate, nullptr);
	ASSERT_NE(rate->m_Accessors.PushBack(1u), kInvalidIndex);
	rate->m_StorageIndex = 3;		// an accessor wins over storage

	CCompilerASTNodeCallFunction	*call = As<CCompilerASTNodeCallFunction>(Type(Member(classType, "rate")));
	ASSERT_NE(call, nullptr) << LastText();
	EXPECT_TRUE(Codes().empty()) << LastText();
	EXPECT_EQ(call->Name(), CStringId("GetRate"));
	EXPECT_EQ(Base(call), BaseType_Float);
	ASSERT_NE(call->Object(), nullptr);
	EXPECT_EQ(call->Object()->Current()->Type(), classType);
	EXPECT_EQ(call->ArgumentCount(), 0u);

	// An accessor that needs an argument does not resolve: the next one is tried.
	SCompilerFunctionDecl	*withArg = tail->AddMethod(CStringView("RateAt"), 0, 0);
	withArg->m_ResultType = s32(Ty(BaseType_Float));
	withArg->AddParam(s32(Ty(BaseType_Int)));
	CCompilerTypeClass::SMember	*second = tail->AddMember(CStringView("rate2"), Ty(BaseType_Float));
	second->m_Accessors.PushBack(2u);
	second->m_Accessors.PushBack(1u);
	call = As<CCompilerASTNodeCallFunction>(Type(Member(classType, "rate2")));
	ASSERT_NE(call, nullptr);
	EXPECT_EQ(call->Name(), CStringId("GetRate"));

	// No accessor resolves: the member fails without an "unresolved member".
	CCompilerTypeClass::SMember	*broken = tail->AddMember(CStringView("broken"), Ty(BaseType_Float));
	broken->m_Accessors.PushBack(2u);
	EXPECT_TRUE(Codes().empty()) << LastText();
	EXPECT_EQ(Type(Member(classType, "broken")), nullptr);
	EXPECT_TRUE(Codes().empty()) << LastText();
}

TEST_F(TypingClassMembers, MemberWithoutAccessorOrStorageIsAConstant)
{
	PCompilerTypeClass	cls;
	const u32			classType = RegisterClass("CEmitter", cls);
	CCompilerTypeClass::SMember	*count = cls->AddMember(CStringView("count"), Ty(BaseType_Int));
	CCompilerTypeClass::SMember	*axis = cls->AddMember(CStringView("axis"), Ty(BaseType_Float3));
	ASSERT_TRUE(count != nullptr && axis != nullptr);
	// Declared after "axis": the record pointers above may have moved.
	cls->Members()[0].m_Value[0] = 7;
	const float	lanes[4] = { 0.0f, 1.0f, -2.5f, 9.0f };
	__builtin_memcpy(cls->Members()[1].m_Value, lanes, sizeof(lanes));

	CCompilerASTNodeConstant<s32>	*c = static_cast<CCompilerASTNodeConstant<s32>*>(Type(Member(classType, "count")));
	ASSERT_NE(c, nullptr) << LastText();
	ASSERT_TRUE(c->IsConstant());
	EXPECT_EQ(c->Type(), Ty(BaseType_Int));
	EXPECT_EQ(c->Value(0), 7);
	EXPECT_EQ(c->Frequency(), u32(Compiler::Frequency_Constant));
	EXPECT_EQ(c->Location().Line(), 7u);		// the member name's location

	CCompilerASTNodeConstant<float>	*f = static_cast<CCompilerASTNodeConstant<float>*>(Type(Member(classType, "axis")));
	ASSERT_NE(f, nullptr) << LastText();
	ASSERT_TRUE(f->IsConstant());
	EXPECT_EQ(f->Type(), Ty(BaseType_Float3));
	EXPECT_EQ(f->ComponentCount(), 3u);
	EXPECT_EQ(f->Value(2), -2.5f);
	EXPECT_TRUE(Codes().empty()) << LastText();
}

// The call that a member name resolves to (a member function call, or the
// accessor of a member read) stands at the operator's location but carries
// the name's source tag, the first trailing word: a caller that tags the
// name finds the tag on the call it lowers to, as on a call outside a member
// access. An untagged name leaves the operator's tag.
TEST_F(TypingClassMembers, TheCallOfAMemberNameCarriesTheNamesSourceTag)
{
	PCompilerTypeClass	cls;
	const u32			classType = RegisterClass("CEmitter", cls);
	SCompilerFunctionDecl	*speed = cls->AddMethod(CStringView("speed"), 0, 0);
	speed->m_ResultType = s32(Ty(BaseType_Float));
	SCompilerFunctionDecl	*getter = cls->AddMethod(CStringView("GetRate"), 0, 0);
	getter->m_ResultType = s32(Ty(BaseType_Float));
	CCompilerTypeClass::SMember	*rate = cls->AddMember(CStringView("rate"), Ty(BaseType_Float));
	ASSERT_NE(rate, nullptr);
	ASSERT_NE(rate->m_Accessors.PushBack(1u), kInvalidIndex);

	struct SCase { bool m_Call; u32 m_NameTag; u32 m_OpTag; u32 m_Expected; };
	const SCase	cases[] = {
		{ true, 0x90010001u, 0, 0x90010001u },
		{ false, 0x90010001u, 0, 0x90010001u },
		{ true, 0x90010001u, 0x80000001u, 0x90010001u },
		{ true, 0, 0x80000001u, 0x80000001u },
		{ false, 0, 0x80000001u, 0x80000001u },
		{ true, 0, 0, 0 },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(::testing::Message() << (c.m_Call ? "call" : "read") << " name " << std::hex << c.m_NameTag << " operator " << c.m_OpTag);
		CCompilerASTNodeSymbolName	*name = Name(c.m_Call ? "speed" : "rate", true);
		ASSERT_NE(name, nullptr);
		if (c.m_Call)
		{
			ASSERT_TRUE(name->SetArguments(TMemoryView<CCompilerASTNode* const>()));
		}
		name->Location().m_Trailing[0] = c.m_NameTag;
		SCompilerLocation	at = SCompilerLocation::TextForm(0, 3);
		at.m_Trailing[0] = c.m_OpTag;
		CCompilerASTNodeCallFunction	*call = As<CCompilerASTNodeCallFunction>(Type(CCompilerASTNodeOperator::Create(&m_Ctx, at, Compiler::Operator_Member, Object(classType), name)));
		ASSERT_NE(call, nullptr) << LastText();
		EXPECT_EQ(call->Name(), CStringId(c.m_Call ? "speed" : "GetRate"));
		EXPECT_EQ(call->Location().m_Trailing[0], c.m_Expected);
		EXPECT_EQ(call->Location().Line(), 3u);		// otherwise the operator's location
	}
	EXPECT_TRUE(Codes().empty()) << LastText();
}

TEST_F(TypingClassMembers, StoredMemberWithoutAccessorFails)
{
	PCompilerTypeClass	cls;
	const u32			classType = RegisterClass("CEmitter", cls);
	CCompilerTypeClass::SMember	*data = cls->AddMember(CStringView("data"), Ty(BaseType_Float));
	ASSERT_NE(data, nullptr);
	data->m_StorageIndex = 0;
	data->m_Value[0] = 0x3F800000u;		// a value is no reason to read stored data as a constant
	EXPECT_EQ(Type(Member(classType, "data")), nullptr);
	EXPECT_TRUE(Codes().empty()) << LastText();
	// The first record of a name decides, even when a later one could be read.
	cls->AddMember(CStringView("data"), Ty(BaseType_Float));
	EXPECT_EQ(Type(Member(classType, "data")), nullptr);
}

TEST_F(TypingClassMembers, ConversionEntryOnOneSideConvertsThatOperand)
{
	PCompilerTypeClass	cls;
	const u32			classType = RegisterClass("CVelocity", cls);
	AddEntry(*cls, Ty(BaseType_Float), BaseType_Float);

	for (const bool classFirst : { true, false })
	{
		SCOPED_TRACE(classFirst ? "class value first" : "class value second");
		CCompilerASTNode	*object = Object(classType);
		CCompilerASTNode	*value = Val(BaseType_Float);
		CCompilerASTNodeMathOp	*math = As<CCompilerASTNodeMathOp>(Type(classFirst ? Op(0, object, value) : Op(0, value, object)));
		ASSERT_NE(math, nullptr) << LastText();
		EXPECT_TRUE(Codes().empty()) << LastText();
		EXPECT_EQ(math->Op(), CCompilerASTNodeMathOp::Op_Add);
		EXPECT_EQ(Base(math), BaseType_Float);
		const u32	converted = classFirst ? 0 : 1;
		CCompilerASTNodeCallFunction	*convert = As<CCompilerASTNodeCallFunction>(math->Operand(converted)->Current());
		ASSERT_NE(convert, nullptr);
		EXPECT_EQ(convert->Name(), CStringId("convert"));
		EXPECT_EQ(convert->Object(), object);
		EXPECT_EQ(Base(convert), BaseType_Float);
		EXPECT_EQ(math->Operand(1 - converted)->Current(), value);
	}
}

TEST_F(TypingClassMembers, ConversionEntriesOnBothSidesAreAmbiguous)
{
	PCompilerTypeClass	a, b;
	const u32			ta = RegisterClass("CSpeed", a);
	const u32			tb = RegisterClass("CHeading", b);
	AddEntry(*a, tb, BaseType_Float);
	AddEntry(*b, ta, BaseType_Float);
	EXPECT_EQ(Type(Op(0, Object(ta), Object(tb))), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 254 });
	EXPECT_EQ(Text(0), "operator  +  ('CSpeed', 'CHeading') is ambiguous");

	// An entry keyed by another type is no match: the operator is undefined.
	PCompilerTypeClass	c;
	const u32			tc = RegisterClass("CSpin", c);
	AddEntry(*c, Ty(BaseType_Int), BaseType_Float);
	EXPECT_EQ(Type(Op(0, Object(tc), Val(BaseType_Float))), nullptr);
	ASSERT_EQ(Codes(), (std::vector<u32>{ 254, 253 }));
}

TEST_F(TypingClassMembers, ConversionEntryWithoutFunctionFails)
{
	PCompilerTypeClass	cls;
	const u32			classType = RegisterClass("CVelocity", cls);
	AddEntry(*cls, Ty(BaseType_Float), BaseType_Void);
	EXPECT_EQ(Type(Op(2, Object(classType), Val(BaseType_Float))), nullptr);
	EXPECT_TRUE(Codes().empty()) << LastText();
}

// A member or method whose name cannot be copied is not added: whichever
// single allocation fails (the record, its name, its overload), the call
// returns null and leaves the class as it was, and every call that returns
// a record has it named. So a declaration that goes on after a failure
// never reports a member that no script can name.
TEST_F(TypingClassMembers, AMemberWhoseNameCannotBeAllocatedIsNotAdded)
{
	const char	*kMethod = "aMethodWithANameLongEnoughToBeAllocated";
	const char	*kMember = "aMemberWithANameLongEnoughToBeAllocated";
	for (u32 n = 0; n < 1000; ++n)
	{
		PCompilerTypeClass	cls = CCompilerTypeClass::Create(BaseType_Class);
		ASSERT_NE(cls, nullptr);
		SCompilerFunctionDecl		*method;
		CCompilerTypeClass::SMember	*member;
		u32							failures;
		{
			const CScopedFailingAlloc	failing = CScopedFailingAlloc::Once(n);
			method = cls->AddMethod(CStringView(kMethod), 1, 2);
			member = cls->AddMember(CStringView(kMember), Ty(BaseType_Float));
			failures = CScopedFailingAlloc::Failures();
		}
		EXPECT_EQ(u32(method == nullptr) + u32(member == nullptr), failures) << "allocation " << n;
		ASSERT_EQ(cls->MemberFunctions().Count(), method != nullptr ? 1u : 0u) << "allocation " << n;
		ASSERT_EQ(cls->Members().Count(), member != nullptr ? 1u : 0u) << "allocation " << n;
		if (method != nullptr)
		{
			EXPECT_STREQ(cls->MemberFunctions()[0].m_Name.Str(), kMethod) << "allocation " << n;
			EXPECT_EQ(method, &cls->MemberFunctions()[0].m_Overloads[0]);
		}
		if (member != nullptr)
		{
			EXPECT_STREQ(member->m_Name.Str(), kMember) << "allocation " << n;
			EXPECT_EQ(member->m_Type, Ty(BaseType_Float));
		}
		if (failures == 0)
			return;
	}
	ADD_FAILURE() << "the calls never ran without a failure";
}
