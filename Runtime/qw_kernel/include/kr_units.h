// Units and value formatting: one table of units per physical kind (distance,
// mass, time, temperature, angle, memory), ratios between units of a kind,
// and auto-scaling that picks a readable unit for a duration, a distance or a
// memory size. Everything is constant; nothing allocates or logs.
//
// Unit texts are 8-bit: the keys of a few units are the Latin-1 bytes 0xB0
// (degree), 0xB5 (micro) and 0xC5 (Angstrom). The display texts of the
// auto-scaling rows are UTF-8 ("μs", "Å", "μm").
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Units
	{
		enum EKind : u32
		{
			Kind_Distance = 0,
			Kind_Mass,
			Kind_Time,
			Kind_Temperature,
			Kind_Angle,
			Kind_Memory,
			Kind_Count,
		};

		enum EDistance : u32
		{
			Distance_Meter = 0, Distance_Angstrom, Distance_Nanometer, Distance_Micrometer, Distance_Millimeter,
			Distance_Centimeter, Distance_Kilometer, Distance_Thou, Distance_Inch, Distance_Foot, Distance_Yard,
			Distance_Fathom, Distance_Rod, Distance_Mile, Distance_NauticalMile, Distance_AstronomicalUnit,
			Distance_Lightyear, Distance_Parsec, Distance_Count,
		};
		enum EMass : u32 { Mass_Kilogram = 0, Mass_Gram, Mass_Ton, Mass_Pound, Mass_Count };
		enum ETime : u32
		{
			Time_Second = 0, Time_NanoSecond, Time_MicroSecond, Time_MilliSecond, Time_Minute, Time_Hour,
			Time_Day, Time_Year, Time_Count,
		};
		enum ETemperature : u32 { Temperature_Kelvin = 0, Temperature_Celsius, Temperature_Fahrenheit, Temperature_Count };
		enum EAngle : u32 { Angle_Radian = 0, Angle_Degree, Angle_ArcMinute, Angle_ArcSecond, Angle_Count };
		enum EMemory : u32 { Memory_Bytes = 0, Memory_KiloBytes, Memory_MegaBytes, Memory_GigaBytes, Memory_TeraBytes, Memory_Count };

		struct SKindRow
		{
			const char	*m_BaseAbbreviation;
			const char	*m_Name;
			char		m_LowerKey;
			char		m_UpperKey;
		};

		struct SUnit
		{
			float		m_Scale;		// size in the kind's base unit (0 for temperatures)
			const char	*m_Abbreviation;
			const char	*m_Name;
			char		m_LowerKey;
			char		m_UpperKey;
		};

		// Indices are not checked.
		const SKindRow	&KindRow(u32 kind);
		const char		*KindName(u32 kind);
		const SUnit		&DistanceUnit(u32 i);
		const SUnit		&MassUnit(u32 i);
		const SUnit		&TimeUnit(u32 i);
		const SUnit		&TemperatureUnit(u32 i);
		const SUnit		&AngleUnit(u32 i);
		const SUnit		&MemoryUnit(u32 i);

		// scale[from] / scale[to]: a value in `from` times the ratio is the value in `to`.
		float	DistanceRatio(u32 from, u32 to);
		float	MassRatio(u32 from, u32 to);
		float	TimeRatio(u32 from, u32 to);
		float	AngleRatio(u32 from, u32 to);
		float	MemoryRatio(u32 from, u32 to);
		float	ConvertTemperature(u32 from, u32 to, float value);

		//--------------------------------------------------------------------------
		// Auto-scaling. A threshold of 0 means 0.5: a unit is chosen when the value
		// is at least `threshold` of it. A value of exactly 0 takes the row named
		// by `index` (a conversion-unit index for time and distance, a row index
		// for the generic and memory forms).

		struct SAutoRow
		{
			double		m_Scale;
			const char	*m_Short;
			const char	*m_Display;
			const char	*m_Long;
		};

		struct SScaledValue
		{
			double		m_Value;		// in the chosen unit
			const char	*m_Short;
			const char	*m_Display;
			const char	*m_Long;
		};

		static constexpr u32	kAutoTimeRowCount = 11;
		static constexpr u32	kAutoDistanceRowCount = 16;
		static constexpr u32	kAutoMemoryRowCount = 5;

		const SAutoRow	&AutoTimeRow(u32 i);
		const SAutoRow	&AutoDistanceRow(u32 i);

		// Rows in ascending scale: the last one whose scale is not above |value| / threshold.
		SScaledValue	&AutoScale(SScaledValue &out, const SAutoRow *rows, u32 count, u32 index, double value, double threshold);
		SScaledValue	&AutoScaleTime(SScaledValue &out, u32 index, double value, double threshold);
		SScaledValue	&AutoScaleDistance(SScaledValue &out, u32 index, double value, double threshold);
		SScaledValue	&AutoScaleMemory(SScaledValue &out, u32 index, double value, double threshold);
	}
}
