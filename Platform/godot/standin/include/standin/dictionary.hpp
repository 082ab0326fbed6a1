// Dictionary: shared, keyed by Variant, iterated in insertion order. Values
// keep their address while they are in it (the interface hands out pointers
// to them).
#pragma once

#include <list>
#include <utility>

#include "standin/array.hpp"

namespace standin
{
	class Dictionary
	{
	public:
		Dictionary();
		// Copies share the entries; there is no move (a Dictionary always has its block).
		Dictionary(const Dictionary &) = default;
		Dictionary	&operator=(const Dictionary &) = default;

		int64_t			size() const;
		bool			is_empty() const { return size() == 0; }
		void			clear();
		bool			has(const Variant &p_key) const { return find(p_key) != nullptr; }
		bool			erase(const Variant &p_key);
		Variant			get(const Variant &p_key, const Variant &p_default = Variant()) const;
		// The value under the key, inserted as nil when missing.
		Variant			&operator[](const Variant &p_key);
		const Variant	*find(const Variant &p_key) const;
		Array			keys() const;
		Array			values() const;
		Dictionary		duplicate(bool p_deep = false) const;

		bool			operator==(const Dictionary &p_other) const;
		bool			same(const Dictionary &p_other) const { return m_Data.same(p_other.m_Data); }

	private:
		using Items = std::list<std::pair<Variant, Variant>>;
		Shared<Items>	m_Data;
	};

	static_assert(sizeof(Dictionary) == godot::api::Dictionary::kSize);
}
