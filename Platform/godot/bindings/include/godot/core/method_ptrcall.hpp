// Values in pointer calls, as the engine passes them: bool as a byte,
// every integer and enumeration as int64, every float as double, an object
// as a pointer to its engine object pointer, a Ref as a one-pointer
// reference (ref_get_object / ref_set_object), anything else as the
// built-in itself. Return slots hold a constructed value.
//
// PtrToArg<T>:
//   convert(slot)       an argument the engine passed us
//   encode(value, slot) our result into the engine's return slot
//   to_slot(value)      what we put in a slot to pass the engine an argument
//   adopt_return(slot)  the engine's result in our return slot
#pragma once

#include <type_traits>

#include "godot/classes/wrapped.hpp"
#include "godot/variant/variant.hpp"

namespace godot
{
	template <class T>
	struct PtrToArg
	{
		using EncodeT = T;
		static T		convert(const void *p_slot) { return *static_cast<const T *>(p_slot); }
		static void		encode(const T &p_value, void *p_slot) { *static_cast<T *>(p_slot) = p_value; }
		static EncodeT	to_slot(const T &p_value) { return p_value; }
		static T		adopt_return(EncodeT &p_slot) { return std::move(p_slot); }
	};

	template <>
	struct PtrToArg<bool>
	{
		using EncodeT = bool;
		static bool		convert(const void *p_slot) { return *static_cast<const bool *>(p_slot); }
		static void		encode(bool p_value, void *p_slot) { *static_cast<bool *>(p_slot) = p_value; }
		static EncodeT	to_slot(bool p_value) { return p_value; }
		static bool		adopt_return(EncodeT &p_slot) { return p_slot; }
	};

	template <class T>
	requires ((std::is_integral_v<T> && !std::is_same_v<T, bool>) || std::is_enum_v<T>)
	struct PtrToArg<T>
	{
		using EncodeT = int64_t;
		static T		convert(const void *p_slot) { return static_cast<T>(*static_cast<const int64_t *>(p_slot)); }
		static void		encode(T p_value, void *p_slot) { *static_cast<int64_t *>(p_slot) = static_cast<int64_t>(p_value); }
		static EncodeT	to_slot(T p_value) { return static_cast<int64_t>(p_value); }
		static T		adopt_return(EncodeT &p_slot) { return static_cast<T>(p_slot); }
	};

	template <class T>
	requires std::is_floating_point_v<T>
	struct PtrToArg<T>
	{
		using EncodeT = double;
		static T		convert(const void *p_slot) { return static_cast<T>(*static_cast<const double *>(p_slot)); }
		static void		encode(T p_value, void *p_slot) { *static_cast<double *>(p_slot) = p_value; }
		static EncodeT	to_slot(T p_value) { return p_value; }
		static T		adopt_return(EncodeT &p_slot) { return static_cast<T>(p_slot); }
	};

	template <class T>
	requires std::is_base_of_v<Wrapped, T>
	struct PtrToArg<T *>
	{
		using EncodeT = GDExtensionObjectPtr;
		static T		*wrap(GDExtensionObjectPtr p_object)
		{
			return static_cast<T *>(internal::get_object_instance_binding(p_object));
		}
		static T		*convert(const void *p_slot) { return wrap(*static_cast<const GDExtensionObjectPtr *>(p_slot)); }
		static void		encode(const T *p_value, void *p_slot) { *static_cast<GDExtensionObjectPtr *>(p_slot) = to_slot(p_value); }
		static EncodeT	to_slot(const T *p_value) { return p_value ? p_value->_get_owner() : nullptr; }
		static T		*adopt_return(EncodeT &p_slot) { return wrap(p_slot); }
	};

	template <class T>
	requires std::is_base_of_v<Wrapped, T>
	struct PtrToArg<const T *> : PtrToArg<T *>
	{
	};

	template <class T> using PtrArgOf = PtrToArg<std::remove_cv_t<std::remove_reference_t<T>>>;
}
