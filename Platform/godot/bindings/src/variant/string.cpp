// String, through the engine's string functions and built-in methods.
#include "godot/variant/string.hpp"

#include "godot/core/engine_call.hpp"
#include "godot/variant/variant.hpp"

namespace godot
{
	namespace api_row = api::String;
	using internal::builtin_call;

	// Wraps the engine's string, whose characters are UTF-32 and stay in engine memory behind
	// m_Opaque. Constructors fill that raw storage through an interface function or an engine
	// constructor, and the text methods then pass it as the base of a built-in call. Conversion to
	// UTF-8 leaves the engine entirely and gives a CharString that owns its bytes. Comparison and
	// formatting look up the engine's operator for a fixed pair of operand types.
	GODOT_BUILTIN_CLASS_IMPL(String)

	String::String(const char *p_latin1)
	{
		// Null is read as empty text, so m_Opaque still ends up holding a constructed string for
		// the destructor.
		internal::gdextension.string_new_with_latin1_chars(m_Opaque, p_latin1 ? p_latin1 : "");
	}

	// Delegating to String() comes first because += needs a live string to append to. A null
	// p_text leaves it empty.
	String::String(const char32_t *p_text) : String()
	{
		for (; p_text && *p_text; ++p_text)
			*this += *p_text;
	}

	String::String(const StringName &p_name)
	{
		internal::construct<api_row::ctor_from_string_name>(m_Opaque, { p_name._native_ptr() });
	}

	String::String(const NodePath &p_path)
	{
		internal::construct<api_row::ctor_from_node_path>(m_Opaque, { p_path._native_ptr() });
	}

	String	String::utf8(const char *p_utf8, int64_t p_length)
	{
		// The engine constructs the string in this raw storage, so a default-constructed one would
		// be overwritten without being destroyed.
		String	result(internal::kUninitialized);
		// Null becomes empty text, so the call below still has something to construct result from.
		if (!p_utf8)
			p_utf8 = "";
		// A negative length means the text runs to its zero terminator; otherwise p_length counts
		// bytes, not characters.
		if (p_length < 0)
			internal::gdextension.string_new_with_utf8_chars(result.m_Opaque, p_utf8);
		else
			internal::gdextension.string_new_with_utf8_chars_and_len2(result.m_Opaque, p_utf8, p_length);
		return result;
	}

	String	String::num(double p_number, int64_t p_decimals)
	{
		// A static engine method has no instance, hence the null base.
		return internal::builtin_call<api_row::num, String>(nullptr, p_number, p_decimals);
	}

	String	String::num_int64(int64_t p_number, int64_t p_base, bool p_capitalize_hex)
	{
		// For example, 255 in base 16 gives "ff", or "FF" with p_capitalize_hex set.
		return internal::builtin_call<api_row::num_int64, String>(nullptr, p_number, p_base, p_capitalize_hex);
	}

	CharString	String::utf8() const
	{
		// Called without a buffer, the engine only reports the bytes needed. For "é" that is 2,
		// although length() is 1.
		const GDExtensionInt	length = internal::gdextension.string_to_utf8_chars(m_Opaque, nullptr, 0);
		if (length <= 0)
			return CharString();
		char	*bytes = static_cast<char *>(Memory::alloc_static(static_cast<size_t>(length)));
		internal::gdextension.string_to_utf8_chars(m_Opaque, bytes, length);
		// CharString makes its own copy and adds the terminator that the engine does not write, so
		// the scratch block can be freed before returning.
		CharString	result(bytes, length);
		Memory::free_static(bytes);
		return result;
	}

	int64_t	String::length() const { return builtin_call<api_row::length, int64_t>(m_Opaque); }
	bool	String::is_empty() const { return builtin_call<api_row::is_empty, bool>(m_Opaque); }

	char32_t	String::operator[](int64_t p_index) const
	{
		// An index for which the engine returns null reads as 0.
		const char32_t	*c = internal::gdextension.string_operator_index_const(m_Opaque, p_index);
		return c ? *c : 0;
	}

	const char32_t	*String::ptr() const
	{
		// The pointer is borrowed from the string's buffer and holds only until the string is
		// changed or destroyed.
		return internal::gdextension.string_operator_index_const(m_Opaque, 0);
	}

	bool	String::begins_with(const String &p_text) const { return builtin_call<api_row::begins_with, bool>(m_Opaque, p_text); }
	bool	String::ends_with(const String &p_text) const { return builtin_call<api_row::ends_with, bool>(m_Opaque, p_text); }
	bool	String::contains(const String &p_what) const { return builtin_call<api_row::contains, bool>(m_Opaque, p_what); }
	int64_t	String::find(const String &p_what, int64_t p_from) const { return builtin_call<api_row::find, int64_t>(m_Opaque, p_what, p_from); }
	String	String::substr(int64_t p_from, int64_t p_length) const { return builtin_call<api_row::substr, String>(m_Opaque, p_from, p_length); }
	String	String::replace(const String &p_what, const String &p_with) const { return builtin_call<api_row::replace, String>(m_Opaque, p_what, p_with); }
	PackedStringArray	String::split(const String &p_delimiter, bool p_allow_empty, int64_t p_maxsplit) const
	{
		return builtin_call<api_row::split, PackedStringArray>(m_Opaque, p_delimiter, p_allow_empty, p_maxsplit);
	}
	String	String::to_lower() const { return builtin_call<api_row::to_lower, String>(m_Opaque); }
	String	String::to_upper() const { return builtin_call<api_row::to_upper, String>(m_Opaque); }
	String	String::path_join(const String &p_file) const { return builtin_call<api_row::path_join, String>(m_Opaque, p_file); }
	String	String::simplify_path() const { return builtin_call<api_row::simplify_path, String>(m_Opaque); }
	String	String::get_extension() const { return builtin_call<api_row::get_extension, String>(m_Opaque); }
	String	String::get_basename() const { return builtin_call<api_row::get_basename, String>(m_Opaque); }
	String	String::get_file() const { return builtin_call<api_row::get_file, String>(m_Opaque); }
	String	String::get_base_dir() const { return builtin_call<api_row::get_base_dir, String>(m_Opaque); }
	// The engine returns its 32-bit hash widened to 64 bits, so the cast loses nothing.
	uint32_t	String::hash() const { return static_cast<uint32_t>(builtin_call<api_row::hash, int64_t>(m_Opaque)); }

	bool	String::operator==(const String &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_EQUAL, GDEXTENSION_VARIANT_TYPE_STRING, GDEXTENSION_VARIANT_TYPE_STRING>(m_Opaque, p_other.m_Opaque);
	}

	bool	String::operator<(const String &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_LESS, GDEXTENSION_VARIANT_TYPE_STRING, GDEXTENSION_VARIANT_TYPE_STRING>(m_Opaque, p_other.m_Opaque);
	}

	String	String::operator+(const String &p_other) const
	{
		String	result(*this);
		result += p_other;
		return result;
	}

	String	&String::operator+=(const String &p_other)
	{
		internal::gdextension.string_operator_plus_eq_string(m_Opaque, p_other.m_Opaque);
		return *this;
	}

	String	&String::operator+=(char32_t p_char)
	{
		internal::gdextension.string_operator_plus_eq_char(m_Opaque, p_char);
		return *this;
	}

	String	String::operator%(const Array &p_values) const
	{
		// The evaluator assigns to a live String, so result must be constructed first. It also
		// serves as the empty answer when no evaluator is found. The array's elements fill the
		// placeholders in order: "%s: %d" with ["hp", 5] gives "hp: 5".
		String	result;
		if (auto evaluate = internal::operator_evaluator<GDEXTENSION_VARIANT_OP_MODULE, GDEXTENSION_VARIANT_TYPE_STRING, GDEXTENSION_VARIANT_TYPE_ARRAY>())
			evaluate(m_Opaque, p_values._native_ptr(), result.m_Opaque);
		return result;
	}

	String	String::operator%(const Variant &p_value) const
	{
		String	result;
		if (auto evaluate = internal::operator_evaluator<GDEXTENSION_VARIANT_OP_MODULE, GDEXTENSION_VARIANT_TYPE_STRING, GDEXTENSION_VARIANT_TYPE_NIL>())
			evaluate(m_Opaque, p_value._native_ptr(), result.m_Opaque);
		return result;
	}

	String	operator+(const char *p_left, const String &p_right)
	{
		return String(p_left) + p_right;
	}
}
