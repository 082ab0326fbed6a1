// Dictionary: the engine's shared, insertion-ordered map of Variants.
#pragma once

#include "godot/variant/builtin_common.hpp"

namespace godot
{
	class Variant;
	class Array;

	class Dictionary
	{
		GODOT_BUILTIN_CLASS(Dictionary)

	public:
		int64_t			size() const;
		bool			is_empty() const;
		void			clear();
		bool			has(const Variant &p_key) const;
		bool			erase(const Variant &p_key);
		Variant			get(const Variant &p_key, const Variant &p_default) const;
		Array			keys() const;
		Array			values() const;
		Dictionary		duplicate(bool p_deep = false) const;
		bool			operator==(const Dictionary &p_other) const;
		bool			operator!=(const Dictionary &p_other) const { return !(*this == p_other); }

		// The value under the key, inserted as nil when missing.
		Variant			&operator[](const Variant &p_key);
		// The value under the key; a missing one reads as nil.
		const Variant	&operator[](const Variant &p_key) const;
	};
}
