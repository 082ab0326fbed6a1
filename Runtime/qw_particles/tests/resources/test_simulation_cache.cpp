// The simulation-cache resource: the ".qwsc" reader's layout (descriptor
// packing, the two 16-byte alignments, field-major blocks), the id field,
// every message of its failures in order, and clear and swap.
#include "resource_files_test.h"
#include "qw_failing_alloc.h"

#include "kr_stream.h"

#include <limits>

using namespace QwResourceFilesTest;

namespace
{
	// Feeds byte images built in memory to the cache reader and checks the outcome of each: where
	// the fields, frames and point data end up, or the exact messages of a refusal. Read does one
	// load into a fresh cache and returns the result, the messages and the cache together, so the
	// table-driven cases only list bytes and expectations. The cases assume one layout: a 32-byte
	// header, the descriptors, the frame table and then the point data, the last two starting at
	// multiples of 16.
	struct SRead
	{
		bool						m_Ok = false;
		std::vector<std::string>	m_Messages;
		PSimulationCache			m_Cache;
	};

	SRead	Read(const std::vector<u8> &bytes)
	{
		SRead			r;
		CMessageStream	messages;
		r.m_Cache = Mem::New<CSimulationCache>();
		r.m_Ok = r.m_Cache->LoadFromMemory(bytes.data(), bytes.size(), messages);
		r.m_Messages = Messages(messages);
		// Holds for every image the cases read: a fresh cache has data exactly when its load
		// succeeded.
		EXPECT_EQ(r.m_Cache->HasData(), r.m_Ok);
		return r;
	}

	// Writes the low byte first, so 0x7FFFFFFF becomes FF FF FF 7F. The four bytes must already
	// exist. The cases use offset 0 for the magic, 8 for the field count and 12 for the frame
	// count.
	void	SetU32(std::vector<u8> &bytes, size_t at, u32 v)
	{
		for (u32 i = 0; i < 4; ++i)
			bytes[at + i] = u8(v >> (8 * i));
	}

	// Shared by cut names, descriptors and tables and by blocks that leave the data area, so the
	// message alone does not tell which check refused a file.
	const char	kEnd[] = "E:Simulation cache: unexpected end of file, probably corrupted";
}

TEST(SimulationCache, LayoutFieldsAndFrames)
{
	std::vector<u8>	bytes = SmallQwsc();
	// Frame 1's "pos" array starts after its 3 ids: mark its first half float.
	const size_t	dataArea = 112;		// the descriptors end at 55 -> 64; the table at 104 -> 112
	ASSERT_EQ(bytes.size(), dataArea + 50);
	// Frame 1 starts at 20 in the data area and has 3 records of 4 + 6 bytes, so it ends at 50,
	// the end of the file. The value is just a mark to find again below.
	bytes[dataArea + 20 + 3 * 4] = 0x3C;
	const SRead	r = Read(bytes);
	ASSERT_TRUE(r.m_Ok) << (r.m_Messages.empty() ? "" : r.m_Messages[0]);
	const CSimulationCache	&c = *r.m_Cache;
	ASSERT_EQ(c.m_FieldCount, 2u);
	EXPECT_EQ(c.m_Fields[0].m_Name, CStringId("id"));
	EXPECT_EQ(c.m_Fields[0].m_BaseType, 25u);
	EXPECT_EQ(c.m_Fields[0].m_Half, 0u);
	EXPECT_EQ(c.m_Fields[1].m_Name, CStringId("pos"));
	EXPECT_EQ(c.m_Fields[1].m_ChannelCount, 3u);
	EXPECT_EQ(c.m_Fields[1].m_BaseType, 31u);
	// Half precision is told by this flag and not by the base type, so a reader of the data must
	// look at both.
	EXPECT_EQ(c.m_Fields[1].m_Half, 1u);
	EXPECT_EQ(c.m_IdFieldIndex, 0u);
	ASSERT_EQ(c.m_FrameCount, 2u);
	EXPECT_EQ(c.m_Frames[1].m_DataOffset, 20u);
	EXPECT_EQ(c.m_Frames[1].m_PointCount, 3u);
	EXPECT_EQ(c.m_Frames[1].m_RecordCount, 3u);
	EXPECT_EQ(c.m_Duration, 0.5f);
	ASSERT_EQ(c.m_PointData, c.m_FileBuffer->Data() + dataArea);
	// 20 + 3 * 4 = 32 finds the mark only if all ids of a frame come before its first position.
	// With interleaved records the first position would be at 24.
	EXPECT_EQ(c.m_PointData[c.m_Frames[1].m_DataOffset + c.m_Frames[1].m_RecordCount * 4], 0x3C);
	// This is about the address, not the offset: 112 is a multiple of 16, so the buffer itself
	// must start on such a boundary too.
	EXPECT_EQ(reinterpret_cast<uintptr_t>(c.m_PointData) % 16, 0u);
}

TEST(SimulationCache, AlignmentsAndNames)
{
	struct SCase
	{
		const char					*m_Name;
		std::vector<SQwscField>		m_Fields;
		u32							m_Frames;
		size_t						m_DataArea;
		u32							m_IdIndex;
	};
	const u32	none = kInvalidIndex;
	// Each descriptor takes its name, a zero byte and 8 more. For "ID in any case" that is 32 + 10
	// + 11 = 53, so the table starts at 64; one frame of 20 bytes ends at 84 and the data starts
	// at 96.
	const SCase	cases[] =
	{
		// 32 + "abcd" 5 + 8 = 45: the table starts at 48; two frames end at 88 -> data at 96.
		{ "descriptors ending at 45", { { "abcd", 1, 1 } }, 2, 96, none },
		{ "an empty name", { { "", 2, 0 } }, 1, 48 + 32, none },
		{ "ID in any case", { { "x", 1, 1 }, { "ID", 1, 0 } }, 1, 96, 1 },
		{ "the last id field wins", { { "id", 1, 0 }, { "Id", 1, 0 } }, 1, 96, 1 },
		{ "idx is not the id", { { "idx", 1, 0 } }, 1, 80, none },
	};
	for (const SCase &k : cases)
	{
		// All frames point at the same single record at offset 0, so the data size does not matter
		// to these cases.
		std::vector<SQwscFrame>	frames(k.m_Frames, SQwscFrame{ 0, 1.0f, 1, 1 });
		const SRead	r = Read(Qwsc(k.m_Fields, frames, 64));
		ASSERT_TRUE(r.m_Ok) << k.m_Name;
		EXPECT_EQ(size_t(r.m_Cache->m_PointData - r.m_Cache->m_FileBuffer->Data()), k.m_DataArea) << k.m_Name;
		EXPECT_EQ(r.m_Cache->m_IdFieldIndex, k.m_IdIndex) << k.m_Name;
		// All frames are at time 1, yet the duration is 0: it is not simply the time of the last
		// frame.
		EXPECT_EQ(r.m_Cache->m_Duration, 0.0f) << k.m_Name;
	}
	const SRead	r = Read(Qwsc({ { "", 2, 0 } }, { { 0, 0, 1, 1 } }, 16));
	ASSERT_TRUE(r.m_Ok);
	EXPECT_EQ(r.m_Cache->m_Fields[0].m_ChannelCount, 2u);
	// An empty name is accepted and gives the id 0.
	EXPECT_EQ(r.m_Cache->m_Fields[0].m_Name.Id(), 0u);
}

TEST(SimulationCache, FrameOrderAndBlockBounds)
{
	const std::vector<SQwscField>	fields = { { "v", 2, 1 } };		// 8 bytes a record
	const float	nan = std::numeric_limits<float>::quiet_NaN();
	struct SCase
	{
		const char					*m_Name;
		std::vector<SQwscFrame>		m_Frames;
		// Size of the data area, which also limits the points of a frame: 32 bytes at 8 a record
		// allow 4 points, and 5 are refused even when the frame stores no records.
		u64							m_DataBytes;
		std::vector<std::string>	m_Messages;
	};
	// Time and point order are checked over all frames before the point limit: the two cases with
	// bad order have no data at all, yet only the order is reported. A frame is compared with the
	// one just before it, and comparisons with a NaN are false, so 0.5 passes after the NaN though
	// it is below the 1 of the first frame.
	const SCase	cases[] =
	{
		{ "equal times and counts", { { 0, 1, 2, 2 }, { 16, 1, 2, 2 } }, 32, {} },
		{ "a decreasing time", { { 0, 1, 2, 0 }, { 0, 2, 2, 0 }, { 0, 1.5f, 2, 0 } }, 0,
		  { "E:Simulation cache: frame 2 has an inferior timestamp compared to the previous one)" } },
		{ "fewer points", { { 0, 1, 3, 0 }, { 0, 2, 2, 0 } }, 0, { "E:Simulation cache: frame 1 has less points than previous ones)" } },
		{ "a time that is not a number passes", { { 0, 1, 2, 0 }, { 0, nan, 2, 0 }, { 0, 0.5f, 2, 0 } }, 16, {} },
		// Points beyond what the data area holds, or beyond an s32: refused
		// (2^31 + 2 points made event counts and indices overflow).
		{ "as many points as the data holds", { { 0, 0, 2, 2 }, { 0, 1, 4, 0 } }, 32, {} },
		{ "more points than the data holds", { { 0, 0, 2, 2 }, { 0, 1, 5, 0 } }, 32, { "E:Simulation cache: frame 1 has more points than the file holds (5)" } },
		{ "2^31 + 2 points", { { 0, 0, 2, 2 }, { 0, 1, 0x80000002u, 0 } }, 32, { "E:Simulation cache: frame 1 has more points than the file holds (2147483650)" } },
		// The last block ends exactly at the end of the file: it loads.
		{ "the last block at the end", { { 0, 0, 1, 1 }, { 8, 1, 2, 2 } }, 24, {} },
		{ "an empty last block at the end", { { 0, 0, 1, 1 }, { 8, 1, 1, 0 } }, 8, {} },
		{ "one byte further", { { 0, 0, 1, 1 }, { 9, 1, 1, 0 } }, 8, { kEnd } },
		// Every block is checked, not only the last one's start.
		{ "an earlier block past the end", { { 0, 0, 1, 100 }, { 0, 1, 1, 0 } }, 64, { kEnd } },
		{ "records that overflow 64 bits", { { 0, 0, 1, 0xFFFFFFFF }, { 0, 1, 1, 0 } }, 64, { kEnd } },
		{ "an offset far past the end", { { 0xFFFFFFF0, 0, 1, 0 } }, 64, { kEnd } },
	};
	for (const SCase &k : cases)
	{
		const SRead	r = Read(Qwsc(fields, k.m_Frames, k.m_DataBytes));
		EXPECT_EQ(r.m_Ok, k.m_Messages.empty()) << k.m_Name;
		// The whole list is compared, so a refused file must give one message and stop there.
		EXPECT_EQ(r.m_Messages, k.m_Messages) << k.m_Name;
	}
}

TEST(SimulationCache, HeaderAndDescriptorFailures)
{
	const std::vector<u8>	good = SmallQwsc();
	struct SCase
	{
		const char		*m_Name;
		std::vector<u8>	m_Bytes;
		std::string		m_Message;
	};
	std::vector<u8>	badMagic = good;
	badMagic[0] = 'X';
	std::vector<u8>	zeroCounts(32, 0);
	SetU32(zeroCounts, 0, CSimulationCache::kMagic);
	std::vector<u8>	noFrames = good;
	SetU32(noFrames, 12, 0);
	std::vector<u8>	manyFields = good;
	// A count this large must be checked against the file size before any list is allocated: a
	// failed allocation gives no message, and this case expects one.
	SetU32(manyFields, 8, 0x7FFFFFFF);
	std::vector<u8>	manyFrames = good;
	SetU32(manyFrames, 12, 0x7FFFFFFF);
	// One field and one frame, then `tail` bytes from offset 32.
	auto	oneField = [](const std::string &tail)
	{
		std::vector<u8>	bytes(32, 0);
		SetU32(bytes, 0, CSimulationCache::kMagic);
		SetU32(bytes, 8, 1);
		SetU32(bytes, 12, 1);
		bytes.insert(bytes.end(), tail.begin(), tail.end());
		return bytes;
	};
	// 20 letters and no zero byte: the search for the end of the name has to stop at the end of
	// the file.
	const std::vector<u8>	unterminated = oneField(std::string(20, 'a'));
	// The first zero ends the name, which leaves 4 of the 8 bytes that must follow it.
	const std::vector<u8>	noTail = oneField(std::string(20, 'a') + std::string(5, '\0'));
	// The table starts at 64 and needs 2 * 20 bytes; this leaves the first entry and 5 bytes of
	// the second.
	std::vector<u8>	noTable(good.begin(), good.begin() + 64 + 20 + 5);
	const SCase	cases[] =
	{
		{ "31 bytes", std::vector<u8>(good.begin(), good.begin() + 31), "E:Simulation cache: failed reading file header" },
		{ "no bytes", {}, "E:Simulation cache: failed reading file header" },
		{ "another magic", badMagic, "E:Simulation cache: invalid header" },
		{ "32 bytes of zero counts", zeroCounts, "E:Simulation cache: no data found (0 fields, 0 frames)" },
		{ "no frames", noFrames, "E:Simulation cache: no data found (2 fields, 0 frames)" },
		{ "more fields than the file holds", manyFields, kEnd },
		{ "more frames than the file holds", manyFrames, kEnd },
		{ "a name running to the end", unterminated, kEnd },
		{ "a descriptor without its tail", noTail, kEnd },
		{ "a frame table cut short", noTable, kEnd },
		{ "an unknown type", Qwsc({ { "p", 1, 3 } }, { { 0, 0, 1, 0 } }, 0), "E:Simulation cache: field \"p\" has unknown type 3" },
		{ "no channel", Qwsc({ { "p", 0, 1 } }, { { 0, 0, 1, 0 } }, 0), "E:Simulation cache: field \"p\" has 0 channels. Valid channel count range is 1-4" },
		{ "five channels", Qwsc({ { "q", 5, 1 } }, { { 0, 0, 1, 0 } }, 0), "E:Simulation cache: field \"q\" has 5 channels. Valid channel count range is 1-4" },
	};
	for (const SCase &k : cases)
	{
		const SRead	r = Read(k.m_Bytes);
		EXPECT_FALSE(r.m_Ok) << k.m_Name;
		EXPECT_EQ(r.m_Messages, std::vector<std::string>{ k.m_Message }) << k.m_Name;
		// A refused file leaves neither a buffer nor a pointer into one.
		EXPECT_EQ(r.m_Cache->m_FileBuffer, nullptr) << k.m_Name;
		EXPECT_EQ(r.m_Cache->m_PointData, nullptr) << k.m_Name;
	}
}

TEST(SimulationCache, ClearSwapAndProbe)
{
	const SRead	a = Read(SmallQwsc());
	ASSERT_TRUE(a.m_Ok);
	CSimulationCache	other;
	struct SListener { int m_Calls = 0; void On(CSimulationCache *) { ++m_Calls; } } listener;
	a.m_Cache->m_OnReloaded.Add(CSimulationCache::CListenerChain::Make<SListener, &SListener::On>(&listener));
	// Kept to show that Swap hands over the list itself: the other cache must end with this same
	// address, not with a copy.
	const CSimulationCache::SField	*fields = a.m_Cache->m_Fields;
	a.m_Cache->Swap(other);
	EXPECT_TRUE(a.m_Cache->Empty());
	// The value a cache without an id field has, taken over from the fresh one.
	EXPECT_EQ(a.m_Cache->m_IdFieldIndex, kInvalidIndex);
	ASSERT_TRUE(other.HasData());
	EXPECT_EQ(other.m_Fields, fields);
	EXPECT_EQ(other.m_IdFieldIndex, 0u);
	// Listeners belong to the object and not to its data, so they stay when the data moves.
	// Holders of an object can thus have new data swapped in under them and still be told.
	EXPECT_EQ(a.m_Cache->m_OnReloaded.Count(), 1u);
	EXPECT_EQ(other.m_OnReloaded.Count(), 0u);
	// Clear drops the data but keeps the lists.
	other.Clear();
	EXPECT_TRUE(other.Empty());
	EXPECT_EQ(other.m_FieldCount, 2u);
	EXPECT_EQ(other.m_FrameCount, 2u);
	EXPECT_EQ(other.m_Duration, 0.0f);

	const std::vector<u8>	bytes = SmallQwsc();
	CConstMemoryStream	full(bytes.data(), u32(bytes.size()));
	EXPECT_TRUE(CSimulationCache::ProbeHeader(full));
	// One byte short of the header.
	CConstMemoryStream	shortStream(bytes.data(), 31);
	EXPECT_FALSE(CSimulationCache::ProbeHeader(shortStream));
	// Long enough for a header, so only the magic can be the reason for the refusal.
	std::vector<u8>	text(40, 'Q');
	CConstMemoryStream	wrong(text.data(), u32(text.size()));
	EXPECT_FALSE(CSimulationCache::ProbeHeader(wrong));
}

TEST(SimulationCache, ListsThatCannotBeAllocatedFailSilently)
{
	// 200 frames: the frame list (4000 bytes) is the one large block after the file's.
	const std::vector<u8>	bytes = Qwsc({ { "v", 1, 1 } }, std::vector<SQwscFrame>(200, SQwscFrame{ 0, 0.0f, 1, 1 }), 16);
	// Allocated before allocations start to fail: at 4064 bytes the file's own buffer is over the
	// 3000 limit as well.
	const TRefPtr<CRefCountedMemoryBuffer>	buffer = CRefCountedMemoryBuffer::Alloc(u32(bytes.size()), 64, bytes.data(), u32(bytes.size()));
	ASSERT_NE(buffer, nullptr);
	CSimulationCache	cache;
	CMessageStream		messages;
	{
		CScopedFailingAlloc	failing(0, 3000);
		EXPECT_FALSE(cache.LoadFromBuffer(buffer, messages));
	}
	// The return value is the only sign of this failure.
	EXPECT_EQ(messages.Count(), 0u);
	EXPECT_EQ(cache.m_FileBuffer, nullptr);
	// The same cache and buffer load once memory is available again, so the failed attempt left
	// nothing in the way.
	EXPECT_TRUE(cache.LoadFromBuffer(buffer, messages));
	EXPECT_EQ(cache.m_FrameCount, 200u);
}
