// Variant, through the engine's variant functions and type conversions.
#include "godot/variant/variant.hpp"

#include "godot/classes/object.hpp"
#include "godot/core/engine_call.hpp"

namespace godot
{
	namespace
	{
		// Moves C++ values into and out of the engine's Variant through converters looked up by
		// type tag. Plain value types go through from_value and to_value, which pass the address
		// of the C++ object itself; wrapped built-ins go through from_builtin and to_builtin,
		// which pass their opaque engine storage. The constructors and conversion operators below
		// choose one of these pairs. A Variant's m_Opaque must hold a live engine variant from
		// construction on, since the destructor hands it to variant_destroy.
		template <class T>
		void	from_value(void *r_variant, GDExtensionVariantType p_type, const T &p_value)
		{
			// Without a converter the storage still becomes nil, so the Variant can be destroyed
			// normally. The const_cast is there because the engine's converter signature takes a
			// mutable pointer for its source.
			if (const auto construct = internal::variant_from_type(p_type))
				construct(r_variant, const_cast<T *>(&p_value));
			else
				internal::gdextension.variant_new_nil(r_variant);
		}

		template <class T>
		void	from_builtin(void *r_variant, const T &p_value)
		{
			// Passes the engine object inside the wrapper, not the wrapper's address as a C++
			// value, and takes the type tag from the class itself.
			if (const auto construct = internal::variant_from_type(T::kVariantType))
				construct(r_variant, const_cast<void *>(p_value._native_ptr()));
			else
				internal::gdextension.variant_new_nil(r_variant);
		}

		// A value type: the engine writes its plain bytes.
		template <class T>
		T	to_value(const void *p_variant, GDExtensionVariantType p_type)
		{
			// Zero-initialised so that a missing converter yields 0, false or a null pointer
			// rather than stray bytes.
			T	value{};
			if (const auto convert = internal::variant_to_type(p_type))
				convert(&value, const_cast<void *>(p_variant));
			return value;
		}

		// A built-in: the engine constructs it in place.
		template <class T>
		T	to_builtin(const void *p_variant)
		{
			if (const auto convert = internal::variant_to_type(T::kVariantType))
			{
				// Left raw because convert constructs into it; a default-constructed value would
				// be overwritten without its destructor running. It is declared only once a
				// converter is known, since its own destructor would otherwise run on storage that
				// was never constructed.
				T	value(internal::kUninitialized);
				convert(value._native_ptr(), const_cast<void *>(p_variant));
				return value;
			}
			return T();
		}
	}

	Variant::Variant() { internal::gdextension.variant_new_nil(m_Opaque); }
	Variant::Variant(const Variant &p_other) { internal::gdextension.variant_new_copy(m_Opaque, p_other.m_Opaque); }
	Variant::Variant(Variant &&p_other) noexcept
	{
		// Moving the raw bytes carries ownership along without touching reference counts. The
		// source must then become nil, or both destructors would release the same contents.
		std::memcpy(m_Opaque, p_other.m_Opaque, sizeof(m_Opaque));
		internal::gdextension.variant_new_nil(p_other.m_Opaque);
	}
	Variant::~Variant() { internal::gdextension.variant_destroy(m_Opaque); }

	Variant	&Variant::operator=(const Variant &p_other)
	{
		if (this != &p_other)
		{
			// The new copy is constructed over the storage, so the old value has to be destroyed
			// first. Without the self test above, the copy would read from a variant that was just
			// destroyed.
			internal::gdextension.variant_destroy(m_Opaque);
			internal::gdextension.variant_new_copy(m_Opaque, p_other.m_Opaque);
		}
		return *this;
	}

	Variant	&Variant::operator=(Variant &&p_other) noexcept
	{
		// Swapping bytes needs no engine call: the old value moves to p_other and is released when
		// that is destroyed or reassigned.
		if (this != &p_other)
			for (size_t i = 0; i < sizeof(m_Opaque); ++i)
				std::swap(m_Opaque[i], p_other.m_Opaque[i]);
		return *this;
	}

	Variant::Variant(bool p_value) { from_value(m_Opaque, GDEXTENSION_VARIANT_TYPE_BOOL, p_value); }
	Variant::Variant(int64_t p_value) { from_value(m_Opaque, GDEXTENSION_VARIANT_TYPE_INT, p_value); }
	Variant::Variant(double p_value) { from_value(m_Opaque, GDEXTENSION_VARIANT_TYPE_FLOAT, p_value); }
	// Without this overload a string literal would pick the bool constructor, because the built-in
	// pointer-to-bool conversion beats a user-defined conversion to String.
	Variant::Variant(const char *p_latin1) : Variant(String(p_latin1)) {}
	Variant::Variant(const String &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const StringName &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const NodePath &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const godot::RID &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const Object *p_object)
	{
		// The engine needs its own object pointer, not the address of the C++ binding. from_value
		// then passes the address of owner, so the converter receives a pointer to a pointer. A
		// null p_object still goes through the Object conversion with a null owner.
		const GDExtensionObjectPtr	owner = p_object ? p_object->_get_owner() : nullptr;
		from_value(m_Opaque, GDEXTENSION_VARIANT_TYPE_OBJECT, owner);
	}
	// These types are handed over as raw memory, so their members must have the same order, size
	// and precision as in the engine.
	Variant::Variant(const Vector2 &p_value) { from_value(m_Opaque, Vector2::kVariantType, p_value); }
	Variant::Variant(const Vector3 &p_value) { from_value(m_Opaque, Vector3::kVariantType, p_value); }
	Variant::Variant(const Vector4 &p_value) { from_value(m_Opaque, Vector4::kVariantType, p_value); }
	Variant::Variant(const Plane &p_value) { from_value(m_Opaque, Plane::kVariantType, p_value); }
	Variant::Variant(const Quaternion &p_value) { from_value(m_Opaque, Quaternion::kVariantType, p_value); }
	Variant::Variant(const godot::AABB &p_value) { from_value(m_Opaque, godot::AABB::kVariantType, p_value); }
	Variant::Variant(const Basis &p_value) { from_value(m_Opaque, Basis::kVariantType, p_value); }
	Variant::Variant(const Transform3D &p_value) { from_value(m_Opaque, Transform3D::kVariantType, p_value); }
	Variant::Variant(const Projection &p_value) { from_value(m_Opaque, Projection::kVariantType, p_value); }
	Variant::Variant(const Color &p_value) { from_value(m_Opaque, Color::kVariantType, p_value); }
	// From here on the types own engine-side contents, so they go through from_builtin.
	Variant::Variant(const Callable &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const Dictionary &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const Array &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedByteArray &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedInt32Array &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedInt64Array &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedFloat32Array &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedFloat64Array &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedStringArray &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedVector2Array &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedVector3Array &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedColorArray &p_value) { from_builtin(m_Opaque, p_value); }
	Variant::Variant(const PackedVector4Array &p_value) { from_builtin(m_Opaque, p_value); }

	Variant::operator bool() const { return to_value<bool>(m_Opaque, GDEXTENSION_VARIANT_TYPE_BOOL); }
	Variant::operator int64_t() const { return to_value<int64_t>(m_Opaque, GDEXTENSION_VARIANT_TYPE_INT); }
	Variant::operator double() const { return to_value<double>(m_Opaque, GDEXTENSION_VARIANT_TYPE_FLOAT); }
	Variant::operator String() const { return to_builtin<String>(m_Opaque); }
	Variant::operator StringName() const { return to_builtin<StringName>(m_Opaque); }
	Variant::operator NodePath() const { return to_builtin<NodePath>(m_Opaque); }
	Variant::operator godot::RID() const { return to_builtin<godot::RID>(m_Opaque); }
	Variant::operator Object *() const
	{
		// Reverses the Object constructor in two steps: it reads the engine's pointer out of the
		// variant, then looks up the C++ binding attached to it. The static_cast checks nothing at
		// run time, so the binding must really be an Object.
		return static_cast<Object *>(internal::get_object_instance_binding(to_value<GDExtensionObjectPtr>(m_Opaque, GDEXTENSION_VARIANT_TYPE_OBJECT)));
	}
	Variant::operator Vector2() const { return to_value<Vector2>(m_Opaque, Vector2::kVariantType); }
	Variant::operator Vector3() const { return to_value<Vector3>(m_Opaque, Vector3::kVariantType); }
	Variant::operator Vector4() const { return to_value<Vector4>(m_Opaque, Vector4::kVariantType); }
	Variant::operator Plane() const { return to_value<Plane>(m_Opaque, Plane::kVariantType); }
	Variant::operator Quaternion() const { return to_value<Quaternion>(m_Opaque, Quaternion::kVariantType); }
	Variant::operator godot::AABB() const { return to_value<godot::AABB>(m_Opaque, godot::AABB::kVariantType); }
	Variant::operator Basis() const { return to_value<Basis>(m_Opaque, Basis::kVariantType); }
	Variant::operator Transform3D() const { return to_value<Transform3D>(m_Opaque, Transform3D::kVariantType); }
	Variant::operator Projection() const { return to_value<Projection>(m_Opaque, Projection::kVariantType); }
	Variant::operator Color() const { return to_value<Color>(m_Opaque, Color::kVariantType); }
	Variant::operator Callable() const { return to_builtin<Callable>(m_Opaque); }
	Variant::operator Dictionary() const { return to_builtin<Dictionary>(m_Opaque); }
	Variant::operator Array() const { return to_builtin<Array>(m_Opaque); }
	Variant::operator PackedByteArray() const { return to_builtin<PackedByteArray>(m_Opaque); }
	Variant::operator PackedInt32Array() const { return to_builtin<PackedInt32Array>(m_Opaque); }
	Variant::operator PackedInt64Array() const { return to_builtin<PackedInt64Array>(m_Opaque); }
	Variant::operator PackedFloat32Array() const { return to_builtin<PackedFloat32Array>(m_Opaque); }
	Variant::operator PackedFloat64Array() const { return to_builtin<PackedFloat64Array>(m_Opaque); }
	Variant::operator PackedStringArray() const { return to_builtin<PackedStringArray>(m_Opaque); }
	Variant::operator PackedVector2Array() const { return to_builtin<PackedVector2Array>(m_Opaque); }
	Variant::operator PackedVector3Array() const { return to_builtin<PackedVector3Array>(m_Opaque); }
	Variant::operator PackedColorArray() const { return to_builtin<PackedColorArray>(m_Opaque); }
	Variant::operator PackedVector4Array() const { return to_builtin<PackedVector4Array>(m_Opaque); }

	Variant::Type	Variant::get_type() const
	{
		// The cast relies on Type using the same numbering as GDExtensionVariantType.
		return static_cast<Type>(internal::gdextension.variant_get_type(m_Opaque));
	}

	bool	Variant::booleanize() const
	{
		// Asks for the engine's truth value, under which zero, an empty string and an empty array
		// are false.
		return internal::gdextension.variant_booleanize(m_Opaque);
	}

	String	Variant::stringify() const
	{
		String	text;
		internal::gdextension.variant_stringify(m_Opaque, text._native_ptr());
		return text;
	}

	uint32_t	Variant::hash() const
	{
		// The engine returns its 32-bit hash in a wider integer, so the cast drops no bits.
		return static_cast<uint32_t>(internal::gdextension.variant_hash(m_Opaque));
	}

	bool	Variant::operator==(const Variant &p_other) const
	{
		// Raw storage rather than a Variant, because the engine constructs the result here; a live
		// Variant would be overwritten without being destroyed.
		alignas(8) uint8_t	result[api::kVariantSize];
		GDExtensionBool		valid = false;
		internal::gdextension.variant_evaluate(GDEXTENSION_VARIANT_OP_EQUAL, m_Opaque, p_other.m_Opaque, result, &valid);
		// Operand types without an equality operator leave valid false and count as unequal: the
		// integer 1 equals 1.0 but not the string "1". take_variant hands the result to a real
		// Variant, whose destructor then cleans it up.
		return valid && static_cast<bool>(internal::take_variant(result));
	}

	bool	Variant::operator!=(const Variant &p_other) const
	{
		// Negating == means that operands the engine cannot compare are reported as different.
		return !(*this == p_other);
	}

	namespace internal
	{
		// Takes over the variant in p_storage by copying its bytes. The storage must hold a live
		// variant, and the caller must not destroy it afterwards, since the returned Variant now
		// owns the contents.
		Variant	take_variant(void *p_storage)
		{
			Variant	result;
			std::memcpy(result._native_ptr(), p_storage, api::kVariantSize);	// the nil it held needs no destructor
			return result;
		}
	}
}
