// Array: a shared list of Variants (copies of an Array see the same
// elements, as in the engine), optionally typed: set_typed() restricts it to
// one variant type and, for objects, one class and those derived from it.
#pragma once

#include "standin/variant.hpp"

namespace standin
{
	class Array
	{
	public:
		Array();
		// Copies share the elements; there is no move (an Array always has its block).
		Array(const Array &) = default;
		Array	&operator=(const Array &) = default;

		int64_t			size() const;
		bool			is_empty() const { return size() == 0; }
		void			clear();
		// OK (0), or ERR_INVALID_PARAMETER (31) for a negative size.
		int64_t			resize(int64_t p_size);
		// False, with an error, when a typed array refuses the value.
		bool			push_back(const Variant &p_value);
		Variant			pop_back();
		int64_t			insert(int64_t p_position, const Variant &p_value);
		void			remove_at(int64_t p_position);
		bool			has(const Variant &p_value) const { return find(p_value) >= 0; }
		int64_t			find(const Variant &p_value, int64_t p_from = 0) const;
		Array			duplicate(bool p_deep = false) const;

		// Null outside 0..size-1.
		Variant			*at(int64_t p_index);
		const Variant	*at(int64_t p_index) const;
		const Variant	&operator[](int64_t p_index) const { return *at(p_index); }

		// Makes an empty, untyped array typed; false (with an error) otherwise.
		bool			set_typed(Variant::Type p_type, const StringName &p_class_name);
		bool			is_typed() const;
		Variant::Type	get_typed_builtin() const;
		StringName		get_typed_class_name() const;
		// Whether a typed array takes this value (an untyped one takes all).
		bool			accepts(const Variant &p_value) const;

		bool			operator==(const Array &p_other) const;
		bool			same(const Array &p_other) const { return m_Data.same(p_other.m_Data); }

	private:
		struct Data
		{
			std::vector<Variant>	items;
			Variant::Type			type = Variant::NIL;
			StringName				class_name;
		};
		Shared<Data>	m_Data;
	};

	static_assert(sizeof(Array) == godot::api::Array::kSize);
}
