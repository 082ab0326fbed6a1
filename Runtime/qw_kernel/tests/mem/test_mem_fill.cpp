// Fill, sequence and copy routines against plain loops, over every start
// offset modulo 16 and counts around the vector thresholds, with guard bytes
// on both sides.
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace Flarewisp;

namespace
{
	// The largest count, 257, also sizes the buffer in the offset test below, so a larger entry
	// here needs a larger buffer there.
	constexpr u32	kCounts[] = { 0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 257 };
	// This value does not occur in kPattern, so a stray pattern byte cannot pass for an untouched
	// guard byte.
	constexpr u8	kGuard = 0xCD;

	// The count passed to fill is in elements, not bytes; elementSize is also the period at which
	// the expected bytes repeat.
	struct SFillCase
	{
		const char	*name;
		u32			elementSize;
		std::function<void(void *dst, u32 count)>	fill;
	};

	// All sixteen bytes differ, so a fill that swaps, shifts or repeats the wrong part of an
	// element gives a visible mismatch.
	const u8	kPattern[16] = { 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDE, 0xEF, 0xF0, 0x01 };

	// Every typed value is copied out of the leading bytes of kPattern, so its bytes in memory
	// match the pattern whatever the byte order. That lets one check serve all cases: byte i must
	// equal kPattern[i % elementSize]. The lambdas capture by copy because they are called after
	// these locals are gone.
	std::vector<SFillCase>	FillCases()
	{
		u16	p16; std::memcpy(&p16, kPattern, 2);
		u32	p32; std::memcpy(&p32, kPattern, 4);
		u64	p64; std::memcpy(&p64, kPattern, 8);
		u16	p48[3]; std::memcpy(p48, kPattern, 6);
		s32	p128[4]; std::memcpy(p128, kPattern, 16);
		// Some fills appear twice, once with a u64 count and once with a u32 count, so that both
		// argument types are exercised.
		return {
			{ "Fill16", 2, [=](void *d, u32 n) { Mem::Fill16(d, p16, n); } },
			{ "Fill24", 3, [=](void *d, u32 n) { Mem::Fill24(d, p16, kPattern[2], n); } },
			{ "Fill32", 4, [=](void *d, u32 n) { Mem::Fill32(d, p32, u64(n)); } },
			{ "Fill32/u32", 4, [=](void *d, u32 n) { Mem::Fill32(d, p32, n); } },
			{ "Fill48", 6, [=](void *d, u32 n) { Mem::Fill48(d, p48[0], p48[1], p48[2], n); } },
			{ "Fill48/ptr", 6, [=](void *d, u32 n) { Mem::Fill48(d, kPattern, n); } },
			{ "Fill64", 8, [=](void *d, u32 n) { Mem::Fill64(d, p64, n); } },
			{ "Fill64/pointer", 8, [=](void *d, u32 n) { Mem::Fill64(d, reinterpret_cast<const void*>(ureg(p64)), n); } },
			{ "Fill96", 12, [=](void *d, u32 n) { Mem::Fill96(d, kPattern, u64(n)); } },
			{ "Fill96/u32", 12, [=](void *d, u32 n) { Mem::Fill96(d, kPattern, n); } },
			{ "Fill128", 16, [=](void *d, u32 n) { Mem::Fill128(d, kPattern, n); } },
			{ "Fill128FromPtr", 16, [=](void *d, u32 n) { Mem::Fill128FromPtr(d, kPattern, n); } },
			{ "Fill128FromInts", 16, [=](void *d, u32 n) { Mem::Fill128FromInts(d, p128[0], p128[1], p128[2], p128[3], n); } },
			{ "FillPattern/1", 1, [=](void *d, u32 n) { Mem::FillPattern(d, kPattern, n, 1); } },
			{ "FillPattern/2", 2, [=](void *d, u32 n) { Mem::FillPattern(d, kPattern, n, 2); } },
			{ "FillPattern/3", 3, [=](void *d, u32 n) { Mem::FillPattern(d, kPattern, n, 3); } },
			{ "FillPattern/4", 4, [=](void *d, u32 n) { Mem::FillPattern(d, kPattern, n, 4); } },
			{ "FillPattern/6", 6, [=](void *d, u32 n) { Mem::FillPattern(d, kPattern, n, 6); } },
			{ "FillPattern/8", 8, [=](void *d, u32 n) { Mem::FillPattern(d, kPattern, n, 8); } },
			{ "FillPattern/12", 12, [=](void *d, u32 n) { Mem::FillPatternU32(d, kPattern, n, 12); } },
			{ "FillPattern/16", 16, [=](void *d, u32 n) { Mem::FillPatternU32(d, kPattern, n, 16); } },
		};
	}
}

TEST(MemFill, MatchesAPlainLoopAtEveryOffset)
{
	for (const SFillCase &c : FillCases())
	{
		for (u32 count : kCounts)
		{
			// The buffer is 16-aligned and the leading guard is 16 bytes long, so offset is
			// exactly the start address modulo 16.
			for (u32 offset = 0; offset < 16; ++offset)
			{
				SCOPED_TRACE(testing::Message() << c.name << " count " << count << " offset " << offset);
				const u32	bytes = count * c.elementSize;
				// The worst case is offset 15 with 257 elements of 16 bytes: the fill ends at 16 +
				// 15 + 4112 = 4143 of 4160 bytes, which still leaves 17 guard bytes to check.
				alignas(16) u8	buffer[16 + 16 * 257 + 32];
				std::memset(buffer, kGuard, sizeof(buffer));
				c.fill(buffer + 16 + offset, count);
				for (u32 i = 0; i < 16 + offset; ++i)
					ASSERT_EQ(buffer[i], kGuard) << "before the start, byte " << i;
				// With an element size of 3, byte 4 must be kPattern[1], which is 0x22. For count
				// 0 this loop does not run, and the two guard loops together cover the whole
				// buffer, so an empty fill must write nothing.
				for (u32 i = 0; i < bytes; ++i)
					ASSERT_EQ(buffer[16 + offset + i], kPattern[i % c.elementSize]) << "byte " << i;
				for (u32 i = 16 + offset + bytes; i < sizeof(buffer); ++i)
					ASSERT_EQ(buffer[i], kGuard) << "past the end, byte " << i;
			}
		}
	}
}

TEST(MemFill, UnknownElementSizesWriteNothing)
{
	// 24 and 32 are multiples of sizes that do work, yet they must be ignored as well, not split
	// into smaller elements.
	for (u32 size : { 0u, 5u, 7u, 9u, 24u, 32u })
	{
		u8	buffer[64];
		std::memset(buffer, kGuard, sizeof(buffer));
		Mem::FillPattern(buffer, kPattern, 3, size);
		Mem::FillPatternU32(buffer, kPattern, 3, size);
		for (u8 b : buffer)
			ASSERT_EQ(b, kGuard) << "element size " << size;
	}
}

TEST(MemFill, SequencesWrapAndReturnTheirEnd)
{
	// The 16-bit values wrap modulo 65536: start 65534 with count 5 must give 65534, 65535, 0, 1,
	// 2 and report 3 as the next value.
	struct { u32 count; u32 start; } const cases[] = {
		{ 0, 5 }, { 1, 7 }, { 5, 65534 }, { 9, 65530 }, { 40, 65500 }, { 100, 0 }, { 300, 123 },
	};
	for (const auto &c : cases)
	{
		// Steps of 2 keep the 16-bit elements aligned, while half of these offsets leave the
		// 32-bit elements only 2-aligned; that is why values are read back with memcpy.
		for (u32 offset = 0; offset < 16; offset += 2)
		{
			SCOPED_TRACE(testing::Message() << "count " << c.count << " start " << c.start << " offset " << offset);
			alignas(16) u8	buffer[16 + 300 * 4 + 16];
			std::memset(buffer, kGuard, sizeof(buffer));
			u16	next16 = 0;
			// The return value points one past the last element, and next16 receives the value
			// that would continue the sequence. With count 0 these are the start address and the
			// start value itself.
			u16	*end16 = Mem::FillSequence16(buffer + offset, c.count, u16(c.start), &next16);
			EXPECT_EQ(reinterpret_cast<u8*>(end16), buffer + offset + c.count * 2);
			EXPECT_EQ(next16, u16(c.start + c.count));
			for (u32 i = 0; i < c.count; ++i)
			{
				u16	v;
				std::memcpy(&v, buffer + offset + i * 2, 2);
				ASSERT_EQ(v, u16(c.start + i)) << "element " << i;
			}
			EXPECT_EQ(buffer[offset + c.count * 2], kGuard);

			std::memset(buffer, kGuard, sizeof(buffer));
			// Expected values are computed in u32, where wrapping is well defined, unlike signed
			// overflow. The limit is passed only when count exceeds 16 - start % 8, as it does for
			// the counts 40, 100 and 300.
			const s32	start32 = s32(0x7FFFFFF0) + s32(c.start % 8);	// crosses the signed limit
			s32			next32 = 0;
			s32			*end32 = Mem::FillSequence32(buffer + offset, c.count, start32, &next32);
			EXPECT_EQ(reinterpret_cast<u8*>(end32), buffer + offset + c.count * 4);
			EXPECT_EQ(u32(next32), u32(start32) + c.count);
			for (u32 i = 0; i < c.count; ++i)
			{
				u32	v;
				std::memcpy(&v, buffer + offset + i * 4, 4);
				ASSERT_EQ(v, u32(start32) + i) << "element " << i;
			}
			EXPECT_EQ(buffer[offset + c.count * 4], kGuard);
		}
	}
	// Here the pointer for the next value is left out, so callers that do not need it can omit it.
	u16	first4[4];
	Mem::FillSequence16(first4, 4, 65534);
	EXPECT_EQ(first4[0], 65534);
	EXPECT_EQ(first4[1], 65535);
	EXPECT_EQ(first4[2], 0);
	EXPECT_EQ(first4[3], 1);
}

TEST(MemCopy, CopyOverlappedMatchesMemmove)
{
	// The positions are byte offsets into one array, so the overlap follows from their distance:
	// dst 16, src 0, length 200 shares 184 bytes.
	struct { u32 dst, src, length; } const cases[] = {
		{ 0, 256, 200 },	// disjoint, aligned: the vector path
		{ 256, 0, 200 },
		{ 0, 16, 200 },		// source above, overlapping, aligned
		{ 16, 0, 200 },		// destination above: must go backwards
		{ 8, 0, 100 },		// destination 8 above the source
		{ 0, 8, 100 },
		{ 3, 0, 77 },
		{ 0, 5, 127 },
		{ 32, 32, 64 },		// same address
		{ 0, 64, 0 },
		{ 0, 64, 1 }, { 0, 64, 7 }, { 0, 64, 15 }, { 0, 64, 63 }, { 0, 64, 65 },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "dst " << c.dst << " src " << c.src << " length " << c.length);
		alignas(16) u8	got[600];
		alignas(16) u8	want[600];
		for (u32 i = 0; i < sizeof(got); ++i)
			got[i] = want[i] = u8(i * 13 + 1);
		Mem::CopyOverlapped(got + c.dst, got + c.src, c.length);
		std::memmove(want + c.dst, want + c.src, c.length);
		// The whole array is compared, not just the destination range, so a write outside it fails
		// the test too.
		ASSERT_EQ(std::memcmp(got, want, sizeof(got)), 0);
	}
}
