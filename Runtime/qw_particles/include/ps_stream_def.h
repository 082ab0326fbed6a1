// The particle stream layout of a layer, and the block that holds the single
// value of a virtual stream.
//
// SParticleStreamDef: one entry per stream, in stream-index order (the
// layer's declaration fields, in order): the element stride in bytes (0 for
// a virtual stream, whose one value lives outside the pages), the base type
// of the script type system (EBaseTypeID) and the stream's name. A name
// look-up that finds nothing answers kInvalidIndex.
//
// S64Bytes: a 64-byte, 64-byte aligned block. A virtual stream's value is
// kept pre-expanded in one, so that it reads as an array of its elements.
#pragma once

#include "kr_types.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	struct SParticleStreamDef
	{
		struct SStream
		{
			u32			m_StorageSize = 0;		// the stride; 0 for a virtual stream
			u32			m_Type = 0;
			CStringId	m_NameId;
		};
		TArray<SStream>	m_Streams;

		// The stream of that name, or kInvalidIndex.
		u32		FindStream(CStringId nameId) const;
		// Copies `other`'s entries; false when out of memory (this one is then empty).
		bool	CopyFrom(const SParticleStreamDef &other);
	};

	struct alignas(64) S64Bytes
	{
		u8		m_Bytes[64];
	};
	static_assert(sizeof(S64Bytes) == 64);
}
