/*
 * Checks the table of base types and the lookups beside it against fixed expectations. The first
 * test walks the rows by id, then pins single columns of rows that break the pattern, such as
 * quaternion and class; the second asks for a type at another lane count. Neither test changes the
 * table, so they can run in any order.
 */
#include "cp_value_types.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Flarewisp;
using namespace Flarewisp::Compiler;

TEST(ValueTypes, TableRowsAndColumns)
{
	static const char	*const kNames[BaseType_Count] =
	{
		"class", "void", "bool", "bool2", "bool3", "bool4", "ubyte", "ubyte2", "ubyte3", "ubyte4",
		"byte", "byte2", "byte3", "byte4", "uword", "uword2", "uword3", "uword4", "word", "word2",
		"word3", "word4", "uint", "uint2", "uint3", "uint4", "int", "int2", "int3", "int4",
		"u64", "i64", "float", "float2", "float3", "float4", "double", "quaternion",
	};
	for (s32 id = -1; id <= 36; ++id)
	{
		const SBaseTypeDesc	&d = BaseTypeDesc(id);
		EXPECT_EQ(d.m_TypeID, id);
		// Ids start at -1 for class while the array starts at 0, hence the shift by one: id 0,
		// void, is entry 1.
		EXPECT_STREQ(d.m_Name, kNames[id + 1]);
		// Void has no lanes, and the scalar type of class is -1, the id of class itself, so
		// neither has an element size to multiply. For float3 the check is 3 * 4 = 12.
		if (d.m_Dimension != 0 && id != BaseType_Class) {
			EXPECT_EQ(d.m_Size, d.m_Dimension * BaseTypeDesc(d.m_ScalarType).m_Size) << d.m_Name;	// packed, no padding
		}
	}
	EXPECT_EQ(BaseTypeDesc(BaseType_Bool3).m_Size, 3u);
	EXPECT_EQ(BaseTypeDesc(BaseType_UWord3).m_Size, 6u);
	const SBaseTypeDesc	&q = BaseTypeDesc(BaseType_Quaternion);
	EXPECT_EQ(q.m_ScalarType, BaseType_Float);
	EXPECT_EQ(q.m_Dimension, 4u);
	EXPECT_EQ(q.m_Size, 16u);
	EXPECT_EQ(q.m_FloatType, BaseType_Quaternion);
	EXPECT_EQ(BaseTypeDesc(BaseType_Double).m_ScalarType, BaseType_Double);
	EXPECT_EQ(BaseTypeDesc(BaseType_U64).m_FloatType, BaseType_Float);
	const SBaseTypeDesc	&c = BaseTypeDesc(BaseType_Class);
	EXPECT_EQ(c.m_Dimension, 1u);
	EXPECT_EQ(c.m_Size, 8u);
	EXPECT_EQ(c.m_FloatType, -1);
	EXPECT_EQ(c.m_ScalarType, -1);
	EXPECT_EQ(BaseTypeDesc(BaseType_Void).m_Dimension, 0u);
	EXPECT_EQ(BaseTypeDesc(BaseType_Int3).m_FloatType, BaseType_Float3);
	EXPECT_EQ(BaseTypeDesc(BaseType_Word2).m_IsSigned, 1);
	EXPECT_EQ(BaseTypeDesc(BaseType_UWord2).m_IsSigned, 0);
	// The VM reads the two flag bytes as one word: bit 0 float, bit 8 signed.
	u32	flags;
	// Two of the four bytes of flags are written, so the mask in the check drops the unset upper
	// half.
	std::memcpy(&flags, &BaseTypeDesc(BaseType_Float2).m_IsFloat, 2);
	EXPECT_EQ(flags & 0xFFFFu, 0x101u);
}

TEST(ValueTypes, VectorTypeLookup)
{
	// Lanes replace the width of the given type rather than multiply it: int4 with 2 lanes is
	// int2. Types with no vector forms come back unchanged, and the unknown id 99 gives void.
	const struct { s32 type; u32 lanes; s32 result; }	cases[] =
	{
		{ BaseType_Float, 3, BaseType_Float3 }, { BaseType_Int4, 2, BaseType_Int2 }, { BaseType_Bool, 4, BaseType_Bool4 },
		{ BaseType_Float3, 2, BaseType_Float2 }, { BaseType_Int, 4, BaseType_Int4 }, { BaseType_Bool4, 1, BaseType_Bool },
		{ BaseType_UByte, 4, BaseType_UByte4 }, { BaseType_Word3, 1, BaseType_Word },
		{ BaseType_Quaternion, 2, BaseType_Quaternion }, { BaseType_Double, 4, BaseType_Double },
		{ BaseType_U64, 3, BaseType_U64 }, { BaseType_Void, 2, BaseType_Void }, { BaseType_Class, 4, BaseType_Class },
		{ 99, 2, BaseType_Void },
	};
	for (const auto &c : cases)
		EXPECT_EQ(VectorTypeOf(c.type, c.lanes).m_TypeID, c.result) << c.type << "x" << c.lanes;
	EXPECT_EQ(BoolTypeOf(BaseType_Float3), BaseType_Bool3);
}
