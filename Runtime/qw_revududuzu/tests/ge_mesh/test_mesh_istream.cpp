// Index streams: width limits and conversions, widening appends, strip
// expansion and the list-into-strip refusal, winding flips, capacity rules
// and copies; the mesh module's semantic registry and set-name caches.
#include "ge_mesh_istream.h"
#include "ge_revududuzu.h"
#include "ge_vertex_semantics.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Index(i) yields u32 at either width, so 16-bit and 32-bit streams with the same values
	// compare equal.
	std::vector<u32>	Indices(const CMeshIStream &s)
	{
		std::vector<u32>	v;
		for (u32 i = 0; i < s.Count(); ++i)
			v.push_back(s.Index(i));
		return v;
	}

	// The width is set while the stream is empty, when that changes just the width bit. It is a
	// starting width: AppendIndices can still widen the stream.
	CMeshIStream	Stream(CMeshIStream::EPrimitive mode, const std::vector<u32> &indices, bool is16)
	{
		CMeshIStream	s;
		s.SetPrimitive(mode);
		if (is16)
			s.SetIndexSize(2);
		s.AppendIndices(indices.data(), u32(indices.size()), 0, mode);
		return s;
	}

	// The triangle with its smallest index first, keeping the cyclic order.
	std::vector<u32>	Canonical(u32 a, u32 b, u32 c)
	{
		// Rotates and does not sort, so the winding survives: (13, 12, 11) gives { 11, 13, 12 },
		// which differs from { 11, 12, 13 }.
		if (b < a && b < c)
			return { b, c, a };
		if (c < a && c < b)
			return { c, a, b };
		return { a, b, c };
	}

	bool	Logged(const QwTest::CScopedCapture &capture, const std::string &text)
	{
		const std::vector<std::string>	texts = capture->Texts();
		return std::find(texts.begin(), texts.end(), text) != texts.end();
	}
}

TEST(MeshIStream, WidthLimits)
{
	QwTest::CScopedCapture	capture;
	CMeshIStream	s = Stream(CMeshIStream::TriangleList, { 0, 1, 2 }, false);
	// Narrowing stops at 65519: 65520 to 65535 would fit in two bytes, yet the stream stays 32-bit
	// for them.
	EXPECT_FALSE(s.OptimizeIndexSize(65520u));
	EXPECT_FALSE(s.Is16Bit());
	EXPECT_TRUE(s.OptimizeIndexSize(65519u));
	EXPECT_TRUE(s.Is16Bit());
	EXPECT_TRUE(Logged(capture, "optimizing indices storage, converting indices from 4 bytes to 2 bytes"));
	EXPECT_EQ(Indices(s), (std::vector<u32>{ 0, 1, 2 }));
	EXPECT_FALSE(s.OptimizeIndexSize(3u));		// already 16-bit

	// Without an argument the same limit applies to the stored indices, and a stream with none
	// returns false.
	CMeshIStream	big = Stream(CMeshIStream::TriangleList, { 0, 65535, 1 }, false);
	EXPECT_FALSE(big.OptimizeIndexSize());
	CMeshIStream	fits = Stream(CMeshIStream::TriangleList, { 0, 65519, 1 }, false);
	EXPECT_TRUE(fits.OptimizeIndexSize());
	EXPECT_EQ(fits.Index(1), 65519u);
	EXPECT_FALSE(CMeshIStream().OptimizeIndexSize());

	// Empty streams change only their width bit.
	CMeshIStream	e;
	EXPECT_TRUE(e.SetIndexSize(2));
	EXPECT_EQ(e.Flags(), u32(CMeshIStream::Flag_16Bit));
	// Size 3 is accepted here and clears the 16-bit flag; once a stream holds indices it is
	// refused.
	EXPECT_TRUE(e.SetIndexSize(3));
	EXPECT_EQ(e.Flags(), 0u);
	EXPECT_FALSE(fits.SetIndexSize(3));			// not on a stream with indices
	EXPECT_TRUE(fits.SetIndexSize(4));
	EXPECT_EQ(Indices(fits), (std::vector<u32>{ 0, 65519, 1 }));
}

TEST(MeshIStream, AnEmptyStreamWidenedKeepsItsBufferInBounds)
{
	CMeshIStream	s;
	ASSERT_TRUE(s.SetIndexSize(2));
	ASSERT_TRUE(s.Reserve(10));
	// Reserve raised the count too, so this empties the stream again while its block stays
	// allocated.
	ASSERT_TRUE(s.SetCount(0));
	const u32	halves = s.Capacity();
	ASSERT_TRUE(s.SetIndexSize(4));
	// Capacity counts indices, not bytes: the same block holds half as many u32 as u16, and the
	// integer division drops an odd u16. A capacity left at its old value would let appends write
	// past the block.
	EXPECT_EQ(s.Capacity(), halves / 2);
	// Filling the whole capacity at the new width stays inside the block.
	const std::vector<u32>	many(s.Capacity(), 70000u);
	EXPECT_EQ(s.AppendIndices(many.data(), u32(many.size()), 0, CMeshIStream::TriangleStrip), 0u);
	// 70000 does not fit in 16 bits, so reading it back shows the indices were stored at the new
	// width.
	EXPECT_EQ(s.MaxIndex(), 70000u);
}

TEST(MeshIStream, WideningAppends)
{
	CMeshIStream	other = Stream(CMeshIStream::TriangleList, { 0, 1000, 5 }, true);
	CMeshIStream	a = Stream(CMeshIStream::TriangleList, { 7, 8, 9 }, true);
	// Returns the position of the first appended index. Appends may use the full u16 range up to
	// 65535, unlike OptimizeIndexSize with its limit of 65519.
	EXPECT_EQ(a.AppendStream(other, 64535), 3u);
	EXPECT_TRUE(a.Is16Bit());						// 64535 + 1000 = 65535
	EXPECT_EQ(Indices(a), (std::vector<u32>{ 7, 8, 9, 64535, 65535, 64540 }));

	CMeshIStream	b = Stream(CMeshIStream::TriangleList, { 7, 8, 9 }, true);
	// One more on the offset gives 64536 + 1000 = 65536, which no longer fits in a u16.
	EXPECT_EQ(b.AppendStream(other, 64536), 3u);
	EXPECT_FALSE(b.Is16Bit());						// widened first, old indices kept
	EXPECT_EQ(Indices(b), (std::vector<u32>{ 7, 8, 9, 64536, 65536, 64541 }));

	// A 32-bit view widens a 16-bit stream; raw u32 indices too when they need it.
	CMeshIStream	c = Stream(CMeshIStream::TriangleList, { 1, 2, 3 }, true);
	const CMeshIStream	wide = Stream(CMeshIStream::TriangleList, { 4, 5, 6 }, false);
	// The view's width decides: 4, 5 and 6 would fit in 16 bits, yet the stream widens. For the
	// raw u32 below the values decide: 30 + 100 = 130 stays narrow, 10 + 65530 = 65540 widens.
	EXPECT_EQ(c.AppendStream(wide.View()), 3u);
	EXPECT_FALSE(c.Is16Bit());
	CMeshIStream	d = Stream(CMeshIStream::TriangleList, { 1, 2, 3 }, true);
	const u32		raw[3] = { 10, 20, 30 };
	EXPECT_EQ(d.AppendIndices(raw, 3, 100, CMeshIStream::TriangleList), 3u);
	EXPECT_TRUE(d.Is16Bit());
	EXPECT_EQ(d.AppendIndices(raw, 3, 65530, CMeshIStream::TriangleList), 6u);
	EXPECT_FALSE(d.Is16Bit());
	EXPECT_EQ(Indices(d), (std::vector<u32>{ 1, 2, 3, 110, 120, 130, 65540, 65550, 65560 }));

	// The two empty appends differ: an empty stream gives kInvalidIndex, zero raw indices give the
	// current count, 9.
	EXPECT_EQ(d.AppendStream(CMeshIStream(), 0), kInvalidIndex);
	EXPECT_EQ(d.AppendIndices(static_cast<const u16*>(nullptr), 0, 0, CMeshIStream::TriangleList), 9u);
	// Appending a stream to itself.
	EXPECT_EQ(d.AppendStream(d, 1), 9u);
	// The source was the stream's own buffer, which an append may reallocate. The nine indices
	// present at the start are copied once, and the last becomes 65560 + 1.
	EXPECT_EQ(d.Count(), 18u);
	EXPECT_EQ(d.Index(17), 65561u);
}

TEST(MeshIStream, StripsIntoListsAndTheRefusedReverse)
{
	for (bool is16 : { true, false })
	{
		CMeshIStream	list;
		list.SetPrimitive(CMeshIStream::TriangleList);
		if (is16)
			list.SetIndexSize(2);
		const u16	strip[5] = { 0, 1, 2, 3, 4 };
		// Five strip indices make three triangles, so nine list indices. Odd strip triangles turn
		// the other way, so 1 2 3 must come out as 13 12 11 once the offset of 10 is added.
		// Canonical accepts any starting corner.
		EXPECT_EQ(list.AppendIndices(strip, 5, 10, CMeshIStream::TriangleStrip), 0u);
		ASSERT_EQ(list.Count(), 9u);
		const std::vector<u32>	v = Indices(list);
		EXPECT_EQ(Canonical(v[0], v[1], v[2]), (std::vector<u32>{ 10, 11, 12 }));
		EXPECT_EQ(Canonical(v[3], v[4], v[5]), Canonical(13, 12, 11));
		EXPECT_EQ(Canonical(v[6], v[7], v[8]), (std::vector<u32>{ 12, 13, 14 }));
		const u32	strip32[2] = { 0, 1 };
		// Two indices make no triangle: nothing is added and the current count comes back.
		EXPECT_EQ(list.AppendIndices(strip32, 2, 0, CMeshIStream::TriangleStrip), 9u);
		EXPECT_EQ(list.Count(), 9u);
	}

	QwTest::CScopedCapture	capture;
	CMeshIStream	strip = Stream(CMeshIStream::TriangleStrip, { 0, 1, 2, 3 }, true);
	const u32		count = strip.Count(), capacity = strip.Capacity();
	// 70000 would force this 16-bit stream to widen, so the unchanged width and capacity show that
	// the refusal comes before any conversion.
	const u32		tri[3] = { 0, 1, 70000 };
	EXPECT_EQ(strip.AppendIndices(tri, 3, 0, CMeshIStream::TriangleList), kInvalidIndex);
	EXPECT_TRUE(Logged(capture, "index stripification not handled at runtime"));
	EXPECT_EQ(strip.Count(), count);
	EXPECT_EQ(strip.Capacity(), capacity);
	EXPECT_TRUE(strip.Is16Bit());
}

TEST(MeshIStream, FlipHandedness)
{
	struct SCase { CMeshIStream::EPrimitive m_Mode; std::vector<u32> m_In, m_Out; };
	// Lists swap the last two indices of each triangle. Strips are reversed piece by piece: in the
	// third case 0 1 2 and 5 6 7 turn round in place, and the joining 2 5 becomes 0 7 to match the
	// new ends.
	const SCase	cases[] = {
		{ CMeshIStream::TriangleList, { 0, 1, 2, 3, 4, 5 }, { 0, 2, 1, 3, 5, 4 } },
		{ CMeshIStream::TriangleStrip, { 0, 1, 2, 3 }, { 3, 2, 1, 0 } },
		{ CMeshIStream::TriangleStrip, { 0, 1, 2, 2, 5, 5, 6, 7 }, { 2, 1, 0, 0, 7, 7, 6, 5 } },
		{ CMeshIStream::LineList, { 0, 1, 2, 3 }, { 0, 1, 2, 3 } },
	};
	for (const SCase &c : cases)
		for (bool is16 : { true, false })
		{
			CMeshIStream	s = Stream(c.m_Mode, c.m_In, is16);
			CMeshIStream::FlipHandedness(s.RawData(), s.Count(), s.IndexSize(), c.m_Mode);
			EXPECT_EQ(Indices(s), c.m_Out) << c.m_Mode << " " << is16;
		}
}

TEST(MeshIStream, QueriesCapacityAndCopies)
{
	struct SCase { CMeshIStream::EPrimitive m_Mode; u32 m_Count; u32 m_Primitives; };
	// A strip has count - 2 primitives, held at 0 so that one index does not wrap the unsigned
	// result. Nine line indices give 4, the odd one being ignored.
	for (const SCase &c : { SCase{ CMeshIStream::TriangleStrip, 7, 5 }, SCase{ CMeshIStream::TriangleStrip, 1, 0 },
							SCase{ CMeshIStream::TriangleList, 9, 3 }, SCase{ CMeshIStream::LineList, 9, 4 } })
	{
		CMeshIStream	s = Stream(c.m_Mode, std::vector<u32>(c.m_Count, 1u), true);
		EXPECT_EQ(s.PrimitiveCount(), c.m_Primitives);
	}

	CMeshIStream	empty;
	EXPECT_EQ(empty.MinIndex(), 0xFFFFFFFFu);
	EXPECT_EQ(empty.MaxIndex(), 0u);
	ASSERT_TRUE(empty.Reserve(10));
	EXPECT_EQ(empty.Capacity(), 23u);
	// The whole new capacity counts as indices after Reserve, whereas ReserveExact below leaves
	// the count alone.
	EXPECT_EQ(empty.Count(), 23u);
	EXPECT_EQ(empty.MaxIndex(), 0u);				// zero-filled

	CMeshIStream	s = Stream(CMeshIStream::TriangleStrip, { 4, 9, 2, 7 }, false);
	u32	t[3];
	// The vector gets three elements if GetTriangle returned t and none otherwise, so a failed
	// call fails the comparison without reading t uninitialised.
	EXPECT_EQ(std::vector<u32>(t, t + 3 * (s.GetTriangle(1, t) == t)), (std::vector<u32>{ 9, 2, 7 }));
	EXPECT_EQ(s.MinIndex(), 2u);
	EXPECT_EQ(s.MaxIndex(), 9u);
	EXPECT_EQ(s.Grow(3), 4u);
	EXPECT_EQ(s.Count(), 7u);
	ASSERT_TRUE(s.Resize(2));
	EXPECT_EQ(s.Capacity(), 2u);
	ASSERT_TRUE(s.ReserveExact(5));
	EXPECT_EQ(s.Capacity(), 5u);
	EXPECT_EQ(s.Count(), 2u);

	const CMeshIStream	copy(s);
	EXPECT_EQ(Indices(copy), (std::vector<u32>{ 4, 9 }));
	// A copy is sized by the count, 2, and does not take over the spare room reserved above.
	EXPECT_EQ(copy.Capacity(), 2u);
	CMeshIStream	assigned;
	assigned = copy;
	assigned = assigned;
	EXPECT_EQ(Indices(assigned), (std::vector<u32>{ 4, 9 }));
	EXPECT_EQ(assigned.Flags(), copy.Flags());
	ASSERT_TRUE(assigned.Resize(0));
	EXPECT_EQ(assigned.RawData(), nullptr);
}

TEST(MeshModule, LogClassSemanticRegistryAndSetNames)
{
	// These calls must come before Startup. The refused name leaves nothing behind, as the later
	// Find of it confirms.
	EXPECT_EQ(VertexSemantics::FindOrAdd(CString("Velocity")), kInvalidIndex);	// no registry yet
	EXPECT_TRUE(VertexSemantics::Name(0).Empty());
	EXPECT_EQ(VertexSemantics::UvStreamName(0), kInvalidIndex);

	const CQWRevududuzuBase::Config	config;
	ASSERT_TRUE(Revududuzu::MeshModule().Startup(config));
	EXPECT_STREQ(CLog::LogClassName(Revududuzu::MeshLogClass()), "Revududuzu|Mesh");

	EXPECT_EQ(VertexSemantics::Name(0), "INVALID");
	EXPECT_EQ(VertexSemantics::Name(5), "Texcoord");
	EXPECT_TRUE(VertexSemantics::Name(kInvalidIndex).Empty());
	EXPECT_TRUE(VertexSemantics::Name(100000).Empty());
	EXPECT_EQ(VertexSemantics::Find(CString("Normal")), 2u);
	EXPECT_EQ(VertexSemantics::Find(CString("Velocity")), kInvalidIndex);
	const u32	velocity = VertexSemantics::FindOrAdd(CString("Velocity"));
	EXPECT_NE(velocity, kInvalidIndex);
	EXPECT_EQ(VertexSemantics::FindOrAdd(CString("Velocity")), velocity);
	EXPECT_EQ(VertexSemantics::FindOrAdd(CString()), kInvalidIndex);

	// Set 0 maps to the built-in Texcoord and Color entries; higher sets have names of their own.
	EXPECT_EQ(VertexSemantics::UvStreamName(0), 5u);
	EXPECT_EQ(VertexSemantics::ColorStreamName(0), 4u);
	EXPECT_EQ(VertexSemantics::UvStreamName(1), 6u);			// registered in order at start-up
	EXPECT_EQ(VertexSemantics::ColorStreamName(1), 7u);
	EXPECT_EQ(VertexSemantics::Name(VertexSemantics::UvStreamName(3)), "UvStream3");
	const u32	sixteen = VertexSemantics::UvStreamName(16);
	EXPECT_EQ(VertexSemantics::Name(sixteen), "UvStream16");
	EXPECT_EQ(VertexSemantics::UvStreamName(16), sixteen);
	EXPECT_EQ(VertexSemantics::ColorStreamNameUncached(2), VertexSemantics::ColorStreamName(2));

	// Registration from several threads agrees on every ordinal.
	std::vector<std::thread>	threads;
	// Each thread writes its own block of 50 slots, so the vector needs no lock. The threads all
	// register the same 50 names and so compete to add each one.
	std::vector<u32>			seen(4 * 50);
	for (u32 t = 0; t < 4; ++t)
		threads.emplace_back([t, &seen]
		{
			for (u32 i = 0; i < 50; ++i)
				seen[t * 50 + i] = VertexSemantics::FindOrAdd(CString::Format("User%u", i));
		});
	for (std::thread &th : threads)
		th.join();
	for (u32 i = 0; i < 50; ++i)
		for (u32 t = 1; t < 4; ++t)
			ASSERT_EQ(seen[t * 50 + i], seen[i]);

	Revududuzu::MeshModule().Shutdown();
	EXPECT_EQ(Revududuzu::MeshLogClass(), kInvalidIndex);
	// The cached ordinals must go with the registry; a stale cache would still answer 6.
	EXPECT_EQ(VertexSemantics::UvStreamName(1), kInvalidIndex);
	EXPECT_TRUE(VertexSemantics::Name(0).Empty());
}
