// Variant interface functions: life cycle, calls, operators, conversions to
// and from the built-in types, and the look-ups of built-in methods,
// constructors, destructors and utility functions.
#include <array>

#include "../variant/variant_dispatch.hpp"
#include "builtin_bind.hpp"
#include "interface_functions.hpp"
#include "standin/error_log.hpp"

namespace standin
{
	using namespace variant_detail;

	namespace
	{
		Variant	&as_variant(void *p) { return *static_cast<Variant *>(p); }
		const Variant	&as_variant(const void *p) { return *static_cast<const Variant *>(p); }

		template <size_t I>
		void	from_type(GDExtensionUninitializedVariantPtr r_dest, GDExtensionTypePtr p_value)
		{
			new (r_dest) Variant(Variant::from_value_ptr(static_cast<Variant::Type>(I), p_value));
		}

		template <size_t I>
		void	to_type(GDExtensionUninitializedTypePtr r_dest, GDExtensionVariantPtr p_variant)
		{
			// r_dest is raw memory in which the value is constructed, so the caller must later
			// destroy it, unless its type has no destructor.
			as_variant(p_variant).construct_value(static_cast<Variant::Type>(I), r_dest);
		}

		template <size_t I>
		void	destroy_value(GDExtensionTypePtr p_value)
		{
			// visit turns the type number into a tag that carries the C++ type. For nil, trivially
			// destructible types and object slots the body is empty, so this can be called for a
			// type that has nothing to destroy. An object slot holds a pointer and does not own
			// the object.
			visit(static_cast<Variant::Type>(I), [p_value](auto tag) {
				using T = typename decltype(tag)::type;
				if constexpr (!std::is_void_v<T> && !std::is_trivially_destructible_v<T> && !std::is_same_v<T, ObjectSlot>)
					static_cast<T *>(p_value)->~T();
			});
		}

		// Expands the sequence 0, 1, 2 and so on into three arrays in which entry i handles
		// Variant type i. The type number is therefore the index, and callers must check its range
		// first.
		template <size_t... I>
		constexpr auto	per_type(std::index_sequence<I...>)
		{
			struct Functions
			{
				GDExtensionVariantFromTypeConstructorFunc	from[sizeof...(I)];
				GDExtensionTypeFromVariantConstructorFunc	to[sizeof...(I)];
				GDExtensionPtrDestructor					destroy[sizeof...(I)];
			};
			return Functions{ { &from_type<I>... }, { &to_type<I>... }, { &destroy_value<I>... } };
		}

		const auto	kPerType = per_type(std::make_index_sequence<Variant::VARIANT_MAX>());

		// Uses the same conditions as destroy_value and must be kept in step with it. Otherwise
		// the look-up would hide a destructor that is needed, or hand out one that does nothing.
		bool	has_destructor(Variant::Type p_type)
		{
			return visit(p_type, [](auto tag) {
				using T = typename decltype(tag)::type;
				if constexpr (std::is_void_v<T> || std::is_same_v<T, ObjectSlot>)
					return false;
				else
					return !std::is_trivially_destructible_v<T>;
			});
		}

		// ---- Operators, by pointer -----------------------------------------

		template <class T> void	op_equal(const void *a, const void *b, void *r) { *static_cast<bool *>(r) = *static_cast<const T *>(a) == *static_cast<const T *>(b); }
		// Made from == so that a type needs no != of its own. As with the other evaluators, r must
		// point to a live object of the result type, which is assigned and not constructed.
		template <class T> void	op_not_equal(const void *a, const void *b, void *r) { *static_cast<bool *>(r) = !(*static_cast<const T *>(a) == *static_cast<const T *>(b)); }
		template <class T> void	op_less(const void *a, const void *b, void *r) { *static_cast<bool *>(r) = *static_cast<const T *>(a) < *static_cast<const T *>(b); }

		String	format(const String &p_format, const Array &p_values)
		{
			String	result, error;
			if (!p_format.format(p_values, result, error))
			{
				// A failed format gives the error text as its result besides logging it, so the
				// caller sees a readable string in place of an empty one.
				STANDIN_ERROR("String formatting error: " + error.utf8() + ".");
				return error;
			}
			return result;
		}

		void	op_string_add(const void *a, const void *b, void *r)
		{
			*static_cast<String *>(r) = *static_cast<const String *>(a) + *static_cast<const String *>(b);
		}

		void	op_string_format_array(const void *a, const void *b, void *r)
		{
			*static_cast<String *>(r) = format(*static_cast<const String *>(a), *static_cast<const Array *>(b));
		}

		// String % Variant: an Array gives the values, anything else is the one value.
		void	op_string_format_variant(const void *a, const void *b, void *r)
		{
			const Variant	&value = as_variant(b);
			Array			values;
			// "%d" % 5 formats with the list [5], and "%d %d" % [1, 2] with the array as it is. To
			// print an array as one value, the caller has to wrap it in another array.
			if (value.get_type() == Variant::ARRAY)
				values = *value.get_if<Array>();
			else
				values.push_back(value);
			*static_cast<String *>(r) = format(*static_cast<const String *>(a), values);
		}

		// The default comparison orders by operator, then by left type, then by right type, which
		// is what std::map needs. Keys are exact: there is no conversion between types in a
		// look-up.
		struct OperatorKey
		{
			GDExtensionVariantOperator	op;
			Variant::Type				a, b;
			auto	operator<=>(const OperatorKey &) const = default;
		};

		// The map is built on first use and not changed afterwards, so returning a reference to it
		// is enough and later reads need no lock.
		const std::map<OperatorKey, GDExtensionPtrOperatorEvaluator>	&operators()
		{
			static const auto	kOperators = [] {
				std::map<OperatorKey, GDExtensionPtrOperatorEvaluator>	m;
				// The type is a template argument that can't be deduced from the call, hence the
				// explicit template operator() below. kOrdered is false for types that are given
				// no less-than entry, and op_less is then not instantiated for them.
				auto	comparisons = [&m]<class T, bool kOrdered>(Variant::Type p_type) {
					m[{ GDEXTENSION_VARIANT_OP_EQUAL, p_type, p_type }] = &op_equal<T>;
					m[{ GDEXTENSION_VARIANT_OP_NOT_EQUAL, p_type, p_type }] = &op_not_equal<T>;
					if constexpr (kOrdered)
						m[{ GDEXTENSION_VARIANT_OP_LESS, p_type, p_type }] = &op_less<T>;
				};
				comparisons.template operator()<String, true>(Variant::STRING);
				comparisons.template operator()<StringName, true>(Variant::STRING_NAME);
				comparisons.template operator()<NodePath, false>(Variant::NODE_PATH);
				comparisons.template operator()<RID, true>(Variant::RID);
				comparisons.template operator()<Callable, false>(Variant::CALLABLE);
				comparisons.template operator()<Array, false>(Variant::ARRAY);
				comparisons.template operator()<Dictionary, false>(Variant::DICTIONARY);
				m[{ GDEXTENSION_VARIANT_OP_ADD, Variant::STRING, Variant::STRING }] = &op_string_add;
				m[{ GDEXTENSION_VARIANT_OP_MODULE, Variant::STRING, Variant::ARRAY }] = &op_string_format_array;
				// Nil as the right type stands for an operand passed as a whole Variant, so this
				// evaluator reads b as a Variant and not as a value of a built-in type.
				m[{ GDEXTENSION_VARIANT_OP_MODULE, Variant::STRING, Variant::NIL }] = &op_string_format_variant;
				return m;
			}();
			return kOperators;
		}

		// Calls a built-in method with Variant arguments, converting them to
		// and the result from the method's own types.
		Variant	call_builtin(const builtins::Method &p_method, Variant &p_self, const Variant **p_arguments, int p_count, CallError &r_error)
		{
			// Raw room for one converted argument. It must be at least as large and as strictly
			// aligned as the largest type a method takes, since construct_value writes into it
			// with no size given.
			struct Slot
			{
				alignas(16) unsigned char	bytes[64];
			};
			// A vararg method takes what it is given. For others the count must match exactly, and
			// no default values are filled in. With two declared arguments, one given is too few
			// and three are too many, and both errors carry 2 as the expected count.
			const size_t			count = p_method.is_vararg ? static_cast<size_t>(p_count) : p_method.arguments.size();
			if (!p_method.is_vararg && static_cast<size_t>(p_count) != count)
			{
				r_error = { static_cast<size_t>(p_count) < count ? GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS : GDEXTENSION_CALL_ERROR_TOO_MANY_ARGUMENTS,
						0, static_cast<int32_t>(count) };
				return Variant();
			}
			// The three lists get their full size up front. Growing them inside the loop could
			// move the elements and leave the stored pointers dangling.
			std::vector<Slot>		slots(count);
			std::vector<Variant>	held(count);
			std::vector<const void *>	pointers(count);
			for (size_t i = 0; i < count; ++i)
			{
				// Nil as an argument type means that the method wants the Variant itself.
				// Arguments of a vararg method are passed that way throughout.
				const Variant::Type	type = p_method.is_vararg ? Variant::NIL : p_method.arguments[i];
				if (type == Variant::NIL)
				{
					held[i] = *p_arguments[i];
					pointers[i] = &held[i];
				}
				else
				{
					// The argument is converted into the slot, copied into a Variant that owns it,
					// and then destroyed in the slot. The method gets a pointer into that Variant,
					// so the value lives until this function returns and is released even if
					// nothing else cleans up.
					p_arguments[i]->construct_value(type, slots[i].bytes);
					held[i] = Variant::from_value_ptr(type, slots[i].bytes);
					// Must come after the copy above. For types without a destructor this entry
					// does nothing, so no test of the type is needed.
					kPerType.destroy[type](slots[i].bytes);
					pointers[i] = held[i].value_ptr();
				}
			}
			Variant	result;
			// Without a return value the function gets a null result pointer, so it must not write
			// one.
			if (!p_method.has_return)
			{
				p_method.function(p_self.value_ptr(), pointers.data(), nullptr, static_cast<int>(count));
				return result;
			}
			// Here nil means that the method returns a Variant of any type, so it writes to the
			// Variant itself and not to a value inside it.
			if (p_method.return_type == Variant::NIL)
			{
				p_method.function(p_self.value_ptr(), pointers.data(), &result, static_cast<int>(count));
				return result;
			}
			if (p_method.return_type == Variant::OBJECT)
			{
				// An object comes back as a bare pointer, which is then wrapped. It starts as
				// null, so a method that writes nothing gives a null object.
				Object	*object = nullptr;
				p_method.function(p_self.value_ptr(), pointers.data(), &object, static_cast<int>(count));
				return Variant(object);
			}
			// The function assigns to its result, so a live value of the right type must be there
			// first. For a String result this is a default String, which the method then
			// overwrites inside the Variant.
			result = Variant::default_of(p_method.return_type);
			p_method.function(p_self.value_ptr(), pointers.data(), result.value_ptr(), static_cast<int>(count));
			return result;
		}
	}

	namespace iface
	{
		void	variant_new_copy(GDExtensionUninitializedVariantPtr r_dest, GDExtensionConstVariantPtr p_src)
		{
			// r_dest is raw memory, so the copy is constructed in place. Assigning would first try
			// to release a value that was never there.
			new (r_dest) Variant(as_variant(p_src));
		}

		void	variant_new_nil(GDExtensionUninitializedVariantPtr r_dest)
		{
			new (r_dest) Variant();
		}

		void	variant_destroy(GDExtensionVariantPtr p_self)
		{
			// Ends the value's life but does not free its memory, which belongs to the caller. The
			// memory may then be used again by a call that constructs a Variant in it.
			as_variant(p_self).~Variant();
		}

		void	variant_call(GDExtensionVariantPtr p_self, GDExtensionConstStringNamePtr p_method, const GDExtensionConstVariantPtr *p_args,
					GDExtensionInt p_argument_count, GDExtensionUninitializedVariantPtr r_return, GDExtensionCallError *r_error)
		{
			Variant				&self = as_variant(p_self);
			const StringName	&method = *static_cast<const StringName *>(p_method);
			// The ABI's array of untyped pointers is viewed as an array of Variant pointers. The
			// pointers are not copied, so the caller's array must stay valid throughout the call.
			const Variant		**arguments = reinterpret_cast<const Variant **>(const_cast<GDExtensionConstVariantPtr *>(p_args));
			CallError			error = { GDEXTENSION_CALL_OK, 0, 0 };
			Variant				result;
			// Objects resolve the method themselves, so script and extension methods can be found.
			// Other values go through the table of built-in methods, keyed by type and name, with
			// no hash to check.
			if (self.get_type() == Variant::OBJECT)
			{
				Object	*object = self.get_object();
				if (object)
					result = object->callp(method, arguments, static_cast<int>(p_argument_count), error);
				else
					error.error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
			}
			else
			{
				const auto	&methods = builtins::table().methods;
				const auto	it = methods.find({ self.get_type(), method });
				if (it == methods.end())
					error.error = GDEXTENSION_CALL_ERROR_INVALID_METHOD;
				else
					result = call_builtin(it->second, self, arguments, static_cast<int>(p_argument_count), error);
			}
			// Constructed on the error paths too, where it is nil, because the caller owns and
			// destroys r_return whatever the error says.
			new (r_return) Variant(std::move(result));
			if (r_error)
				*r_error = error;
		}

		void	variant_evaluate(GDExtensionVariantOperator p_op, GDExtensionConstVariantPtr p_a, GDExtensionConstVariantPtr p_b,
					GDExtensionUninitializedVariantPtr r_return, GDExtensionBool *r_valid)
		{
			const Variant	&a = as_variant(p_a);
			const Variant	&b = as_variant(p_b);
			// Starts as true, and the cases that don't support their operands clear it while the
			// result stays nil. This is reported through r_valid and not logged.
			bool			valid = true;
			Variant			result;
			switch (p_op)
			{
			case GDEXTENSION_VARIANT_OP_EQUAL: result = a == b; break;
			case GDEXTENSION_VARIANT_OP_NOT_EQUAL: result = a != b; break;
			// The right operand has no part in this case, though a reference to it has been formed
			// above.
			case GDEXTENSION_VARIANT_OP_NOT: result = !a.booleanize(); break;
			// And and or give a plain bool from the truth of both operands, not one of the
			// operands.
			case GDEXTENSION_VARIANT_OP_AND: result = a.booleanize() && b.booleanize(); break;
			case GDEXTENSION_VARIANT_OP_OR: result = a.booleanize() || b.booleanize(); break;
			case GDEXTENSION_VARIANT_OP_MODULE:
				// Only a String on the left can be formatted. The Variant evaluator is used, so an
				// Array on the right supplies several values.
				if (a.get_type() == Variant::STRING)
				{
					String	text;
					op_string_format_variant(a.get_if<String>(), &b, &text);
					result = text;
				}
				else
					valid = false;
				break;
			case GDEXTENSION_VARIANT_OP_ADD:
				// The order of the tests decides the result's type. 2 + 3 matches the integer case
				// and gives the integer 5, while 2 + 0.5 falls through to the next and gives the
				// float 2.5. With the mixed test first, integers would pass through double and
				// lose digits above 2^53.
				if (a.get_type() == Variant::STRING && b.get_type() == Variant::STRING)
					result = *a.get_if<String>() + *b.get_if<String>();
				else if (a.get_type() == Variant::INT && b.get_type() == Variant::INT)
					result = *a.get_if<int64_t>() + *b.get_if<int64_t>();
				else if ((a.get_type() == Variant::INT || a.get_type() == Variant::FLOAT) && (b.get_type() == Variant::INT || b.get_type() == Variant::FLOAT))
					result = a.as<double>() + b.as<double>();
				else
					valid = false;
				break;
			default:
				valid = false;
			}
			new (r_return) Variant(std::move(result));
			if (r_valid)
				*r_valid = valid;
		}

		GDExtensionInt	variant_hash(GDExtensionConstVariantPtr p_self)
		{
			// Equal hashes don't prove equal values, so a caller that uses this for look-ups still
			// has to compare.
			return as_variant(p_self).hash();
		}

		GDExtensionBool	variant_booleanize(GDExtensionConstVariantPtr p_self)
		{
			return as_variant(p_self).booleanize();
		}

		// Unlike the outputs marked uninitialized, r_ret must already be a live String, since it
		// is assigned to.
		void	variant_stringify(GDExtensionConstVariantPtr p_self, GDExtensionStringPtr r_ret)
		{
			*static_cast<String *>(r_ret) = as_variant(p_self).stringify();
		}

		GDExtensionVariantType	variant_get_type(GDExtensionConstVariantPtr p_self)
		{
			return static_cast<GDExtensionVariantType>(as_variant(p_self).get_type());
		}

		GDExtensionVariantFromTypeConstructorFunc	get_variant_from_type_constructor(GDExtensionVariantType p_type)
		{
			// Nil has no value to convert and the upper bound is not a type, so both give null.
			// The test also keeps the index inside the array.
			return p_type > GDEXTENSION_VARIANT_TYPE_NIL && p_type < GDEXTENSION_VARIANT_TYPE_VARIANT_MAX ? kPerType.from[p_type] : nullptr;
		}

		GDExtensionTypeFromVariantConstructorFunc	get_variant_to_type_constructor(GDExtensionVariantType p_type)
		{
			return p_type > GDEXTENSION_VARIANT_TYPE_NIL && p_type < GDEXTENSION_VARIANT_TYPE_VARIANT_MAX ? kPerType.to[p_type] : nullptr;
		}

		GDExtensionPtrOperatorEvaluator	variant_get_ptr_operator_evaluator(GDExtensionVariantOperator p_operator, GDExtensionVariantType p_type_a,
					GDExtensionVariantType p_type_b)
		{
			const auto	&m = operators();
			const auto	it = m.find({ p_operator, static_cast<Variant::Type>(p_type_a), static_cast<Variant::Type>(p_type_b) });
			// A missing combination is a normal answer here and is not logged, unlike in the
			// look-ups below. Operand types must match the table exactly, so an int and a float
			// pair gets no evaluator.
			return it == m.end() ? nullptr : it->second;
		}

		GDExtensionPtrBuiltInMethod	variant_get_ptr_builtin_method(GDExtensionVariantType p_type, GDExtensionConstStringNamePtr p_method, GDExtensionInt p_hash)
		{
			const StringName	&method = *static_cast<const StringName *>(p_method);
			const auto			&methods = builtins::table().methods;
			const auto			it = methods.find({ static_cast<Variant::Type>(p_type), method });
			// Hashes are compared as 32 bits, so the upper half of the 64-bit argument is ignored.
			// A known name with another hash is refused like an unknown one: the caller was built
			// for a different signature and would pass wrong arguments through the bare pointers.
			if (it == methods.end() || it->second.hash != static_cast<uint32_t>(p_hash))
			{
				STANDIN_ERROR("No built-in method '" + Variant::get_type_name(static_cast<Variant::Type>(p_type)).utf8() + "::" + method.utf8()
						+ "' with hash " + std::to_string(p_hash) + ".");
				return nullptr;
			}
			return it->second.function;
		}

		GDExtensionPtrConstructor	variant_get_ptr_constructor(GDExtensionVariantType p_type, int32_t p_constructor)
		{
			const auto	&constructors = builtins::table().constructors;
			// Constructors have no name or hash; the type and the index choose one, so the
			// numbering in the table must agree with the caller's.
			const auto	it = constructors.find({ static_cast<Variant::Type>(p_type), p_constructor });
			if (it == constructors.end())
			{
				STANDIN_ERROR("No constructor " + std::to_string(p_constructor) + " of built-in type '"
						+ Variant::get_type_name(static_cast<Variant::Type>(p_type)).utf8() + "'.");
				return nullptr;
			}
			return it->second;
		}

		GDExtensionPtrDestructor	variant_get_ptr_destructor(GDExtensionVariantType p_type)
		{
			// The range must be checked before has_destructor and the array use the number as a
			// type.
			if (p_type <= GDEXTENSION_VARIANT_TYPE_NIL || p_type >= GDEXTENSION_VARIANT_TYPE_VARIANT_MAX)
				return nullptr;
			// Types without a destructor have none, as in the engine.
			return has_destructor(static_cast<Variant::Type>(p_type)) ? kPerType.destroy[p_type] : nullptr;
		}

		GDExtensionPtrUtilityFunction	variant_get_ptr_utility_function(GDExtensionConstStringNamePtr p_function, GDExtensionInt p_hash)
		{
			const StringName	&name = *static_cast<const StringName *>(p_function);
			const auto			&utilities = builtins::table().utilities;
			const auto			it = utilities.find(name);
			// The name alone is the key, as utility functions belong to no type. The hash must
			// match as well, for the same reason as with built-in methods.
			if (it == utilities.end() || it->second.hash != static_cast<uint32_t>(p_hash))
			{
				STANDIN_ERROR("No utility function '" + name.utf8() + "' with hash " + std::to_string(p_hash) + ".");
				return nullptr;
			}
			return it->second.function;
		}
	}
}
