// Mesh collection: members and weights, the split of a request and its
// shuffle, given coordinates going back to their members in input order,
// merged queries, ray packets, the permutation and the scratch beyond the
// stack.
#include "ge_shape_mesh_collection.h"
#include "ge_shape_mesh.h"
#include "ge_shape_box.h"
#include "containers_failing_alloc.h"
#include "shape_test_utils.h"
#include "../ge_mesh_sampling/sampling_test_utils.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace
{
	using namespace Flarewisp;

	// Bit k of the vertex index is the coordinate on axis k, so index 5 (binary 101) is the corner
	// (1, 0, 1). Each cube adds a surface of 6, a volume of 1, 8 vertices and 12 triangles to the
	// totals expected below.
	PMeshNew	UnitCube()
	{
		SamplingTest::SMeshDesc	d;
		for (u32 i = 0; i < 8; ++i)
			d.m_Positions.push_back(CFloat3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
		// Two triangles per face, wound so the normals point outward: 0, 2, 3 has the edges (0, 1,
		// 0) and (1, 1, 0), whose cross product is (0, 0, -1) on the face z = 0. Keep this order
		// when editing, since the signed results below need a consistent inside.
		d.m_Indices = { 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6, 0, 1, 5, 0, 5, 4, 2, 6, 7, 2, 7, 3, 0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5 };
		return SamplingTest::MakeMesh(d);
	}

	// Member i: the unit cube moved to x = 10 i, weighing weights[i].
	PShapeDescriptor_MeshCollection	Collection(const CMeshNew *mesh, const std::vector<float> &weights, bool finalize = true)
	{
		PShapeDescriptor_MeshCollection	c(Mem::New<CShapeDescriptor_MeshCollection>());
		for (size_t i = 0; i < weights.size(); ++i)
		{
			// All members share the one mesh and differ only in transform and weight; the cast is
			// there because the constructor takes a non-const mesh.
			CShapeDescriptor_Mesh	*m = Mem::New<CShapeDescriptor_Mesh>(const_cast<CMeshNew*>(mesh), CFloat3(1.0f), 1u, 0u, 0u);
			m->m_LocalTransform = ShapeTest::Translation(10.0f * float(i), 0, 0);
			m->m_Weight = weights[i];
			EXPECT_TRUE(c->AddShape(m));
		}
		if (finalize)
		{
			EXPECT_TRUE(c->Finalize());
		}
		return c;
	}

	// The top 8 bits of the first word hold the member and the low 24 bits the member's own
	// coordinate: 0x02000005 is member 2. The bits are copied out because x is packed data here,
	// not a usable float.
	u32		MemberOf(const CFloat3 &pc) { u32 w; memcpy(&w, &pc, 4); return w >> 24; }

	class CCollectionTest : public ShapeTest::CShapeTest
	{
	protected:
		void	SetUp() override
		{
			ShapeTest::CShapeTest::SetUp();
			CQWRevududuzuBase::Config	config;
			ASSERT_TRUE(Revududuzu::MeshModule().Startup(config));
			ASSERT_TRUE(Revududuzu::MeshKdTreeModule().Startup(config));
			m_Cube = UnitCube();
		}
		void	TearDown() override
		{
			// The mesh is released while the modules still run, then these stop in the reverse
			// order of their startup.
			m_Cube = nullptr;
			Revududuzu::MeshKdTreeModule().Shutdown();
			Revududuzu::MeshModule().Shutdown();
			ShapeTest::CShapeTest::TearDown();
		}
		PMeshNew	m_Cube;
	};

	// The generator is built anew from the seed, so equal arguments repeat the same draws. The
	// stride of 12 bytes is that of tightly packed CFloat3 values.
	std::vector<CFloat3>	SamplePCoords(const CShapeDescriptor &s, u32 n, u32 seed)
	{
		SamplingTest::SRandom	rnd(seed);
		std::vector<CFloat3>	out(n);
		SSamplerQuery	q = ShapeTest::Query(&rnd.m_Context, ShapeSample_PCoords, out.data(), n, 12);
		EXPECT_TRUE(s.SampleSurface(CFloat4x4::Identity(), q));
		return out;
	}
}

TEST_F(CCollectionTest, MembersWeightsAndSizes)
{
	PShapeDescriptor_MeshCollection	c = Collection(m_Cube.Get(), { 0.5f, 0.3f, 0.2f });
	EXPECT_EQ(c->ShapeType(), ShapeType_MeshCollection);
	ASSERT_EQ(c->Weights().Count(), 3u);
	EXPECT_FLOAT_EQ(c->Weights()[0] + c->Weights()[1] + c->Weights()[2], 1.0f);
	EXPECT_FLOAT_EQ(c->Weights()[1], 0.3f);
	// Three cubes: 3 * 6 = 18 for the surface, and likewise 3 * 12 triangles and 3 * 8 vertices
	// below.
	EXPECT_NEAR(c->Surface(), 18.0f, 1e-4f);
	EXPECT_NEAR(c->Volume(), 3.0f, 1e-4f);
	EXPECT_EQ(c->TriangleCount(), 36u);
	EXPECT_EQ(c->VertexCount(), 24u);
	EXPECT_EQ(c->SampleKindsMask(), c->Shape(0)->SampleKindsMask());
	CAABB	b;
	c->LocalBounds(b);
	EXPECT_EQ(b.m_Min, CFloat3(0, 0, 0));
	// The third cube starts at x = 20, so the box ends at 21.
	EXPECT_EQ(b.m_Max, CFloat3(21, 1, 1));
	// Weight modes: surfaces that are all 0 share equally.
	PShapeDescriptor_MeshCollection	empty(Mem::New<CShapeDescriptor_MeshCollection>());
	for (u32 i = 0; i < 3; ++i)
		ASSERT_TRUE(empty->AddShape(Mem::New<CShapeDescriptor_Mesh>()));
	// Chosen before Finalize, which works out the weights. With a total surface of 0 there is
	// nothing to divide by, hence the equal thirds.
	empty->SetWeightMode(CShapeDescriptor_MeshCollection::WeightMode_Surface);
	ASSERT_TRUE(empty->Finalize());
	for (float w : empty->Weights())
		EXPECT_FLOAT_EQ(w, 1.0f / 3.0f);
	// A box member: the kinds AND, the mesh counters skip it.
	ASSERT_TRUE(c->AddShape(Mem::New<CShapeDescriptor_Box>(CFloat3(1.0f))));
	EXPECT_EQ(c->SampleKindsMask(), c->Shape(0)->SampleKindsMask() & 0x00060006u);
	EXPECT_EQ(c->TriangleCount(), 36u);
	EXPECT_EQ(c->Weights().Count(), 4u);	// finalized again
	c->SetDefaultStreams(1, 1);
	// At most 256 members.
	PShapeDescriptor_MeshCollection	full(Mem::New<CShapeDescriptor_MeshCollection>());
	ASSERT_TRUE(full->Reserve(256));
	for (u32 i = 0; i < 256; ++i)
		ASSERT_TRUE(full->AddShape(Mem::New<CShapeDescriptor_Box>(CFloat3(1.0f))));
	const TRefPtr<CShapeDescriptor>	extra(Mem::New<CShapeDescriptor_Box>(CFloat3(1.0f)));
	// Member indices 0 to 255 fill the 8 bits that a packed coordinate has for them; a 257th
	// member could not be told apart. The reference held above keeps the refused shape owned.
	EXPECT_FALSE(full->AddShape(extra.Get()));
	EXPECT_EQ(full->ShapeCount(), 256u);
	// Empty: zero sizes and boxes.
	CShapeDescriptor_MeshCollection	none;
	EXPECT_EQ(none.Volume(), 0.0f);
	// b still holds the box of the first collection, up to x = 21, so a zero here shows that the
	// call wrote its output.
	none.TransformedBounds(b);
	EXPECT_EQ(b.m_Max, CFloat3(0.0f));
}

TEST_F(CCollectionTest, SplitByWeightsIsExactAndShuffled)
{
	PShapeDescriptor_MeshCollection	c = Collection(m_Cube.Get(), { 0.5f, 0.3f, 0.2f });
	bool	shuffled = false;
	for (u32 seed = 1; seed < 6; ++seed)
	{
		const std::vector<CFloat3>	pc = SamplePCoords(*c, 10, seed);
		u32	counts[3] = {};
		for (u32 j = 0; j < 10; ++j)
		{
			ASSERT_LT(MemberOf(pc[j]), 3u);
			++counts[MemberOf(pc[j])];
			shuffled = shuffled || (j > 0 && MemberOf(pc[j]) > MemberOf(pc[j - 1]));
		}
		// 10 * 0.5, 10 * 0.3 and 10 * 0.2 are whole numbers, so no sample is left to chance and
		// the counts hold for every seed; only the order may vary.
		EXPECT_EQ(counts[0], 5u);
		EXPECT_EQ(counts[1], 3u);
		EXPECT_EQ(counts[2], 2u);
	}
	EXPECT_TRUE(shuffled);
	// Not finalized: two members refuse, one samples directly.
	PShapeDescriptor_MeshCollection	raw = Collection(m_Cube.Get(), { 1.0f, 1.0f }, false);
	SamplingTest::SRandom	rnd(1);
	CFloat3	p;
	SSamplerQuery	q = ShapeTest::Query(&rnd.m_Context, ShapeSample_Position, &p, 1, 12);
	EXPECT_FALSE(raw->SampleSurface(CFloat4x4::Identity(), q));
	// With a single member there is nothing to split, so the weights that Finalize prepares are
	// not needed.
	PShapeDescriptor_MeshCollection	one = Collection(m_Cube.Get(), { 1.0f }, false);
	EXPECT_TRUE(one->SampleSurface(CFloat4x4::Identity(), q));
	const CFloat3	single = SamplePCoords(*one, 1, 3)[0];
	EXPECT_EQ(MemberOf(single), 0u);
}

TEST_F(CCollectionTest, RemainderDrawsFollowTheWeights)
{
	// One sample between equal weights: member 1 exactly when the draw is above 0.5.
	PShapeDescriptor_MeshCollection	c = Collection(m_Cube.Get(), { 1.0f, 1.0f });
	for (u32 seed = 1; seed < 20; ++seed)
	{
		// A second generator with the same seed foretells the draw. This holds only while the
		// remainder draw is the first number the collection takes; any earlier draw would shift
		// the sequence and break the match.
		CMersenneTwisterRandomGenerators	g;
		g.Seed(seed);
		const float	r = g.RandomFloat(0.0f, 1.0f);
		const CFloat3	pc = SamplePCoords(*c, 1, seed)[0];
		EXPECT_EQ(MemberOf(pc), r > 0.5f ? 1u : 0u) << seed;
	}
	// 3:1 over single-sample requests, within a chi-square bound (1 dof, p = 0.001).
	PShapeDescriptor_MeshCollection	w = Collection(m_Cube.Get(), { 3.0f, 1.0f });
	// One generator serves all 4000 requests, so each continues the sequence instead of repeating
	// the first draw.
	SamplingTest::SRandom	rnd(99);
	std::vector<u32>	counts(2, 0);
	for (u32 k = 0; k < 4000; ++k)
	{
		CFloat3	pc;
		SSamplerQuery	q = ShapeTest::Query(&rnd.m_Context, ShapeSample_PCoords, &pc, 1, 12);
		ASSERT_TRUE(w->SampleSurface(CFloat4x4::Identity(), q));
		++counts[MemberOf(pc)];
	}
	// The expected counts are 3000 and 1000. A result of 3060 and 940 gives 1.2 + 3.6 = 4.8 and
	// passes; 3100 and 900 gives 3.3 + 10 = 13.3 and fails.
	EXPECT_LT(SamplingTest::ChiSquare(counts, { 3.0, 1.0 }), 10.83);
}

TEST_F(CCollectionTest, GivenCoordinatesGoBackToTheirMembersInOrder)
{
	PShapeDescriptor_MeshCollection	c = Collection(m_Cube.Get(), { 1.0f, 1.0f, 1.0f });
	std::vector<CFloat3>	pc = SamplePCoords(*c, 50, 4);
	// An index beyond the members lands on the last one.
	u32	w0;
	memcpy(&w0, &pc[0], 4);
	// Only the member byte is replaced, by 7; the low 24 bits stay a valid coordinate within a
	// cube.
	w0 = (7u << 24) | (w0 & 0xFFFFFF);
	memcpy(static_cast<void*>(&pc[0]), &w0, 4);
	// Filled with -1, which lies outside every member, so a slot left unwritten fails the range
	// check.
	std::vector<CFloat3>	pos(50, CFloat3(-1.0f));
	// No generator is passed: the coordinates are given, so nothing has to be drawn.
	SSamplerQuery	q = ShapeTest::Query(nullptr, ShapeSample_Position, pos.data(), 50, 12);
	q.SetView(SStridedView(pc.data(), 50, 12));
	ASSERT_TRUE(c->SampleSurface(CFloat4x4::Identity(), q));
	for (u32 j = 0; j < 50; ++j)
	{
		// The same clamp as in the collection: the altered entry 0 names member 7 and counts as
		// member 2, whose cube spans x from 20 to 21.
		const u32	m = std::min(MemberOf(pc[j]), 2u);
		EXPECT_GE(pos[j].x(), 10.0f * m - 1e-5f) << j;
		EXPECT_LE(pos[j].x(), 10.0f * m + 1.0f + 1e-5f) << j;
		// The member saw its own coordinates: the same point as asking it alone.
		CFloat3	own = pc[j], alone;
		u32	w;
		memcpy(&w, &own, 4);
		// Clears the member byte, as the member alone knows only its own 24-bit coordinates.
		w &= 0xFFFFFF;
		memcpy(static_cast<void*>(&own), &w, 4);
		SSamplerQuery	oq = ShapeTest::Query(nullptr, ShapeSample_Position, &alone, 1, 12);
		oq.SetView(SStridedView(&own, 1, 12));
		ASSERT_TRUE(c->Shape(m)->SampleSurface(c->MemberTransform(m, CFloat4x4::Identity()), oq));
		// Compared exactly, without a tolerance: going through the collection must not change the
		// point at all, nor move it to another slot.
		EXPECT_EQ(alone, pos[j]) << j;
	}
}

TEST_F(CCollectionTest, PermutationsAndLargeRequests)
{
	// 65536 is the largest count whose indices all fit in 16 bits; 100000 goes past it.
	for (u32 n : { 1u, 7u, 65536u, 100000u })
	{
		SamplingTest::SRandom	rnd(n);
		std::vector<u32>	v(n);
		ASSERT_TRUE(CShapeDescriptor_MeshCollection::FillRandomPermutation(TMemoryView<u32>(v.data(), n), &rnd.m_Context));
		std::vector<u8>	seen(n, 0);
		for (u32 x : v)
		{
			// Must stop the test on failure, because the value indexes seen on the next line. With
			// n values all below n and none repeated, each index occurs exactly once.
			ASSERT_LT(x, n);
			EXPECT_EQ(seen[x]++, 0);
		}
	}
	// 30,000 positions need more than 256 KiB of scratch: allocated, so a
	// refused allocation of that size makes the call fail.
	PShapeDescriptor_MeshCollection	c = Collection(m_Cube.Get(), { 1.0f, 1.0f });
	// 30000 * 12 = 360000 bytes for the positions alone, above the 0x40000 (262144) given to the
	// failing allocator. The request of 1000 needs 12000 and still succeeds while that is active.
	const u32	n = 30000;
	std::vector<CFloat3>	out(n);
	SamplingTest::SRandom	rnd(5);
	SSamplerQuery	q = ShapeTest::Query(&rnd.m_Context, ShapeSample_Position, out.data(), n, 12);
	{
		CScopedFailingAlloc	fail(0, 0x40000);
		EXPECT_FALSE(c->SampleSurface(CFloat4x4::Identity(), q));
		SSamplerQuery	small = ShapeTest::Query(&rnd.m_Context, ShapeSample_Position, out.data(), 1000, 12);
		EXPECT_TRUE(c->SampleSurface(CFloat4x4::Identity(), small));
	}
	ASSERT_TRUE(c->SampleSurface(CFloat4x4::Identity(), q));
	u32	right = 0;
	for (const CFloat3 &p : out)
	{
		ASSERT_TRUE((p.x() >= 0.0f && p.x() <= 1.0f) || (p.x() >= 10.0f && p.x() <= 11.0f));
		right += p.x() >= 10.0f ? 1 : 0;
	}
	// Equal weights and an even count leave no remainder, so exactly 15000 points fall in each
	// cube.
	EXPECT_EQ(right, n / 2);
}

TEST_F(CCollectionTest, QueriesMergeTheMembers)
{
	PShapeDescriptor_MeshCollection	c = Collection(m_Cube.Get(), { 1.0f, 1.0f });
	// The first point is 1 from member 1 and 8 from member 0, the second is 2 from member 0, and
	// the third is the centre of member 1. The nearest member has to win each time.
	const CFloat3	pts[3] = { CFloat3(9.0f, 0.5f, 0.5f), CFloat3(-2.0f, 0.5f, 0.5f), CFloat3(10.5f, 0.5f, 0.5f) };
	alignas(16) CFloat4	proj[3];
	ASSERT_TRUE(c->Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(pts, 3, 12), TStridedMemoryView<CFloat4>(proj, 3, 16)));
	EXPECT_NEAR(proj[0].w(), 1.0f, 1e-5f);
	// The x is not the position of the nearest point, which would be 10, but points from 9 towards
	// it.
	EXPECT_NEAR(proj[0].x(), 1.0f, 1e-5f);
	EXPECT_NEAR(proj[1].w(), 2.0f, 1e-5f);
	alignas(16) float	dist[3];
	ASSERT_TRUE(c->DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(pts, 3, 12), TStridedMemoryView<float>(dist, 3, 4)));
	EXPECT_NEAR(dist[0], 1.0f, 1e-5f);
	EXPECT_NEAR(dist[1], 2.0f, 1e-5f);
	// Inside is negative: the centre is half a unit from the nearest faces.
	EXPECT_NEAR(dist[2], -0.5f, 1e-5f);
	// A member without a mesh: Project skips it, DistanceField fails.
	PShapeDescriptor_MeshCollection	mixed(Mem::New<CShapeDescriptor_MeshCollection>());
	ASSERT_TRUE(mixed->AddShape(Mem::New<CShapeDescriptor_Mesh>()));
	// The shape is shared with c and keeps its own translation, so it still starts at x = 10,
	// which is 12 away from the point at -2.
	ASSERT_TRUE(mixed->AddShape(c->Shape(1)));
	ASSERT_TRUE(mixed->Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(pts, 3, 12), TStridedMemoryView<CFloat4>(proj, 3, 16)));
	EXPECT_NEAR(proj[1].w(), 12.0f, 1e-5f);	// to member 1 alone
	EXPECT_FALSE(mixed->DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(pts, 3, 12), TStridedMemoryView<float>(dist, 3, 4)));
	PShapeDescriptor_MeshCollection	bare(Mem::New<CShapeDescriptor_MeshCollection>());
	ASSERT_TRUE(bare->AddShape(Mem::New<CShapeDescriptor_Mesh>()));
	// Skipping members is fine only while at least one can answer; with none left the call fails.
	EXPECT_FALSE(bare->Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(pts, 3, 12), TStridedMemoryView<CFloat4>(proj, 3, 16)));
	// Contains: inside any member (boxes), on the aligned path and off it.
	PShapeDescriptor_MeshCollection	boxes(Mem::New<CShapeDescriptor_MeshCollection>());
	for (u32 i = 0; i < 2; ++i)
	{
		CShapeDescriptor_Box	*b = Mem::New<CShapeDescriptor_Box>(CFloat3(1.0f));
		// The half-unit shift puts the local origin of box 1 at (10.5, 0.5, 0.5), exactly on the
		// third point.
		b->m_LocalTransform = ShapeTest::Translation(10.0f * float(i) + 0.5f, 0.5f, 0.5f);
		ASSERT_TRUE(boxes->AddShape(b));
	}
	std::vector<CFloat3>	many(300);
	for (u32 i = 0; i < 300; ++i)
		many[i] = pts[i % 3];
	// The 4 spare bytes let the second output start at offset 4, off the 16-byte boundary, and
	// still hold 300 results.
	ShapeTest::CBuffer	a(300 * 4), m(300 * 4 + 4);
	boxes->Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(many.data(), 300, 12), TStridedMemoryView<u32>(a.At<u32>(0), 300, 4));
	boxes->Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(many.data(), 300, 12), TStridedMemoryView<u32>(m.At<u32>(4), 300, 4));
	for (u32 i = 0; i < 300; ++i)
	{
		// Every third point is outside box 0 and inside box 1, so a merge that kept only the
		// points common to both would give 0 here.
		EXPECT_EQ(a.At<u32>(0)[i], i % 3 == 2 ? 0xFFFFFFFFu : 0u) << i;
		EXPECT_EQ(m.At<u32>(4)[i], a.At<u32>(0)[i]);
	}
}

TEST_F(CCollectionTest, RayHitsCarryTheirMember)
{
	PShapeDescriptor_MeshCollection	c = Collection(m_Cube.Get(), { 1.0f, 1.0f });
	ShapeTest::SRays	rays;
	rays.Add(CFloat3(10.5f, 0.5f, 5.0f), CFloat3(0, 0, -1), 100.0f);
	rays.Add(CFloat3(0.5f, 0.5f, 5.0f), CFloat3(0, 0, -1), 100.0f);
	// This ray passes through the gap between the cubes; the other two start at z = 5 and meet the
	// top face z = 1 after 4 units.
	rays.Add(CFloat3(5.0f, 0.5f, 5.0f), CFloat3(0, 0, -1), 100.0f);
	for (u32 i = 0; i < rays.m_Count; ++i)
		rays.m_Directions[i] = CFloat4(rays.m_Directions[i].xyzRef(), 100.0f);
	rays.Trace(*c, CFloat4x4::Identity());
	EXPECT_NEAR(rays.m_Distances[0], 4.0f, 1e-5f);
	EXPECT_NEAR(rays.m_Distances[1], 4.0f, 1e-5f);
	EXPECT_EQ(rays.m_Distances[2], 100.0f);
	// These coordinates are already integers, so the member byte can be shifted out directly.
	EXPECT_EQ(rays.m_PCoords[0].x() >> 24, 1u);
	EXPECT_EQ(rays.m_PCoords[1].x() >> 24, 0u);
	// A miss leaves the record alone: the distance stays at 100 and the marker value is not
	// overwritten.
	EXPECT_EQ(rays.m_PCoords[2].x(), 0xDEADu);
}
