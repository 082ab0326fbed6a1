// The bytes of baked mesh files: the smallest file, header fields, index
// widths, string prefixes, and every reader check on damaged files.
#include "mesh_file_test_utils.h"
#include "ge_mesh_kdtree.h"

#include <map>

using namespace MeshFileTest;
namespace { class CMeshFileBytes : public CModulesTest {}; }

namespace
{
	// Copies the bytes because file offsets need not be aligned for T. The caller must keep at +
	// sizeof(T) within the buffer.
	template<typename T>
	T		Get(const std::vector<u8> &b, size_t at) { T v; memcpy(&v, &b[at], sizeof(T)); return v; }
	// Overwrites in place, so the file keeps its length and the offsets of a layout stay valid.
	// Callers name T to fix how many bytes are written.
	template<typename T>
	void	Put(std::vector<u8> &b, size_t at, T v) { memcpy(&b[at], &v, sizeof(T)); }

	// Where the chunks of a file written by the writer lie.
	struct SLayout
	{
		// The position just after the string table. In a written file the chunk there is the one
		// with the coordinate frame.
		size_t					m_FirstChunk = 0;
		size_t					m_Geometry = 0;			// its chunk header
		size_t					m_EndChunk = 0;
		std::map<u8, size_t>	m_Sub;					// sub-chunk headers by key
	};

	// Follows the sizes stored in the file without any bounds check, so it must be given an
	// undamaged file. Tests take the layout from the good bytes and then damage a copy.
	SLayout	Walk(const std::vector<u8> &b)
	{
		SLayout	l;
		// Skips the version and the string count, four bytes each.
		size_t	at = 8;
		for (u32 i = 0; i < Get<u32>(b, 4); ++i)
			at += 1 + b[at];			// short strings only
		// A string is one length byte and its characters. Lengths from 0x80 up have a longer
		// prefix, which this step would misread.
		l.m_FirstChunk = at;
		// A chunk header has 8 bytes: the key in the first and the payload size at offset 4. Key 0
		// is the End chunk.
		while (b[at] != 0)
		{
			if (b[at] == 1)
			{
				l.m_Geometry = at;
				const u8	flags = b[at + 8];
				// The low two bits select the index width: 0 for one byte, 1 for two, otherwise
				// four here.
				const u32	width = (flags & 3) == 0 ? 1 : (flags & 3) == 1 ? 2 : 4;
				// The sub-chunks follow the chunk header, 16 bytes of counts, 48 bytes that hold
				// bounds and name index, and the indices. With 24 one-byte indices that is 8 + 16
				// + 48 + 24 = 96 bytes after the start of the chunk.
				size_t		s = at + 8 + 16 + 48 + size_t(Get<u32>(b, at + 8 + 12)) * width;
				for (u32 k = 0; k < Get<u32>(b, at + 8 + 8); ++k)
				{
					l.m_Sub[b[s]] = s;
					const size_t	body = s + 8 + Get<u32>(b, s + 4);
					// Sub-chunk 5 is followed by a second block with its own 8-byte header that
					// the first size does not include. Without the extra step the next key would
					// be read from inside that block.
					s = b[s] == 5 ? body + 8 + Get<u32>(b, body + 4) : body;
				}
			}
			at += 8 + Get<u32>(b, at + 4);
		}
		l.m_EndChunk = at;
		return l;
	}

	PResourceMesh	OneGrid(u32 n, bool withTree)
	{
		// Two separate streams, so the vertex sub-chunk of this mesh has a known layout: two
		// declarations, then 16 + 8 bytes for each vertex.
		PMeshNew	mesh = MakeGrid(n, { kPosSlot, kUv }, false);
		if (withTree)
		{
			EXPECT_TRUE(mesh->BuildKdTree(SKdTreeBuildConfig(), false));
		}
		PResourceMesh	r = Mem::New<CResourceMesh>();
		r->AddMeshBatch(CString("mat"), mesh, 0);
		return r;
	}
}

TEST_F(CMeshFileBytes, SmallestFileAndHeaderFields)
{
	PResourceMesh	empty = Mem::New<CResourceMesh>();
	const std::vector<u8>	bytes = Write(*empty);
	// Version 1 and no strings, then chunk 8 with 16 bytes: frame 0, its three axes and 12 zero
	// bytes. The End chunk closes the file, and there is no geometry chunk because the resource
	// has no batch.
	const std::vector<u8>	expected = { 1, 0, 0, 0, 0, 0, 0, 0,
										 8, 0, 0, 0, 16, 0, 0, 0, 0, Axis_Right, Axis_Up, Axis_Backward, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
										 0, 0, 0, 0, 0, 0, 0, 0 };
	EXPECT_EQ(bytes, expected);
	PResourceMesh	loaded = Read(bytes);
	ASSERT_NE(loaded, nullptr);
	EXPECT_TRUE(loaded->Empty());
	// The header alone and an End chunk load as an empty resource too.
	PResourceMesh	bare = Read({ 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
	ASSERT_NE(bare, nullptr);
	EXPECT_TRUE(bare->Empty());

	// User frame 5 is stored as 4 with its axes.
	CCoordinateFrame::SetUserFrame(User_Frame_1, Axis_Left, Axis_Forward, Axis_Down);
	const std::vector<u8>	user = Write(*empty, SMeshStreamFormats(), User_Frame_1);
	// The frame starts at byte 16, after the 8-byte file header and the 8-byte chunk header.
	EXPECT_EQ(std::vector<u8>(user.begin() + 16, user.begin() + 20), (std::vector<u8>{ 4, Axis_Left, Axis_Forward, Axis_Down }));

	const std::vector<u8>	grid = Write(*OneGrid(3, false));
	const SLayout			l = Walk(grid);
	const size_t			g = l.m_Geometry + 8;
	// Nine vertices have the largest index 8, so the writer picks 8-bit indices, width code 0.
	EXPECT_EQ(grid[g], 0x80 | (CMeshIStream::TriangleList << 2) | 0);	// extended, list, u8 indices
	EXPECT_EQ(grid[g + 1], 1);
	EXPECT_EQ(Get<u32>(grid, g + 8), 1u);		// the vertex stream only
	// 2 x 2 cells with two triangles each make 4 * 6 = 24 indices.
	EXPECT_EQ(Get<u32>(grid, g + 12), 24u);
	// The minimum starts at g + 24 and takes 12 bytes, so the maximum starts at g + 36. A grid of
	// three vertices per side ends at x = 2.
	EXPECT_EQ(Get<float>(grid, g + 16 + 20), 2.0f);	// bounds max x
	// The stored size leaves out the chunk's own 8-byte header. Measuring up to the End chunk
	// works because the geometry chunk is the last one before it.
	EXPECT_EQ(Get<u32>(l.m_Geometry + 4 < grid.size() ? grid : grid, l.m_Geometry + 4), u32(l.m_EndChunk - l.m_Geometry - 8));
	const size_t	v = l.m_Sub.at(2);
	// 16 fixed bytes, four for each of the two declarations and 9 * 24 = 216 bytes of vertex data
	// make 240.
	EXPECT_EQ(Get<u32>(grid, v + 4), 16u + 4 * 2 + 9 * (16 + 8));
	EXPECT_EQ(Get<u32>(grid, v + 8), 9u * (16 + 8));		// data bytes
	EXPECT_EQ(Get<u32>(grid, v + 12), 9u);
	EXPECT_EQ(Get<u32>(grid, v + 16), 2u);
}

TEST_F(CMeshFileBytes, IndexWidthsAndStringPrefixes)
{
	// 16 x 16 vertices: largest index 255; 17 x 16 would pass it.
	for (u32 n : { 16u, 17u })
	{
		const std::vector<u8>	b = Write(*OneGrid(n, false));
		// 16 x 16 vertices end at index 255 and keep one byte. 17 x 17 end at 288 and need two,
		// width code 1.
		EXPECT_EQ(b[Walk(b).m_Geometry + 8] & 3, n == 16 ? 0 : 1) << n;
		PResourceMesh	r = Read(b);
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(r->Batches()[0]->m_Mesh->Streams().m_IStream.MaxIndex(), n * n - 1);
	}
	// The last length with a one-byte prefix, then the first ones with two and three bytes.
	for (u32 length : { 0x7Fu, 0x80u, 0x4000u })
	{
		PResourceMesh	r = Mem::New<CResourceMesh>();
		r->AddMeshBatch(CString(std::string(length, 'm').c_str()), MakeGrid(2, { kPosSlot }, false), 0);
		const std::vector<u8>	b = Write(*r);
		// The string table starts at byte 8, and the material name is its first string.
		const std::vector<u8>	prefix(b.begin() + 8, b.begin() + 11);
		// The top bits give the prefix length and the rest is the string length, high byte first:
		// 0x80 becomes 0x8000 | 0x80 = 80 80, and 0x4000 becomes 0xC00000 | 0x4000 = C0 40 00.
		const std::vector<u8>	expected = length == 0x7F ? std::vector<u8>{ 0x7F } : length == 0x80 ? std::vector<u8>{ 0x80, 0x80 } : std::vector<u8>{ 0xC0, 0x40, 0x00 };
		EXPECT_EQ(std::vector<u8>(prefix.begin(), prefix.begin() + expected.size()), expected);
		PResourceMesh	back = Read(b);
		ASSERT_NE(back, nullptr);
		EXPECT_EQ(strlen(back->Batches()[0]->m_MaterialName.Str()), length);
	}
}

TEST_F(CMeshFileBytes, DamagedFilesGiveTheirMessage)
{
	// Built with a kd-tree because several cases below damage sub-chunk 6, which holds it.
	const std::vector<u8>	good = Write(*OneGrid(3, true));
	const SLayout			l = Walk(good);
	{
		CMessageStream	m;
		// Five bytes end inside the 8-byte file header.
		EXPECT_EQ(Read(std::vector<u8>(good.begin(), good.begin() + 5), m), nullptr);
		EXPECT_TRUE(HasMessage(m, "failed reading RUVO file header"));
	}
	{
		std::vector<u8>	b = good;
		b[0] = 2;
		CMessageStream	m;
		EXPECT_EQ(Read(b, m), nullptr);
		EXPECT_TRUE(HasMessage(m, "unsupported RUVO file version: v2, expecting v1"));
	}
	{
		CMessageStream	m;
		// Removes just the End chunk. The frame chunk is number 0 and the geometry chunk number 1,
		// so the read fails at chunk 2.
		EXPECT_EQ(Read(std::vector<u8>(good.begin(), good.end() - 8), m), nullptr);
		EXPECT_TRUE(HasMessage(m, "failed reading mesh resource chunk 2"));
	}
	{
		// An unknown file-level chunk is skipped with a warning.
		std::vector<u8>	b = good;
		const std::vector<u8>	extra = { 12, 0, 0, 0, 4, 0, 0, 0, 9, 9, 9, 9 };
		// Goes in before the End chunk, since reading stops there, and so becomes chunk 2 itself.
		b.insert(b.begin() + l.m_EndChunk, extra.begin(), extra.end());
		CMessageStream	m;
		EXPECT_NE(Read(b, m), nullptr);
		EXPECT_TRUE(HasMessage(m, "unsupported mesh resource chunk @2 (4 bytes, key = 12)"));
		b[l.m_EndChunk + 4] = 200;		// a skip beyond the end fails
		CMessageStream	m2;
		EXPECT_EQ(Read(b, m2), nullptr);
		EXPECT_TRUE(HasMessage(m2, "failed skipping mesh resource chunk 2 (200 bytes)"));
	}
	struct SCase
	{
		// The expected log text. An entry that contains %d is matched loosely, by the words "data
		// size mismatch".
		const char	*m_Log;
		bool		m_Loads;
		// A plain function pointer, so the lambdas cannot capture anything and get all offsets
		// from the layout.
		void		(*m_Damage)(std::vector<u8> &b, const SLayout &l);
	};
	// Geometry offsets count from the chunk's payload: 4 is the material, 8 the sub-chunk count,
	// 12 the index count, 48 the name, 64 the first index. In the vertex sub-chunk each
	// declaration takes four bytes from offset 24: the format, then the name index. The twice
	// declared case copies the name byte of the first to the second and sets the same format. The
	// kd-tree bounds start with the minimum at 8 and the maximum at 20; the third bounds case is
	// finite and ordered, but ends at x = 0.5 while the mesh reaches 2.
	const SCase	cases[] =
	{
		{ "geometry chunk holds no index", false, [](std::vector<u8> &b, const SLayout &l) { Put<u32>(b, l.m_Geometry + 8 + 12, 0); } },
		{ "Corrupt index format in geometry chunk header: 3", false, [](std::vector<u8> &b, const SLayout &l) { b[l.m_Geometry + 8] |= 3; } },
		{ "Material index out of bounds", false, [](std::vector<u8> &b, const SLayout &l) { Put<u32>(b, l.m_Geometry + 8 + 4, 7); } },
		{ "Name index out of bounds", false, [](std::vector<u8> &b, const SLayout &l) { Put<u32>(b, l.m_Geometry + 8 + 16 + 32, 9); } },
		{ "geometry index 200 is beyond the 9 vertices", false, [](std::vector<u8> &b, const SLayout &l) { b[l.m_Geometry + 8 + 64 + 5] = 200; } },
		{ "geometry chunk declares 100000 sub-chunks, 326 bytes are left", false, [](std::vector<u8> &b, const SLayout &l) { Put<u32>(b, l.m_Geometry + 8 + 8, 100000); } },
		{ "vertex stream declares 500 streams, at most 499 are read", false, [](std::vector<u8> &b, const SLayout &l) { Put<u32>(b, l.m_Sub.at(2) + 16, 500); } },
		{ "vertex stream data of 217 bytes, its streams store 216", false, [](std::vector<u8> &b, const SLayout &l) { Put<u32>(b, l.m_Sub.at(2) + 8, 217); } },
		{ "vertex stream name index 40 is beyond the 3 strings", false, [](std::vector<u8> &b, const SLayout &l) { b[l.m_Sub.at(2) + 25] = 40; } },
		{ "vertex stream \"Position\" is declared twice", false, [](std::vector<u8> &b, const SLayout &l) { b[l.m_Sub.at(2) + 29] = b[l.m_Sub.at(2) + 25]; b[l.m_Sub.at(2) + 28] = 0x9E; } },
		{ "vertex stream \"Position\" of stored code 0A needs three components in 16-byte slots", false, [](std::vector<u8> &b, const SLayout &l) { b[l.m_Sub.at(2) + 24] = 0x0A; } },
		{ "non-compressed leaves data size mismatch (expected %d bytes but %d bytes stored in file)", true, [](std::vector<u8> &b, const SLayout &l) { Put<u32>(b, l.m_Sub.at(6) + 8 + 36, 3); } },
		// Stored kd-tree bounds that are not finite, not ordered, or miss the mesh.
		{ "stored Kd-Tree bounds do not hold the mesh: it is built on demand", true, [](std::vector<u8> &b, const SLayout &l) { Put<float>(b, l.m_Sub.at(6) + 8 + 4, NAN); } },
		{ "stored Kd-Tree bounds do not hold the mesh: it is built on demand", true, [](std::vector<u8> &b, const SLayout &l) { Put<float>(b, l.m_Sub.at(6) + 8 + 12, -INFINITY); } },
		{ "stored Kd-Tree bounds do not hold the mesh: it is built on demand", true, [](std::vector<u8> &b, const SLayout &l) { Put<float>(b, l.m_Sub.at(6) + 8 + 12, Get<float>(b, l.m_Sub.at(6) + 8) + 0.5f); } },
		{ "Unsupported geometry sub-chunk @1 (12 bytes, key = 12)", true, [](std::vector<u8> &b, const SLayout &l) { b[l.m_Sub.at(6)] = 12; Put<u32>(b, l.m_Sub.at(6) + 4, 12); Put<u32>(b, l.m_Sub.at(6) + 8 + 12, 0); } },
	};
	for (const SCase &c : cases)
	{
		// A fresh copy for each case, so damage does not add up. The cases overwrite bytes without
		// moving them, which keeps l valid.
		std::vector<u8>	b = good;
		c.m_Damage(b, l);
		QwTest::CScopedCapture	capture;
		PResourceMesh	r = Read(b);
		EXPECT_EQ(r != nullptr, c.m_Loads) << c.m_Log;
		bool	found = false;
		for (const std::string &t : capture->Texts())
			found |= t == c.m_Log || (strstr(c.m_Log, "%d") != nullptr && t.find("data size mismatch") != std::string::npos);
		// On a mismatch the first captured text is printed, which usually tells which check
		// answered instead.
		EXPECT_TRUE(found) << c.m_Log << " / " << (capture->Texts().empty() ? std::string() : capture->Texts()[0]);
		if (r != nullptr)
		{
			// The cases that still load have damaged only the tree. The mesh is kept, and the tree
			// must be absent rather than half read.
			EXPECT_EQ(r->Batches()[0]->m_Mesh->KdTree(), nullptr) << c.m_Log;
		}
	}
}

TEST_F(CMeshFileBytes, FramesOfTheExtendedInfoChunk)
{
	const PResourceMesh		src = OneGrid(3, false);
	const std::vector<u8>	good = Write(*src);
	const std::vector<u8>	original = StreamBytes(src->Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position);
	// The payload of the first chunk, whose first four bytes are the frame and its three axes.
	const size_t			info = Walk(good).m_FirstChunk + 8;
	// m_Same tells whether the positions must come back byte for byte. A frame that cannot be used
	// falls back to frame 0, which needs no conversion here.
	struct { u8 m_Bytes[4]; bool m_Same; } const	cases[] =
	{
		{ { 7, 0, 0, 0 }, true },							// above 5: frame 0
		{ { 4, Axis_Left, Axis_Right, Axis_Up }, true },	// two axes on one line: frame 0
		{ { 4, Axis_Right, Axis_Up, Axis_Backward }, true },	// a user frame with frame 0's axes
		{ { 1, 0, 0, 0 }, false },							// Z up: converted
	};
	for (const auto &c : cases)
	{
		std::vector<u8>	b = good;
		memcpy(&b[info], c.m_Bytes, 4);
		PResourceMesh	r = Read(b);
		ASSERT_NE(r, nullptr);
		EXPECT_EQ(StreamBytes(r->Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position) == original, c.m_Same) << int(c.m_Bytes[0]);
	}
	// Without the chunk the data is taken to be in the current frame.
	std::vector<u8>	b = good;
	// Removes the whole chunk, 8 bytes of header and 16 of payload, so that the geometry chunk
	// directly follows the strings.
	b.erase(b.begin() + info - 8, b.begin() + info + 16);
	PResourceMesh	r = Read(b);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(StreamBytes(r->Batches()[0]->m_Mesh->Streams().m_VStream, VertexSemantic_Position), original);
}

TEST_F(CMeshFileBytes, DeltaFilters)
{
	CMeshVStream	s;
	// Semantics 1 to 3 with one format each: an 8-bit integer, a half float and three floats in a
	// 16-byte slot. They cover the wrapping, the skipped and the padded case.
	const u32		codes[] = { 0x100 | SVertexDeclaration::Format_U8x1, 0x200 | SVertexDeclaration::Format_F16x1, 0x300 | 0x80 | SVertexDeclaration::Format_F32x3 };
	ASSERT_TRUE(s.Reformat(TMemoryView<const u32>(codes), true));
	ASSERT_TRUE(s.Resize(3));
	const u8	a[3] = { 10, 250, 5 };
	s.WriteStream(0, a, 1, 1, 3);
	const u16	h[3] = { 0x3C00, 0x4000, 0x4200 };
	s.WriteStream(1, h, 2, 2, 3);
	// The fourth float of each slot (77, 88, 99) is padding with a recognisable value, to show
	// that the filter leaves it alone.
	const float	f[12] = { 1, 2, 3, 77, 2, 4, 6, 88, 4, 8, 12, 99 };
	s.WriteStream(2, f, 16, 16, 3);
	const CMeshVStream	original = s;
	s.DeltaEncode();
	// Each element becomes its difference from the one before and the first stays: 250 - 10 = 240,
	// and 5 - 250 = -245, which wraps to 11.
	EXPECT_EQ(StreamBytes(s, 1), (std::vector<u8>{ 10, 240, 11 }));
	EXPECT_EQ(StreamBytes(s, 2), StreamBytes(original, 2));		// half floats stay
	const std::vector<u8>	enc = StreamBytes(s, 3);
	float	e[12];
	// Three elements of 16 bytes each, padding included.
	memcpy(e, enc.data(), 48);
	EXPECT_EQ(std::vector<float>(e, e + 12), (std::vector<float>{ 1, 2, 3, 77, 1, 2, 3, 88, 2, 4, 6, 99 }));		// slot padding untouched
	// Decoding adds up from the front: 10, 10 + 240 = 250, 250 + 11 = 261, which wraps to 5. The
	// floats are small whole numbers, so their sums are exact and can be compared as bytes.
	s.DeltaDecode();
	for (u32 k = 1; k <= 3; ++k)
		EXPECT_EQ(StreamBytes(s, k), StreamBytes(original, k));
	// One vertex: unchanged.
	ASSERT_TRUE(s.Resize(1));
	// A single element has no predecessor, so encoding must not change it.
	const std::vector<u8>	one = StreamBytes(s, 3);
	s.DeltaEncode();
	EXPECT_EQ(StreamBytes(s, 3), one);
}

// The mesh bounds a file states are checked too: bounds that do not hold the
// positions are recomputed from them, with a warning.
TEST_F(CMeshFileBytes, StatedMeshBoundsAreChecked)
{
	const std::vector<u8>	good = Write(*OneGrid(3, false));
	const SLayout			l = Walk(good);
	// The block after the 16 bytes of counts. Its bounds have the minimum at offset 8 and the
	// maximum at 20.
	const size_t			v2 = l.m_Geometry + 8 + 16;
	PResourceMesh			ref = Read(good);
	ASSERT_NE(ref, nullptr);
	const CAABB				expected = ref->Batches()[0]->m_Mesh->Bounds();
	for (u32 k = 0; k < 3; ++k)
	{
		std::vector<u8>	b = good;
		// One value for each way to fail: a minimum x that is not a number, a maximum x one below
		// the minimum, and an infinite minimum z.
		const float		bad[3] = { NAN, Get<float>(b, v2 + 8) - 1.0f, INFINITY };
		// The offsets are 8 for k = 0, 20 for k = 1 and 16 for k = 2.
		Put<float>(b, v2 + (k == 1 ? 20 : 8 + 4 * k), bad[k]);
		QwTest::CScopedCapture	capture;
		PResourceMesh	r = Read(b);
		ASSERT_NE(r, nullptr);
		const CAABB	&got = r->Batches()[0]->m_Mesh->Bounds();
		// The recomputed bounds must equal those of the undamaged file exactly, so the remaining
		// stated values are not mixed in.
		EXPECT_EQ(got.m_Min, expected.m_Min) << k;
		EXPECT_EQ(got.m_Max, expected.m_Max) << k;
		bool	warned = false;
		for (const std::string &t : capture->Texts())
			warned |= t == "geometry chunk bounds do not hold its positions: recomputed";
		EXPECT_TRUE(warned) << k;
	}
}
