// The packed arrays: the engine's copy-on-write vectors of one element type.
// Element access goes through the engine's index functions; ptrw() makes
// this array's own copy first, as writing does in the engine.
#pragma once

#include "godot/variant/builtin_common.hpp"
#include "godot/variant/color.hpp"
#include "godot/variant/vector2.hpp"
#include "godot/variant/vector3.hpp"
#include "godot/variant/vector4.hpp"

namespace godot
{
	class String;

#define GODOT_PACKED_ARRAY_CLASS(m_class, m_element)                            \
	class m_class                                                               \
	{                                                                           \
		GODOT_BUILTIN_CLASS(m_class)                                            \
                                                                                \
	public:                                                                     \
		using Element = m_element;                                              \
		int64_t			size() const;                                           \
		bool			is_empty() const;                                       \
		void			clear();                                                \
		Error			resize(int64_t p_size);                                 \
		bool			push_back(const m_element &p_value);                    \
		bool			append(const m_element &p_value) { return push_back(p_value); } \
		/* Null when empty. */                                                  \
		const m_element	*ptr() const;                                           \
		m_element		*ptrw();                                                \
		/* Checked: an index outside reports and reads a default element. */   \
		m_element		operator[](int64_t p_index) const;                      \
		void			set(int64_t p_index, const m_element &p_value);         \
		GODOT_PACKED_ARRAY_EXTRA_##m_class                                      \
	};

#define GODOT_PACKED_ARRAY_EXTRA_PackedByteArray \
	/* The 32-bit float at a byte offset; 0 with an error when it does not fit. */ \
	double	decode_float(int64_t p_offset) const;
#define GODOT_PACKED_ARRAY_EXTRA_PackedInt32Array
#define GODOT_PACKED_ARRAY_EXTRA_PackedInt64Array
#define GODOT_PACKED_ARRAY_EXTRA_PackedFloat32Array
#define GODOT_PACKED_ARRAY_EXTRA_PackedFloat64Array
#define GODOT_PACKED_ARRAY_EXTRA_PackedStringArray
#define GODOT_PACKED_ARRAY_EXTRA_PackedVector2Array
#define GODOT_PACKED_ARRAY_EXTRA_PackedVector3Array
#define GODOT_PACKED_ARRAY_EXTRA_PackedColorArray
#define GODOT_PACKED_ARRAY_EXTRA_PackedVector4Array

	GODOT_PACKED_ARRAY_CLASS(PackedByteArray, uint8_t)
	GODOT_PACKED_ARRAY_CLASS(PackedInt32Array, int32_t)
	GODOT_PACKED_ARRAY_CLASS(PackedInt64Array, int64_t)
	GODOT_PACKED_ARRAY_CLASS(PackedFloat32Array, float)
	GODOT_PACKED_ARRAY_CLASS(PackedFloat64Array, double)
	GODOT_PACKED_ARRAY_CLASS(PackedStringArray, String)
	GODOT_PACKED_ARRAY_CLASS(PackedVector2Array, Vector2)
	GODOT_PACKED_ARRAY_CLASS(PackedVector3Array, Vector3)
	GODOT_PACKED_ARRAY_CLASS(PackedColorArray, Color)
	GODOT_PACKED_ARRAY_CLASS(PackedVector4Array, Vector4)
}
