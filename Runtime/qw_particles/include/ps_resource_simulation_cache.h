// CSimulationCache: a loaded simulation cache (".qwsc"), as the event-stream
// resource descriptor reads it: the whole file buffer, the time it spans, its
// point fields and frames, and the point data after the frames table. Its
// handler broadcasts m_OnReloaded once a reload replaced the contents.
//
// This is the resource's first form: the members its readers use. The
// reader and the handler come with the library's resource handlers.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_mem.h"
#include "kr_string_id.h"
#include "kr_callback_chain.h"

namespace Flarewisp
{
	class CSimulationCache : public CRefCountedObject
	{
	public:
		// One point field (16 bytes): its name, 1 to 4 channels, base type 25
		// (int) or 31 (float), stored as half floats when m_Half is set.
		struct SField
		{
			CStringId	m_Name;
			u32			m_ChannelCount = 0;
			u32			m_BaseType = 0;
			u32			m_Half = 0;
		};
		// One frame (20 bytes): its time and where its points lie.
		struct SFrame
		{
			float		m_Time = 0.0f;
			u32			m_PointCount = 0;
			u32			m_FirstPoint = 0;
			u32			m_DataOffset = 0;
			u32			m_DataSize = 0;
		};

		CSimulationCache() = default;
		~CSimulationCache() override = default;

		// A file buffer with at least one field and one frame.
		bool	HasData() const { return m_FileBuffer != nullptr && m_FieldCount != 0 && m_FrameCount != 0; }

		TRefPtr<CRefCountedMemoryBuffer>	m_FileBuffer;		// null when nothing is loaded
		float			m_Duration = 0.0f;						// last frame's time minus the first's
		u32				m_IdFieldIndex = kInvalidIndex;			// the field named "id" (any case)
		const SField	*m_Fields = nullptr;
		u32				m_FieldCount = 0;
		const SFrame	*m_Frames = nullptr;
		u32				m_FrameCount = 0;
		const u8		*m_PointData = nullptr;					// after the frames table

		TCallbackChain<CSimulationCache*>	m_OnReloaded;
	};
	typedef TRefPtr<CSimulationCache>	PSimulationCache;

	static_assert(sizeof(CSimulationCache::SField) == 16 && sizeof(CSimulationCache::SFrame) == 20);
}
