// The engine's String as the stand-in keeps it: UTF-32, copy on write, one
// pointer wide. The bindings reach it only through the interface functions
// and the built-in methods of the method table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "godot/api.hpp"
#include "standin/shared.hpp"

namespace standin
{
	class Array;

	class String
	{
	public:
		String() = default;
		// From UTF-8; invalid sequences become U+FFFD.
		String(const char *p_utf8);
		String(std::string_view p_utf8);
		String(std::u32string p_text);

		static String	from_latin1(const char *p_text, int64_t p_length = -1);
		// From UTF-8. Answers false when the bytes were not valid UTF-8 (each
		// bad sequence is U+FFFD in the result).
		static bool		from_utf8(const char *p_text, int64_t p_length, String &r_result);

		int64_t			length() const { return static_cast<int64_t>(text().size()); }
		bool			is_empty() const { return text().empty(); }
		char32_t		operator[](int64_t p_index) const { return text()[static_cast<size_t>(p_index)]; }
		// The characters, null terminated.
		const char32_t	*ptr() const;
		// The characters, this string's own copy, null terminated.
		char32_t		*ptrw();
		const std::u32string &text() const;

		std::string		utf8() const;
		bool			operator==(const String &p_other) const;
		bool			operator!=(const String &p_other) const { return !(*this == p_other); }
		bool			operator<(const String &p_other) const { return text() < p_other.text(); }
		String			operator+(const String &p_other) const;
		String			&operator+=(const String &p_other);
		String			&operator+=(char32_t p_char);
		uint32_t		hash() const;

		bool			begins_with(const String &p_text) const;
		bool			ends_with(const String &p_text) const;
		bool			contains(const String &p_text) const { return find(p_text) >= 0; }
		int64_t			find(const String &p_text, int64_t p_from = 0) const;
		int64_t			rfind(const String &p_text) const;
		String			substr(int64_t p_from, int64_t p_length = -1) const;
		String			replace(const String &p_what, const String &p_with) const;
		std::vector<String> split(const String &p_delimiter, bool p_allow_empty = true, int64_t p_maxsplit = 0) const;
		String			to_lower() const;
		String			to_upper() const;

		// Paths, as the engine's String treats them ("res://" and "/" are roots).
		String			path_join(const String &p_file) const;
		String			simplify_path() const;
		String			get_extension() const;
		String			get_basename() const;
		String			get_file() const;
		String			get_base_dir() const;

		static String	num(double p_number, int64_t p_decimals = -1);
		static String	num_int64(int64_t p_number, int64_t p_base = 10, bool p_capitalize_hex = false);

		// The "%" operator: printf-like placeholders (%s %c %d %o %x %X %f %v
		// %%, flags + - 0, width and precision, * for either) filled from the
		// array. A bad format or argument count answers false with the
		// engine's message in r_error.
		bool			format(const Array &p_values, String &r_result, String &r_error) const;

	private:
		Shared<std::u32string>	m_Text;
	};

	static_assert(sizeof(String) == godot::api::String::kSize);
}
