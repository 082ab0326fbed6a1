// Vertex streams: reformatting (layouts, surviving and new streams), resizes,
// appends, copies between formats, transforms that leave other data alone,
// and the converting write cursor.
#include "ge_mesh_vstream.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// A code joins a semantic and a format, so two codes for the same semantic, such as kPos and
	// kPosHalf, are different streams to the copy functions.
	constexpr u32	kPos = 0x11E;		// Position F32x3
	constexpr u32	kPosSlot = 0x19E;	// Position F32x3 in a 16-byte slot
	constexpr u32	kPosHalf = 0x11A;	// Position F16x3
	constexpr u32	kNrmU8 = 0x203;		// Normal U8x4
	constexpr u32	kTan = 0x31F;		// Tangent F32x4
	constexpr u32	kColU8 = 0x403;		// Color U8x4
	constexpr u32	kUvF32 = 0x51D;		// Texcoord F32x2
	constexpr u32	kUvU16 = 0x509;		// Texcoord U16x2
	constexpr u32	kUvS16 = 0x50D;		// Texcoord S16x2

	// Reformat comes first because on an empty stream it changes just the declaration; Resize then
	// allocates for that layout. The local vector has to outlive the Reformat call, which reads
	// the codes through a view.
	CMeshVStream	Make(std::initializer_list<u32> codes, bool interleaved, u32 vertices)
	{
		CMeshVStream	s;
		const std::vector<u32>	c(codes);
		EXPECT_TRUE(s.Reformat(TMemoryView<const u32>(c.data(), u32(c.size())), interleaved));
		EXPECT_TRUE(s.Resize(vertices));
		return s;
	}

	// Copies 12 bytes, so it suits F32x3 positions, with or without the slot, but not F16x3, whose
	// elements are 6 bytes. The stream must have a Position, as the lookup is not checked.
	CFloat3	Position(const CMeshVStream &s, u32 v)
	{
		u32	stride, count;
		const u8	*p = s.StreamData(s.m_Descriptor.FindStream(VertexSemantic_Position), stride, count);
		CFloat3	out;
		memcpy(out.Data(), p + u64(v) * stride, 12);
		return out;
	}

	void	SetPositions(CMeshVStream &s)
	{
		u32	stride, count;
		u8	*p = s.StreamData(s.m_Descriptor.FindStream(VertexSemantic_Position), stride, count);
		for (u32 v = 0; v < count; ++v)
		{
			// Each vertex gets its own value, so a misplaced one shows: vertex 3 is (3, 6, -3).
			const float	xyz[3] = { float(v), float(v) * 2.0f, -float(v) };
			memcpy(p + u64(v) * stride, xyz, 12);
		}
	}

	// Gathers just the element's own bytes and steps over whatever lies between them, so one
	// stream can be compared across interleaved and split layouts.
	std::vector<u8>	Bytes(const CMeshVStream &s, u32 stream)
	{
		u32	stride, count;
		const u8	*p = s.StreamData(stream, stride, count);
		std::vector<u8>	out;
		const u32	size = SVertexDeclaration::ElementSize(s.m_Descriptor.Code(stream));
		for (u32 v = 0; v < count; ++v)
			out.insert(out.end(), p + u64(v) * stride, p + u64(v) * stride + size);
		return out;
	}
}

TEST(MeshVStream, ReformatKeepsWhatSurvives)
{
	// Capacity 0: only the declaration changes.
	CMeshVStream	empty;
	const u32	pc[2] = { kPos, kColU8 };
	EXPECT_TRUE(empty.Reformat(TMemoryView<const u32>(pc, 2), true));
	EXPECT_EQ(empty.Data(), nullptr);
	EXPECT_EQ(empty.m_Descriptor.VertexSize(), 16u);

	// Split to interleaved and back keeps every value.
	CMeshVStream	s = Make({ kPos, kColU8, kUvF32 }, false, 5);
	SetPositions(s);
	{
		// The inner block ends the cursor's life before the stream is reformatted; CursorActive is
		// true inside it and false after it.
		SVertexWriteCursor	cursor(&s, 0, SVertexWriteCursor::Want_Color | SVertexWriteCursor::Want_Texcoord);
		EXPECT_TRUE(s.CursorActive());
		for (u32 v = 0; v < 5; ++v)
		{
			cursor.WriteColor(CFloat4(0.1f * v, 0.5f, 1.0f, 0.0f));
			cursor.WriteTexcoord(CFloat2(0.25f * v, 1.0f));
		}
	}
	EXPECT_FALSE(s.CursorActive());
	const std::vector<u8>	before(s.Data(), s.Data() + s.m_Descriptor.VertexSize());
	std::vector<std::vector<u8>>	streams;
	for (u32 i = 0; i < 3; ++i)
		streams.push_back(Bytes(s, i));
	ASSERT_TRUE(s.SetInterleaved(true));
	EXPECT_EQ(s.m_Descriptor.VertexSize(), 24u);
	for (u32 i = 0; i < 3; ++i)
		EXPECT_EQ(Bytes(s, i), streams[i]);
	ASSERT_TRUE(s.SetInterleaved(false));
	EXPECT_EQ(std::vector<u8>(s.Data(), s.Data() + s.m_Descriptor.VertexSize()), before);

	// A new stream starts at zero; a changed format too; nothing else moves.
	CMeshVStream	p = Make({ kPos }, true, 4);
	SetPositions(p);
	ASSERT_TRUE(p.AddStream(kColU8));
	EXPECT_EQ(Position(p, 3), CFloat3(3, 6, -3));
	// Four vertices of 4 bytes each make the 16 zero bytes.
	EXPECT_EQ(Bytes(p, 1), std::vector<u8>(16, 0));
	EXPECT_FALSE(p.AddStream(kPosHalf));				// Position already holds another code
	// Position goes from F32x3 to F16x3. Reformat does not convert between formats, so the old
	// values are dropped and 4 * 6 zero bytes remain.
	const u32	half[2] = { kPosHalf, kColU8 };
	ASSERT_TRUE(p.Reformat(TMemoryView<const u32>(half, 2), true));
	EXPECT_EQ(Bytes(p, 0), std::vector<u8>(4 * 6, 0));

	// No codes with vertices cannot be laid out: refused, nothing changes.
	CMeshVStream	ten = Make({ kPos }, true, 10);
	SetPositions(ten);
	EXPECT_FALSE(ten.Reformat(TMemoryView<const u32>(), true));
	EXPECT_EQ(ten.m_Descriptor.Count(), 1u);
	EXPECT_EQ(Position(ten, 9), CFloat3(9, 18, -9));
}

TEST(MeshVStream, ResizeAppendAndLimits)
{
	for (bool interleaved : { true, false })
	{
		CMeshVStream	s = Make({ kPos, kColU8 }, interleaved, 3);
		SetPositions(s);
		// In the split layout a larger vertex count moves the streams behind the first, so old
		// vertices must be carried over stream by stream, not as one block.
		ASSERT_TRUE(s.Resize(5));
		EXPECT_EQ(s.VertexCount(), 5u);
		EXPECT_EQ(Position(s, 2), CFloat3(2, 4, -2));
		EXPECT_EQ(Position(s, 4), CFloat3(0, 0, 0));
		ASSERT_TRUE(s.Resize(0));
		EXPECT_EQ(s.Data(), nullptr);
		EXPECT_EQ(s.m_Descriptor.Count(), 2u);				// the codes stay
	}

	// Append 4 onto 10 (capacity 10): capacity 14 + 7 + 16.
	CMeshVStream	dst = Make({ kPos, kColU8 }, true, 10);
	// The source shares just Position with the destination: its Texcoord has nowhere to go, and
	// the destination's Color has no source.
	CMeshVStream	src = Make({ kPos, kUvF32 }, false, 4);
	SetPositions(src);
	{
		SVertexWriteCursor	c(&dst, 0, SVertexWriteCursor::Want_Color);
		c.FillColor(CFloat4(1.0f), 10);
	}
	// The result is the index of the first appended vertex, which equals the old count.
	EXPECT_EQ(dst.Append(src), 10u);
	EXPECT_EQ(dst.VertexCapacity(), 37u);
	EXPECT_EQ(dst.VertexCount(), 14u);
	EXPECT_EQ(Position(dst, 13), CFloat3(3, 6, -3));
	const std::vector<u8>	colours = Bytes(dst, 1);
	// Vertex 9 starts at byte 36 and keeps its white. Bytes 40 to 55 belong to the four appended
	// vertices and are zero.
	EXPECT_EQ(colours[9 * 4], 255);
	EXPECT_EQ(std::vector<u8>(colours.begin() + 40, colours.end()), std::vector<u8>(16, 0));

	// Too large: logged with the size, refused.
	QwTest::CScopedCapture	capture;
	CMeshVStream	big = Make({ kPos, kColU8 }, true, 1);
	// 0x10000000 vertices of 16 bytes are exactly 2^32 bytes. In 32-bit arithmetic the product
	// would wrap to 0 and pass a size check.
	EXPECT_FALSE(big.Reserve(0x10000000u));
	EXPECT_EQ(big.VertexCapacity(), 1u);
	bool	logged = false;
	for (const std::string &t : capture->Texts())
		logged |= t == "Requested vertex-buffer is too large, cannot alloc (4294967296 bytes)";
	EXPECT_TRUE(logged);
}

TEST(MeshVStream, CopiesMatchSemanticAndFormat)
{
	CMeshVStream	a = Make({ kPos }, true, 3);
	SetPositions(a);
	CMeshVStream	slot = Make({ kPosSlot, kUvF32 }, true, 3);
	// Same format, different spacing: 12 bytes are copied into each 16-byte slot. The F16x3 stream
	// below has another format, so it is skipped, not converted, and stays zero.
	slot.CopyVertices(a, 0, 0, 3);
	EXPECT_EQ(Position(slot, 2), CFloat3(2, 4, -2));
	CMeshVStream	half = Make({ kPosHalf }, true, 3);
	half.CopyVertices(a, 0, 0, 3);
	EXPECT_EQ(Bytes(half, 0), std::vector<u8>(18, 0));

	// The arguments run source, destination, count: vertex 2 overwrites vertex 0.
	a.CopyVerticesWithin(2, 0, 1);
	EXPECT_EQ(Position(a, 0), CFloat3(2, 4, -2));

	const CMeshVStream	copy(a);
	EXPECT_NE(copy.Data(), a.Data());
	EXPECT_EQ(Position(copy, 0), Position(a, 0));
	CMeshVStream	assigned;
	assigned = copy;
	EXPECT_EQ(Position(assigned, 1), CFloat3(1, 2, -1));

	float		src[6] = { 1, 2, 3, 4, 5, 6 };
	EXPECT_EQ(slot.m_Descriptor.VertexSize(), 32u);		// 16 + 8, rounded up
	// The source is tightly packed, so its second position is src[3] to src[5], while the
	// destination advances by the 32-byte stride.
	CMeshVStream::CopyPackedToStrided(kPos, src, kPosSlot, slot.Data(), 32, 2);
	EXPECT_EQ(Position(slot, 1), CFloat3(4, 5, 6));
	float		dstHalf[6] = {};
	// The codes differ in format, so nothing is written and the zeros stay.
	CMeshVStream::CopyPackedToPacked(kPos, src, kPosHalf, dstHalf, 2);
	EXPECT_EQ(dstHalf[0], 0.0f);
}

TEST(MeshVStream, TransformLeavesOtherDataAlone)
{
	// Points are row vectors, so m[3] holds the translation: x' = 10 - y and y' = x.
	CFloat4x4	m = CFloat4x4::Identity();
	m[0] = CFloat4(0, 1, 0, 0);		// x onto y
	m[1] = CFloat4(-1, 0, 0, 0);
	m[3] = CFloat4(10, 0, 0, 1);

	// Interleaved Position F32x3 + Color U8x4: a 16-byte stride, but the
	// colour after each position must survive.
	CMeshVStream	s = Make({ kPos, kNrmU8, kColU8 }, true, 3);
	SetPositions(s);
	{
		SVertexWriteCursor	c(&s, 0, SVertexWriteCursor::Want_Color | SVertexWriteCursor::Want_Normal);
		EXPECT_EQ(c.m_Normal, nullptr);					// U8x4 normals: no direct pointer
		// Colours are clamped and rounded to bytes: 0.5 * 255 = 127.5 gives 128, 2.0 gives 255 and
		// -1.0 gives 0.
		c.FillColor(CFloat4(0.5f, 1.0f, 2.0f, -1.0f), 3);
	}
	const std::vector<u8>	normals = Bytes(s, 1);
	s.Transform(0, 3, m);
	EXPECT_EQ(Position(s, 1), CFloat3(8, 1, -1));		// (1, 2, -1) -> (-2, 1, -1) + (10, 0, 0)
	EXPECT_EQ(Bytes(s, 2), (std::vector<u8>{ 128, 255, 255, 0, 128, 255, 255, 0, 128, 255, 255, 0 }));
	// U8x4 normals are left as they are; the transform does not convert them.
	EXPECT_EQ(Bytes(s, 1), normals);

	// Tangents keep their w.
	CMeshVStream	t = Make({ kPos, kTan }, false, 2);
	{
		SVertexWriteCursor	c(&t, 0, SVertexWriteCursor::Want_Tangent);
		ASSERT_NE(c.m_Tangent, nullptr);
		const float	tangent[4] = { 1, 0, 0, -1 };
		// F32x4 tangents can be written straight through the pointer. Just vertex 0 is set, and
		// just that one is transformed.
		memcpy(c.m_Tangent, tangent, 16);
	}
	t.Transform(0, 1, m);
	u32	stride, count;
	const float	*tangent = reinterpret_cast<const float*>(t.StreamData(1, stride, count));
	// The x axis turns onto y. The w of -1 is a sign carried with the tangent, not a coordinate to
	// transform.
	EXPECT_EQ(tangent[1], 1.0f);
	EXPECT_EQ(tangent[3], -1.0f);
}

TEST(MeshVStream, WriteCursorConversions)
{
	for (u32 code : { kUvU16, kUvS16 })
	{
		CMeshVStream	s = Make({ kPos, code }, true, 1);
		{
			SVertexWriteCursor	c(&s, 0, SVertexWriteCursor::Want_Texcoord | SVertexWriteCursor::Want_Position);
			EXPECT_NE(c.m_Position, nullptr);
			// The pair separates the two formats: unsigned clamps -0.5 to 0, signed keeps it as
			// -16384, and 1.0 reaches the maximum of each, 65535 and 32767.
			c.WriteTexcoord(CFloat2(1.0f, -0.5f));
		}
		const std::vector<u8>	b = Bytes(s, 1);
		if (code == kUvU16)
		{
			u16	v[2];
			memcpy(v, b.data(), 4);
			EXPECT_EQ(v[0], 65535);
			EXPECT_EQ(v[1], 0);
		}
		else
		{
			s16	v[2];
			memcpy(v, b.data(), 4);
			EXPECT_EQ(v[0], 32767);
			EXPECT_EQ(v[1], -16384);
		}
	}
	CMeshVStream	h = Make({ kPosHalf }, true, 2);
	SVertexWriteCursor	half(&h, 0, 0x1F);
	// F16x3 cannot be written as floats, so there is no direct pointer, and callers must test
	// m_Position before using it.
	EXPECT_EQ(half.m_Position, nullptr);
	SVertexWriteCursor	none(nullptr, 0, 0x1F);
	EXPECT_EQ(none.m_Position, nullptr);
	EXPECT_EQ(none.m_Color, nullptr);
	none.WriteColor(CFloat4(1.0f));						// writes through null do nothing
}
