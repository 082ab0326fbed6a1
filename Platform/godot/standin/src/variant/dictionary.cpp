// Dictionary: shared pairs in insertion order.
#include "standin/dictionary.hpp"

namespace standin
{
	// Keeps key-value pairs in one block that copies of a Dictionary share, so a change made
	// through one copy shows in the others. Lookups go through find(), a linear scan that get(),
	// operator[] and operator== build on, while writers take the block from shared_write(). Keys
	// stay unique because operator[] appends a pair just when find() has no match.
	Dictionary::Dictionary()
	{
		m_Data.shared_write();	// copies share one block from the start
	}

	int64_t	Dictionary::size() const
	{
		return static_cast<int64_t>(m_Data.read()->size());
	}

	void	Dictionary::clear()
	{
		m_Data.shared_write().clear();
	}

	const Variant	*Dictionary::find(const Variant &p_key) const
	{
		// Variant's == treats 1 and 1.0 as equal, so the type test comes first to keep them as two
		// separate keys.
		for (const auto &entry : *m_Data.read())
			if (entry.first.get_type() == p_key.get_type() && entry.first == p_key)
				return &entry.second;
		return nullptr;
	}

	bool	Dictionary::erase(const Variant &p_key)
	{
		Items	&items = m_Data.shared_write();
		for (auto it = items.begin(); it != items.end(); ++it)
			if (it->first.get_type() == p_key.get_type() && it->first == p_key)
			{
				// Erasing invalidates the iterator, so the loop must end here; unique keys mean no
				// second match is lost.
				items.erase(it);
				return true;
			}
		return false;
	}

	Variant	Dictionary::get(const Variant &p_key, const Variant &p_default) const
	{
		const Variant	*value = find(p_key);
		return value ? *value : p_default;
	}

	Variant	&Dictionary::operator[](const Variant &p_key)
	{
		// A missing key is inserted with a nil value, even when the caller just reads; get() looks
		// up without inserting.
		if (const Variant *value = find(p_key))
			return const_cast<Variant &>(*value);
		Items	&items = m_Data.shared_write();
		items.emplace_back(p_key, Variant());
		return items.back().second;
	}

	Array	Dictionary::keys() const
	{
		Array	keys;
		for (const auto &entry : *m_Data.read())
			keys.push_back(entry.first);
		return keys;
	}

	Array	Dictionary::values() const
	{
		Array	values;
		for (const auto &entry : *m_Data.read())
			values.push_back(entry.second);
		return values;
	}

	Dictionary	Dictionary::duplicate(bool p_deep) const
	{
		Dictionary	copy;
		for (const auto &entry : *m_Data.read())
		{
			// Without p_deep, nested containers stay shared with the source. Keys are never
			// duplicated.
			Variant	value = entry.second;
			if (p_deep && value.get_type() == Variant::DICTIONARY)
				value = value.get_if<Dictionary>()->duplicate(true);
			else if (p_deep && value.get_type() == Variant::ARRAY)
				value = value.get_if<Array>()->duplicate(true);
			copy[entry.first] = value;
		}
		return copy;
	}

	bool	Dictionary::operator==(const Dictionary &p_other) const
	{
		if (same(p_other))
			return true;
		// With equal sizes and unique keys, finding each of our keys in the other proves equality
		// in one direction.
		if (size() != p_other.size())
			return false;
		for (const auto &entry : *m_Data.read())
		{
			const Variant	*other = p_other.find(entry.first);
			if (!other || !(*other == entry.second))
				return false;
		}
		return true;
	}
}
