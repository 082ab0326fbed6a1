// TypedArray<T>: an Array typed at construction with T's variant type, or,
// for an engine or extension class, as an array of objects of that class.
#pragma once

#include <type_traits>

#include "godot/variant/variant.hpp"

namespace godot
{
	class Wrapped;

	template <class T>
	class TypedArray : public Array
	{
	public:
		TypedArray()
		{
			if constexpr (std::is_base_of_v<Wrapped, T>)
				set_typed(GDEXTENSION_VARIANT_TYPE_OBJECT, T::get_class_static(), Variant());
			else
				set_typed(T::kVariantType, StringName(), Variant());
		}
		TypedArray(const Array &p_array) : Array(p_array) {}
	};
}
