// Variant: the engine's tagged value, 24 bytes as the bindings see it. A
// type word, then 16 bytes holding the value itself, or a pointer to it for
// the types that are larger (Transform2D, AABB, Basis, Transform3D,
// Projection). An Object is kept with its instance id, so a Variant never
// hands out a freed object; a RefCounted one is held by a reference.
//
// Conversions follow the engine's: numbers and bool convert among each
// other, anything converts to String (as its text), String converts to
// StringName and NodePath; other pairs give the target's default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "standin/node_path.hpp"
#include "standin/value_types.hpp"

namespace standin
{
	class Object;
	class Array;
	class Dictionary;
	class Callable;
	class Signal;
	template <class T> class PackedArray;
	using PackedByteArray = PackedArray<uint8_t>;
	using PackedInt32Array = PackedArray<int32_t>;
	using PackedInt64Array = PackedArray<int64_t>;
	using PackedFloat32Array = PackedArray<float>;
	using PackedFloat64Array = PackedArray<double>;
	using PackedStringArray = PackedArray<String>;
	using PackedVector2Array = PackedArray<Vector2>;
	using PackedVector3Array = PackedArray<Vector3>;
	using PackedColorArray = PackedArray<Color>;
	using PackedVector4Array = PackedArray<Vector4>;

	using CallError = GDExtensionCallError;

	// What a Variant of type OBJECT holds.
	struct ObjectSlot
	{
		Object		*object = nullptr;
		uint64_t	id = 0;
	};

	class Variant
	{
	public:
		enum Type : uint32_t
		{
#define QW_GODOT_VARIANT_TYPE(m_enum, m_name) m_enum = GDEXTENSION_VARIANT_TYPE_##m_enum,
#include "godot/variant_types.inc"
			VARIANT_MAX = GDEXTENSION_VARIANT_TYPE_VARIANT_MAX
		};

		Variant() = default;
		Variant(const Variant &p_other);
		Variant(Variant &&p_other) noexcept;
		~Variant();
		Variant	&operator=(const Variant &p_other);
		Variant	&operator=(Variant &&p_other) noexcept;

		Variant(std::nullptr_t) {}
		Variant(bool p_value);
		Variant(int32_t p_value) : Variant(static_cast<int64_t>(p_value)) {}
		Variant(uint32_t p_value) : Variant(static_cast<int64_t>(p_value)) {}
		Variant(int64_t p_value);
		Variant(uint64_t p_value) : Variant(static_cast<int64_t>(p_value)) {}
		Variant(float p_value) : Variant(static_cast<double>(p_value)) {}
		Variant(double p_value);
		Variant(const char *p_utf8);
		Variant(const String &p_value);
		Variant(const StringName &p_value);
		Variant(const NodePath &p_value);
		Variant(standin::RID p_value);
		Variant(const Object *p_object);
		Variant(const Vector2 &p_value);
		Variant(const Vector2i &p_value);
		Variant(const Rect2 &p_value);
		Variant(const Rect2i &p_value);
		Variant(const Vector3 &p_value);
		Variant(const Vector3i &p_value);
		Variant(const Transform2D &p_value);
		Variant(const Vector4 &p_value);
		Variant(const Vector4i &p_value);
		Variant(const Plane &p_value);
		Variant(const Quaternion &p_value);
		Variant(const standin::AABB &p_value);
		Variant(const Basis &p_value);
		Variant(const Transform3D &p_value);
		Variant(const Projection &p_value);
		Variant(const Color &p_value);
		Variant(const Callable &p_value);
		Variant(const Signal &p_value);
		Variant(const Dictionary &p_value);
		Variant(const Array &p_value);
		Variant(const PackedByteArray &p_value);
		Variant(const PackedInt32Array &p_value);
		Variant(const PackedInt64Array &p_value);
		Variant(const PackedFloat32Array &p_value);
		Variant(const PackedFloat64Array &p_value);
		Variant(const PackedStringArray &p_value);
		Variant(const PackedVector2Array &p_value);
		Variant(const PackedVector3Array &p_value);
		Variant(const PackedColorArray &p_value);
		Variant(const PackedVector4Array &p_value);

		Type			get_type() const { return m_Type; }
		bool			is_nil() const { return m_Type == NIL; }
		static String	get_type_name(Type p_type);
		// A default value of the type (nil for NIL).
		static Variant	default_of(Type p_type);

		// The value converted to T by the engine's rules (see above).
		template <class T> T	as() const;
		// The stored value when the Variant holds exactly a T, else null.
		template <class T> const T	*get_if() const;
		// The object, or null when none is held or it was freed.
		Object			*get_object() const;

		bool			booleanize() const;
		String			stringify() const;
		uint32_t		hash() const;
		bool			operator==(const Variant &p_other) const;
		bool			operator!=(const Variant &p_other) const { return !(*this == p_other); }

		// The value's bytes in the form the interface passes a T by pointer
		// (the built-in itself; a pointer to the object for OBJECT).
		void			*value_ptr();
		const void		*value_ptr() const;
		// A Variant of the given type, taking its value from such bytes.
		static Variant	from_value_ptr(Type p_type, const void *p_value);
		// Writes the value, converted to the given type, into uninitialised
		// storage of that type.
		void			construct_value(Type p_type, void *r_storage) const;

	private:
		void	clear();
		template <class T> void	set(const T &p_value);

		Type					m_Type = NIL;
		uint32_t				m_Pad = 0;
		alignas(8) unsigned char	m_Data[16] = {};
	};

	static_assert(sizeof(Variant) == godot::api::kVariantSize);
}
