// Field name keys of the layer compile cache. A cache record names a field
// by a 32-bit key instead of its text:
//   - bit 31 set: the rest is a field number. Numbers 0 to 6 are the seven
//     predefined field names (kPredefinedFieldNames); higher numbers are
//     numbered names, whose text is the upper-case hexadecimal of the number
//     minus 7 ("0", "1", ..., "A", ...);
//   - bit 31 clear: an index into the cache's own string table;
//   - 0xFFFFFFFF: no name.
//
// SFieldNameKeyMap is the writer's side: one map lives for one cache build
// and hands out keys in the order fields are written, so the first field
// without a predefined name gets key 7 | bit 31, the next one 8 | bit 31,
// and so on. Programs bound to those fields see the same numbered names in
// their externals, so a loaded cache and its programs still agree.
#pragma once

#include "kr_types.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "ps_particles_internals.h"

namespace Flarewisp
{
	namespace CompileCacheNames
	{
		static constexpr u32	kPredefinedFieldCount = 7;
		static constexpr u32	kKeyNumbered = 0x80000000u;
		static constexpr u32	kInvalidKey = 0xFFFFFFFFu;
		static constexpr u32	kMaxFieldNumber = 0xFFFF;
		extern const char	*const kPredefinedFieldNames[kPredefinedFieldCount];
	}

	struct SFieldNameKeyMap
	{
		SFieldNameKeyMap();

		// The key of `name`; an unknown name is appended to the numbered list.
		// kInvalidKey when the list cannot grow (or has no number left).
		u32			KeyFromName(CStringId name);
		// The key of `name` without appending (then the kept list, giving the
		// plain index there); kInvalidKey when the name is nowhere.
		u32			FindKey(CStringId name) const;
		// kInvalidKey: the empty id; bit 31: MapFieldName of the rest; a plain
		// index: the kept name there, or the empty id beyond the list.
		CStringId	NameFromKey(u32 key) const;

		TArray<CStringId>	m_KeptNames;		// written as the cache's string table
		TArray<CStringId>	m_NumberedNames;	// numbered from 7 on

	private:
		CStringId	m_Predefined[CompileCacheNames::kPredefinedFieldCount];
	};

	// The name id of a key read from a layer compile cache whose string table
	// is `stringTable` (the empty id for kInvalidKey, a plain index beyond
	// the table or an empty entry).
	template<typename _String>
	CStringId	NameFromCacheKey(u32 key, TMemoryView<const _String> stringTable)
	{
		if (key == CompileCacheNames::kInvalidKey)
			return CStringId();
		if ((key & CompileCacheNames::kKeyNumbered) != 0)
			return CParticlesInternals::MapFieldName(key & ~CompileCacheNames::kKeyNumbered);
		if (key >= stringTable.Count())
			return CStringId();
		return CStringId(stringTable[key]);
	}
}
