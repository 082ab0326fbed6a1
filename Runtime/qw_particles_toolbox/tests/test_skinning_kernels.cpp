// The skinning drivers' arithmetic: influence counts, spans, fixed strides,
// the tangent handedness, bounds and the per-thread statistics.
#include "skinning_test_utils.h"

#include "kr_threads.h"

using namespace Flarewisp;
using namespace SkinTest;

namespace
{
	// Checks the numbers the skinning drivers produce, mostly with palettes of pure translations
	// so that each output component tells which bone contributed and by how much. Skin goes
	// through the synchronous start, which takes in the request checks and the choice of driver;
	// Drive calls one driver directly on a chosen vertex range and returns the bounds it wrote.
	// The tests cover the blend for each influence layout, the untouched vertices outside a range,
	// renormalisation and the per-thread counters. Those counters accumulate, so they are compared
	// with a copy taken before the call.
	class SkinningKernels : public CToolboxTest
	{
	protected:
		// Skins every vertex of the streams synchronously; outputs of positions
		// (and normals, tangents when given) written over the given arrays.
		void	Skin(const CBaseSkinningStreams &streams, const std::vector<CFloat4x4> &palette, const SVertices &in, SVertices &out, u32 flags = SkinnerFlag_UseInfluenceSpans)
		{
			SSkinnerInput	request;
			request.m_SkinningStreams = &streams;
			request.m_InPositions = in.In3();
			request.m_OutPositions = out.Out();
			request.m_Flags = flags;
			Threads::PAbstractPool	pool;
			CSkeletalSkinnerSimple	skinner;
			skinner.AsyncSkinStart(TMemoryView<const CFloat4x4>(palette.data(), u32(palette.size())), request, pool, true);
		}

		// Runs a driver directly over [start, start + count).
		static CAABB	Drive(SkinningFunc driver, SSkinnerInput input, const std::vector<CFloat4x4> &palette, u32 start, u32 count)
		{
			// The driver writes the box through these pointers. They start uninitialised, so the
			// returned box means something only if the range had vertices to skin.
			alignas(16) CFloat4	lo, hi;
			// The input is a copy, so a caller can reuse its own for several ranges and outputs.
			input.m_SkinMatrices = palette.data();
			input.m_VertexStart = start;
			input.m_VertexCount = count;
			input.m_BoundsMin = &lo;
			input.m_BoundsMax = &hi;
			driver(input);
			return CAABB(lo.xyzRef(), hi.xyzRef());
		}
	};

	// Bone 0 shows up only in x and bone 1 only in y, so the weights can be read straight off the
	// result.
	const std::vector<CFloat4x4>	kTwoBones = { Translation(10, 0, 0), Translation(0, 100, 0) };
}

TEST_F(SkinningKernels, InfluenceCountsBlendTheMatricesAsStored)
{
	SVertices	in(1, CFloat4(1, 2, 3, 0)), out(1);
	// One influence: the bone's matrix, whatever the weight.
	Skin(CRawStreams<u8>(1, 1, { 0.5f }, { 1 }), kTwoBones, in, out);
	// The stored weight of 0.5 is ignored: 2 + 100, not half of it.
	EXPECT_EQ(out.m_Data[0].y(), 102.0f);
	// Two influences: the first weight only, 0.3 P0 + 0.7 P1.
	Skin(CRawStreams<u8>(1, 2, { 0.3f, 0.3f }, { 0, 1 }, { 0, 0 }), kTwoBones, in, out);
	EXPECT_FLOAT_EQ(out.m_Data[0].x(), 1.0f + 0.3f * 10.0f);
	// The second stored weight is 0.3, but the driver uses 1 - 0.3 = 0.7.
	EXPECT_FLOAT_EQ(out.m_Data[0].y(), 2.0f + 0.7f * 100.0f);
	// Three influences, not renormalised.
	const std::vector<CFloat4x4>	identities(3, CFloat4x4::Identity());
	// Span starts of (0, 0, 0) leave no vertex with one or two influences, so this one gets three.
	Skin(CRawStreams<u8>(1, 3, { 0.5f, 0.25f, 0.25f }, { 0, 1, 2 }, { 0, 0, 0 }), identities, in, out);
	EXPECT_EQ(out.m_Data[0], CFloat4(1, 2, 3, 1));
	Skin(CRawStreams<u8>(1, 3, { 0.5f, 0.5f, 0.5f }, { 0, 1, 2 }, { 0, 0, 0 }), identities, in, out);
	// The weights sum to 1.5, which scales the whole result, w included.
	EXPECT_EQ(out.m_Data[0], CFloat4(1.5f, 3.0f, 4.5f, 1.5f));
	// Five influences through the general span kernel.
	const std::vector<CFloat4x4>	five = { Translation(1, 0, 0), Translation(2, 0, 0), Translation(3, 0, 0), Translation(4, 0, 0), Translation(5, 0, 0) };
	Skin(CRawStreams<u16>(1, 5, { 0.2f, 0.2f, 0.2f, 0.2f, 0.2f }, { 4, 3, 2, 1, 0 }, { 0, 0, 0, 0, 0 }), five, in, out);
	// The mean of the translations 1 to 5 is 3, added to the input x of 1.
	EXPECT_NEAR(out.m_Data[0].x(), 4.0f, 1e-5f);
}

TEST_F(SkinningKernels, FixedStrideStopsAtTheFirstEmptyWeightAndPairsMatchSingles)
{
	const std::vector<CFloat4x4>	palette = { Translation(10, 0, 0), Translation(0, 100, 0), Translation(0, 0, 1000) };
	// Three vertices, four entries each: (0.7, 0.3, 0, 0) and (0.6, 0.4, 0, 0)
	// skinned as a pair, then one alone whose negative weight stops its blend.
	CRawStreams<u8>	streams(3, 4, { 0.7f, 0.3f, 0, 0,   0.6f, 0.4f, 0, 0,   0.5f, -0.5f, 0.5f, 0 },
									{ 0, 1, 2, 2,       0, 1, 2, 2,            0, 2, 1, 1 });
	SVertices	in(3, CFloat4(1, 1, 1, 0)), out(3);
	Skin(streams, palette, in, out);
	EXPECT_FLOAT_EQ(out.m_Data[0].x(), 1.0f + 0.7f * 10.0f);
	EXPECT_FLOAT_EQ(out.m_Data[0].y(), 1.0f + 0.3f * 100.0f);
	EXPECT_FLOAT_EQ(out.m_Data[1].y(), 1.0f + 0.4f * 100.0f);
	// Bone 2 would add 1000 along z; the entries after the empty weight name it, and it must not
	// appear.
	EXPECT_FLOAT_EQ(out.m_Data[1].z(), 1.0f);
	EXPECT_FLOAT_EQ(out.m_Data[2].x(), 0.5f + 5.0f);					// stopped at the negative weight
	// Only 0.5 of bone 0 was applied. Using the second entry as well would give 0.5 - 0.5 x 1001 =
	// -500.
	EXPECT_FLOAT_EQ(out.m_Data[2].z(), 0.5f);

	// Vertex 0 skinned alone and in a pair (with vertex 1) gives the same bits.
	SSkinnerInput	input;
	input.m_SkinningStreams = &streams;
	input.m_InPositions = in.In3();
	SVertices	alone(3), paired(3);
	input.m_OutPositions = alone.Out();
	Drive(&CSkinningHelper::Skin_P_u8, input, palette, 0, 1);
	input.m_OutPositions = paired.Out();
	Drive(&CSkinningHelper::Skin_P_u8, input, palette, 0, 2);
	// A job boundary may separate a pair, so the result must not depend on how the vertices were
	// grouped.
	EXPECT_EQ(alone.m_Data[0], paired.m_Data[0]);
}

TEST_F(SkinningKernels, SpansPickTheKernelPerInfluenceCount)
{
	// Spans (0, 10, 30) over 40 vertices: 10 with one influence, 20 with two, 10 with three.
	std::vector<float>	weights;
	std::vector<u8>		indices;
	for (u32 v = 0; v < 40; ++v)
	{
		const u32	k = v < 10 ? 1 : (v < 30 ? 2 : 3);
		for (u32 j = 0; j < k; ++j)
		{
			// With two influences only the first weight counts, so storing 0.25 twice still blends
			// 0.25 and 0.75.
			weights.push_back(k == 1 ? 1.0f : (k == 2 ? 0.25f : 1.0f / 3.0f));
			indices.push_back(u8(j));
		}
	}
	CRawStreams<u8>	streams(40, 3, weights, indices, { 0, 10, 30 });
	const std::vector<CFloat4x4>	palette = { Translation(1, 0, 0), Translation(0, 1, 0), Translation(0, 0, 1) };
	SVertices	in(40), out(40, CFloat4(-7.0f));
	SSkinnerInput	input;
	input.m_SkinningStreams = &streams;
	input.m_InPositions = in.In3();
	input.m_OutPositions = out.Out();
	// A reference to this thread's live counters. Drive runs on this thread, so its counts land
	// here.
	CSkinnerStats	&stats = CSkinnerStats::ThreadSlot(CCurrentThread::ThreadID());
	const CSkinnerStats	before = stats;
	// Covers vertices 5 to 34, which starts and ends inside a span and crosses both boundaries.
	const CAABB	bounds = Drive(&CSkinningHelper::Skin_P_u8, input, palette, 5, 30);
	EXPECT_EQ(out.m_Data[4].x(), -7.0f);								// outside the range
	EXPECT_EQ(out.m_Data[5], CFloat4(1, 0, 0, 1));
	EXPECT_EQ(out.m_Data[10], CFloat4(0.25f, 0.75f, 0, 1));			// offset 10
	EXPECT_NEAR(out.m_Data[34].z(), 1.0f / 3.0f, 1e-6f);				// offset 50 + 3 x 4
	EXPECT_EQ(out.m_Data[35].x(), -7.0f);
	EXPECT_EQ(bounds.m_Max.x(), 1.0f);
	// Counter 0 grows by one per driver call and counter 3 by the vertices skinned. Counters 11 to
	// 13 split these by influence count: vertices 5 to 9, 10 to 29 and 30 to 34 make 5, 20 and 5.
	EXPECT_EQ(stats.m_Counters[0], before.m_Counters[0] + 1);
	EXPECT_EQ(stats.m_Counters[3], before.m_Counters[3] + 30);
	EXPECT_EQ(stats.m_Counters[11], before.m_Counters[11] + 5);
	EXPECT_EQ(stats.m_Counters[12], before.m_Counters[12] + 20);
	EXPECT_EQ(stats.m_Counters[13], before.m_Counters[13] + 5);

	// Without the flag the spans are ignored: 80 entries read as two per vertex.
	CRawStreams<u8>	both(40, 2, std::vector<float>(80, 0.5f), std::vector<u8>(80, 0), { 0, 40 });
	// Entry 1 belongs to vertex 1 when read through the spans, but is the second influence of
	// vertex 0 when read at two per vertex. That makes the two readings differ at vertex 0.
	both.m_I[1] = 1;
	SVertices	viaSpans(40), viaStride(40);
	Skin(both, palette, in, viaSpans);
	Skin(both, palette, in, viaStride, 0);
	EXPECT_EQ(viaSpans.m_Data[0], CFloat4(1, 0, 0, 1));				// one influence, unweighted
	EXPECT_EQ(viaStride.m_Data[0], CFloat4(0.5f, 0.5f, 0, 1));

	// A range of vertices without influence writes nothing and records nothing.
	CRawStreams<u8>	late(12, 2, std::vector<float>(9 + 4, 1.0f), std::vector<u8>(13, 0), { 3, 10 });
	SVertices	untouched(12, CFloat4(-7.0f));
	input.m_SkinningStreams = &late;
	input.m_OutPositions = untouched.Out();
	const CSkinnerStats	mid = stats;
	// The first span starts at vertex 3, so vertices 0 and 1 have no influence.
	Drive(&CSkinningHelper::Skin_P_u8, input, palette, 0, 2);
	EXPECT_EQ(untouched.m_Data[1].x(), -7.0f);
	EXPECT_EQ(stats.m_Counters[0], mid.m_Counters[0]);
	// A thread ID as large as 300 shares the slot of ID 0.
	EXPECT_EQ(&CSkinnerStats::ThreadSlot(300), &CSkinnerStats::ThreadSlot(0));
}

TEST_F(SkinningKernels, NormalsAndTangentsAreRenormalisedKeepingTheHandedness)
{
	CFloat4x4	scale = CFloat4x4::Identity();
	// Stretches x by 3, so a normal along x comes out with length 3 unless renormalised. The
	// translation in row 3 must reach positions only.
	scale[0] = CFloat4(3, 0, 0, 0);
	scale[3] = CFloat4(5, 5, 5, 1);
	const std::vector<CFloat4x4>	palette = { scale };
	for (u32 stride : { 16u, 32u })
	{
		CRawStreams<u8>	streams = OneBone(4);
		SVertices	p(4, CFloat4(1, 2, 3, 0)), n(4, CFloat4(1, 0, 0, 0)), t(4, CFloat4(0, 1, 1, -1.0f));
		// Eight elements, since four outputs at a stride of 32 bytes reach index 6.
		SVertices	po(4), no(8), to(8, CFloat4(9.0f));
		SSkinnerInput	request;
		request.m_SkinningStreams = &streams;
		request.m_InPositions = p.In3();
		request.m_InNormals = n.In3();
		request.m_InTangents = t.In4();
		request.m_OutPositions = po.Out();
		request.m_OutNormals = TStridedMemoryView<CFloat4>(no.m_Data.data(), 4, stride);
		request.m_OutTangents = TStridedMemoryView<CFloat4>(to.m_Data.data(), 4, stride);
		Threads::PAbstractPool	pool;
		CSkeletalSkinnerSimple	skinner;
		skinner.AsyncSkinStart(TMemoryView<const CFloat4x4>(palette.data(), 1), request, pool, true);
		// The fourth output in units of 16 bytes: 3 at a stride of 16, 6 at a stride of 32.
		const u32	last = 3 * stride / 16;
		// x is 3 x 1 + 5 = 8; y and z are only moved by 5.
		EXPECT_EQ(po.m_Data[3], CFloat4(8, 7, 8, 1));
		EXPECT_NEAR(no.m_Data[last].x(), 1.0f, 1e-3f) << stride;
		EXPECT_NEAR(to.m_Data[last].y(), 0.70710678f, 1e-3f) << stride;
		// The input w passes through, untouched by both the matrix and the renormalisation.
		EXPECT_EQ(to.m_Data[last].w(), -1.0f) << stride;
		if (stride == 32)
		{
			EXPECT_EQ(to.m_Data[1].x(), 9.0f);								// between elements: untouched
		}
	}
	// Without renormalisation the drivers' results stay.
	CRawStreams<u8>	streams = OneBone(1);
	SVertices	p(1), n(1, CFloat4(1, 0, 0, 0)), po(1), no(1);
	SSkinnerInput	request;
	request.m_SkinningStreams = &streams;
	request.m_InPositions = p.In3();
	request.m_InNormals = n.In3();
	request.m_OutPositions = po.Out();
	request.m_OutNormals = no.Out();
	request.m_Flags = SkinnerFlag_NoRenormalize;
	Threads::PAbstractPool	pool;
	CSkeletalSkinnerSimple	skinner;
	skinner.AsyncSkinStart(TMemoryView<const CFloat4x4>(palette.data(), 1), request, pool, true);
	// The stretched length stays visible.
	EXPECT_EQ(no.m_Data[0].x(), 3.0f);
}

TEST_F(SkinningKernels, BoundsCoverTheSkinnedPositions)
{
	CRawStreams<u8>	streams = OneBone(7);
	// Identical vertices make the box a single point, so any stray value merged into it would
	// widen it.
	SVertices	in(7, CFloat4(1, 2, 3, 0)), out(7);
	SSkinnerInput	input;
	input.m_SkinningStreams = &streams;
	input.m_InPositions = in.In3();
	input.m_OutPositions = out.Out();
	const std::vector<CFloat4x4>	identity = { CFloat4x4::Identity() };
	CAABB	bounds = Drive(&CSkinningHelper::Skin_Any_u8, input, identity, 0, 7);
	EXPECT_EQ(bounds.m_Min, CFloat3(1, 2, 3));
	EXPECT_EQ(bounds.m_Max, CFloat3(1, 2, 3));
	in.m_Data[6] = CFloat4(-4, 9, 0, 0);
	// The box must come from vertex 6 alone; including an earlier vertex would pull the minimum y
	// down from 9 to 2.
	bounds = Drive(&CSkinningHelper::Skin_Any_u8, input, identity, 6, 1);		// a one-vertex range
	EXPECT_EQ(bounds.m_Min, CFloat3(-4, 9, 0));
}
