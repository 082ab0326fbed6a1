// CBytecodeCache: one compiled program of a layer for one back end, as the
// layer descriptor lists it per back end. Here only what the descriptor's
// program lookup reads: the program key (see ps_descriptor.h). The compile
// caches add the program's bytes and records.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"

namespace Flarewisp
{
	class CBytecodeCache : public CRefCountedObject
	{
	public:
		CBytecodeCache() = default;
		explicit CBytecodeCache(u32 programKey) : m_ProgramKey(programKey) {}
		~CBytecodeCache() override = default;

		u32		ProgramKey() const { return m_ProgramKey; }

		u32		m_ProgramKey = 0;
	};

	typedef TRefPtr<CBytecodeCache>		PBytecodeCache;
}
