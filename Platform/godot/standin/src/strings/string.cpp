// String: storage, UTF-8, comparisons and the text operations.
#include "standin/string.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace standin
{
	namespace
	{
		const std::u32string	kEmpty;

		// Writes one code point as one to four bytes, the lead byte carrying the length marker and
		// each following byte six bits. U+20AC becomes E2 82 AC.
		void	append_utf8(std::string &out, char32_t c)
		{
			if (c < 0x80)
				out += static_cast<char>(c);
			else if (c < 0x800)
			{
				out += static_cast<char>(0xC0 | (c >> 6));
				out += static_cast<char>(0x80 | (c & 0x3F));
			}
			else if (c < 0x10000)
			{
				out += static_cast<char>(0xE0 | (c >> 12));
				out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
				out += static_cast<char>(0x80 | (c & 0x3F));
			}
			else
			{
				out += static_cast<char>(0xF0 | (c >> 18));
				out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
				out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
				out += static_cast<char>(0x80 | (c & 0x3F));
			}
		}

		// Decodes, never reading past the end; each bad sequence is one U+FFFD.
		bool	decode_utf8(const unsigned char *p, size_t n, std::u32string &out)
		{
			// One bad sequence clears this for good, but decoding goes on so the caller still gets
			// the rest of the text.
			bool	valid = true;
			size_t	i = 0;
			while (i < n)
			{
				const unsigned char	lead = p[i];
				size_t				extra = 0;
				char32_t			c = 0;
				// The smallest value that needs this many bytes. Anything below it is an overlong
				// form, such as C0 80 for zero, and is refused.
				char32_t			min = 0;
				if (lead < 0x80) { out += lead; ++i; continue; }
				else if ((lead & 0xE0) == 0xC0) { extra = 1; c = lead & 0x1F; min = 0x80; }
				else if ((lead & 0xF0) == 0xE0) { extra = 2; c = lead & 0x0F; min = 0x800; }
				else if ((lead & 0xF8) == 0xF0) { extra = 3; c = lead & 0x07; min = 0x10000; }
				else { out += U'\uFFFD'; valid = false; ++i; continue; }
				// k ends as the number of bytes used, lead included. A sequence cut short leaves k
				// at or below extra, so E2 82 at the end of input is one U+FFFD and both bytes are
				// skipped.
				size_t	k = 1;
				for (; k <= extra && i + k < n && (p[i + k] & 0xC0) == 0x80; ++k)
					c = (c << 6) | (p[i + k] & 0x3F);
				if (k <= extra || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
				{
					out += U'\uFFFD';
					valid = false;
					// Skips only the bytes that belonged to the bad sequence, so a valid character
					// right after it is still decoded.
					i += k;
					continue;
				}
				out += c;
				i += k;
			}
			return valid;
		}

		// Handles ASCII and the Latin-1 capitals, which lie 32 below their small forms. 0xD7 is
		// the multiplication sign and has no small form; all other characters pass unchanged.
		char32_t	lower(char32_t c)
		{
			if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
				return c + 32;
			return c;
		}

		// The reverse of lower(). 0xF7 is the division sign, and 0xFF is left out because its
		// capital is not in Latin-1.
		char32_t	upper(char32_t c)
		{
			if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
				return c - 32;
			return c;
		}

		// Either slash counts, and the later one wins; -1 means there is none. The callers rely on
		// -1 being smaller than any index.
		int64_t	last_separator(const std::u32string &s)
		{
			const size_t	slash = s.rfind(U'/');
			const size_t	back = s.rfind(U'\\');
			const int64_t	a = slash == std::u32string::npos ? -1 : static_cast<int64_t>(slash);
			const int64_t	b = back == std::u32string::npos ? -1 : static_cast<int64_t>(back);
			return std::max(a, b);
		}

		// The length of a root prefix that path operations keep whole:
		// "scheme://" or a leading "/".
		size_t	root_length(const std::u32string &s)
		{
			const size_t	scheme = s.find(U"://");
			if (scheme != std::u32string::npos && scheme > 0)
				return scheme + 3;
			if (!s.empty() && (s[0] == U'/' || s[0] == U'\\'))
				return 1;
			return 0;
		}
	}

	String::String(const char *p_utf8) : String(std::string_view(p_utf8 ? p_utf8 : ""))
	{
	}

	String::String(std::string_view p_utf8)
	{
		if (p_utf8.empty())
			return;
		std::u32string	text;
		decode_utf8(reinterpret_cast<const unsigned char *>(p_utf8.data()), p_utf8.size(), text);
		*this = String(std::move(text));
	}

	// Empty text gets no block at all; text() then hands out kEmpty.
	String::String(std::u32string p_text)
	{
		if (!p_text.empty())
			m_Text = Shared<std::u32string>::make(std::move(p_text));
	}

	String	String::from_latin1(const char *p_text, int64_t p_length)
	{
		std::u32string	text;
		if (p_text)
		{
			const size_t	n = p_length < 0 ? std::char_traits<char>::length(p_text) : static_cast<size_t>(p_length);
			text.reserve(n);
			// The cast through unsigned char keeps bytes from 0x80 up positive, so 0xE9 becomes
			// U+00E9 even where char is signed.
			for (size_t i = 0; i < n; ++i)
				text += static_cast<unsigned char>(p_text[i]);
		}
		return String(std::move(text));
	}

	// Fills r_result even when it returns false, with U+FFFD in place of the bad parts. A negative
	// length means the text ends at its NUL; a null pointer gives an empty string and true.
	bool	String::from_utf8(const char *p_text, int64_t p_length, String &r_result)
	{
		std::u32string	text;
		bool			valid = true;
		if (p_text)
		{
			const size_t	n = p_length < 0 ? std::char_traits<char>::length(p_text) : static_cast<size_t>(p_length);
			valid = decode_utf8(reinterpret_cast<const unsigned char *>(p_text), n, text);
		}
		r_result = String(std::move(text));
		return valid;
	}

	// Returns a reference into the shared block or to kEmpty, so it must not be kept past a change
	// to this string.
	const std::u32string	&String::text() const
	{
		const std::u32string	*t = m_Text.read();
		return t ? *t : kEmpty;
	}

	const char32_t	*String::ptr() const
	{
		return text().c_str();
	}

	char32_t	*String::ptrw()
	{
		return m_Text.write().data();
	}

	std::string	String::utf8() const
	{
		std::string	out;
		out.reserve(text().size());
		for (char32_t c : text())
			append_utf8(out, c);
		return out;
	}

	bool	String::operator==(const String &p_other) const
	{
		// Two strings that share one block are equal without comparing their characters.
		return m_Text.same(p_other.m_Text) || text() == p_other.text();
	}

	String	String::operator+(const String &p_other) const
	{
		String	result(*this);
		result += p_other;
		return result;
	}

	String	&String::operator+=(const String &p_other)
	{
		if (!p_other.is_empty())
			m_Text.write() += p_other.text();
		return *this;
	}

	String	&String::operator+=(char32_t p_char)
	{
		m_Text.write() += p_char;
		return *this;
	}

	// Multiplies by 33 and adds each code point, wrapping at 32 bits. StringName stores this value
	// for its entries.
	uint32_t	String::hash() const
	{
		uint32_t	h = 5381;
		for (char32_t c : text())
			h = (h << 5) + h + static_cast<uint32_t>(c);
		return h;
	}

	bool	String::begins_with(const String &p_text) const
	{
		return text().compare(0, p_text.text().size(), p_text.text()) == 0 && text().size() >= p_text.text().size();
	}

	bool	String::ends_with(const String &p_text) const
	{
		const auto	&t = text();
		const auto	&e = p_text.text();
		return t.size() >= e.size() && t.compare(t.size() - e.size(), e.size(), e) == 0;
	}

	int64_t	String::find(const String &p_text, int64_t p_from) const
	{
		// A start equal to the length is allowed, so an empty search text is found there; any
		// start beyond it gives -1.
		if (p_from < 0 || p_from > length())
			return -1;
		const size_t	at = text().find(p_text.text(), static_cast<size_t>(p_from));
		return at == std::u32string::npos ? -1 : static_cast<int64_t>(at);
	}

	int64_t	String::rfind(const String &p_text) const
	{
		const size_t	at = text().rfind(p_text.text());
		return at == std::u32string::npos ? -1 : static_cast<int64_t>(at);
	}

	// A negative length means up to the end. A start outside the text gives an empty string, and a
	// count that is too long is cut to what is left.
	String	String::substr(int64_t p_from, int64_t p_length) const
	{
		const int64_t	n = length();
		if (p_from < 0 || p_from >= n || p_length == 0)
			return String();
		const int64_t	count = p_length < 0 ? n - p_from : std::min(p_length, n - p_from);
		return String(text().substr(static_cast<size_t>(p_from), static_cast<size_t>(count)));
	}

	String	String::replace(const String &p_what, const String &p_with) const
	{
		// An empty search text would match at every position without moving on, and the loop would
		// never end.
		if (p_what.is_empty())
			return *this;
		std::u32string	out;
		const auto		&t = text();
		size_t			at = 0;
		// The search goes on after the match and never looks at inserted text: "aaa" with "aa"
		// replaced by "b" gives "ba".
		for (size_t hit; (hit = t.find(p_what.text(), at)) != std::u32string::npos; at = hit + p_what.text().size())
		{
			out.append(t, at, hit - at);
			out += p_with.text();
		}
		out.append(t, at, std::u32string::npos);
		return String(std::move(out));
	}

	std::vector<String>	String::split(const String &p_delimiter, bool p_allow_empty, int64_t p_maxsplit) const
	{
		std::vector<String>	parts;
		const auto			&t = text();
		const auto			&d = p_delimiter.text();
		size_t				at = 0;
		while (true)
		{
			// An empty delimiter never matches, so the whole text comes back as one part.
			size_t	hit = d.empty() ? std::u32string::npos : t.find(d, at);
			// The limit counts parts already kept, and the rest then stays whole: "a,b,c" with a
			// limit of 1 gives "a" and "b,c". Zero or less means no limit.
			if (p_maxsplit > 0 && static_cast<int64_t>(parts.size()) == p_maxsplit)
				hit = std::u32string::npos;
			const std::u32string	part = t.substr(at, hit == std::u32string::npos ? std::u32string::npos : hit - at);
			if (p_allow_empty || !part.empty())
				parts.emplace_back(part);
			if (hit == std::u32string::npos)
				break;
			at = hit + d.size();
		}
		return parts;
	}

	String	String::to_lower() const
	{
		std::u32string	t = text();
		for (char32_t &c : t)
			c = lower(c);
		return String(std::move(t));
	}

	String	String::to_upper() const
	{
		std::u32string	t = text();
		for (char32_t &c : t)
			c = upper(c);
		return String(std::move(t));
	}

	String	String::path_join(const String &p_file) const
	{
		if (is_empty())
			return p_file;
		// A slash on either side is enough to join directly. Nothing is removed, so "a/" and "/b"
		// give "a//b".
		if (text().back() == U'/' || (!p_file.is_empty() && p_file.text().front() == U'/'))
			return *this + p_file;
		return *this + String("/") + p_file;
	}

	String	String::simplify_path() const
	{
		std::u32string			t = text();
		const size_t			root = root_length(t);
		const std::u32string	prefix = t.substr(0, root);
		std::u32string			rest = t.substr(root);
		std::replace(rest.begin(), rest.end(), U'\\', U'/');
		std::vector<std::u32string>	kept;
		size_t						at = 0;
		// The bound includes the size so that the last part is handled too; at then becomes size +
		// 1 and ends the loop.
		while (at <= rest.size())
		{
			size_t					end = rest.find(U'/', at);
			if (end == std::u32string::npos)
				end = rest.size();
			const std::u32string	part = rest.substr(at, end - at);
			at = end + 1;
			if (part.empty() || part == U".")
				continue;
			// ".." takes out the name before it; with nothing before it, it stays.
			if (part == U".." && !kept.empty() && kept.back() != U"..")
				kept.pop_back();
			else
				kept.push_back(part);
		}
		std::u32string	out = prefix;
		for (size_t i = 0; i < kept.size(); ++i)
		{
			if (i)
				out += U'/';
			out += kept[i];
		}
		return String(std::move(out));
	}

	String	String::get_extension() const
	{
		// A dot before the last separator belongs to a directory: in "dir.x/file" the dot is at 3
		// and the separator at 5, so there is no extension.
		const int64_t	dot = rfind(".");
		if (dot < 0 || dot < last_separator(text()))
			return String();
		return substr(dot + 1);
	}

	String	String::get_basename() const
	{
		const int64_t	dot = rfind(".");
		if (dot < 0 || dot < last_separator(text()))
			return *this;
		return substr(0, dot);
	}

	String	String::get_file() const
	{
		const int64_t	sep = last_separator(text());
		return sep < 0 ? *this : substr(sep + 1);
	}

	String	String::get_base_dir() const
	{
		const size_t			root = root_length(text());
		const String			base = substr(0, static_cast<int64_t>(root));
		const String			rest = substr(static_cast<int64_t>(root));
		const int64_t			sep = last_separator(rest.text());
		return sep < 0 ? base : base + rest.substr(0, sep);
	}

	String	String::num(double p_number, int64_t p_decimals)
	{
		if (std::isnan(p_number))
			return String("nan");
		if (std::isinf(p_number))
			return String(p_number < 0 ? "-inf" : "inf");
		int	decimals = static_cast<int>(p_decimals);
		if (decimals < 0)
		{
			// Up to 14 significant digits, those before the point first.
			const double	magnitude = std::fabs(p_number);
			// Digits before the point: 1234.5 has a log10 of about 3.09, so whole is 4 and 10
			// decimals remain. Values below 1 count as one digit, which also keeps zero away from
			// log10.
			const int		whole = magnitude >= 1.0 ? static_cast<int>(std::floor(std::log10(magnitude))) + 1 : 1;
			decimals = std::max(0, 14 - whole);
		}
		decimals = std::min(decimals, 32);
		// Large enough for the longest double, 309 digits before the point, plus 32 decimals,
		// sign, point and NUL.
		char	buffer[400];
		std::snprintf(buffer, sizeof(buffer), "%.*f", decimals, p_number);
		std::string	text(buffer);
		// Only zeros after a point may go; without this test "100" would shrink to "1".
		if (text.find('.') != std::string::npos)
		{
			while (text.back() == '0')
				text.pop_back();
			if (text.back() == '.')
				text.pop_back();
		}
		// Small negative values can round to this: -0.001 with 2 decimals prints "-0.00" and is
		// trimmed to "-0".
		if (text == "-0")
			text = "0";
		return String(text);
	}

	String	String::num_int64(int64_t p_number, int64_t p_base, bool p_capitalize_hex)
	{
		if (p_base < 2 || p_base > 36)
			p_base = 10;
		const bool	negative = p_number < 0;
		// Negating in unsigned arithmetic also works for the smallest int64, whose positive value
		// does not fit in int64.
		uint64_t	magnitude = negative ? 0 - static_cast<uint64_t>(p_number) : static_cast<uint64_t>(p_number);
		std::string	digits;
		// Digits come out lowest first and are reversed at the end, the sign added last: -255 in
		// base 16 builds "ff-" and returns "-ff". The do loop makes zero give "0".
		do
		{
			const int	d = static_cast<int>(magnitude % static_cast<uint64_t>(p_base));
			digits += static_cast<char>(d < 10 ? '0' + d : (p_capitalize_hex ? 'A' : 'a') + d - 10);
			magnitude /= static_cast<uint64_t>(p_base);
		} while (magnitude);
		if (negative)
			digits += '-';
		std::reverse(digits.begin(), digits.end());
		return String(digits);
	}
}
