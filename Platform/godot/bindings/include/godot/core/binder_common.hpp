// Values in Variant calls: whether a Variant can stand for an argument of
// type T (the engine's loose rules: numbers and bool among each other,
// texts among each other, null for an object), and the conversion.
#pragma once

#include "godot/classes/object.hpp"
#include "godot/core/type_info.hpp"

namespace godot
{
	// Reads a Variant argument as a C++ type in two separate steps. can_cast looks at the
	// Variant's type tag, and for pointers at the object's class, and changes nothing; cast
	// converts without testing first or reporting a failure, so a caller that needs to know asks
	// can_cast before it. Each picks its branch at compile time, so an instantiation holds just
	// the code for its T. CasterOf is the way in for a declared parameter type.
	template <class T>
	struct VariantCaster
	{
		static bool	can_cast(const Variant &p_value)
		{
			const Variant::Type	t = p_value.get_type();
			if constexpr (std::is_same_v<T, Variant>)
				return true;
			else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>)
				return t == Variant::BOOL || t == Variant::INT || t == Variant::FLOAT;
			else if constexpr (std::is_same_v<T, String>)
				return t == Variant::STRING || t == Variant::STRING_NAME || t == Variant::NODE_PATH;
			else if constexpr (std::is_same_v<T, StringName> || std::is_same_v<T, NodePath>)
				return t == Variant::STRING || t == static_cast<Variant::Type>(T::kVariantType);
			else if constexpr (std::is_pointer_v<T>)
			{
				using Target = std::remove_cv_t<std::remove_pointer_t<T>>;
				if (t == Variant::NIL)
					return true;
				// The tag is tested before the Object conversion below; an OBJECT Variant can
				// still hold null, which passes like NIL.
				if (t != Variant::OBJECT)
					return false;
				Object	*object = p_value;
				return !object || Object::cast_to<Target>(object) != nullptr;
			}
			else
				return t == static_cast<Variant::Type>(TypeInfoOf<T>::VARIANT_TYPE);
		}

		static T	cast(const Variant &p_value)
		{
			if constexpr (std::is_same_v<T, Variant>)
				return p_value;
			else if constexpr (std::is_same_v<T, bool>)
				return static_cast<bool>(p_value);
			else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
				return static_cast<T>(static_cast<int64_t>(p_value));
			else if constexpr (std::is_floating_point_v<T>)
				return static_cast<T>(static_cast<double>(p_value));
			else if constexpr (std::is_pointer_v<T>)
				return Object::cast_to<std::remove_cv_t<std::remove_pointer_t<T>>>(static_cast<Object *>(p_value));
			else
				return static_cast<T>(p_value);
		}
	};

	// const String & becomes VariantCaster<String>. For const Node * the inner const survives
	// this, and the pointer branches strip it themselves.
	template <class T> using CasterOf = VariantCaster<std::remove_cv_t<std::remove_reference_t<T>>>;
}
