// String and StringName interface functions.
#include <algorithm>

#include "interface_functions.hpp"
#include "standin/error_log.hpp"
#include "standin/string_name.hpp"

namespace standin::iface
{
	namespace
	{
		// The two overloads keep constness: a const ABI pointer gives a const String, so read-only
		// entry points can't change the text by accident.
		String	&as_string(void *p) { return *static_cast<String *>(p); }
		const String	&as_string(const void *p) { return *static_cast<const String *>(p); }
	}

	void	string_new_with_latin1_chars(GDExtensionUninitializedStringPtr r_dest, const char *p_contents)
	{
		new (r_dest) String(String::from_latin1(p_contents));
	}

	void	string_new_with_utf8_chars(GDExtensionUninitializedStringPtr r_dest, const char *p_contents)
	{
		String	text;
		// The caller gives no length, so -1 is passed in place of one. The validity result is
		// dropped, as this entry point has no way to return it.
		String::from_utf8(p_contents, -1, text);
		new (r_dest) String(text);
	}

	void	string_new_with_latin1_chars_and_len(GDExtensionUninitializedStringPtr r_dest, const char *p_contents, GDExtensionInt p_size)
	{
		// A negative size is raised to 0. Passed on as it is, -1 would not mean an empty text but
		// a text of no given length.
		new (r_dest) String(String::from_latin1(p_contents, std::max<GDExtensionInt>(p_size, 0)));
	}

	GDExtensionInt	string_new_with_utf8_chars_and_len2(GDExtensionUninitializedStringPtr r_dest, const char *p_contents, GDExtensionInt p_size)
	{
		String		text;
		const bool	valid = String::from_utf8(p_contents, std::max<GDExtensionInt>(p_size, 0), text);
		// The string is constructed for invalid input too, so the caller owns a String to destroy
		// whatever code is returned.
		new (r_dest) String(text);
		return valid ? 0 : 30;	// OK, or ERR_INVALID_DATA (bad sequences became U+FFFD)
	}

	GDExtensionInt	string_to_utf8_chars(GDExtensionConstStringPtr p_self, char *r_text, GDExtensionInt p_max_write_length)
	{
		const std::string	utf8 = as_string(p_self).utf8();
		// At most p_max_write_length bytes are copied and no terminator is added. With a 10-byte
		// text and a limit of 4, four bytes are written and 10 is returned. A caller can thus pass
		// null to learn the size, then allocate and call again. The cut is by bytes and may split
		// a character.
		if (r_text && p_max_write_length > 0)
			std::copy_n(utf8.data(), std::min<size_t>(utf8.size(), static_cast<size_t>(p_max_write_length)), r_text);
		return static_cast<GDExtensionInt>(utf8.size());
	}

	char32_t	*string_operator_index(GDExtensionStringPtr p_self, GDExtensionInt p_index)
	{
		String	&s = as_string(p_self);
		// The terminator at length() may be read and written (the engine's resize-then-fill idiom).
		if (p_index < 0 || p_index > s.length())
		{
			STANDIN_ERROR("Index p_index = " + std::to_string(p_index) + " is out of bounds (length() + 1 = " + std::to_string(s.length() + 1) + ").");
			return nullptr;
		}
		// With a length of 0 the one index that gets here is 0. It is given a zero of its own, set
		// again on each call so that an earlier write can't show through. The cell is shared by
		// the empty strings of one thread, and writes to it do not reach the string.
		if (s.is_empty())
		{
			static thread_local char32_t	terminator;
			terminator = 0;
			return &terminator;
		}
		return s.ptrw() + p_index;
	}

	const char32_t	*string_operator_index_const(GDExtensionConstStringPtr p_self, GDExtensionInt p_index)
	{
		const String	&s = as_string(p_self);
		// The upper bound is inclusive: a text of length 3 accepts 0 to 3, where 3 is the
		// terminator.
		if (p_index < 0 || p_index > s.length())
		{
			STANDIN_ERROR("Index p_index = " + std::to_string(p_index) + " is out of bounds (length() + 1 = " + std::to_string(s.length() + 1) + ").");
			return nullptr;
		}
		return s.ptr() + p_index;
	}

	void	string_operator_plus_eq_string(GDExtensionStringPtr p_self, GDExtensionConstStringPtr p_b)
	{
		as_string(p_self) += as_string(p_b);
	}

	void	string_operator_plus_eq_char(GDExtensionStringPtr p_self, char32_t p_b)
	{
		as_string(p_self) += p_b;
	}

	void	string_name_new_with_latin1_chars(GDExtensionUninitializedStringNamePtr r_dest, const char *p_contents, GDExtensionBool p_is_static)
	{
		// Every name is interned for good here, static or not.
		new (r_dest) StringName(String::from_latin1(p_contents));
	}

	void	string_name_new_with_utf8_chars_and_len(GDExtensionUninitializedStringNamePtr r_dest, const char *p_contents, GDExtensionInt p_size)
	{
		String	text;
		// Malformed input is not reported here, and the name is made from whatever text the
		// conversion produced.
		String::from_utf8(p_contents, std::max<GDExtensionInt>(p_size, 0), text);
		new (r_dest) StringName(text);
	}
}
