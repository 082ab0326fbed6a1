// The build-tag tables, constant-initialised: no unit's static
// initialisation can see them empty.
#include "ps_build_tags.h"

namespace Flarewisp
{
	namespace BuildTags
	{
		namespace
		{
// The lengths come from sizeof less the terminating zero, so "ps4" stores 3. This holds for string
// literals only; a char pointer would give the size of the pointer.
#define QW_BUILD_TAG(_Name, _Display, _ID)	{ _Name, sizeof(_Name) - 1, _Display, sizeof(_Display) - 1, _ID }
			// Rows stand in the order of the Tag_ values, since kCurrent picks its entries from
			// here by tag. The explicit size means a row left out at the end would be zero-filled
			// without an error.
			constexpr SBuildTag	kAll[Tag__Count] =
			{
				QW_BUILD_TAG("editor", "Editor", Tag_Editor),
				QW_BUILD_TAG("flarewispeditor", "Flarewisp Editor", Tag_FlarewispEditor),
				QW_BUILD_TAG("desktop", "Desktop", Tag_Desktop),
				QW_BUILD_TAG("windows", "Windows", Tag_Windows),
				QW_BUILD_TAG("macos", "macOS", Tag_MacOS),
				QW_BUILD_TAG("linux", "Linux", Tag_Linux),
				QW_BUILD_TAG("console", "Console", Tag_Console),
				QW_BUILD_TAG("ps4", "PlayStation 4", Tag_PS4),
				QW_BUILD_TAG("ps5", "PlayStation 5", Tag_PS5),
				QW_BUILD_TAG("xboxone", "Xbox One", Tag_XboxOne),
				QW_BUILD_TAG("xboxseries", "Xbox Series", Tag_XboxSeries),
				QW_BUILD_TAG("switch", "Nintendo Switch", Tag_Switch),
				QW_BUILD_TAG("mobile", "Mobile", Tag_Mobile),
				QW_BUILD_TAG("android", "Android", Tag_Android),
				QW_BUILD_TAG("ios", "iOS", Tag_IOS),
				QW_BUILD_TAG("magicleap", "MagicLeap", Tag_MagicLeap),
				QW_BUILD_TAG("unrealengine", "UnrealEngine", Tag_UnrealEngine),
				QW_BUILD_TAG("unity", "Unity", Tag_Unity),
			};
#undef QW_BUILD_TAG

			// This build's platform: a desktop Linux editor (and its export
			// template, which lists the same tags).
			constexpr SBuildTag	kCurrent[] = { kAll[Tag_Editor], kAll[Tag_Desktop], kAll[Tag_Linux] };
		}

		TMemoryView<const SBuildTag>	All() { return TMemoryView<const SBuildTag>(kAll, Tag__Count); }
		TMemoryView<const SBuildTag>	Current() { return TMemoryView<const SBuildTag>(kCurrent, sizeof(kCurrent) / sizeof(kCurrent[0])); }

		// Scans the rows and answers the matching row's m_ID, or kInvalidIndex. The match is
		// exact, case included: "linux" is found, "Linux" is not.
		u32		Find(const char *name, u32 length)
		{
			for (const SBuildTag &tag : kAll)
			{
				// Comparing lengths first keeps memcmp inside both strings, so name needs no
				// terminating zero; a zero length never reaches memcmp.
				if (tag.m_NameLength == length && (length == 0 || __builtin_memcmp(tag.m_Name, name, length) == 0))
					return tag.m_ID;
			}
			return kInvalidIndex;
		}
	}
}
