// Variant: the engine's tagged value, 24 opaque bytes. It is made from and
// turned into every built-in type through the engine's conversion
// functions, so it converts as the engine does (numbers and bool among
// each other, anything to String, String to StringName and NodePath).
#pragma once

#include "godot/variant/aabb.hpp"
#include "godot/variant/array.hpp"
#include "godot/variant/basis.hpp"
#include "godot/variant/callable.hpp"
#include "godot/variant/color.hpp"
#include "godot/variant/dictionary.hpp"
#include "godot/variant/node_path.hpp"
#include "godot/variant/packed_arrays.hpp"
#include "godot/variant/plane.hpp"
#include "godot/variant/projection.hpp"
#include "godot/variant/quaternion.hpp"
#include "godot/variant/rid.hpp"
#include "godot/variant/string.hpp"
#include "godot/variant/string_name.hpp"
#include "godot/variant/transform3d.hpp"
#include "godot/variant/vector2.hpp"
#include "godot/variant/vector3.hpp"
#include "godot/variant/vector4.hpp"

namespace godot
{
	// Wraps the engine's tagged value so that C++ values can cross into engine calls and back.
	// Constructors turn each supported type into a Variant, and conversion operators turn it back;
	// the narrower number types go through int64_t or double. VariantArguments builds a call's
	// arguments as Variants with a pointer array beside them, which the Callable templates hand to
	// their non-template counterparts. Those templates and vformat are defined here because they
	// need the complete Variant type.
	class Object;

	class Variant
	{
	public:
		enum Type
		{
// Each entry of the included list expands to one enumerator equal to its GDEXTENSION_VARIANT_TYPE_
// constant, so the values match the engine's numbering; m_name is not used in this expansion.
#define QW_GODOT_VARIANT_TYPE(m_enum, m_name) m_enum = GDEXTENSION_VARIANT_TYPE_##m_enum,
#include "godot/variant_types.inc"
			VARIANT_MAX = GDEXTENSION_VARIANT_TYPE_VARIANT_MAX
		};

		Variant();
		Variant(const Variant &p_other);
		Variant(Variant &&p_other) noexcept;
		~Variant();
		Variant	&operator=(const Variant &p_other);
		Variant	&operator=(Variant &&p_other) noexcept;

		// Without this overload a plain nullptr would be ambiguous between the const char * and
		// const Object * constructors.
		Variant(std::nullptr_t) : Variant() {}
		Variant(bool p_value);
		// An exact match for int is needed: otherwise an int argument would convert equally well
		// to bool, int64_t or double, and the call would be ambiguous.
		Variant(int32_t p_value) : Variant(static_cast<int64_t>(p_value)) {}
		Variant(uint32_t p_value) : Variant(static_cast<int64_t>(p_value)) {}
		Variant(int64_t p_value);
		// Values above the int64_t maximum are stored as negative numbers; 2^64 - 1 becomes -1,
		// and operator uint64_t casts it back to 2^64 - 1.
		Variant(uint64_t p_value) : Variant(static_cast<int64_t>(p_value)) {}
		Variant(float p_value) : Variant(static_cast<double>(p_value)) {}
		Variant(double p_value);
		Variant(const char *p_latin1);
		Variant(const String &p_value);
		Variant(const StringName &p_value);
		Variant(const NodePath &p_value);
		Variant(const godot::RID &p_value);
		Variant(const Object *p_object);
		Variant(const Vector2 &p_value);
		Variant(const Vector3 &p_value);
		Variant(const Vector4 &p_value);
		Variant(const Plane &p_value);
		Variant(const Quaternion &p_value);
		Variant(const godot::AABB &p_value);
		Variant(const Basis &p_value);
		Variant(const Transform3D &p_value);
		Variant(const Projection &p_value);
		Variant(const Color &p_value);
		Variant(const Callable &p_value);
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

		operator bool() const;
		operator int64_t() const;
		// Narrowing keeps the low 32 bits without a range check: 4294967297 (2^32 + 1) comes out
		// as 1.
		operator int32_t() const { return static_cast<int32_t>(operator int64_t()); }
		operator uint32_t() const { return static_cast<uint32_t>(operator int64_t()); }
		operator uint64_t() const { return static_cast<uint64_t>(operator int64_t()); }
		operator double() const;
		operator float() const { return static_cast<float>(operator double()); }
		operator String() const;
		operator StringName() const;
		operator NodePath() const;
		operator godot::RID() const;
		// The object, or null (also when it was freed).
		operator Object *() const;
		operator Vector2() const;
		operator Vector3() const;
		operator Vector4() const;
		operator Plane() const;
		operator Quaternion() const;
		operator godot::AABB() const;
		operator Basis() const;
		operator Transform3D() const;
		operator Projection() const;
		operator Color() const;
		operator Callable() const;
		operator Dictionary() const;
		operator Array() const;
		operator PackedByteArray() const;
		operator PackedInt32Array() const;
		operator PackedInt64Array() const;
		operator PackedFloat32Array() const;
		operator PackedFloat64Array() const;
		operator PackedStringArray() const;
		operator PackedVector2Array() const;
		operator PackedVector3Array() const;
		operator PackedColorArray() const;
		operator PackedVector4Array() const;

		Type		get_type() const;
		bool		booleanize() const;
		String		stringify() const;
		uint32_t	hash() const;
		bool		operator==(const Variant &p_other) const;
		bool		operator!=(const Variant &p_other) const;

		const void	*_native_ptr() const { return m_Opaque; }
		void		*_native_ptr() { return m_Opaque; }

	private:
		// The bytes belong to the engine, which reads and writes them through _native_ptr(); the
		// size comes from the API description, and the alignment suits the 64-bit values inside.
		alignas(8) uint8_t	m_Opaque[api::kVariantSize] = {};
	};

	// Variant arguments, kept while a call uses them.
	template <size_t kCount>
	struct VariantArguments
	{
		// C++ has no zero-length arrays, so a call without arguments still gets one element; the
		// count passed beside the pointers stays 0.
		Variant			values[kCount ? kCount : 1];
		const Variant	*pointers[kCount ? kCount : 1] = {};

		// The pointers refer to this object's own values, so it must stay in place, uncopied,
		// until the call that uses them returns.
		template <class... A>
		explicit VariantArguments(const A &...p_arguments) : values{ Variant(p_arguments)... }
		{
			for (size_t i = 0; i < kCount; ++i)
				pointers[i] = &values[i];
		}
	};

	template <class... A>
	Variant	Callable::call(const A &...p_arguments) const
	{
		VariantArguments<sizeof...(A)>	arguments(p_arguments...);
		return callv(arguments.pointers, static_cast<int>(sizeof...(A)));
	}

	template <class... A>
	void	Callable::call_deferred(const A &...p_arguments) const
	{
		VariantArguments<sizeof...(A)>	arguments(p_arguments...);
		call_deferredv(arguments.pointers, static_cast<int>(sizeof...(A)));
	}

	template <class... A>
	Callable	Callable::bind(const A &...p_arguments) const
	{
		VariantArguments<sizeof...(A)>	arguments(p_arguments...);
		return bindv(arguments.pointers, static_cast<int>(sizeof...(A)));
	}

	// The fold appends the arguments from left to right, so vformat("%s: %d", "a", 3) formats with
	// the array ["a", 3]. With no arguments the array is empty.
	template <class... A>
	String	vformat(const String &p_format, const A &...p_arguments)
	{
		Array	values;
		(values.push_back(Variant(p_arguments)), ...);
		return p_format % values;
	}
}
