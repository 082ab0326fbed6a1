/*
 * Describes the built-in value types and maps a type to its relative with another lane count. Ids
 * start at -1 for "class", so both tables are indexed by id + 1. VectorTypeOf reads the family
 * table first, then picks the row in the type table.
 */
#include "cp_value_types.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace IR
		{
#define QW_ROW(id, isFloat, isSigned, floatType, scalar, dim, size, name)	{ id, isFloat, isSigned, { 0, 0 }, floatType, scalar, dim, size, name }
			// Rows must stay in id order with no gaps, because lookups index the table directly.
			// Vector sizes are packed: int3 is 3 * 4 = 12 bytes.
			const SBaseTypeDesc	TypeTable[BaseType_Count] =
			{
				QW_ROW(-1, 0, 0, -1, -1, 1, 8, "class"),
				QW_ROW(0, 0, 0, 0, 0, 0, 0, "void"),
				QW_ROW(1, 0, 0, 31, 1, 1, 1, "bool"),
				QW_ROW(2, 0, 0, 32, 1, 2, 2, "bool2"),
				QW_ROW(3, 0, 0, 33, 1, 3, 3, "bool3"),
				QW_ROW(4, 0, 0, 34, 1, 4, 4, "bool4"),
				QW_ROW(5, 0, 0, 31, 5, 1, 1, "ubyte"),
				QW_ROW(6, 0, 0, 32, 5, 2, 2, "ubyte2"),
				QW_ROW(7, 0, 0, 33, 5, 3, 3, "ubyte3"),
				QW_ROW(8, 0, 0, 34, 5, 4, 4, "ubyte4"),
				QW_ROW(9, 0, 1, 31, 9, 1, 1, "byte"),
				QW_ROW(10, 0, 1, 32, 9, 2, 2, "byte2"),
				QW_ROW(11, 0, 1, 33, 9, 3, 3, "byte3"),
				QW_ROW(12, 0, 1, 34, 9, 4, 4, "byte4"),
				QW_ROW(13, 0, 0, 31, 13, 1, 2, "uword"),
				QW_ROW(14, 0, 0, 32, 13, 2, 4, "uword2"),
				QW_ROW(15, 0, 0, 33, 13, 3, 6, "uword3"),
				QW_ROW(16, 0, 0, 34, 13, 4, 8, "uword4"),
				QW_ROW(17, 0, 1, 31, 17, 1, 2, "word"),
				QW_ROW(18, 0, 1, 32, 17, 2, 4, "word2"),
				QW_ROW(19, 0, 1, 33, 17, 3, 6, "word3"),
				QW_ROW(20, 0, 1, 34, 17, 4, 8, "word4"),
				QW_ROW(21, 0, 0, 31, 21, 1, 4, "uint"),
				QW_ROW(22, 0, 0, 32, 21, 2, 8, "uint2"),
				QW_ROW(23, 0, 0, 33, 21, 3, 12, "uint3"),
				QW_ROW(24, 0, 0, 34, 21, 4, 16, "uint4"),
				QW_ROW(25, 0, 1, 31, 25, 1, 4, "int"),
				QW_ROW(26, 0, 1, 32, 25, 2, 8, "int2"),
				QW_ROW(27, 0, 1, 33, 25, 3, 12, "int3"),
				QW_ROW(28, 0, 1, 34, 25, 4, 16, "int4"),
				QW_ROW(29, 0, 0, 31, 29, 1, 8, "u64"),
				QW_ROW(30, 0, 1, 31, 30, 1, 8, "i64"),
				QW_ROW(31, 1, 1, 31, 31, 1, 4, "float"),
				QW_ROW(32, 1, 1, 32, 31, 2, 8, "float2"),
				QW_ROW(33, 1, 1, 33, 31, 3, 12, "float3"),
				QW_ROW(34, 1, 1, 34, 31, 4, 16, "float4"),
				QW_ROW(35, 1, 1, 35, 35, 1, 8, "double"),
				QW_ROW(36, 1, 1, 36, 31, 4, 16, "quaternion"),
			};
#undef QW_ROW
		}

		// Holds the id of the family's one-lane type; 0 marks types without vector forms.
		const u8	kVectorFamilyBase[BaseType_Count] =
		{
			0, 0,					// class, void
			1, 1, 1, 1,				// bool
			5, 5, 5, 5,				// ubyte
			9, 9, 9, 9,				// byte
			13, 13, 13, 13,			// uword
			17, 17, 17, 17,			// word
			21, 21, 21, 21,			// uint
			25, 25, 25, 25,			// int
			0, 0,					// u64, i64
			31, 31, 31, 31,			// float
			0, 0,					// double, quaternion
		};

		// For int3 (27) and 2 lanes the family is 25, and row 25 + 2 = 27 holds id 26, int2. Lane
		// counts are clamped to 1..4, an invalid id gives void, and a type without a family, such
		// as double, gives itself.
		const SBaseTypeDesc	&VectorTypeOf(s32 typeId, u32 laneCount)
		{
			if (!IsValidBaseType(typeId))
				return IR::TypeTable[BaseType_Void + 1];
			const u32	family = kVectorFamilyBase[typeId + 1];
			if (family == 0)
				return IR::TypeTable[typeId + 1];
			const u32	lanes = laneCount < 1 ? 1 : (laneCount > 4 ? 4 : laneCount);
			return IR::TypeTable[family + lanes];
		}
	}
}
