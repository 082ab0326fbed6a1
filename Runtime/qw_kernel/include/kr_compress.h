// Self-describing compressed blocks.
//
// A block is a 5-byte header followed by its payload:
//   offset 0, u32 little-endian: the uncompressed size in bytes;
//   offset 4, u8: the mode (0 stored, 1 FastLZ at level 2);
//   offset 5: the payload (block size - 5 bytes).
// The block's total size travels beside it: the caller stores it.
//
// Blocks and the buffers decompression allocates come from Mem::_RawAlloc
// (16-byte aligned) and go back with Mem::_RawFree. Failures are null results;
// decompression treats every block as outside input.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	class CCompressor
	{
	public:
		enum ECompressionMode : u32
		{
			Compression_None = 0,
			Compression_FastLZ = 1,
		};

		static constexpr u32	kHeaderSize = 5;
		// Inputs up to this size are always stored: compressing them gains nothing.
		static constexpr u32	kSmallInputThreshold = 63;

		struct SHeader
		{
			u32		m_UncompressedSize = 0;
			u8		m_Mode = 0;
		};

		explicit CCompressor(u32 mode = Compression_FastLZ) : m_Mode(mode) {}

		u32		Mode() const { return m_Mode; }
		void	SetMode(u32 mode) { m_Mode = mode; }

		// A new block, or null with outBlockSize 0. Inputs of 63 bytes or less are
		// stored whatever the mode.
		u8		*Compress(const void *source, u32 size, u32 &outBlockSize);
		// The same without the small-input rule (inputs too small for FastLZ are
		// still stored).
		u8		*CompressNoThreshold(const void *source, u32 size, u32 &outBlockSize);

		// Restores a block of blockSize bytes. With a destination, ioSize is its
		// capacity; without one a buffer is allocated. On success ioSize becomes
		// the uncompressed size and the destination (or new buffer) is returned.
		// An empty block, a destination too small or a failed allocation return
		// null and leave ioSize alone; any other failure returns null with ioSize 0.
		static u8	*Decompress(const void *block, u32 blockSize, u32 &ioSize, void *destination = nullptr);
		// The same with the header kept apart from its payload.
		static u8	*DecompressPayload(const void *header, const void *payload, u32 payloadSize, u32 &ioSize, void *destination = nullptr);

		// The header fields; false for a null block.
		static bool	ReadHeader(const void *block, SHeader &outHeader);
		static u8	BlockMode(const void *block);

		static u32	LogClass();		// "Kernel|Compression"

	private:
		u8		*_Compress(const void *source, u32 size, u32 &outBlockSize, u32 mode);

		u32		m_Mode;
	};
}
