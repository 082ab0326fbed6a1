// Volume sampling: the cube folding, the packed weights, the kernel slots,
// clamps, extra vertices and the tetrahedron distribution.
#include "sampling_test_utils.h"

#include <cmath>

using namespace Flarewisp;
using namespace SamplingTest;

namespace
{
	class VolumeSampling : public ::testing::Test
	{
	public:
		static void	SetUpTestSuite() { StartMeshModule(); }
		static void	TearDownTestSuite() { StopMeshModule(); }
	};

	// Two tetrahedra sharing a face: volumes 1/6 and 3/6 (the second 3 times as tall).
	PMeshNew	TwoTetras(std::vector<CMeshNew::SWeightedVertex> weighted = {}, std::vector<u32> extra = {})
	{
		SMeshDesc	d;
		d.m_Positions = { CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0), CFloat3(0, 0, 1), CFloat3(0, 0, -3) };
		d.m_Colors = { CFloat4(1, 0, 0, 1), CFloat4(0, 1, 0, 1), CFloat4(0, 0, 1, 1), CFloat4(1, 1, 1, 1), CFloat4(0, 0, 0, 0) };
		d.m_Indices = { 0, 1, 2 };
		PMeshNew	mesh = MakeMesh(d);
		std::vector<u32>	tetras = { 0, 1, 2, 3, 0, 2, 1, 4 };
		tetras.insert(tetras.end(), extra.begin(), extra.end());
		EXPECT_TRUE(mesh->SetTetrahedra(TMemoryView<const u32>(tetras.data(), u32(tetras.size())),
										TMemoryView<const CMeshNew::SWeightedVertex>(weighted.data(), u32(weighted.size()))));
		return mesh;
	}
}

TEST_F(VolumeSampling, FoldingAndPackedWeights)
{
	struct SCase { float s, t, u; float w[4]; };
	const SCase	cases[] = {
		{ 0.7f, 0.6f, 0.2f, { 0.3f, 0.4f, 0.2f, 0.1f } },
		{ 0.2f, 0.3f, 0.9f, { 0.2f, 0.1f, 0.5f, 0.2f } },
		{ 0.5f, 0.2f, 0.6f, { 0.2f, 0.2f, 0.3f, 0.3f } },
	};
	for (const SCase &c : cases)
	{
		float	s = c.s, t = c.t, u = c.u;
		VolumeSampler::Fold(s, t, u);
		u32	rec[3] = { 0, 0, 0 };
		VolumeSampler::EncodeWeights(s, t, u, rec + 1);
		float	w[4];
		VolumeSampler::DecodeWeights(rec, w[0], w[1], w[2], w[3]);
		for (u32 k = 0; k < 4; ++k)
			EXPECT_NEAR(w[k], c.w[k], 1e-4f) << c.s << " " << k;
	}
	float	s = 0.7f, t = 0.6f, u = 0.2f;
	VolumeSampler::Fold(s, t, u);
	u32	rec[3] = { 0, 0, 0 };
	VolumeSampler::EncodeWeights(s, t, u, rec + 1);
	EXPECT_EQ(rec[1] & 0xFFFFu, 19660u);
	EXPECT_EQ(rec[1] >> 16, 26214u);
	float	w0, w1, w2, w3;
	VolumeSampler::DecodeWeights(rec, w0, w1, w2, w3);
	EXPECT_NE(w1, 26214.0f / 65536.0f);		// carries the low field's correction
	EXPECT_NEAR(w1, 26214.0f / 65536.0f, 1.0f / 65536.0f);
}

TEST_F(VolumeSampling, ChannelsSlotsAndClamps)
{
	PMeshNew	mesh = TwoTetras();
	SRandom	rng;
	// Records: tetrahedron 0 at its corner 1 (w1 = 1), and a record past the last tetrahedron.
	u32	recs[2][3] = { { 0, 0, 0 }, { 400, 0, 0 } };
	VolumeSampler::EncodeWeights(0.0f, 0.99998f, 0.0f, recs[0] + 1);
	VolumeSampler::EncodeWeights(0.0f, 0.0f, 0.0f, recs[1] + 1);		// w3 = 1: corner 3 of the last tetrahedron
	float	col[2][4];
	SSamplerQuery	q(&rng.m_Context, 0);
	q.SetPrimaryView5(SStridedView(col, 2, 16));
	q.m_SecondaryView = SStridedView(recs, 2, 12);
	q.m_SecondIndex = 3;	// colour reads set 0 whatever the query names
	ASSERT_TRUE(VolumeSampler::SampleMesh(*mesh, q, nullptr));
	EXPECT_NEAR(col[0][1], 1.0f, 1e-3f);	// vertex 1 is green
	EXPECT_NEAR(col[1][3], 0.0f, 1e-6f);	// vertex 4 is (0, 0, 0, 0)
	CFloat3	pos[2];
	SSamplerQuery	p(&rng.m_Context, 0);
	p.SetPrimaryView1(SStridedView(pos, 2, 12));
	p.m_SecondaryView = SStridedView(recs, 2, 12);
	ASSERT_TRUE(VolumeSampler::SampleMesh(*mesh, p, nullptr));
	EXPECT_NEAR(pos[1].z(), -3.0f, 1e-6f);
	// Tangents and texcoords zero-fill and succeed; so do normals of a mesh without them.
	for (u32 kind : { 2u, 3u, 4u })
	{
		float	out[2][4];
		memset(out, 0xFF, sizeof(out));
		SSamplerQuery	z(&rng.m_Context, 0);
		z.SetIndexedView(SStridedView(out, 2, 16), kind);
		EXPECT_TRUE(VolumeSampler::SampleMesh(*mesh, z, nullptr)) << kind;
		EXPECT_EQ(out[1][0], 0.0f) << kind;
	}
	// 0 samples: true. Ids clamp to the last tetrahedron.
	SSamplerQuery	none(&rng.m_Context, 0);
	none.SetPrimaryView1(SStridedView(pos, 0, 12));
	EXPECT_TRUE(VolumeSampler::SampleMesh(*mesh, none, nullptr));
	const u32	ids[2] = { 0, 50 };
	u32	verts[2][4];
	ASSERT_TRUE(VolumeSampler::MeshTetraIDsToVertexIDs(*mesh, SStridedView(verts, 2, 16), SStridedView(const_cast<u32*>(ids), 2, 4)));
	EXPECT_EQ(verts[1][3], 4u);
	// Without tetrahedra: false, output zeroed.
	SMeshDesc	d;
	d.m_Positions = { CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0) };
	d.m_Indices = { 0, 1, 2 };
	PMeshNew	flat = MakeMesh(d);
	pos[0] = CFloat3(5.0f);
	EXPECT_FALSE(VolumeSampler::SampleMesh(*flat, p, nullptr));
	EXPECT_EQ(pos[0].x(), 0.0f);
}

TEST_F(VolumeSampling, ExtraVerticesAndTheirLimits)
{
	// Weighted vertex 0 = midpoint of 1 and 2; weighted vertex 1 names weighted vertex 0 (index 5).
	std::vector<CMeshNew::SWeightedVertex>	wv = { { { 1, 2, 0 }, { 0.5f, 0.5f, 0.0f } }, { { 5, 3, 0 }, { 0.5f, 0.5f, 0.0f } } };
	// A third tetrahedron made of extra vertices, and a fourth naming one past them.
	PMeshNew	mesh = TwoTetras(wv, { 5, 6, 5, 6, 0, 0, 0, 7 });
	ASSERT_TRUE(mesh->EnsureVolumeSamplingStructs(false));
	ASSERT_EQ(mesh->WeightedPositions().Count(), 2u);
	const CFloat3	w1 = mesh->WeightedPositions()[1];
	EXPECT_FLOAT_EQ(w1.x(), 0.25f);		// (0.5, 0.5, 0) / 2 + (0, 0, 1) / 2
	EXPECT_FLOAT_EQ(w1.z(), 0.5f);
	SRandom	rng;
	u32	recs[2][3] = { { 8, 0, 0 }, { 12, 0, 0 } };
	VolumeSampler::EncodeWeights(0.0f, 0.0f, 0.0f, recs[0] + 1);	// corner 3 = extra vertex 1
	VolumeSampler::EncodeWeights(0.0f, 0.0f, 0.0f, recs[1] + 1);	// corner 3 = extra vertex 2: none
	CFloat3	pos[2];
	SSamplerQuery	q(&rng.m_Context, 0);
	q.SetPrimaryView1(SStridedView(pos, 2, 12));
	q.m_SecondaryView = SStridedView(recs, 2, 12);
	ASSERT_TRUE(VolumeSampler::SampleMesh(*mesh, q, nullptr));
	EXPECT_FLOAT_EQ(pos[0].z(), 0.5f);
	EXPECT_EQ(pos[1].x(), 0.0f);
	EXPECT_EQ(pos[1].z(), 0.0f);
	// Velocities: no extra stream, corners read zero (the base view is an override).
	CFloat3	vel[5] = { CFloat3(1.0f), CFloat3(1.0f), CFloat3(1.0f), CFloat3(1.0f), CFloat3(1.0f) };
	SMeshSamplingOverrides	o;
	o.m_Velocities = SStridedView(vel, 5, 12);
	CFloat3	v[2];
	SSamplerQuery	vq(&rng.m_Context, 0);
	vq.SetPrimaryView6(SStridedView(v, 2, 12));
	vq.m_SecondaryView = SStridedView(recs, 2, 12);
	ASSERT_TRUE(VolumeSampler::SampleMesh(*mesh, vq, &o));
	EXPECT_EQ(v[0].x(), 0.0f);
}

TEST_F(VolumeSampling, DrawsFollowTheVolumes)
{
	PMeshNew	mesh = TwoTetras();
	for (u32 mode = 0; mode < 2; ++mode)
	{
		SRandom	rng(5 + mode);
		alignas(16) static u32	recs[20000][3];
		SSamplerQuery	q(&rng.m_Context, mode);
		q.SetPrimaryView0(SStridedView(recs, 20000, 12));
		ASSERT_TRUE(VolumeSampler::SampleMesh(*mesh, q, nullptr));
		std::vector<u32>	counts(2, 0);
		for (auto &r : recs)
		{
			ASSERT_LT(r[0], 8u);
			++counts[r[0] / 4];
			float	w0, w1, w2, w3;
			VolumeSampler::DecodeWeights(r, w0, w1, w2, w3);
			ASSERT_GE(w3, -1e-4f);
		}
		EXPECT_LT(ChiSquare(counts, mode == 0 ? std::vector<double>{ 1, 1 } : std::vector<double>{ 1, 3 }), 10.8) << mode;
	}
	// Density weights are |det| x max(0, sum): a negative sum weighs nothing, orientation does not matter.
	const float	pts[5][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 }, { 0, 0, -3 } };
	const float	dens[5] = { 1, 1, 1, 1, -10 };
	const u32	tetras[8] = { 0, 1, 2, 3, 0, 2, 1, 4 };
	CProbabilityFunction1D_O1	table;
	ASSERT_TRUE(VolumeSampler::BuildTetraDistribution(table, 4, SStridedView(const_cast<float*>(&pts[0][0]), 5, 12), SStridedView(const_cast<float*>(dens), 5, 4),
													 nullptr, 0, nullptr, tetras, 8));
	EXPECT_FLOAT_EQ(table.Total(), 4.0f);		// 1 x 4 + 3 x max(0, -7)
}

TEST_F(VolumeSampling, ClearedDispatchFails)
{
	PMeshNew	mesh = TwoTetras();
	SRandom	rng;
	CFloat3	pos[4];
	SSamplerQuery	q(&rng.m_Context, 1);
	q.SetPrimaryView1(SStridedView(pos, 4, 12));
	VolumeSampler::ClearDispatch();
	EXPECT_FALSE(VolumeSampler::SampleMesh(*mesh, q, nullptr));
	VolumeSampler::SetupDispatch();
	EXPECT_TRUE(VolumeSampler::SampleMesh(*mesh, q, nullptr));
}
