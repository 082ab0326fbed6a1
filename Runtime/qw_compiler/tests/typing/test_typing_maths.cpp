/*
 * Checks how math functions and select settle their types. Arguments are first promoted to a
 * common type, then converted to what the function needs, and the result type is derived from
 * that, while the frequency is the highest of the inputs. Tests read the arguments through
 * Current() after typing, because converters and broadcasts replace the original nodes. Refusals
 * return null with a message, except for a null argument, which returns null silently.
 */
#include "typing_fixture.h"

#include "cp_ir_ops.h"

using namespace Flarewisp;
using namespace QwTypingTest;
using Compiler::IR::SOp_MathFunc;
using Compiler::IR::SOp_MathFunc3;

namespace
{
	class TypingMaths : public CTypingTest
	{
	protected:
		// Leaving out b makes a call with one argument. The void type leaves the result type to be
		// derived while typing.
		CCompilerASTNode	*Func(u32 code, CCompilerASTNode *a, CCompilerASTNode *b = nullptr)
		{
			return Type(CCompilerASTNodeMathFunction::Create(&m_Ctx, SCompilerLocation(), code, a, b, Compiler::kVoidTypeId));
		}
		// Reads the argument as it stands after typing. The cast is unchecked, so the node must be
		// a two-argument math function node.
		s32		ArgBase(CCompilerASTNode *node, u32 i) { return Base(static_cast<CCompilerASTNodeMathFunction*>(node)->Argument(i)->Current()); }
	};
}

TEST_F(TypingMaths, ResultAndArgumentTypesOfFunctions)
{
	// A b of BaseType_Void means no second argument; arg is the type that the first argument must
	// have after conversion.
	struct SCase { u32 func; s32 a, b; s32 result, arg; };
	// Sqrt turns int3 into float3 but keeps uint. HAdd widens bool4 to int4 before it sums to one
	// int. All converts its argument to bool3, while Any leaves int2 as it is. For Min, float and
	// int4 meet at float4: the higher element type and the larger count.
	const SCase	cases[] =
	{
		{ SOp_MathFunc::Sqrt, BaseType_Int3, BaseType_Void, BaseType_Float3, BaseType_Float3 },
		{ SOp_MathFunc::Sqrt, BaseType_UInt, BaseType_Void, BaseType_UInt, BaseType_UInt },
		{ SOp_MathFunc::Abs, BaseType_Int, BaseType_Void, BaseType_Int, BaseType_Int },
		{ SOp_MathFunc::Length, BaseType_Int2, BaseType_Void, BaseType_Float, BaseType_Float2 },
		{ SOp_MathFunc::Dot, BaseType_Int3, BaseType_Int3, BaseType_Int, BaseType_Int3 },
		{ SOp_MathFunc::HAdd, BaseType_Bool4, BaseType_Void, BaseType_Int, BaseType_Int4 },
		{ SOp_MathFunc::All, BaseType_Float3, BaseType_Void, BaseType_Bool, BaseType_Bool3 },
		{ SOp_MathFunc::Any, BaseType_Int2, BaseType_Void, BaseType_Bool, BaseType_Int2 },
		{ SOp_MathFunc::Cross, BaseType_Float3, BaseType_Int3, BaseType_Float3, BaseType_Float3 },
		{ SOp_MathFunc::IsInf, BaseType_Float2, BaseType_Void, BaseType_Bool2, BaseType_Float2 },
		{ SOp_MathFunc::Min, BaseType_Float, BaseType_Int4, BaseType_Float4, BaseType_Float4 },
	};
	for (const SCase &c : cases)
	{
		// The frequencies differ, 3 and 4, so the check below tells the maximum from the frequency
		// of the first argument.
		CCompilerASTNode	*r = Func(c.func, Val(c.a, 3), c.b != BaseType_Void ? Val(c.b, 4) : nullptr);
		const char			*name = SOp_MathFunc::GetFuncDesc(c.func)->m_Name;
		ASSERT_NE(r, nullptr) << name;
		EXPECT_EQ(Base(r), c.result) << name;
		EXPECT_EQ(ArgBase(r, 0), c.arg) << name;
		EXPECT_EQ(r->Frequency(), c.b != BaseType_Void ? 4u : 3u) << name;
	}
	EXPECT_TRUE(Codes().empty());
}

TEST_F(TypingMaths, RefusedFunctionArguments)
{
	// cross of two float4 values fails in the conversion to float3.
	EXPECT_EQ(Func(SOp_MathFunc::Cross, Val(BaseType_Float4), Val(BaseType_Float4)), nullptr);
	EXPECT_EQ(Codes(), std::vector<u32>{ 201 });
	EXPECT_EQ(Func(SOp_MathFunc::Min, Val(BaseType_Quaternion), Val(BaseType_Quaternion)), nullptr);
	ASSERT_EQ(Codes(), (std::vector<u32>{ 201, 239 }));
	EXPECT_EQ(Text(1), "math function 'min' does not support type 'quaternion'");
	// A quaternion promotes with a float4, then is refused.
	EXPECT_EQ(Func(SOp_MathFunc::Min, Val(BaseType_Quaternion), Val(BaseType_Float4)), nullptr);
	EXPECT_EQ(Codes(), (std::vector<u32>{ 201, 239, 239 }));
	EXPECT_EQ(Text(2), "math function 'min' does not support type 'quaternion'");
	// A null first argument fails without a message, which is why the count stays at 3.
	EXPECT_EQ(Type(CCompilerASTNodeMathFunction::Create(&m_Ctx, SCompilerLocation(), SOp_MathFunc::Sqrt, nullptr, nullptr, 0)), nullptr);
	EXPECT_EQ(m_Ctx.Count(), 3u);
}

TEST_F(TypingMaths, ThreeArgumentFunctions)
{
	CCompilerASTNode	*r = Type(CCompilerASTNodeMathFunction3::Create(&m_Ctx, SCompilerLocation(), SOp_MathFunc3::Lerp, Val(BaseType_Int), Val(BaseType_Int), Val(BaseType_Int, 2), 0));
	ASSERT_NE(r, nullptr);
	// Lerp has no int form here: three ints are converted and give a float.
	EXPECT_EQ(Base(r), BaseType_Float);
	EXPECT_EQ(r->Frequency(), 2u);
	EXPECT_EQ(Base(r->Child(0)->Current()), BaseType_Float);
	r = Type(CCompilerASTNodeMathFunction3::Create(&m_Ctx, SCompilerLocation(), SOp_MathFunc3::Within, Val(BaseType_Float3), Val(BaseType_Float3), Val(BaseType_Float3), 0));
	ASSERT_NE(r, nullptr);
	// The comparison yields one bool per component.
	EXPECT_EQ(Base(r), BaseType_Bool3);
	r = Type(CCompilerASTNodeMathFunction3::Create(&m_Ctx, SCompilerLocation(), SOp_MathFunc3::Clamp, Val(BaseType_Int2), Val(BaseType_Int), Val(BaseType_Int), 0));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Int2);
	// The scalar bounds are broadcast to the int2 of the value.
	EXPECT_EQ(Base(r->Child(2)->Current()), BaseType_Int2);
	EXPECT_TRUE(Codes().empty());
	// A quaternion in the second position is enough for the refusal, although the other two
	// arguments are float4.
	EXPECT_EQ(Type(CCompilerASTNodeMathFunction3::Create(&m_Ctx, SCompilerLocation(), SOp_MathFunc3::Clamp, Val(BaseType_Float4), Val(BaseType_Quaternion), Val(BaseType_Float4), 0)), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 239 });
	EXPECT_EQ(Text(0), "math function 'clamp' does not support type 'quaternion'");
}

TEST_F(TypingMaths, Select)
{
	// The condition has frequency 4, so the result can take its frequency from the condition and
	// not only from the two values.
	const auto	select = [&](s32 a, s32 b, s32 cond) {
		return Type(CCompilerASTNodeSelect::Create(&m_Ctx, SCompilerLocation(), Val(a), Val(b), Val(cond, 4), 0));
	};
	CCompilerASTNode	*r = select(BaseType_Float, BaseType_Float, BaseType_Bool3);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Float3);
	EXPECT_EQ(r->Frequency(), 4u);
	// The three components of the condition spread the scalar values to float3 as well.
	EXPECT_EQ(Base(r->Child(0)->Current()), BaseType_Float3);
	r = select(BaseType_Int2, BaseType_Float2, BaseType_Float);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Float2);
	// A float condition is converted to bool (which warns like any such cast).
	ASSERT_NE(As<CCompilerASTNodeTypeConverter>(r->Child(2)->Current()), nullptr);
	// The condition stays a single bool although the values have two components: it is not widened
	// to match them.
	EXPECT_EQ(Base(r->Child(2)->Current()), BaseType_Bool);
	EXPECT_EQ(Codes(), std::vector<u32>{ 1202 });
	EXPECT_EQ(select(BaseType_Float3, BaseType_Float3, BaseType_Bool2), nullptr);
	EXPECT_EQ(Type(CCompilerASTNodeSelect::Create(&m_Ctx, SCompilerLocation(), CValueNode::Create(&m_Ctx, 5, 1), Val(BaseType_Float), Val(BaseType_Bool), 0)), nullptr);
	// Three components against a bool2 condition give 258, as neither side is a scalar that could
	// be broadcast. The value of type id 5 is not numeric and gives 257.
	EXPECT_EQ(Codes(), (std::vector<u32>{ 1202, 258, 257 }));
	EXPECT_EQ(Text(1), "vector dimensions used in 'select' function parameters are invalid");
	EXPECT_EQ(Text(2), "'select' or 'iif' operation only accepts numeric values");
}
