// The mesh's sampling structures on demand: one build under concurrent
// ensures, forced rebuilds in place, weighted vertices, sampling sources and
// channel masks, and threads sampling one mesh while it builds.
#include "sampling_test_utils.h"
#include "ge_vertex_semantics.h"

#include <atomic>
#include <thread>

using namespace Flarewisp;
using namespace SamplingTest;

namespace
{
	// Checks that a mesh builds its surface table, UV lookup and tetrahedron table on request,
	// keeps each at one address through forced rebuilds, and serves several threads at once. The
	// tests mostly use one small quad and compare pointers taken before and after a call. A
	// warning counted in the captured log shows whether an unforced UV build ran. The mesh module
	// is started before the first test and stopped after the last.
	class MeshOnDemand : public ::testing::Test
	{
	public:
		static void	SetUpTestSuite() { StartMeshModule(); }
		static void	TearDownTestSuite() { StopMeshModule(); }
	};

	// Two triangles, (0, 1, 2) and (1, 3, 2), cover the unit square. Each UV equals the vertex's x
	// and y, so lookup results can be worked out by hand.
	SMeshDesc	Quad()
	{
		SMeshDesc	d;
		d.m_Positions = { CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0), CFloat3(1, 1, 0) };
		d.m_Normals.assign(4, CFloat3(0, 0, 1));
		d.m_Colors.assign(4, CFloat4(1.0f));
		d.m_Uvs = { CFloat2(0, 0), CFloat2(1, 0), CFloat2(0, 1), CFloat2(1, 1) };
		d.m_Indices = { 0, 1, 2, 1, 3, 2 };
		return d;
	}

	// Matches the whole message text, so any change to the logged wording makes the count 0.
	u32	CountWarnings(const QwTest::CScopedCapture &capture)
	{
		u32	n = 0;
		for (const auto &m : capture->Messages())
			n += m.m_Text == "Runtime construction of UV to PCoords acceleration structure: consider importing/baking the mesh with 'WriteAccelUV2PC' enabled";
		return n;
	}
}

TEST_F(MeshOnDemand, ConcurrentEnsuresBuildOnce)
{
	for (u32 round = 0; round < 8; ++round)
	{
		// Each round needs a fresh mesh, because a mesh that already has its structures would no
		// longer exercise the race.
		PMeshNew	mesh = MakeMesh(Quad());
		QwTest::CScopedCapture	capture;
		std::atomic<u32>	go{ 0 };
		bool	ok[2] = {};
		const void	*seen[2] = {};
		auto	body = [&](u32 i)
		{
			go.fetch_add(1);
			// Spins until both threads have arrived, so that their ensure calls start close
			// together and are likely to overlap.
			while (go.load() < 2) {}
			ok[i] = mesh->EnsureSurfaceSamplingStructs(false) && mesh->EnsureUVToPCoordsStructs(SUV2PCBuildSettings(), false);
			// Each thread writes only its own slot, and the slots are read after the joins, so
			// they need no lock.
			seen[i] = mesh->SurfaceTable();
		};
		std::thread	a(body, 0), b(body, 1);
		a.join();
		b.join();
		EXPECT_TRUE(ok[0] && ok[1]);
		EXPECT_EQ(seen[0], seen[1]);
		EXPECT_EQ(CountWarnings(capture), 1u);		// one UV build
	}
}

TEST_F(MeshOnDemand, ForcedRebuildKeepsTheObjects)
{
	PMeshNew	mesh = MakeMesh(Quad());
	ASSERT_TRUE(mesh->EnsureSurfaceSamplingStructs(false));
	ASSERT_TRUE(mesh->EnsureUVToPCoordsStructs(SUV2PCBuildSettings(), false));
	const CProbabilityFunction1D_O1	*table = mesh->SurfaceTable();
	const SUV2PCAccel	*accel = mesh->UVToPCoordsStructs();
	// Capturing starts after the unforced builds above, whose UV warning would otherwise be
	// counted below.
	QwTest::CScopedCapture	capture;
	ASSERT_TRUE(mesh->EnsureSurfaceSamplingStructs(true));
	ASSERT_TRUE(mesh->EnsureUVToPCoordsStructs(SUV2PCBuildSettings(), true));
	// Equal addresses mean that a pointer fetched before a forced rebuild still names the mesh's
	// current table.
	EXPECT_EQ(mesh->SurfaceTable(), table);
	EXPECT_EQ(mesh->UVToPCoordsStructs(), accel);
	EXPECT_EQ(CountWarnings(capture), 0u);		// forced builds are the baker's: no warning
	// Lookups through the mesh.
	const CFloat2	point(0.25f, 0.25f);
	SSurfacePCoords	pc;
	ASSERT_TRUE(SurfaceSampler::MeshUVToPCoords(*mesh, SStridedView(&pc, 1, 12), SStridedView(const_cast<CFloat2*>(&point), 1, 8)));
	// The point has u + v = 0.5, so it lies in triangle 0, whose indices start at offset 0. The
	// weight of its first corner, at UV (0, 0), is 1 - 0.25 - 0.25 = 0.5.
	EXPECT_EQ(pc.m_IndexOffset, 0u);
	EXPECT_FLOAT_EQ(pc.m_W0, 0.5f);
}

TEST_F(MeshOnDemand, StridedUVsBuildNothing)
{
	// The UVs interleave with the other streams here (stride above 8): an empty view fails the build.
	SMeshDesc	d = Quad();
	std::vector<u32>	codes = { kPos, kUv };
	SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes.data(), 2), true);
	// The vertex data is left unfilled: only the layout of the streams matters to this test.
	ASSERT_TRUE(s.m_VStream.Resize(4));
	s.m_IStream.AppendIndices(d.m_Indices.data(), 6, 0, CMeshIStream::TriangleList);
	CMeshNew	mesh(s);
	QwTest::CScopedCapture	capture;
	EXPECT_FALSE(mesh.EnsureUVToPCoordsStructs(SUV2PCBuildSettings(), false));
	EXPECT_EQ(mesh.UVToPCoordsStructs(), nullptr);
	EXPECT_EQ(CountWarnings(capture), 0u);
}

TEST_F(MeshOnDemand, VolumeStructsNeedTetrahedra)
{
	PMeshNew	mesh = MakeMesh(Quad());
	EXPECT_FALSE(mesh->EnsureVolumeSamplingStructs(false));
	EXPECT_EQ(mesh->TetrahedronTable(), nullptr);
	// The quad has four vertices, so index 4 names weighted vertex 0.
	const u32	tetra[4] = { 0, 1, 2, 4 };
	// Weighted vertex 1 (index 5) names weighted vertex 0 (index 4), evaluated in the same pass.
	const CMeshNew::SWeightedVertex	wv[2] = { { { 0, 3, 0 }, { 0.5f, 0.5f, 0.0f } }, { { 4, 1, 0 }, { 0.5f, 0.5f, 0.0f } } };
	ASSERT_TRUE(mesh->SetTetrahedra(TMemoryView<const u32>(tetra, 4), TMemoryView<const CMeshNew::SWeightedVertex>(wv, 2)));
	EXPECT_TRUE(mesh->EnsureVolumeSamplingStructs(false));
	ASSERT_EQ(mesh->WeightedPositions().Count(), 2u);
	// Weighted vertex 0 is halfway between (0, 0, 0) and (1, 1, 0), at (0.5, 0.5, 0). Vertex 1 is
	// halfway from there to (1, 0, 0), giving (0.75, 0.25, 0), which comes out only if vertex 0 is
	// evaluated first.
	EXPECT_FLOAT_EQ(mesh->WeightedPositions()[1].x(), 0.75f);
	EXPECT_FLOAT_EQ(mesh->WeightedPositions()[1].y(), 0.25f);
	ASSERT_EQ(mesh->WeightedColors().Count(), 2u);
	const CProbabilityFunction1D_O1	*table = mesh->TetrahedronTable();
	// The tetrahedron table already exists and must keep its address, while the surface and UV
	// structures are first requested here.
	mesh->EnsureAllSamplingStructs(true);
	EXPECT_EQ(mesh->TetrahedronTable(), table);
	EXPECT_NE(mesh->SurfaceTable(), nullptr);
	EXPECT_NE(mesh->UVToPCoordsStructs(), nullptr);
}

TEST_F(MeshOnDemand, SamplingSourcesAndMasks)
{
	PMeshNew	mesh = MakeMesh(Quad());
	EXPECT_EQ(mesh->SurfaceSamplingChannels(), 0x36u);		// position, normal, colour and texcoord
	SMeshDesc	d = Quad();
	d.m_Uvs.clear();
	PMeshNew	noUv = MakeMesh(d);
	// Without UVs the mask loses 0x10 and keeps its other bits.
	EXPECT_EQ(noUv->SurfaceSamplingChannels(), 0x26u);
	EXPECT_EQ(noUv->VolumeSamplingChannels(), 0x22u);
	// UV stream numbers 0 and 10 fill only slot 0; 3 without "UvStream3" leaves slot 3 as it was.
	for (u32 n : { 0u, 10u, 3u })
	{
		SMeshSamplingSource	src;
		CFloat2	marker;
		// Plants a known address in slot 3, so the check below can tell an untouched slot from one
		// that was overwritten or cleared.
		src.m_Texcoords[3] = SStridedView(&marker, 1, 8);
		SSamplerQuery	q(nullptr, 0);
		q.m_Kind = SampleChannel_Texcoord;
		q.m_FirstIndex = n;
		mesh->SetupSamplingSource(src, q, nullptr);
		EXPECT_TRUE(src.m_Texcoords[0].Present()) << n;
		EXPECT_EQ(src.m_Texcoords[3].m_Data, &marker) << n;
		EXPECT_EQ(src.m_IndexCount, 6u);
		EXPECT_EQ(src.m_VertexCount, 4u);
		EXPECT_FALSE(src.m_Positions.Present());
	}
	// Overrides replace the mesh's positions; velocities come only from them.
	CFloat3	other[4] = {};
	SMeshSamplingOverrides	o;
	o.m_Positions = SStridedView(other, 4, 12);
	SMeshSamplingSource	src;
	SSamplerQuery	q(nullptr, 0);
	mesh->SetupSamplingSource(src, q, &o);
	EXPECT_EQ(src.m_Positions.m_Data, other);
	q.m_Kind = SampleChannel_Velocity;
	// A fresh source keeps the views set by the earlier calls out of this check.
	SMeshSamplingSource	vel;
	mesh->SetupSamplingSource(vel, q, nullptr);
	EXPECT_FALSE(vel.m_Velocities.Present());
}

// Threads ensure and sample one fresh mesh at once (surface, UV, volume).
TEST_F(MeshOnDemand, ThreadsEnsureAndSampleOneMesh)
{
	PMeshNew	mesh = MakeMesh(Quad());
	const u32	tetra[4] = { 0, 1, 2, 3 };
	// Set before any thread starts. The four corners lie in one plane, so the tetrahedron has no
	// volume; the test checks that calls succeed, not where the samples fall.
	ASSERT_TRUE(mesh->SetTetrahedra(TMemoryView<const u32>(tetra, 4), TMemoryView<const CMeshNew::SWeightedVertex>()));
	std::atomic<u32>	failures{ 0 };
	auto	body = [&](u32 seed)
	{
		// The generator and the output buffer belong to one thread, which leaves the mesh and the
		// failure counter as the shared objects.
		SRandom	rng(seed);
		std::vector<CFloat3>	out(300);
		for (u32 i = 0; i < 20; ++i)
		{
			// Alternates between modes 1 and 2 from one pass to the next.
			SSamplerQuery	q(&rng.m_Context, 1 + (i & 1));
			q.SetPrimaryView1(SStridedView(out.data(), u32(out.size()), 12));
			if (!SurfaceSampler::SampleMesh(*mesh, q, nullptr) || !VolumeSampler::SampleMesh(*mesh, q, nullptr))
				failures.fetch_add(1);
			const CFloat2	uv(0.3f, 0.2f);
			SSurfacePCoords	pc;
			if (!SurfaceSampler::MeshUVToPCoords(*mesh, SStridedView(&pc, 1, 12), SStridedView(const_cast<CFloat2*>(&uv), 1, 8)))
				failures.fetch_add(1);
		}
	};
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
		threads.emplace_back(body, 10 + t);
	// The threads use the mesh and the counter by reference, so they must all finish before either
	// is read for the result or destroyed.
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(failures.load(), 0u);
}
