// Value types of the effect-script compiler.
//
// Every value, from the syntax tree down to the IR, its bytecode and the CPU
// VM, has a base type EBaseTypeID. The numbering is stored (it is packed into
// register ids and written into bytecode) and never changes.
//
// The base-type table TypeTable has one 32-byte row per id, row id + 1, so
// "class" is row 0 and "void" row 1. Vector types come in eight families of
// four widths (bool, ubyte, byte, uword, word, uint, int, float); VectorTypeOf
// moves within a family. "u64", "i64", "double", "quaternion", "class" and
// "void" have no other widths.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	enum EBaseTypeID : s32
	{
		BaseType_Class = -1,
		BaseType_Void = 0,
		BaseType_Bool, BaseType_Bool2, BaseType_Bool3, BaseType_Bool4,
		BaseType_UByte, BaseType_UByte2, BaseType_UByte3, BaseType_UByte4,
		BaseType_Byte, BaseType_Byte2, BaseType_Byte3, BaseType_Byte4,
		BaseType_UWord, BaseType_UWord2, BaseType_UWord3, BaseType_UWord4,
		BaseType_Word, BaseType_Word2, BaseType_Word3, BaseType_Word4,
		BaseType_UInt, BaseType_UInt2, BaseType_UInt3, BaseType_UInt4,
		BaseType_Int, BaseType_Int2, BaseType_Int3, BaseType_Int4,
		BaseType_U64,
		BaseType_I64,
		BaseType_Float, BaseType_Float2, BaseType_Float3, BaseType_Float4,
		BaseType_Double,
		BaseType_Quaternion,

		BaseType_First = BaseType_Class,
		BaseType_Last = BaseType_Quaternion,
		BaseType_Count = 38,
	};
	static_assert(BaseType_Quaternion == 36);

	namespace Compiler
	{
		// One row of the base-type table. The two flag bytes read as the VM's
		// flags word: bit 0 float, bit 8 signed.
		struct SBaseTypeDesc
		{
			s32			m_TypeID;
			u8			m_IsFloat;
			u8			m_IsSigned;
			u8			m_Pad[2];
			s32			m_FloatType;	// floating-point type of the same shape
			s32			m_ScalarType;	// type of one component
			u32			m_Dimension;	// components, 0 to 4
			u32			m_Size;			// bytes, components packed without padding
			const char	*m_Name;
		};
		static_assert(sizeof(SBaseTypeDesc) == 32);

		// The VM's name for the same row.
		typedef SBaseTypeDesc	SBaseTypeTraits;

		namespace IR
		{
			// Indexed by type id + 1.
			extern const SBaseTypeDesc	TypeTable[BaseType_Count];
		}

		// Element of TypeTable just before the first member of the type's family
		// (1 bool, 5 ubyte, 9 byte, 13 uword, 17 word, 21 uint, 25 int, 31 float),
		// 0 for the types without a family. Indexed by type id + 1.
		extern const u8		kVectorFamilyBase[BaseType_Count];

		inline bool		IsValidBaseType(s32 typeId) { return typeId >= BaseType_First && typeId <= BaseType_Last; }

		// The row of a type; ids outside -1..36 read as "void".
		inline const SBaseTypeDesc	&BaseTypeDesc(s32 typeId)
		{
			return IR::TypeTable[IsValidBaseType(typeId) ? typeId + 1 : BaseType_Void + 1];
		}

		// The type of the same family with `laneCount` components (1 to 4; values
		// outside are clamped); a type without a family is returned as itself.
		// ("float3", 2) gives "float2", ("int", 4) "int4", ("double", 3) "double".
		const SBaseTypeDesc	&VectorTypeOf(s32 typeId, u32 laneCount);

		inline const char	*BaseTypeName(s32 typeId) { return BaseTypeDesc(typeId).m_Name; }
		inline s32			ScalarTypeOf(s32 typeId) { return BaseTypeDesc(typeId).m_ScalarType; }
		inline u32			DimensionOf(s32 typeId) { return BaseTypeDesc(typeId).m_Dimension; }
		inline bool			IsFloatType(s32 typeId) { return BaseTypeDesc(typeId).m_IsFloat != 0; }
		inline bool			IsBoolType(s32 typeId) { return BaseTypeDesc(typeId).m_ScalarType == BaseType_Bool; }
		// The bool vector of the type's width (the result type of a comparison).
		inline s32			BoolTypeOf(s32 typeId) { return VectorTypeOf(BaseType_Bool, DimensionOf(typeId)).m_TypeID; }
	}
}
