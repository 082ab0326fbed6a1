/*
 * Holds the fixed unit tables, one for each kind of quantity, and the conversions built on them. A
 * scale is the size of the unit in the base unit of its table, so a ratio is one division of two
 * scales, and multiplying by it converts from the first unit to the second. Temperatures also need
 * an offset, so their scales are zero and ConvertTemperature goes through kelvin instead. The
 * tables are indexed directly, so an index must be below the count of its table.
 */
#include "kr_units.h"

namespace Flarewisp
{
	namespace
	{
		constexpr double	kPi = 3.14159265358979323846;
		// The nearest float to the double constant behind the autoscale rows; the two differ by
		// 6755 m.
		constexpr float		kAstronomicalUnit = 1.49597864e11f;

		const Units::SKindRow	g_Kinds[Units::Kind_Count] =
		{
			{ "m",	"Distance",		'm', 'D' },
			{ "kg",	"Mass",			'k', 'M' },
			{ "s",	"Time",			's', 'T' },
			{ "K",	"Temperature",	'K', 'T' },
			{ "r",	"Angle",		'r', 'A' },
			{ "b",	"Memory",		'b', 'M' },
		};

		// Keys: '\xC5' Angstrom, '\xB5' micro, '\xB0' degree (Latin-1).
		const Units::SUnit	g_Distance[Units::Distance_Count] =
		{
			{ 1.0f,				"m",	"Meter",			'm', 'M' },
			{ 1e-10f,			"A",	"Angstrom",			'\xC5', '\xC5' },
			{ 1e-9f,			"nm",	"Nanometer",		'n', 'N' },
			{ 1e-6f,			"um",	"Micrometer",		'\xB5', 'M' },
			{ 0.001f,			"mm",	"Millimeter",		'm', 'M' },
			{ 0.01f,			"cm",	"Centimeter",		'c', 'C' },
			{ 1000.0f,			"km",	"Kilometer",		'k', 'K' },
			{ 2.54e-5f,			"th",	"Thou",				't', 'T' },
			{ 0.0254f,			"in",	"Inch",				'i', 'I' },
			{ 0.3048f,			"ft",	"Foot",				'f', 'F' },
			{ 0.9144f,			"yd",	"Yard",				'y', 'Y' },
			{ float(6.0 * 0.3048),	"ftm",	"Fathom",		'f', 'F' },
			{ 5.0292f,			"rd",	"Rod",				'r', 'R' },
			{ 1609.344f,		"mi",	"Mile",				'm', 'M' },
			{ 1852.0f,			"nm",	"NauticalMile",		'n', 'N' },
			{ kAstronomicalUnit,	"AU",	"AstronomicalUnit",	'A', 'A' },
			{ 9.4607306e15f,	"ly",	"Lightyear",		'l', 'L' },
			{ float(648000.0 / kPi * double(kAstronomicalUnit)),	"Pc",	"Parsec",	'P', 'P' },
		};

		// The two keys are the first letters of the short and the long name, which is why Pound
		// has 'l' and 'P'.
		const Units::SUnit	g_Mass[Units::Mass_Count] =
		{
			{ 1.0f,			"Kg",	"Kilogram",	'K', 'K' },
			{ 0.001f,		"g",	"Gram",		'g', 'G' },
			{ 1000.0f,		"t",	"Ton",		't', 'T' },
			{ 0.45359236f,	"lb",	"Pound",	'l', 'P' },
		};

		// Keys repeat within a table: MilliSecond and Minute share 'm' and 'M', so a key alone
		// does not identify a unit. The year is 365.2425 days, 648 s shorter than the one in the
		// autoscale rows.
		const Units::SUnit	g_Time[Units::Time_Count] =
		{
			{ 1.0f,			"s",	"Second",		's', 'S' },
			{ 1e-9f,		"ns",	"NanoSecond",	'n', 'N' },
			{ 1e-6f,		"us",	"MicroSecond",	'\xB5', 'M' },
			{ 0.001f,		"ms",	"MilliSecond",	'm', 'M' },
			{ 60.0f,		"m",	"Minute",		'm', 'M' },
			{ 3600.0f,		"h",	"Hour",			'h', 'H' },
			{ 86400.0f,		"d",	"Day",			'd', 'D' },
			{ 31556952.0f,	"y",	"Year",			'y', 'Y' },
		};

		const Units::SUnit	g_Temperature[Units::Temperature_Count] =
		{
			{ 0.0f,	"K",	"Kelvin",			'K', 'K' },
			{ 0.0f,	"dC",	"DegreeCelcius",	'\xB0', 'D' },
			{ 0.0f,	"dF",	"DegreeFahrenheit",	'\xB0', 'D' },
		};

		// Computed in double and narrowed once, so rounding to float happens in the last step.
		const Units::SUnit	g_Angle[Units::Angle_Count] =
		{
			{ 1.0f,								"rad",		"Radian",		'r', 'R' },
			{ float(kPi / 180.0),				"deg",		"Degree",		'\xB0', 'D' },
			{ float(kPi / 180.0 / 60.0),		"arcmin",	"ArcMinute",	'a', 'A' },
			{ float(kPi / 180.0 / 3600.0),		"arcsec",	"ArcSecond",	'a', 'A' },
		};

		// Powers of two, which float holds exactly, so ratios between these units carry no
		// rounding error.
		const Units::SUnit	g_Memory[Units::Memory_Count] =
		{
			{ 1.0f,						"b",	"Bytes",		'b', 'B' },
			{ 1024.0f,					"Kb",	"KiloBytes",	'K', 'K' },
			{ 1048576.0f,				"Mb",	"MegaBytes",	'M', 'M' },
			{ 1073741824.0f,			"Gb",	"GigaBytes",	'G', 'G' },
			{ 1099511627776.0f,			"Tb",	"TeraBytes",	'T', 'T' },
		};
	}

	const Units::SKindRow	&Units::KindRow(u32 kind) { return g_Kinds[kind]; }
	const char		*Units::KindName(u32 kind) { return g_Kinds[kind].m_Name; }
	const Units::SUnit	&Units::DistanceUnit(u32 i) { return g_Distance[i]; }
	const Units::SUnit	&Units::MassUnit(u32 i) { return g_Mass[i]; }
	const Units::SUnit	&Units::TimeUnit(u32 i) { return g_Time[i]; }
	const Units::SUnit	&Units::TemperatureUnit(u32 i) { return g_Temperature[i]; }
	const Units::SUnit	&Units::AngleUnit(u32 i) { return g_Angle[i]; }
	const Units::SUnit	&Units::MemoryUnit(u32 i) { return g_Memory[i]; }

	// Mile to Kilometer gives 1609.344 / 1000 = 1.609344, so 10 miles become 16.09344 km.
	float	Units::DistanceRatio(u32 from, u32 to) { return g_Distance[from].m_Scale / g_Distance[to].m_Scale; }
	float	Units::MassRatio(u32 from, u32 to) { return g_Mass[from].m_Scale / g_Mass[to].m_Scale; }
	float	Units::TimeRatio(u32 from, u32 to) { return g_Time[from].m_Scale / g_Time[to].m_Scale; }
	float	Units::AngleRatio(u32 from, u32 to) { return g_Angle[from].m_Scale / g_Angle[to].m_Scale; }
	float	Units::MemoryRatio(u32 from, u32 to) { return g_Memory[from].m_Scale / g_Memory[to].m_Scale; }

	float	Units::ConvertTemperature(u32 from, u32 to, float value)
	{
		// Returned untouched, without the rounding that a trip through kelvin would add.
		if (from == to)
			return value;
		// A source that is neither Celsius nor Fahrenheit is taken to be in kelvin already.
		float	kelvin = value;
		if (from == Temperature_Celsius)
			kelvin = value + 273.15f;
		else if (from == Temperature_Fahrenheit)
			kelvin = (value + 459.67f) * 0.5555556f;
		// 212 degrees Fahrenheit arrive here as (212 + 459.67) * 5/9 = 373.15 K and leave as
		// 373.15 - 273.15 = 100 degrees Celsius.
		if (to == Temperature_Celsius)
			return kelvin - 273.15f;
		if (to == Temperature_Fahrenheit)
			return kelvin * 1.8f - 459.67f;
		return kelvin;
	}
}
