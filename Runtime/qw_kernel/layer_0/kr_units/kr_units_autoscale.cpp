/*
 * Picks a readable unit for a time, a distance or a byte count and expresses the value in it. The
 * time, distance and generic paths divide the absolute value by a threshold, take the largest unit
 * not above the result and let _Fill write the number and names; the byte path works on binary
 * exponents instead. Zero has no magnitude to choose by, so the caller's unit index decides then
 * and is ignored otherwise. The row tables, the bound arrays and the zero tables depend on each
 * other's order.
 */
#include "kr_units.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		constexpr double	kPi = 3.14159265358979323846;
		constexpr double	kAU = 149597870691.0;
		// A parsec is 648000 / pi astronomical units, 648000 being the arcseconds in half a turn;
		// this gives about 3.0857e16 m.
		constexpr double	kParsec = 648000.0 / kPi * kAU;

		// Rows ascend by scale, and the bounds in AutoScaleTime repeat the scales from the second
		// row on, so a new row also needs a new bound and new indices in g_TimeZeroRows. The year
		// is 365.25 days: 365.25 * 86400 = 31557600 s.
		const Units::SAutoRow	g_TimeRows[Units::kAutoTimeRowCount] =
		{
			{ 1e-9,			"ns",	"ns",				"nanoseconds" },
			{ 1e-6,			"us",	"\xCE\xBCs",		"microseconds" },
			{ 0.001,		"ms",	"ms",				"milliseconds" },
			{ 1.0,			"s",	"s",				"seconds" },
			{ 60.0,			"min",	"min",				"minutes" },
			{ 3600.0,		"h",	"h",				"hours" },
			{ 86400.0,		"d",	"d",				"days" },
			{ 31557600.0,	"y",	"y",				"years" },
			{ 3.15576e10,	"Ky",	"Ky",				"thousand years" },
			{ 3.15576e13,	"My",	"My",				"million years" },
			{ 3.15576e16,	"Gy",	"Gy",				"billion years" },
		};

		const Units::SAutoRow	g_DistanceRows[Units::kAutoDistanceRowCount] =
		{
			{ 1e-15,			"fm",	"fm",			"Femtometers" },
			{ 1e-12,			"pm",	"pm",			"Picometers" },
			{ 1e-10,			"A",	"\xC3\x85",		"Angstroms" },
			{ 1e-9,				"nm",	"nm",			"Nanometers" },
			{ 1e-6,				"Um",	"\xCE\xBCm",	"Micrometers" },
			{ 0.001,			"mm",	"mm",			"Millimeters" },
			{ 0.01,				"cm",	"cm",			"Centimeters" },
			{ 1.0,				"m",	"m",			"Meters" },
			{ 1000.0,			"Km",	"Km",			"Kilometers" },
			{ 1e9,				"MKm",	"MKm",			"million Kilometers" },
			{ kAU,				"AU",	"AU",			"Astronomical Units" },
			{ kParsec,			"Pc",	"Pc",			"Parsecs" },
			{ kParsec * 1e3,	"KPc",	"KPc",			"KiloParsecs" },
			{ kParsec * 1e6,	"MPc",	"MPc",			"MegaParsecs" },
			{ kParsec * 1e9,	"GPc",	"GPc",			"GigaParsecs" },
			{ kParsec * 1e12,	"TPc",	"TPc",			"TeraParsecs" },
		};

		struct SMemoryRow
		{
			// Power of two that turns bytes into this unit: 20 means 2^20 = 1048576 bytes per Mb.
			u32			m_Shift;
			const char	*m_Short;
			const char	*m_Long;
		};
		const SMemoryRow	g_MemoryRows[Units::kAutoMemoryRowCount] =
		{
			{ 0,	"b",	"Bytes" },
			{ 10,	"Kb",	"Kilobytes" },
			{ 20,	"Mb",	"Megabytes" },
			{ 30,	"Gb",	"Gigabytes" },
			{ 40,	"Tb",	"Terabytes" },
		};

		// Value of zero: the row of the conversion unit the caller works in.
		const u8	g_TimeZeroRows[Units::Time_Count] = { 3, 0, 1, 2, 4, 5, 6, 7 };
		// Units without a row above, such as Inch, Mile or Lightyear, show zero in metres, which
		// is row 7.
		const u8	g_DistanceZeroRows[Units::Distance_Count] = { 7, 2, 3, 4, 5, 6, 8, 7, 7, 7, 7, 7, 7, 7, 7, 10, 7, 11 };

		// A threshold of zero selects the default: a unit is taken once the value reaches half of
		// it.
		double	_Threshold(double threshold) { return threshold == 0.0 ? 0.5 : threshold; }

		Units::SScaledValue	&_Fill(Units::SScaledValue &out, const Units::SAutoRow &row, double value)
		{
			out.m_Value = value / row.m_Scale;
			out.m_Short = row.m_Short;
			out.m_Display = row.m_Display;
			out.m_Long = row.m_Long;
			return out;
		}

		// First row whose bound is above x; the bounds are the next rows' scales.
		u32		_RowBelow(const double *bounds, u32 boundCount, double x)
		{
			// A value equal to a bound moves on to the larger unit. The result can be boundCount
			// itself, so the row table must hold one entry more than the bounds; a NaN is below no
			// bound and ends there.
			u32	row = 0;
			while (row < boundCount && !(x < bounds[row]))
				++row;
			return row;
		}

		// value / 2^shift by lowering the exponent; false when the exponent cannot
		// be lowered that far (the value is then treated as tiny).
		bool	_LowerExponent(float value, u32 shift, float &out)
		{
			u32	bits;
			memcpy(&bits, &value, 4);
			const u32	exponent = (bits >> 23) & 0xFF;
			// Subtracting anyway would run the exponent field down to zero or borrow from the sign
			// bit. With enough room, 1536.0f has exponent 137, and a shift of 10 leaves 127, which
			// is 1.5.
			if (exponent <= shift)
				return false;
			bits -= shift << 23;
			memcpy(&out, &bits, 4);
			return true;
		}

		double	_LowerExponent(double value, u32 shift)
		{
			u64	bits;
			memcpy(&bits, &value, 8);
			const u64	exponent = (bits >> 52) & 0x7FF;
			// Too small to shift, so the result is zero, with the sign kept for negative values.
			if (exponent <= shift)
				return value < 0.0 ? -0.0 : 0.0;
			if (exponent == 0x7FF)
				return value;		// infinities and NaNs stay as they are
			bits -= u64(shift) << 52;
			double	out;
			memcpy(&out, &bits, 8);
			return out;
		}
	}

	const Units::SAutoRow	&Units::AutoTimeRow(u32 i) { return g_TimeRows[i]; }
	const Units::SAutoRow	&Units::AutoDistanceRow(u32 i) { return g_DistanceRows[i]; }

	Units::SScaledValue	&Units::AutoScale(SScaledValue &out, const SAutoRow *rows, u32 count, u32 index, double value, double threshold)
	{
		if (count == 0)
		{
			out = SScaledValue{ value, "", "", "" };
			return out;
		}
		if (value == 0.0)
			return _Fill(out, rows[index < count ? index : count - 1], value);
		const double	x = std::fabs(value) / _Threshold(threshold);
		u32	row = 0;
		// Row 0 stays for values below every scale. The last match wins, so the rows must ascend.
		for (u32 i = 1; i < count; ++i)
			if (rows[i].m_Scale <= x)
				row = i;
		return _Fill(out, rows[row], value);
	}

	Units::SScaledValue	&Units::AutoScaleTime(SScaledValue &out, u32 index, double value, double threshold)
	{
		if (value == 0.0)
			return _Fill(out, g_TimeRows[g_TimeZeroRows[index < Time_Count ? index : 0]], value);
		static const double	bounds[] = { 1e-6, 1e-3, 1.0, 60.0, 3600.0, 86400.0, 3.15576e7, 3.15576e10, 3.15576e13, 3.15576e16 };
		// 45 s at threshold 0.5 gives 90, which is past the 60 s bound but not the 3600 s one, so
		// the result is 0.75 min.
		const u32	row = _RowBelow(bounds, 10, std::fabs(value) / _Threshold(threshold));
		return _Fill(out, g_TimeRows[row], value);
	}

	Units::SScaledValue	&Units::AutoScaleDistance(SScaledValue &out, u32 index, double value, double threshold)
	{
		if (value == 0.0)
			return _Fill(out, g_DistanceRows[g_DistanceZeroRows[index < Distance_Count ? index : 0]], value);
		static const double	bounds[] = { 1e-12, 1e-10, 1e-9, 1e-6, 0.001, 0.01, 1.0, 1000.0, 1e9, kAU, kParsec, kParsec * 1e3, kParsec * 1e6, kParsec * 1e9, kParsec * 1e12 };
		const u32	row = _RowBelow(bounds, 15, std::fabs(value) / _Threshold(threshold));
		return _Fill(out, g_DistanceRows[row], value);
	}

	Units::SScaledValue	&Units::AutoScaleMemory(SScaledValue &out, u32 index, double value, double threshold)
	{
		u32	row = index < kAutoMemoryRowCount ? index : 0;
		if (value != 0.0)
		{
			const float	t = float(_Threshold(threshold));
			const float	magnitude = std::fabs(float(value));
			row = kAutoMemoryRowCount - 1;
			// Row i is kept when the value in the next unit would stay under the threshold. For
			// 600 bytes at 0.5, 600 / 1024 = 0.586 passes and 600 / 1048576 does not, so the row
			// is Kb.
			for (u32 i = 0; i + 1 < kAutoMemoryRowCount; ++i)
			{
				float		scaled;
				const bool	representable = _LowerExponent(magnitude, g_MemoryRows[i + 1].m_Shift, scaled);
				if (!representable || scaled < t)
				{
					row = i;
					break;
				}
			}
		}
		const SMemoryRow	&r = g_MemoryRows[row];
		// The row is chosen in float, but the result comes from the full double.
		out.m_Value = _LowerExponent(value, r.m_Shift);
		out.m_Short = r.m_Short;
		out.m_Display = r.m_Short;
		out.m_Long = r.m_Long;
		return out;
	}
}
