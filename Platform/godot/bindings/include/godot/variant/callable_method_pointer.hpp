// callable_mp(object, &Class::method): a Callable of a member function, a
// custom callable of this library that holds the object's instance id (it
// is invalid once the object is freed) and calls the function with the
// arguments converted from Variants. Two made from the same object and
// function are equal, so connect and disconnect find each other.
//
// callable_static(&function, values...): a Callable of a free function
// that takes no arguments from its caller but the values bound to it now
// (trivially copyable, 8 bytes at most in all). It has no object, so it is
// valid for as long as the library is loaded; two made from the same
// function and values are equal.
#pragma once

#include <cstring>
#include <tuple>
#include <type_traits>

#include "godot/core/binder_common.hpp"
#include "godot/core/method_bind.hpp"
#include "godot/variant/callable.hpp"

namespace godot
{
	namespace internal
	{
		struct CallableMethodPointerBase
		{
			uint64_t	object_id = 0;
			uint8_t		method[16] = {};	// the member pointer's bytes, for equality
			size_t		method_size = 0;
			// A free function's (callable_static): valid with no object.
			bool		is_static = false;

			virtual ~CallableMethodPointerBase() = default;
			virtual void	call(const Variant **p_arguments, int p_count, Variant &r_return, GDExtensionCallError &r_error) const = 0;
		};

		// Makes the custom callable of a pointer object (taking ownership).
		Callable	create_callable_method_pointer(CallableMethodPointerBase *p_pointer);

		template <class T, class M>
		struct CallableMethodPointer : CallableMethodPointerBase
		{
			M	function;

			explicit CallableMethodPointer(T *p_object, M p_function) : function(p_function)
			{
				static_assert(sizeof(M) <= sizeof(method));
				object_id = p_object ? p_object->get_instance_id() : 0;
				std::memcpy(method, &p_function, sizeof(M));
				method_size = sizeof(M);
			}

			void	call(const Variant **p_arguments, int p_count, Variant &r_return, GDExtensionCallError &r_error) const override
			{
				using Traits = MethodTraits<M>;
				using Args = typename Traits::Args;
				constexpr int	count = static_cast<int>(std::tuple_size_v<Args>);
				T	*object = Object::cast_to<T>(ObjectDB::get_instance(object_id));
				if (!object)
				{
					r_error = { GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL, 0, 0 };
					return;
				}
				if (p_count != count)
				{
					r_error = { p_count < count ? GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS : GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, count };
					return;
				}
				[&]<size_t... I>(std::index_sequence<I...>) {
					int	refused = -1;
					((refused < 0 && !CasterOf<std::tuple_element_t<I, Args>>::can_cast(*p_arguments[I]) ? refused = int(I) : 0), ...);
					if (refused >= 0)
					{
						r_error = { GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, refused, 0 };
						return;
					}
					if constexpr (std::is_void_v<typename Traits::Return>)
						(object->*function)(CasterOf<std::tuple_element_t<I, Args>>::cast(*p_arguments[I])...);
					else
						r_return = Variant((object->*function)(CasterOf<std::tuple_element_t<I, Args>>::cast(*p_arguments[I])...));
				}(std::make_index_sequence<count>());
			}
		};
	}

	namespace internal
	{
		template <class... A>
		struct CallableFunctionPointer : CallableMethodPointerBase
		{
			using F = void (*)(A...);
			F					function;
			std::tuple<A...>	values;

			explicit CallableFunctionPointer(F p_function, A... p_values) : function(p_function), values(p_values...)
			{
				static_assert((std::is_trivially_copyable_v<A> && ...));
				static_assert(sizeof(F) + (0 + ... + sizeof(A)) <= sizeof(method));
				is_static = true;
				std::memcpy(method, &p_function, sizeof(F));
				size_t	at = sizeof(F);
				((std::memcpy(method + at, &p_values, sizeof(A)), at += sizeof(A)), ...);
				method_size = at;
			}

			void	call(const Variant **p_arguments, int p_count, Variant &r_return, GDExtensionCallError &r_error) const override
			{
				if (p_count != 0)
				{
					r_error = { GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, 0 };
					return;
				}
				std::apply(function, values);
			}
		};
	}

	template <class... A>
	Callable	callable_static(void (*p_function)(A...), std::type_identity_t<A>... p_values)
	{
		using Pointer = internal::CallableFunctionPointer<A...>;
		return internal::create_callable_method_pointer(memnew(Pointer(p_function, p_values...)));
	}

	template <class T, class M>
	Callable	callable_mp(T *p_object, M p_method)
	{
		using Pointer = internal::CallableMethodPointer<T, M>;
		return internal::create_callable_method_pointer(memnew(Pointer(p_object, p_method)));
	}
}
