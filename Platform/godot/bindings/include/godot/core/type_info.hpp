// What the class database records of a C++ type: its variant type, the
// argument metadata (the integer or float width) and its property record.
// Enumerations declare theirs with VARIANT_ENUM_CAST(Class::Enum) at
// namespace scope after the class.
#pragma once

#include <type_traits>

#include "godot/classes/wrapped.hpp"
#include "godot/core/property_info.hpp"
#include "godot/variant/typed_array.hpp"

namespace godot
{
	// Maps a C++ type to what the class database records of it, entirely by choosing a template
	// specialization. TypeInfoOf strips reference and const first, then the constraints pick the
	// form for numbers, enumerations, built-ins, typed arrays or object pointers. Each form offers
	// the same three members, VARIANT_TYPE, METADATA and get_class_info, which is what lets
	// MethodBindT treat all arguments alike. Records leave the name empty, since a type does not
	// know which argument it describes. A type that fits no form fails to compile.
	template <class T> struct GetTypeInfo;

	// Keeps typed arrays out of the general built-in form below, which would lose their element
	// type.
	template <class T> struct IsTypedArray : std::false_type {};
	template <class T> struct IsTypedArray<TypedArray<T>> : std::true_type { using Element = T; };

	namespace internal
	{
		// The character types are tested before the general integer case because they count as
		// integral too, and would otherwise be reported as plain unsigned integers. bool falls
		// through to NONE.
		template <class T>
		constexpr GDExtensionClassMethodArgumentMetadata	metadata_of()
		{
			if constexpr (std::is_same_v<T, float>) return GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_FLOAT;
			else if constexpr (std::is_same_v<T, double>) return GDEXTENSION_METHOD_ARGUMENT_METADATA_REAL_IS_DOUBLE;
			else if constexpr (std::is_same_v<T, char32_t>) return GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_CHAR32;
			else if constexpr (std::is_same_v<T, char16_t>) return GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_CHAR16;
			else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
			{
				constexpr GDExtensionClassMethodArgumentMetadata	kSigned[] = { GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT8,
					GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT16, GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT32,
					GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT32, GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_INT64 };
				constexpr GDExtensionClassMethodArgumentMetadata	kUnsigned[] = { GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_UINT8,
					GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_UINT16, GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_UINT32,
					GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_UINT32, GDEXTENSION_METHOD_ARGUMENT_METADATA_INT_IS_UINT64 };
				// Chosen by size rather than by type name, so long becomes INT32 where it has four
				// bytes and INT64 where it has eight. For uint16_t, size 2 gives index 1, and the
				// unsigned table gives UINT16.
				constexpr size_t	index = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 4;
				return std::is_signed_v<T> ? kSigned[index] : kUnsigned[index];
			}
			else return GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
		}

		// The engine's name of a variant type ("int", "String", "Dictionary", ...).
		String		variant_type_name(GDExtensionVariantType p_type);
		// "Class::Enum" as the engine names it: "Class.Enum".
		StringName	enum_class_name(const char *p_qualified);
		// The part after the last "::": the enumeration's own name.
		StringName	enum_short_name(const char *p_qualified);
	}

	template <class T>
	requires std::is_arithmetic_v<T>
	struct GetTypeInfo<T>
	{
		// bool has to be tested first, since it is an integral type as well and would be recorded
		// as INT.
		static constexpr GDExtensionVariantType	VARIANT_TYPE = std::is_same_v<T, bool> ? GDEXTENSION_VARIANT_TYPE_BOOL
				: std::is_integral_v<T> ? GDEXTENSION_VARIANT_TYPE_INT : GDEXTENSION_VARIANT_TYPE_FLOAT;
		static constexpr GDExtensionClassMethodArgumentMetadata	METADATA = internal::metadata_of<T>();
		static PropertyInfo	get_class_info() { return PropertyInfo(VARIANT_TYPE, StringName()); }
	};

	// An enumeration without its own VARIANT_ENUM_CAST (Error, ...): an int.
	template <class T>
	requires std::is_enum_v<T>
	struct GetTypeInfo<T>
	{
		// The enumeration's name is not recorded here. VARIANT_ENUM_CAST makes a full
		// specialization, which is preferred over this constrained one.
		static constexpr GDExtensionVariantType	VARIANT_TYPE = GDEXTENSION_VARIANT_TYPE_INT;
		static constexpr GDExtensionClassMethodArgumentMetadata	METADATA = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
		static PropertyInfo	get_class_info() { return PropertyInfo(Variant::INT, StringName()); }
	};

	// Needed for the return value: MethodBindT asks for the record of R even when the method
	// returns nothing.
	template <>
	struct GetTypeInfo<void>
	{
		static constexpr GDExtensionVariantType	VARIANT_TYPE = GDEXTENSION_VARIANT_TYPE_NIL;
		static constexpr GDExtensionClassMethodArgumentMetadata	METADATA = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
		static PropertyInfo	get_class_info() { return PropertyInfo(Variant::NIL, StringName()); }
	};

	template <>
	struct GetTypeInfo<Variant>
	{
		static constexpr GDExtensionVariantType	VARIANT_TYPE = GDEXTENSION_VARIANT_TYPE_NIL;
		static constexpr GDExtensionClassMethodArgumentMetadata	METADATA = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
		static PropertyInfo	get_class_info()
		{
			// The extra flag is what separates "any type" from the void record above, as both have
			// type NIL.
			return PropertyInfo(Variant::NIL, StringName(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT | PROPERTY_USAGE_NIL_IS_VARIANT);
		}
	};

	// The built-in and value types.
	template <class T>
	requires (!IsTypedArray<T>::value && requires { T::kVariantType; })
	struct GetTypeInfo<T>
	{
		// Found through the type's own kVariantType, so a new built-in needs only that constant to
		// be accepted here.
		static constexpr GDExtensionVariantType	VARIANT_TYPE = T::kVariantType;
		static constexpr GDExtensionClassMethodArgumentMetadata	METADATA = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
		static PropertyInfo	get_class_info() { return PropertyInfo(VARIANT_TYPE, StringName()); }
	};

	// To the engine this is an ordinary Array; the element type survives only in the hint text of
	// the property record.
	template <class T>
	struct GetTypeInfo<TypedArray<T>>
	{
		static constexpr GDExtensionVariantType	VARIANT_TYPE = GDEXTENSION_VARIANT_TYPE_ARRAY;
		static constexpr GDExtensionClassMethodArgumentMetadata	METADATA = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
		static PropertyInfo	get_class_info()
		{
			String	element;
			// Object elements are named by class and others by variant type, so TypedArray<String>
			// gives "String". An element that is neither a Wrapped class nor has kVariantType,
			// such as a plain int, does not compile here.
			if constexpr (std::is_base_of_v<Wrapped, T>)
				element = String(T::get_class_static());
			else
				element = internal::variant_type_name(T::kVariantType);
			return PropertyInfo(Variant::ARRAY, StringName(), PROPERTY_HINT_ARRAY_TYPE, element);
		}
	};

	// Objects of an engine or extension class.
	template <class T>
	requires std::is_base_of_v<Wrapped, T>
	struct GetTypeInfo<T *>
	{
		// Every class shares the type OBJECT; which one it is shows only in the class_name of the
		// record. T must be a complete type where this is used, because the base class test cannot
		// work on a mere forward declaration.
		static constexpr GDExtensionVariantType	VARIANT_TYPE = GDEXTENSION_VARIANT_TYPE_OBJECT;
		static constexpr GDExtensionClassMethodArgumentMetadata	METADATA = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
		static PropertyInfo	get_class_info()
		{
			return PropertyInfo(Variant::OBJECT, StringName(), PROPERTY_HINT_NONE, String(), PROPERTY_USAGE_DEFAULT, T::get_class_static());
		}
	};

	// The engine's record has no notion of a const object, so a pointer to const is described
	// exactly like a plain one.
	template <class T> struct GetTypeInfo<const T *> : GetTypeInfo<T *> {};
	// The reference is removed before const, because const beneath a reference is out of reach of
	// remove_cv: const String & becomes const String, then String. Look types up through this
	// alias, as GetTypeInfo itself has no form for references.
	template <class T> using TypeInfoOf = GetTypeInfo<std::remove_cv_t<std::remove_reference_t<T>>>;
}

// The argument is used both as a type and, through #, as text, so it must be written with its
// class: Light::Mode is recorded as "Light.Mode". Any further qualification written there becomes
// part of the text as well. The specialization must be seen before anything uses GetTypeInfo for
// the enumeration, for example before a method taking it is bound. enum_qualified_name exists only
// in this form and keeps the text with its "::".
#define VARIANT_ENUM_CAST(m_enum)                                                                                    \
	template <>                                                                                                      \
	struct godot::GetTypeInfo<m_enum>                                                                                \
	{                                                                                                                \
		static constexpr GDExtensionVariantType	VARIANT_TYPE = GDEXTENSION_VARIANT_TYPE_INT;                         \
		static constexpr GDExtensionClassMethodArgumentMetadata	METADATA = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE; \
		static const char	*enum_qualified_name() { return #m_enum; }                                               \
		static ::godot::PropertyInfo	get_class_info()                                                             \
		{                                                                                                            \
			return ::godot::PropertyInfo(::godot::Variant::INT, ::godot::StringName(), ::godot::PROPERTY_HINT_NONE,  \
					::godot::String(), ::godot::PROPERTY_USAGE_DEFAULT | ::godot::PROPERTY_USAGE_CLASS_IS_ENUM,      \
					::godot::internal::enum_class_name(#m_enum));                                                    \
		}                                                                                                            \
	};
