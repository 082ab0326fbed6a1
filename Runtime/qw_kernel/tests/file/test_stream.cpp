// Memory streams and the length-prefixed string encoding.
#include "kr_stream.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// The write position is the length here, because a dynamic stream reports a fixed huge
	// SizeInBytes rather than the amount written.
	std::vector<u8>	Written(CDynamicMemoryStream &stream)
	{
		return std::vector<u8>(stream.Data(), stream.Data() + stream.Tell());
	}
}

TEST(Stream, WriteStringUsesTheShortestBigEndianPrefix)
{
	struct SCase { u32 length; std::vector<u8> prefix; };
	// The leading bits of the first byte give the prefix size: 0 leaves 7 bits for the length, 10
	// leaves 14, 110 leaves 21 and 111 leaves 29. So 200 (0xC8) no longer fits 7 bits and becomes
	// 0x80, 0xC8, while 0x4000 needs 15 bits and becomes 0xC0, 0x40, 0x00. The rows sit on both
	// sides of each limit.
	const SCase	cases[] = {
		{ 0, { 0x00 } },
		{ 3, { 0x03 } },
		{ 0x7F, { 0x7F } },
		{ 0x80, { 0x80, 0x80 } },
		{ 200, { 0x80, 0xC8 } },
		{ 0x3FFF, { 0xBF, 0xFF } },
		{ 0x4000, { 0xC0, 0x40, 0x00 } },
		{ 0x1FFFFF, { 0xDF, 0xFF, 0xFF } },
		{ 0x200000, { 0xE0, 0x20, 0x00, 0x00 } },
	};
	for (const SCase &c : cases)
	{
		const std::string		text(c.length, 'x');
		CDynamicMemoryStream	stream;
		ASSERT_TRUE(stream.WriteString(CString::FromBuffer(text.data(), c.length))) << c.length;
		const std::vector<u8>	bytes = Written(stream);
		// Stops the test on a wrong size, since the next line slices off the prefix and would run
		// past a shorter vector.
		ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
		EXPECT_EQ(std::vector<u8>(bytes.begin(), bytes.begin() + c.prefix.size()), c.prefix) << c.length;

		// Round trip through both readers.
		CConstMemoryStream	reader(bytes.data(), u32(bytes.size()));
		CString				back;
		ASSERT_TRUE(reader.ReadString(back)) << c.length;
		EXPECT_EQ(back.Length(), c.length);
		EXPECT_TRUE(reader.Eof());
		reader.Seek(0, SeekSet);
		CStringView	view;
		ASSERT_TRUE(reader.ReadStringView(view)) << c.length;
		EXPECT_EQ(view.Length(), c.length);
		// A view points into the source bytes just behind the prefix instead of owning a copy, so
		// the buffer has to outlive it. An empty view's pointer is left unchecked.
		if (c.length != 0)
		{
			EXPECT_EQ(view.Data(), reinterpret_cast<const char*>(bytes.data()) + c.prefix.size());
		}
	}
}

TEST(Stream, ReadersAcceptLongerPrefixesThanNeeded)
{
	std::vector<u8>	bytes = { 0x81, 0x00 };		// 256, written in two bytes
	bytes.resize(2 + 256, 'a');
	CConstMemoryStream	reader(bytes.data(), u32(bytes.size()));
	CString				text;
	ASSERT_TRUE(reader.ReadString(text));
	EXPECT_EQ(text.Length(), 256u);
	reader.Seek(0, SeekSet);
	CStringView			longView;
	ASSERT_TRUE(reader.ReadStringView(longView));
	EXPECT_EQ(longView.Length(), 256u);
	EXPECT_EQ(longView.Data(), reinterpret_cast<const char*>(bytes.data()) + 2);
	EXPECT_TRUE(reader.Eof());

	// The four-byte form holding the value 2, which one byte could have expressed.
	const u8			padded[] = { 0xE0, 0x00, 0x00, 0x02, 'h', 'i' };
	CConstMemoryStream	reader2(padded, sizeof(padded));
	CStringView			view;
	ASSERT_TRUE(reader2.ReadStringView(view));
	EXPECT_EQ(std::string(view.Data(), view.Length()), "hi");

	const u8			empty[] = { 0x00 };
	CConstMemoryStream	reader3(empty, 1);
	// Starts with text so that the empty result proves the reader cleared it.
	CString				none("junk");
	EXPECT_TRUE(reader3.ReadString(none));
	EXPECT_TRUE(none.Empty());
	// A zero length is a view of nothing that consumed its one prefix byte.
	reader3.Seek(0, SeekSet);
	CStringView			nothing("x", 1);
	EXPECT_TRUE(reader3.ReadStringView(nothing));
	EXPECT_TRUE(nothing.Empty());
	EXPECT_EQ(reader3.Tell(), 1u);
}

TEST(Stream, TruncatedOrHostileStringsFailWithoutAllocating)
{
	// viewPositionAfter is where a failed ReadStringView leaves the stream. In the last row the
	// prefix decodes to 0x1FFFFFFF, far more than the single byte left.
	struct SCase { std::vector<u8> bytes; u64 viewPositionAfter; };
	const SCase	cases[] = {
		{ {}, 0 },									// nothing at all
		{ { 0x05, 'a', 'b' }, 1 },					// payload short: position after the prefix
		{ { 0xC0, 0x40 }, 1 },						// prefix cut: position after the first byte
		{ { 0xFF, 0xFF, 0xFF, 0xFF, 'x' }, 4 },		// half a gigabyte announced, one byte present
	};
	for (const SCase &c : cases)
	{
		CConstMemoryStream	reader(c.bytes.data(), u32(c.bytes.size()));
		CString				text("before");
		EXPECT_FALSE(reader.ReadString(text));
		EXPECT_TRUE(text.Empty());

		// The failed ReadString may have moved the position, so both readers are made to start
		// from the first byte.
		reader.Seek(0, SeekSet);
		CStringView	view("x", 1);
		EXPECT_FALSE(reader.ReadStringView(view));
		EXPECT_TRUE(view.Empty());
		EXPECT_EQ(reader.Tell(), c.viewPositionAfter);
	}
}

TEST(Stream, MemoryReadsAndWritesAreAllOrNothing)
{
	u8				block[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
	CMemoryStream	stream(block, sizeof(block));
	u8				out[16] = {};

	EXPECT_EQ(stream.Read(out, 4), 4u);
	EXPECT_EQ(stream.Read(out, 5), 0u);				// 4 left
	EXPECT_EQ(stream.Tell(), 4u);
	// From position 4, adding ~0 wraps to 3, which would look like a valid end. The next size is 0
	// when cut to 32 bits, and 4 + 0xFFFFFFFF also wraps to 3.
	EXPECT_EQ(stream.Read(out, ~0ull), 0u);			// would wrap a 32-bit position
	EXPECT_EQ(stream.Read(out, 0x100000000ull), 0u);
	EXPECT_EQ(stream.Write(out, 0xFFFFFFFFull), 0u);
	EXPECT_EQ(stream.Tell(), 4u);
	EXPECT_EQ(stream.Write("abcd", 4), 4u);
	EXPECT_TRUE(stream.Eof());
	EXPECT_EQ(stream.Read(out, 0), 0u);				// 0 bytes at the end
	EXPECT_EQ(stream.Write("z", 1), 0u);
	EXPECT_EQ(block[4], 'a');
}

TEST(Stream, SeekClampsToTheBlock)
{
	u8					block[10] = {};
	CConstMemoryStream	stream(block, sizeof(block));
	struct SCase { s64 offset; ESeekMode mode; bool ok; u64 position; };
	// The rows share one stream, so each starts where the one before ended. Seeking past the end
	// fails but moves to the end, as 11 does in a block of 10, and 10 itself is a valid position.
	// Adding the largest s64 to 10 would overflow a signed sum.
	const SCase	cases[] = {
		{ 4, SeekSet, true, 4 },
		{ 0, SeekCur, true, 4 },
		{ 3, SeekCur, true, 7 },
		{ 11, SeekSet, false, 10 },
		{ 10, SeekSet, true, 10 },
		{ -20, SeekCur, false, 10 },				// before the start: refused, position kept
		{ 0x7FFFFFFFFFFFFFFFll, SeekCur, false, 10 },
		{ -1, SeekSet, false, 10 },
	};
	for (const SCase &c : cases)
	{
		EXPECT_EQ(stream.Seek(c.offset, c.mode), c.ok) << c.offset;
		EXPECT_EQ(stream.Tell(), c.position) << c.offset;
	}
	stream.Close();
	EXPECT_EQ(stream.SizeInBytes(), 0u);
	EXPECT_EQ(stream.Data(), nullptr);
}

TEST(Stream, DynamicStreamGrowsByAQuarterOfTheNeed)
{
	CDynamicMemoryStream	stream;
	const u8				ten[10] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
	EXPECT_EQ(stream.Write(ten, 10), 10u);
	// Capacity is the need plus a quarter, rounded down: 10 + 2 = 12, then 20 + 5 = 25, and after
	// Close 4 + 1 = 5.
	EXPECT_EQ(stream.Capacity(), 12u);
	EXPECT_EQ(stream.Write(ten, 10), 10u);
	EXPECT_EQ(stream.Capacity(), 25u);
	EXPECT_EQ(stream.Tell(), 20u);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(stream.Data()) % 64, 0u);
	EXPECT_EQ(stream.Data()[19], 9);
	EXPECT_EQ(stream.SizeInBytes(), 0x7FFFFFFFFFFFFFFFull);
	// Has to be refused before any copy, as the source holds just 10 bytes.
	EXPECT_EQ(stream.Write(ten, 0xFFFFFFFFull), 0u);	// past 32-bit positions
	EXPECT_EQ(stream.Tell(), 20u);

	stream.Close();
	EXPECT_EQ(stream.Data(), nullptr);
	EXPECT_EQ(stream.Write(ten, 4), 4u);				// a fresh buffer
	EXPECT_EQ(stream.Capacity(), 5u);

	u32	written = 0;
	// Ownership passes to the caller, who must release the buffer with Mem::_RawFree; the stream
	// is left without one.
	u8	*buffer = stream.StealBuffer(&written);
	EXPECT_EQ(written, 4u);
	EXPECT_EQ(stream.Data(), nullptr);
	Mem::_RawFree(buffer);
}
