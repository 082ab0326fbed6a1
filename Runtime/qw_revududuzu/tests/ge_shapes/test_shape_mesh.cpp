// Mesh shape: binding and following a mesh, the sampling kinds and their
// warnings, the scale (SSE and one-by-one paths alike), bounds, conversions,
// closest points, distance field, ray packets and volume coordinates.
#include "ge_shape_mesh.h"
#include "ge_mesh_tetrahedralizer.h"
#include "slow_path_notes.h"
#include "shape_test_utils.h"
#include "../ge_mesh_sampling/sampling_test_utils.h"

#include <cmath>
#include <string>

namespace
{
	using namespace Flarewisp;
	using ShapeTest::CBuffer;
	using SamplingTest::SMeshDesc;

	using SNotes = GeTest::SSlowPathNotes;

	// Unit cube [0, 1]^3 with outward normals (24 vertices, 4 per face).
	SMeshDesc	CubeDesc(bool normals = true)
	{
		SMeshDesc	d;
		const float	n[6][3] = { { -1, 0, 0 }, { 1, 0, 0 }, { 0, -1, 0 }, { 0, 1, 0 }, { 0, 0, -1 }, { 0, 0, 1 } };
		for (u32 f = 0; f < 6; ++f)
		{
			// u and v follow axis in cyclic order, so u x v points along +axis for each face and a
			// single winding rule covers the three axes.
			const u32	axis = f / 2, u = (axis + 1) % 3, v = (axis + 2) % 3;
			const float	side = float(f & 1);
			// Corners are not shared between faces, since each face needs its own normal there.
			const u32	base = u32(d.m_Positions.size());
			const float	uv[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
			for (u32 k = 0; k < 4; ++k)
			{
				CFloat3	p;
				p[axis] = side;
				p[u] = uv[k][0];
				p[v] = uv[k][1];
				d.m_Positions.push_back(p);
				if (normals)
					d.m_Normals.push_back(CFloat3(n[f][0], n[f][1], n[f][2]));
			}
			// Even faces lie at 0 and look along -axis, so their winding is reversed. Face 0 turns
			// (0, 1, 2) into (0, 2, 1), whose normal is (-1, 0, 0).
			const bool	flip = (f & 1) == 0;
			const u32	q[6] = { 0, 1, 2, 0, 2, 3 };
			for (u32 k = 0; k < 6; k += 3)
			{
				d.m_Indices.push_back(base + q[k]);
				d.m_Indices.push_back(base + (flip ? q[k + 2] : q[k + 1]));
				d.m_Indices.push_back(base + (flip ? q[k + 1] : q[k + 2]));
			}
		}
		return d;
	}

	PMeshNew	Cube(bool normals = true) { return SamplingTest::MakeMesh(CubeDesc(normals)); }

	// Counts distinct notes: a repeated message stays one entry and raises its m_Hits.
	u32		NoteCount(const std::string &message) { return SNotes::Count(message); }

	class CShapeMeshTest : public ShapeTest::CShapeTest
	{
	protected:
		// The base fixture comes first, then meshes, then kd-trees; TearDown undoes this in
		// reverse. The notes are cleared last so that each test starts with an empty list.
		void	SetUp() override
		{
			ShapeTest::CShapeTest::SetUp();
			CQWRevududuzuBase::Config	config;
			ASSERT_TRUE(Revududuzu::MeshModule().Startup(config));
			ASSERT_TRUE(Revududuzu::MeshKdTreeModule().Startup(config));
			SNotes::Clear();
		}
		void	TearDown() override
		{
			Revududuzu::MeshKdTreeModule().Shutdown();
			Revududuzu::MeshModule().Shutdown();
			ShapeTest::CShapeTest::TearDown();
		}
	};

	// op 0 samples the surface, 1 the volume, and others the vertices. The generator is rebuilt
	// from the same argument at each call, so two shapes over one mesh get the same draws, and the
	// fill of -9 exposes outputs that were not written.
	std::vector<CFloat3>	Sample(const CShapeDescriptor &s, u32 op, u32 kind, u32 n, const CFloat4x4 &t = CFloat4x4::Identity(), u32 uvStream = kInvalidIndex)
	{
		SamplingTest::SRandom	rnd(7);
		std::vector<CFloat3>	out(n, CFloat3(-9.0f));
		SSamplerQuery	q = ShapeTest::Query(&rnd.m_Context, kind, out.data(), n, 12);
		// kInvalidIndex asks for the default texcoord stream.
		q.m_FirstIndex = uvStream;
		EXPECT_TRUE(op == 0 ? s.SampleSurface(t, q) : op == 1 ? s.SampleVolume(t, q) : s.SampleVertex(t, q));
		return out;
	}
}

TEST_F(CShapeMeshTest, DefaultShapeWarnsAndFillsDefaults)
{
	CShapeDescriptor_Mesh	s;
	EXPECT_EQ(s.ShapeType(), ShapeType_Mesh);
	// Without a mesh the shape offers no kinds, and its measures and bounds are zero.
	EXPECT_EQ(s.SampleKindsMask(), 0u);
	EXPECT_EQ(s.Volume(), 0.0f);
	EXPECT_EQ(s.Surface(), 0.0f);
	CAABB	b;
	s.LocalBounds(b);
	EXPECT_EQ(b.m_Min, CFloat3(0.0f));
	EXPECT_EQ(b.m_Max, CFloat3(0.0f));
	s.m_DebugName = CString("a.ruvo");
	const std::vector<CFloat3>	p = Sample(s, 0, ShapeSample_Position, 5, ShapeTest::Translation(1, 2, 3));
	for (const CFloat3 &v : p)
		EXPECT_EQ(v, CFloat3(1, 2, 3));
	// A second call with the same cause; the note is still found once.
	Sample(s, 0, ShapeSample_Position, 5);
	EXPECT_EQ(NoteCount("Mesh does not contain surface sampling information, cannot sample (DebugName=\"a.ruvo\")"), 1u);
	// A view with tetrahedra but no volume structure, and a mesh without tetrahedra.
	s.m_SamplingView.m_TetraIndexCount = 4;
	Sample(s, 1, ShapeSample_Position, 2);
	EXPECT_EQ(NoteCount("Mesh does not contain volume sampling information, cannot sample (DebugName=\"a.ruvo\")"), 1u);
	// The cube's only other owner is a temporary that ends with this statement, so the shape has
	// to hold the mesh itself for the next sample.
	s.SetMesh(Cube().Get(), nullptr);
	Sample(s, 1, ShapeSample_Position, 2);
	EXPECT_EQ(NoteCount("Mesh (DebugName=\"a.ruvo\") is volume-sampled but the tetrahedral-mesh is not generated."), 1u);
}

TEST_F(CShapeMeshTest, BindingSetsTheKindsAndFollowsTheMesh)
{
	PMeshNew	a = Cube(), b = Cube(false);
	{
		// In its own scope so that the shape is destroyed before the final listener check.
		PShapeDescriptor_Mesh	s(Mem::New<CShapeDescriptor_Mesh>(a.Get(), CFloat3(1.0f), 1u, 0u, 0u));
		// Position, Normal, Velocity on the surface; Position, Velocity in the volume.
		EXPECT_EQ(s->SampleKindsMask(), 0x00420046u);
		EXPECT_EQ(a->Listeners().Count(), 1u);
		EXPECT_EQ(s->VertexCount(), 24u);
		EXPECT_EQ(s->TriangleCount(), 12u);
		EXPECT_EQ(s->TetraCount(), 0u);
		EXPECT_NEAR(s->Surface(), 6.0f, 1e-5f);
		EXPECT_NEAR(s->Volume(), 1.0f, 1e-5f);
		EXPECT_EQ(s->m_SamplingView.m_IndexCount, 36u);
		// A change of the mesh reaches the view.
		const u32	extra[3] = { 0, 1, 2 };
		ASSERT_NE(a->Streams().m_IStream.AppendIndices(extra, 3, 0, CMeshIStream::TriangleList), kInvalidIndex);
		// Appending indices alone does not touch the view; the notification makes the shape
		// rebuild it, 36 + 3 = 39.
		a->NotifyChanged();
		EXPECT_EQ(s->m_SamplingView.m_IndexCount, 39u);
		// Rebinding moves the listener.
		s->SetMesh(b.Get(), nullptr);
		// A listener left on the old mesh would keep calling into a shape that no longer follows
		// it.
		EXPECT_EQ(a->Listeners().Count(), 0u);
		EXPECT_EQ(b->Listeners().Count(), 1u);
		EXPECT_EQ(s->SampleKindsMask(), 0x00420042u);
		EXPECT_FALSE(s->m_SamplingView.m_Normals.Present());
		s->SetMesh(nullptr, nullptr);
		EXPECT_EQ(b->Listeners().Count(), 0u);
		EXPECT_EQ(s->m_SamplingView.m_IndexCount, 0u);
		// Bound again so that the destructor has a listener to remove.
		s->SetMesh(b.Get(), nullptr);
	}
	// Destruction removes it.
	EXPECT_EQ(b->Listeners().Count(), 0u);
}

TEST_F(CShapeMeshTest, MissingStreamsZeroOnTheSurfaceAndWarnAtVertices)
{
	CShapeDescriptor_Mesh	s(Cube(false).Get(), CFloat3(1.0f), 1, 0, 0);
	s.m_DebugName = CString("n");
	for (const CFloat3 &v : Sample(s, 0, ShapeSample_Normal, 6))
		EXPECT_EQ(v, CFloat3(0.0f));
	// A missing normal stream is silent on the surface and gives zeros; the vertex sampler below
	// warns and uses the up axis instead.
	EXPECT_TRUE(SNotes::All().empty());
	CFloat4x4	t = CFloat4x4::Identity();
	t[1] = CFloat4(0, 0, 2, 0);		// Up axis of the transform, at unit length: a direction
	// Run twice to show that the second warning raises the hit count to 2 without adding an entry.
	for (int k = 0; k < 2; ++k)
		for (const CFloat3 &v : Sample(s, 2, ShapeSample_Normal, 3, t))
			EXPECT_EQ(v, CFloat3(0, 0, 1));
	const std::string	vertexNote = "Failed sampling mesh vertices: Mesh contains no normal data (DebugName=\"n\")";
	EXPECT_EQ(NoteCount(vertexNote), 1u);
	for (const SNotes::SNote &n : SNotes::All())
	{
		if (n.m_Message == vertexNote)
		{
			EXPECT_EQ(n.m_Hits, 2);
		}
	}
	// Tangents stored as three floats are absent from the view.
	SMeshDesc	d = CubeDesc();
	const u32	codes[3] = { 0x11E, 0x21E, 0x31E };
	SMeshStreams	st(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes, 3), true);
	st.m_VStream.Resize(24);
	TStridedMemoryView<u8>	p = st.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
	for (u32 i = 0; i < 24; ++i)
		memcpy(&p[i], d.m_Positions[i].Data(), 12);
	st.m_IStream.AppendIndices(d.m_Indices.data(), u32(d.m_Indices.size()), 0, CMeshIStream::TriangleList);
	PMeshNew	m(Mem::New<CMeshNew>(st));
	CShapeDescriptor_Mesh	tangents(m.Get(), CFloat3(1.0f), 1, 0, 0);
	// The mask reports that the mesh has a tangent stream, while the view shows whether the
	// sampler can read it, so the two can differ.
	EXPECT_NE(tangents.SampleKindsMask() & 0x8u, 0u);
	EXPECT_FALSE(tangents.m_SamplingView.m_Tangents.Present());
}

TEST_F(CShapeMeshTest, EmptyIndexStreamFillsTheTranslation)
{
	SMeshDesc	d = CubeDesc();
	// Vertices remain but no triangle can be formed. The fallback is the same as for a shape
	// without a mesh, with a different note.
	d.m_Indices.clear();
	CShapeDescriptor_Mesh	s(SamplingTest::MakeMesh(d).Get(), CFloat3(1.0f), 1, 0, 0);
	s.m_DebugName = CString("e");
	for (const CFloat3 &v : Sample(s, 0, ShapeSample_Position, 4, ShapeTest::Translation(4, 5, 6)))
		EXPECT_EQ(v, CFloat3(4, 5, 6));
	EXPECT_EQ(NoteCount("Failed sampling mesh surface: Mesh contains no position data (DebugName=\"e\")"), 1u);
	EXPECT_EQ(SNotes::All().size(), 1u);
}

TEST_F(CShapeMeshTest, DefaultAndOutOfRangeTexcoordStreams)
{
	SMeshDesc	d = CubeDesc();
	for (u32 i = 0; i < 24; ++i)
		d.m_Uvs.push_back(CFloat2(float(i), 0.5f));
	CShapeDescriptor_Mesh	s(SamplingTest::MakeMesh(d).Get(), CFloat3(1.0f), 1, 0, 0);
	SamplingTest::SRandom	rnd(3);
	std::vector<CFloat2>	a(8), b(8);
	for (u32 stream : { kInvalidIndex, 12u })
	{
		std::vector<CFloat2>	&out = stream == kInvalidIndex ? a : b;
		// Built anew for each stream, so both runs pick the same points and differ only in the
		// stream asked for.
		SamplingTest::SRandom	r(3);
		SSamplerQuery	q = ShapeTest::Query(&r.m_Context, ShapeSample_Texcoord, out.data(), 8, 8);
		q.m_FirstIndex = stream;
		EXPECT_TRUE(s.SampleSurface(CFloat4x4::Identity(), q));
	}
	for (u32 i = 0; i < 8; ++i)
	{
		// A stream number that does not exist reads the same data as the default one.
		EXPECT_EQ(a[i], b[i]);
		EXPECT_FLOAT_EQ(a[i].y(), 0.5f);
	}
}

TEST_F(CShapeMeshTest, ScaleRescalesByKindOnBothPaths)
{
	SMeshDesc	d = CubeDesc();
	d.m_Normals.assign(24, CFloat3(1.0f, 1.0f, 0.0f) * (1.0f / sqrtf(2.0f)));
	PMeshNew	m = SamplingTest::MakeMesh(d);
	CShapeDescriptor_Mesh	unit(m.Get(), CFloat3(1.0f), 1, 0, 0);
	// Scaled along X only, so positions, normals and tangents have to change in three different
	// ways.
	CShapeDescriptor_Mesh	s(m.Get(), CFloat3(2, 1, 1), 1, 0, 0);
	const std::vector<CFloat3>	p1 = Sample(unit, 0, ShapeSample_Position, 37);
	const std::vector<CFloat3>	p2 = Sample(s, 0, ShapeSample_Position, 37);
	// Both shapes draw the same points, and multiplying by 2 is exact in floating point, so exact
	// equality is right here.
	for (u32 i = 0; i < 37; ++i)
		EXPECT_EQ(p2[i], CFloat3(p1[i].x() * 2.0f, p1[i].y(), p1[i].z()));
	for (const CFloat3 &n : Sample(s, 0, ShapeSample_Normal, 9))
	{
		// Normals take the inverse scale: (1, 1, 0) becomes (0.5, 1, 0), and dividing by
		// sqrt(1.25) gives (0.447, 0.894, 0). Using the scale itself would tilt them the other
		// way.
		EXPECT_NEAR(n.x(), 0.4472136f, 1e-6f);
		EXPECT_NEAR(n.y(), 0.8944272f, 1e-6f);
		EXPECT_EQ(n.z(), 0.0f);
	}
	// Aligned packed outputs and a misaligned one give the same bits; only
	// the latter counts a slow path.
	for (u32 kind : { ShapeSample_Position, ShapeSample_Normal })
	{
		// 37 leaves one element after nine groups of four. The second buffer has 4 spare bytes so
		// that its output can start misaligned.
		CBuffer	fast(37 * 12), slow(37 * 12 + 4);
		SamplingTest::SRandom	r1(5), r2(5);
		SSamplerQuery	q1 = ShapeTest::Query(&r1.m_Context, kind, fast.At(0), 37, 12);
		SSamplerQuery	q2 = ShapeTest::Query(&r2.m_Context, kind, slow.At(4), 37, 12);
		const u32	before = ShapeTest::SlowPaths();
		EXPECT_TRUE(s.SampleSurface(CFloat4x4::Identity(), q1));
		EXPECT_EQ(ShapeTest::SlowPaths(), before);
		EXPECT_TRUE(s.SampleSurface(CFloat4x4::Identity(), q2));
		EXPECT_EQ(ShapeTest::SlowPaths(), before + 1);
		EXPECT_TRUE(ShapeTest::SameBytes(fast.At(0), slow.At(4), 37 * 12));
	}
	// Tangents: xyz rescaled and renormalised, w kept.
	SMeshDesc	td = CubeDesc();
	const u32	codes[3] = { 0x11E, 0x21E, 0x31F };
	SMeshStreams	st(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes, 3), true);
	st.m_VStream.Resize(24);
	TStridedMemoryView<u8>	pp = st.BuiltinStream(VertexSemantic_Position, SVertexDeclaration::Format_F32x3);
	TStridedMemoryView<u8>	tt = st.BuiltinStream(VertexSemantic_Tangent, SVertexDeclaration::Format_F32x4);
	for (u32 i = 0; i < 24; ++i)
	{
		memcpy(&pp[i], td.m_Positions[i].Data(), 12);
		// The sign is constant over a face, so interpolating within a triangle cannot yield a w
		// between -1 and 1.
		const CFloat4	t(0.6f, 0.8f, 0.0f, (i / 4) % 2 ? -1.0f : 1.0f);	// one sign per face
		memcpy(&tt[i], &t, 16);
	}
	st.m_IStream.AppendIndices(td.m_Indices.data(), u32(td.m_Indices.size()), 0, CMeshIStream::TriangleList);
	PMeshNew	tm(Mem::New<CMeshNew>(st));
	CShapeDescriptor_Mesh	ts(tm.Get(), CFloat3(2, 1, 1), 1, 0, 0);
	CBuffer	tb(16 * 16);
	SamplingTest::SRandom	r(9);
	SSamplerQuery	q = ShapeTest::Query(&r.m_Context, ShapeSample_Tangent, tb.At(0), 16, 16);
	EXPECT_TRUE(ts.SampleSurface(CFloat4x4::Identity(), q));
	bool	negative = false, positive = false;
	for (u32 i = 0; i < 16; ++i)
	{
		const CFloat4	&t = tb.At<CFloat4>(0)[i];
		// Tangents take the scale directly: (0.6, 0.8) becomes (1.2, 0.8), which is then divided
		// by its length.
		const float	l = sqrtf(1.2f * 1.2f + 0.8f * 0.8f);
		EXPECT_NEAR(t.x(), 1.2f / l, 1e-6f);
		EXPECT_NEAR(t.y(), 0.8f / l, 1e-6f);
		EXPECT_TRUE(t.w() == 1.0f || t.w() == -1.0f);
		negative = negative || t.w() < 0.0f;
		positive = positive || t.w() > 0.0f;
	}
	// Makes sure that both signs were drawn, or the check on w would prove little.
	EXPECT_TRUE(negative && positive);
}

TEST_F(CShapeMeshTest, UnitScaleAndIdentityWriteStraightThrough)
{
	PMeshNew	m = Cube();
	CShapeDescriptor_Mesh	s(m.Get(), CFloat3(1.0f), 1, 0, 0);
	std::vector<CFloat3>	direct(19);
	SamplingTest::SRandom	r1(11), r2(11);
	SSamplerQuery	q = ShapeTest::Query(&r1.m_Context, ShapeSample_Position, direct.data(), 19, 12);
	// Filled by hand with the same 1, 0, 0 that the shape was constructed with, so both queries
	// describe the same sampling.
	q.m_Value = 1;
	q.m_FirstIndex = q.m_SecondIndex = 0;
	// Has to come before the call below, which reads the surface table directly from the mesh.
	ASSERT_TRUE(m->EnsureSurfaceSamplingStructs(false));
	ASSERT_TRUE(SurfaceSampler::Sample(s.m_SamplingView, m->SurfaceTable(), q));
	std::vector<CFloat3>	viaShape(19);
	SSamplerQuery	q2 = ShapeTest::Query(&r2.m_Context, ShapeSample_Position, viaShape.data(), 19, 12);
	EXPECT_TRUE(s.SampleSurface(CFloat4x4::Identity(), q2));
	// With unit scale and an identity transform the shape adds nothing to the sampler's output,
	// not even rounding.
	EXPECT_TRUE(ShapeTest::SameBytes(direct.data(), viaShape.data(), 19 * 12));
	const u32	before = ShapeTest::SlowPaths();
	SamplingTest::SRandom	r3(11);
	CBuffer	odd(19 * 12 + 4);
	SSamplerQuery	q3 = ShapeTest::Query(&r3.m_Context, ShapeSample_Position, odd.At(4), 19, 12);
	EXPECT_TRUE(s.SampleSurface(CFloat4x4::Identity(), q3));
	EXPECT_EQ(ShapeTest::SlowPaths(), before);	// nothing to rescale
}

TEST_F(CShapeMeshTest, BoundsFollowTheScale)
{
	// A negative scale swaps the ends of its axis: x from 0 to 1 becomes -1 to 0, and the bounds
	// must still have min below max.
	CShapeDescriptor_Mesh	s(Cube().Get(), CFloat3(-1, 1, 1), 1, 0, 0);
	CAABB	b;
	s.LocalBounds(b);
	EXPECT_EQ(b.m_Min, CFloat3(-1, 0, 0));
	EXPECT_EQ(b.m_Max, CFloat3(0, 1, 1));
}

TEST_F(CShapeMeshTest, IdConversionsClampAndFailCleanly)
{
	PMeshNew	m = Cube();
	CShapeDescriptor_Mesh	s(m.Get(), CFloat3(1.0f), 1, 0, 0);
	s.m_DebugName = CString("ids");
	// The first triangle, the last of the 12, and one past the end.
	const s32	ids[3] = { 0, 11, 40 };
	CInt3	out[3];
	EXPECT_TRUE(s.MeshTriangleIDToVertexIDs(TStridedMemoryView<CInt3>(out, 3, 12), TStridedMemoryView<const s32>(ids, 3, 4)));
	// Binding a const reference to a member of a temporary keeps the whole temporary alive to the
	// end of the scope.
	const std::vector<u32>	&idx = CubeDesc().m_Indices;
	for (u32 k = 0; k < 3; ++k)
	{
		// Triangle 11 starts at index 3 * 11 = 33, and id 40 is clamped to it.
		EXPECT_EQ(u32(out[1][k]), idx[33 + k]);
		EXPECT_EQ(out[2][k], out[1][k]);
	}
	// Fewer than 3 indices: warned, zeroed, false.
	CShapeDescriptor_Mesh	empty;
	empty.m_DebugName = CString("ids");
	// Filled with 5 so that the zero expected after the failure is known to be written.
	out[0] = CInt3(5);
	EXPECT_FALSE(empty.MeshTriangleIDToVertexIDs(TStridedMemoryView<CInt3>(out, 1, 12), TStridedMemoryView<const s32>(ids, 1, 4)));
	EXPECT_EQ(out[0], CInt3(0));
	EXPECT_EQ(NoteCount("Failed sampling triangle IDs to vertex IDs (DebugName=\"ids\")"), 1u);
	CInt4	t4[1] = { CInt4(3) };
	// The cube has triangles but no tetrahedra, so there is no last one to clamp to and the
	// conversion fails.
	EXPECT_FALSE(s.MeshTetraIDToVertexIDs(TStridedMemoryView<CInt4>(t4, 1, 16), TStridedMemoryView<const s32>(ids, 1, 4)));
	EXPECT_EQ(t4[0], CInt4(0));
	EXPECT_EQ(NoteCount("Failed sampling tetrahedral IDs to vertex IDs (DebugName=\"ids\")"), 1u);
}

TEST_F(CShapeMeshTest, BuildPCoordsEncodesVolumeCoordinates)
{
	const s32		id = 5;
	const CFloat3	c(0.5f, 0.25f, 0.125f);
	CFloat3			out;
	CShapeDescriptor_Mesh::BuildPCoords(TStridedMemoryView<CFloat3>(&out, 1, 12), TStridedMemoryView<const s32>(&id, 1, 4), TStridedMemoryView<const CFloat3>(&c, 1, 12));
	u32	w[3];
	memcpy(w, &out, 12);
	// The first word is the tetrahedron's offset in the index list, 4 * 5.
	EXPECT_EQ(w[0], 20u);
	// The first two weights are 16-bit fractions in one word: 0.5 * 65536 = 0x8000 low and 0.25 *
	// 65536 = 0x4000 high. The third stays a plain float.
	EXPECT_EQ(w[1] & 0xFFFF, 0x8000u);
	EXPECT_EQ(w[1] >> 16, 0x4000u);
	EXPECT_EQ(ShapeTest::FromBits(w[2]), 0.125f);
}

TEST_F(CShapeMeshTest, VolumeSamplesStayInsideTheTetrahedra)
{
	// The cube's tetrahedra from the tetrahedralizer.
	SMeshDesc	d;
	for (u32 i = 0; i < 8; ++i)
		d.m_Positions.push_back(CFloat3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
	d.m_Indices = { 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5 };
	PMeshNew	m = SamplingTest::MakeMesh(d);
	CTetrahedralizer	tz;
	ASSERT_TRUE(tz.Setup(*m));
	ASSERT_TRUE(tz.Tetrahedralize(kInvalidIndex));
	u32	*tet = nullptr, count = 0;
	ASSERT_TRUE(tz.ExtractTetrahedra(tet, count));
	ASSERT_TRUE(m->SetTetrahedra(TMemoryView<const u32>(tet, count), TMemoryView<const CMeshNew::SWeightedVertex>()));
	// The buffer comes from ExtractTetrahedra and is released by the caller. This happens before
	// any sampling, so the mesh must not depend on it after SetTetrahedra.
	Mem::_RawFree(tet);
	CShapeDescriptor_Mesh	s(m.Get(), CFloat3(1, 2, 1), 1, 0, 0);
	// count is in indices, four per tetrahedron.
	EXPECT_EQ(s.TetraCount(), count / 4);
	const std::vector<CFloat3>	p = Sample(s, 1, ShapeSample_Position, 200, ShapeTest::Translation(10, 0, 0));
	// Starts inverted so that the first sample sets both ends.
	CFloat3	mn(1e9f), mx(-1e9f);
	for (const CFloat3 &v : p)
		for (u32 k = 0; k < 3; ++k)
		{
			mn[k] = fminf(mn[k], v[k]);
			mx[k] = fmaxf(mx[k], v[k]);
		}
	EXPECT_GE(mn.x(), 10.0f);
	EXPECT_LE(mx.x(), 11.0f);
	EXPECT_GE(mn.y(), 0.0f);
	EXPECT_LE(mx.y(), 2.0f);
	// Unscaled samples would stop at 1, so this fails if the scale is lost.
	EXPECT_GT(mx.y(), 1.5f);	// scaled in y
	EXPECT_TRUE(SNotes::All().empty());
	// Ids beyond the last tetrahedron read the last one.
	const s32	ids[2] = { s32(count / 4 - 1), 1000 };
	CInt4	out[2];
	EXPECT_TRUE(s.MeshTetraIDToVertexIDs(TStridedMemoryView<CInt4>(out, 2, 16), TStridedMemoryView<const s32>(ids, 2, 4)));
	EXPECT_EQ(out[0], out[1]);
}

TEST_F(CShapeMeshTest, ProjectionDistanceAndParametricCoordinates)
{
	PMeshNew	m = Cube();
	CShapeDescriptor_Mesh	s(m.Get(), CFloat3(1.0f), 1, 0, 0);
	// On the top face, 2 above it, not a number, and 0.25 below it inside the cube.
	const CFloat3	pts[4] = { CFloat3(0.5f, 0.5f, 1.0f), CFloat3(0.5f, 0.5f, 3.0f), CFloat3(NAN, 0, 0), CFloat3(0.5f, 0.5f, 0.75f) };
	CFloat4	proj[4];
	// The marker reveals which results were left unwritten.
	for (CFloat4 &p : proj)
		p = CFloat4(-5.0f);
	ASSERT_TRUE(s.Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(pts, 4, 12), TStridedMemoryView<CFloat4>(proj, 4, 16)));
	EXPECT_NEAR(proj[0].w(), 0.0f, 1e-5f);
	EXPECT_NEAR(proj[0].z(), 0.0f, 1e-5f);
	// As with the other shapes, xyz is the vector to the closest point and w the distance; here w
	// carries no sign, so only DistanceField tells inside from outside.
	EXPECT_NEAR(proj[1].z(), -2.0f, 1e-5f);
	EXPECT_NEAR(proj[1].w(), 2.0f, 1e-5f);
	EXPECT_EQ(proj[2], CFloat4(-5.0f));		// NaN point: unchanged
	EXPECT_NEAR(proj[3].w(), 0.25f, 1e-5f);	// never negative
	float	dist[4] = { -7, -7, -7, -7 };
	ASSERT_TRUE(s.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(pts, 4, 12), TStridedMemoryView<float>(dist, 4, 4)));
	EXPECT_NEAR(dist[1], 2.0f, 1e-5f);
	EXPECT_NEAR(dist[3], -0.25f, 1e-5f);	// inside: negative
	EXPECT_EQ(dist[2], -7.0f);
	// A translated, scaled shape: the point above its top face.
	CShapeDescriptor_Mesh	scaled(m.Get(), CFloat3(1, 1, 2), 1, 0, 0);
	// The top face is at z = 1 * 2 and the translation moves the cube to x = 3..4, so the point
	// sits 3 above the face.
	const CFloat3	q(3.5f, 0.5f, 5.0f);
	CFloat4	pq(0.0f);
	ASSERT_TRUE(scaled.Project(ShapeTest::Translation(3, 0, 0), TStridedMemoryView<const CFloat3>(&q, 1, 12), TStridedMemoryView<CFloat4>(&pq, 1, 16)));
	EXPECT_NEAR(pq.z(), -3.0f, 1e-4f);
	EXPECT_NEAR(pq.w(), 3.0f, 1e-4f);
	// Parametric coordinates of a projected point evaluate back to it.
	CFloat3	pc;
	CFloat4	pp;
	ASSERT_TRUE(s.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&pts[1], 1, 12), TStridedMemoryView<CFloat4>(&pp, 1, 16), TStridedMemoryView<CFloat3>(&pc, 1, 12)));
	CFloat3	back(-1.0f);
	// No random context is passed: the position comes from the given coordinate alone.
	SSamplerQuery	eq = ShapeTest::Query(nullptr, ShapeSample_Position, &back, 1, 12);
	eq.SetView(SStridedView(&pc, 1, 12));
	EXPECT_TRUE(s.SampleSurface(CFloat4x4::Identity(), eq));
	EXPECT_NEAR(back.x(), 0.5f, 1e-4f);
	EXPECT_NEAR(back.y(), 0.5f, 1e-4f);
	EXPECT_NEAR(back.z(), 1.0f, 1e-4f);
	// Stored structures without a mesh: Project works, DistanceField refuses.
	CShapeDescriptor_Mesh	bare;
	// The kd-tree and projection structure belong to the mesh, which has to outlive this shape's
	// use of them.
	bare.m_KdTree = m->KdTree();
	bare.SetProjectionStruct(m->Projection());
	ASSERT_NE(bare.m_KdTree, nullptr);
	CFloat4	bp(0.0f);
	EXPECT_TRUE(bare.Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&pts[1], 1, 12), TStridedMemoryView<CFloat4>(&bp, 1, 16)));
	EXPECT_NEAR(bp.w(), 2.0f, 1e-5f);
	EXPECT_FALSE(bare.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&pts[1], 1, 12), TStridedMemoryView<float>(dist, 1, 4)));
	CShapeDescriptor_Mesh	none;
	EXPECT_FALSE(none.Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&pts[1], 1, 12), TStridedMemoryView<CFloat4>(&bp, 1, 16)));
}

TEST_F(CShapeMeshTest, RayPacketsHitTheScaledMesh)
{
	PMeshNew	m = Cube();
	// Scaled by 2 and moved up by 1, the cube spans z from 1 to 3.
	CShapeDescriptor_Mesh	s(m.Get(), CFloat3(1, 1, 2), 1, 0, 0);
	ShapeTest::SRays	rays;
	rays.Add(CFloat3(0.5f, 0.5f, 10.0f), CFloat3(0, 0, -1), 100.0f);	// top face at z = 2 + 1
	rays.Add(CFloat3(5.0f, 5.0f, 10.0f), CFloat3(0, 0, -1), 100.0f);	// misses
	rays.Add(CFloat3(0.5f, 0.5f, -10.0f), CFloat3(0, 0, 1), 100.0f);	// meets the bottom from outside
	for (u32 i = 0; i < rays.m_Count; ++i)
		rays.m_Directions[i] = CFloat4(rays.m_Directions[i].xyzRef(), 100.0f);	// the mesh trace reads the length
	rays.Trace(s, ShapeTest::Translation(0, 0, 1));
	// From z = 10 down to 3, and for the third ray from -10 up to 1. Both are world distances, so
	// the scale must not leak into them.
	EXPECT_NEAR(rays.m_Distances[0], 7.0f, 1e-4f);
	EXPECT_EQ(rays.m_Objects[0], kShapeDefaultHitObject);
	EXPECT_NEAR(rays.m_Normals[0].z(), 1.0f, 1e-5f);
	EXPECT_EQ(rays.m_Distances[1], 100.0f);
	EXPECT_EQ(rays.m_Objects[1], 0u);
	EXPECT_NEAR(rays.m_Distances[2], 11.0f, 1e-4f);
	EXPECT_NEAR(rays.m_Normals[2].z(), -1.0f, 1e-5f);
	// Without a mesh: untouched.
	CShapeDescriptor_Mesh	none;
	ShapeTest::SRays	r2;
	r2.Add(CFloat3(0.5f, 0.5f, 10.0f), CFloat3(0, 0, -1), 100.0f);
	r2.m_Directions[0] = CFloat4(0, 0, -1, 100.0f);
	r2.Trace(none, CFloat4x4::Identity());
	EXPECT_EQ(r2.m_Distances[0], 100.0f);
}

TEST_F(CShapeMeshTest, GivenCoordinatesBeyondTheMeshReadTheLastElement)
{
	PMeshNew	m = Cube();
	CShapeDescriptor_Mesh	s(m.Get(), CFloat3(1.0f), 1, 0, 0);
	// Writes raw coordinate words, because the first is an integer and would be altered by a
	// conversion to float.
	auto	evaluate = [&](u32 op, u32 word0, float a, float b) {
		u32	w[3] = { word0, ShapeTest::Bits(a), ShapeTest::Bits(b) };
		CFloat3	pc, out(-9.0f);
		memcpy(static_cast<void*>(&pc), w, 12);
		SSamplerQuery	q = ShapeTest::Query(nullptr, ShapeSample_Position, &out, 1, 12);
		q.SetView(SStridedView(&pc, 1, 12));
		EXPECT_TRUE(op == 0 ? s.SampleSurface(CFloat4x4::Identity(), q) : op == 1 ? s.SampleVolume(CFloat4x4::Identity(), q) : s.SampleVertex(CFloat4x4::Identity(), q));
		return out;
	};
	// For a triangle list the first word is an index offset, so the last triangle starts at 33.
	// Offsets past it are clamped there instead of reading beyond the index buffer.
	EXPECT_EQ(evaluate(0, 0xFFFFF0u, 0.2f, 0.3f), evaluate(0, 33, 0.2f, 0.3f));
	// For vertices the word is the vertex number itself, with 23 as the last.
	EXPECT_EQ(evaluate(2, 100000, 0, 0), evaluate(2, 23, 0, 0));
	EXPECT_EQ(evaluate(2, 23, 0, 0), CubeDesc().m_Positions[23]);
	const u32	tetras[8] = { 0, 1, 2, 4, 1, 2, 3, 7 };
	ASSERT_TRUE(m->SetTetrahedra(TMemoryView<const u32>(tetras, 8), TMemoryView<const CMeshNew::SWeightedVertex>()));
	// The shape was bound before the tetrahedra existed and needs the notification to see them.
	m->NotifyChanged();
	EXPECT_EQ(evaluate(1, 4 * 5000, 0.1f, 0.2f), evaluate(1, 4, 0.1f, 0.2f));
	// The two tetrahedra give different points, so the clamping check above could not pass by both
	// reading the first one.
	EXPECT_NE(evaluate(1, 0, 0.1f, 0.2f), evaluate(1, 4, 0.1f, 0.2f));
}

TEST_F(CShapeMeshTest, SamplingModeReachesTheSampler)
{
	// Two triangles of areas 1 and 3: by area in "Uniform", by count in "Fast".
	SMeshDesc	d;
	// The triangles lie far apart in x, so x >= 10 tells which one a sample came from.
	d.m_Positions = { CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 2, 0), CFloat3(10, 0, 0), CFloat3(13, 0, 0), CFloat3(10, 2, 0) };
	d.m_Indices = { 0, 1, 2, 3, 4, 5 };
	PMeshNew	m = SamplingTest::MakeMesh(d);
	for (u32 mode : { 0u, 1u })
	{
		CShapeDescriptor_Mesh	s(m.Get(), CFloat3(1.0f), mode, 0, 0);
		std::vector<u32>	counts(2, 0);
		for (const CFloat3 &p : Sample(s, 0, ShapeSample_Position, 4000))
			++counts[p.x() >= 10.0f ? 1 : 0];
		// Mode 0 is expected to pick both equally and mode 1 by area, 1 to 3. 10.83 is the
		// chi-square limit for one degree of freedom at the 0.1 percent level.
		EXPECT_LT(SamplingTest::ChiSquare(counts, mode == 0 ? std::vector<double>{ 1.0, 1.0 } : std::vector<double>{ 1.0, 3.0 }), 10.83) << mode;
	}
}

TEST_F(CShapeMeshTest, StripTrianglesStartAtTheirId)
{
	SMeshDesc	d;
	d.m_Positions = { CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0), CFloat3(1, 1, 0), CFloat3(0, 2, 0) };
	d.m_Indices = { 0, 1, 2, 3, 4 };
	d.m_Mode = CMeshIStream::TriangleStrip;
	CShapeDescriptor_Mesh	s(SamplingTest::MakeMesh(d).Get(), CFloat3(1.0f), 1, 0, 0);
	// A strip forms a triangle from each run of three indices: 5 - 2 = 3.
	EXPECT_EQ(s.TriangleCount(), 3u);
	EXPECT_EQ(s.m_SamplingView.m_PrimitiveMode, 0u);
	const s32	ids[2] = { 1, 9 };
	CInt3	out[2];
	ASSERT_TRUE(s.MeshTriangleIDToVertexIDs(TStridedMemoryView<CInt3>(out, 2, 12), TStridedMemoryView<const s32>(ids, 2, 4)));
	// The corners come in stream order, without swapping two of them for odd triangles.
	EXPECT_EQ(out[0], CInt3(1, 2, 3));
	// Id 9 is clamped to the last triangle, 2.
	EXPECT_EQ(out[1], CInt3(2, 3, 4));
	// Projected coordinates name the triangle itself (not 3 x).
	const CFloat3	p(0.9f, 0.9f, 1.0f);
	CFloat3	pc;
	ASSERT_TRUE(s.ProjectParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&p, 1, 12), TStridedMemoryView<CFloat3>(&pc, 1, 12)));
	u32	w0;
	memcpy(&w0, &pc, 4);
	EXPECT_LT(w0, 3u);
}

TEST_F(CShapeMeshTest, TexcoordsToCoordinatesAndBack)
{
	SMeshDesc	d = CubeDesc();
	for (u32 i = 0; i < 24; ++i)
	{
		// Each face gets its own sixth of the UV square's width.
		const float	u[4] = { 0, 1, 1, 0 }, v[4] = { 0, 0, 1, 1 };
		// The margins of 0.1 keep neighbouring faces apart: face 2 covers u from 2.1 / 6 to 2.9 /
		// 6, so a UV inside belongs to one face only.
		d.m_Uvs.push_back(CFloat2((float(i / 4) + 0.1f + 0.8f * u[i % 4]) / 6.0f, v[i % 4]));
	}
	PMeshNew	m = SamplingTest::MakeMesh(d);
	CShapeDescriptor_Mesh	s(m.Get(), CFloat3(1.0f), 1, 0, 0);
	// One point on face 2 and one on face 5.
	const CFloat2	uv[2] = { CFloat2((2.0f + 0.5f) / 6.0f, 0.3f), CFloat2((5.0f + 0.2f) / 6.0f, 0.7f) };
	CFloat3	pc[2];
	ASSERT_TRUE(s.SampleSurfaceParametricCoordsFromUV(TStridedMemoryView<CFloat3>(pc, 2, 12), TStridedMemoryView<const CFloat2>(uv, 2, 8)));
	CFloat2	back[2];
	SSamplerQuery	q = ShapeTest::Query(nullptr, ShapeSample_Texcoord, back, 2, 8);
	q.SetView(SStridedView(pc, 2, 12));
	// Reading the texcoords at the coordinates found must return the UVs they were looked up from.
	ASSERT_TRUE(s.SampleSurface(CFloat4x4::Identity(), q));
	for (u32 i = 0; i < 2; ++i)
	{
		EXPECT_NEAR(back[i].x(), uv[i].x(), 1e-5f);
		EXPECT_NEAR(back[i].y(), uv[i].y(), 1e-5f);
	}
	// Without a mesh or structure: warned, zeroed, false.
	CShapeDescriptor_Mesh	none;
	none.m_DebugName = CString("uv");
	pc[0] = CFloat3(3.0f);
	EXPECT_FALSE(none.SampleSurfaceParametricCoordsFromUV(TStridedMemoryView<CFloat3>(pc, 1, 12), TStridedMemoryView<const CFloat2>(uv, 1, 8)));
	// The 3 written before the call has to be gone, so a caller that ignores the result gets zeros
	// and not stale coordinates.
	EXPECT_EQ(pc[0], CFloat3(0.0f));
	EXPECT_EQ(NoteCount("Mesh does not contain UV to PCoords sampling information, cannot sample (DebugName=\"uv\")"), 1u);
}

TEST_F(CShapeMeshTest, TwoSidedRaysHitFromInside)
{
	CShapeDescriptor_Mesh	s(Cube().Get(), CFloat3(1.0f), 1, 0, 0);
	for (int twoSided = 0; twoSided < 2; ++twoSided)
	{
		ShapeTest::SRays	rays;
		// Starts at the centre, so the top face is met from behind.
		rays.Add(CFloat3(0.5f, 0.5f, 0.5f), CFloat3(0, 0, 1), 10.0f);
		rays.m_Directions[0] = CFloat4(0, 0, 1, 10.0f);
		SRayPacket	p;
		// The packet is built by hand here so that the two-sided flag can be passed to
		// RayTracePacket.
		p.Build(TMemoryView<const CFloat4>(rays.m_Origins, 1), TMemoryView<const CFloat4>(rays.m_Directions, 1), TMemoryView<const u32>());
		SRayTraceResults	r;
		r.m_Count = 1;
		// Results go straight into the ray set's own arrays. The distance goes in as the ray's
		// length and is replaced only by a hit.
		r.m_Distances = rays.m_Distances;
		r.m_SecondTags = rays.m_Objects;
		s.RayTracePacket(CFloat4x4::Identity(), p, r, twoSided != 0);
		if (twoSided != 0)
		{
			EXPECT_NEAR(rays.m_Distances[0], 0.5f, 1e-5f);
		}
		else
		{
			// One-sided tracing ignores faces met from behind, so the length of 10 remains.
			EXPECT_EQ(rays.m_Distances[0], 10.0f);
		}
	}
}
