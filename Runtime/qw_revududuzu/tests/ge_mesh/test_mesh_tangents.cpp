// Normals and tangents: the quad and its mirror, ambiguous UVs and null
// tangents, unused vertices, non-triangle meshes, the added stream codes,
// seam smoothing, strips, and a UV sphere against its analytic frame.
#include "ge_mesh_tangents.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kPos = 0x11E, kNrm = 0x25E, kUv = 0x51D;

	struct SVertex { CFloat3 m_P; CFloat3 m_N; CFloat2 m_Uv; };

	SMeshStreams	Build(const std::vector<SVertex> &v, const std::vector<u32> &indices, CMeshIStream::EPrimitive mode, std::initializer_list<u32> codes = { kPos, kNrm, kUv })
	{
		const std::vector<u32>	c(codes);
		SMeshStreams	s(4, mode, TMemoryView<const u32>(c.data(), u32(c.size())), true);
		EXPECT_TRUE(s.m_VStream.Resize(u32(v.size())));
		TStridedMemoryView<u8>	p = s.BuiltinStream(VertexSemantic_Position, 30);
		TStridedMemoryView<u8>	n = s.BuiltinStream(VertexSemantic_Normal, 30);
		TStridedMemoryView<u8>	uv = s.BuiltinStream(VertexSemantic_Texcoord, 29);
		for (u32 i = 0; i < v.size(); ++i)
		{
			memcpy(&p[i], v[i].m_P.Data(), 12);
			if (n.Count() != 0)
				memcpy(&n[i], v[i].m_N.Data(), 12);
			if (uv.Count() != 0)
				memcpy(&uv[i], v[i].m_Uv.Data(), 8);
		}
		s.m_IStream.AppendIndices(indices.data(), u32(indices.size()), 0, mode);
		return s;
	}

	CFloat4	Tangent(SMeshStreams &s, u32 i)
	{
		const TStridedMemoryView<u8>	t = s.BuiltinStream(VertexSemantic_Tangent, 31);
		CFloat4	out;
		memcpy(out.Data(), &t[i], 16);
		return out;
	}

	CFloat3	Normal(SMeshStreams &s, u32 i)
	{
		const TStridedMemoryView<u8>	t = s.BuiltinStream(VertexSemantic_Normal, 30);
		CFloat3	out;
		memcpy(out.Data(), &t[i], 12);
		return out;
	}

	std::vector<SVertex>	Quad(bool mirrored)
	{
		const CFloat3	z(0, 0, 1);
		const float		u0 = mirrored ? 1.0f : 0.0f, u1 = mirrored ? 0.0f : 1.0f;
		return { { CFloat3(0, 0, 0), z, CFloat2(u0, 0) }, { CFloat3(1, 0, 0), z, CFloat2(u1, 0) },
				 { CFloat3(1, 1, 0), z, CFloat2(u1, 1) }, { CFloat3(0, 1, 0), z, CFloat2(u0, 1) } };
	}
}

TEST(MeshTangents, QuadAndMirroredQuad)
{
	const float	s = CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame());
	for (bool mirrored : { false, true })
	{
		SMeshStreams	q = Build(Quad(mirrored), { 0, 1, 2, 0, 2, 3 }, CMeshIStream::TriangleList);
		ASSERT_TRUE(MeshTangents::GenerateTangents(q));
		EXPECT_EQ(q.m_VStream.m_Descriptor.Code(q.m_VStream.m_Descriptor.FindStream(VertexSemantic_Tangent)), 0x3DFu);
		for (u32 i = 0; i < 4; ++i)
		{
			const CFloat4	t = Tangent(q, i);
			EXPECT_TRUE(t.Equals(CFloat4(mirrored ? -1.0f : 1.0f, 0, 0, mirrored ? -s : s), 1e-6f)) << i << " " << t[0] << " " << t[3];
		}
		EXPECT_TRUE(MeshTangents::GenerateTangentsIFN(q));
	}
}

TEST(MeshTangents, ProblemCasesAreCountedAndReported)
{
	QwTest::CScopedCapture	capture;
	// Three equal UVs (ambiguous), a normal along the tangent (null), and a
	// vertex no triangle uses (null).
	const std::vector<SVertex>	v = {
		{ CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat2(0.5f, 0.5f) }, { CFloat3(1, 0, 0), CFloat3(1, 0, 0), CFloat2(0.5f, 0.5f) },
		{ CFloat3(0, 1, 0), CFloat3(1, 0, 0), CFloat2(0.5f, 0.5f) }, { CFloat3(5, 5, 5), CFloat3(0, 0, 1), CFloat2(0, 0) } };
	SMeshStreams	m = Build(v, { 0, 1, 2 }, CMeshIStream::TriangleList, { kPos, kNrm, kUv, 0x31F });
	TStridedMemoryView<u8>	p = m.BuiltinStream(VertexSemantic_Position, 30), n = m.BuiltinStream(VertexSemantic_Normal, 30);
	TStridedMemoryView<u8>	uv = m.BuiltinStream(VertexSemantic_Texcoord, 29), t = m.BuiltinStream(VertexSemantic_Tangent, 31);
	ASSERT_TRUE(MeshTangents::ComputeTangentSpace(
		TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(p.Data()), p.Count(), p.Stride()),
		TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(n.Data()), n.Count(), n.Stride()),
		TStridedMemoryView<const CFloat2>(reinterpret_cast<const CFloat2*>(uv.Data()), uv.Count(), uv.Stride()),
		TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(t.Data()), t.Count(), t.Stride()),
		m.m_IStream.RawData(), 4, CMeshIStream::TriangleList, 1, 0, true));
	const std::vector<std::string>	texts = capture->Texts();
	auto has = [&texts](const std::string &x) { for (const std::string &t : texts) if (t == x) return true; return false; };
	EXPECT_TRUE(has("Problematic mesh: 0 zero-area triangles, 1 ambiguous UV coords"));
	EXPECT_TRUE(has("mesh is unfit for tangent-space generation: auto-generation produced 4 null tangents."));
	for (u32 i = 0; i < 4; ++i)
		EXPECT_TRUE(Tangent(m, i).xyz() == CFloat3(1, 0, 0));

	// Lines: refused with the mode in the message, no stream added.
	capture->Clear();
	SMeshStreams	lines = Build(Quad(false), { 0, 1, 1, 2 }, CMeshIStream::LineList);
	EXPECT_FALSE(MeshTangents::GenerateTangents(lines));
	EXPECT_EQ(lines.m_VStream.m_Descriptor.FindStream(VertexSemantic_Tangent), g_InvalidVertexStreamIndex);
	EXPECT_TRUE(capture->Texts().size() == 1 && capture->Texts()[0] == "cannot compute tangent basis for a mesh that's not made of triangles (2)");
	EXPECT_FALSE(MeshTangents::GenerateNormals(lines, true));

	// An index beyond the vertices is refused, not followed.
	SMeshStreams	bad = Build(Quad(false), { 0, 1, 9 }, CMeshIStream::TriangleList);
	EXPECT_FALSE(MeshTangents::GenerateTangents(bad));
	EXPECT_FALSE(MeshTangents::GenerateNormals(bad, true));
}

TEST(MeshTangents, NormalsStripsAndSeams)
{
	// Normals added in a slot; an unused vertex gets the up axis.
	std::vector<SVertex>	v = Quad(false);
	v.push_back({ CFloat3(9, 9, 9), CFloat3(), CFloat2() });
	SMeshStreams	q = Build(v, { 0, 1, 2, 0, 2, 3 }, CMeshIStream::TriangleList, { kPos });
	ASSERT_TRUE(MeshTangents::GenerateNormalsIFN(q, true));
	EXPECT_EQ(q.m_VStream.m_Descriptor.Code(q.m_VStream.m_Descriptor.FindStream(VertexSemantic_Normal)), 0x2DEu);
	const float	s = CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame());
	for (u32 i = 0; i < 4; ++i)
		EXPECT_TRUE(Normal(q, i).Equals(CFloat3(0, 0, s), 1e-6f));
	EXPECT_EQ(Normal(q, 4), CCoordinateFrame::AxisVector(Axis_Up, CCoordinateFrame::GlobalFrame()));

	// The same quad as a strip 0 1 3 2: its second triangle turns the other way, normals agree.
	SMeshStreams	strip = Build(Quad(false), { 0, 1, 3, 2 }, CMeshIStream::TriangleStrip, { kPos });
	ASSERT_TRUE(MeshTangents::GenerateNormals(strip, true));
	for (u32 i = 0; i < 4; ++i)
		EXPECT_TRUE(Normal(strip, i).Equals(CFloat3(0, 0, s), 1e-6f)) << i;

	// Seam smoothing: 0.3000001 and 0.3000004 quantise together.
	const std::vector<SVertex>	seam = {
		{ CFloat3(0.3000001f, 0, 0), CFloat3(1, 0, 0), CFloat2() }, { CFloat3(0.3000004f, 0, 0), CFloat3(0, 1, 0), CFloat2() },
		{ CFloat3(2, 0, 0), CFloat3(0, 0, 3), CFloat2() } };
	SMeshStreams	m = Build(seam, { 0, 1, 2 }, CMeshIStream::TriangleList, { kPos, kNrm });
	ASSERT_TRUE(MeshTangents::SmoothNormalsAcrossUVSeams(m));
	const float	h = 0.70710678f;
	EXPECT_TRUE(Normal(m, 0).Equals(CFloat3(h, h, 0), 1e-6f));
	EXPECT_EQ(Normal(m, 1), Normal(m, 0));
	EXPECT_TRUE(Normal(m, 2).Equals(CFloat3(0, 0, 1), 1e-6f));
}

TEST(MeshTangents, UvSphereMatchesItsAnalyticFrame)
{
	// Latitude-longitude sphere of radius 1 with a seam column: u runs with
	// the longitude, v from pole to pole.
	const u32	rings = 64, segments = 128;
	std::vector<SVertex>	v;
	for (u32 r = 0; r <= rings; ++r)
		for (u32 c = 0; c <= segments; ++c)
		{
			const float	theta = std::numbers::pi_v<float> * float(r) / float(rings);
			const float	phi = 2.0f * std::numbers::pi_v<float> * float(c) / float(segments);
			const CFloat3	p(std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi));
			v.push_back({ p, p, CFloat2(float(c) / float(segments), float(r) / float(rings)) });
		}
	std::vector<u32>	indices;
	for (u32 r = 0; r < rings; ++r)
		for (u32 c = 0; c < segments; ++c)
		{
			const u32	a = r * (segments + 1) + c, b = a + segments + 1;
			for (u32 i : { a, b, a + 1, a + 1, b, b + 1 })
				indices.push_back(i);
		}
	SMeshStreams	sphere = Build(v, indices, CMeshIStream::TriangleList, { kPos, kUv });
	ASSERT_TRUE(MeshTangents::GenerateNormals(sphere, true));
	ASSERT_TRUE(MeshTangents::SmoothNormalsAcrossUVSeams(sphere));
	ASSERT_TRUE(MeshTangents::GenerateTangents(sphere));
	const float	s = CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame());
	float	worstNormal = 0.0f, worstTangent = 0.0f;
	for (u32 r = 1; r < rings; ++r)		// the poles have no defined tangent
		for (u32 c = 0; c <= segments; ++c)
		{
			const u32		i = r * (segments + 1) + c;
			const CFloat3	n = Normal(sphere, i);
			const CFloat3	want = v[i].m_P * s;
			worstNormal = std::fmax(worstNormal, (n - want).Length());
			// d(position)/du: along the longitude.
			const float	phi = 2.0f * std::numbers::pi_v<float> * float(c) / float(segments);
			const CFloat3	du(-std::sin(phi), 0.0f, -std::cos(phi));
			// The seam columns see faces on one side only (their tangent is a
			// chord half a segment off: the UVs differ there, nothing merges).
			// Towards the poles the rings above and below a vertex differ in
			// length, so the one-diagonal split weighs its two sides unequally:
			// tangents are checked at colatitudes from 30 to 150 degrees.
			const float	sinTheta = std::sin(std::numbers::pi_v<float> * float(r) / float(rings));
			if (c != 0 && c != segments && sinTheta > 0.5f)
				worstTangent = std::fmax(worstTangent, (Tangent(sphere, i).xyz() - du).Length());
		}
	EXPECT_LT(worstNormal, 1e-3f);
	EXPECT_LT(worstTangent, 1e-3f);

	PMeshNew	mesh = Mem::New<CMeshNew>(Build(v, indices, CMeshIStream::TriangleList));
	EXPECT_TRUE(mesh->GenerateTangentsIFN());
	EXPECT_NE(mesh->Streams().m_VStream.m_Descriptor.FindStream(VertexSemantic_Tangent), g_InvalidVertexStreamIndex);
}
