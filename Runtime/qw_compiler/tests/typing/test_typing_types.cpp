/*
 * These tests cover the rules that decide the type of an expression: promotion of two base types,
 * conversion, reinterpretation, the common type of a list, typenames and type switches. Most cases
 * build one node, type it and check the node that replaces it, while promotion, CommonType and
 * ConvertArguments are called directly. A scalar or vector source generally keeps its width, and a
 * scalar may be broadcast to a wider target. Refusals give null, false or void, in some cases
 * without a diagnostic, and the codes add up over a test.
 */
#include "typing_fixture.h"

using namespace Flarewisp;
using namespace QwTypingTest;

namespace
{
	class TypingTypes : public CTypingTest
	{
	protected:
		// Types a conversion of a per-frame value and returns the node that replaces it, or null
		// when the conversion is refused. Taking base types for both sides keeps the tables below
		// short.
		CCompilerASTNode	*Convert(s32 from, s32 to)
		{
			return Type(CCompilerASTNodeTypeConverter::Create(&m_Ctx, SCompilerLocation(), Val(from, Compiler::Frequency_PerFrame), Ty(to)));
		}
	};
}

TEST_F(TypingTypes, PromotionOfBaseTypes)
{
	struct SCase { s32 a, b, result; };
	// A void result means that the pair has no common type, as for float2 with float3. The order
	// of the arguments can matter: (uint, int) gives int but (int, uint) gives uint, so the second
	// type wins there. A scalar paired with a vector takes the vector's width.
	const SCase	cases[] =
	{
		{ BaseType_Int, BaseType_Float3, BaseType_Float3 }, { BaseType_Int, BaseType_I64, BaseType_I64 },
		{ BaseType_UInt, BaseType_Int, BaseType_Int }, { BaseType_Int, BaseType_UInt, BaseType_UInt },
		{ BaseType_Bool, BaseType_Int, BaseType_Int }, { BaseType_Byte, BaseType_UByte, BaseType_UByte },
		{ BaseType_Float2, BaseType_Float3, BaseType_Void }, { BaseType_Double, BaseType_Float, BaseType_Double },
		{ BaseType_Int2, BaseType_Int2, BaseType_Int2 },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(Compiler::PromoteBaseTypes(c.a, c.b), c.result) << Compiler::BaseTypeName(c.a) << ", " << Compiler::BaseTypeName(c.b);
}

TEST_F(TypingTypes, ConversionsKeepWidthOrBroadcast)
{
	// The target supplies the kind of number and the source its width: float3 converted to int
	// gives int3, not a single int.
	CCompilerASTNode	*r = Convert(BaseType_Float3, BaseType_Int);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Int3);
	EXPECT_EQ(r->Frequency(), u32(Compiler::Frequency_PerFrame));
	EXPECT_TRUE(Codes().empty());

	// A scalar widened to a vector is a broadcast of the scalar.
	r = Convert(BaseType_Float, BaseType_Float3);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Float3);
	ASSERT_NE(As<CCompilerASTNodeVectorSwizzler>(r), nullptr);
	EXPECT_EQ(As<CCompilerASTNodeVectorSwizzler>(r)->ComponentCount(), 3u);

	// The conversion succeeds and 1202 is a warning, so a node is expected along with the message.
	r = Convert(BaseType_Float, BaseType_Bool);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Bool);
	ASSERT_EQ(Codes(), std::vector<u32>{ 1202 });
	EXPECT_EQ(Text(0), "implicit cast from 'float' to 'bool': might not do what you expect, prefer using an explicit compare operator instead: 'x != 0'");

	m_Ctx.Clear();
	r = Convert(BaseType_Bool, BaseType_Bool2);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Bool2);
	EXPECT_EQ(Codes(), std::vector<u32>{ 1202 });		// nothing new
}

TEST_F(TypingTypes, RefusedConversions)
{
	struct SCase { s32 from, to; const char *text; };
	// Neither direction of reasoning about size helps in the last two rows: float2 is not a scalar
	// that could be broadcast to float3, and float4 has the four components of a quaternion but
	// still needs an explicit reinterpret, which the Reinterpret test accepts.
	const SCase	cases[] =
	{
		{ BaseType_UInt, BaseType_Float, "bad type-cast: cannot cast from 'uint' to 'float'" },
		{ BaseType_Byte, BaseType_Float, "bad type-cast: cannot cast from 'byte' to 'float'" },
		{ BaseType_Float2, BaseType_Float3, "bad type-cast: cannot cast from 'float2' to 'float3'" },
		{ BaseType_Float4, BaseType_Quaternion, "bad type-cast: cannot cast from 'float4' to 'quaternion'" },
	};
	for (const SCase &c : cases)
	{
		// The count before the call shows that each refusal adds exactly one diagnostic and where
		// to find it.
		const u32	before = m_Ctx.Count();
		EXPECT_EQ(Convert(c.from, c.to), nullptr);
		ASSERT_EQ(m_Ctx.Count(), before + 1);
		EXPECT_EQ(m_Ctx[before].m_Code, 207u);
		EXPECT_EQ(LastText(), c.text);
	}
}

TEST_F(TypingTypes, ConversionToItsOwnTypeDisappears)
{
	CCompilerASTNode	*operand = Val(BaseType_Int2);
	CCompilerASTNode	*r = Type(CCompilerASTNodeTypeConverter::Create(&m_Ctx, SCompilerLocation(), operand, Ty(BaseType_Int2)));
	// The operand itself comes back, so a redundant conversion leaves no node behind.
	EXPECT_EQ(r, operand);
	// Through a type node, and from a class value.
	r = Type(CCompilerASTNodeTypeConverter::CreateFromTypeNode(&m_Ctx, SCompilerLocation(), Val(BaseType_Int), TypeNode(BaseType_Float)));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Float);
	// Integer sources outside bool, ubyte and int still convert to integers.
	r = Type(CCompilerASTNodeTypeConverter::Create(&m_Ctx, SCompilerLocation(), Val(BaseType_UInt2), Ty(BaseType_Int)));
	ASSERT_NE(r, nullptr);
	// The width of the source is kept for this pair too: uint2 to int yields int2.
	EXPECT_EQ(Base(r), BaseType_Int2);
	// Sources that are not base values have codes of their own: 205 for the class value, 206 for
	// the void one in the next case.
	EXPECT_EQ(Type(CCompilerASTNodeTypeConverter::Create(&m_Ctx, SCompilerLocation(), CValueNode::Create(&m_Ctx, 5, 1), Ty(BaseType_Float))), nullptr);
	EXPECT_EQ(Type(CCompilerASTNodeTypeConverter::Create(&m_Ctx, SCompilerLocation(), CValueNode::Create(&m_Ctx, Compiler::kVoidTypeId, 1), Ty(BaseType_Float))), nullptr);
	EXPECT_EQ(Codes(), (std::vector<u32>{ 205, 206 }));
}

// Converting a view reads it, so a view without read access is refused even though float to int is
// allowed. The wording matches the one for assignments, but the code here is 202.
TEST_F(TypingTypes, ReadAccessOfConvertedViews)
{
	CCompilerASTNodeDataViewLocal	*view = Local("hidden", BaseType_Float);
	view->SetAccessFlags(CCompilerASTNodeDataView::Access_NoRead);
	EXPECT_EQ(Type(CCompilerASTNodeTypeConverter::Create(&m_Ctx, SCompilerLocation(), view, Ty(BaseType_Int))), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 202 });
	EXPECT_EQ(Text(0), "cannot read from variable 'hidden' that has no read access");
}

TEST_F(TypingTypes, Reinterpret)
{
	// As with conversions, the operand's width carries over, so float3 seen as int becomes int3,
	// and its frequency of 4 is kept.
	CCompilerASTNode	*r = Type(CCompilerASTNodeReinterpret::Create(&m_Ctx, SCompilerLocation(), Val(BaseType_Float3, 4), BaseType_Int));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Int3);
	EXPECT_EQ(r->Frequency(), 4u);
	// A quaternion needs exactly the four components that float4 has. The float3 further down is
	// refused with 223.
	r = Type(CCompilerASTNodeReinterpret::Create(&m_Ctx, SCompilerLocation(), Val(BaseType_Float4), BaseType_Quaternion));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Quaternion);
	CCompilerASTNode	*same = Val(BaseType_Float2);
	// float2 seen as float is still float2, so nothing changes and the operand itself is returned.
	EXPECT_EQ(Type(CCompilerASTNodeReinterpret::Create(&m_Ctx, SCompilerLocation(), same, BaseType_Float)), same);
	// In the other direction a quaternion counts as four components, hence uint4.
	r = Type(CCompilerASTNodeReinterpret::Create(&m_Ctx, SCompilerLocation(), Val(BaseType_Quaternion), BaseType_UInt));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_UInt4);
	EXPECT_TRUE(Codes().empty());

	EXPECT_EQ(Type(CCompilerASTNodeReinterpret::Create(&m_Ctx, SCompilerLocation(), Val(BaseType_Float3), BaseType_Quaternion)), nullptr);
	ASSERT_EQ(Codes(), std::vector<u32>{ 223 });
	EXPECT_EQ(Text(0), "cannot reinterpret type 'float3' into 'quaternion'");
	// Void operands fail silently.
	EXPECT_EQ(Type(CCompilerASTNodeReinterpret::Create(&m_Ctx, SCompilerLocation(), CValueNode::Create(&m_Ctx, Compiler::kVoidTypeId, 1), BaseType_Int)), nullptr);
	EXPECT_EQ(m_Ctx.Count(), 1u);
}

TEST_F(TypingTypes, CommonTypeOfAList)
{
	// Serves as the node on which CommonType and ConvertArguments are called. It is not part of
	// the lists.
	CCompilerASTNode	*host = Val(BaseType_Float);
	SCompilerASTSymbolDomains	*domains = Mem::New<SCompilerASTSymbolDomains>();
	CCompilerASTNode	*nodes[3] = { Val(BaseType_Float), Val(BaseType_Int3), Val(BaseType_Float3) };
	u32					types[3] = {};
	EXPECT_EQ(host->CommonType(TMemoryView<CCompilerASTNode*>(nodes, 3), types, *domains), Ty(BaseType_Float3));
	// The output array receives each node's own type, not the common one: entry 1 stays int3
	// although the list as a whole resolves to float3.
	EXPECT_EQ(types[1], Ty(BaseType_Int3));
	CCompilerASTNode	*pair[2] = { Val(BaseType_Float2), Val(BaseType_Float3) };
	EXPECT_EQ(host->CommonType(TMemoryView<CCompilerASTNode*>(pair, 2), types, *domains), Compiler::kVoidTypeId);
	ASSERT_EQ(Codes(), std::vector<u32>{ 200 });
	EXPECT_EQ(Text(0), "incompatible types: float2, float3");
	// A class type in the list gives void silently.
	CCompilerASTNode	*mixed[2] = { Val(BaseType_Float), CValueNode::Create(&m_Ctx, 5, 1) };
	EXPECT_EQ(host->CommonType(TMemoryView<CCompilerASTNode*>(mixed, 2), types, *domains), Compiler::kVoidTypeId);
	EXPECT_EQ(m_Ctx.Count(), 1u);

	// Conversions: converter for an equal width, broadcast for a scalar, 201 else.
	CCompilerASTNode	*args[2] = { Val(BaseType_Int3), Val(BaseType_Int) };
	// Replacements are written back into the array, so args holds the converted nodes afterwards
	// and the originals sit beneath them.
	ASSERT_TRUE(host->ConvertArguments(TMemoryView<CCompilerASTNode*>(args, 2), nullptr, Ty(BaseType_Float3), *domains));
	EXPECT_NE(As<CCompilerASTNodeTypeConverter>(args[0]), nullptr);
	ASSERT_NE(As<CCompilerASTNodeVectorSwizzler>(args[1]), nullptr);
	// The int is first converted to float and then spread over three components, so a single
	// scalar conversion serves all of them.
	EXPECT_NE(As<CCompilerASTNodeTypeConverter>(As<CCompilerASTNodeVectorSwizzler>(args[1])->Operand()->Current()), nullptr);
	EXPECT_EQ(args[1]->Type(), Ty(BaseType_Float3));
	CCompilerASTNode	*bad[1] = { Val(BaseType_Float2) };
	EXPECT_FALSE(host->ConvertArguments(TMemoryView<CCompilerASTNode*>(bad, 1), nullptr, Ty(BaseType_Float3), *domains));
	CCompilerASTNode	*quat[1] = { Val(BaseType_Quaternion) };
	// A quaternion is refused for float4 despite the equal component count, and with the
	// incompatible-types code 200 rather than 201.
	EXPECT_FALSE(host->ConvertArguments(TMemoryView<CCompilerASTNode*>(quat, 1), nullptr, Ty(BaseType_Float4), *domains));
	EXPECT_EQ(Codes(), (std::vector<u32>{ 200, 201, 200 }));
	EXPECT_EQ(Text(1), "cannot convert float2 to float3");
	Mem::Delete(domains);
}

TEST_F(TypingTypes, TypenamesAndTypeSwitches)
{
	CCompilerASTNode	*r = Type(CCompilerASTNodeTypename::CreateFromExpression(&m_Ctx, SCompilerLocation(), nullptr, Val(BaseType_Int2)));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Base(r), BaseType_Int2);
	EXPECT_EQ(r->Frequency(), 1u);
	EXPECT_EQ(static_cast<CCompilerASTNodeTypename*>(r)->FirstExpression(), nullptr);
	// With both expressions given, the second decides: int and float3 name float3.
	r = Type(CCompilerASTNodeTypename::CreateFromExpression(&m_Ctx, SCompilerLocation(), Val(BaseType_Int), Val(BaseType_Float3)));
	EXPECT_EQ(Base(r), BaseType_Float3);
	// A void expression still yields a type node, of type void, and is only noted with 1204.
	r = Type(CCompilerASTNodeTypename::CreateFromExpression(&m_Ctx, SCompilerLocation(), CValueNode::Create(&m_Ctx, Compiler::kVoidTypeId, 1), nullptr));
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->Type(), Compiler::kVoidTypeId);
	EXPECT_EQ(Codes(), std::vector<u32>{ 1204 });
	// With no expression at all a node is still created, and its type is invalid before any typing
	// takes place.
	EXPECT_EQ(CCompilerASTNodeTypename::CreateFromExpression(&m_Ctx, SCompilerLocation(), nullptr, nullptr)->Type(), Compiler::kInvalidTypeId);
	// The 1203 comes from the setter itself: this node is never typed.
	TypeNode(BaseType_Float)->SetAccessFlags(3);
	EXPECT_EQ(Codes(), (std::vector<u32>{ 1204, 1203 }));

	CCompilerASTNode	*match = Val(BaseType_Int);
	CCompilerASTNode	*otherwise = Val(BaseType_Float);
	// The fallback is passed before the matching branch. The tested expression contributes its
	// type alone: float2 equals the wanted type and selects match, float3 selects otherwise, and
	// the chosen branch itself is returned.
	EXPECT_EQ(Type(CCompilerASTNodeExprTypeSwitch::Create(&m_Ctx, SCompilerLocation(), otherwise, match, Val(BaseType_Float2), Ty(BaseType_Float2))), match);
	EXPECT_EQ(Type(CCompilerASTNodeExprTypeSwitch::Create(&m_Ctx, SCompilerLocation(), otherwise, match, Val(BaseType_Float3), Ty(BaseType_Float2))), otherwise);
	// A missing matching branch is refused at creation, so there is no node to type.
	EXPECT_EQ(CCompilerASTNodeExprTypeSwitch::Create(&m_Ctx, SCompilerLocation(), otherwise, nullptr, match, 0), nullptr);
}
