#include "kr_kernel.h"

namespace Flarewisp
{
// Two steps are needed because # does not expand its argument: the outer macro turns
// QW_VERSION_MAJOR into its number, the inner one quotes it.
#define QW_VERSION_STR_(x)	#x
#define QW_VERSION_STR(x)	QW_VERSION_STR_(x)
#define QW_VERSION_TEXT		QW_VERSION_STR(QW_VERSION_MAJOR) "." QW_VERSION_STR(QW_VERSION_MINOR) "." QW_VERSION_STR(QW_VERSION_PATCH) "." QW_VERSION_STR(QW_VERSION_BUILD)

	namespace
	{
		// The limits are the largest values of 3, 5, 6 and 18 bits, 32 bits together. ParseVersion
		// applies the same ones.
		static_assert(QW_VERSION_MAJOR <= 7 && QW_VERSION_MINOR <= 31 && QW_VERSION_PATCH <= 63 && QW_VERSION_BUILD <= 262143, "version field out of range");

		// Constant-initialised: readable before the kernel boots, from any static initialiser.
		constinit const Kernel::SBuildVersion	g_BuildVersion =
		{
			Kernel::PackVersion(QW_VERSION_MAJOR, QW_VERSION_MINOR, QW_VERSION_PATCH, QW_VERSION_BUILD),
			QW_VERSION_TEXT,
			QW_VERSION_TEXT " (" QW_SOURCE_DATE ")",
			"Copyright (c) Flarewisp developers. All rights reserved.",
			__DATE__,
			__TIME__,
			QW_STATIC_CONFIG_COMPILER,
			__VERSION__,
			QW_BUILD_ARCH,
			QW_BUILD_PLATFORM,
			QW_BUILD_CONFIG,
			QW_BUILD_CONFIG_SHORT,
			QW_BUILD_PLATFORM " " QW_BUILD_ARCH " / " QW_STATIC_CONFIG_COMPILER " " __VERSION__ " / " QW_BUILD_CONFIG " / " __DATE__,
		};

		bool	_IsDigit(char c) { return c >= '0' && c <= '9'; }

		// Reads one group of at least one digit; false when empty or above maxValue.
		bool	_ReadField(const char *&cursor, u32 maxValue, u32 &outValue)
		{
			if (!_IsDigit(*cursor))
				return false;
			u64	value = 0;
			while (_IsDigit(*cursor))
			{
				value = value * 10 + u32(*cursor - '0');
				if (value > maxValue)	// also keeps a long run of digits from overflowing
					return false;
				++cursor;
			}
			outValue = u32(value);
			return true;
		}

		u32		_DecimalDigits(u32 value)
		{
			// Starts at 1 because zero still prints as one digit.
			u32	digits = 1;
			while (value >= 10)
			{
				value /= 10;
				++digits;
			}
			return digits;
		}
	}

	const Kernel::SBuildVersion	&Kernel::BuildVersion()
	{
		return g_BuildVersion;
	}

	u32		Kernel::ParseVersion(const char *text, u32 &outLength)
	{
		outLength = 0;
		if (text == nullptr)
			return 0;
		static const u32	kMax[4] = { 7, 31, 63, 262143 };
		u32					fields[4];
		const char			*cursor = text;
		for (u32 i = 0; i < 4; ++i)
		{
			if (i != 0)
			{
				if (*cursor != '.')
					return 0;
				++cursor;
			}
			if (!_ReadField(cursor, kMax[i], fields[i]))
				return 0;
		}
		outLength = u32(cursor - text);
		return PackVersion(fields[0], fields[1], fields[2], fields[3]);
	}

	u32		Kernel::ParseVersion(const char *text, bool exact)
	{
		u32			length = 0;
		const u32	version = ParseVersion(text, length);
		// Testing the version first also keeps a null text, which parses to 0, from being indexed.
		if (exact && version != 0 && text[length] != '\0')
			return 0;
		return version;
	}

	u32		Kernel::VersionTextLength(u32 version)
	{
		// The 3 counts the dots, and no terminator is included: 1.12.3.4567 gives 1 + 2 + 1 + 4 +
		// 3 = 11.
		return _DecimalDigits(VersionMajor(version)) + _DecimalDigits(VersionMinor(version)) +
			   _DecimalDigits(VersionPatch(version)) + _DecimalDigits(VersionBuild(version)) + 3;
	}
}
