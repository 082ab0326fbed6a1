/*
 * Checks the unit tables, the conversions and the automatic choice of a readable unit, mostly
 * through tables of cases run in a loop. Ratios and temperatures convert between two named units,
 * while auto-scaling takes a value and a threshold and fills an SScaledValue with the scaled
 * number and its texts. The generic AutoScale test spells out the selection rule on a small table
 * of its own.
 */
#include "kr_units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace Flarewisp;
using namespace Flarewisp::Units;

// A ratio is the factor that turns an amount in the first unit into the second: 1 km times 1000
// gives metres, and a gigabyte is 1024 * 1024 = 1048576 kilobytes.
TEST(UnitsTest, Ratios)
{
	struct SCase { float (*m_Ratio)(u32, u32); u32 m_From; u32 m_To; float m_Expected; };
	const SCase	cases[] =
	{
		{ &DistanceRatio, Distance_Kilometer, Distance_Meter, 1000.0f },
		{ &DistanceRatio, Distance_Inch, Distance_Foot, 1.0f / 12.0f },
		{ &DistanceRatio, Distance_Fathom, Distance_Foot, 6.0f },
		{ &DistanceRatio, Distance_Parsec, Distance_AstronomicalUnit, float(648000.0 / 3.14159265358979323846) },
		{ &DistanceRatio, Distance_Meter, Distance_Centimeter, 100.0f },
		{ &MassRatio, Mass_Ton, Mass_Gram, 1e6f },
		{ &MassRatio, Mass_Pound, Mass_Kilogram, 0.45359236f },
		{ &TimeRatio, Time_Hour, Time_Minute, 60.0f },
		{ &TimeRatio, Time_MilliSecond, Time_MicroSecond, 1000.0f },
		{ &AngleRatio, Angle_Degree, Angle_ArcSecond, 3600.0f },
		{ &AngleRatio, Angle_Radian, Angle_Degree, float(180.0 / 3.14159265358979323846) },
		{ &MemoryRatio, Memory_GigaBytes, Memory_KiloBytes, 1048576.0f },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.m_From) + " -> " + std::to_string(c.m_To));
		// The tolerance is relative, because the expected values run from 1/12 to 1e6 and no fixed
		// margin would suit both.
		EXPECT_NEAR(c.m_Ratio(c.m_From, c.m_To), c.m_Expected, std::fabs(c.m_Expected) * 1e-6f);
	}
}

// Temperatures need a function of their own because the scales differ by an offset as well as a
// factor: 100 C * 1.8 + 32 = 212 F. The tolerance is absolute, since an expected 0 would make a
// relative one vanish.
TEST(UnitsTest, Temperatures)
{
	struct SCase { u32 m_From; u32 m_To; float m_Value; float m_Expected; };
	const SCase	cases[] =
	{
		{ Temperature_Celsius, Temperature_Fahrenheit, 100.0f, 212.0f },
		{ Temperature_Fahrenheit, Temperature_Celsius, 32.0f, 0.0f },
		{ Temperature_Kelvin, Temperature_Celsius, 0.0f, -273.15f },
		{ Temperature_Celsius, Temperature_Kelvin, 25.0f, 298.15f },
		{ Temperature_Fahrenheit, Temperature_Fahrenheit, 451.0f, 451.0f },
	};
	for (const SCase &c : cases)
		EXPECT_NEAR(ConvertTemperature(c.m_From, c.m_To, c.m_Value), c.m_Expected, 1e-3f) << c.m_From << " -> " << c.m_To;
}

TEST(UnitsTest, Tables)
{
	EXPECT_STREQ(KindName(Kind_Temperature), "Temperature");
	EXPECT_STREQ(KindRow(Kind_Mass).m_BaseAbbreviation, "kg");
	EXPECT_EQ(KindRow(Kind_Memory).m_UpperKey, 'M');
	EXPECT_STREQ(DistanceUnit(Distance_NauticalMile).m_Name, "NauticalMile");
	// The cast is needed because plain char may be signed, and a byte above 0x7F would then
	// compare as a negative number.
	EXPECT_EQ(u8(DistanceUnit(Distance_Angstrom).m_LowerKey), 0xC5);
	EXPECT_EQ(u8(TimeUnit(Time_MicroSecond).m_LowerKey), 0xB5);
	EXPECT_EQ(u8(AngleUnit(Angle_Degree).m_LowerKey), 0xB0);
	EXPECT_STREQ(TemperatureUnit(Temperature_Celsius).m_Abbreviation, "dC");
	EXPECT_STREQ(MassUnit(Mass_Kilogram).m_Abbreviation, "Kg");
	EXPECT_STREQ(MemoryUnit(Memory_TeraBytes).m_Name, "TeraBytes");
}

// The unit is picked by comparing |value| / threshold with the unit sizes. 1536 bytes at 0.5 give
// 3072, at least 1024, so 1.5 Kb; at 2.0 they give 768 and stay in bytes. A threshold of 0 acts as
// 0.5. Values beyond either end of a table use its last unit, such as 5120 Tb.
TEST(UnitsTest, AutoScaling)
{
	enum EForm { Time, Distance, Memory };
	struct SCase { EForm m_Form; u32 m_Index; double m_Value; double m_Threshold; double m_Expected; const char *m_Short; const char *m_Long; };
	const double	kParsec = 648000.0 / 3.14159265358979323846 * 149597870691.0;
	const SCase	cases[] =
	{
		{ Time, 0, 0.0005, 0.0, 0.5, "ms", "milliseconds" },		// e = 0.001 is not below 1e-3
		{ Time, 0, 90.0, 0.0, 1.5, "min", "minutes" },
		{ Time, 0, -2e-8, 0.5, -20.0, "ns", "nanoseconds" },
		{ Time, 0, 3.0 * 31557600.0, 0.5, 3.0, "y", "years" },
		{ Time, 0, 1e20, 0.5, 1e20 / 3.15576e16, "Gy", "billion years" },
		{ Time, 4, 0.0, 0.5, 0.0, "min", "minutes" },				// zero: the caller's unit
		{ Time, 0, 0.0, 0.5, 0.0, "s", "seconds" },
		{ Distance, 0, 2.5, 0.0, 2.5, "m", "Meters" },
		{ Distance, 0, 0.003, 1.0, 3.0, "mm", "Millimeters" },
		{ Distance, 0, 1e-16, 0.5, 0.1, "fm", "Femtometers" },
		{ Distance, 0, 2.0 * kParsec, 0.5, 2.0, "Pc", "Parsecs" },
		{ Distance, 0, 1e30, 0.5, 1e30 / (kParsec * 1e12), "TPc", "TeraParsecs" },
		{ Distance, 15, 0.0, 0.5, 0.0, "AU", "Astronomical Units" },
		{ Distance, 6, 0.0, 0.5, 0.0, "Km", "Kilometers" },
		{ Memory, 0, 1536.0, 0.5, 1.5, "Kb", "Kilobytes" },
		{ Memory, 0, 1536.0, 2.0, 1536.0, "b", "Bytes" },
		{ Memory, 0, 3.0 * 1073741824.0, 0.5, 3.0, "Gb", "Gigabytes" },
		{ Memory, 0, 5.0 * 1099511627776.0 * 1024.0, 0.5, 5120.0, "Tb", "Terabytes" },
		{ Memory, 0, 0.25, 0.5, 0.25, "b", "Bytes" },
		{ Memory, 2, 0.0, 0.5, 0.0, "Mb", "Megabytes" },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.m_Form) + " " + std::to_string(c.m_Value) + " / " + std::to_string(c.m_Threshold));
		SScaledValue	out;
		if (c.m_Form == Time)
			AutoScaleTime(out, c.m_Index, c.m_Value, c.m_Threshold);
		else if (c.m_Form == Distance)
			AutoScaleDistance(out, c.m_Index, c.m_Value, c.m_Threshold);
		else
			AutoScaleMemory(out, c.m_Index, c.m_Value, c.m_Threshold);
		// For an expected 0 the tolerance is 0 as well, so a zero input must come back as exactly
		// zero.
		EXPECT_NEAR(out.m_Value, c.m_Expected, std::fabs(c.m_Expected) * 1e-12);
		EXPECT_STREQ(out.m_Short, c.m_Short);
		EXPECT_STREQ(out.m_Long, c.m_Long);
		if (c.m_Form == Memory)
		{
			EXPECT_STREQ(out.m_Display, c.m_Short);
		}
	}
	SScaledValue	out;
	// Display text can differ from the short ASCII text for time and distance, so it is checked
	// here with values that land on such units.
	EXPECT_STREQ(AutoScaleTime(out, 0, 3e-6, 0.5).m_Display, "\xCE\xBCs");
	EXPECT_STREQ(AutoScaleDistance(out, 0, 3e-10, 0.5).m_Display, "\xC3\x85");
}

TEST(UnitsTest, GenericAutoScale)
{
	// Rows run from the smallest scale to the largest, and the last row whose scale does not
	// exceed |value| / threshold wins: 60 / 0.5 = 120 reaches 100, so the result is 0.6 h. A zero
	// value has no size to judge by and takes the row the caller names; the sign is ignored for
	// the choice but kept in the result.
	const SAutoRow	rows[] = { { 1.0, "u", "u", "units" }, { 10.0, "da", "da", "tens" }, { 100.0, "h", "h", "hundreds" } };
	struct SCase { u32 m_Index; double m_Value; double m_Threshold; const char *m_Short; double m_Expected; };
	const SCase	cases[] =
	{
		{ 0, 4.0, 0.5, "u", 4.0 },			// 4 / 0.5 = 8: below ten
		{ 0, 6.0, 0.5, "da", 0.6 },
		{ 0, 60.0, 0.5, "h", 0.6 },
		{ 0, 0.01, 0.5, "u", 0.01 },		// below every scale: row 0
		{ 2, 0.0, 0.5, "h", 0.0 },
		{ 0, -300.0, 1.0, "h", -3.0 },
	};
	for (const SCase &c : cases)
	{
		SScaledValue	out;
		AutoScale(out, rows, 3, c.m_Index, c.m_Value, c.m_Threshold);
		EXPECT_STREQ(out.m_Short, c.m_Short) << c.m_Value;
		EXPECT_NEAR(out.m_Value, c.m_Expected, 1e-12) << c.m_Value;
	}
}
