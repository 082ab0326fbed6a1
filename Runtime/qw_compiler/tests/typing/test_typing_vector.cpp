/*
 * Checks the typing of vector nodes: swizzle codes parsed from text, swizzles reached through the
 * member operator, and the permute, get-dimension and set-dimension nodes. Each case builds a
 * small tree, types it from its root, then looks at the node that took the root's place and at the
 * codes and texts logged in the context. The log is not emptied between typings in a test, so
 * expected codes are listed in the order of the failing calls. The frame source is global to the
 * compiler, so it must be cleared after each test.
 */
#include "typing_fixture.h"

using namespace Flarewisp;
using namespace QwTypingTest;

namespace
{
	// Signed one-based axes, copied out whenever the compiler asks for the frame. Tests write to
	// this array, and it outlives them, so a test that changes it has to put 1, 2, 3 back.
	s32		g_Axes[3] = { 1, 2, 3 };
	void	TestAxes(Compiler::SGlobalFrame &out)
	{
		for (u32 i = 0; i < 3; ++i)
			out.m_Axes[i] = g_Axes[i];
	}

	class TypingVector : public CTypingTest
	{
	protected:
		// The source is global state. Left installed, it would turn s, u and f into swizzle
		// letters for later tests, and SwizzleCodes expects "u" to fail.
		void	TearDown() override { Compiler::SetGlobalFrameSource(nullptr); }

		// The codes are copied out on failure too, so a test can see how far the parser got. The
		// base type is not a limit on the letters: "rgba" parses against the default float3, and
		// the check against the source's dimensions shows up only through the member operator.
		bool	Parse(const char *name, std::vector<s32> &out, s32 base = BaseType_Float3)
		{
			TArray<s32>	codes;
			const bool	ok = CCompilerASTNodeVectorSwizzler::ParseCode(&m_Ctx, SCompilerLocation(), name, u32(strlen(name)), base, codes);
			out.assign(codes.Data(), codes.Data() + codes.Count());
			return ok;
		}
		// value.member through the operator node, as the parser builds it.
		CCompilerASTNode	*Member(CCompilerASTNode *value, const char *member)
		{
			return Type(Op(Compiler::Operator_Member, value, Name(member, true)));
		}
		CCompilerASTNodeVectorSwizzler	*Swz(CCompilerASTNode *node) { return As<CCompilerASTNodeVectorSwizzler>(node); }
	};
}

TEST_F(TypingVector, SwizzleCodes)
{
	std::vector<s32>	codes;
	// The underscore lets a code start with a digit and yields no component itself. Letters give 1
	// to 4, '0' gives 5 and '1' gives 6, hence 6, 5 here.
	EXPECT_TRUE(Parse("_10", codes));
	EXPECT_EQ(codes, (std::vector<s32>{ 6, 5 }));
	EXPECT_TRUE(Parse("rgba", codes));
	EXPECT_EQ(codes, (std::vector<s32>{ 1, 2, 3, 4 }));
	// An empty code fails without a message, so the first logged text below belongs to "_".
	EXPECT_FALSE(Parse("", codes));
	EXPECT_TRUE(Codes().empty());
	EXPECT_FALSE(Parse("_", codes));
	EXPECT_FALSE(Parse("xq", codes));
	EXPECT_EQ(codes, std::vector<s32>{ 1 });		// the codes before the bad character stay
	EXPECT_FALSE(Parse("xyzwx", codes));
	// A longer name made of other letters is reported as a missing member function of the base
	// type, not as a bad swizzle character.
	EXPECT_FALSE(Parse("length", codes));
	// Without a frame source s, u and f are no swizzle letters.
	EXPECT_FALSE(Parse("u", codes));
	ASSERT_EQ(Codes(), (std::vector<u32>{ 229, 230, 228, 240, 230 }));
	EXPECT_EQ(Text(0), "invalid swizzle: \"_\"");
	EXPECT_EQ(Text(1), "invalid character in swizzle code: 'q'");
	EXPECT_EQ(Text(2), "swizzle results in an invalid vector with too many dimensions (5), max is 4: 'xyzwx'");
	EXPECT_EQ(Text(3), "native type 'float3' has no member function 'length'");
	// The way back from code to letter; a code outside the known ones gives '?'.
	EXPECT_EQ(Compiler::SwizzleComponentChar(6), '1');
	EXPECT_EQ(Compiler::SwizzleComponentChar(9), '?');
}

TEST_F(TypingVector, FrameLettersFollowTheInstalledSource)
{
	Compiler::SetGlobalFrameSource(&TestAxes);
	std::vector<s32>	codes;
	// A Z-up frame: side x, up z, forward -y.
	g_Axes[0] = 1; g_Axes[1] = 3; g_Axes[2] = -2;
	// The sign of an axis is dropped: forward is -2 and yields component 2, the same as 'y'.
	EXPECT_TRUE(Parse("suf", codes));
	EXPECT_EQ(codes, (std::vector<s32>{ 1, 3, 2 }));
	// A frame change is seen by the next parse.
	g_Axes[1] = 2; g_Axes[2] = 0;
	EXPECT_TRUE(Parse("u", codes));
	EXPECT_EQ(codes, std::vector<s32>{ 2 });
	// An axis of 0 leaves its letter undefined, so 'f' is now an invalid character although a
	// source is installed.
	EXPECT_FALSE(Parse("f", codes));
	EXPECT_EQ(Codes(), std::vector<u32>{ 230 });
	// The other two entries already hold their initial values by now.
	g_Axes[2] = 3;
}

TEST_F(TypingVector, SwizzlesThroughTheMemberOperator)
{
	CCompilerASTNode	*r = Member(Val(BaseType_Float4, 3), "xyz");
	ASSERT_NE(Swz(r), nullptr);
	EXPECT_EQ(Base(r), BaseType_Float3);
	EXPECT_EQ(r->Frequency(), 3u);
	CCompilerASTNode	*v2 = Val(BaseType_Float2);
	// A swizzle that selects the whole source in order is removed and the operand itself comes
	// back. The "xyz" of a float4 above still needs a node because it narrows.
	EXPECT_EQ(Member(v2, "xy"), v2);
	r = Member(Val(BaseType_Float2), "yx");
	ASSERT_NE(Swz(r), nullptr);
	EXPECT_EQ(Base(r), BaseType_Float2);
	// Constant components read nothing from the source, so a scalar can grow to three dimensions:
	// the codes are 1, 5, 6.
	r = Member(Val(BaseType_Float), "x01");
	ASSERT_NE(Swz(r), nullptr);
	EXPECT_EQ(Base(r), BaseType_Float3);
	EXPECT_EQ(Swz(r)->Component(1), 5);
	EXPECT_EQ(Swz(r)->Component(2), 6);
	EXPECT_TRUE(Codes().empty());

	EXPECT_EQ(Member(Val(BaseType_Float3), "w"), nullptr);
	// The message lists each component that overflows and leaves out 'x', which fits in two
	// dimensions.
	EXPECT_EQ(Member(Val(BaseType_Float2), "zwx"), nullptr);
	EXPECT_EQ(Member(Val(BaseType_Quaternion), "x"), nullptr);
	EXPECT_EQ(Member(Val(BaseType_Float3), "length"), nullptr);
	ASSERT_EQ(Codes(), (std::vector<u32>{ 232, 232, 231, 240 }));
	EXPECT_EQ(Text(0), "some swizzle operands overflow source dimensions (3): 'w'");
	EXPECT_EQ(Text(1), "some swizzle operands overflow source dimensions (2): 'z' 'w'");
	EXPECT_EQ(Text(2), "orientation type does not support per-component access, use extract functions instead");
}

TEST_F(TypingVector, PermuteAndGetDim)
{
	// The result has the shape of the value and here the frequency of the indices, 4 against the
	// value's 2.
	CCompilerASTNode	*r = Type(CCompilerASTNodeVectorPermute::Create(&m_Ctx, SCompilerLocation(), Val(BaseType_Float3, 2), Val(BaseType_Float3, 4)));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Float3);
	EXPECT_EQ(r->Frequency(), 4u);
	// The index operand has been replaced during typing: float3 indices become int3 and are
	// clamped between child 1, all 0, and child 2, the last component. For three dimensions that
	// is 0 to 2.
	CCompilerASTNodeMathFunction3	*clamp = As<CCompilerASTNodeMathFunction3>(r->Child(1)->Current());
	ASSERT_NE(clamp, nullptr);
	EXPECT_EQ(Base(clamp), BaseType_Int3);
	const CCompilerASTNodeConstant<s32>	*hi = static_cast<const CCompilerASTNodeConstant<s32>*>(clamp->Child(2)->Current());
	EXPECT_EQ(hi->Value(0), 2);
	EXPECT_EQ(hi->Value(2), 2);
	EXPECT_EQ(static_cast<const CCompilerASTNodeConstant<s32>*>(clamp->Child(1)->Current())->Value(1), 0);
	// With a single component there is nothing to permute, so the value node itself is returned.
	CCompilerASTNode	*scalar = Val(BaseType_Float);
	EXPECT_EQ(Type(CCompilerASTNodeVectorPermute::Create(&m_Ctx, SCompilerLocation(), scalar, Val(BaseType_Int))), scalar);
	EXPECT_EQ(Type(CCompilerASTNodeVectorPermute::Create(&m_Ctx, SCompilerLocation(), Val(BaseType_Quaternion), Val(BaseType_Int4))), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 231 });
	EXPECT_EQ(Text(0), "'orientation' type does not support per-component access, use extract functions instead");

	// The dimension depends on the type alone, so the node folds to an int constant of frequency 1
	// even though its operand has frequency 4.
	r = Type(CCompilerASTNodeVectorGetDim::Create(&m_Ctx, SCompilerLocation(), Val(BaseType_Int3, 4)));
	ASSERT_NE(r, nullptr);
	ASSERT_TRUE(r->IsConstant());
	EXPECT_EQ(Base(r), BaseType_Int);
	EXPECT_EQ(r->Frequency(), 1u);
	EXPECT_EQ(static_cast<CCompilerASTNodeConstant<s32>*>(r)->Value(0), 3);
}

TEST_F(TypingVector, SetDim)
{
	const auto	setdim = [&](CCompilerASTNode *v, CCompilerASTNode *dim, CCompilerASTNode *fill) {
		return Type(CCompilerASTNodeVectorSetDim::Create(&m_Ctx, SCompilerLocation(), v, dim, fill));
	};
	CCompilerASTNode	*fill = Val(BaseType_Float);
	// Growing builds a constructor with one argument per component: single-component swizzles of
	// the source first, code 2 being its y, then the same scalar fill node for each added
	// position.
	CCompilerASTNode	*r = setdim(Val(BaseType_Float2), Int(4), fill);
	CCompilerASTNodeLocalConstruction	*ctor = As<CCompilerASTNodeLocalConstruction>(r);
	ASSERT_NE(ctor, nullptr);
	EXPECT_EQ(Base(ctor), BaseType_Float4);
	ASSERT_EQ(ctor->ArgumentCount(), 4u);
	EXPECT_EQ(Swz(ctor->Argument(1)->Current())->Component(0), 2);
	EXPECT_EQ(ctor->Argument(2)->Current(), fill);
	EXPECT_EQ(ctor->Argument(3)->Current(), fill);

	// Shrinking needs no fill and ends up as a plain swizzle.
	r = setdim(Val(BaseType_Float2), Int(1), Val(BaseType_Float));
	ASSERT_NE(Swz(r), nullptr);
	EXPECT_EQ(Base(r), BaseType_Float);
	CCompilerASTNode	*same = Val(BaseType_Int3);
	EXPECT_EQ(setdim(same, Int(3), Val(BaseType_Float)), same);
	// A fill in another scalar type is converted to the vector's.
	r = setdim(Val(BaseType_Int), Int(3), Val(BaseType_Float));
	EXPECT_EQ(Base(r), BaseType_Int3);
	EXPECT_TRUE(Codes().empty());

	// A vector fill shorter than the source: the positions past the fill
	// repeat its last position, which lies in the source.
	CCompilerASTNode	*v3 = Val(BaseType_Float3);
	// Position 3 falls back to the fill's last position, 1. That is below the source's three
	// components, so the argument is shared with position 1 and reads v3 instead of the fill.
	ctor = As<CCompilerASTNodeLocalConstruction>(setdim(v3, Int(4), Val(BaseType_Float2)));
	ASSERT_NE(ctor, nullptr);
	EXPECT_EQ(ctor->Argument(3)->Current(), ctor->Argument(1)->Current());
	EXPECT_EQ(Swz(ctor->Argument(3)->Current())->Operand()->Current(), v3);

	EXPECT_EQ(setdim(Val(BaseType_Float2), Int(5), Val(BaseType_Float)), nullptr);
	EXPECT_EQ(setdim(Val(BaseType_Float2), Int(0), Val(BaseType_Float)), nullptr);
	EXPECT_EQ(setdim(Val(BaseType_Double), Int(2), Val(BaseType_Float)), nullptr);
	// The dimension already matches here, yet the quaternion fill is still rejected, so the early
	// return for an equal dimension does not skip the type checks.
	EXPECT_EQ(setdim(Val(BaseType_Float2), Int(2), Val(BaseType_Quaternion)), nullptr);
	// The dimension has to be an integer constant. A float constant 2 fails, and so does the int
	// value node below, which has constant frequency but carries no value.
	EXPECT_EQ(setdim(Val(BaseType_Float2), Float(2), Val(BaseType_Float)), nullptr);
	EXPECT_EQ(setdim(Val(BaseType_Float2), Val(BaseType_Int), Val(BaseType_Float)), nullptr);
	ASSERT_EQ(Codes(), (std::vector<u32>{ 216, 216, 224, 224, 259, 259 }));
	EXPECT_EQ(Text(0), "cannot construct 5D vector");
	EXPECT_EQ(Text(1), "cannot construct 0D vector");
	EXPECT_EQ(Text(2), "unsupported type: double");
	EXPECT_EQ(Text(3), "unsupported type: quaternion");
}

TEST_F(TypingVector, SetDimFromALocalInitialisedToAConstant)
{
	CCompilerASTNodeDataViewLocal	*n = Local("n", BaseType_Int);
	CCompilerASTNode				*init = Ctor(0, { Int(3) }, n, Compiler::kVoidTypeId);
	CCompilerASTNodeDataViewLocal	*v = Local("v", BaseType_Float);
	// The dimension is read by name, as the parser emits it: the assignment
	// has rebound n by then.
	CCompilerASTNode	*setdim = CCompilerASTNodeVectorSetDim::Create(&m_Ctx, SCompilerLocation(), Name("v"), Name("n"), Float(0));
	// Order matters: each local is declared, then initialised, before the last statement reads
	// both by name. That statement has index 4.
	CCompilerASTNodeScope	*scope = Scope({ n, init, v, Ctor(0, { Float(1) }, v, Compiler::kVoidTypeId), setdim });
	ASSERT_NE(Type(scope), nullptr);
	ASSERT_NE(scope->Statement(4), nullptr) << LastText();
	EXPECT_EQ(Base(scope->Statement(4)->Current()), BaseType_Float3);
	EXPECT_TRUE(Codes().empty());
}
