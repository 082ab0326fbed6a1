// The triangle distribution, the surface generators in both forms, channel
// sampling and vertex sampling.
#include "sampling_test_utils.h"

#include <cmath>

using namespace Flarewisp;
using namespace SamplingTest;

namespace
{
	class SurfaceSampling : public ::testing::Test
	{
	public:
		static void	SetUpTestSuite() { StartMeshModule(); }
		static void	TearDownTestSuite() { ForceGeneric(false); StopMeshModule(); }
		void	TearDown() override { ForceGeneric(false); }
	};

	// Three triangles of areas 0.5, 0 and 1.5 (twice: 1, 0, 3).
	SMeshDesc	WeightsOneZeroThree()
	{
		SMeshDesc	d;
		d.m_Positions = { CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 1, 0),
						  CFloat3(0, 0, 1), CFloat3(1, 0, 1), CFloat3(2, 0, 1),
						  CFloat3(0, 0, 2), CFloat3(3, 0, 2), CFloat3(0, 1, 2) };
		d.m_Indices = { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
		return d;
	}

	SMeshSamplingSource	SourceOf(const CMeshNew &mesh, u32 kind)
	{
		SMeshSamplingSource	s;
		SSamplerQuery	q(nullptr, 0);
		q.m_Kind = kind;
		mesh.SetupSamplingSource(s, q, nullptr);
		return s;
	}
}

TEST_F(SurfaceSampling, WeightKernelsGiveTwiceTheAreaInEveryVariant)
{
	// 16/32-bit indices, float3 or aligned float4 positions, with and without density.
	alignas(16) float	p4[4][4] = { { 0, 0, 0, 0 }, { 2, 0, 0, 0 }, { 0, 2, 0, 0 }, { 2, 2, 0, 0 } };
	float	p3[4][3] = { { 0, 0, 0 }, { 2, 0, 0 }, { 0, 2, 0 }, { 2, 2, 0 } };
	const u16	i16[6] = { 0, 1, 2, 1, 3, 2 };
	const u32	i32[6] = { 0, 1, 2, 1, 3, 2 };
	const float	density[4] = { 1.0f, 1.0f, 1.0f, -5.0f };	// triangle 1 sums to -3: weight 0
	for (u32 variant = 0; variant < 8; ++variant)
	{
		const bool	aligned = (variant & 2) != 0, wide = (variant & 4) != 0, noDensity = (variant & 1) != 0;
		const SStridedView	pos = aligned ? SStridedView(p4, 4, 16) : SStridedView(p3, 4, 12);
		const SStridedView	dens = noDensity ? SStridedView() : SStridedView(const_cast<float*>(density), 4, 4);
		CProbabilityFunction1D_O1	table;
		ASSERT_TRUE(SurfaceSampler::BuildTriangleDistribution(table, 1, wide ? 4 : 2, 6, wide ? static_cast<const void*>(i32) : i16, pos, dens)) << variant;
		ASSERT_EQ(table.Count(), 2u);
		// Each triangle has area 2: weight 4, so the total is twice the area (8), or 4 * 3 with the density.
		EXPECT_FLOAT_EQ(table.Total(), noDensity ? 8.0f : 12.0f) << variant;
	}
}

TEST_F(SurfaceSampling, DistributionTotalsAndFailures)
{
	const float	pts[3][3] = { { 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 } };
	const u32	tri[3] = { 0, 1, 2 };
	const u32	flat[3] = { 0, 0, 0 };
	CProbabilityFunction1D_O1	table;
	// A zero total (degenerate triangles) draws uniformly: every entry keeps itself.
	ASSERT_TRUE(SurfaceSampler::BuildTriangleDistribution(table, 1, 4, 3, flat, SStridedView(const_cast<float*>(&pts[0][0]), 3, 12), SStridedView()));
	ASSERT_EQ(table.Count(), 1u);
	EXPECT_EQ(table.Total(), 0.0f);
	EXPECT_EQ(table.Entries()[0].m_Alias, 0u);
	EXPECT_EQ(table.Entries()[0].m_Probability, 1.0f);
	// A non-finite total fails and keeps nothing.
	const float	bad[3][3] = { { 0, 0, 0 }, { INFINITY, 0, 0 }, { 0, 1, 0 } };
	EXPECT_FALSE(SurfaceSampler::BuildTriangleDistribution(table, 1, 4, 3, tri, SStridedView(const_cast<float*>(&bad[0][0]), 3, 12), SStridedView()));
	EXPECT_EQ(table.Count(), 0u);
}

TEST_F(SurfaceSampling, AdoptRefusesCorruptTables)
{
	PMeshNew	mesh = MakeMesh(WeightsOneZeroThree());
	CProbabilityFunction1D_O1	built;
	ASSERT_TRUE(mesh->BuildSurfaceSampler(kInvalidIndex, 0, built));
	ASSERT_EQ(built.Count(), 3u);
	CProbabilityFunction1D_O1	target;
	// Wrong count, non-finite total: refused, nothing moves.
	EXPECT_FALSE(SurfaceSampler::AdoptTriangleDistribution(target, built, false, built.Total(), 4));
	EXPECT_FALSE(SurfaceSampler::AdoptTriangleDistribution(target, built, false, NAN, 3));
	EXPECT_FALSE(VolumeSampler::AdoptTetraDistribution(target, built, false, built.Total(), 2));
	EXPECT_EQ(built.Count(), 3u);
	EXPECT_EQ(target.Count(), 0u);
	// An alias at or above the count, a non-finite probability: refused.
	for (u32 corruption = 0; corruption < 2; ++corruption)
	{
		CProbabilityFunction1D_O1	copy;
		ASSERT_TRUE(copy.CopyFrom(built));
		SAliasEntry	*e = const_cast<SAliasEntry*>(copy.Entries());
		if (corruption == 0)
			e[1].m_Alias = 3;
		else
			e[2].m_Probability = NAN;
		EXPECT_FALSE(SurfaceSampler::AdoptTriangleDistribution(target, copy, false, built.Total(), 3)) << corruption;
		EXPECT_EQ(target.Count(), 0u);
	}
	EXPECT_TRUE(SurfaceSampler::AdoptTriangleDistribution(target, built, false, 8.0f, 3));
	EXPECT_EQ(target.Count(), 3u);
	EXPECT_EQ(target.Total(), 8.0f);
}

TEST_F(SurfaceSampling, TriangleIdsToVertexIdsClampsToTheLastTriangle)
{
	const u16	idx[6] = { 5, 6, 7, 8, 9, 10 };
	SMeshSamplingSource	s;
	s.m_IndexSize = 2;
	s.m_IndexData = idx;
	s.m_IndexCount = 6;
	const u32	ids[3] = { 0, 1, 99 };
	u32	out[3][3];
	ASSERT_TRUE(SurfaceSampler::TriangleIDsToVertexIDs(s, SStridedView(out, 3, 12), SStridedView(const_cast<u32*>(ids), 3, 4)));
	EXPECT_EQ(out[1][0], 8u);
	EXPECT_EQ(out[2][0], 8u);
	EXPECT_EQ(out[2][2], 10u);
	s.m_PrimitiveMode = 0;		// strip: triangle t starts at t
	ASSERT_TRUE(SurfaceSampler::TriangleIDsToVertexIDs(s, SStridedView(out, 3, 12), SStridedView(const_cast<u32*>(ids), 3, 4)));
	EXPECT_EQ(out[1][0], 6u);
	EXPECT_EQ(out[2][0], 8u);
	s.m_IndexCount = 2;
	EXPECT_FALSE(SurfaceSampler::TriangleIDsToVertexIDs(s, SStridedView(out, 3, 12), SStridedView(const_cast<u32*>(ids), 3, 4)));
}

// Both forms: picks, offsets and weights of known random floats, and in-place conversion.
TEST_F(SurfaceSampling, GeneratorsTurnRandomFloatsIntoCoordinates)
{
	std::vector<SurfaceSampler::FGenerator>	uniform = { SurfaceSampler::GenericUniform() };
	if (SurfaceSampler::AVX2Uniform() != nullptr)
		uniform.push_back(SurfaceSampler::AVX2Uniform());
	for (SurfaceSampler::FGenerator gen : uniform)
	{
		SurfaceSampler::SContext	ctx;
		ctx.m_IndexMask = 0xFFFFFFFFu;
		ctx.m_TriangleCount = 2;		// a list of 6 indices
		alignas(32) float	r[64 * 3];
		for (u32 i = 0; i < 64 * 3; ++i)
			r[i] = float((i * 37) % 100) / 100.0f;
		// Sample 0's r1 is r[4] in a 4-sample pool, r[8] in an 8-sample one.
		r[4] = 0.0f;
		r[8] = 0.0f;
		alignas(32) SSurfacePCoords	separate[64];
		gen(ctx, r, separate, 64);
		for (const SSurfacePCoords &pc : separate)
		{
			EXPECT_TRUE(pc.m_IndexOffset == 0 || pc.m_IndexOffset == 3);
			EXPECT_GE(pc.m_W0, 0.0f);
			EXPECT_GE(pc.m_W1, 0.0f);
			EXPECT_LE(pc.m_W0 + pc.m_W1, 1.0f);
		}
		EXPECT_EQ(separate[0].m_W0, 1.0f);	// r1 = 0: the first corner
		EXPECT_EQ(separate[0].m_W1, 0.0f);
		// In place gives the same records.
		gen(ctx, r, reinterpret_cast<SSurfacePCoords*>(r), 64);
		EXPECT_EQ(memcmp(r, separate, sizeof(separate)), 0);

		// A strip of 6 indices: four triangles, offsets 0 to 3.
		ctx.m_IndexMask = 0;
		ctx.m_TriangleCount = 4;
		for (u32 i = 0; i < 64 * 3; ++i)
			r[i] = float((i * 53) % 97) / 97.0f;
		gen(ctx, r, separate, 64);
		bool	seen[4] = {};
		for (const SSurfacePCoords &pc : separate)
		{
			ASSERT_LT(pc.m_IndexOffset, 4u);
			seen[pc.m_IndexOffset] = true;
		}
		EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
	}
}

// Chi-square with 1 or 2 degrees of freedom: 13.8 is the 0.1% tail.
TEST_F(SurfaceSampling, WeightedDrawsFollowTheAreasInBothForms)
{
	PMeshNew	mesh = MakeMesh(WeightsOneZeroThree());
	for (u32 form = 0; form < 2; ++form)
	{
		if (form == 1 && !HasAVX2())
			break;
		ForceGeneric(form == 0);
		ASSERT_STREQ(SurfaceSampler::DispatchName(), form == 0 ? "Generic SIMD" : "AVX2");
		for (u32 mode = 0; mode < 3; ++mode)
		{
			SRandom	rng(77 + mode);
			std::vector<SSurfacePCoords>	out(30000);
			SSamplerQuery	q(&rng.m_Context, mode);
			q.SetPrimaryView0(SStridedView(out.data(), u32(out.size()), 12));
			ASSERT_TRUE(SurfaceSampler::SampleMesh(*mesh, q, nullptr));
			std::vector<u32>	counts(3, 0);
			for (const SSurfacePCoords &pc : out)
			{
				ASSERT_EQ(pc.m_IndexOffset % 3, 0u);
				++counts[pc.m_IndexOffset / 3];
			}
			if (mode == 0)	// by number
				EXPECT_LT(ChiSquare(counts, { 1, 1, 1 }), 13.8) << form;
			else
			{
				EXPECT_EQ(counts[1], 0u);
				EXPECT_LT(ChiSquare(counts, { 1, 0, 3 }), 10.8) << form << " " << mode;
			}
		}
	}
}

TEST_F(SurfaceSampling, PositionsInterpolateAndStayOnTheTriangle)
{
	SMeshDesc	d;
	d.m_Positions = { CFloat3(0, 0, 0), CFloat3(1, 0, 0), CFloat3(0, 3, 0), CFloat3(1, 3, 0) };
	d.m_Indices = { 0, 1, 2, 1, 3, 2 };		// a 1 x 3 rectangle: areas 1:1
	PMeshNew	mesh = MakeMesh(d);
	SRandom	rng;
	std::vector<CFloat3>	pos(2000, CFloat3(-1.0f));
	SSamplerQuery	q(&rng.m_Context, 1);
	q.SetPrimaryView1(SStridedView(pos.data(), u32(pos.size()), 12));
	ASSERT_TRUE(SurfaceSampler::SampleMesh(*mesh, q, nullptr));
	for (const CFloat3 &p : pos)
	{
		EXPECT_GE(p.x(), -1e-6f);
		EXPECT_LE(p.x(), 1.0f + 1e-6f);
		EXPECT_GE(p.y(), -1e-6f);
		EXPECT_LE(p.y(), 3.0f + 1e-5f);
		EXPECT_EQ(p.z(), 0.0f);
	}
	// Given coordinates: the kernel formula, and the offset past the end reads the last triangle.
	const SSurfacePCoords	given[2] = { { 0, 0.25f, 0.5f }, { 300, 1.0f, 0.0f } };
	CFloat3	two[2];
	SSamplerQuery	g(&rng.m_Context, 1);
	g.SetPrimaryView1(SStridedView(two, 2, 12));
	g.m_SecondaryView = SStridedView(const_cast<SSurfacePCoords*>(given), 2, 12);
	ASSERT_TRUE(SurfaceSampler::SampleMesh(*mesh, g, nullptr));
	EXPECT_FLOAT_EQ(two[0].x(), 0.5f);
	EXPECT_FLOAT_EQ(two[0].y(), 0.75f);
	EXPECT_FLOAT_EQ(two[1].x(), 1.0f);		// vertex 1, first corner of triangle 1
}

TEST_F(SurfaceSampling, GivenCoordinatesRules)
{
	PMeshNew	mesh = MakeMesh(WeightsOneZeroThree());
	SRandom	rng;
	alignas(16) float	given[5][4] = {};
	std::vector<CFloat3>	out(8, CFloat3(99.0f));
	// Stride 16 with 5 records: ignored, the query count is drawn (8 here).
	SSamplerQuery	q(&rng.m_Context, 0);
	q.SetPrimaryView1(SStridedView(out.data(), 8, 12));
	q.m_SecondaryView = SStridedView(given, 5, 16);
	ASSERT_TRUE(SurfaceSampler::SampleMesh(*mesh, q, nullptr));
	for (const CFloat3 &p : out)
		EXPECT_NE(p.x(), 99.0f);
	// One record, any stride: exactly one output element.
	std::fill(out.begin(), out.end(), CFloat3(99.0f));
	given[0][1] = 1.0f;		// w0 = 1: vertex 0 of triangle 0
	q.m_SecondaryView = SStridedView(given, 1, 16);
	ASSERT_TRUE(SurfaceSampler::SampleMesh(*mesh, q, nullptr));
	EXPECT_EQ(out[0].x(), 0.0f);
	EXPECT_EQ(out[1].x(), 99.0f);
}

TEST_F(SurfaceSampling, MissingChannelsAndSetSlots)
{
	SMeshDesc	d = WeightsOneZeroThree();
	d.m_Uvs.assign(9, CFloat2(0.5f, 0.25f));
	PMeshNew	mesh = MakeMesh(d);
	SRandom	rng;
	// Texcoords: UV index 12 or none reads slot 0.
	for (u32 index : { 12u, kInvalidIndex, 0u })
	{
		std::vector<CFloat2>	uv(4, CFloat2(9.0f));
		SSamplerQuery	q(&rng.m_Context, 0);
		q.SetPrimaryView4(SStridedView(uv.data(), 4, 8));
		q.m_FirstIndex = index;
		ASSERT_TRUE(SurfaceSampler::SampleMesh(*mesh, q, nullptr));
		for (const CFloat2 &v : uv)
		{
			EXPECT_FLOAT_EQ(v.x(), 0.5f) << index;
			EXPECT_FLOAT_EQ(v.y(), 0.25f);
		}
	}
	// No tangents: 16 zero bytes per element, true for the surface, false for vertices.
	float	tangents[3][4];
	memset(tangents, 0xFF, sizeof(tangents));
	SSamplerQuery	t(&rng.m_Context, 0);
	t.SetPrimaryView3(SStridedView(tangents, 3, 16));
	ASSERT_TRUE(SurfaceSampler::SampleMesh(*mesh, t, nullptr));
	for (auto &row : tangents)
		for (float f : row)
			EXPECT_EQ(f, 0.0f);
	SMeshSamplingSource	src = SourceOf(*mesh, 3);
	memset(tangents, 0xFF, sizeof(tangents));
	EXPECT_FALSE(SurfaceSampler::SampleVertex(src, t));
	EXPECT_EQ(tangents[2][3], 0.0f);
	// Zero samples: true and nothing written.
	SSamplerQuery	none(&rng.m_Context, 0);
	none.SetPrimaryView1(SStridedView(tangents, 0, 12));
	EXPECT_TRUE(SurfaceSampler::SampleMesh(*mesh, none, nullptr));
	// No triangles: false.
	SMeshSamplingSource	empty;
	EXPECT_FALSE(SurfaceSampler::Sample(empty, nullptr, t));
}

TEST_F(SurfaceSampling, VertexSampling)
{
	PMeshNew	mesh = MakeMesh(WeightsOneZeroThree());
	SRandom	rng;
	// A mesh without normals: (0, 1, 0) for every sample.
	std::vector<CFloat3>	n(10, CFloat3(5.0f));
	SSamplerQuery	q(&rng.m_Context, 0);
	q.SetPrimaryView2(SStridedView(n.data(), 10, 12));
	ASSERT_TRUE(SurfaceSampler::SampleMeshVertex(*mesh, q, nullptr));
	for (const CFloat3 &v : n)
	{
		EXPECT_EQ(v.x(), 0.0f);
		EXPECT_EQ(v.y(), 1.0f);
		EXPECT_EQ(v.z(), 0.0f);
	}
	// Given ids, clamped: V + 10 reads vertex V - 1; never past the ids given.
	const u32	ids[2] = { 1, 19 };
	std::vector<CFloat3>	p(4, CFloat3(-7.0f));
	SSamplerQuery	g(&rng.m_Context, 0);
	g.SetPrimaryView1(SStridedView(p.data(), 4, 12));
	g.m_SecondaryView = SStridedView(const_cast<u32*>(ids), 2, 4);
	ASSERT_TRUE(SurfaceSampler::SampleMeshVertex(*mesh, g, nullptr));
	EXPECT_EQ(p[0].x(), 1.0f);
	EXPECT_EQ(p[1].y(), 1.0f);		// vertex 8 = (0, 1, 2)
	EXPECT_EQ(p[1].z(), 2.0f);
	EXPECT_EQ(p[2].x(), -7.0f);
	// Random vertex ids, packed and strided.
	std::vector<u32>	packed(300, ~0u);
	SSamplerQuery	r(&rng.m_Context, 0);
	r.SetPrimaryView0(SStridedView(packed.data(), 300, 4));
	ASSERT_TRUE(SurfaceSampler::SampleMeshVertex(*mesh, r, nullptr));
	std::vector<u32>	strided(2 * 300, 0xABCDu);
	r.SetPrimaryView0(SStridedView(strided.data(), 300, 8));
	ASSERT_TRUE(SurfaceSampler::SampleMeshVertex(*mesh, r, nullptr));
	for (u32 i = 0; i < 300; ++i)
	{
		EXPECT_LT(packed[i], 9u);
		EXPECT_LT(strided[2 * i], 9u);
		EXPECT_EQ(strided[2 * i + 1], 0xABCDu);
	}
}

// 600 samples are drawn as 256, 256 and 88, with element indices 0 to 599:
// the lanes of a 600-lane context advance exactly as one fill of 600 would.
TEST_F(SurfaceSampling, BatchesWalkTheRandomLanesInOrder)
{
	PMeshNew	mesh = MakeMesh(WeightsOneZeroThree());
	std::vector<u32>	lanes(700), reference(700);
	for (u32 i = 0; i < 700; ++i)
		lanes[i] = reference[i] = 0x9E3779B9u * (i + 1);
	CParticleRandomContext	ctx(nullptr, lanes.data(), 700);
	CParticleRandomContext	ref(nullptr, reference.data(), 700);
	std::vector<SSurfacePCoords>	out(600);
	SSamplerQuery	q(&ctx, 1);
	q.SetPrimaryView0(SStridedView(out.data(), 600, 12));
	ASSERT_TRUE(SurfaceSampler::SampleMesh(*mesh, q, nullptr));
	std::vector<float>	sink(4 * 600);
	ref.FillRandomFloat(4, TMemoryView<float>(sink.data(), u32(sink.size())), 0, 600);
	EXPECT_EQ(lanes, reference);
	EXPECT_EQ(lanes[600], 0x9E3779B9u * 601);		// untouched beyond the query
}

TEST_F(SurfaceSampling, DispatchLogsItsChoice)
{
	QwTest::CScopedCapture	capture;
	ForceGeneric(true);
	ForceGeneric(false);
	bool	generic = false;
	for (const auto &m : capture->Messages())
	{
		if (m.m_Text == "CPU Dispatch mapped implementation of Mesh sampler to 'Generic SIMD'")
		{
			generic = true;
			EXPECT_EQ(m.m_Level, LogLevel_Info);
			EXPECT_EQ(m.m_ClassName, "Revududuzu|Mesh");
		}
	}
	EXPECT_TRUE(generic);
	EXPECT_STREQ(SurfaceSampler::DispatchName(), HasAVX2() ? "AVX2" : "Generic SIMD");
}

TEST_F(SurfaceSampling, StoppedModuleSamplesNothing)
{
	PMeshNew	mesh = MakeMesh(WeightsOneZeroThree());
	SRandom	rng;
	std::vector<CFloat3>	out(4);
	SSamplerQuery	q(&rng.m_Context, 0);
	q.SetPrimaryView1(SStridedView(out.data(), 4, 12));
	StopMeshModule();
	EXPECT_FALSE(SurfaceSampler::SampleMesh(*mesh, q, nullptr));
	EXPECT_EQ(SurfaceSampler::DispatchName(), nullptr);
	StartMeshModule();
	EXPECT_TRUE(SurfaceSampler::SampleMesh(*mesh, q, nullptr));
}
