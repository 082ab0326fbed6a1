// Array: a shared element list, optionally typed.
#include "standin/array.hpp"

#include "standin/class_db.hpp"
#include "standin/dictionary.hpp"
#include "standin/error_log.hpp"

namespace standin
{
	Array::Array()
	{
		m_Data.shared_write();	// copies share one block from the start
	}

	int64_t	Array::size() const
	{
		// The block made in the constructor lets the readers here use read() without a null test.
		return static_cast<int64_t>(m_Data.read()->items.size());
	}

	void	Array::clear()
	{
		m_Data.shared_write().items.clear();
	}

	// Returns 0 on success and a non-zero code for a negative size, leaving the array as it was.
	int64_t	Array::resize(int64_t p_size)
	{
		if (p_size < 0)
			return 31;
		Data	&d = m_Data.shared_write();
		// Typed arrays grow with their type's default, as the engine does.
		const Variant	filler = d.type == Variant::NIL || d.type == Variant::OBJECT ? Variant() : Variant::default_of(d.type);
		d.items.resize(static_cast<size_t>(p_size), filler);
		return 0;
	}

	// The type gate for push_back and insert. An untyped array takes anything and a built-in type
	// must match exactly, so an INT does not enter a FLOAT array. An object array takes nil, null
	// objects and, if a class is set, objects for which is_class() holds.
	bool	Array::accepts(const Variant &p_value) const
	{
		const Data	&d = *m_Data.read();
		if (d.type == Variant::NIL)
			return true;
		if (d.type != Variant::OBJECT)
			return p_value.get_type() == d.type;
		if (p_value.get_type() == Variant::NIL)
			return true;
		if (p_value.get_type() != Variant::OBJECT)
			return false;
		const Object	*object = p_value.get_object();
		return !object || d.class_name.is_empty() || object->is_class(d.class_name);
	}

	bool	Array::push_back(const Variant &p_value)
	{
		if (!accepts(p_value))
		{
			// The message names the object's class if there is an object, otherwise the Variant
			// type.
			const Object	*object = p_value.get_object();
			const std::string	given = object ? object->get_class_name().utf8() : Variant::get_type_name(p_value.get_type()).utf8();
			const std::string	wanted = get_typed_class_name().is_empty() ? Variant::get_type_name(get_typed_builtin()).utf8() : get_typed_class_name().utf8();
			STANDIN_ERROR("Attempted to push_back a variable of type '" + given + "' into a TypedArray of type '" + wanted + "'.");
			return false;
		}
		m_Data.shared_write().items.push_back(p_value);
		return true;
	}

	// Gives nil for an empty array, which looks the same as a stored nil; check size() where that
	// matters.
	Variant	Array::pop_back()
	{
		Data	&d = m_Data.shared_write();
		if (d.items.empty())
			return Variant();
		Variant	last = std::move(d.items.back());
		d.items.pop_back();
		return last;
	}

	// Negative positions count from the end: -1 in an array of 3 becomes 2, before the last
	// element. A position equal to the size appends. The range and the type are checked before
	// anything changes.
	int64_t	Array::insert(int64_t p_position, const Variant &p_value)
	{
		Data	&d = m_Data.shared_write();
		if (p_position < 0)
			p_position += size();
		if (p_position < 0 || p_position > size())
			return 31;
		if (!accepts(p_value))
			return 31;
		d.items.insert(d.items.begin() + p_position, p_value);
		return 0;
	}

	void	Array::remove_at(int64_t p_position)
	{
		Data	&d = m_Data.shared_write();
		if (p_position < 0)
			p_position += size();
		// Unlike insert, the size itself is refused, since there is no element there. The message
		// shows the position after adjustment: -5 in an array of 3 is reported as -2.
		if (p_position < 0 || p_position >= size())
		{
			STANDIN_ERROR("Index p_index = " + std::to_string(p_position) + " is out of bounds (size() = " + std::to_string(size()) + ").");
			return;
		}
		d.items.erase(d.items.begin() + p_position);
	}

	// A negative start means 0, and a start past the end gives -1.
	int64_t	Array::find(const Variant &p_value, int64_t p_from) const
	{
		const auto	&items = m_Data.read()->items;
		for (int64_t i = p_from < 0 ? 0 : p_from; i < static_cast<int64_t>(items.size()); ++i)
			if (items[static_cast<size_t>(i)] == p_value)
				return i;
		return -1;
	}

	// Builds a new block with the same element type and class, so the copy refuses the same
	// values. Deep copying goes down through nested arrays and dictionaries; all other elements,
	// objects included, are copied as they are.
	Array	Array::duplicate(bool p_deep) const
	{
		Array		copy;
		Data		&d = copy.m_Data.shared_write();
		const Data	&mine = *m_Data.read();
		d.type = mine.type;
		d.class_name = mine.class_name;
		for (const Variant &item : mine.items)
		{
			if (p_deep && item.get_type() == Variant::ARRAY)
				d.items.emplace_back(item.get_if<Array>()->duplicate(true));
			else if (p_deep && item.get_type() == Variant::DICTIONARY)
				d.items.emplace_back(item.as<Dictionary>().duplicate(true));
			else
				d.items.push_back(item);
		}
		return copy;
	}

	// The pointer leads into the element vector and is valid only until elements are added or
	// removed. Writing through it skips accepts(), so the caller must keep to the array's type.
	Variant	*Array::at(int64_t p_index)
	{
		Data	&d = m_Data.shared_write();
		if (p_index < 0 || p_index >= static_cast<int64_t>(d.items.size()))
			return nullptr;
		return &d.items[static_cast<size_t>(p_index)];
	}

	const Variant	*Array::at(int64_t p_index) const
	{
		const Data	&d = *m_Data.read();
		if (p_index < 0 || p_index >= static_cast<int64_t>(d.items.size()))
			return nullptr;
		return &d.items[static_cast<size_t>(p_index)];
	}

	bool	Array::set_typed(Variant::Type p_type, const StringName &p_class_name)
	{
		Data	&d = m_Data.shared_write();
		// Elements already present were never checked against a type, so the array must be empty;
		// a type once set cannot be changed.
		if (!d.items.empty() || d.type != Variant::NIL)
		{
			STANDIN_ERROR("Type can only be set once, on an empty array.");
			return false;
		}
		// A class name makes sense only for OBJECT. OBJECT without one accepts objects of every
		// class.
		if (p_type >= Variant::VARIANT_MAX || (p_type != Variant::OBJECT && !p_class_name.is_empty()))
		{
			STANDIN_ERROR("Invalid array type.");
			return false;
		}
		if (p_type == Variant::OBJECT && !p_class_name.is_empty() && !ClassDB::class_exists(p_class_name))
		{
			STANDIN_ERROR("Class '" + p_class_name.utf8() + "' of a typed array does not exist.");
			return false;
		}
		// Set only after all checks, so a refused call leaves the array untyped.
		d.type = p_type;
		d.class_name = p_class_name;
		return true;
	}

	bool	Array::is_typed() const
	{
		return m_Data.read()->type != Variant::NIL;
	}

	Variant::Type	Array::get_typed_builtin() const
	{
		return m_Data.read()->type;
	}

	StringName	Array::get_typed_class_name() const
	{
		return m_Data.read()->class_name;
	}

	bool	Array::operator==(const Array &p_other) const
	{
		// Compares elements in order after the quick test for a shared block. The declared types
		// are not compared, so a typed and an untyped array with equal elements are equal.
		return same(p_other) || m_Data.read()->items == p_other.m_Data.read()->items;
	}
}
