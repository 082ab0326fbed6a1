// Field name keys of the layer compile cache. A cache record names a field
// by a 32-bit key instead of its text:
//   - bit 31 set: the rest is a field number. Numbers 0 to 6 are the seven
//     predefined field names (kPredefinedFieldNames); higher numbers are
//     numbered names, whose text is the upper-case hexadecimal of the number
//     minus 7 ("0", "1", ..., "A", ...);
//   - bit 31 clear: an index into the cache's own string table;
//   - 0xFFFFFFFF: no name.
//
// CParticleCompileCacheNames holds the operations; SFieldNameKeyMap is the
// writer's side over them: one map lives for one cache build and hands out
// keys in the order fields are written, so the first field
// without a predefined name gets key 7 | bit 31, the next one 8 | bit 31,
// and so on. Programs bound to those fields see the same numbered names in
// their externals, so a loaded cache and its programs still agree.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "ps_particles_internals.h"

namespace Flarewisp
{
	class CBaseObject;

	namespace CompileCacheNames
	{
		static constexpr u32	kPredefinedFieldCount = 7;
		static constexpr u32	kKeyNumbered = 0x80000000u;
		static constexpr u32	kInvalidKey = 0xFFFFFFFFu;
		static constexpr u32	kMaxFieldNumber = 0xFFFF;
		extern const char	*const kPredefinedFieldNames[kPredefinedFieldCount];
	}

	// The name-index operations of the layer compile cache. The cache writer
	// turns field names into compact indices, the reader turns them back.
	class CParticleCompileCacheNames
	{
	public:
		// The index of `name`: a built-in field name gives its number, a name
		// already in `addedNames` its number past the built-in ones; any other
		// name is appended. All three with bit 31 set. kInvalidKey when the
		// list cannot grow, or has no number left to map back on load.
		static u32			FindOrAddName(TArray<CStringId> &addedNames, CStringId name);
		// The same lookups without adding, then `plainNames`, whose position is
		// returned bare; kInvalidKey when the name is in none of them.
		static u32			FindName(TMemoryView<const CStringId> addedNames, TMemoryView<const CStringId> plainNames, CStringId name);
		// kInvalidKey gives the empty id; bit 31 gives MapFieldName of the low
		// bits (so a numbered key reads back as its number's text, never as
		// the name that was added); a plain index gives the entry there, or
		// the empty id past the list.
		static CStringId	NameFromIndex(TMemoryView<const CStringId> names, u32 index);
		// The same over a table of texts, the entry interned.
		static CStringId	NameFromStringIndex(TMemoryView<const CString> names, u32 index);
		// The position of `value` in `list`, appended when absent; kInvalidKey
		// when the list cannot grow.
		static u32			AddUnique(TArray<u32> &list, u32 value);
		// Removes from their file every object that `object`'s link fields
		// (single links and link arrays) point at, then `object` itself: one
		// level, the children's own links are left alone. An object linked
		// twice is removed once, a link to itself is skipped; null does nothing.
		static void			RemoveWithChildren(CBaseObject *object);
	};

	// The writer's map over one cache build: the added (numbered) names and
	// the kept names written as the cache's string table.
	struct SFieldNameKeyMap
	{
		u32			KeyFromName(CStringId name) { return CParticleCompileCacheNames::FindOrAddName(m_NumberedNames, name); }
		u32			FindKey(CStringId name) const { return CParticleCompileCacheNames::FindName(m_NumberedNames.View(), m_KeptNames.View(), name); }
		CStringId	NameFromKey(u32 key) const { return CParticleCompileCacheNames::NameFromIndex(m_KeptNames.View(), key); }

		TArray<CStringId>	m_KeptNames;		// written as the cache's string table
		TArray<CStringId>	m_NumberedNames;	// numbered from 7 on
	};

	// The name id of a key read from a layer compile cache whose string table
	// is `stringTable` (the empty id for kInvalidKey, a plain index beyond
	// the table or an empty entry).
	inline CStringId	NameFromCacheKey(u32 key, TMemoryView<const CString> stringTable) { return CParticleCompileCacheNames::NameFromStringIndex(stringTable, key); }
	inline CStringId	NameFromCacheKey(u32 key, TMemoryView<const CStringId> names) { return CParticleCompileCacheNames::NameFromIndex(names, key); }
}
