// The built-in types' methods, constructors and utility functions as the
// interface hands them out (variant_get_ptr_builtin_method,
// variant_get_ptr_constructor, variant_get_ptr_utility_function): pointer
// functions made from plain C++ functions, each checked against its row of
// the method table when the table is built.
#pragma once

#include <map>
#include <utility>

#include "standin/native_bind.hpp"

namespace standin::builtins
{
	// Turns plain C++ lambdas into the pointer functions the interface hands out. The binders
	// deduce result and argument types from the lambda, spell them as a signature, check that
	// against the row, and store a captureless wrapper in the Table under the variant type plus a
	// name or index. When called, a wrapper decodes the arguments through PtrArg, runs the lambda
	// and encodes the result. Vararg methods pass their Variants on undecoded, and utility()
	// stores a finished function as it is.
	struct Method
	{
		GDExtensionPtrBuiltInMethod	function = nullptr;
		uint32_t					hash = 0;
		bool						is_vararg = false;
		bool						has_return = false;
		Variant::Type				return_type = Variant::NIL;
		std::vector<Variant::Type>	arguments;	// NIL: a Variant
	};

	struct Utility
	{
		GDExtensionPtrUtilityFunction	function = nullptr;
		uint32_t						hash = 0;
	};

	struct Table
	{
		std::map<std::pair<Variant::Type, StringName>, Method>	methods;
		// The integer in the key is the row's kIndex, which tells apart the constructors of one
		// type.
		std::map<std::pair<Variant::Type, int32_t>, GDExtensionPtrConstructor>	constructors;
		std::map<StringName, Utility>							utilities;
	};

	// Built once, on first use.
	const Table	&table();

	template <class Row>
	void	check(const std::string &p_signature)
	{
		// The whole text is compared, so a lambda whose argument or result type drifts from its
		// row stops registration instead of misreading memory at call time.
		if (p_signature != Row::kSignature)
			abort_registration("the method table says \"" + std::string(Row::kSignature) + "\" but the stand-in binds \"" + p_signature + "\"");
	}

	template <class T> using Plain = std::remove_cv_t<std::remove_reference_t<T>>;

	// A captureless lambda's call: its result and argument types. The
	// lambdas are passed by type, so each gets its own pointer function.
	template <class F> struct Call;
	// Matches only a const, non-template call operator, so a mutable or generic lambda doesn't
	// compile here.
	template <class L, class R, class... A> struct Call<R (L::*)(A...) const>
	{
		using Return = R;
		using Args = TypeList<A...>;
	};
	template <class L> using CallOf = Call<decltype(&L::operator())>;

	template <class L, class R, class Self, class... A, size_t... I>
	void	invoke_method(TypeList<Self, A...>, std::index_sequence<I...>, void *p_base, const GDExtensionConstTypePtr *p_args, void *r_return)
	{
		// Plain drops const and the reference for the cast; a lambda that takes a non-const Self &
		// edits the caller's object in place.
		auto	&self = *static_cast<Plain<Self> *>(p_base);
		if constexpr (std::is_void_v<R>)
			L{}(self, PtrArg<A>::decode(p_args[I])...);
		else
		{
			R	result = L{}(self, PtrArg<A>::decode(p_args[I])...);
			// A null r_return only drops the result; the lambda has already run.
			if (r_return)
				PtrArg<R>::encode(result, r_return);
		}
	}

	// There is no void branch as in invoke_method, so a static method's lambda must return a
	// value.
	template <class L, class R, class... A, size_t... I>
	void	invoke_static(TypeList<A...>, std::index_sequence<I...>, const GDExtensionConstTypePtr *p_args, void *r_return)
	{
		R	result = L{}(PtrArg<A>::decode(p_args[I])...);
		if (r_return)
			PtrArg<R>::encode(result, r_return);
	}

	template <class L, class... A, size_t... I>
	Plain<typename CallOf<L>::Return>	invoke_constructor(TypeList<A...>, std::index_sequence<I...>, const GDExtensionConstTypePtr *p_args)
	{
		return L{}(PtrArg<A>::decode(p_args[I])...);
	}

	template <class Self, class... A> std::string	method_arguments(TypeList<Self, A...>) { return argument_names<A...>(); }
	template <class Self, class... A> using SelfOf = Self;
	template <class Self, class... A> constexpr size_t	method_arity(TypeList<Self, A...>) { return sizeof...(A); }
	template <class... A> std::string	list_names(TypeList<A...>) { return argument_names<A...>(); }
	template <class... A> constexpr size_t	arity(TypeList<A...>) { return sizeof...(A); }
	// The fold pushes from left to right, so r_types keeps the declared order; with no arguments
	// it does nothing.
	template <class Self, class... A> void	method_types(TypeList<Self, A...>, std::vector<Variant::Type> &r_types) { (r_types.push_back(variant_type_of<A>()), ...); }
	template <class... A> void	list_types(TypeList<A...>, std::vector<Variant::Type> &r_types) { (r_types.push_back(variant_type_of<A>()), ...); }
	// The first parameter serves only to deduce Self; its value is unused.
	template <class Self, class... A> Plain<Self>	*self_pointer(TypeList<Self, A...>, void *p_base) { return static_cast<Plain<Self> *>(p_base); }

	// An instance method: L{}(self, arguments...).
	template <class Row, class L>
	void	method(Table &p_table, L)
	{
		using C = CallOf<L>;
		using R = typename C::Return;
		check<Row>(std::string(Row::kTypeName) + "::" + Row::kName + "(" + method_arguments(typename C::Args{}) + ")->" + TypeName<Plain<R>>::get());
		Method	m;
		m.hash = Row::kHash;
		m.has_return = !std::is_void_v<R>;
		m.return_type = variant_type_of<R>();
		method_types(typename C::Args{}, m.arguments);
		// Everything the wrapper needs is in the types L, R and C, so it captures nothing and can
		// convert to a plain function pointer. The count is ignored because the signature fixes
		// it.
		m.function = [](GDExtensionTypePtr p_base, const GDExtensionConstTypePtr *p_args, GDExtensionTypePtr r_return, int) {
			invoke_method<L, R>(typename C::Args{}, std::make_index_sequence<method_arity(typename C::Args{})>(), p_base, p_args, r_return);
		};
		// Assigning through operator[] means a second binding with the same type and name replaces
		// the first.
		p_table.methods[{ static_cast<Variant::Type>(Row::kType), StringName(Row::kName) }] = m;
	}

	// A static method: L{}(arguments...).
	template <class Row, class L>
	void	static_method(Table &p_table, L)
	{
		using C = CallOf<L>;
		using R = typename C::Return;
		check<Row>(std::string(Row::kTypeName) + "::" + Row::kName + "(" + list_names(typename C::Args{}) + ")->" + TypeName<Plain<R>>::get());
		Method	m;
		m.hash = Row::kHash;
		m.has_return = true;
		m.return_type = variant_type_of<R>();
		list_types(typename C::Args{}, m.arguments);
		m.function = [](GDExtensionTypePtr, const GDExtensionConstTypePtr *p_args, GDExtensionTypePtr r_return, int) {
			invoke_static<L, R>(typename C::Args{}, std::make_index_sequence<arity(typename C::Args{})>(), p_args, r_return);
		};
		p_table.methods[{ static_cast<Variant::Type>(Row::kType), StringName(Row::kName) }] = m;
	}

	// A vararg method: L{}(self, Variant arguments, count); its result goes
	// out in the pointer form of its type.
	template <class Row, class L>
	void	vararg_method(Table &p_table, L)
	{
		using C = CallOf<L>;
		using R = typename C::Return;
		// The text holds "(...)" instead of argument types, so the check covers only the names and
		// the result, not the lambda's parameters.
		check<Row>(std::string(Row::kTypeName) + "::" + Row::kName + "(...)->" + TypeName<Plain<R>>::get());
		Method	m;
		m.hash = Row::kHash;
		// m.arguments stays empty for these methods; readers of the table have to look at
		// is_vararg first.
		m.is_vararg = true;
		m.has_return = !std::is_void_v<R>;
		m.return_type = variant_type_of<R>();
		m.function = [](GDExtensionTypePtr p_base, const GDExtensionConstTypePtr *p_args, GDExtensionTypePtr r_return, int p_count) {
			auto			&self = *self_pointer(typename C::Args{}, p_base);
			// Each pointer already refers to a Variant, so the array is only cast, neither decoded
			// nor copied.
			const Variant	**arguments = reinterpret_cast<const Variant **>(const_cast<GDExtensionConstTypePtr *>(p_args));
			if constexpr (std::is_void_v<R>)
				L{}(self, arguments, p_count);
			else
			{
				R	result = L{}(self, arguments, p_count);
				if (r_return)
					PtrArg<R>::encode(result, r_return);
			}
		};
		p_table.methods[{ static_cast<Variant::Type>(Row::kType), StringName(Row::kName) }] = m;
	}

	// A constructor: T built from L{}(arguments...).
	template <class Row, class T, class L>
	void	constructor(Table &p_table, L)
	{
		using C = CallOf<L>;
		// Demands exactly T, so a lambda that returns something merely convertible to T is
		// rejected at compile time.
		static_assert(std::is_same_v<Plain<typename C::Return>, T>);
		check<Row>(TypeName<T>::get() + "(" + list_names(typename C::Args{}) + ")");
		p_table.constructors[{ static_cast<Variant::Type>(Row::kType), Row::kIndex }] = [](GDExtensionUninitializedTypePtr p_base, const GDExtensionConstTypePtr *p_args) {
			// p_base is raw storage: the object is built in place and nothing there is destroyed
			// first. Using this on a live object would skip its destructor.
			new (p_base) T(invoke_constructor<L>(typename C::Args{}, std::make_index_sequence<arity(typename C::Args{})>(), p_args));
		};
	}

	template <class Row>
	void	utility(Table &p_table, GDExtensionPtrUtilityFunction p_function)
	{
		// No signature is compared here, so p_function itself must read its arguments and write
		// its result in the forms its row expects.
		p_table.utilities[StringName(Row::kName)] = { p_function, Row::kHash };
	}
}
