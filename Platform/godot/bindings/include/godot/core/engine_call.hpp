// Calling the engine: its classes' methods (by method bind) and its
// built-in types' methods and utility functions, each named by its row of
// the method table, looked up once and kept:
//
//   bool b = internal::call<api::Object::has_method, bool>(_owner, method);
//   Variant v = internal::call_vararg<api::Object::call>(_owner, method, arguments...);
//   int64_t n = internal::builtin_call<api::String::length, int64_t>(_native_ptr());
//
// A row the engine refuses (wrong hash) gives nothing: the engine reports
// it, and the call returns its type's default.
#pragma once

#include <tuple>

#include "godot/core/builtin_ptrcall.hpp"
#include "godot/core/method_ptrcall.hpp"

namespace godot::internal
{
	template <class Row>
	GDExtensionMethodBindPtr	method_bind()
	{
		static std::atomic<GDExtensionMethodBindPtr>	cache{ nullptr };
		return cached(cache, [] {
			return gdextension.classdb_get_method_bind(TempName(Row::kClassName).ptr(), TempName(Row::kName).ptr(), Row::kHash);
		});
	}

	// The slots of pointer-call arguments, kept for the call.
	template <class... A>
	struct PtrArguments
	{
		std::tuple<typename PtrArgOf<A>::EncodeT...>	values;
		const void										*pointers[sizeof...(A) ? sizeof...(A) : 1] = {};

		explicit PtrArguments(const A &...p_arguments) : values(PtrArgOf<A>::to_slot(p_arguments)...)
		{
			std::apply([this](auto &...v) { size_t i = 0; ((pointers[i++] = &v), ...); }, values);
		}
	};

	template <class R>
	R	default_of()
	{
		if constexpr (!std::is_void_v<R>)
			return R();
	}

	template <class Row, class R = void, class... A>
	R	call(GDExtensionObjectPtr p_owner, const A &...p_arguments)
	{
		const GDExtensionMethodBindPtr	bind = method_bind<Row>();
		if (!bind)
			return default_of<R>();
		PtrArguments<A...>	arguments(p_arguments...);
		if constexpr (std::is_void_v<R>)
			gdextension.object_method_bind_ptrcall(bind, p_owner, arguments.pointers, nullptr);
		else
		{
			typename PtrToArg<R>::EncodeT	result{};
			gdextension.object_method_bind_ptrcall(bind, p_owner, arguments.pointers, &result);
			return PtrToArg<R>::adopt_return(result);
		}
	}

	// Moves a Variant the engine constructed into uninitialised storage out.
	Variant	take_variant(void *p_storage);

	template <class Row, class... A>
	Variant	call_vararg(GDExtensionObjectPtr p_owner, const A &...p_arguments)
	{
		const GDExtensionMethodBindPtr	bind = method_bind<Row>();
		if (!bind)
			return Variant();
		VariantArguments<sizeof...(A)>	arguments(p_arguments...);
		alignas(8) uint8_t				result[api::kVariantSize];
		GDExtensionCallError			error;
		gdextension.object_method_bind_call(bind, p_owner, reinterpret_cast<const GDExtensionConstVariantPtr *>(arguments.pointers),
				sizeof...(A), result, &error);
		return take_variant(result);
	}

	template <class Row, class R = void, class... A>
	R	builtin_call(const void *p_self, const A &...p_arguments)
	{
		const GDExtensionPtrBuiltInMethod	method = builtin_method<Row>();
		if (!method)
			return default_of<R>();
		PtrArguments<A...>	arguments(p_arguments...);
		if constexpr (std::is_void_v<R>)
			method(const_cast<void *>(p_self), arguments.pointers, nullptr, sizeof...(A));
		else
		{
			typename PtrToArg<R>::EncodeT	result{};
			method(const_cast<void *>(p_self), arguments.pointers, &result, sizeof...(A));
			return PtrToArg<R>::adopt_return(result);
		}
	}

	// A vararg built-in method: Variant arguments, the result in its type's form.
	template <class Row, class R = void>
	R	builtin_call_vararg(const void *p_self, const Variant **p_arguments, int p_count)
	{
		const GDExtensionPtrBuiltInMethod	method = builtin_method<Row>();
		if (!method)
			return default_of<R>();
		if constexpr (std::is_void_v<R>)
			method(const_cast<void *>(p_self), reinterpret_cast<const GDExtensionConstTypePtr *>(p_arguments), nullptr, p_count);
		else
		{
			typename PtrToArg<R>::EncodeT	result{};
			method(const_cast<void *>(p_self), reinterpret_cast<const GDExtensionConstTypePtr *>(p_arguments), &result, p_count);
			return PtrToArg<R>::adopt_return(result);
		}
	}

	template <class Row, class R = void, class... A>
	R	utility_call(const A &...p_arguments)
	{
		const GDExtensionPtrUtilityFunction	function = utility_function<Row>();
		if (!function)
			return default_of<R>();
		PtrArguments<A...>	arguments(p_arguments...);
		if constexpr (std::is_void_v<R>)
			function(nullptr, arguments.pointers, sizeof...(A));
		else
		{
			typename PtrToArg<R>::EncodeT	result{};
			function(&result, arguments.pointers, sizeof...(A));
			return PtrToArg<R>::adopt_return(result);
		}
	}

	template <class Row>
	void	utility_call_vararg(const Variant **p_arguments, int p_count)
	{
		if (const GDExtensionPtrUtilityFunction function = utility_function<Row>())
			function(nullptr, reinterpret_cast<const GDExtensionConstTypePtr *>(p_arguments), p_count);
	}
}
