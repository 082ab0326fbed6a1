// The String "%" operator: the engine's printf-like format over an Array.
#include "standin/array.hpp"

#include <cstdio>

namespace standin
{
	namespace
	{
		// Accepts INT, FLOAT and BOOL, with true as 1. For any other type it returns false and
		// leaves both results untouched.
		bool	number_of(const Variant &p_value, double &r_number, bool &r_is_int)
		{
			switch (p_value.get_type())
			{
			case Variant::INT: r_number = static_cast<double>(*p_value.get_if<int64_t>()); r_is_int = true; return true;
			case Variant::FLOAT: r_number = *p_value.get_if<double>(); r_is_int = false; return true;
			case Variant::BOOL: r_number = *p_value.get_if<bool>() ? 1 : 0; r_is_int = true; return true;
			default: return false;
			}
		}

		std::string	pad(std::string p_text, int p_width, bool p_left_align, bool p_zeros)
		{
			// A field already wide enough is never cut. A width of -1, meaning none was given,
			// ends here too.
			if (p_width <= 0 || static_cast<int>(p_text.size()) >= p_width)
				return p_text;
			const size_t	fill = static_cast<size_t>(p_width) - p_text.size();
			// Left alignment is tested first, so it wins over zeros; zeros on the right would
			// change a number's value.
			if (p_left_align)
				return p_text + std::string(fill, ' ');
			if (p_zeros)
			{
				// Zeros go between sign and digits: "-5" at width 4 becomes "-005".
				const size_t	sign = !p_text.empty() && (p_text[0] == '-' || p_text[0] == '+') ? 1 : 0;
				return p_text.substr(0, sign) + std::string(fill, '0') + p_text.substr(sign);
			}
			return std::string(fill, ' ') + p_text;
		}

		std::string	real(double p_value, int p_precision, bool p_plus)
		{
			// Room for 309 digits, 32 decimals, sign, point and NUL, which is why the precision is
			// capped at 32.
			char	buffer[400];
			std::snprintf(buffer, sizeof(buffer), p_plus ? "%+.*f" : "%.*f", p_precision < 0 ? 6 : std::min(p_precision, 32), p_value);
			return buffer;
		}
	}

	// Walks the format once, taking arguments in order. r_result is written only on success and
	// r_error only on failure. Too few arguments and left-over ones both fail.
	bool	String::format(const Array &p_values, String &r_result, String &r_error) const
	{
		const std::u32string	&f = text();
		String					out;
		int64_t					next = 0;
		// The one place that uses up arguments, so "*" counts and values share the same order.
		auto					take = [&](const Variant *&r_value) {
			if (next >= p_values.size())
			{
				r_error = String("not enough arguments for format string");
				return false;
			}
			r_value = p_values.at(next++);
			return true;
		};
		for (size_t i = 0; i < f.size(); ++i)
		{
			if (f[i] != U'%')
			{
				out += f[i];
				continue;
			}
			if (++i >= f.size())
			{
				r_error = String("incomplete format");
				return false;
			}
			if (f[i] == U'%')
			{
				out += U'%';
				continue;
			}
			// Flags may come in any order and repeat. A leading 0 is taken here, so "%05d" sets
			// zeros and then reads a width of 5.
			bool	left = false, plus = false, zeros = false;
			for (; i < f.size() && (f[i] == U'-' || f[i] == U'+' || f[i] == U'0'); ++i)
				(f[i] == U'-' ? left : f[i] == U'+' ? plus : zeros) = true;
			int					width = -1, precision = -1;
			const Variant		*value = nullptr;
			double				number = 0;
			bool				is_int = false;
			// Reads digits, or takes the count from the next argument for "*": "%*d" with 5 and 42
			// gives "   42". With neither, r_count keeps its starting value.
			auto				read_count = [&](int &r_count) {
				if (i < f.size() && f[i] == U'*')
				{
					++i;
					if (!take(value))
						return false;
					if (!number_of(*value, number, is_int))
					{
						r_error = String("* wants number");
						return false;
					}
					r_count = static_cast<int>(number);
					return true;
				}
				for (; i < f.size() && f[i] >= U'0' && f[i] <= U'9'; ++i)
					r_count = (r_count < 0 ? 0 : r_count) * 10 + static_cast<int>(f[i] - U'0');
				return true;
			};
			if (!read_count(width))
				return false;
			if (i < f.size() && f[i] == U'.')
			{
				++i;
				// A point with no digits after it means precision 0, while no point leaves -1 and
				// real() uses 6.
				precision = 0;
				if (!read_count(precision))
					return false;
			}
			if (i >= f.size())
			{
				r_error = String("incomplete format");
				return false;
			}
			// i rests on the conversion character here; the loop's own step moves past it.
			const char32_t	conversion = f[i];
			if (!take(value))
				return false;
			std::string	field;
			switch (conversion)
			{
			case U's':
				field = value->stringify().utf8();
				// Cuts by characters rather than bytes, so a multi-byte character is never split.
				if (precision >= 0)
					field = String(field).substr(0, precision).utf8();
				// Text is padded with spaces even when the 0 flag was given.
				zeros = false;
				break;
			case U'c':
				if (value->get_type() == Variant::INT)
					field = String(std::u32string(1, static_cast<char32_t>(*value->get_if<int64_t>()))).utf8();
				else if (value->get_type() == Variant::STRING && value->get_if<String>()->length() == 1)
					field = value->get_if<String>()->utf8();
				else
				{
					r_error = String("%c requires number or single-character string");
					return false;
				}
				zeros = false;
				break;
			case U'd':
			case U'o':
			case U'x':
			case U'X':
			{
				if (!number_of(*value, number, is_int))
				{
					r_error = String("a number is required");
					return false;
				}
				const int64_t	v = static_cast<int64_t>(number);
				const int		base = conversion == U'd' ? 10 : conversion == U'o' ? 8 : 16;
				field = String::num_int64(v, base, conversion == U'X').utf8();
				// num_int64 writes a minus itself, so only values from zero up need a sign added.
				if (plus && v >= 0)
					field = "+" + field;
				break;
			}
			case U'f':
				if (!number_of(*value, number, is_int))
				{
					r_error = String("a number is required");
					return false;
				}
				field = real(number, precision, plus);
				break;
			case U'v':
			{
				// Points at x and reads the other components as the floats that follow it, so the
				// vector types must hold them side by side in order.
				const float	*c = nullptr;
				int			count = 0;
				switch (value->get_type())
				{
				case Variant::VECTOR2: c = &value->get_if<Vector2>()->x; count = 2; break;
				case Variant::VECTOR3: c = &value->get_if<Vector3>()->x; count = 3; break;
				case Variant::VECTOR4: c = &value->get_if<Vector4>()->x; count = 4; break;
				default:
					r_error = String("%v requires a vector type (Vector2/3/4)");
					return false;
				}
				field = "(";
				// Precision and plus apply to each component, the width to the whole text: "%.1v"
				// of Vector2(1, 2) gives "(1.0, 2.0)".
				for (int k = 0; k < count; ++k)
					field += (k ? ", " : "") + real(c[k], precision, plus);
				field += ")";
				zeros = false;
				break;
			}
			default:
				r_error = String("unsupported format character");
				return false;
			}
			out += String(pad(field, width, left, zeros));
		}
		// An argument that no conversion took is an error, as a missing one is.
		if (next < p_values.size())
		{
			r_error = String("not all arguments converted during string formatting");
			return false;
		}
		r_result = out;
		return true;
	}
}
