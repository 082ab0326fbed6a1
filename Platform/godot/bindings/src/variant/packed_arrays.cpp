// The packed arrays: built-in methods, and element access through the
// engine's index functions.
#include "godot/core/engine_call.hpp"
#include "godot/core/error_macros.hpp"
#include "godot/variant/variant.hpp"

namespace godot
{
	using internal::builtin_call;

// Generates the shared body of the packed array classes from a class name, an element type and an
// interface function name. Pasting _const onto that name selects the read-only function, which
// ptr() and operator[] use; ptrw() and set() use the mutable one, which may first detach storage
// shared with other copies. An empty array has no element 0 to point at, so ptr() and ptrw()
// return null for it. When the engine answers an index with null, a read returns a default element
// and a write is dropped.
#define GODOT_PACKED_ARRAY_IMPL(m_class, m_element, m_index)                                                            \
	GODOT_BUILTIN_CLASS_IMPL(m_class)                                                                                   \
	int64_t	m_class::size() const { return builtin_call<api::m_class::size, int64_t>(m_Opaque); }                      \
	bool	m_class::is_empty() const { return builtin_call<api::m_class::is_empty, bool>(m_Opaque); }                 \
	void	m_class::clear() { builtin_call<api::m_class::clear>(m_Opaque); }                                          \
	Error	m_class::resize(int64_t p_size) { return static_cast<Error>(builtin_call<api::m_class::resize, int64_t>(m_Opaque, p_size)); } \
	bool	m_class::push_back(const m_element &p_value) { return builtin_call<api::m_class::push_back, bool>(m_Opaque, p_value); } \
	const m_element	*m_class::ptr() const                                                                               \
	{                                                                                                                   \
		return is_empty() ? nullptr : reinterpret_cast<const m_element *>(internal::gdextension.m_index##_const(m_Opaque, 0)); \
	}                                                                                                                   \
	m_element	*m_class::ptrw()                                                                                        \
	{                                                                                                                   \
		return is_empty() ? nullptr : reinterpret_cast<m_element *>(internal::gdextension.m_index(m_Opaque, 0));       \
	}                                                                                                                   \
	m_element	m_class::operator[](int64_t p_index) const                                                              \
	{                                                                                                                   \
		const auto	*element = reinterpret_cast<const m_element *>(internal::gdextension.m_index##_const(m_Opaque, p_index)); \
		return element ? *element : m_element();                                                                       \
	}                                                                                                                   \
	void	m_class::set(int64_t p_index, const m_element &p_value)                                                    \
	{                                                                                                                   \
		if (auto *element = reinterpret_cast<m_element *>(internal::gdextension.m_index(m_Opaque, p_index)))            \
			*element = p_value;                                                                                         \
	}

	// The element type must match the engine's own layout, because the returned pointers are
	// reinterpreted and stepped through as that type. In a PackedInt32Array of three elements,
	// ptr()[2] is the last one; index 5 gets null from the engine, so operator[] returns 0 and
	// set(5, 7) changes nothing. The same holds for PackedStringArray, whose String wrapper must
	// be exactly as large as the engine's string.
	GODOT_PACKED_ARRAY_IMPL(PackedByteArray, uint8_t, packed_byte_array_operator_index)
	GODOT_PACKED_ARRAY_IMPL(PackedInt32Array, int32_t, packed_int32_array_operator_index)
	GODOT_PACKED_ARRAY_IMPL(PackedInt64Array, int64_t, packed_int64_array_operator_index)
	GODOT_PACKED_ARRAY_IMPL(PackedFloat32Array, float, packed_float32_array_operator_index)
	GODOT_PACKED_ARRAY_IMPL(PackedFloat64Array, double, packed_float64_array_operator_index)
	GODOT_PACKED_ARRAY_IMPL(PackedStringArray, String, packed_string_array_operator_index)
	GODOT_PACKED_ARRAY_IMPL(PackedVector2Array, Vector2, packed_vector2_array_operator_index)
	GODOT_PACKED_ARRAY_IMPL(PackedVector3Array, Vector3, packed_vector3_array_operator_index)
	GODOT_PACKED_ARRAY_IMPL(PackedColorArray, Color, packed_color_array_operator_index)
	GODOT_PACKED_ARRAY_IMPL(PackedVector4Array, Vector4, packed_vector4_array_operator_index)

	double	PackedByteArray::decode_float(int64_t p_offset) const
	{
		// p_offset counts bytes, not floats, so with tightly packed 32-bit values the float at
		// position 3 starts at offset 12. The result is fetched as double because that is how
		// floats cross the engine boundary.
		return builtin_call<api::PackedByteArray::decode_float, double>(m_Opaque, p_offset);
	}
}
