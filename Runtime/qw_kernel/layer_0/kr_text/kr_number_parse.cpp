#include "kr_number_parse.h"
#include "kr_chartables.h"
#include "kr_string_raw.h"
#include "kr_half_float.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

namespace Flarewisp
{
	namespace
	{
		// Code units above 127 classify as '?', which is never a digit, sign or space.
		QW_FORCEINLINE u8	_Ch(char c) { return u8(c); }
		QW_FORCEINLINE u8	_Ch(u16 c) { return c > 127 ? u8('?') : u8(c); }

		template<typename C> QW_FORCEINLINE bool	_Is(C c, u16 mask) { return (Strings::s_CharClass[_Ch(c)] & mask) != 0; }
		template<typename C> QW_FORCEINLINE u8		_Lower(C c) { return Strings::s_ToLower[_Ch(c)]; }

		template<typename C>
		const C	*_SkipSpace(const C *p, const C *end)
		{
			while (p < end && _Is(*p, Strings::Space))
				++p;
			return p;
		}

		// Decimal digits eight at a time while eight bytes remain and all are
		// '0'..'9' (the first digit was checked against the character table):
		// the chunk's value is built by three multiplies instead of a chain of
		// eight, and added as value * 10^8 + chunk, the same wrap modulo 2^32 as
		// one digit at a time.
		QW_FORCEINLINE const char	*_EightDigitsAtATime(u32 *value, const char *p, const char *end)
		{
			u32	v = *value;
			while (end - p >= 8)
			{
				u64	x;
				__builtin_memcpy(&x, p, 8);
				if ((x & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull ||
					((x + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) != 0x3030303030303030ull)
					break;
				x -= 0x3030303030303030ull;						// the first digit is the lowest byte
				x = (x * 10 + (x >> 8)) & 0x00FF00FF00FF00FFull;	// pairs
				x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFull;	// fours
				x = (x * 10000 + (x >> 32)) & 0xFFFFFFFFull;		// eight
				v = v * 100000000u + u32(x);
				p += 8;
			}
			*value = v;
			return p;
		}

		// Null on failure.
		template<typename C>
		const C	*_ParseInt(u32 *out, const C *p, const C *end)
		{
			p = _SkipSpace(p, end);
			if (p >= end)
				return nullptr;
			const bool	negative = _Ch(*p) == '-';
			if (negative && ++p >= end)
				return nullptr;
			if (!_Is(*p, Strings::Digit))
				return nullptr;
			u32	value = 0;
			const u8	prefix = (_Ch(*p) == '0' && p + 1 < end && _Ch(p[1]) != 0) ? _Lower(p[1]) : 0;
			if (prefix == 'x' || prefix == 'b')
			{
				p += 2;
				if (p >= end)
					return nullptr;
				if (prefix == 'x')
					for (; p < end && _Is(*p, Strings::HexDigit); ++p)
						value = value * 16 + u32(Strings::s_HexValue[_Ch(*p)]);
				else
					for (; p < end && (_Ch(*p) == '0' || _Ch(*p) == '1'); ++p)
						value = value * 2 + u32(_Ch(*p) - '0');
			}
			else
			{
				if constexpr (sizeof(C) == 1)
					p = _EightDigitsAtATime(&value, p, end);
				for (; p < end && _Is(*p, Strings::Digit); ++p)
					value = value * 10 + u32(_Ch(*p) - '0');
			}
			*out = negative ? 0u - value : value;
			return _SkipSpace(p, end);
		}

		// Saturating decimal exponent: anything past the bound is far outside
		// every floating range, so it reads as the bound and the value becomes 0 or
		// infinity instead of wrapping.
		constexpr s64	kExponentBound = 999999999;

		template<typename C>
		QW_FORCEINLINE const C	*_ReadExponentDigits(s64 *out, const C *p, const C *end)
		{
			s64	e = 0;
			for (; p < end && _Is(*p, Strings::Digit); ++p)
				e = e < kExponentBound / 10 ? e * 10 + s64(_Ch(*p) - '0') : kExponentBound;
			*out = e;
			return p;
		}

		// The significant digits of a decimal, rounded once into a float by
		// std::from_chars. Digits past the buffer are folded into one sticky
		// non-zero digit: no halfway point between two floats has more than 112
		// significant digits, so the rounding stays that of the whole text.
		struct SDecimalDigits
		{
			static constexpr u32	kMaxDigits = 120;

			char	m_Digits[kMaxDigits + 24];	// room for the sticky digit and "e-100000"
			u32		m_Count = 0;
			bool	m_Dropped = false;	// a non-zero digit past the buffer
			s64		m_Scale = 0;		// value = digits * 10^scale

			QW_FORCEINLINE void	Integer(u32 d)
			{
				if (m_Count < kMaxDigits)
				{
					if (m_Count != 0 || d != 0)
						m_Digits[m_Count++] = char('0' + d);
				}
				else
				{
					m_Dropped |= d != 0;
					++m_Scale;
				}
			}

			QW_FORCEINLINE void	Fraction(u32 d)
			{
				if (m_Count < kMaxDigits)
				{
					if (m_Count != 0 || d != 0)
						m_Digits[m_Count++] = char('0' + d);
					--m_Scale;
				}
				else
					m_Dropped |= d != 0;
			}

			float	ToFloat(s64 exponent)
			{
				if (m_Count == 0)
					return 0.0f;
				// Up to 2^24 with a power of ten up to 10^10 both are exact floats,
				// so one multiply or divide rounds once, correctly: most texts
				// (seven or eight digits) take this path.
				if (m_Count <= 8 && !m_Dropped && exponent + m_Scale >= -10 && exponent + m_Scale <= 10)
				{
					static constexpr float	kPow10[11] = { 1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f };
					u32	w = 0;
					for (u32 i = 0; i < m_Count; ++i)
						w = w * 10 + u32(m_Digits[i] - '0');
					const s64	e = exponent + m_Scale;
					if (w <= (1u << 24))
						return e >= 0 ? float(w) * kPow10[e] : float(w) / kPow10[-e];
				}
				// The digits are the last use of the buffer: the exponent goes after them.
				char	*text = m_Digits;
				u32		n = m_Count;
				if (m_Dropped)
					text[n++] = '1';
				const u32	digitCount = n;
				s64		e = exponent + m_Scale - (m_Dropped ? 1 : 0);
				// Far beyond the float range either way; the digit count cannot
				// bring it back.
				e = e < -100000 ? -100000 : (e > 100000 ? 100000 : e);
				text[n++] = 'e';
				const std::to_chars_result	w = std::to_chars(text + n, text + sizeof(m_Digits), e);
				float						value = 0.0f;
				const std::from_chars_result	r = std::from_chars(text, w.ptr, value, std::chars_format::scientific);
				if (r.ec == std::errc::result_out_of_range)
					return e + s64(digitCount) - 1 >= 0 ? INFINITY : 0.0f;	// the leading digit's power of ten tells overflow from underflow
				return value;
			}
		};

		template<typename C>
		const C	*_ParseFloat(float *out, const C *p, const C *end)
		{
			p = _SkipSpace(p, end);
			if (p >= end)
				return nullptr;
			const bool	negative = _Ch(*p) == '-';
			if (negative && ++p >= end)
				return nullptr;
			float	result;
			if (end - p >= 3 && _Ch(p[0]) == 'i' && _Ch(p[1]) == 'n' && _Ch(p[2]) == 'f')
			{
				result = negative ? -INFINITY : INFINITY;
				p += 3;
			}
			else
			{
				if (!_Is(*p, Strings::Digit) && _Ch(*p) != '.')
					return nullptr;
				SDecimalDigits	digits;
				for (; p < end && _Is(*p, Strings::Digit); ++p)
					digits.Integer(u32(_Ch(*p) - '0'));
				if (p >= end)
				{
					const float	value = digits.ToFloat(0);
					*out = negative ? -value : value;
					return end;
				}
				bool	infinite = false;
				if (_Ch(*p) == '.')
				{
					if (++p >= end)
						return nullptr;
					if (_Ch(*p) == '#')
					{
						if (end - p < 4 || _Ch(p[1]) != 'I' || _Ch(p[2]) != 'N' || _Ch(p[3]) != 'F')
							return nullptr;
						infinite = true;
						p += 4;
					}
					else
						for (; p < end && _Is(*p, Strings::Digit); ++p)
							digits.Fraction(u32(_Ch(*p) - '0'));
				}
				s64	exponent = 0;
				if (!infinite && p < end && _Lower(*p) == 'e')
				{
					++p;
					bool	expNegative = false;
					if (p < end && (_Ch(*p) == '+' || _Ch(*p) == '-'))
						expNegative = _Ch(*p++) == '-';
					if (p >= end || !_Is(*p, Strings::Digit))
						return nullptr;
					p = _ReadExponentDigits(&exponent, p, end);
					if (expNegative)
						exponent = -exponent;
				}
				result = infinite ? INFINITY : digits.ToFloat(exponent);
				if (negative)
					result = -result;
			}
			*out = result;
			return _SkipSpace(p, end);
		}

		QW_FORCEINLINE double	_PowerOfTen(s64 exponent)
		{
			const s64	i = exponent + 128;
			return double(Strings::s_PowersOfTen[i < 0 ? 0 : (i > 255 ? 255 : i)]);
		}

		template<typename C>
		u32	_ParseDouble(SParsedNumber *out, const C *start, const C *end, bool allowFloat)
		{
			const C	*p = start;
			double	sign = 1.0;
			bool	negative = false;
			if (p < end && (_Ch(*p) == '-' || _Ch(*p) == '+'))
			{
				negative = _Ch(*p) == '-';
				sign = negative ? -1.0 : 1.0;
				++p;
			}
			p = _SkipSpace(p, end);
			if (p >= end)
				return 0;

			u64		integer = 0;
			double	magnitude = 0.0;
			bool	isFloat = false;
			if (_Is(*p, Strings::Digit))
			{
				const u8	prefix = (_Ch(*p) == '0' && p + 1 < end) ? _Lower(p[1]) : 0;
				if (prefix == 'x' || prefix == 'b')
				{
					p += 2;
					if (prefix == 'x')
						for (; p < end && _Is(*p, Strings::HexDigit); ++p)
							integer = integer * 16 + u64(Strings::s_HexValue[_Ch(*p)]);
					else
						for (; p < end && _Is(*p, Strings::BinDigit); ++p)
							integer = integer * 2 + u64(_Ch(*p) - '0');
				}
				else
				{
					u32	digits = 0;
					for (; p < end && _Is(*p, Strings::Digit); ++p, ++digits)
					{
						const u32	d = _Ch(*p) - '0';
						if (isFloat)
							magnitude = magnitude * 10.0 + d;
						else if (digits < 18)
							integer = integer * 10 + d;
						else if (digits == 18)
						{
							const unsigned __int128	next = (unsigned __int128)integer * 10 + d;
							if ((next >> 63) != 0)
							{
								isFloat = true;
								magnitude = double(integer) * 10.0 + d;
							}
							else
								integer = u64(next);
						}
						else
						{
							isFloat = true;
							magnitude = double(integer) * 10.0 + d;
						}
					}
					if (isFloat && !allowFloat)
						return 0;
				}
				if (!allowFloat)
				{
					out->m_Kind = SParsedNumber::Kind_Integer;
					out->m_Integer = s64(negative ? 0 - integer : integer);
					return u32(p - start);
				}
				if (!isFloat && (p >= end || (_Ch(*p) != '.' && _Lower(*p) != 'e')))
				{
					out->m_Kind = SParsedNumber::Kind_Integer;
					out->m_Integer = s64(negative ? 0 - integer : integer);
					return u32(p - start);
				}
				if (!isFloat)
					magnitude = double(integer);
				isFloat = true;
			}
			else
			{
				if (!allowFloat)
					return 0;
				static const char	kInfinity[] = "infinity";
				for (u32 len : { 3u, 8u })
				{
					if (end - p < s64(len))
						continue;
					u32	i = 0;
					while (i < len && _Ch(p[i]) == u8(kInfinity[i]))
						++i;
					if (i == len && (p + len == end || _Ch(p[len]) == 0 || _Is(p[len], Strings::Space)))
					{
						out->m_Kind = SParsedNumber::Kind_Float;
						out->m_Double = double(INFINITY) * sign;
						return u32(p + len - start);
					}
				}
				// A fraction without integer part needs at least one digit.
				if (_Ch(*p) != '.' || p + 1 >= end || !_Is(p[1], Strings::Digit))
					return 0;
				isFloat = true;
			}

			if (p < end && _Ch(*p) == '.')
			{
				++p;
				double	d = 0.1;
				for (; p < end && _Is(*p, Strings::Digit); ++p)
				{
					magnitude += double(_Ch(*p) - '0') * d;
					d *= 0.1;
				}
			}
			if (p < end && _Lower(*p) == 'e')
			{
				++p;
				bool	expNegative = false;
				if (p < end && (_Ch(*p) == '+' || _Ch(*p) == '-'))
					expNegative = _Ch(*p++) == '-';
				s64	e = 0;
				p = _ReadExponentDigits(&e, p, end);
				magnitude *= _PowerOfTen(expNegative ? -e : e);
			}
			if (p < end && _Lower(*p) == 'f')
				++p;
			else if (p < end && _Lower(*p) == 'h')
			{
				++p;
				magnitude = double(HalfFloat::ToFloat(HalfFloat::FromFloat(float(magnitude))));
			}
			out->m_Kind = SParsedNumber::Kind_Float;
			out->m_Double = magnitude * sign;
			return u32(p - start);
		}

		// A null end stands for the terminating zero.
		QW_FORCEINLINE const char	*_EndOf(const char *begin, const char *end) { return end != nullptr ? end : begin + Strings::Length(begin); }

		// The result is zeroed first, so a failed parse never leaves it unset.
		template<typename TOut, typename TValue>
		SUtf16View	_ParseUtf16(TOut *out, SUtf16View text, const u16 *(*parse)(TValue *, const u16 *, const u16 *))
		{
			*out = TOut(0);
			if (text.m_Data == nullptr)
				return SUtf16View();
			TValue		value = TValue(0);
			const u16	*p = parse(&value, text.m_Data, text.m_Data + text.m_Count);
			if (p == nullptr)
				return SUtf16View();
			*out = TOut(value);
			return SUtf16View{ p, u32(text.m_Data + text.m_Count - p) };
		}

		template<typename T>
		const char	*_ParseHex(T *out, const char *begin, const char *end)
		{
			if (begin == nullptr)
				return nullptr;
			end = _EndOf(begin, end);
			if (begin >= end)
				return nullptr;
			T	value = 0;
			for (; begin < end && Strings::IsHexDigit(*begin); ++begin)
				value = value * 16 + T(Strings::HexValue(*begin));
			*out = value;
			return begin;
		}
	}

	const char	*Strings::ParseInt32(s32 *out, const char *begin, const char *end)
	{
		if (begin == nullptr)
			return nullptr;
		u32			value;
		const char	*p = _ParseInt(&value, begin, _EndOf(begin, end));
		if (p != nullptr)
			*out = s32(value);
		return p;
	}

	const char	*Strings::ParseUInt32(u32 *out, const char *begin, const char *end)
	{
		*out = 0;
		if (begin == nullptr)
			return nullptr;
		return _ParseInt(out, begin, _EndOf(begin, end));
	}

	SUtf16View	Strings::ParseInt32Utf16(s32 *out, SUtf16View text)
	{
		return _ParseUtf16<s32, u32>(out, text, &_ParseInt<u16>);
	}

	SUtf16View	Strings::ParseUInt32Utf16(u32 *out, SUtf16View text)
	{
		return _ParseUtf16<u32, u32>(out, text, &_ParseInt<u16>);
	}

	const char	*Strings::ParseHex32(u32 *out, const char *begin, const char *end)
	{
		return _ParseHex(out, begin, end);
	}

	const char	*Strings::ParseHex64(u64 *out, const char *begin, const char *end)
	{
		return _ParseHex(out, begin, end);
	}

	const char	*Strings::ParseFloat(float *out, const char *begin, const char *end)
	{
		if (begin == nullptr)
			return nullptr;
		return _ParseFloat(out, begin, _EndOf(begin, end));
	}

	SUtf16View	Strings::ParseFloatUtf16(float *out, SUtf16View text)
	{
		return _ParseUtf16<float, float>(out, text, &_ParseFloat<u16>);
	}

	u32	Strings::ParseDouble(const char *text, SParsedNumber *out, bool allowFloat)
	{
		if (text == nullptr)
			return 0;
		return _ParseDouble(out, text, text + Length(text), allowFloat);
	}

	u32	Strings::ParseDoubleUtf16(SParsedNumber *out, SUtf16View text, bool allowFloat)
	{
		if (text.m_Data == nullptr || text.m_Count == 0)
			return 0;
		return _ParseDouble(out, text.m_Data, text.m_Data + text.m_Count, allowFloat);
	}
}
