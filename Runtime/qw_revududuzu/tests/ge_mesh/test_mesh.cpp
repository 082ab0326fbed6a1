// The runtime mesh: summary values (lists and strips, either winding),
// bounds, indices beyond the vertices, frame conversion, copies, stream
// appends and change listeners.
#include "ge_mesh.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// The tests write and read kPos data as three floats of 4 bytes, hence the 12-byte copies; a
	// mesh declared with kPosHalf must keep zero bounds instead.
	constexpr u32	kPos = 0x11E;
	constexpr u32	kNrm = 0x25E;
	constexpr u32	kPosHalf = 0x11A;

	// Sizes the vertex stream first, since the position view spans the vertices it holds, then
	// copies the positions and appends the indices. Other streams named in codes, such as kNrm,
	// get no values here. A failed resize is reported with EXPECT because gtest's ASSERT macros
	// cannot be used in a function that returns a value.
	SMeshStreams	MakeStreams(const std::vector<CFloat3> &positions, const std::vector<u32> &indices, CMeshIStream::EPrimitive mode, std::initializer_list<u32> codes = { kPos })
	{
		const std::vector<u32>	c(codes);
		SMeshStreams	s(4, mode, TMemoryView<const u32>(c.data(), u32(c.size())), true);
		EXPECT_TRUE(s.m_VStream.Resize(u32(positions.size())));
		TStridedMemoryView<u8>	p = s.BuiltinStream(VertexSemantic_Position, 30);
		for (u32 i = 0; i < p.Count(); ++i)
			memcpy(&p[i], positions[i].Data(), 12);
		s.m_IStream.AppendIndices(indices.data(), u32(indices.size()), 0, mode);
		return s;
	}

	// A cube of side 2 around the origin, each face counter-clockwise seen from outside.
	const std::vector<CFloat3>	kCorners = {
		CFloat3(-1, -1, -1), CFloat3(1, -1, -1), CFloat3(1, 1, -1), CFloat3(-1, 1, -1),
		CFloat3(-1, -1, 1), CFloat3(1, -1, 1), CFloat3(1, 1, 1), CFloat3(-1, 1, 1) };
	// Corner numbers go around the face's rim, so both the list and the strip can be cut from the
	// same four. The order matters: 0, 3, 2 gives a normal along -z, which is outward for the face
	// at z = -1.
	const u32	kFaces[6][4] = { { 0, 3, 2, 1 }, { 4, 5, 6, 7 }, { 0, 1, 5, 4 }, { 2, 3, 7, 6 }, { 1, 2, 6, 5 }, { 0, 4, 7, 3 } };

	// Cuts each quad along its first diagonal into two triangles, 36 indices in total. Reversing
	// swaps the last two corners of a triangle, so 0 3 2 becomes 0 2 3 and faces inward.
	std::vector<u32>	CubeList(bool reversed)
	{
		std::vector<u32>	l;
		for (const auto &f : kFaces)
		{
			const u32	t[6] = { f[0], f[1], f[2], f[0], f[2], f[3] };
			for (u32 k = 0; k < 6; k += 3)
			{
				l.push_back(t[k]);
				l.push_back(reversed ? t[k + 2] : t[k + 1]);
				l.push_back(reversed ? t[k + 1] : t[k + 2]);
			}
		}
		return l;
	}

	// Each face as the strip v0 v1 v3 v2, faces joined by repeating the last and
	// the next first index (degenerate triangles that add nothing).
	std::vector<u32>	CubeStrip()
	{
		// Face 0 gives 0 3 1 2, then 2 4 joins it to 4 5 7 6. Two joining indices put face f at
		// position 6f, which is even, so the strip's alternating winding starts the same way on
		// each face. A single joining index would turn every second face inside out.
		std::vector<u32>	s;
		for (u32 f = 0; f < 6; ++f)
		{
			if (f > 0)
			{
				s.push_back(s.back());
				s.push_back(kFaces[f][0]);
			}
			for (u32 k : { 0u, 1u, 3u, 2u })
				s.push_back(kFaces[f][k]);
		}
		return s;
	}

	// Counts its calls and can change the chain from inside a broadcast. m_Chain must be set
	// before a broadcast if m_Remove or m_Add is.
	struct SListener
	{
		CMeshNew::CListenerChain	*m_Chain = nullptr;
		int							m_Calls = 0;
		SListener					*m_Remove = nullptr;
		SListener					*m_Add = nullptr;
		// Built anew on each call, so removal relies on the chain matching callbacks by content:
		// Remove gets a different object from the one Add received.
		CMeshNew::CListenerChain::SCallback	Callback() { return CMeshNew::CListenerChain::Make<SListener, &SListener::OnChanged>(this); }
		void	OnChanged(CMeshNew *)
		{
			++m_Calls;
			if (m_Remove != nullptr)
				m_Chain->Remove(m_Remove->Callback());
			if (m_Add != nullptr)
			{
				m_Chain->Add(m_Add->Callback());
				// Cleared so that a second broadcast would not add the same listener again.
				m_Add = nullptr;
			}
		}
	};
}

TEST(Mesh, FreshMeshAndBounds)
{
	PMeshNew	fresh = Mem::New<CMeshNew>();
	// -1 means not computed, as distinct from a computed 0; recomputing a mesh without data leaves
	// it at -1.
	EXPECT_EQ(fresh->SurfaceArea(), -1.0f);
	EXPECT_EQ(fresh->Volume(), -1.0f);
	EXPECT_EQ(fresh->Bounds().m_Min, CFloat3(0.0f));
	EXPECT_EQ(fresh->SurfaceTable(), nullptr);
	fresh->RecomputeSurfaceAndVolume();
	EXPECT_EQ(fresh->SurfaceArea(), -1.0f);

	// Positions that are not float3 give zero bounds.
	SMeshStreams	half(4, CMeshIStream::TriangleList, TMemoryView<const u32>(&kPosHalf, 1), true);
	ASSERT_TRUE(half.m_VStream.Resize(3));
	PMeshNew	h = Mem::New<CMeshNew>(half);
	EXPECT_EQ(h->Bounds().m_Min, CFloat3(0.0f));
	EXPECT_EQ(h->Bounds().m_Max, CFloat3(0.0f));
}

TEST(Mesh, AreaAndVolume)
{
	PMeshNew	tri = Mem::New<CMeshNew>(MakeStreams({ CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0) }, { 0, 1, 2 }, CMeshIStream::TriangleList));
	EXPECT_FLOAT_EQ(tri->SurfaceArea(), 0.5f);
	EXPECT_EQ(tri->Volume(), 0.0f);

	// Both windings must give a positive volume: six faces of 2 x 2 make 24, and 2 x 2 x 2 makes
	// 8.
	for (bool reversed : { false, true })
	{
		PMeshNew	cube = Mem::New<CMeshNew>(MakeStreams(kCorners, CubeList(reversed), CMeshIStream::TriangleList));
		EXPECT_EQ(cube->Bounds().m_Min, CFloat3(-1.0f));
		EXPECT_EQ(cube->Bounds().m_Max, CFloat3(1.0f));
		EXPECT_FLOAT_EQ(cube->SurfaceArea(), 24.0f);
		EXPECT_FLOAT_EQ(cube->Volume(), 8.0f);
	}
	PMeshNew	strip = Mem::New<CMeshNew>(MakeStreams(kCorners, CubeStrip(), CMeshIStream::TriangleStrip));
	// Area does not depend on winding, so the volume is the check that can expose strip triangles
	// whose alternate winding was not undone.
	EXPECT_FLOAT_EQ(strip->SurfaceArea(), 24.0f);
	EXPECT_FLOAT_EQ(strip->Volume(), 8.0f);

	// An index beyond the vertices is never followed.
	QwTest::CScopedCapture	capture;
	// The capture has to exist before this mesh, whose construction computes the summary and logs
	// the bad index 7. The lone triangle is dropped, leaving a computed area of 0.
	PMeshNew	bad = Mem::New<CMeshNew>(MakeStreams({ CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0) }, { 0, 1, 7 }, CMeshIStream::TriangleList));
	EXPECT_EQ(bad->SurfaceArea(), 0.0f);
	EXPECT_FALSE(capture->Texts().empty());
}

TEST(Mesh, FrameConversion)
{
	const std::vector<u32>	list = CubeList(false);
	PMeshNew	m = Mem::New<CMeshNew>(MakeStreams({ CFloat3(1, 2, 3), CFloat3(-4, 5, 6), CFloat3(0, 0, -7) }, { 0, 1, 2 }, CMeshIStream::TriangleList, { kPos, kNrm }));
	const CAABB	before = m->Bounds();
	m->ConvertToCoordinateSystem(Right_Handed_Y_Up, Right_Handed_Y_Up);
	EXPECT_EQ(m->Bounds().m_Min, before.m_Min);

	// Frame 0 to frame 2: z negated, a handedness change: the winding turns.
	m->ConvertToCoordinateSystem(Right_Handed_Y_Up, Left_Handed_Y_Up);
	// The cast to const selects the read-only view of the positions.
	const TStridedMemoryView<const u8>	p = static_cast<const SMeshStreams&>(m->Streams()).BuiltinStream(VertexSemantic_Position, 30);
	CFloat3	v;
	memcpy(v.Data(), &p[0], 12);
	EXPECT_EQ(v, CFloat3(1, 2, -3));
	// Triangle 0 1 2 has become 0 2 1.
	EXPECT_EQ(m->Streams().m_IStream.Index(1), 2u);
	// Negating z turns the range -7 to 6 into -6 to 7, so the old minimum supplies the new
	// maximum.
	EXPECT_EQ(m->Bounds().m_Min, CFloat3(-4, 0, -6));		// still ordered
	EXPECT_EQ(m->Bounds().m_Max, CFloat3(1, 5, 7));
	m->ConvertToCoordinateSystem(CCoordinateFrame::AxisSystemOf(Left_Handed_Y_Up), CCoordinateFrame::AxisSystemOf(Right_Handed_Y_Up));
	EXPECT_EQ(m->Streams().m_IStream.Index(1), 1u);
	// Exact comparison works because negating a float loses nothing.
	EXPECT_EQ(m->Bounds().m_Min, before.m_Min);
	EXPECT_EQ(m->Bounds().m_Max, before.m_Max);
}

TEST(Mesh, CopiesAppendsAndListeners)
{
	PMeshNew	src = Mem::New<CMeshNew>(MakeStreams(kCorners, CubeList(false), CMeshIStream::TriangleList));
	src->SetName(CString("cube"));
	CProbabilityFunction1D_O1	*table = Mem::New<CProbabilityFunction1D_O1>();
	// Twelve entries, one for each triangle of the cube.
	ASSERT_TRUE(table->SetupUniform(12, 1.0f));
	src->SetSurfaceTable(table);
	// Index 8 is one past the cube's vertices 0 to 7; one weighted vertex, blended from corners 0,
	// 1 and 2, is passed along with it.
	const u32						tetra[4] = { 0, 1, 2, 8 };
	const CMeshNew::SWeightedVertex	w = { { 0, 1, 2 }, { 0.2f, 0.3f, 0.5f } };
	ASSERT_TRUE(src->SetTetrahedra(TMemoryView<const u32>(tetra, 4), TMemoryView<const CMeshNew::SWeightedVertex>(&w, 1)));
	CProbabilityFunction1D_O1	*volume = Mem::New<CProbabilityFunction1D_O1>();
	ASSERT_TRUE(volume->SetupUniform(1, 1.0f));
	src->SetTetrahedronTable(volume);

	PMeshNew	copy = Mem::New<CMeshNew>();
	EXPECT_TRUE(copy->CopyFrom(*src));
	// The name stays behind, while the surface table is duplicated into an object of its own.
	EXPECT_TRUE(copy->Name().Empty());
	ASSERT_NE(copy->SurfaceTable(), nullptr);
	EXPECT_NE(copy->SurfaceTable(), src->SurfaceTable());
	EXPECT_EQ(copy->SurfaceTable()->Count(), 12u);
	EXPECT_EQ(copy->Tetrahedra().Count(), 4u);
	EXPECT_EQ(copy->WeightedVertices().Count(), 1u);
	EXPECT_FLOAT_EQ(copy->Volume(), 8.0f);

	// Appending streams offsets the indices by the first new vertex.
	SMeshStreams	both = src->Streams();
	EXPECT_EQ(both.Append(src->Streams()), 8u);
	EXPECT_EQ(both.VertexCount(), 16u);
	EXPECT_EQ(both.m_IStream.Count(), 72u);
	// The second copy starts at index 36, where the source's 0 becomes 8.
	EXPECT_EQ(both.m_IStream.Index(36), src->Streams().m_IStream.Index(0) + 8);

	// Listeners: one added mid-broadcast is called, one removed before its turn is not.
	SListener	a, b, c, late;
	for (SListener *l : { &a, &b, &c, &late })
		l->m_Chain = &src->Listeners();
	src->Listeners().Add(a.Callback());
	src->Listeners().Add(b.Callback());
	src->Listeners().Add(c.Callback());
	// Relies on listeners running in the order they were added: a must run before c to remove it
	// in time.
	a.m_Remove = &c;
	b.m_Add = &late;
	src->NotifyChanged();
	EXPECT_EQ(a.m_Calls, 1);
	EXPECT_EQ(b.m_Calls, 1);
	EXPECT_EQ(c.m_Calls, 0);
	EXPECT_EQ(late.m_Calls, 1);
	// The copy was made before the listeners were added, so this shows that its chain is separate
	// from the source's.
	EXPECT_EQ(copy->Listeners().Count(), 0u);
}
