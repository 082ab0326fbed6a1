// Byte streams: the interfaces every reader and writer of the runtime takes,
// and the memory streams.
//
//  - CStreamReadOnly: Read, Seek, Tell, Eof, Close, SizeInBytes, ReadString,
//    ReadStringView (memory streams only).
//  - CStream: adds Write and WriteString.
//  - CMemoryStream (a caller's writable block), CConstMemoryStream (constant
//    memory, read-only), CDynamicMemoryStream (a growable buffer it owns).
//  - CFileStream (kr_file.h) is the base of every file stream.
//
// Strings travel with a big-endian length prefix of 1 to 4 bytes; the top bits
// of the first byte say how many bytes follow it:
//   0xxxxxxx (lengths up to 0x7F), 10xxxxxx + 1 byte (0x3FFF),
//   110xxxxx + 2 bytes (0x1FFFFF), 111xxxxx + 3 bytes (0x1FFFFFFF).
// Readers accept any of the four forms for any length.
//
// Memory streams read and write all-or-nothing: a request that does not fit in
// what remains copies nothing and returns 0. Positions are 32-bit; requests are
// checked in 64 bits, so no count can wrap a position. A length prefix larger
// than what remains in the stream fails before anything is allocated.
#pragma once

#include <type_traits>

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	enum ESeekMode : u32
	{
		SeekSet = 0,		// from the start
		SeekCur = 1,		// from the current position
	};

	class CStreamReadOnly
	{
	public:
		static constexpr u32	kMaxStringLength = 0x1FFFFFFFu;

		virtual ~CStreamReadOnly() = default;

		virtual u64		Read(void *destination, u64 byteCount) = 0;
		virtual bool	Seek(s64 offset, ESeekMode mode) = 0;
		virtual u64		Tell() = 0;
		virtual bool	Eof() = 0;
		virtual void	Close() = 0;
		virtual u64		SizeInBytes() = 0;

		// Empties outString first; false on a short read or a length beyond the stream.
		virtual bool	ReadString(CString &outString);
		// A view into the stream's own memory (no copy). Not supported here: false.
		virtual bool	ReadStringView(CStringView &outView) { outView = CStringView(); return false; }

		// Bytes between the position and the size (0 when the position is past it).
		u64				RemainingBytes();

		// Number of bytes the length prefix of `length` takes (1 to 4).
		static u32		StringPrefixSize(u32 length);
		// Writes the shortest prefix for length (at most 0x1FFFFFFF) into out[4];
		// returns its size.
		static u32		EncodeStringPrefix(u32 length, u8 *out);
		// Count of bytes following the first prefix byte (0 to 3).
		static u32		StringPrefixFollowers(u8 first) { return first < 0x80 ? 0 : first < 0xC0 ? 1 : first < 0xE0 ? 2 : 3; }
	};

	class CStream : public CStreamReadOnly
	{
	public:
		~CStream() override = default;

		virtual u64		Write(const void *source, u64 byteCount) = 0;
		// True only when every byte went out. Strings of 0x20000000 characters or
		// more log a warning and are cut to 0x1FFFFFFF.
		virtual bool	WriteString(const CString &string);
	};

	//----------------------------------------------------------------------------
	// The memory streams. The constant and writable forms share every read.

	template<bool _Const>
	class TMemoryStreamConstSwitcher : public CStream
	{
	};
	template<>
	class TMemoryStreamConstSwitcher<true> : public CStreamReadOnly
	{
	};

	template<bool _Const>
	class TMemoryStream : public TMemoryStreamConstSwitcher<_Const>
	{
	public:
		typedef std::conditional_t<_Const, const u8, u8>	TByte;

		TMemoryStream() = default;
		TMemoryStream(TByte *data, u32 size) : m_Data(data), m_Size(data != nullptr ? size : 0) {}

		u64		Read(void *destination, u64 byteCount) override;
		bool	Seek(s64 offset, ESeekMode mode) override;
		u64		Tell() override { return m_Position; }
		bool	Eof() override { return m_Position == m_Size; }
		void	Close() override { m_Data = nullptr; m_Size = 0; m_Position = 0; }
		u64		SizeInBytes() override { return m_Size; }
		bool	ReadStringView(CStringView &outView) override;

		TByte	*Data() const { return m_Data; }
		u32		Size() const { return m_Size; }		// for CDynamicMemoryStream: the capacity
		u32		Position() const { return m_Position; }

	protected:
		TByte	*m_Data = nullptr;
		u32		m_Size = 0;
		u32		m_Position = 0;
	};

	class CMemoryStream : public TMemoryStream<false>
	{
	public:
		CMemoryStream() = default;
		CMemoryStream(void *data, u32 size) : TMemoryStream<false>(static_cast<u8*>(data), size) {}

		u64		Write(const void *source, u64 byteCount) override;
	};

	class CConstMemoryStream : public TMemoryStream<true>
	{
	public:
		CConstMemoryStream() = default;
		CConstMemoryStream(const void *data, u32 size) : TMemoryStream<true>(static_cast<const u8*>(data), size) {}
	};

	// Owns its buffer (64-byte aligned, grown to need + need / 4 when a write
	// does not fit; never shrunk). Its content is the first Tell() bytes.
	class CDynamicMemoryStream : public CMemoryStream
	{
	public:
		static constexpr u32	kAlignment = 64;

		CDynamicMemoryStream() = default;
		~CDynamicMemoryStream() override;

		u64		Write(const void *source, u64 byteCount) override;
		void	Close() override;		// frees the buffer
		u64		SizeInBytes() override { return 0x7FFFFFFFFFFFFFFFull; }

		u32		Capacity() const { return m_Size; }
		// Hands a first buffer of the caller's making (Mem::_RawAlloc, 64-byte
		// aligned) to an empty stream; the stream owns it from then on.
		void	AdoptBuffer(void *buffer, u32 capacity);
		// Takes the buffer away: the caller frees it with Mem::_RawFree.
		u8		*StealBuffer(u32 *outWrittenSize = nullptr);
	};
}
