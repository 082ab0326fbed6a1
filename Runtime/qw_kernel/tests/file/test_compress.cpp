// FastLZ and the compressed block format.
#include "kr_compress.h"
#include "kr_fastlz.h"
#include "kr_mem.h"

#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	enum EData { Data_Text, Data_Floats, Data_Random, Data_Zeros };

	// The generator is seeded, so equal arguments give equal bytes and a failure can be repeated.
	// Data_Zeros needs no work because the vector starts zeroed.
	std::vector<u8>	MakeData(EData kind, u32 size, u32 seed)
	{
		std::vector<u8>	data(size);
		std::mt19937	rng(seed);
		static const char	*const kWords[] = { "particle ", "emitter ", "spawn ", "velocity ", "ribbon ", "the ", "of ", "layer\n" };
		switch (kind)
		{
		case Data_Text:
			for (u32 i = 0; i < size; )
				for (const char *w = kWords[rng() % 8]; *w != '\0' && i < size; ++w)
					data[i++] = u8(*w);
			break;
		case Data_Floats:
			// Only whole floats are written, so up to three bytes at the end stay zero: a size of
			// 15 gives three floats and three zeros, and sizes 1 and 2 give zeros alone.
			for (u32 i = 0; i + 4 <= size; i += 4)
			{
				const float	f = std::sin(float(i) * 0.001f) * 100.0f;
				memcpy(&data[i], &f, 4);
			}
			break;
		case Data_Random:
			for (u8 &b : data)
				b = u8(rng());
			break;
		case Data_Zeros:
			break;
		}
		return data;
	}

	// Owns a block returned by the compressor and frees it on scope exit, also when a failed
	// ASSERT leaves the test early.
	struct SBlock
	{
		u8		*m_Data = nullptr;
		u32		m_Size = 0;
		~SBlock() { Mem::_RawFree(m_Data); }
	};
}

TEST(FastLZ, RoundTripsAtBothLevels)
{
	const u32	sizes[] = { 1, 2, 15, 16, 64, 1000, 8191, 8193, 70000, 200000, 1u << 20 };
	for (int level = 1; level <= 2; ++level)
		for (EData kind : { Data_Text, Data_Floats, Data_Random, Data_Zeros })
			for (u32 size : sizes)
			{
				const std::vector<u8>	in = MakeData(kind, size, size + level);
				// FastLZ asks for an output buffer at least 5% larger than the input and no
				// smaller than 66 bytes. The sum meets both: size 1 gets 1 + 0 + 66 = 67.
				std::vector<u8>			packed(size + size / 20 + 66);
				const int	n = fastlz_compress_level(level, in.data(), int(size), packed.data());
				ASSERT_GT(n, 0);
				ASSERT_LE(u32(n), packed.size());
				// The top three bits of the first byte carry the level less one: 0 for level 1,
				// and 0x20 >> 5 = 1 for level 2.
				EXPECT_EQ(packed[0] >> 5, level - 1);
				std::vector<u8>	out(size);
				ASSERT_EQ(fastlz_decompress(packed.data(), n, out.data(), int(size)), int(size)) << level << " " << kind << " " << size;
				EXPECT_EQ(out, in) << level << " " << kind << " " << size;
				// One byte of room less is refused, never overrun.
				if (size > 1)
				{
					EXPECT_EQ(fastlz_decompress(packed.data(), n, out.data(), int(size) - 1), 0);
				}
			}
}

TEST(FastLZ, ReachesFarMatchesAndCompressesRepeats)
{
	// A 40 KB random block repeated: the second copy lies 40 KB back, beyond the
	// near window, so only far matches find it.
	std::vector<u8>	in = MakeData(Data_Random, 40000, 7);
	in.insert(in.end(), in.begin(), in.end());
	std::vector<u8>	packed(in.size() * 2 + 66);
	const int		n = fastlz_compress_level(2, in.data(), int(in.size()), packed.data());
	// Random bytes cost one control byte per 32 literals, so the first copy takes about 40000 +
	// 1250 bytes. The limit of 44000 leaves under 3000 for the second copy, which can only be met
	// if it is coded as matches; as literals the whole would pass 80000.
	EXPECT_LT(u32(n), 40000u + 40000u / 10);
	std::vector<u8>	out(in.size());
	ASSERT_EQ(fastlz_decompress(packed.data(), n, out.data(), int(out.size())), int(in.size()));
	EXPECT_EQ(out, in);

	const std::vector<u8>	zeros(1u << 20, 0);
	const int	z = fastlz_compress_level(2, zeros.data(), int(zeros.size()), packed.data());
	// A long level 2 match spends one length byte per 255 bytes, so 1 MiB of zeros needs a little
	// over 4100 bytes.
	EXPECT_LT(z, 8000);
}

TEST(FastLZ, RejectsCorruptStreams)
{
	u8	out[64];
	struct SCase { std::vector<u8> bytes; const char *why; };
	// In the first byte the top three bits give the level and the low five a literal count less
	// one: 0x45 >> 5 is 2, hence level 3, and 0x23 promises four literals where two follow. After
	// 0x20 and its single literal, 0x40 0x05 asks for a match six bytes back with one byte
	// written. In the last case the length is 9 + 3 * 255 + 16 = 790, far over the 64 bytes of
	// room.
	const SCase	cases[] = {
		{ { 0x45, 'a' }, "level 3 marker" },
		{ { 0x23, 'a', 'b' }, "literal run longer than the input" },
		{ { 0x20, 'a', 0x40, 0x05 }, "match reaching before the output" },
		{ { 0x20, 'a', 0xE0 }, "match without its offset byte" },
		{ { 0x20, 'a', 0xE0, 0xFF, 0xFF }, "long length running off the end" },
		{ { 0x20, 'a', 0x3F, 0xFF, 0x00 }, "far match missing a byte" },
		{ { 0x20, 'a', 0xE0, 0xFF, 0xFF, 0xFF, 0x10, 0x00 }, "match longer than the output" },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(fastlz_decompress(c.bytes.data(), int(c.bytes.size()), out, sizeof(out)), 0) << c.why;
	EXPECT_EQ(fastlz_decompress(out, 0, out, sizeof(out)), 0);
	EXPECT_EQ(fastlz_compress_level(3, out, 10, out), 0);
}

TEST(Compressor, SmallInputsAreStoredWhateverTheMode)
{
	const std::vector<u8>	in = MakeData(Data_Text, 64, 1);
	CCompressor				compressor(CCompressor::Compression_FastLZ);
	SBlock					small;
	// 63 is one byte under the threshold, so the block is the five header bytes plus the input as
	// it is: 68.
	small.m_Data = compressor.Compress(in.data(), 63, small.m_Size);
	ASSERT_NE(small.m_Data, nullptr);
	EXPECT_EQ(small.m_Size, 68u);
	EXPECT_EQ(CCompressor::BlockMode(small.m_Data), CCompressor::Compression_None);
	EXPECT_EQ(memcmp(small.m_Data + 5, in.data(), 63), 0);
	// Only the block falls back to stored; the compressor's own mode must survive for later calls.
	EXPECT_EQ(compressor.Mode(), u32(CCompressor::Compression_FastLZ));

	const std::vector<u8>	zeros(64, 0);
	SBlock					block;
	block.m_Data = compressor.Compress(zeros.data(), 64, block.m_Size);
	CCompressor::SHeader	header;
	ASSERT_TRUE(CCompressor::ReadHeader(block.m_Data, header));
	EXPECT_EQ(header.m_UncompressedSize, 64u);
	EXPECT_EQ(header.m_Mode, CCompressor::Compression_FastLZ);
	// The size field starts with its lowest byte, so 64 shows up in byte 0.
	EXPECT_EQ(block.m_Data[0], 64);

	SBlock	tiny;
	// Without the threshold 32 zeros are compressed, yet 8 bytes are still stored, so a lower
	// limit remains.
	tiny.m_Data = compressor.CompressNoThreshold(zeros.data(), 8, tiny.m_Size);
	EXPECT_EQ(CCompressor::BlockMode(tiny.m_Data), CCompressor::Compression_None);
	SBlock	noThreshold;
	noThreshold.m_Data = compressor.CompressNoThreshold(zeros.data(), 32, noThreshold.m_Size);
	EXPECT_EQ(CCompressor::BlockMode(noThreshold.m_Data), CCompressor::Compression_FastLZ);
}

TEST(Compressor, BlocksRoundTripFrom64BytesTo1MiB)
{
	// Multiplying by four from 64 lands exactly on 1 MiB, which makes eight sizes for each mode
	// and kind.
	for (u32 mode : { u32(CCompressor::Compression_None), u32(CCompressor::Compression_FastLZ) })
		for (EData kind : { Data_Text, Data_Floats, Data_Random })
			for (u32 size = 64; size <= (1u << 20); size *= 4)
			{
				const std::vector<u8>	in = MakeData(kind, size, size);
				CCompressor				compressor(mode);
				SBlock					block;
				block.m_Data = compressor.Compress(in.data(), size, block.m_Size);
				ASSERT_NE(block.m_Data, nullptr);
				// This holds for random data too: a block of 64 bytes or more keeps the requested
				// mode even when its content does not shrink.
				EXPECT_EQ(CCompressor::BlockMode(block.m_Data), mode);
				if (mode == CCompressor::Compression_None)
				{
					EXPECT_EQ(block.m_Size, size + 5);
				}

				u32		outSize = 0;
				SBlock	restored;
				restored.m_Data = CCompressor::Decompress(block.m_Data, block.m_Size, outSize);
				ASSERT_NE(restored.m_Data, nullptr) << mode << " " << kind << " " << size;
				EXPECT_EQ(outSize, size);
				EXPECT_EQ(memcmp(restored.m_Data, in.data(), size), 0);

				// Into a destination, and with the header kept apart.
				std::vector<u8>	dest(size + 3);
				// The size argument works both ways: it goes in as the room available, here three
				// bytes more than needed, and comes back as the bytes written.
				u32				capacity = u32(dest.size());
				EXPECT_EQ(CCompressor::Decompress(block.m_Data, block.m_Size, capacity, dest.data()), dest.data());
				EXPECT_EQ(capacity, size);
				capacity = size;
				EXPECT_EQ(CCompressor::DecompressPayload(block.m_Data, block.m_Data + 5, block.m_Size - 5, capacity, dest.data()), dest.data());
			}
}

TEST(Compressor, DecompressionFailuresAndTheirMessages)
{
	const std::vector<u8>	in = MakeData(Data_Text, 1000, 3);
	CCompressor				compressor;
	SBlock					block;
	block.m_Data = compressor.Compress(in.data(), 1000, block.m_Size);
	ASSERT_NE(block.m_Data, nullptr);

	// Destination too small: null, size left alone.
	u8	small[10];
	u32	size = 10;
	// Four size bytes, lowest first, then the mode byte. The stored payload really has 11 bytes,
	// so the only thing wrong is the room of 10.
	u8	header11[5 + 11] = { 11, 0, 0, 0, 0 };
	EXPECT_EQ(CCompressor::Decompress(header11, sizeof(header11), size, small), nullptr);
	EXPECT_EQ(size, 10u);

	// A zero size field: null, size left alone.
	u8	zero[6] = { 0, 0, 0, 0, 0, 1 };
	// An arbitrary nonzero value, so that any write to the size would show.
	size = 77;
	EXPECT_EQ(CCompressor::Decompress(zero, sizeof(zero), size), nullptr);
	EXPECT_EQ(size, 77u);

	struct SCase { std::vector<u8> bytes; const char *message; };
	// The header declares four bytes and three follow, which is the 3/4 in the message; badMode
	// has all four, so only its mode byte is at fault.
	std::vector<u8>	storedShort = { 4, 0, 0, 0, 0, 'a', 'b', 'c' };
	std::vector<u8>	badMode = { 4, 0, 0, 0, 2, 'a', 'b', 'c', 'd' };
	std::vector<u8>	header4 = { 4, 0, 0, 0 };
	std::vector<u8>	corrupt(block.m_Data, block.m_Data + block.m_Size);
	// The low byte of 1000 is 0xE8, and the flip makes it 0xE9, so the header claims 1001 bytes.
	corrupt[0] ^= 0x01;		// size field one off: FastLZ yields a different count
	const SCase	cases[] = {
		{ storedShort, "Compression_None: invalid source/destination size: 3/4" },
		{ badMode, "CCompressor::Compress() : unsupported header compression format: 02" },
		{ header4, nullptr },
		{ corrupt, nullptr },
	};
	for (const SCase &c : cases)
	{
		QwTest::CScopedCapture	capture;
		// Starts nonzero because these failures, unlike the two above, must set the size to zero.
		size = 5;
		EXPECT_EQ(CCompressor::Decompress(c.bytes.data(), u32(c.bytes.size()), size), nullptr);
		EXPECT_EQ(size, 0u);
		if (c.message != nullptr)
		{
			const auto	messages = capture->Messages();
			ASSERT_EQ(messages.size(), 1u);
			EXPECT_EQ(messages[0].m_Text, c.message);
			EXPECT_EQ(messages[0].m_Level, LogLevel_ErrorCritical);
			EXPECT_EQ(messages[0].m_ClassName, "Kernel|Compression");
		}
	}

	QwTest::CScopedCapture	capture;
	// An unknown mode passes the constructor and is refused only by Compress, which returns null,
	// clears the size and logs once.
	CCompressor				bad(7);
	u32						blockSize = 123;
	EXPECT_EQ(bad.Compress(in.data(), 1000, blockSize), nullptr);
	EXPECT_EQ(blockSize, 0u);
	ASSERT_EQ(capture->Texts().size(), 1u);
	EXPECT_EQ(capture->Texts()[0], "CCompressor::Compress() : unsupported compression mode: 07");
}

TEST(Compressor, EveryTruncationOfAValidBlockFailsCleanly)
{
	const std::vector<u8>	in = MakeData(Data_Text, 3000, 9);
	for (u32 mode : { u32(CCompressor::Compression_None), u32(CCompressor::Compression_FastLZ) })
	{
		CCompressor	compressor(mode);
		SBlock		block;
		block.m_Data = compressor.Compress(in.data(), u32(in.size()), block.m_Size);
		// The loop stops before the full size, since the whole block would decode; a cut of 0
		// hands over a null pointer with zero length.
		for (u32 cut = 0; cut < block.m_Size; ++cut)
		{
			// An exact-size copy so that any overread is caught by the sanitizers.
			std::vector<u8>	bytes(block.m_Data, block.m_Data + cut);
			u32				size = 0;
			u8				*out = CCompressor::Decompress(bytes.empty() ? nullptr : bytes.data(), cut, size);
			EXPECT_EQ(out, nullptr) << cut;
			// EXPECT_EQ does not end the test, so a block returned against expectation is still
			// freed.
			Mem::_RawFree(out);
		}
	}
}
