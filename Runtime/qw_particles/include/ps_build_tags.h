// Build tags: the fixed table of platforms and products an effect can be
// built for, and the tags of the running build.
//
// Graphs and scripts test tags at compile time: a tag named in an
// expression is looked up by exact, case-sensitive name among All() (its
// bit is 1 << id), then among the registered project constants named
// "build.tags." followed by the tag (bit 1 << (value % 32)). Both tables are
// constant data, ready before any code runs.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	struct SBuildTag
	{
		const char	*m_Name;			// lower case, what expressions name
		u32			m_NameLength;
		const char	*m_DisplayName;
		u32			m_DisplayNameLength;
		u32			m_ID;				// its row in All()
	};

	namespace BuildTags
	{
		enum ETag : u32
		{
			Tag_Editor = 0, Tag_FlarewispEditor, Tag_Desktop, Tag_Windows, Tag_MacOS, Tag_Linux, Tag_Console,
			Tag_PS4, Tag_PS5, Tag_XboxOne, Tag_XboxSeries, Tag_Switch, Tag_Mobile, Tag_Android, Tag_IOS,
			Tag_MagicLeap, Tag_UnrealEngine, Tag_Unity,
			Tag__Count,
		};

		// The 18 known tags, "editor" (0) to "unity" (17).
		TMemoryView<const SBuildTag>	All();
		// The running build's tags: "editor", "desktop", "linux" (the export
		// template lists the same three).
		TMemoryView<const SBuildTag>	Current();

		// The row of a tag named exactly so (letter case matters), or kInvalidIndex.
		u32		Find(const char *name, u32 length);
	}
}
