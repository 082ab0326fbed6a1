// SMemoryFootprint: byte counters that the runtime's statistics add to
// (layer descriptors, mediums). Every counter is a plain sum; the caller
// clears the record before a gathering pass.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	struct SMemoryFootprint
	{
		u64		m_Total = 0;			// everything below, and the objects themselves
		u64		m_OwnedRecords = 0;		// records an object owns (build records, messages, streams)
		u64		m_Programs = 0;			// compiled programs
		u64		m_ProgramData = 0;		// their code and constant data

		void	Clear() { *this = SMemoryFootprint(); }
	};
}
