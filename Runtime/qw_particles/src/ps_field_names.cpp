// The field-name table of CParticlesInternals and MapFieldName.
#include "ps_particles_internals.h"
#include "ps_compile_cache_names.h"
#include "ps_boot_internal.h"

#include "kr_assert.h"

#include <cstdarg>
#include <cstdio>

namespace Flarewisp
{
	namespace
	{
		static_assert(CParticlesInternals::kFixedFieldNameCount == CompileCacheNames::kPredefinedFieldCount, "one list of fixed field names");

		// Written only by start-up and shutdown, read by any thread after.
		constinit CStringId	g_FieldNames[CParticlesInternals::kFieldNameTableSize];
		constinit u32	g_FixedCount = 0;

		CStringId	InternNumbered(u32 key)
		{
			char		text[9];
			const u32	length = CParticlesInternals::FormatHex(text, "%X", key - CParticlesInternals::kFixedFieldNameCount);
			return CStringId(text, length < 8 ? length : 8);
		}

		// The id the table holds for `key` once filled.
		CStringId	Compute(u32 key)
		{
			if (key < CParticlesInternals::kFixedFieldNameCount)
				return CStringId(CompileCacheNames::kPredefinedFieldNames[key]);
			return InternNumbered(key);
		}
	}

	u32		CParticlesInternals::FormatHex(char (&buffer)[9], const char *format, ...)
	{
		va_list	args;
		va_start(args, format);
		const int	length = vsnprintf(buffer, sizeof(buffer), format, args);
		va_end(args);
		if (length < 0)
		{
			buffer[0] = '\0';
			return 0;
		}
		return u32(length);
	}

	CStringId	CParticlesInternals::MapFieldName(u32 key)
	{
		if (key < kFieldNameTableSize)
		{
			// Outside start-up..shutdown the table is empty: the name is
			// interned as the table would hold it, so the answer never depends
			// on whether the library runs.
			const CStringId	id = g_FieldNames[key];
			return id.Empty() ? Compute(key) : id;
		}
		QW_RELEASE_ASSERT_MESSAGE(key <= CompileCacheNames::kMaxFieldNumber, "key <= 0xFFFF");
		if (key > CompileCacheNames::kMaxFieldNumber)
			return CStringId();
		return InternNumbered(key);
	}

	TMemoryView<const CStringId>	CParticlesInternals::BuiltinFieldNames()
	{
		return TMemoryView<const CStringId>(g_FieldNames, g_FixedCount);
	}

	namespace Particles
	{
		void	_FillFieldNames()
		{
			for (u32 i = 0; i < CParticlesInternals::kFixedFieldNameCount; ++i)
				g_FieldNames[i] = CStringId(CompileCacheNames::kPredefinedFieldNames[i]);
			g_FixedCount = CParticlesInternals::kFixedFieldNameCount;
			for (u32 k = CParticlesInternals::kFixedFieldNameCount; k < CParticlesInternals::kFieldNameTableSize; ++k)
				g_FieldNames[k] = InternNumbered(k);
		}

		void	_ResetFieldNames()
		{
			for (CStringId &id : g_FieldNames)
				id = CStringId();
			g_FixedCount = 0;
		}
	}
}
