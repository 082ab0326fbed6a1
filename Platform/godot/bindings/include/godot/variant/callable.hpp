// Callable: a method of an object by name (Callable(object, "method")), a
// member function (callable_mp, callable_method_pointer.hpp), or either with
// bound arguments. The engine stores it; calls, binds and deferred calls go
// through its built-in methods.
#pragma once

#include "godot/variant/builtin_common.hpp"

namespace godot
{
	class Object;
	class StringName;
	class Variant;

	class Callable
	{
		GODOT_BUILTIN_CLASS(Callable)

	public:
		Callable(const Object *p_object, const StringName &p_method);
		// A custom callable of this library (callable_custom_create2).
		static Callable	create_custom(GDExtensionCallableCustomInfo2 &p_info);

		// Calls now, with the bound arguments after these.
		template <class... A> Variant	call(const A &...p_arguments) const;
		// Calls at the engine's next flush of deferred calls.
		template <class... A> void		call_deferred(const A &...p_arguments) const;
		// A callable that appends these arguments to a call's own.
		template <class... A> Callable	bind(const A &...p_arguments) const;

		Variant		callv(const Variant **p_arguments, int p_count) const;
		void		call_deferredv(const Variant **p_arguments, int p_count) const;
		Callable	bindv(const Variant **p_arguments, int p_count) const;

		bool		is_valid() const;
		bool		is_null() const;
		uint64_t	get_object_id() const;
		Object		*get_object() const;
		StringName	get_method() const;
		// The user data of a custom callable made by this library, else null.
		void		*get_custom_userdata() const;

		bool		operator==(const Callable &p_other) const;
		bool		operator!=(const Callable &p_other) const { return !(*this == p_other); }
	};
}
