// Field name keys of the layer compile cache (ps_compile_cache_names.h).
#include "ps_compile_cache_names.h"

#include "kr_assert.h"

#include <cstdio>

namespace Flarewisp
{
	// The position of a name is its key number, so reordering or inserting names changes what
	// existing keys mean.
	const char	*const CompileCacheNames::kPredefinedFieldNames[kPredefinedFieldCount] =
	{
		"self.lifeRatio", "self.invLife", "self.metaData", "EffectID", "SelfID", "ParentID", "_DRandCtx",
	};

	// Interned on demand: the dictionary deduplicates, and keeping no table of
	// ids here means nothing goes stale when the kernel restarts.
	CStringId	CParticlesInternals::MapFieldName(u32 key)
	{
		using namespace CompileCacheNames;
		QW_RELEASE_ASSERT_MESSAGE(key <= kMaxFieldNumber, "key <= 0xFFFF");
		if (key > kMaxFieldNumber)
			return CStringId();
		if (key < kPredefinedFieldCount)
			return CStringId(kPredefinedFieldNames[key]);
		char	text[16];
		// Numbers past the predefined names become uppercase hex text: kPredefinedFieldCount + 26
		// gives "1A". The limit of 0xFFFF keeps this to four digits at most, well inside the
		// buffer.
		const int	length = snprintf(text, sizeof(text), "%X", key - kPredefinedFieldCount);
		return CStringId(text, u32(length));
	}

	SFieldNameKeyMap::SFieldNameKeyMap()
	{
		for (u32 i = 0; i < CompileCacheNames::kPredefinedFieldCount; i++)
			m_Predefined[i] = CStringId(CompileCacheNames::kPredefinedFieldNames[i]);
	}

	// Returns the key of a name and numbers it on first sight, so numbers follow the order in
	// which new names are asked for. Predefined names are matched first and never take a new
	// number.
	u32	SFieldNameKeyMap::KeyFromName(CStringId name)
	{
		using namespace CompileCacheNames;
		for (u32 i = 0; i < kPredefinedFieldCount; i++)
		{
			if (m_Predefined[i] == name)
				return i | kKeyNumbered;
		}
		for (u32 j = 0; j < m_NumberedNames.Count(); j++)
		{
			if (m_NumberedNames[j] == name)
				return (kPredefinedFieldCount + j) | kKeyNumbered;
		}
		// Beyond 0xFFFF a number would not map back to a name on load.
		if (kPredefinedFieldCount + m_NumberedNames.Count() > kMaxFieldNumber)
			return kInvalidKey;
		const u32	j = m_NumberedNames.PushBack(name);
		if (j == kInvalidIndex)
			return kInvalidKey;
		return (kPredefinedFieldCount + j) | kKeyNumbered;
	}

	// Looks a name up without adding it. It also searches the kept names, whose keys are plain
	// indices without the kKeyNumbered bit.
	u32	SFieldNameKeyMap::FindKey(CStringId name) const
	{
		using namespace CompileCacheNames;
		for (u32 i = 0; i < kPredefinedFieldCount; i++)
		{
			if (m_Predefined[i] == name)
				return i | kKeyNumbered;
		}
		for (u32 j = 0; j < m_NumberedNames.Count(); j++)
		{
			if (m_NumberedNames[j] == name)
				return (kPredefinedFieldCount + j) | kKeyNumbered;
		}
		for (u32 k = 0; k < m_KeptNames.Count(); k++)
		{
			if (m_KeptNames[k] == name)
				return k;
		}
		return kInvalidKey;
	}

	CStringId	SFieldNameKeyMap::NameFromKey(u32 key) const
	{
		using namespace CompileCacheNames;
		if (key == kInvalidKey)
			return CStringId();
		// A name that KeyFromName numbered as j comes back as the hex text of j, not as its
		// original text.
		if ((key & kKeyNumbered) != 0)
			return CParticlesInternals::MapFieldName(key & ~kKeyNumbered);
		return key < m_KeptNames.Count() ? m_KeptNames[key] : CStringId();
	}
}
