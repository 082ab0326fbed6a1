// Project settings that the particles library shares with the script
// compiler: the build-tag rule, the static build tags, and the project's
// global build constants, physics surface types and physics collision
// filters, with the feature switch "EnableSpatialLayers".
//
// CProjectSettings holds the process-wide project lists. Loading or clearing
// a list fires that list's change listeners after the change (the particles
// library registers the invalidation of its shared compiler context on all
// three). Lists are read as copies, under the settings' own lock, so a reader
// never sees a list half replaced. The lists go away at the particles
// library's shutdown.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	// In place: a null or empty text stays; white space (space, tab, LF, VT,
	// FF, CR) is cut at both ends; the first character stays when it is an
	// ASCII letter or "_", every later one when it is a letter, digit or "_",
	// anything else becomes "_" (one per byte, so a two-byte UTF-8 letter
	// gives two). " Play Station 5 " becomes "Play_Station_5", "5G" "_G".
	void	SanitizeBuildTag(CString &text);

	class CProjectSettings
	{
	public:
		// One static build tag: the tag scripts name, its display name, and its
		// bit, which equals its row.
		struct SBuildTag
		{
			CStringView	m_Tag;
			CStringView	m_DisplayName;
			u32			m_Bit;
		};

		// One entry of the project's lists; build constant names may be dotted.
		struct SEntry
		{
			CString		m_Name;
			CString		m_Description;
			u32			m_Value = 0;
		};

		enum EList : u32
		{
			List_BuildConstants = 0,
			List_SurfaceTypes,
			List_CollisionFilters,
			List__Count,
		};

		typedef void	(*FChangeListener)();

		// The 18 static build tags, "editor" (bit 0) to "unity" (bit 17).
		static TMemoryView<const SBuildTag>	StaticBuildTags();

		// Replaces a list by a copy of `entries` (false, the list unchanged,
		// when memory runs out), then fires its listeners.
		static bool	LoadList(u32 list, TMemoryView<const SEntry> entries);
		static void	ClearList(u32 list);
		// A copy of a list; false when memory runs out (`out` then empty).
		static bool	CopyList(u32 list, TArray<SEntry> &out);
		static u32	ListCount(u32 list);

		static void	SetEnableSpatialLayers(bool enable);
		static bool	EnableSpatialLayers();

		// Listeners of one list, called in registration order after each load
		// or clear; a listener registered twice is kept once. False when
		// memory runs out.
		static bool	AddChangeListener(u32 list, FChangeListener listener);
		static void	RemoveChangeListener(u32 list, FChangeListener listener);

		// Clears every list (firing the listeners), the feature switch and
		// then every listener: the particles library's shutdown.
		static void	Reset();
	};
}
