// The stand-in Variant's type table: which C++ type holds each variant type,
// where (in the 16 bytes, or behind a pointer for larger ones), and a switch
// that hands a visitor the type.
#pragma once

#include <new>
#include <type_traits>

#include "standin/array.hpp"
#include "standin/callable.hpp"
#include "standin/dictionary.hpp"
#include "standin/object.hpp"
#include "standin/packed_array.hpp"

namespace standin::variant_detail
{
	// Ties each variant type to its C++ type through one table, from which the switch in visit()
	// and the TypeOf mappings are generated. visit() turns a runtime type into a Tag that a
	// generic lambda can unpack, and held() then finds the value in the bytes or behind the
	// pointer stored there. Writers and readers must share the kOnHeap choice.
	template <class T> struct Tag { using type = T; };

	// A value of exactly 16 bytes still stays inline.
	template <class T> constexpr bool	kOnHeap = sizeof(T) > 16;

#define QW_STANDIN_VARIANT_STORAGE(X)                                                      \
	X(BOOL, bool) X(INT, int64_t) X(FLOAT, double) X(STRING, String) X(VECTOR2, Vector2)   \
	X(VECTOR2I, Vector2i) X(RECT2, Rect2) X(RECT2I, Rect2i) X(VECTOR3, Vector3)            \
	X(VECTOR3I, Vector3i) X(TRANSFORM2D, Transform2D) X(VECTOR4, Vector4)                  \
	X(VECTOR4I, Vector4i) X(PLANE, Plane) X(QUATERNION, Quaternion) X(AABB, standin::AABB) \
	X(BASIS, Basis) X(TRANSFORM3D, Transform3D) X(PROJECTION, Projection) X(COLOR, Color)  \
	X(STRING_NAME, StringName) X(NODE_PATH, NodePath) X(RID, standin::RID)                 \
	X(OBJECT, ObjectSlot) X(CALLABLE, Callable) X(SIGNAL, Signal) X(DICTIONARY, Dictionary) \
	X(ARRAY, Array) X(PACKED_BYTE_ARRAY, PackedByteArray)                                  \
	X(PACKED_INT32_ARRAY, PackedInt32Array) X(PACKED_INT64_ARRAY, PackedInt64Array)        \
	X(PACKED_FLOAT32_ARRAY, PackedFloat32Array) X(PACKED_FLOAT64_ARRAY, PackedFloat64Array) \
	X(PACKED_STRING_ARRAY, PackedStringArray) X(PACKED_VECTOR2_ARRAY, PackedVector2Array)  \
	X(PACKED_VECTOR3_ARRAY, PackedVector3Array) X(PACKED_COLOR_ARRAY, PackedColorArray)    \
	X(PACKED_VECTOR4_ARRAY, PackedVector4Array)

	// Calls p_visitor(Tag<T>{}) with the type held for p_type (Tag<void> for NIL).
	template <class F>
	decltype(auto)	visit(Variant::Type p_type, F &&p_visitor)
	{
		// The return type is deduced, so a visitor must return the same type for each tag,
		// Tag<void> included.
		switch (p_type)
		{
#define QW_STANDIN_VARIANT_CASE(m_enum, m_type) case Variant::m_enum: return p_visitor(Tag<m_type>{});
			QW_STANDIN_VARIANT_STORAGE(QW_STANDIN_VARIANT_CASE)
#undef QW_STANDIN_VARIANT_CASE
		default:
			return p_visitor(Tag<void>{});
		}
	}

	// Left undefined, so using a type outside the table fails to compile. A C++ type may appear in
	// the table just once, or its specialisation would be defined twice.
	template <class T> struct TypeOf;
#define QW_STANDIN_VARIANT_TYPEOF(m_enum, m_type) template <> struct TypeOf<m_type> { static constexpr Variant::Type kType = Variant::m_enum; };
	QW_STANDIN_VARIANT_STORAGE(QW_STANDIN_VARIANT_TYPEOF)
#undef QW_STANDIN_VARIANT_TYPEOF

	template <class T>
	T	*held(unsigned char *p_data)
	{
		// Does not check the type: the caller must know that a T is stored, usually because
		// visit() supplied it.
		if constexpr (kOnHeap<T>)
			return *std::launder(reinterpret_cast<T **>(p_data));
		else
			return std::launder(reinterpret_cast<T *>(p_data));
	}

	template <class T>
	const T	*held(const unsigned char *p_data)
	{
		return held<T>(const_cast<unsigned char *>(p_data));
	}
}
