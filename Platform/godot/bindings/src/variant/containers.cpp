// Array and Dictionary.
#include "godot/core/engine_call.hpp"
#include "godot/variant/variant.hpp"

namespace godot
{
	using internal::builtin_call;

	// Wraps the engine's two general containers, whose contents stay on the engine side while
	// m_Opaque holds only the handle. Calls to built-in methods pass m_Opaque as the base to
	// builtin_call, with the api row and return type fixed as template arguments. Equality goes
	// through compare, and indexing goes straight to the interface functions, which return
	// pointers to the stored elements rather than copies.
	GODOT_BUILTIN_CLASS_IMPL(Array)

	int64_t	Array::size() const { return builtin_call<api::Array::size, int64_t>(m_Opaque); }
	bool	Array::is_empty() const { return builtin_call<api::Array::is_empty, bool>(m_Opaque); }
	void	Array::clear() { builtin_call<api::Array::clear>(m_Opaque); }
	// The error code crosses the engine boundary as a 64-bit integer, so it is fetched as int64_t
	// and cast to the enum afterwards.
	Error	Array::resize(int64_t p_size) { return static_cast<Error>(builtin_call<api::Array::resize, int64_t>(m_Opaque, p_size)); }
	void	Array::push_back(const Variant &p_value) { builtin_call<api::Array::push_back>(m_Opaque, p_value); }
	Variant	Array::pop_back() { return builtin_call<api::Array::pop_back, Variant>(m_Opaque); }
	Error	Array::insert(int64_t p_position, const Variant &p_value) { return static_cast<Error>(builtin_call<api::Array::insert, int64_t>(m_Opaque, p_position, p_value)); }
	void	Array::remove_at(int64_t p_position) { builtin_call<api::Array::remove_at>(m_Opaque, p_position); }
	bool	Array::has(const Variant &p_value) const { return builtin_call<api::Array::has, bool>(m_Opaque, p_value); }
	int64_t	Array::find(const Variant &p_value, int64_t p_from) const { return builtin_call<api::Array::find, int64_t>(m_Opaque, p_value, p_from); }
	// With p_deep false, nested arrays and dictionaries stay shared with the original.
	Array	Array::duplicate(bool p_deep) const { return builtin_call<api::Array::duplicate, Array>(m_Opaque, p_deep); }
	bool	Array::is_typed() const { return builtin_call<api::Array::is_typed, bool>(m_Opaque); }
	int64_t	Array::get_typed_builtin() const { return builtin_call<api::Array::get_typed_builtin, int64_t>(m_Opaque); }
	StringName	Array::get_typed_class_name() const { return builtin_call<api::Array::get_typed_class_name, StringName>(m_Opaque); }

	bool	Array::operator==(const Array &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_EQUAL, GDEXTENSION_VARIANT_TYPE_ARRAY, GDEXTENSION_VARIANT_TYPE_ARRAY>(m_Opaque, p_other.m_Opaque);
	}

	Variant	&Array::operator[](int64_t p_index)
	{
		// The reference points into the engine's storage, so a later resize, insert or clear can
		// leave it dangling. The pointer is dereferenced as it comes, so p_index must lie from 0
		// to size() - 1.
		return *static_cast<Variant *>(internal::gdextension.array_operator_index(m_Opaque, p_index));
	}

	const Variant	&Array::operator[](int64_t p_index) const
	{
		return *static_cast<const Variant *>(internal::gdextension.array_operator_index_const(m_Opaque, p_index));
	}

	void	Array::set_typed(GDExtensionVariantType p_type, const StringName &p_class_name, const Variant &p_script)
	{
		// The engine accepts a type only while the array is empty, so set it before adding
		// elements.
		internal::gdextension.array_set_typed(m_Opaque, p_type, p_class_name._native_ptr(), p_script._native_ptr());
	}

	GODOT_BUILTIN_CLASS_IMPL(Dictionary)

	int64_t	Dictionary::size() const { return builtin_call<api::Dictionary::size, int64_t>(m_Opaque); }
	bool	Dictionary::is_empty() const { return builtin_call<api::Dictionary::is_empty, bool>(m_Opaque); }
	void	Dictionary::clear() { builtin_call<api::Dictionary::clear>(m_Opaque); }
	bool	Dictionary::has(const Variant &p_key) const { return builtin_call<api::Dictionary::has, bool>(m_Opaque, p_key); }
	bool	Dictionary::erase(const Variant &p_key) { return builtin_call<api::Dictionary::erase, bool>(m_Opaque, p_key); }
	// A missing key yields p_default and is not added, unlike with the non-const operator[].
	Variant	Dictionary::get(const Variant &p_key, const Variant &p_default) const { return builtin_call<api::Dictionary::get, Variant>(m_Opaque, p_key, p_default); }
	Array	Dictionary::keys() const { return builtin_call<api::Dictionary::keys, Array>(m_Opaque); }
	Array	Dictionary::values() const { return builtin_call<api::Dictionary::values, Array>(m_Opaque); }
	Dictionary	Dictionary::duplicate(bool p_deep) const { return builtin_call<api::Dictionary::duplicate, Dictionary>(m_Opaque, p_deep); }

	bool	Dictionary::operator==(const Dictionary &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_EQUAL, GDEXTENSION_VARIANT_TYPE_DICTIONARY, GDEXTENSION_VARIANT_TYPE_DICTIONARY>(m_Opaque, p_other.m_Opaque);
	}

	Variant	&Dictionary::operator[](const Variant &p_key)
	{
		// The engine's mutable lookup inserts a missing key with a nil value, so even a read
		// through this overload can grow the dictionary. Use has() or get() to probe for a key.
		return *static_cast<Variant *>(internal::gdextension.dictionary_operator_index(m_Opaque, p_key._native_ptr()));
	}

	const Variant	&Dictionary::operator[](const Variant &p_key) const
	{
		// The const lookup does not insert, so p_key must already be present.
		return *static_cast<const Variant *>(internal::gdextension.dictionary_operator_index_const(m_Opaque, p_key._native_ptr()));
	}
}
