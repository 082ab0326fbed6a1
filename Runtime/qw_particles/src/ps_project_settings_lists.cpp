// The process-wide project lists of CProjectSettings.
#include "ps_project_settings.h"

#include "kr_locks.h"

#include <atomic>

namespace Flarewisp
{
	namespace
	{
		// Holds the project's entry lists and their change listeners in one static state behind
		// one lock, beside a constant table of build tags. Loading copies the entries first, moves
		// the copy in under the lock, and calls the listeners once the lock is released. Readers
		// get their own copy or a count, not a view of the shared arrays. The spatial-layers
		// switch is atomic and needs no lock.
		const CProjectSettings::SBuildTag	kStaticBuildTags[] =
		{
			{ CStringView("editor"), CStringView("Editor"), 0 },
			{ CStringView("flarewispeditor"), CStringView("Flarewisp Editor"), 1 },
			{ CStringView("desktop"), CStringView("Desktop"), 2 },
			{ CStringView("windows"), CStringView("Windows"), 3 },
			{ CStringView("macos"), CStringView("macOS"), 4 },
			{ CStringView("linux"), CStringView("Linux"), 5 },
			{ CStringView("console"), CStringView("Console"), 6 },
			{ CStringView("ps4"), CStringView("PlayStation 4"), 7 },
			{ CStringView("ps5"), CStringView("PlayStation 5"), 8 },
			{ CStringView("xboxone"), CStringView("Xbox One"), 9 },
			{ CStringView("xboxseries"), CStringView("Xbox Series"), 10 },
			{ CStringView("switch"), CStringView("Nintendo Switch"), 11 },
			{ CStringView("mobile"), CStringView("Mobile"), 12 },
			{ CStringView("android"), CStringView("Android"), 13 },
			{ CStringView("ios"), CStringView("iOS"), 14 },
			{ CStringView("magicleap"), CStringView("MagicLeap"), 15 },
			{ CStringView("unrealengine"), CStringView("UnrealEngine"), 16 },
			{ CStringView("unity"), CStringView("Unity"), 17 },
		};

		// The lists and listeners; listeners are called outside the lock, from
		// a copy, so one may read the lists again.
		struct SSettings
		{
			// Guards both the lists and the listeners, for all list numbers.
			CCriticalSection									m_Lock;
			TArray<CProjectSettings::SEntry>					m_Lists[CProjectSettings::List__Count];
			TArray<CProjectSettings::FChangeListener>			m_Listeners[CProjectSettings::List__Count];
			std::atomic<bool>									m_EnableSpatialLayers{ false };
		};

		SSettings	&Settings()
		{
			static SSettings	settings;
			return settings;
		}

		bool	CopyEntries(TMemoryView<const CProjectSettings::SEntry> from, TArray<CProjectSettings::SEntry> &to)
		{
			to.Clear();
			// All the room is reserved up front, so a failure shows before any entry is copied and
			// leaves the target empty.
			if (!to.Reserve(from.Count()))
				return false;
			for (const CProjectSettings::SEntry &e : from)
				to.PushBack(e);
			return true;
		}

		void	Notify(u32 list)
		{
			SSettings	&s = Settings();
			TArray<CProjectSettings::FChangeListener>	listeners;
			{
				CCriticalSectionScope	scope(s.m_Lock);
				// If this fails the copy stays empty and no listener is called, though the change
				// to the list stands.
				if (listeners.Reserve(s.m_Listeners[list].Count()))
				{
					for (CProjectSettings::FChangeListener l : s.m_Listeners[list])
						listeners.PushBack(l);
				}
			}
			// A listener removed after the copy was taken is still called this time.
			for (CProjectSettings::FChangeListener l : listeners)
				l();
		}
	}

	TMemoryView<const CProjectSettings::SBuildTag>	CProjectSettings::StaticBuildTags()
	{
		// The count comes from the array itself, so a new row is included without further edits.
		return TMemoryView<const SBuildTag>(kStaticBuildTags, sizeof(kStaticBuildTags) / sizeof(kStaticBuildTags[0]));
	}

	bool	CProjectSettings::LoadList(u32 list, TMemoryView<const SEntry> entries)
	{
		if (list >= List__Count)
			return false;
		// Copied before the lock is taken: a failure leaves the stored list untouched, and the
		// lock is held only for the move.
		TArray<SEntry>	copy;
		if (!CopyEntries(entries, copy))
			return false;
		{
			SSettings	&s = Settings();
			CCriticalSectionScope	scope(s.m_Lock);
			s.m_Lists[list] = std::move(copy);
		}
		// Must stay outside the scope above, since Notify takes the lock itself and the listeners
		// may read the list.
		Notify(list);
		return true;
	}

	void	CProjectSettings::ClearList(u32 list)
	{
		if (list >= List__Count)
			return;
		{
			SSettings	&s = Settings();
			CCriticalSectionScope	scope(s.m_Lock);
			s.m_Lists[list].Clean();
		}
		// Sent even when the list was already empty.
		Notify(list);
	}

	bool	CProjectSettings::CopyList(u32 list, TArray<SEntry> &out)
	{
		out.Clear();
		// An unknown list reads as an empty one and counts as success; false means only that the
		// copy failed.
		if (list >= List__Count)
			return true;
		SSettings	&s = Settings();
		CCriticalSectionScope	scope(s.m_Lock);
		const TArray<SEntry>	&from = s.m_Lists[list];
		if (CopyEntries(TMemoryView<const SEntry>(from.Data(), from.Count()), out))
			return true;
		out.Clean();
		return false;
	}

	u32		CProjectSettings::ListCount(u32 list)
	{
		if (list >= List__Count)
			return 0;
		SSettings	&s = Settings();
		CCriticalSectionScope	scope(s.m_Lock);
		// Another thread may change the list once the lock is released, so the count does not
		// bound a later CopyList.
		return s.m_Lists[list].Count();
	}

	void	CProjectSettings::SetEnableSpatialLayers(bool enable) { Settings().m_EnableSpatialLayers.store(enable); }
	bool	CProjectSettings::EnableSpatialLayers() { return Settings().m_EnableSpatialLayers.load(); }

	bool	CProjectSettings::AddChangeListener(u32 list, FChangeListener listener)
	{
		if (list >= List__Count || listener == nullptr)
			return false;
		SSettings	&s = Settings();
		CCriticalSectionScope	scope(s.m_Lock);
		for (FChangeListener l : s.m_Listeners[list])
		{
			// Adding a listener twice keeps one registration and succeeds, so a single removal is
			// enough to undo it.
			if (l == listener)
				return true;
		}
		return s.m_Listeners[list].PushBack(listener) != kInvalidIndex;
	}

	void	CProjectSettings::RemoveChangeListener(u32 list, FChangeListener listener)
	{
		if (list >= List__Count)
			return;
		SSettings	&s = Settings();
		CCriticalSectionScope	scope(s.m_Lock);
		TArray<FChangeListener>	&listeners = s.m_Listeners[list];
		for (u32 i = 0; i < listeners.Count(); ++i)
		{
			if (listeners[i] == listener)
			{
				listeners.Remove(i);
				return;
			}
		}
	}

	void	CProjectSettings::Reset()
	{
		// The lists go first, while listeners are still registered, so they hear of each clearing.
		// ClearList locks for itself, so this loop runs before the lock is taken below.
		for (u32 list = 0; list < List__Count; ++list)
			ClearList(list);
		SSettings	&s = Settings();
		s.m_EnableSpatialLayers.store(false);
		CCriticalSectionScope	scope(s.m_Lock);
		for (TArray<FChangeListener> &listeners : s.m_Listeners)
			listeners.Clean();
	}
}
