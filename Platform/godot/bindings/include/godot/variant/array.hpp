// Array: the engine's shared list of Variants (copies see the same
// elements), optionally typed.
#pragma once

#include "godot/variant/builtin_common.hpp"

namespace godot
{
	// Declares a handle whose storage, construction and destruction come from GODOT_BUILTIN_CLASS,
	// with the list operations on top. Variant and StringName are only named here, so code that
	// receives one by value, as from pop_back(), needs its full definition as well. Equality has
	// one implementation, which != negates, and append is push_back under a second name.
	class Variant;
	class StringName;

	class Array
	{
		GODOT_BUILTIN_CLASS(Array)

	public:
		// Signed 64-bit, like the positions and indices the other methods take.
		int64_t			size() const;
		bool			is_empty() const;
		void			clear();
		Error			resize(int64_t p_size);
		void			push_back(const Variant &p_value);
		void			append(const Variant &p_value) { push_back(p_value); }
		Variant			pop_back();
		Error			insert(int64_t p_position, const Variant &p_value);
		void			remove_at(int64_t p_position);
		bool			has(const Variant &p_value) const;
		int64_t			find(const Variant &p_value, int64_t p_from = 0) const;
		Array			duplicate(bool p_deep = false) const;
		bool			operator==(const Array &p_other) const;
		bool			operator!=(const Array &p_other) const { return !(*this == p_other); }

		// Unchecked, as the engine's: use size() first.
		Variant			&operator[](int64_t p_index);
		const Variant	&operator[](int64_t p_index) const;

		void			set_typed(GDExtensionVariantType p_type, const StringName &p_class_name, const Variant &p_script);
		bool			is_typed() const;
		int64_t			get_typed_builtin() const;
		StringName		get_typed_class_name() const;
	};
}
