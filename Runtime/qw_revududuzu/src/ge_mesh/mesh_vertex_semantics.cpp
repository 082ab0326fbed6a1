// The vertex semantic registry and the set-name caches.
#include "ge_vertex_semantics.h"

#include "kr_containers_array.h"
#include "kr_containers_hash.h"
#include "kr_locks.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// Keeps names and ordinals in step in both directions. It does no locking itself; the
		// functions below hold RegistryLock while using the shared instance.
		class CVertexSemanticDictionary : public CNonCopyable
		{
		public:
			bool	Setup()
			{
				// The order fixes the ordinals: INVALID is 0, Position 1, Normal 2, Tangent 3,
				// Color 4 and Texcoord 5. The set-name functions and caches use 4 and 5 as
				// literals, so reordering would break them.
				for (const char *name : { "INVALID", "Position", "Normal", "Tangent", "Color", "Texcoord" })
				{
					if (AddName(CString(name)) == kInvalidIndex)
						return false;
				}
				return true;
			}

			// The ordinal of a new name (the previous name count), or kInvalidIndex.
			u32		AddName(const CString &name)
			{
				// Duplicates are not checked here. FindOrAdd searches first, under the same lock.
				const u32	ordinal = m_Names.Count();
				if (m_Names.PushBack(name) == kInvalidIndex)
					return kInvalidIndex;
				if (m_Ordinals.Insert(name, ordinal) == nullptr)
				{
					// Takes the name back out so that the next ordinal still equals the name
					// count.
					m_Names.PopBack();
					return kInvalidIndex;
				}
				return ordinal;
			}

			u32		Find(const CString &name) const
			{
				const u32	*ordinal = m_Ordinals.Find(name);
				return ordinal != nullptr ? *ordinal : kInvalidIndex;
			}

			const CString	*Name(u32 ordinal) const { return ordinal < m_Names.Count() ? &m_Names[ordinal] : nullptr; }

		private:
			TArray<CString>				m_Names;		// by ordinal
			THashMap<CString, u32>		m_Ordinals;
		};

		// Exists from load, so the registry can be guarded before it is created.
		CCriticalSection			&RegistryLock()
		{
			static CCriticalSection	lock;
			return lock;
		}

		CVertexSemanticDictionary	*g_Registry = nullptr;
		const CString				g_EmptyName;

		// Entries stay invalid until BuildStreamNameCaches fills them.
		u32		g_UvCache[VertexSemantics::kCachedSets] = { kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex,
														kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex };
		u32		g_ColorCache[VertexSemantics::kCachedSets] = { kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex,
														   kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex };

		u32		SetName(const char *format, u32 set, u32 setZero)
		{
			// Set 0 maps to the built-in semantic without a numbered name. Set 2 with the UV
			// format looks up "UvStream2" and registers it if needed.
			return set == 0 ? setZero : VertexSemantics::FindOrAdd(CString::Format(format, int(set)));
		}
	}

	namespace VertexSemantics
	{
		const CString	&Name(u32 ordinal)
		{
			CCriticalSectionScope	scope(RegistryLock());
			const CString	*name = g_Registry != nullptr ? g_Registry->Name(ordinal) : nullptr;
			// Names are never removed while the registry lives: the reference stays valid.
			return name != nullptr ? *name : g_EmptyName;
		}

		u32		Find(const CString &name)
		{
			if (name.Empty())
				return kInvalidIndex;
			CCriticalSectionScope	scope(RegistryLock());
			return g_Registry != nullptr ? g_Registry->Find(name) : kInvalidIndex;
		}

		u32		FindOrAdd(const CString &name)
		{
			if (name.Empty())
				return kInvalidIndex;
			// Search and insertion share one lock, so two threads asking for the same new name get
			// the same ordinal.
			CCriticalSectionScope	scope(RegistryLock());
			if (g_Registry == nullptr)
				return kInvalidIndex;
			const u32	found = g_Registry->Find(name);
			return found != kInvalidIndex ? found : g_Registry->AddName(name);
		}

		u32		UvStreamNameUncached(u32 set) { return SetName("UvStream%d", set, 5); }
		u32		ColorStreamNameUncached(u32 set) { return SetName("ColorStream%d", set, 4); }

		u32		UvStreamName(u32 set)
		{
			// Cached sets are read without the lock and give kInvalidIndex before the caches are
			// built. Relaxed order is enough because each entry is a single value that guards no
			// other data. Larger sets go through the registry each time.
			return set < kCachedSets ? __atomic_load_n(&g_UvCache[set], __ATOMIC_RELAXED) : UvStreamNameUncached(set);
		}

		u32		ColorStreamName(u32 set)
		{
			return set < kCachedSets ? __atomic_load_n(&g_ColorCache[set], __ATOMIC_RELAXED) : ColorStreamNameUncached(set);
		}

		bool	CreateRegistry()
		{
			// The new registry is set up outside the lock and swapped in under it. If setup fails,
			// the current registry stays in place.
			CVertexSemanticDictionary	*registry = Mem::New<CVertexSemanticDictionary>();
			if (registry == nullptr || !registry->Setup())
			{
				Mem::Delete(registry);
				return false;
			}
			CCriticalSectionScope	scope(RegistryLock());
			Mem::Delete(g_Registry);
			g_Registry = registry;
			return true;
		}

		void	DestroyRegistry()
		{
			CCriticalSectionScope	scope(RegistryLock());
			Mem::Delete(g_Registry);
			g_Registry = nullptr;
		}

		// Needs a created registry, since otherwise the first lookup fails and this returns false.
		// On a fresh registry UvStream1 gets 6, ColorStream1 gets 7 and UvStream2 gets 8. Entries
		// filled before a failure are kept.
		bool	BuildStreamNameCaches()
		{
			__atomic_store_n(&g_UvCache[0], 5u, __ATOMIC_RELAXED);
			__atomic_store_n(&g_ColorCache[0], 4u, __ATOMIC_RELAXED);
			for (u32 i = 1; i < kCachedSets; ++i)
			{
				const u32	uv = UvStreamNameUncached(i);
				if (uv == kInvalidIndex)
					return false;
				__atomic_store_n(&g_UvCache[i], uv, __ATOMIC_RELAXED);
				const u32	color = ColorStreamNameUncached(i);
				if (color == kInvalidIndex)
					return false;
				__atomic_store_n(&g_ColorCache[i], color, __ATOMIC_RELAXED);
			}
			return true;
		}

		// DestroyRegistry does not touch the caches, so without this call they would keep ordinals
		// of a registry that is gone.
		void	ClearStreamNameCaches()
		{
			for (u32 i = 0; i < kCachedSets; ++i)
			{
				__atomic_store_n(&g_UvCache[i], kInvalidIndex, __ATOMIC_RELAXED);
				__atomic_store_n(&g_ColorCache[i], kInvalidIndex, __ATOMIC_RELAXED);
			}
		}
	}
}
