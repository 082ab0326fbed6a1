// The stream interfaces' shared string encoding and the memory streams.
#include "kr_stream.h"

#include "kr_file.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Length prefixes

	u32	CStreamReadOnly::StringPrefixSize(u32 length)
	{
		// Each size step gives up bits of the first byte to the mark, so one to four bytes carry
		// 7, 14, 21 and 29 bits of length: 0x7F still fits one byte, 0x80 needs two.
		return length < 0x80u ? 1 : length < 0x4000u ? 2 : length < 0x200000u ? 3 : 4;
	}

	u32	CStreamReadOnly::EncodeStringPrefix(u32 length, u8 *out)
	{
		static const u8	kMarks[4] = { 0x00, 0x80, 0xC0, 0xE0 };
		// The clamp keeps the top bits free for the mark.
		if (length > kMaxStringLength)
			length = kMaxStringLength;
		const u32	size = StringPrefixSize(length);
		// The high byte goes first, so the mark lands in the byte a reader sees first. Length 300
		// is 0x12C: two bytes, 01 2C, and with the mark 81 2C.
		for (u32 i = 0; i < size; ++i)
			out[i] = u8(length >> (8 * (size - 1 - i)));
		out[0] |= kMarks[size - 1];
		return size;
	}

	namespace
	{
		// The length from a first byte and its followers.
		u32	DecodeLength(u8 first, const u8 *followers, u32 followerCount)
		{
			// The mask strips the mark, then the followers shift in from the high end: 81 2C gives
			// 0x01, then 0x012C, which is 300 again.
			u32	length = first & (0xFFu >> followerCount);
			for (u32 i = 0; i < followerCount; ++i)
				length = (length << 8) | followers[i];
			return length;
		}
	}

	u64	CStreamReadOnly::RemainingBytes()
	{
		const u64	size = SizeInBytes();
		const u64	position = Tell();
		// A position past the end yields zero instead of wrapping to a huge count.
		return position < size ? size - position : 0;
	}

	bool	CStreamReadOnly::ReadString(CString &outString)
	{
		// Cleared first, so a false return leaves the caller an empty string. The stream is not
		// rewound on failure: bytes already read stay consumed.
		outString = CString();
		u8	prefix[4];
		if (Read(prefix, 1) != 1)
			return false;
		const u32	followers = StringPrefixFollowers(prefix[0]);
		if (followers != 0 && Read(prefix + 1, followers) != followers)
			return false;
		const u32	length = DecodeLength(prefix[0], prefix + 1, followers);
		// An empty string is a success; only the return value tells it from a failed read.
		if (length == 0)
			return true;
		// A corrupt prefix must not make us allocate half a gigabyte. Small
		// lengths skip the check: it costs file streams three seeks.
		if (length > 4096 && length > RemainingBytes())
			return false;
		CString	text = CString::FromBuffer(nullptr, length);
		char	*dst = text.RawDataForWriting();
		if (dst == nullptr)
			return false;
		// The text stays local until all its bytes have arrived, so a short read does not hand out
		// a partly filled string.
		if (Read(dst, length) != length)
			return false;
		outString = static_cast<CString&&>(text);
		return true;
	}

	// Writes what ReadString expects: prefix, then the characters without a terminator. A string
	// over the maximum is cut to it and can still return true. After a failed write the bytes
	// already sent remain in the stream.
	bool	CStream::WriteString(const CString &string)
	{
		u32	length = string.Length();
		if (length == 0)
		{
			const u8	zero = 0;
			return Write(&zero, 1) == 1;
		}
		u8	prefix[4];
		u32	prefixSize;
		if (length > kMaxStringLength)
		{
			QW_LOG_WARNING(File::LogClass(), "string length overflowed maximum authorized: %08X, got %08X", kMaxStringLength, length);
			prefix[0] = prefix[1] = prefix[2] = prefix[3] = 0xFF;
			prefixSize = 4;
			length = kMaxStringLength;
		}
		else
			prefixSize = EncodeStringPrefix(length, prefix);
		for (u32 i = 0; i < prefixSize; ++i)
		{
			if (Write(prefix + i, 1) != 1)
				return false;
		}
		return Write(string.Data(), length) == length;
	}

	//----------------------------------------------------------------------------
	// Memory streams

	template<bool _Const>
	u64	TMemoryStream<_Const>::Read(void *destination, u64 byteCount)
	{
		// All or nothing: a request past the end copies nothing and leaves the position alone. The
		// methods here keep m_Position at or below m_Size, so the subtraction cannot wrap.
		if (byteCount > u64(m_Size - m_Position))
			return 0;
		// memcpy must not get a null pointer even for zero bytes, and an empty stream may have no
		// data.
		if (byteCount != 0)
			memcpy(destination, m_Data + m_Position, byteCount);
		m_Position += u32(byteCount);
		return byteCount;
	}

	template<bool _Const>
	bool	TMemoryStream<_Const>::Seek(s64 offset, ESeekMode mode)
	{
		// Any mode other than SeekCur counts from the start.
		const s64	base = mode == SeekCur ? s64(m_Position) : 0;
		// Both terms fit comfortably: a position is 32-bit, and targets beyond
		// the size are clamped, so only the overflow of offset itself matters.
		if (offset > s64(0x7FFFFFFFFFFFFFFFll) - base)
		{
			m_Position = m_Size;
			return false;
		}
		const s64	target = base + offset;
		if (target < 0)		// before the start: refused, the position stays
			return false;
		// Exactly m_Size is a valid target. With ten bytes, seeking to 12 leaves the position at
		// 10 and returns false.
		if (u64(target) > m_Size)
		{
			m_Position = m_Size;
			return false;
		}
		m_Position = u32(target);
		return true;
	}

	// Copies no characters: the view points into the stream's own buffer and is good only while
	// that buffer stays in place. A failure may leave the position behind the bytes already
	// parsed.
	template<bool _Const>
	bool	TMemoryStream<_Const>::ReadStringView(CStringView &outView)
	{
		outView = CStringView();
		if (m_Position >= m_Size)
			return false;
		const u8	first = m_Data[m_Position++];
		const u32	followers = CStreamReadOnly::StringPrefixFollowers(first);
		// Checked before decoding, so the followers are not read beyond the buffer.
		if (followers > m_Size - m_Position)
			return false;
		const u32	length = DecodeLength(first, m_Data + m_Position, followers);
		m_Position += followers;
		if (length == 0)
			return true;
		if (length > m_Size - m_Position)
			return false;
		outView = CStringView(reinterpret_cast<const char*>(m_Data + m_Position), length);
		m_Position += length;
		return true;
	}

	// The member templates are defined only in this source file, so both variants are instantiated
	// here for other units to link against.
	template class TMemoryStream<false>;
	template class TMemoryStream<true>;

	u64	CMemoryStream::Write(const void *source, u64 byteCount)
	{
		if (byteCount > u64(m_Size - m_Position))
			return 0;
		if (byteCount != 0)
			memcpy(m_Data + m_Position, source, byteCount);
		m_Position += u32(byteCount);
		return byteCount;
	}

	//----------------------------------------------------------------------------

	CDynamicMemoryStream::~CDynamicMemoryStream()
	{
		Mem::_RawFree(m_Data);
	}

	u64	CDynamicMemoryStream::Write(const void *source, u64 byteCount)
	{
		const u64	need = u64(m_Position) + byteCount;
		if (need > 0xFFFFFFFFull)		// positions are 32-bit
			return 0;
		if (need > m_Size)
		{
			// A quarter of slack spares a reallocation on each small write: a need of 100 bytes
			// gives a capacity of 125. m_Size holds this capacity, not the number of bytes
			// written.
			u64	capacity = need + need / 4;
			if (capacity > 0xFFFFFFFFull)
				capacity = 0xFFFFFFFFull;
			u8	*grown = static_cast<u8*>(Mem::_RawRealloc(m_Data, capacity, kAlignment));
			if (grown == nullptr)
				return 0;
			// Replaced only after success, so a failed growth leaves pointer, size and position as
			// they were.
			m_Data = grown;
			m_Size = u32(capacity);
		}
		if (byteCount != 0)
			memcpy(m_Data + m_Position, source, byteCount);
		m_Position += u32(byteCount);
		return byteCount;
	}

	void	CDynamicMemoryStream::Close()
	{
		Mem::_RawFree(m_Data);
		// Nulled so that the destructor does not free the same block again.
		m_Data = nullptr;
		m_Size = 0;
		m_Position = 0;
	}

	// Takes ownership: the buffer is later passed to Mem::_RawRealloc and Mem::_RawFree, so it has
	// to come from that allocator. It must not be the block the stream already holds, since Close
	// frees that first. Writing starts at offset zero.
	void	CDynamicMemoryStream::AdoptBuffer(void *buffer, u32 capacity)
	{
		Close();
		m_Data = static_cast<u8*>(buffer);
		m_Size = buffer != nullptr ? capacity : 0;
	}

	// Passes ownership to the caller, who frees the block with Mem::_RawFree. The size reported is
	// the current position, so seeking back beforehand makes it smaller.
	u8	*CDynamicMemoryStream::StealBuffer(u32 *outWrittenSize)
	{
		u8	*data = m_Data;
		if (outWrittenSize != nullptr)
			*outWrittenSize = m_Position;
		m_Data = nullptr;
		m_Size = 0;
		m_Position = 0;
		return data;
	}
}
