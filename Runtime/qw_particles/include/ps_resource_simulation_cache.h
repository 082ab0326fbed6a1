// CSimulationCache: a loaded simulation cache (".qwsc"), a recorded point
// simulation as the event-stream resource descriptor reads it: the whole file
// buffer, the time it spans, its named point fields and its time-stamped
// frames, and the point data after the frames table. Its handler
// (ps_resource_handlers.h) replaces the contents in place when the file
// changes, broadcasting m_OnReloading before and m_OnReloaded after.
//
// The file (little-endian, offsets from its start):
//   header, 32 bytes: "QWSC", a reserved word, field count (u32, not 0),
//     frame count (u32, not 0), 16 reserved bytes;
//   field descriptors from offset 32, packed: the name and its 0 byte, then
//     channel count (u32, 1 to 4), value type (u8: 0 int32, 1 float, 2 half
//     float) and 3 reserved bytes; a field named "id" (any case) is the id
//     field, the last one winning;
//   frame table at the next multiple of 16: one 20-byte SFrame per frame,
//     time stamps and point counts never decreasing;
//   data area at the next multiple of 16 after the table: a frame's block at
//     data area + m_DataOffset is field-major, for each field m_RecordCount
//     records of channel count elements (4 bytes, 2 for half floats).
// The reader checks that every frame's block lies inside the file. Each
// violation gives one message of the caller's message stream, all beginning
// "Simulation cache: ".
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_mem.h"
#include "kr_string_id.h"
#include "kr_callback_chain.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class IFileSystem;
	class CMessageStream;
	class CStreamReadOnly;
	struct SFilePackPath;

	class CSimulationCache : public CRefCountedObject
	{
	public:
		static constexpr u32	kMagic = 0x43535751;		// "QWSC"
		static constexpr u32	kHeaderSize = 32;
		static constexpr u32	kFrameRecordSize = 20;

		// One point field (16 bytes): its name, 1 to 4 channels, base type 25
		// (int) or 31 (float), stored as half floats when m_Half is set.
		struct SField
		{
			CStringId	m_Name;
			u32			m_ChannelCount = 0;
			u32			m_BaseType = 0;
			u32			m_Half = 0;

			// Bytes of one record of this field.
			u32			RecordSize() const { return m_ChannelCount * (m_Half != 0 ? 2u : 4u); }
		};
		// One frame, the file's record (20 bytes): where its block starts in
		// the data area, its time, its point count and the number of records
		// each field array of its block holds.
		struct SFrame
		{
			u32			m_DataOffset = 0;
			float		m_Time = 0.0f;
			u32			m_PointCount = 0;
			u32			m_RecordCount = 0;
			u32			m_Reserved = 0;
		};

		CSimulationCache() = default;
		~CSimulationCache() override = default;

		// A file buffer with at least one field and one frame.
		bool	HasData() const { return m_FileBuffer != nullptr && m_FieldCount != 0 && m_FrameCount != 0; }
		bool	Empty() const { return !HasData(); }

		// Reads the file into this cache (cleared first); false, with the
		// details in `messages`, when it is not a valid cache.
		bool	LoadFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages);
		// The same over bytes already read; the cache keeps a copy.
		bool	LoadFromMemory(const void *data, u64 size, CMessageStream &messages);
		// Takes the buffer (its whole size is the file).
		bool	LoadFromBuffer(const TRefPtr<CRefCountedMemoryBuffer> &buffer, CMessageStream &messages);

		// Drops the file buffer, the duration and the point data; the field and
		// frame lists keep their elements.
		void	Clear();
		// Exchanges every loaded member; reference counts and listener chains stay.
		void	Swap(CSimulationCache &other);

		// True when the stream starts with 32 bytes beginning with the magic.
		static bool	ProbeHeader(CStreamReadOnly &stream);

		TRefPtr<CRefCountedMemoryBuffer>	m_FileBuffer;		// null when nothing is loaded
		float			m_Duration = 0.0f;						// last frame's time minus the first's
		u32				m_IdFieldIndex = kInvalidIndex;			// the field named "id" (any case)
		const SField	*m_Fields = nullptr;
		u32				m_FieldCount = 0;
		const SFrame	*m_Frames = nullptr;
		u32				m_FrameCount = 0;
		const u8		*m_PointData = nullptr;					// the data area, inside m_FileBuffer

		typedef TCallbackChain<CSimulationCache*>	CListenerChain;
		CListenerChain	m_OnReloading;
		CListenerChain	m_OnReloaded;

	private:
		bool	_Parse(CMessageStream &messages);
		void	_BindViews();

		// What m_Fields and m_Frames show once loaded.
		TArray<SField>	m_FieldStorage;
		TArray<SFrame>	m_FrameStorage;
	};
	typedef TRefPtr<CSimulationCache>	PSimulationCache;

	static_assert(sizeof(CSimulationCache::SField) == 16 && sizeof(CSimulationCache::SFrame) == 20);
}
