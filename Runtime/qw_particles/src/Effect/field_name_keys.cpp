// Field-name keys of the layer compile cache.
#include "ps_field_name_keys.h"

#include <stdio.h>

namespace Flarewisp
{
	namespace FieldNameKeys
	{
		static const char	*const kPredefinedNames[kPredefinedCount] =
		{
			"self.lifeRatio", "self.invLife", "self.metaData", "EffectID", "SelfID", "ParentID", "_DRandCtx",
		};

		// Keys past the predefined names become the upper-case hex text of their distance from
		// them: with seven names, key 17 gives 10, so "A".
		CStringId	MapFieldName(u32 key)
		{
			if (key < kPredefinedCount)
				return CStringId(kPredefinedNames[key]);
			if (key > kMaxNumberedKey)
				return CStringId();
			// Room for seven hex digits and the terminator.
			char	text[8];
			const int	length = snprintf(text, sizeof(text), "%X", key - kPredefinedCount);
			return length > 0 ? CStringId(text, u32(length)) : CStringId();
		}

		CStringId	NameFromCacheKey(u32 key, TMemoryView<const CString> stringTable)
		{
			if (key == kNoName)
				return CStringId();
			// The flag bit is cleared before the lookup. Keys without it index the string table,
			// where an index out of range or an empty string gives the empty name.
			if ((key & kNumberedBit) != 0)
				return MapFieldName(key & ~kNumberedBit);
			if (key >= stringTable.Count() || stringTable[key].Empty())
				return CStringId();
			return CStringId(stringTable[key]);
		}
	}
}
