// Compressed blocks: a 5-byte header (u32 size, u8 mode) and the payload.
#include "kr_compress.h"

#include "kr_fastlz.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// This aligns the start of the block. The payload begins 5 bytes in, so it is not 16-byte
		// aligned itself.
		constexpr u32	kBlockAlignment = 16;
		// The encoder writes its level into the top bits of the first payload byte and
		// fastlz_decompress reads it back from there, so the block header does not record it.
		constexpr int	kFastLZLevel = 2;

		// The size goes out lowest byte first whatever the host's byte order: 0x00012345 is stored
		// as 45 23 01 00.
		void	WriteHeader(u8 *block, u32 size, u8 mode)
		{
			block[0] = u8(size);
			block[1] = u8(size >> 8);
			block[2] = u8(size >> 16);
			block[3] = u8(size >> 24);
			block[4] = mode;
		}

		// The bytes are read singly, so p needs no alignment. Each is widened to u32 before its
		// shift, because a u8 would promote to a signed int.
		u32		ReadU32(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
	}

	// Inputs up to and including kSmallInputThreshold are stored uncompressed, whatever m_Mode
	// says.
	u8	*CCompressor::Compress(const void *source, u32 size, u32 &outBlockSize)
	{
		return _Compress(source, size, outBlockSize, size <= kSmallInputThreshold ? u32(Compression_None) : m_Mode);
	}

	u8	*CCompressor::CompressNoThreshold(const void *source, u32 size, u32 &outBlockSize)
	{
		// FastLZ wants a minimum input; below it the block is stored.
		const u32	mode = (m_Mode == Compression_FastLZ && size < FASTLZ_MIN_INPUT) ? u32(Compression_None) : m_Mode;
		return _Compress(source, size, outBlockSize, mode);
	}

	// On success the caller owns the returned block, which comes from Mem::_RawAlloc. On failure
	// the result is null and outBlockSize is 0. An empty input may have a null source, and when
	// stored it gives a block that is only a header.
	u8	*CCompressor::_Compress(const void *source, u32 size, u32 &outBlockSize, u32 mode)
	{
		outBlockSize = 0;
		if (size != 0 && source == nullptr)
			return nullptr;
		u8	*block = nullptr;
		u32	blockSize = 0;
		if (mode == Compression_None)
		{
			block = static_cast<u8*>(Mem::_RawAlloc(u64(size) + kHeaderSize, kBlockAlignment));
			if (block == nullptr)
				return nullptr;
			if (size != 0)
				memcpy(block + kHeaderSize, source, size);
			blockSize = size + kHeaderSize;
		}
		else if (mode == Compression_FastLZ)
		{
			// FastLZ's output bound, in 64 bits so that large inputs cannot wrap.
			u64	bound = u64(size) + u64(size) * 6 / 100;
			// Short inputs need this floor: 20 bytes give 20 + 1 = 21, raised to 66, while 100
			// bytes give 106 and keep it.
			if (bound < 66)
				bound = 66;
			// The codec counts in int: larger inputs cannot go through it.
			if (size > 0x7FFFFFFFu || bound + kHeaderSize > 0xFFFFFFFFull)
				return nullptr;
			block = static_cast<u8*>(Mem::_RawAlloc(bound + kHeaderSize, kBlockAlignment));
			if (block == nullptr)
				return nullptr;
			const int	packed = fastlz_compress_level(kFastLZLevel, source, int(size), block + kHeaderSize);
			if (packed <= 0)
			{
				Mem::_RawFree(block);
				return nullptr;
			}
			blockSize = u32(packed) + kHeaderSize;
		}
		else
		{
			QW_LOG_ERROR(LogClass(), "CCompressor::Compress() : unsupported compression mode: %02X", mode);
			return nullptr;
		}
		// The header keeps the uncompressed size, not the payload's. A reader gets the payload
		// length by taking the header size off the block size.
		WriteHeader(block, size, u8(mode));
		outBlockSize = blockSize;
		return block;
	}

	u8	*CCompressor::Decompress(const void *block, u32 blockSize, u32 &ioSize, void *destination)
	{
		// A block shorter than its header is not a block: nothing of it may be read.
		if (block == nullptr || blockSize < kHeaderSize)
		{
			ioSize = 0;
			return nullptr;
		}
		const u8	*bytes = static_cast<const u8*>(block);
		return DecompressPayload(bytes, bytes + kHeaderSize, blockSize - kHeaderSize, ioSize, destination);
	}

	// The header and payload may lie in separate buffers. With a destination, ioSize comes in as
	// its capacity; without one it is ignored, and the caller owns the buffer returned. On success
	// ioSize becomes the uncompressed size.
	u8	*CCompressor::DecompressPayload(const void *header, const void *payload, u32 payloadSize, u32 &ioSize, void *destination)
	{
		if (header == nullptr)
		{
			ioSize = 0;
			return nullptr;
		}
		const u8	*head = static_cast<const u8*>(header);
		const u32	uncompressed = ReadU32(head);
		const u8	mode = head[4];
		// A block made from empty input ends here, so a null result alone does not prove that the
		// block is damaged.
		if (uncompressed == 0)
			return nullptr;
		if (destination != nullptr && ioSize < uncompressed)
			return nullptr;
		if (mode != Compression_None && mode != Compression_FastLZ)
		{
			QW_LOG_CRITICAL(LogClass(), "CCompressor::Compress() : unsupported header compression format: %02X", mode);
			ioSize = 0;
			return nullptr;
		}
		u8	*out = static_cast<u8*>(destination);
		u8	*allocated = nullptr;
		if (out != nullptr)
		{
			if (ioSize < uncompressed)
				return nullptr;
		}
		else
		{
			// Refuse sizes no payload of this length could produce before allocating:
			// a stored block holds its bytes as they are, and FastLZ expands a
			// payload byte into at most 264 bytes (one level-1 long match per 3 bytes).
			const bool	plausible = mode == Compression_None ? payloadSize == uncompressed
									: u64(uncompressed) <= u64(payloadSize) * 264;
			// A 10-byte FastLZ payload can claim at most 2640 bytes, so a corrupt size field
			// cannot trigger a huge allocation.
			if (!plausible)
			{
				ioSize = 0;
				if (mode == Compression_None)
					QW_LOG_CRITICAL(LogClass(), "Compression_None: invalid source/destination size: %d/%d", int(payloadSize), int(uncompressed));
				return nullptr;
			}
			allocated = static_cast<u8*>(Mem::_RawAlloc(uncompressed, kBlockAlignment));
			if (allocated == nullptr)
				return nullptr;
			out = allocated;
		}
		bool	ok = false;
		if (mode == Compression_FastLZ)
		{
			// The codec takes int sizes, hence both range checks before the casts. A stream that
			// decodes to fewer bytes than the header promises is a failure too.
			ok = payload != nullptr && payloadSize != 0 && payloadSize <= 0x7FFFFFFFu && uncompressed <= 0x7FFFFFFFu &&
				 fastlz_decompress(payload, int(payloadSize), out, int(uncompressed)) == int(uncompressed);
		}
		else
		{
			// The lengths are compared again because a caller's destination skips the plausibility
			// test above.
			ok = payloadSize == uncompressed && payload != nullptr;
			if (ok)
				memcpy(out, payload, uncompressed);
			else
				QW_LOG_CRITICAL(LogClass(), "Compression_None: invalid source/destination size: %d/%d", int(payloadSize), int(uncompressed));
		}
		if (!ok)
		{
			// Only a buffer allocated here is released. A caller's destination stays theirs, and
			// may already hold part of the output.
			ioSize = 0;
			Mem::_RawFree(allocated);
			return nullptr;
		}
		ioSize = uncompressed;
		return out;
	}

	// The caller must provide at least 5 readable bytes, as no length is passed to check. The mode
	// is returned unvalidated, and a null block leaves outHeader untouched.
	bool	CCompressor::ReadHeader(const void *block, SHeader &outHeader)
	{
		if (block == nullptr)
			return false;
		const u8	*bytes = static_cast<const u8*>(block);
		outHeader.m_UncompressedSize = ReadU32(bytes);
		outHeader.m_Mode = bytes[4];
		return true;
	}

	u8	CCompressor::BlockMode(const void *block)
	{
		return block != nullptr ? static_cast<const u8*>(block)[4] : 0;
	}
}
