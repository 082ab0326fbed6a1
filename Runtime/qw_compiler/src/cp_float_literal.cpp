/*
 * Turns a float into source text and appends it to a string, choosing a printf format by how many
 * decimals the value needs. Infinity and NaN leave early as words or as a bit pattern; other
 * values pick a precision set, are rounded to it and are tested for wholeness at rising numbers of
 * decimals. The rounded value only steers that choice, while the text prints the original. A
 * smaller routine writes integers in the same three list forms.
 */
#include "cp_float_literal.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace Compiler
	{
		namespace
		{
			// 9 entries per form: fixed 1, 2, 3, 4 and 6 decimals, exponent with 3 and
			// 6, the exact bit pattern, a word.
			const char	*const kFloatFormats[3][9] =
			{
				{ "%s(%.1f", "%s(%.2f", "%s(%.3f", "%s(%.4f", "%s(%.6f", "%s(%.3e", "%s(%.6e", "%s(asfloat(0x%08X)", "%s(%s" },
				{ "%s, %.1f", "%s, %.2f", "%s, %.3f", "%s, %.4f", "%s, %.6f", "%s, %.3e", "%s, %.6e", "%s, asfloat(0x%08X)", "%s, %s" },
				{ "%s%.1f", "%s%.2f", "%s%.3f", "%s%.4f", "%s%.6f", "%s%.3e", "%s%.6e", "%sasfloat(0x%08X)", "%s%s" },
			};

			enum : u32
			{
				// Entries 7 and 8 take a u32 and a string instead of a double, so they go to
				// Format directly and not through AppendEntry.
				Entry_Bits = 7,
				Entry_Word = 8,
			};

			struct SPrecisionSet
			{
				// Steps per unit kept when rounding the value scaled to its decade: 1000 keeps
				// three decimals, 1000000 keeps six.
				float	m_Scale;
				u32		m_LastFixed;
				// Column of kFloatFormats used for exponent notation: 5 prints three decimals, 6
				// prints six.
				u32		m_Exponent;
			};
			const SPrecisionSet	kShort = { 1000.0f, 2, 5 };
			const SPrecisionSet	kLong = { 1000000.0f, 4, 6 };

			constexpr float	kNoFloor = 8388608.0f;	// 2^23: every float from here on is whole

			// NaN fails the comparison and floor leaves it NaN, so IsWhole is false for it.
			float	FloorIfFractional(float v)
			{
				return std::fabs(v) >= kNoFloor ? v : std::floor(v);
			}

			bool	IsWhole(float v)
			{
				return v == FloorIfFractional(v);
			}


			void	AppendEntry(CString &out, u32 form, u32 entry, const char *prefix, double value)
			{
				out += CString::Format(kFloatFormats[form][entry], prefix, value);
			}
		}

		void	FormatFloatLiteral(CString &out, const char *prefix, u32 form, u32 precisionMode, float x)
		{
			if (form > 2)
				form = 2;
			const char	*pre = (form == 0 && prefix != nullptr) ? prefix : "";
			u32			b;
			std::memcpy(&b, &x, 4);
			const u32	m = b & 0x7FFFFFu;
			const s32	e = s32((b >> 23) & 0xFFu) - 127;
			const bool	negative = (b >> 31) != 0;

			if (std::isinf(x))
			{
				out += CString::Format(kFloatFormats[form][Entry_Word], pre, negative ? "-infinity" : "+infinity");
				return;
			}
			if (std::isnan(x))
			{
				if (precisionMode == 0)
					out += CString::Format(kFloatFormats[form][Entry_Bits], pre, b);
				else
				{
					const bool	cheese = (b & 0x7FFFFFFFu) == 0x7FC8EE5Eu;
					const char	*word = cheese ? (negative ? "-cheese_nan" : "+cheese_nan") : (negative ? "-nan" : "+nan");
					out += CString::Format(kFloatFormats[form][Entry_Word], pre, word);
				}
				return;
			}

			// Which precision set, or the exact form.
			const SPrecisionSet	*set;
			const u32			low16 = b & 0xFFFFu;
			if (m == 0 || low16 == 0)
				set = precisionMode == 1 ? &kShort : &kLong;
			else if ((b & 0xFFF0u) == 0)
			{
				if (precisionMode == 0)
				{
					out += CString::Format(kFloatFormats[form][Entry_Bits], pre, b);
					return;
				}
				set = precisionMode == 1 ? &kShort : &kLong;
			}
			else
			{
				// In mode 0 a value of 65536 or more whose mantissa is this busy is written as its
				// bits.
				if (precisionMode == 0 && e > 15)
				{
					out += CString::Format(kFloatFormats[form][Entry_Bits], pre, b);
					return;
				}
				set = precisionMode == 1 ? &kShort : &kLong;
			}

			// How many decimals show the value rounded to the set's precision.
			const float	ax = std::fabs(x);
			// The power of ten of the value's decade, rounded once to single precision:
			// exp(n * ln 10) evaluated in floats lands one ulp off for most n and
			// would show 0.1 with three decimals.
			const float	decade = std::trunc(std::log10(ax));
			// Zero gives a decade of minus infinity, so r becomes 0, y stays x, and the result is
			// 0.0.
			const float	r = std::isfinite(decade) ? float(std::pow(10.0, double(decade))) : 0.0f;
			float		y = x;
			// For 0.0123 in mode 1, r is 0.1 and y comes back as 0.0123. Neither 0.123 nor 1.23 is
			// whole, so entry 2 is a last resort, and e of -7 then turns it into 1.230e-02.
			if (std::isfinite(r) && r != 0.0f)
				y = r * (FloorIfFractional(ax / r * set->m_Scale + 0.5f) / set->m_Scale);

			u32		entry;
			bool	lastResort = false;
			if (IsWhole(y * 10.0f))
				entry = 0;
			else if (IsWhole(y * 100.0f))
				entry = 1;
			else if (set == &kShort)
			{
				entry = 2;
				lastResort = true;
			}
			else if (IsWhole(y * 1000.0f))
				entry = 2;
			else if (IsWhole(y * 10000.0f))
				entry = 3;
			else
			{
				entry = 4;
				lastResort = true;
			}

			if (precisionMode == 0)
			{
				if (lastResort && e < 0)
					entry = set->m_Exponent;
			}
			else if (e >= 17 || (e < -5 && lastResort))
				entry = set->m_Exponent;

			AppendEntry(out, form, entry, pre, double(x));
		}

		// Form 0 leaves its parenthesis open, as FormatFloatLiteral does, and a form above 1
		// writes the bare number.
		void	FormatLaneCount(CString &out, const char *prefix, s32 value, u32 form)
		{
			if (form == 0)
				out += CString::Format("%s(%d", prefix != nullptr ? prefix : "", value);
			else if (form == 1)
				out += CString::Format(", %d", value);
			else
				out += CString::Format("%d", value);
		}
	}
}
