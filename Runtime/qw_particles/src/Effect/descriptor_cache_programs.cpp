// The back-end program tables: appends and ordering.
#include "ps_descriptor_cache_programs.h"

namespace Flarewisp
{
	namespace BytecodeCache
	{
		// Appends back-end entries and single programs, handing back the new index or
		// kInvalidIndex, and orders the tables by name id, then each entry's programs by
		// identifier.
		u32		AppendBackend(TArray<SBackendPrograms> &table, CStringId name, TMemoryView<const PBytecodeCache> programs)
		{
			SBackendPrograms	entry;
			entry.m_Name = name;
			if (programs.Count() != 0)
			{
				// Reserving before anything reaches the table means a failure here leaves the
				// table as it was.
				if (!entry.m_Programs.Reserve(programs.Count()))
					return kInvalidIndex;
				for (const PBytecodeCache &program : programs)
					entry.m_Programs.PushBack(program);
			}
			return table.PushBack(static_cast<SBackendPrograms&&>(entry));
		}

		u32		AppendProgram(SBackendPrograms &entry, CBytecodeCache *program)
		{
			return entry.m_Programs.PushBack(PBytecodeCache(program));
		}

		void	SortBackendPrograms(TArray<SBackendPrograms> &table)
		{
			SortByKey(table.Data(), table.Count(), [](const SBackendPrograms &entry) { return entry.m_Name.Id(); });
			for (SBackendPrograms &entry : table)
			{
				// A null program sorts with key 0, so nulls are kept in the list rather than read
				// through.
				if (entry.m_Programs.Count() >= 2)
					SortByKey(entry.m_Programs.Data(), entry.m_Programs.Count(), [](const PBytecodeCache &program) { return program != nullptr ? program->m_Identifier : 0u; });
			}
		}
	}
}
