// A method of one of the library's classes as the engine calls it: with
// Variants (the call checks the argument count, fills the defaults, checks
// each argument's type and converts it) or with pointers (the engine's
// forms, see method_ptrcall.hpp).
#pragma once

#include <tuple>

#include "godot/core/binder_common.hpp"
#include "godot/core/method_ptrcall.hpp"

namespace godot
{
	// Lets the engine call a C++ method or static function of any supported signature through one
	// virtual interface. MethodBindT takes the signature apart with MethodTraits and expands an
	// index sequence over the argument types to convert, check or describe them. A Variant call
	// settles count, defaults and types in call before invoke runs the method; a pointer call goes
	// straight to invoke_ptr with no checks. Argument names and defaults are not constructor
	// parameters, so they have to be set on the bind afterwards.
	class MethodBind
	{
	public:
		virtual ~MethodBind() = default;

		StringName				name;
		LocalVector<StringName>	argument_names;
		// call passes pointers into this vector for omitted arguments, so it must not change while
		// a call is running.
		LocalVector<Variant>	default_arguments;	// of the last arguments

		virtual int		argument_count() const = 0;
		virtual bool	is_const() const = 0;
		virtual bool	is_static() const = 0;
		// Tells a void method from one returning a Variant; both report NIL as their return type.
		virtual bool	has_return() const = 0;
		// -1: the return value.
		virtual PropertyInfo	get_argument_info(int p_index) const = 0;
		virtual GDExtensionClassMethodArgumentMetadata	get_argument_metadata(int p_index) const = 0;

		virtual Variant	call(Wrapped *p_instance, const Variant **p_arguments, int p_count, GDExtensionCallError &r_error) const = 0;
		virtual void	ptrcall(Wrapped *p_instance, const GDExtensionConstTypePtr *p_arguments, GDExtensionTypePtr r_return) const = 0;

		// The engine's callbacks, with the bind as their user data.
		static void	bind_call(void *p_method, GDExtensionClassInstancePtr p_instance, const GDExtensionConstVariantPtr *p_arguments,
						GDExtensionInt p_count, GDExtensionVariantPtr r_return, GDExtensionCallError *r_error);
		static void	bind_ptrcall(void *p_method, GDExtensionClassInstancePtr p_instance, const GDExtensionConstTypePtr *p_arguments,
						GDExtensionTypePtr r_return);
	};

	namespace internal
	{
		// Left undefined, so a method type that matches none of the forms below, such as a
		// noexcept one, stops at compile time.
		template <class M> struct MethodTraits;
		template <class C, class R, class... A> struct MethodTraits<R (C::*)(A...)>
		{
			using Class = C; using Return = R; using Args = std::tuple<std::remove_cv_t<std::remove_reference_t<A>>...>;
			static constexpr bool	kConst = false, kStatic = false;
		};
		// Class, Return, Args and kStatic come from the non-const form; only kConst is hidden by a
		// new value.
		template <class C, class R, class... A> struct MethodTraits<R (C::*)(A...) const> : MethodTraits<R (C::*)(A...)>
		{
			static constexpr bool	kConst = true;
		};
		template <class R, class... A> struct MethodTraits<R (*)(A...)>
		{
			using Class = void; using Return = R; using Args = std::tuple<std::remove_cv_t<std::remove_reference_t<A>>...>;
			static constexpr bool	kConst = false, kStatic = true;
		};
	}

	template <class M>
	class MethodBindT : public MethodBind
	{
		using Traits = internal::MethodTraits<M>;
		using R = typename Traits::Return;
		using Args = typename Traits::Args;
		static constexpr int	kCount = static_cast<int>(std::tuple_size_v<Args>);
		template <size_t I> using Arg = std::tuple_element_t<I, Args>;

		M	m_Method;

		// Every p_values[I] must be non-null and already accepted by first_refused, because the
		// casts here have no way to report failure.
		template <size_t... I>
		R	invoke(Wrapped *p_instance, std::index_sequence<I...>, const Variant *const *p_values) const
		{
			// The choice has to be made at compile time: for a static function Class is void, and
			// the member call below would not compile.
			if constexpr (Traits::kStatic)
				return m_Method(CasterOf<Arg<I>>::cast(*p_values[I])...);
			else
				return (static_cast<typename Traits::Class *>(p_instance)->*m_Method)(CasterOf<Arg<I>>::cast(*p_values[I])...);
		}
		template <size_t... I>
		R	invoke_ptr(Wrapped *p_instance, std::index_sequence<I...>, const GDExtensionConstTypePtr *p_arguments) const
		{
			if constexpr (Traits::kStatic)
				return m_Method(PtrToArg<Arg<I>>::convert(p_arguments[I])...);
			else
				return (static_cast<typename Traits::Class *>(p_instance)->*m_Method)(PtrToArg<Arg<I>>::convert(p_arguments[I])...);
		}
		// Index of the first argument whose Variant cannot become the C++ type, or -1 when all
		// can. Once one is found the remaining types are not tested: if arguments 1 and 2 are both
		// wrong, the result is 1.
		template <size_t... I>
		static int	first_refused(std::index_sequence<I...>, const Variant *const *p_values)
		{
			int	refused = -1;
			((refused < 0 && !CasterOf<Arg<I>>::can_cast(*p_values[I]) ? refused = int(I) : 0), ...);
			return refused;
		}
		// Turns a run-time index into a compile-time type by comparing it with each I. An index
		// outside the signature matches nothing and leaves the default record.
		template <size_t... I>
		static PropertyInfo	info_of(int p_index, std::index_sequence<I...>)
		{
			PropertyInfo	info;
			((int(I) == p_index ? (info = TypeInfoOf<Arg<I>>::get_class_info(), 0) : 0), ...);
			return info;
		}
		template <size_t... I>
		static GDExtensionClassMethodArgumentMetadata	metadata_of(int p_index, std::index_sequence<I...>)
		{
			GDExtensionClassMethodArgumentMetadata	m = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
			((int(I) == p_index ? (m = TypeInfoOf<Arg<I>>::METADATA, 0) : 0), ...);
			return m;
		}

	public:
		explicit MethodBindT(M p_method) : m_Method(p_method) {}

		int		argument_count() const override { return kCount; }
		bool	is_const() const override { return Traits::kConst; }
		bool	is_static() const override { return Traits::kStatic; }
		bool	has_return() const override { return !std::is_void_v<R>; }
		PropertyInfo	get_argument_info(int p_index) const override
		{
			if (p_index < 0)
				return TypeInfoOf<R>::get_class_info();
			// The type's record has no name; it is added from argument_names when the bind has one
			// for this position.
			PropertyInfo	info = info_of(p_index, std::make_index_sequence<kCount>());
			if (p_index < static_cast<int>(argument_names.size()))
				info.name = argument_names[p_index];
			return info;
		}
		GDExtensionClassMethodArgumentMetadata	get_argument_metadata(int p_index) const override
		{
			return p_index < 0 ? TypeInfoOf<R>::METADATA : metadata_of(p_index, std::make_index_sequence<kCount>());
		}

		// Every refusal returns an empty Variant before the method has run, so a failed call has
		// no side effects from it.
		Variant	call(Wrapped *p_instance, const Variant **p_arguments, int p_count, GDExtensionCallError &r_error) const override
		{
			r_error = { GDEXTENSION_CALL_OK, 0, 0 };
			const int	defaults = static_cast<int>(default_arguments.size());
			if (p_count > kCount)
			{
				r_error = { GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS, 0, kCount };
				return Variant();
			}
			// With three parameters and two defaults, at least 3 - 2 = 1 argument must be given.
			if (p_count < kCount - defaults)
			{
				r_error = { GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS, 0, kCount - defaults };
				return Variant();
			}
			// A zero-length array is not allowed in C++, so a method without parameters still gets
			// one unused entry.
			const Variant	*values[kCount ? kCount : 1] = {};
			// Defaults line up with the end of the parameter list. With three parameters, two
			// defaults and one argument given, i = 1 reads default 0 and i = 2 reads default 1.
			// Only pointers are gathered, so no Variant is copied here.
			for (int i = 0; i < kCount; ++i)
				values[i] = i < p_count ? p_arguments[i] : &default_arguments[static_cast<uint32_t>(i - (kCount - defaults))];
			// Defaults are checked along with the given arguments, so a default of the wrong type
			// is reported as an invalid argument too.
			const int	refused = first_refused(std::make_index_sequence<kCount>(), values);
			if (refused >= 0)
			{
				r_error = { GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, refused,
					static_cast<int32_t>(get_argument_info(refused).type) };
				return Variant();
			}
			if constexpr (std::is_void_v<R>)
			{
				invoke(p_instance, std::make_index_sequence<kCount>(), values);
				return Variant();
			}
			else
				return Variant(invoke(p_instance, std::make_index_sequence<kCount>(), values));
		}

		void	ptrcall(Wrapped *p_instance, const GDExtensionConstTypePtr *p_arguments, GDExtensionTypePtr r_return) const override
		{
			if constexpr (std::is_void_v<R>)
				invoke_ptr(p_instance, std::make_index_sequence<kCount>(), p_arguments);
			else
			{
				// The method runs even when the caller gives no return slot; only the encoding of
				// its result is skipped.
				R	result = invoke_ptr(p_instance, std::make_index_sequence<kCount>(), p_arguments);
				if (r_return)
					PtrToArg<std::remove_cv_t<std::remove_reference_t<R>>>::encode(result, r_return);
			}
		}
	};
}
