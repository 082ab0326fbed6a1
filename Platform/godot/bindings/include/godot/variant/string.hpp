// String: the engine's text, UTF-32 on the engine side and opaque here.
// From a C string it takes one character per byte (Latin-1), as the engine
// does; String::utf8(text) decodes UTF-8, and utf8() encodes.
#pragma once

#include "godot/variant/builtin_common.hpp"
#include "godot/variant/char_string.hpp"

namespace godot
{
	class StringName;
	class NodePath;
	class Array;
	class Variant;
	class PackedStringArray;

	class String
	{
		GODOT_BUILTIN_CLASS(String)

	public:
		String(const char *p_latin1);
		String(const char32_t *p_text);
		String(const StringName &p_name);
		String(const NodePath &p_path);

		static String	utf8(const char *p_utf8, int64_t p_length = -1);
		static String	num(double p_number, int64_t p_decimals = -1);
		static String	num_int64(int64_t p_number, int64_t p_base = 10, bool p_capitalize_hex = false);

		CharString		utf8() const;
		int64_t			length() const;
		bool			is_empty() const;
		char32_t		operator[](int64_t p_index) const;
		// The characters, null terminated, valid until this String changes.
		const char32_t	*ptr() const;

		bool			begins_with(const String &p_text) const;
		bool			ends_with(const String &p_text) const;
		bool			contains(const String &p_what) const;
		int64_t			find(const String &p_what, int64_t p_from = 0) const;
		String			substr(int64_t p_from, int64_t p_length = -1) const;
		String			replace(const String &p_what, const String &p_with) const;
		PackedStringArray	split(const String &p_delimiter, bool p_allow_empty = true, int64_t p_maxsplit = 0) const;
		String			to_lower() const;
		String			to_upper() const;
		String			path_join(const String &p_file) const;
		String			simplify_path() const;
		String			get_extension() const;
		String			get_basename() const;
		String			get_file() const;
		String			get_base_dir() const;
		uint32_t		hash() const;

		bool			operator==(const String &p_other) const;
		bool			operator!=(const String &p_other) const { return !(*this == p_other); }
		bool			operator==(const char *p_latin1) const { return *this == String(p_latin1); }
		bool			operator!=(const char *p_latin1) const { return !(*this == p_latin1); }
		bool			operator<(const String &p_other) const;
		String			operator+(const String &p_other) const;
		String			&operator+=(const String &p_other);
		String			&operator+=(char32_t p_char);
		String			&operator+=(const char *p_latin1) { return *this += String(p_latin1); }
		// The engine's "%" format: placeholders filled from the array (or the one value).
		String			operator%(const Array &p_values) const;
		String			operator%(const Variant &p_value) const;
	};

	String	operator+(const char *p_left, const String &p_right);

	// The format of String::operator% with the arguments as an Array.
	template <class... A>
	String	vformat(const String &p_format, const A &...p_arguments);
}
