// Reaching the engine's built-in types: their constructors, destructors,
// methods, operators and the utility functions, each looked up by its row of
// the method table on first use and kept. These need none of the bindings'
// types, so every built-in wrapper can use them.
#pragma once

#include <atomic>

#include "godot/api.hpp"
#include "godot/core/interface.hpp"

namespace godot::internal
{
	// A StringName made and released around a look-up.
	class TempName
	{
	public:
		explicit TempName(const char *p_name);
		~TempName();
		TempName(const TempName &) = delete;
		TempName	&operator=(const TempName &) = delete;
		GDExtensionConstStringNamePtr	ptr() const { return m_Bytes; }

	private:
		alignas(8) uint8_t	m_Bytes[api::StringName::kSize] = {};
	};

	// A look-up kept after its first answer (a null answer is asked again,
	// so that a refused row keeps reporting). Threads may race to fill it:
	// they store the same value.
	template <class T, class F>
	T	cached(std::atomic<T> &r_cache, F p_lookup)
	{
		T	value = r_cache.load(std::memory_order_acquire);
		if (!value)
		{
			value = p_lookup();
			r_cache.store(value, std::memory_order_release);
		}
		return value;
	}

	// Null for a type without a destructor (the engine has none for plain values).
	GDExtensionPtrDestructor			builtin_destructor(GDExtensionVariantType p_type);
	GDExtensionVariantFromTypeConstructorFunc	variant_from_type(GDExtensionVariantType p_type);
	GDExtensionTypeFromVariantConstructorFunc	variant_to_type(GDExtensionVariantType p_type);

	template <class Row>
	GDExtensionPtrConstructor	builtin_constructor()
	{
		static std::atomic<GDExtensionPtrConstructor>	cache{ nullptr };
		return cached(cache, [] { return gdextension.variant_get_ptr_constructor(Row::kType, Row::kIndex); });
	}

	template <class Row>
	GDExtensionPtrBuiltInMethod	builtin_method()
	{
		static std::atomic<GDExtensionPtrBuiltInMethod>	cache{ nullptr };
		return cached(cache, [] { return gdextension.variant_get_ptr_builtin_method(Row::kType, TempName(Row::kName).ptr(), Row::kHash); });
	}

	template <class Row>
	GDExtensionPtrUtilityFunction	utility_function()
	{
		static std::atomic<GDExtensionPtrUtilityFunction>	cache{ nullptr };
		return cached(cache, [] { return gdextension.variant_get_ptr_utility_function(TempName(Row::kName).ptr(), Row::kHash); });
	}

	template <GDExtensionVariantOperator kOperator, GDExtensionVariantType kLeft, GDExtensionVariantType kRight>
	GDExtensionPtrOperatorEvaluator	operator_evaluator()
	{
		static std::atomic<GDExtensionPtrOperatorEvaluator>	cache{ nullptr };
		return cached(cache, [] { return gdextension.variant_get_ptr_operator_evaluator(kOperator, kLeft, kRight); });
	}

	// A comparison of two built-ins by the engine's operator; false without one.
	template <GDExtensionVariantOperator kOperator, GDExtensionVariantType kLeft, GDExtensionVariantType kRight>
	bool	compare(const void *p_left, const void *p_right)
	{
		bool	result = false;
		if (const GDExtensionPtrOperatorEvaluator evaluate = operator_evaluator<kOperator, kLeft, kRight>())
			evaluate(p_left, p_right, &result);
		return result;
	}

	// Constructs p_base with a built-in constructor; without one (the engine
	// refused the row) the bytes are zeroed, which every built-in reads as empty.
	template <class Row, size_t kSize>
	void	construct(uint8_t (&p_base)[kSize], std::initializer_list<GDExtensionConstTypePtr> p_arguments = {})
	{
		if (const GDExtensionPtrConstructor constructor = builtin_constructor<Row>())
			constructor(p_base, p_arguments.begin());
		else
			for (uint8_t &b : p_base)
				b = 0;
	}

	template <size_t kSize>
	void	destruct(GDExtensionVariantType p_type, uint8_t (&p_base)[kSize])
	{
		if (const GDExtensionPtrDestructor destructor = builtin_destructor(p_type))
			destructor(p_base);
	}
}
