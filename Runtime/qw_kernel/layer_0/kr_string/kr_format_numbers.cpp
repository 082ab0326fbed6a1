// Number writers shared by the formatting engine and the fixed-buffer
// routines, and the engine's output buffer.
//
// Floats are printed from a fixed-point mantissa: the value is first scaled
// into [1, 16) by powers of ten (at most 10^31 per step, which keeps every
// intermediate finite), then digits are peeled off one at a time. Digits past
// about 17 significant places (8 for floats) carry no information but are
// produced the same way, so the output is deterministic.
#include "kr_format_output.h"
#include "kr_string_format.h"
#include "kr_mem.h"

#include <cstring>
#include <bit>

namespace Flarewisp
{
	namespace Strings
	{
		//----------------------------------------------------------------------------

		CFormatOutput::~CFormatOutput()
		{
			// m_Begin differs from m_Caller only once text has moved to the heap. Detach and a
			// failed growth both set it back, so a block is released once at most.
			if (m_Begin != m_Caller && m_Begin != nullptr)
				Mem::_RawFree(m_Begin);
		}

		bool	CFormatOutput::_Grow(u64 n)
		{
			if (m_Failed)
				return false;
			const u64	used = u64(m_Pos - m_Begin);
			const u64	capacity = u64(m_End - m_Begin);
			if (used + n <= capacity)
				return true;
			// The larger of the exact need plus 16 and one and a half times the old capacity wins.
			// With capacity 128, 120 bytes used and n = 20, that is max(156, 192) = 192, so many
			// small writes cause few reallocations.
			u64	newCapacity = used + n + 16;
			if (capacity + capacity / 2 > newCapacity)
				newCapacity = capacity + capacity / 2;
			char	*block = nullptr;
			// Lengths are reported in 32 bits: refuse anything larger.
			if (newCapacity <= 0xFFFFFFFFull)
			{
				if (m_Begin == m_Caller)
				{
					block = static_cast<char*>(Mem::_RawAlloc(newCapacity));
					if (block != nullptr && used != 0)
						memcpy(block, m_Begin, used);
				}
				else
					block = static_cast<char*>(Mem::_RawRealloc(m_Begin, newCapacity));
			}
			// Reached when the size limit or the allocator refuses. Collapsing all pointers onto
			// m_Caller leaves zero room, so each later Reserve of one or more bytes comes back to
			// _Grow and fails on m_Failed. The text written so far is lost and Used() becomes 0.
			if (block == nullptr)
			{
				if (m_Begin != m_Caller)
					Mem::_RawFree(m_Begin);
				m_Begin = m_Pos = m_End = m_Caller;
				m_Failed = true;
				return false;
			}
			m_Begin = block;
			m_Pos = block + used;
			m_End = block + newCapacity;
			return true;
		}

		void	CFormatOutput::_PutLong(const char *text, u32 length)
		{
			memcpy(m_Pos, text, length);
			m_Pos += length;
		}

		// The result is either the caller's own buffer or a heap block. The receiver must compare
		// the two addresses to know whether to free it. No terminator is added. m_Pos and m_End
		// keep their old values, so the object must not be used for writing or measuring
		// afterwards.
		char	*CFormatOutput::Detach(u32 *outLength)
		{
			if (m_Failed)
			{
				*outLength = 0;
				return nullptr;
			}
			char	*result = m_Begin;
			*outLength = Used();
			m_Begin = m_Caller;	// the destructor must not free what the caller now owns
			return result;
		}

		//----------------------------------------------------------------------------
		// Integers

		static const char	kDigitsLower[] = "0123456789abcdef";
		static const char	kDigitsUpper[] = "0123456789ABCDEF";

		// Digits of `value` written backwards from `end`; returns their count.
		static u32	_Digits(char *end, u64 value, u32 base, bool upper)
		{
			const char	*digits = upper ? kDigitsUpper : kDigitsLower;
			u32			count = 0;
			// Constant divisors: the compiler turns them into multiplications
			// and shifts, where a variable base would cost a division per digit.
			if (base == 10)
			{
				// Uses 64-bit division only until the rest fits 32 bits. The rest is then still at
				// least 429496729, so the loop below never adds a stray leading zero.
				for (; value > 0xFFFFFFFFull; ++count, value /= 10)
					*--end = char('0' + value % 10);
				u32	v = u32(value);
				// Testing at the end makes the value 0 produce one digit, "0", rather than an
				// empty text.
				do
				{
					*--end = char('0' + v % 10);
					v /= 10;
					++count;
				} while (v != 0);
			}
			else
			{
				// Only 16 and 2 may arrive here. The mask `base - 1` and the shift must describe
				// the same power of two.
				const u32	shift = base == 16 ? 4 : 1;
				do
				{
					*--end = digits[value & (base - 1)];
					value >>= shift;
					++count;
				} while (value != 0);
			}
			return count;
		}

		bool	WriteInteger(CFormatOutput &out, u64 magnitude, bool negative, u32 base, bool signedConversion, u32 flags, u32 width)
		{
			// Base 2 is the longest case: a 64-bit value with its top bit set fills the array
			// exactly.
			char	digits[64];
			const u32	count = _Digits(digits + 64, magnitude, base, (flags & FmtFlag_Upper) != 0);
			// The width covers digits only; sign and prefix come on top. For -42 with width 6 and
			// no flags, the output is '-', four spaces, then "42".
			const u32	padding = width > count ? width - count : 0;
			if (!out.Reserve(u64(count) + padding + 2))
				return false;

			if (negative)
				out.Put('-');
			else if (signedConversion && (flags & FmtFlag_Sign) != 0)
				out.Put((flags & FmtFlag_SignSpace) != 0 ? ' ' : '+');
			if ((flags & FmtFlag_Alt) != 0 && base != 10)
			{
				out.Put('0');
				out.Put(base == 16 ? 'x' : 'b');
			}
			const char	padChar = (flags & FmtFlag_Zero) != 0 ? '0' : ' ';
			if ((flags & FmtFlag_Left) == 0)
				out.Put(padChar, padding);
			out.Put(digits + 64 - count, count);
			if ((flags & FmtFlag_Left) != 0)
				out.Put(padChar, padding);
			return true;
		}

		//----------------------------------------------------------------------------
		// Floats

		// 10^31 down to 10^-31: one scaling step stays within double range.
		static const double	kScalePowers[63] =
		{
			1e31, 1e30, 1e29, 1e28, 1e27, 1e26, 1e25, 1e24, 1e23, 1e22, 1e21, 1e20, 1e19, 1e18, 1e17, 1e16,
			1e15, 1e14, 1e13, 1e12, 1e11, 1e10, 1e9, 1e8, 1e7, 1e6, 1e5, 1e4, 1e3, 1e2, 1e1, 1e0,
			1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16,
			1e-17, 1e-18, 1e-19, 1e-20, 1e-21, 1e-22, 1e-23, 1e-24, 1e-25, 1e-26, 1e-27, 1e-28, 1e-29, 1e-30, 1e-31,
		};

		// 10^-step
		static double	_ScaleFor(s32 step) { return kScalePowers[31 + step]; }

		// 0x4D10 / 65536 is about 0.30102, just under log10(2), and the shift rounds down. Binary
		// exponents 0 to 3 give 0, 4 gives 1 and -1 gives -1, so the scaling loops stop exactly
		// when the value lies in [1, 16).
		static s32	_DecimalEstimate(s32 binaryExponent) { return (binaryExponent * 0x4D10) >> 16; }

		namespace
		{
			// A positive value as (digit stream, decimal exponent).
			struct SDecimalDigits
			{
				// Fixed point with m_FractionBits bits below the point. The integer part is the
				// next digit, and Normalize must have brought it below 10 before Next is called.
				// The zero default yields an endless run of '0' digits.
				u64		m_Mantissa = 0;
				u32		m_FractionBits = 59;
				s32		m_Exponent = 0;

				u32		Next()
				{
					const u32	digit = u32(m_Mantissa >> m_FractionBits);
					// Drops the digit just returned and moves the next one above the point: 2.5
					// returns 2, keeps 0.5 and becomes 5.0. With 59 fraction bits the product
					// stays below 10 * 2^59, which fits 64 bits.
					m_Mantissa = (m_Mantissa & ((u64(1) << m_FractionBits) - 1)) * 10;
					return digit;
				}
				bool	Exhausted() const { return m_Mantissa == 0; }

				void	Normalize()
				{
					const u64	ten = u64(10) << m_FractionBits;
					// The extra unit nudges up values that scaling left a hair low, which would
					// otherwise print as a run of nines. A mantissa in [10, 16), or one unit below
					// 10, is divided by ten instead: 12.5 becomes 1.25 with the exponent raised by
					// one.
					if (m_Mantissa + 1 < ten)
						m_Mantissa += 1;
					else
					{
						m_Exponent += 1;
						m_Mantissa = (m_Mantissa + 5) / 10;
					}
				}
			};
		}

		static void	_DecomposeDouble(double value, SDecimalDigits &d)
		{
			u64	bits = std::bit_cast<u64>(value) & ~(u64(1) << 63);
			if (bits == 0)
				return;
			double	x = std::bit_cast<double>(bits);
			s32		est;
			// Several passes may be needed because a step is capped at 31 and the estimate is
			// coarse. 1000.0 has binary exponent 9, so the estimate is 2 and x becomes 10.0. The
			// next estimate is 0, and Normalize turns 10.0 into 1.0 with exponent 3.
			while ((est = _DecimalEstimate(s32((bits >> 52) & 0x7FF) - 1023)) != 0)
			{
				est = est > 31 ? 31 : (est < -31 ? -31 : est);
				d.m_Exponent += est;
				x *= _ScaleFor(est);
				bits = std::bit_cast<u64>(x);
			}
			const s32	e2 = s32((bits >> 52) & 0x7FF) - 1023;	// 0..3 here
			d.m_FractionBits = 59;
			// Moves the 52 stored bits up to 59, adds the implicit leading one at bit 59, then
			// applies the remaining power of two. With e2 at most 3 the top bit reaches 62, so
			// nothing is lost.
			d.m_Mantissa = (((bits & ((u64(1) << 52) - 1)) << 7) | (u64(1) << 59)) << e2;
			d.Normalize();
		}

		static void	_DecomposeFloat(float value, SDecimalDigits &d)
		{
			u32	bits = std::bit_cast<u32>(value) & 0x7FFFFFFFu;
			if (bits == 0)
			{
				d.m_FractionBits = 27;
				return;
			}
			float	x = std::bit_cast<float>(bits);
			s32		est;
			while ((est = _DecimalEstimate(s32((bits >> 23) & 0xFF) - 127)) != 0)
			{
				est = est > 31 ? 31 : (est < -31 ? -31 : est);
				d.m_Exponent += est;
				// Multiplying in double applies the power of ten unrounded by float precision;
				// only the product is rounded to float.
				x = float(double(x) * _ScaleFor(est));
				bits = std::bit_cast<u32>(x);
			}
			const s32	e2 = s32((bits >> 23) & 0xFF) - 127;
			d.m_FractionBits = 27;
			// The same layout with 23 stored bits and 27 fraction bits. The top bit reaches 30 at
			// most, so the 32-bit shift does not overflow.
			d.m_Mantissa = u64((((bits & 0x7FFFFFu) << 4) | (1u << 27)) << e2);
			d.Normalize();
		}

		// Adds one to the last digit of [first, last), skipping '.'; true when the
		// carry ran out of the first digit (which is then '0').
		static bool	_RoundUp(char *first, char *last)
		{
			// Walks from the last character back to the first. "1.29" becomes "1.30" and stops at
			// the 2, while "9.99" becomes "0.00" and reports the carry.
			for (char *p = last; p-- != first; )
			{
				if (*p == '.')
					continue;
				if (*p != '9')
				{
					++*p;
					return false;
				}
				*p = '0';
			}
			return true;
		}

		bool	WriteFloat(CFormatOutput &out, double value, u32 flags, u32 width, u32 precision, bool exponentForm)
		{
			const bool	dbl = (flags & FmtFlag_64) != 0;
			bool		negative;
			bool		special = false;
			bool		nan = false;
			SDecimalDigits	d;
			if (dbl)
			{
				const u64	bits = std::bit_cast<u64>(value);
				// Taken from the sign bit, not from a comparison, so negative zero keeps its
				// minus.
				negative = (bits >> 63) != 0;
				if (((bits >> 52) & 0x7FF) == 0x7FF)
				{
					special = true;
					nan = (bits & ((u64(1) << 52) - 1)) != 0;
				}
				else
					_DecomposeDouble(value, d);
			}
			else
			{
				const float	f = float(value);
				const u32	bits = std::bit_cast<u32>(f);
				negative = (bits >> 31) != 0;
				if (((bits >> 23) & 0xFF) == 0xFF)
				{
					special = true;
					nan = (bits & 0x7FFFFFu) != 0;
				}
				else
					_DecomposeFloat(f, d);
			}

			if (special)
			{
				// The longest form is "#-Inf", five characters. Width, precision and the sign
				// flags have no effect here.
				if (!out.Reserve(5))
					return false;
				out.Put('#');
				if (negative)
					out.Put('-');
				out.Put(nan ? "NaN" : "Inf", 3);
				return true;
			}

			const u32	intDigits = (exponentForm || d.m_Exponent < 0) ? 1 : u32(d.m_Exponent) + 1;
			// The width counts only the digits before the point: 12.5 with width 5 gets three
			// padding characters, whatever the precision.
			const u32	padding = width > intDigits ? width - intDigits : 0;
			// sign, padding, digits, a carried '1', '.', fraction, "e-324"
			if (!out.Reserve(1 + u64(padding) + intDigits + 2 + u64(precision) + 6))
				return false;

			if (negative)
				out.Put('-');
			else if ((flags & FmtFlag_Sign) != 0)
				out.Put((flags & FmtFlag_SignSpace) != 0 ? ' ' : '+');
			out.Put((flags & FmtFlag_Zero) != 0 ? '0' : ' ', padding);

			// This pointer stays valid because everything was reserved above. A growth between
			// here and the rounding step would move the text and leave it dangling.
			char	*first = out.Pos();
			bool	round = false;
			if (exponentForm || d.m_Exponent >= 0)
			{
				for (u32 i = 0; i < intDigits; ++i)
					out.Put(char('0' + d.Next()));
				if (precision != 0)
				{
					out.Put('.');
					for (u32 i = 0; i < precision; ++i)
						out.Put(char('0' + d.Next()));
					// One digit past the precision decides, with 5 rounding up. Without fraction
					// digits this is skipped, so 2.9 with precision 0 prints "2".
					round = !d.Exhausted() && d.Next() >= 5;
				}
			}
			else if (precision == 0)
			{
				// Below 1 without fraction digits: cut like the values above 1 are.
				out.Put('0');
			}
			else
			{
				out.Put('0');
				out.Put('.');
				// 0.00123 has exponent -3, hence two zeros after the point. With precision 4 the
				// digits 1 and 2 follow, giving "0.0012", and the 3 after them does not round up.
				const u32	leadingZeros = u32(-d.m_Exponent) - 1;
				const u32	zeros = leadingZeros < precision ? leadingZeros : precision;
				out.Put('0', zeros);
				for (u32 i = zeros; i < precision; ++i)
					out.Put(char('0' + d.Next()));
				// When the zeros alone fill the precision, the digit after them is
				// another zero unless the first significant digit comes right next.
				round = leadingZeros <= precision && !d.Exhausted() && d.Next() >= 5;
			}

			// A value below 1 never carries out, since its leading '0' absorbs the carry: 0.96
			// with precision 1 becomes "1.0". From 1 upwards it can: 9.99 with precision 1 turns
			// into "0.0" and needs a new leading '1', giving "10.0".
			if (round && _RoundUp(first, out.Pos()))
			{
				if (exponentForm)
				{
					*first = '1';	// 9.99e+00 -> 1.00e+01
					d.m_Exponent += 1;
				}
				else
				{
					memmove(first + 1, first, size_t(out.Pos() - first));
					*first = '1';
					out.SetPos(out.Pos() + 1);
				}
			}

			if (exponentForm)
			{
				out.Put((flags & FmtFlag_Upper) != 0 ? 'E' : 'e');
				// Read after rounding, so that a carry which raised the exponent is included.
				const s32	e = d.m_Exponent;
				out.Put(e < 0 ? '-' : '+');
				const u32	magnitude = u32(e < 0 ? -e : e);
				if (magnitude < 10 && (flags & FmtFlag_ShortExp) == 0)
					out.Put('0');
				char	digits[8];
				const u32	count = _Digits(digits + 8, magnitude, 10, false);
				out.Put(digits + 8 - count, count);
			}
			return true;
		}

		//----------------------------------------------------------------------------
		// Fixed-buffer routines

		static u32	_IntegerToText(char *buffer, u32 size, u64 magnitude, bool negative, u32 mode, u32 minDigits)
		{
			static const u32	kBases[4] = { 10, 16, 16, 2 };
			const u32	base = kBases[mode & IntText_BaseMask];
			char		digits[64];
			const u32	count = _Digits(digits + 64, magnitude, base, (mode & IntText_BaseMask) == IntText_HexUpper);
			if (minDigits == 0)
				minDigits = 1;
			const u32	body = count > minDigits ? count : minDigits;
			// Summed in 64 bits so that a huge minDigits plus the sign cannot wrap to a small
			// number and pass the size check.
			const u64	total = u64(body) + (negative ? 1 : 0);
			// On refusal the buffer is untouched. No terminator is written on success either; the
			// spare byte leaves room for one. -42 with minDigits 4 gives "-0042", which needs a
			// size of at least 6.
			if (buffer == nullptr || total >= size)	// keep one byte free, the sign included
				return 0;
			char	*p = buffer;
			if (negative)
				*p++ = '-';
			const char	pad = (mode & IntText_PadSpaces) != 0 ? ' ' : '0';
			for (u32 i = count; i < body; ++i)
				*p++ = pad;
			memcpy(p, digits + 64 - count, count);
			return u32(total);
		}

		u32	IntToText(char *buffer, u32 size, s32 value, u32 mode, u32 minDigits)
		{
			// Other bases show the bit pattern without a sign. Converting to u32 before widening
			// makes -1 eight hex digits, not sixteen.
			if ((mode & IntText_BaseMask) != IntText_Decimal)
				return _IntegerToText(buffer, size, u32(value), false, mode, minDigits);
			const bool	negative = value < 0;
			// Widening before the negation lets the smallest s32 yield 2147483648, which has no
			// s32 counterpart.
			return _IntegerToText(buffer, size, negative ? u64(-s64(value)) : u64(value), negative, mode, minDigits);
		}

		u32	UIntToText(char *buffer, u32 size, u32 value, u32 mode, u32 minDigits)
		{
			return _IntegerToText(buffer, size, value, false, mode, minDigits);
		}

		u32	Int64ToText(char *buffer, u32 size, s64 value, u32 mode, u32 minDigits)
		{
			if ((mode & IntText_BaseMask) != IntText_Decimal)
				return _IntegerToText(buffer, size, u64(value), false, mode, minDigits);
			const bool	negative = value < 0;
			// Subtracting in unsigned arithmetic wraps as intended for the smallest s64, where a
			// signed negation would overflow.
			return _IntegerToText(buffer, size, negative ? 0 - u64(value) : u64(value), negative, mode, minDigits);
		}

		u32	UInt64ToText(char *buffer, u32 size, u64 value, u32 mode, u32 minDigits)
		{
			return _IntegerToText(buffer, size, value, false, mode, minDigits);
		}

		static u32	_FloatToText(double value, bool dbl, char *buffer, u32 size, u32 mode, u32 precision)
		{
			char			local[128];
			// Typical results fit the local array. Longer ones, from a large exponent or
			// precision, move to the heap and are freed by the destructor on every return path.
			CFormatOutput	out(local, local + sizeof(local));
			u32				flags = dbl ? u32(FmtFlag_64) : 0u;
			if ((mode & FloatText_ShortExponent) != 0)
				flags |= FmtFlag_ShortExp;
			// Width 1 never pads, since there is always at least one digit before the point.
			if (!WriteFloat(out, value, flags, 1, precision, (mode & FloatText_Exponent) != 0))
				return 0;
			const u32	length = out.Used();
			if (buffer == nullptr || length >= size)
				return 0;
			memcpy(buffer, out.Begin(), length);
			return length;
		}

		// In exponent form, 7 fraction digits plus the leading one give 8 significant digits; the
		// 16 used for doubles gives 17.
		u32	FloatToText(float value, char *buffer, u32 size, u32 mode) { return _FloatToText(value, false, buffer, size, mode, 7); }
		u32	DoubleToText(double value, char *buffer, u32 size, u32 mode) { return _FloatToText(value, true, buffer, size, mode, 16); }
		u32	FloatToTextPrecision(float value, char *buffer, u32 size, u32 mode, u32 precision) { return _FloatToText(value, false, buffer, size, mode, precision); }
		u32	DoubleToTextPrecision(double value, char *buffer, u32 size, u32 mode, u32 precision) { return _FloatToText(value, true, buffer, size, mode, precision); }
	}
}
