// Sparse morph targets: stored copies and their count check, differences of
// one or several streams with their discovery order, ignored and mismatching
// streams, wrapping integer differences.
#include "deformer_test_utils.h"
#include "ge_sparse_morph.h"

#include <cstring>
#include <vector>

using namespace Flarewisp;
namespace { class CSparseMorphTest : public DeformerTest::CDeformerTest {}; }

namespace
{
	// The semantic stands above the low byte and the format within it. 0x11E and 0x11A therefore
	// share semantic 1 and differ in format, which the type mismatch case at the end relies on.
	constexpr u32	kPos = 0x11E;		// Position F32x3
	constexpr u32	kPosHalf = 0x11A;	// Position F16x3
	constexpr u32	kNrmU8 = 0x203;		// Normal U8x4
	constexpr u32	kColU8 = 0x403;		// Color U8x4

	// Builds a vertex stream with the given declaration. It uses EXPECT because the ASSERT macros
	// return without a value and so cannot stand in a function that returns one.
	CMeshVStream	Make(std::initializer_list<u32> codes, u32 vertices)
	{
		CMeshVStream	s;
		const std::vector<u32>	c(codes);
		EXPECT_TRUE(s.Reformat(TMemoryView<const u32>(c.data(), u32(c.size())), false));
		EXPECT_TRUE(s.Resize(vertices));
		return s;
	}

	// Finds the stream by semantic alone, so the format bits of the code play no part. The stride
	// comes from the stream, which makes it work for packed and interleaved data alike. The
	// semantic must be present and v below the vertex count, as neither is checked here.
	u8	*Element(CMeshVStream &s, u32 code, u32 v)
	{
		u32	stride = 0, count = 0;
		u8	*p = s.StreamData(s.m_Descriptor.FindStream(VertexStreamCode::Semantic(code)), stride, count);
		return p + u64(v) * stride;
	}
	// The const_cast only reaches the lookup above; callers get a const pointer back.
	const u8	*Element(const CMeshVStream &s, u32 code, u32 v) { return Element(const_cast<CMeshVStream&>(s), code, v); }

	// Writes 12 bytes, so the stream must store positions as three 32-bit floats. kPosHalf streams
	// must not be passed here.
	void	SetPos(CMeshVStream &s, u32 v, float x, float y, float z) { const float f[3] = { x, y, z }; memcpy(Element(s, kPos, v), f, 12); }
	std::vector<float>	Pos(const CMeshVStream &s, u32 v) { const float *f = reinterpret_cast<const float*>(Element(s, kPos, v)); return { f[0], f[1], f[2] }; }
	// Copies the list into a vector, so that a comparison covers both length and order and gtest
	// can print a difference.
	std::vector<u32>	Indirections(const CSparseMorph &m) { return std::vector<u32>(m.Indirections().begin(), m.Indirections().end()); }
}

TEST_F(CSparseMorphTest, CreateCopiesAndChecksCounts)
{
	CMeshVStream	diff = Make({ kPos }, 3);
	SetPos(diff, 2, 1.0f, 2.0f, 3.0f);
	{
		QwTest::CScopedCapture	capture;
		const u32	two[] = { 4, 9 };
		// Each differential vertex needs one target index. Three vertices against two indices
		// leave vertex 2 without a target, so nothing is built.
		EXPECT_EQ(CSparseMorph::Create(CString("smile"), diff, TMemoryView<const u32>(two)), nullptr);
		EXPECT_TRUE(Logged(capture, LogLevel_Error, "Mismatching vertex count for differential (3) and indirections (2). cannot initialize sparse differential"));
	}
	// Deliberately not ascending: the stored list must keep the caller's order, because entry i
	// belongs to differential vertex i.
	const u32		three[] = { 4, 9, 1 };
	PSparseMorph	m = CSparseMorph::Create(CString("smile"), diff, TMemoryView<const u32>(three));
	ASSERT_NE(m, nullptr);
	EXPECT_STREQ(m->Name().Str(), "smile");
	EXPECT_EQ(Indirections(*m), (std::vector<u32>{ 4, 9, 1 }));
	EXPECT_EQ(m->VertexCount(), 3u);
	EXPECT_EQ(Pos(*m, 2), (std::vector<float>{ 1.0f, 2.0f, 3.0f }));
	// Different addresses show that the morph has its own vertex data and does not point into
	// diff.
	EXPECT_NE(m->Data(), diff.Data());
}

TEST_F(CSparseMorphTest, ComputeKeepsOnlyChangedVerticesInDiscoveryOrder)
{
	CMeshVStream	source = Make({ kPos, kNrmU8 }, 10);
	for (u32 v = 0; v < 10; ++v)
		SetPos(source, v, float(v), 0.0f, 0.0f);
	{
		// Comparing a mesh with itself gives a valid morph with no vertices. Null is kept for
		// refused input.
		PSparseMorph	same = CSparseMorph::Compute(CString("none"), source, source);
		ASSERT_NE(same, nullptr);
		EXPECT_EQ(same->VertexCount(), 0u);
		EXPECT_TRUE(same->Indirections().Empty());
	}
	{
		CMeshVStream	morphed = source;
		SetPos(morphed, 7, 7.5f, 1.0f, 0.0f);
		PSparseMorph	m = CSparseMorph::Compute(CString("one"), source, morphed);
		ASSERT_NE(m, nullptr);
		ASSERT_EQ(m->VertexCount(), 1u);
		EXPECT_EQ(Indirections(*m), (std::vector<u32>{ 7 }));
		// Differences are morphed minus source: 7.5 - 7 = 0.5 in x and 1 - 0 = 1 in y. The entry
		// is at place 0, and the indirection maps it back to vertex 7.
		EXPECT_EQ(Pos(*m, 0), (std::vector<float>{ 0.5f, 1.0f, 0.0f }));
		// An entry carries all streams of the source, so the unchanged normal is stored as a zero
		// difference.
		EXPECT_EQ(0, memcmp(Element(*m, kNrmU8, 0), "\0\0\0\0", 4));
	}
	{
		// Positions change vertex 5, normals vertices 2 and 5.
		CMeshVStream	morphed = source;
		SetPos(morphed, 5, 6.0f, 0.0f, 0.0f);
		Element(morphed, kNrmU8, 2)[0] = 3;
		Element(morphed, kNrmU8, 5)[1] = 4;
		PSparseMorph	m = CSparseMorph::Compute(CString("two"), source, morphed);
		ASSERT_NE(m, nullptr);
		ASSERT_EQ(m->VertexCount(), 2u);
		// Streams are compared one after the other. Positions come first and add vertex 5, then
		// normals add vertex 2 and find vertex 5 already listed. The result is neither sorted nor
		// holds 5 twice.
		EXPECT_EQ(Indirections(*m), (std::vector<u32>{ 5, 2 }));
		EXPECT_EQ(Pos(*m, 0), (std::vector<float>{ 1.0f, 0.0f, 0.0f }));
		// Vertex 2 was added by its normal only, so its position difference has to be filled with
		// zeros.
		EXPECT_EQ(Pos(*m, 1), (std::vector<float>{ 0.0f, 0.0f, 0.0f }));
		EXPECT_EQ(0, memcmp(Element(*m, kNrmU8, 0), "\0\4\0\0", 4));
		EXPECT_EQ(0, memcmp(Element(*m, kNrmU8, 1), "\3\0\0\0", 4));
	}
	{
		// U8 250 -> 4 wraps to 10.
		CMeshVStream	wrapped = source, to = source;
		Element(wrapped, kNrmU8, 0)[0] = 250;
		Element(to, kNrmU8, 0)[0] = 4;
		PSparseMorph	m = CSparseMorph::Compute(CString("wrap"), wrapped, to);
		ASSERT_NE(m, nullptr);
		ASSERT_EQ(m->VertexCount(), 1u);
		// 4 - 250 = -246, which is 10 modulo 256. Adding it back in 8 bits gives 250 + 10 = 260,
		// which wraps to 4, so the morph stays exact.
		EXPECT_EQ(Element(*m, kNrmU8, 0)[0], 10u);
	}
}

TEST_F(CSparseMorphTest, ComputeRefusesMismatchesAndIgnoresExtraStreams)
{
	CMeshVStream	source = Make({ kPos }, 4);
	{
		QwTest::CScopedCapture	capture;
		CMeshVStream	shorter = Make({ kPos }, 3);
		EXPECT_EQ(CSparseMorph::Compute(CString("m"), source, shorter), nullptr);
		EXPECT_TRUE(Logged(capture, LogLevel_Error, "Mismatching vertex count for source (4) and morphed (3) verts: cannot compute sparse differential."));
	}
	{
		QwTest::CScopedCapture	capture;
		CMeshVStream	coloured = Make({ kPos, kColU8 }, 4);
		// This change lies in a stream the source lacks, so vertex 1 must not appear in the
		// result. Only the position change at vertex 3 counts.
		Element(coloured, kColU8, 1)[0] = 9;
		SetPos(coloured, 3, 0.0f, 0.0f, 2.0f);
		PSparseMorph	m = CSparseMorph::Compute(CString("m"), source, coloured);
		ASSERT_NE(m, nullptr);
		EXPECT_TRUE(Logged(capture, LogLevel_Warning, "The morph vertex declaration contains items not present in the source declaration."));
		// The morph takes the declaration of the source, so the colour stream is left out and not
		// merely unused.
		EXPECT_EQ(m->m_Descriptor.Count(), 1u);
		EXPECT_EQ(Indirections(*m), (std::vector<u32>{ 3 }));
	}
	{
		QwTest::CScopedCapture	capture;
		CMeshVStream	half = Make({ kPosHalf }, 4);
		// Both meshes have a position stream, but in different formats. The call refuses instead
		// of converting one to the other.
		EXPECT_EQ(CSparseMorph::Compute(CString("m"), source, half), nullptr);
		EXPECT_TRUE(Logged(capture, LogLevel_Error, "Stream type differs between source and morph mesh at ordinal 1 (\"Position\" semantic)"));
	}
}
