// The simulation-cache resource: the ".qwsc" reader, clear, swap and the
// header probe.
#include "ps_resource_simulation_cache.h"

#include "cp_value_types.h"
#include "kr_chartables.h"
#include "kr_file.h"
#include "kr_message_stream.h"
#include "kr_profiler_scope.h"
#include "kr_stream.h"

#include <cstring>
#include <utility>

namespace Flarewisp
{
	namespace
	{
		// Parses one memory block into the field table, frame table and point data of a simulation
		// cache. Loading from a file or from memory ends in LoadFromBuffer, which keeps the buffer
		// and runs _Parse; a failed parse is followed by Clear. _Parse walks the header, the field
		// descriptors, the frame records and then the data area, checking each against the block's
		// size before relying on it. The point data is not copied out: m_PointData points into
		// m_FileBuffer, so it is valid only while that buffer is held.
		u32		ReadU32(const u8 *p)
		{
			return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
		}

		// The bits are copied rather than read through a cast pointer, which the aliasing rules
		// forbid. Bits 0x3F800000 give 1.0.
		float	ReadFloat(const u8 *p)
		{
			const u32	bits = ReadU32(p);
			float		f;
			memcpy(&f, &bits, 4);
			return f;
		}

		// Rounds up to a multiple of 16 and leaves exact multiples alone: 33 becomes 48, 32 stays
		// 32.
		u64		AlignUp16(u64 v) { return (v + 15) & ~u64(15); }

		// Matches "id" in any letter case. The length excludes the terminator and is tested first,
		// so the two characters are read only when they exist.
		bool	IsIdName(const char *name, u64 length)
		{
			return length == 2 && Strings::ToLowerChar(name[0]) == 'i' && Strings::ToLowerChar(name[1]) == 'd';
		}

		const char	kUnexpectedEnd[] = "Simulation cache: unexpected end of file, probably corrupted";
	}

	void	CSimulationCache::Clear()
	{
		m_FileBuffer = nullptr;
		m_Duration = 0.0f;
		m_PointData = nullptr;
	}

	void	CSimulationCache::Swap(CSimulationCache &other)
	{
		std::swap(m_FileBuffer, other.m_FileBuffer);
		std::swap(m_Duration, other.m_Duration);
		std::swap(m_IdFieldIndex, other.m_IdFieldIndex);
		std::swap(m_Fields, other.m_Fields);
		std::swap(m_FieldCount, other.m_FieldCount);
		std::swap(m_Frames, other.m_Frames);
		std::swap(m_FrameCount, other.m_FrameCount);
		std::swap(m_PointData, other.m_PointData);
		// The views follow the storage they show: its blocks move, they do not.
		std::swap(m_FieldStorage, other.m_FieldStorage);
		std::swap(m_FrameStorage, other.m_FrameStorage);
	}

	// Consumes kHeaderSize bytes of the stream; a caller that wants to parse from the same stream
	// has to go back to its start.
	bool	CSimulationCache::ProbeHeader(CStreamReadOnly &stream)
	{
		u8	header[kHeaderSize];
		return stream.Read(header, kHeaderSize) == kHeaderSize && ReadU32(header) == kMagic;
	}

	bool	CSimulationCache::LoadFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
	{
		Clear();
		if (path.m_Path.Empty() || fileSystem == nullptr)
			return false;
		QW_PROFILE_SCOPE("_LoadSimulationCache");
		const PFileStream	stream = fileSystem->OpenStream(path, Open_Read);
		if (stream == nullptr)
			return false;
		// The whole file is in memory before parsing starts, so the stream can be closed first. A
		// null buffer is reported by _Parse as a failed header read.
		const TRefPtr<CRefCountedMemoryBuffer>	buffer = stream->BufferizeToMemoryBuffer();
		stream->Close();
		return LoadFromBuffer(buffer, messages);
	}

	bool	CSimulationCache::LoadFromMemory(const void *data, u64 size, CMessageStream &messages)
	{
		Clear();
		// Alloc is given a 32-bit size, so larger blocks are refused before the cast could cut
		// them down. Passing null on, rather than returning here, makes _Parse report the error.
		if (data == nullptr || size > 0xFFFFFFFFull)
			return LoadFromBuffer(nullptr, messages);
		return LoadFromBuffer(CRefCountedMemoryBuffer::Alloc(u32(size), 64, data, u32(size)), messages);
	}

	bool	CSimulationCache::LoadFromBuffer(const TRefPtr<CRefCountedMemoryBuffer> &buffer, CMessageStream &messages)
	{
		Clear();
		// Clear leaves this index alone. Without the reset, a file that has no id field would keep
		// the index found in the previous one.
		m_IdFieldIndex = kInvalidIndex;
		m_FileBuffer = buffer;
		if (_Parse(messages))
			return true;
		Clear();
		return false;
	}

	// Has to run after each resize of the storage, since that may move the elements the views
	// point at. Values written into the elements later show through without binding again.
	void	CSimulationCache::_BindViews()
	{
		m_Fields = m_FieldStorage.Data();
		m_FieldCount = m_FieldStorage.Count();
		m_Frames = m_FrameStorage.Data();
		m_FrameCount = m_FrameStorage.Count();
	}

	bool	CSimulationCache::_Parse(CMessageStream &messages)
	{
		if (m_FileBuffer == nullptr || m_FileBuffer->DataSize() < kHeaderSize)
		{
			messages.Error("Simulation cache: failed reading file header");
			return false;
		}
		const u8	*data = m_FileBuffer->Data();
		const u64	size = m_FileBuffer->DataSize();
		if (ReadU32(data) != kMagic)
		{
			messages.Error("Simulation cache: invalid header");
			return false;
		}
		const u32	fieldCount = ReadU32(data + 8);
		const u32	frameCount = ReadU32(data + 12);
		if (fieldCount == 0 || frameCount == 0)
		{
			messages.Error("Simulation cache: no data found (%d fields, %d frames)", s32(fieldCount), s32(frameCount));
			return false;
		}
		// A descriptor takes at least 9 bytes and a frame 20: counts the file
		// cannot hold are refused before anything is allocated for them.
		if (fieldCount > (size - kHeaderSize) / 9 || frameCount > (size - kHeaderSize) / kFrameRecordSize)
		{
			messages.Error(kUnexpectedEnd);
			return false;
		}
		if (!m_FieldStorage.Resize(fieldCount) || !m_FrameStorage.Resize(frameCount))
			return false;
		_BindViews();

		u64	pos = kHeaderSize;
		u64	recordBytes = 0;		// one record of every field
		for (u32 i = 0; i < fieldCount; ++i)
		{
			if (pos >= size)
			{
				messages.Error(kUnexpectedEnd);
				return false;
			}
			const char	*name = reinterpret_cast<const char*>(data + pos);
			// The search stops at the end of the block, so a name without a terminator is caught
			// below instead of being read past the end.
			const void	*nul = memchr(name, 0, size_t(size - pos));
			const u64	nameLength = nul != nullptr ? u64(static_cast<const char*>(nul) - name) : size - pos;
			// If several fields carry this name, the last one wins.
			if (IsIdName(name, nameLength))
				m_IdFieldIndex = i;
			// The tail follows the terminator: a name of 2 characters at position 64 puts it at 67
			// and the next descriptor at 75. Of its 8 bytes, four hold the channel count, one the
			// type, and three are skipped.
			const u64	tail = pos + nameLength + 1;
			if (nul == nullptr || tail + 8 > size)
			{
				messages.Error(kUnexpectedEnd);
				return false;
			}
			const u32	channels = ReadU32(data + tail);
			const u32	type = data[tail + 4];
			SField		&field = m_FieldStorage[i];
			field.m_Name = CStringId(name, u32(nameLength));
			field.m_ChannelCount = channels;
			// Type 0 is integer, 1 is float, and 2 is also float but marked half. Larger values
			// are refused just below.
			field.m_BaseType = type == 0 ? u32(BaseType_Int) : u32(BaseType_Float);
			field.m_Half = type == 2 ? 1u : 0u;
			if (type > 2)
			{
				messages.Error("Simulation cache: field \"%s\" has unknown type %d", name, s32(type));
				return false;
			}
			if (channels == 0 || channels > 4)
			{
				messages.Error("Simulation cache: field \"%s\" has %d channels. Valid channel count range is 1-4", name, s32(channels));
				return false;
			}
			recordBytes += field.RecordSize();
			pos = tail + 8;
		}

		// The frame records start on a 16-byte boundary: descriptors that end at 75 put the first
		// record at 80.
		pos = AlignUp16(pos);
		for (u32 i = 0; i < frameCount; ++i, pos += kFrameRecordSize)
		{
			if (pos + kFrameRecordSize > size)
			{
				messages.Error(kUnexpectedEnd);
				return false;
			}
			const u8	*record = data + pos;
			SFrame		&frame = m_FrameStorage[i];
			frame.m_DataOffset = ReadU32(record);
			frame.m_Time = ReadFloat(record + 4);
			frame.m_PointCount = ReadU32(record + 8);
			frame.m_RecordCount = ReadU32(record + 12);
			frame.m_Reserved = ReadU32(record + 16);
		}
		// Frame offsets count from this aligned position, not from the start of the file.
		const u64	dataArea = AlignUp16(pos);
		m_Duration = m_FrameStorage.Last().m_Time - m_FrameStorage.First().m_Time;

		for (u32 i = 1; i < frameCount; ++i)
		{
			const SFrame	&previous = m_FrameStorage[i - 1];
			const SFrame	&frame = m_FrameStorage[i];
			// Written so that a time stamp that is not a number passes.
			if (previous.m_Time > frame.m_Time)
			{
				messages.Error("Simulation cache: frame %d has an inferior timestamp compared to the previous one)", s32(i));
				return false;
			}
			// Point counts may stay level or grow from frame to frame, but not shrink. They are
			// separate from m_RecordCount, which is the number of records in the frame's own
			// block.
			if (frame.m_PointCount < previous.m_PointCount)
			{
				messages.Error("Simulation cache: frame %d has less points than previous ones)", s32(i));
				return false;
			}
		}

		// Every block lies inside the file: readers index them without checks.
		for (const SFrame &frame : m_FrameStorage)
		{
			const u64	start = dataArea + frame.m_DataOffset;
			// Divided rather than multiplied: the product may not fit 64 bits.
			if (start > size || (recordBytes != 0 && frame.m_RecordCount > (size - start) / recordBytes))
			{
				messages.Error(kUnexpectedEnd);
				return false;
			}
		}
		// Each new point becomes an event with its data: no frame counts more
		// points than the data area holds records, nor more than an s32 does
		// (event counts and indices are s32).
		const u64	capacity = recordBytes != 0 && dataArea < size ? (size - dataArea) / recordBytes : 0;
		const u64	pointBound = capacity < 0x7FFFFFFFu ? capacity : 0x7FFFFFFFu;
		for (u32 i = 0; i < frameCount; ++i)
		{
			if (m_FrameStorage[i].m_PointCount > pointBound)
			{
				messages.Error("Simulation cache: frame %d has more points than the file holds (%u)", s32(i), m_FrameStorage[i].m_PointCount);
				return false;
			}
		}
		// Set after the last check, so it never points into a block that was refused.
		m_PointData = data + dataArea;
		return true;
	}
}
