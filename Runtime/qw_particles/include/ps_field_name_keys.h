// Field names as 32-bit keys, the form a layer compile cache stores them in.
//
// A key with bit 31 set names a numbered field: the low 31 bits k are 0 to 6
// for the seven predefined names ("self.lifeRatio", "self.invLife",
// "self.metaData", "EffectID", "SelfID", "ParentID", "_DRandCtx"), and 7 to
// 65535 for the upper-case hexadecimal text of k - 7 ("0", "1", ... "A", ...).
// A key with bit 31 clear indexes a string table; 0xFFFFFFFF is no name.
// Whatever cannot be resolved is the empty id, so a caller rejects it by
// checking for an empty name.
#pragma once

#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	namespace FieldNameKeys
	{
		static constexpr u32	kNoName = 0xFFFFFFFFu;
		static constexpr u32	kNumberedBit = 0x80000000u;
		static constexpr u32	kPredefinedCount = 7;
		static constexpr u32	kMaxNumberedKey = 0xFFFFu;

		// The name of numbered key k (bit 31 already removed); the empty id
		// above kMaxNumberedKey or when the name cannot be interned.
		CStringId	MapFieldName(u32 key);

		// A stored key resolved against `stringTable` (see above).
		CStringId	NameFromCacheKey(u32 key, TMemoryView<const CString> stringTable);
	}
}
