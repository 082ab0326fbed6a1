// The mesh's kd-tree, projection and traces on demand, and threads that
// ensure, sample and trace one mesh at once.
#include "sampling_test_utils.h"
#include "ge_mesh_kdtree.h"
#include "ge_mesh_projection.h"
#include "ge_ray_packet.h"

#include <atomic>
#include <thread>

using namespace Flarewisp;
using namespace SamplingTest;

namespace
{
	class MeshOnDemandKdTree : public ::testing::Test
	{
	public:
		static void	SetUpTestSuite()
		{
			StartMeshModule();
			ASSERT_TRUE(Revududuzu::MeshKdTreeModule().Startup(CQWRevududuzuBase::Config()));
		}
		static void	TearDownTestSuite()
		{
			Revududuzu::MeshKdTreeModule().Shutdown();
			StopMeshModule();
		}
	};

	// A unit square in z = 0 facing +z, split into a 4 x 4 grid.
	PMeshNew	Square()
	{
		SMeshDesc	d;
		for (u32 y = 0; y <= 4; ++y)
			for (u32 x = 0; x <= 4; ++x)
			{
				d.m_Positions.push_back(CFloat3(x / 4.0f, y / 4.0f, 0.0f));
				d.m_Uvs.push_back(CFloat2(x / 4.0f, y / 4.0f));
			}
		for (u32 y = 0; y < 4; ++y)
			for (u32 x = 0; x < 4; ++x)
			{
				const u32	a = y * 5 + x, b = a + 1, c = a + 5, e = c + 1;
				d.m_Indices.insert(d.m_Indices.end(), { a, b, c, b, e, c });
			}
		return MakeMesh(d);
	}

	// Rays straight down onto the square from z = 1; true when every one hit at distance 1.
	bool	TraceDown(CMeshNew &mesh, u32 options)
	{
		alignas(16) CFloat4	origins[4] = { CFloat4(0.1f, 0.1f, 1, 0), CFloat4(0.6f, 0.3f, 1, 0), CFloat4(0.9f, 0.9f, 1, 0), CFloat4(0.45f, 0.7f, 1, 0) };
		alignas(16) CFloat4	dirs[4];
		for (CFloat4 &d : dirs)
			d = CFloat4(0, 0, -1, 2);
		alignas(16) float	dist[4] = { 2, 2, 2, 2 };
		SSweptPointsBounds	packet;
		packet.Build(TMemoryView<const CFloat4>(origins, 4), TMemoryView<const CFloat4>(dirs, 4), TMemoryView<const u32>());
		SSweptPointsResults	results;
		results.m_Count = 4;
		results.m_Distances = dist;
		if (!mesh.Trace(options, packet, results, 0, 0))
			return false;
		for (float d : dist)
			if (d < 0.999f || d > 1.001f)
				return false;
		return true;
	}
}

TEST_F(MeshOnDemandKdTree, TraceBuildsTheTreeOnce)
{
	PMeshNew	mesh = Square();
	ASSERT_EQ(mesh->KdTree(), nullptr);
	// Culled traces see the front face (the rays come from +z, the winding faces +z).
	const bool	frontHit = TraceDown(*mesh, 0);
	const CMeshKdTree	*tree = mesh->KdTree();
	ASSERT_NE(tree, nullptr);
	EXPECT_TRUE(frontHit || TraceDown(*mesh, 4));		// one of the windings, whichever faces the rays
	EXPECT_TRUE(TraceDown(*mesh, 4));					// two-sided always hits
	EXPECT_EQ(mesh->KdTree(), tree);

	// Two threads trace a fresh mesh: one tree, both traces hit.
	for (u32 round = 0; round < 4; ++round)
	{
		PMeshNew	fresh = Square();
		std::atomic<u32>	go{ 0 };
		bool	ok[2] = {};
		const void	*seen[2] = {};
		auto	body = [&](u32 i)
		{
			go.fetch_add(1);
			while (go.load() < 2) {}
			ok[i] = TraceDown(*fresh, 4);
			seen[i] = fresh->KdTree();
		};
		std::thread	a(body, 0), b(body, 1);
		a.join();
		b.join();
		EXPECT_TRUE(ok[0] && ok[1]);
		EXPECT_EQ(seen[0], seen[1]);
	}
}

TEST_F(MeshOnDemandKdTree, InvalidTreesAreRebuiltAndUnknownSummariesRecomputed)
{
	PMeshNew	mesh = Square();
	CMeshKdTree	*empty = Mem::New<CMeshKdTree>();
	mesh->SetKdTree(empty);
	EXPECT_FALSE(mesh->KdTree()->Valid());
	mesh->SetSurfaceAndVolume(-1.0f, -1.0f);
	mesh->SetupRuntimeStructs(true, true);
	ASSERT_NE(mesh->KdTree(), nullptr);
	EXPECT_NE(mesh->KdTree(), empty);
	EXPECT_TRUE(mesh->KdTree()->Valid());
	EXPECT_NEAR(mesh->SurfaceArea(), 1.0f, 1e-5f);
	EXPECT_NE(mesh->SurfaceTable(), nullptr);
	EXPECT_NE(mesh->UVToPCoordsStructs(), nullptr);
	// A valid tree is kept; a forced build replaces it.
	const CMeshKdTree	*tree = mesh->KdTree();
	mesh->SetupRuntimeStructs(false, true);
	EXPECT_EQ(mesh->KdTree(), tree);
	EXPECT_TRUE(mesh->BuildKdTree(SKdTreeBuildConfig(), true));
	EXPECT_NE(mesh->KdTree(), tree);
	EXPECT_TRUE(TraceDown(*mesh, 4));
}

TEST_F(MeshOnDemandKdTree, ProjectionIsBuiltOnce)
{
	PMeshNew	mesh = Square();
	ASSERT_TRUE(mesh->BuildKdTree(SKdTreeBuildConfig(), false));
	const CMeshProjection	*p = mesh->SetupProjectionAccel();
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(mesh->SetupProjectionAccel(), p);
	// No triangles: null on every call, one structure kept.
	SMeshDesc	d;
	d.m_Positions = { CFloat3(0, 0, 0), CFloat3(1, 0, 0) };
	PMeshNew	bare = MakeMesh(d);
	EXPECT_EQ(bare->SetupProjectionAccel(), nullptr);
	const CMeshProjection	*kept = bare->Projection();
	EXPECT_NE(kept, nullptr);
	EXPECT_EQ(bare->SetupProjectionAccel(), nullptr);
	EXPECT_EQ(bare->Projection(), kept);
	// No tree can be built for it: traces fail.
	EXPECT_FALSE(TraceDown(*bare, 4));
}

// Threads ensure, sample and trace one fresh mesh at once.
TEST_F(MeshOnDemandKdTree, ThreadsSampleAndTraceOneMesh)
{
	PMeshNew	mesh = Square();
	std::atomic<u32>	failures{ 0 };
	auto	body = [&](u32 seed)
	{
		SRandom	rng(seed);
		std::vector<CFloat3>	out(256);
		for (u32 i = 0; i < 10; ++i)
		{
			SSamplerQuery	q(&rng.m_Context, 1);
			q.SetPrimaryView1(SStridedView(out.data(), u32(out.size()), 12));
			if (!SurfaceSampler::SampleMesh(*mesh, q, nullptr) || !TraceDown(*mesh, 4))
				failures.fetch_add(1);
		}
	};
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < 4; ++t)
		threads.emplace_back(body, 20 + t);
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(failures.load(), 0u);
}
