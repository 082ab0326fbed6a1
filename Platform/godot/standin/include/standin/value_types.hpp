// The engine's plain value types, as the stand-in stores them: single
// precision, the layouts of Godot 4 (Basis as three rows, Transform3D as its
// basis then its origin, Projection as four columns). The bindings see them
// as the same bytes.
#pragma once

#include <cstdint>

#include "godot/api.hpp"

namespace standin
{
	// The defaulted == on these structs compares member by member with exact float equality: 0.0f
	// equals -0.0f, and a value holding a NaN is unequal even to itself. Member order is the byte
	// layout the bindings see, so it must not be rearranged.
	struct Vector2 { float x = 0, y = 0; bool operator==(const Vector2 &) const = default; };
	struct Vector2i { int32_t x = 0, y = 0; bool operator==(const Vector2i &) const = default; };
	struct Rect2 { Vector2 position, size; bool operator==(const Rect2 &) const = default; };
	struct Rect2i { Vector2i position, size; bool operator==(const Rect2i &) const = default; };
	struct Vector3 { float x = 0, y = 0, z = 0; bool operator==(const Vector3 &) const = default; };
	struct Vector3i { int32_t x = 0, y = 0, z = 0; bool operator==(const Vector3i &) const = default; };
	// The default is the identity: columns 0 and 1 are the axes, column 2 the translation.
	struct Transform2D { Vector2 columns[3] = { { 1, 0 }, { 0, 1 }, { 0, 0 } }; bool operator==(const Transform2D &) const = default; };
	struct Vector4 { float x = 0, y = 0, z = 0, w = 0; bool operator==(const Vector4 &) const = default; };
	struct Vector4i { int32_t x = 0, y = 0, z = 0, w = 0; bool operator==(const Vector4i &) const = default; };
	struct Plane { Vector3 normal; float d = 0; bool operator==(const Plane &) const = default; };
	// w starts at 1 so that a default Quaternion is the identity rotation, not a zero quaternion.
	struct Quaternion { float x = 0, y = 0, z = 0, w = 1; bool operator==(const Quaternion &) const = default; };
	struct AABB { Vector3 position, size; bool operator==(const AABB &) const = default; };
	struct Basis { Vector3 rows[3] = { { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } }; bool operator==(const Basis &) const = default; };
	struct Transform3D { Basis basis; Vector3 origin; bool operator==(const Transform3D &) const = default; };
	struct Projection { Vector4 columns[4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } }; bool operator==(const Projection &) const = default; };
	// Alpha defaults to 1, so a default Color is opaque black.
	struct Color { float r = 0, g = 0, b = 0, a = 1; bool operator==(const Color &) const = default; };

	// A rendering-server resource handle; 0 is no resource.
	struct RID
	{
		uint64_t	id = 0;
		bool		is_valid() const { return id != 0; }
		bool		operator==(const RID &) const = default;
		// Orders handles by id, which lets a RID be a key in a sorted container.
		auto		operator<=>(const RID &) const = default;
	};

// m_type names both the struct here and its counterpart in godot::api, so the two must be spelled
// alike. The check runs at compile time and covers size only: two swapped floats would still pass
// it.
#define QW_STANDIN_CHECK_SIZE(m_type) \
	static_assert(sizeof(m_type) == godot::api::m_type::kSize, #m_type " has the engine's size");
	// With 4-byte floats Vector2 comes to 8 bytes, Transform3D to 48 (nine for the basis, three
	// for the origin) and Projection to 64.
	QW_STANDIN_CHECK_SIZE(Vector2)
	QW_STANDIN_CHECK_SIZE(Vector2i)
	QW_STANDIN_CHECK_SIZE(Rect2)
	QW_STANDIN_CHECK_SIZE(Rect2i)
	QW_STANDIN_CHECK_SIZE(Vector3)
	QW_STANDIN_CHECK_SIZE(Vector3i)
	QW_STANDIN_CHECK_SIZE(Transform2D)
	QW_STANDIN_CHECK_SIZE(Vector4)
	QW_STANDIN_CHECK_SIZE(Vector4i)
	QW_STANDIN_CHECK_SIZE(Plane)
	QW_STANDIN_CHECK_SIZE(Quaternion)
	QW_STANDIN_CHECK_SIZE(AABB)
	QW_STANDIN_CHECK_SIZE(Basis)
	QW_STANDIN_CHECK_SIZE(Transform3D)
	QW_STANDIN_CHECK_SIZE(Projection)
	QW_STANDIN_CHECK_SIZE(Color)
	QW_STANDIN_CHECK_SIZE(RID)
}
