// The generic value types of reflected fields.
//
// A field's type word holds its generic type code in the low 31 bits
// (SubType()) and, in bit 31, whether the member is an array. Arrays of
// reflected fields are TFieldArray<T>: the kernel's TArray with 16-byte
// aligned storage, which the value operations size exactly.
//
//   code  member type                     code  member type
//    0    CString                           11   unsigned int
//    1    CStringUnicode                    12-14 TVector<unsigned int, 2..4>
//    2    CStringLocalized                  15   float
//    3    bool                              16-18 TVector<float, 2..4>
//    4-6  TVector<bool, 2..4>               19   HBO::TClassLink<C>
//    7    int (and every enumeration)       20   none (the null field)
//    8-10 TVector<int, 2..4>
//
// TGenericType<T> gives a member type's type word; VisitGenericType calls a
// functor with the value type of a code, so each value operation is written
// once for every type.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"
#include "kr_string.h"
#include "kr_string_unicode.h"
#include "kr_string_localized.h"
#include "mt_vector.h"

#include <type_traits>

namespace Flarewisp
{
	class CBaseObject;

	namespace HBO
	{
		enum EGenericType : u32
		{
			GenericType_String = 0,
			GenericType_StringUnicode,
			GenericType_StringLocalized,
			GenericType_Bool,
			GenericType_Bool2,
			GenericType_Bool3,
			GenericType_Bool4,
			GenericType_Int,
			GenericType_Int2,
			GenericType_Int3,
			GenericType_Int4,
			GenericType_UInt,
			GenericType_UInt2,
			GenericType_UInt3,
			GenericType_UInt4,
			GenericType_Float,
			GenericType_Float2,
			GenericType_Float3,
			GenericType_Float4,
			GenericType_Link,
			GenericType_Null,
			GenericType__Count,
		};

		static constexpr u32	kTypeArrayBit = 0x80000000u;
		static constexpr u32	kLastValueType = GenericType_Link;	// every value operation refuses codes above

		// The field type word.
		class CFieldType
		{
		public:
			constexpr CFieldType() = default;
			constexpr CFieldType(u32 word) : m_Word(word) {}

			constexpr u32	Word() const { return m_Word; }
			constexpr u32	SubType() const { return m_Word & ~kTypeArrayBit; }
			constexpr bool	IsArray() const { return (m_Word & kTypeArrayBit) != 0; }
			constexpr bool	operator==(const CFieldType &other) const = default;

		private:
			u32		m_Word = GenericType_Null;
		};

		// Storage of reflected arrays: 16-byte aligned, N + N/2 + 8 growth.
		typedef TArrayStaticController<16u>		CFieldArrayController;
		template<typename T>
		using TFieldArray = TArray<T, CFieldArrayController>;

		// The untyped view of any TFieldArray (the three words, read only).
		struct SRawFieldArray
		{
			void	*m_Data;
			u32		m_Count;
			u32		m_Capacity;
		};
		static_assert(sizeof(SRawFieldArray) == sizeof(TFieldArray<u32>));

		//----------------------------------------------------------------------------
		// Links. The member holds one counted reference to an object of C (or
		// derived from it), or null. Value operations treat every link as a
		// TRefPtr<CBaseObject>: the layout is the same one pointer.

		template<typename C>
		class TClassLink : public TRefPtr<CBaseObject>
		{
		public:
			TClassLink() = default;
			TClassLink(C *object) : TRefPtr<CBaseObject>(object) {}
			template<typename U, typename = std::enable_if_t<std::is_convertible_v<U*, C*>>>
			TClassLink(const TRefPtr<U> &object) : TRefPtr<CBaseObject>(static_cast<C*>(object.Get())) {}
			TClassLink	&operator=(C *object) { TRefPtr<CBaseObject>::operator=(object); return *this; }
			template<typename U, typename = std::enable_if_t<std::is_convertible_v<U*, C*>>>
			TClassLink	&operator=(const TRefPtr<U> &object) { return *this = static_cast<C*>(object.Get()); }

			C		*Get() const { return static_cast<C*>(TRefPtr<CBaseObject>::Get()); }
			C		*operator->() const { return Get(); }
		};

		typedef TRefPtr<CBaseObject>	PLinkValue;		// the value type of code 19

		//----------------------------------------------------------------------------
		// Member type -> generic type code.

		template<typename T, typename = void>
		struct TGenericType { static constexpr bool kValid = false; };

#define HBO_GENERIC_TYPE(_Type, _Code)																\
		template<> struct TGenericType<_Type> { static constexpr bool kValid = true; static constexpr u32 kWord = _Code; typedef _Type Storage; }

		HBO_GENERIC_TYPE(CString, GenericType_String);
		HBO_GENERIC_TYPE(CStringUnicode, GenericType_StringUnicode);
		HBO_GENERIC_TYPE(CStringLocalized, GenericType_StringLocalized);
		HBO_GENERIC_TYPE(bool, GenericType_Bool);
		HBO_GENERIC_TYPE(CBool2, GenericType_Bool2);
		HBO_GENERIC_TYPE(CBool3, GenericType_Bool3);
		HBO_GENERIC_TYPE(CBool4, GenericType_Bool4);
		HBO_GENERIC_TYPE(s32, GenericType_Int);
		HBO_GENERIC_TYPE(CInt2, GenericType_Int2);
		HBO_GENERIC_TYPE(CInt3, GenericType_Int3);
		HBO_GENERIC_TYPE(CInt4, GenericType_Int4);
		HBO_GENERIC_TYPE(u32, GenericType_UInt);
		HBO_GENERIC_TYPE(CUint2, GenericType_UInt2);
		HBO_GENERIC_TYPE(CUint3, GenericType_UInt3);
		HBO_GENERIC_TYPE(CUint4, GenericType_UInt4);
		HBO_GENERIC_TYPE(float, GenericType_Float);
		HBO_GENERIC_TYPE(CFloat2, GenericType_Float2);
		HBO_GENERIC_TYPE(CFloat3, GenericType_Float3);
		HBO_GENERIC_TYPE(CFloat4, GenericType_Float4);
		HBO_GENERIC_TYPE(PLinkValue, GenericType_Link);
#undef HBO_GENERIC_TYPE

		// Enumerations are stored as int (code 7).
		template<typename E>
		struct TGenericType<E, std::enable_if_t<std::is_enum_v<E>>>
		{
			static_assert(sizeof(E) == 4, "reflected enumerations are 32-bit");
			static constexpr bool	kValid = true;
			static constexpr u32	kWord = GenericType_Int;
			typedef s32				Storage;
		};

		template<typename C>
		struct TGenericType<TClassLink<C>>
		{
			static constexpr bool	kValid = true;
			static constexpr u32	kWord = GenericType_Link;
			typedef PLinkValue		Storage;
		};

		template<typename T>
		struct TGenericType<TFieldArray<T>>
		{
			static_assert(TGenericType<T>::kValid, "array of a type that is not reflected");
			static constexpr bool	kValid = true;
			static constexpr u32	kWord = TGenericType<T>::kWord | kTypeArrayBit;
			typedef TFieldArray<typename TGenericType<T>::Storage>	Storage;
		};

		// Element traits of the numeric codes.
		template<typename T> struct TComponents { typedef T Scalar; static constexpr u32 kCount = 1; };
		template<typename S, u32 N> struct TComponents<TVector<S, N>> { typedef S Scalar; static constexpr u32 kCount = N; };

		template<typename T>
		static constexpr bool	kIsPlainValue = !std::is_same_v<T, CString> && !std::is_same_v<T, CStringUnicode> &&
												!std::is_same_v<T, CStringLocalized> && !std::is_same_v<T, PLinkValue>;

		// Calls f(T*) (a null pointer of the value type) for codes 0 to 19 and
		// returns its result; `fallback` for anything else.
		template<typename R, typename F>
		R	VisitGenericType(u32 subType, R fallback, F &&f)
		{
			switch (subType)
			{
			case GenericType_String:			return f(static_cast<CString*>(nullptr));
			case GenericType_StringUnicode:		return f(static_cast<CStringUnicode*>(nullptr));
			case GenericType_StringLocalized:	return f(static_cast<CStringLocalized*>(nullptr));
			case GenericType_Bool:				return f(static_cast<bool*>(nullptr));
			case GenericType_Bool2:				return f(static_cast<CBool2*>(nullptr));
			case GenericType_Bool3:				return f(static_cast<CBool3*>(nullptr));
			case GenericType_Bool4:				return f(static_cast<CBool4*>(nullptr));
			case GenericType_Int:				return f(static_cast<s32*>(nullptr));
			case GenericType_Int2:				return f(static_cast<CInt2*>(nullptr));
			case GenericType_Int3:				return f(static_cast<CInt3*>(nullptr));
			case GenericType_Int4:				return f(static_cast<CInt4*>(nullptr));
			case GenericType_UInt:				return f(static_cast<u32*>(nullptr));
			case GenericType_UInt2:				return f(static_cast<CUint2*>(nullptr));
			case GenericType_UInt3:				return f(static_cast<CUint3*>(nullptr));
			case GenericType_UInt4:				return f(static_cast<CUint4*>(nullptr));
			case GenericType_Float:				return f(static_cast<float*>(nullptr));
			case GenericType_Float2:			return f(static_cast<CFloat2*>(nullptr));
			case GenericType_Float3:			return f(static_cast<CFloat3*>(nullptr));
			case GenericType_Float4:			return f(static_cast<CFloat4*>(nullptr));
			case GenericType_Link:				return f(static_cast<PLinkValue*>(nullptr));
			default:							return fallback;
			}
		}

		// Width of one value in an object (type table), 0 for code 20 and above.
		u32		ValueWidth(u32 subType);
	}

	// Both strings hold only references to shared buffers (the localized one
	// keeps its entries inline or on the heap, never pointing into itself):
	// arrays of them grow by plain reallocation.
	template<>
	struct TIsBitwiseRelocatable<CStringUnicode> { static constexpr bool value = true; };
	template<>
	struct TIsBitwiseRelocatable<CStringLocalized> { static constexpr bool value = true; };
}
