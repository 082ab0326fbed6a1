// The box: measures, surface and volume coordinates, sampling (batches,
// kinds, fast against scalar paths), point queries, projection, ray tracing
// with masks, and the three script routines.
#include "shape_test_utils.h"
#include "ge_shape_box.h"

#include <cmath>

using namespace Flarewisp;
using namespace ShapeTest;

namespace
{
	// Checks the box against values worked out by hand and against itself. One group of tests
	// feeds in chosen coordinates, points or rays and compares exact results. Another runs the
	// same work along two routes, such as aligned against misaligned output, whole against split
	// batches or grouped against single rays, and demands identical bytes. The route taken is
	// confirmed through the slow-path counter. The three unequal sides give each axis its own half
	// size (1, 2, 3) and face area, so swapped axes change the results.
	const CFloat3	kDims(2.0f, 4.0f, 6.0f);

	// Repeatable points in a cube of half size `spread`, from a wrapping 32-bit generator. The top
	// 24 bits fit a float exactly: s >> 8 = 8388608 gives 0.5, which maps to 0. The range is
	// therefore -spread up to, but not including, +spread.
	std::vector<CFloat3>	Points(u32 n, float spread, u32 seed)
	{
		std::vector<CFloat3>	p(n);
		u32	s = seed;
		const auto	next = [&] { s = s * 1664525u + 1013904223u; return (float(s >> 8) / 16777216.0f * 2.0f - 1.0f) * spread; };
		for (CFloat3 &v : p)
			v = CFloat3(next(), next(), next());
		return p;
	}

	CFloat4x4	Rigid()
	{
		// 30 degrees about Y, translated.
		const float	c = cosf(0.5235988f), s = sinf(0.5235988f);
		CFloat4x4	m = CFloat4x4::Identity();
		// Rows are the images of the axes: X goes to about (0.866, 0, -0.5) and Z to (0.5, 0,
		// 0.866). They stay perpendicular and of unit length, so distances keep their size under
		// this transform.
		m[0] = CFloat4(c, 0.0f, -s, 0.0f);
		m[2] = CFloat4(s, 0.0f, c, 0.0f);
		m[3] = CFloat4(0.5f, -0.25f, 1.0f, 1.0f);
		return m;
	}
}

TEST(ShapeBox, MeasuresAndBounds)
{
	const CShapeDescriptor_Box	box(kDims);
	EXPECT_EQ(box.Volume(), 48.0f);
	// Twice the sum of the three face areas: 2 * (4 * 6 + 2 * 6 + 2 * 4) = 88. The half sum, 44,
	// is the divisor in the band limits used by the tests below.
	EXPECT_EQ(box.Surface(), 88.0f);
	CAABB	b;
	box.LocalBounds(b);
	EXPECT_EQ(b.m_Min, CFloat3(-1.0f, -2.0f, -3.0f));
	EXPECT_EQ(b.m_Max, CFloat3(1.0f, 2.0f, 3.0f));
	EXPECT_EQ(CShapeDescriptor_Box().Volume(), 0.0f);
}

TEST_F(CShapeTest, BoxSurfaceCoordinates)
{
	const CShapeDescriptor_Box	box(kDims);
	// (0.5, -0.5, 0.1): +X face; (0.5, -0.5, -0.7): -Y face, u on Z and v on X;
	// the band limit e1 = 24/44 itself still selects X, -0.0 the negative face.
	const CFloat3	pc[4] = { CFloat3(0.5f, -0.5f, 0.1f), CFloat3(0.5f, -0.5f, -0.7f), CFloat3(0.0f, 0.0f, 24.0f / 44.0f), CFloat3(0.0f, 0.0f, -0.0f) };
	// The size of the third coordinate picks the axis by area: X up to 24/44 = 0.545, Y up to
	// 36/44 = 0.818, then Z; its sign picks the side. u and v then scale the next two axes in
	// cyclic order. On +X, (0.5, -0.5) gives y = 0.5 * 2 = 1 and z = -0.5 * 3 = -1.5; on -Y it
	// gives z = 1.5 and x = -0.5.
	const CFloat3	pos[4] = { CFloat3(1.0f, 1.0f, -1.5f), CFloat3(-0.5f, -2.0f, 1.5f), CFloat3(1.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f) };
	const CFloat3	nrm[4] = { CFloat3(1.0f, 0.0f, 0.0f), CFloat3(0.0f, -1.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f) };
	CFloat3	out[4];
	SSamplerQuery	q = Query(nullptr, ShapeSample_Position, out, 4, 12);
	q.SetView(SStridedView(const_cast<CFloat3*>(pc), 4, 12));
	ASSERT_TRUE(box.SampleSurface(CFloat4x4::Identity(), q));
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(out[i], pos[i]) << i;
	// The coordinate view stays attached, so the same four inputs are now asked for their normals.
	q.m_Kind = ShapeSample_Normal;
	ASSERT_TRUE(box.SampleSurface(CFloat4x4::Identity(), q));
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(out[i], nrm[i]) << i;
	// Other kinds are refused; PCoords at stride 16 too; a count of 0 is served.
	q.m_Kind = ShapeSample_Color;
	EXPECT_FALSE(box.SampleSurface(CFloat4x4::Identity(), q));
	alignas(16) CFloat4	pc16[2];
	SSamplerQuery	qp = Query(nullptr, ShapeSample_PCoords, pc16, 2, 16);
	EXPECT_FALSE(box.SampleSurface(CFloat4x4::Identity(), qp));
	EXPECT_FALSE(box.SampleVolume(CFloat4x4::Identity(), qp));
	// This query has neither a context nor input coordinates, so the empty count alone must be
	// enough for success.
	SSamplerQuery	q0 = Query(nullptr, ShapeSample_Position, out, 0, 12);
	EXPECT_TRUE(box.SampleSurface(CFloat4x4::Identity(), q0));
}

TEST_F(CShapeTest, BoxSurfaceSamplesLieOnFacesByArea)
{
	const CShapeDescriptor_Box	box(kDims);
	SRandom				rnd(4000);
	std::vector<CFloat3>	p(4000);
	SSamplerQuery	q = Query(&rnd.m_Context, ShapeSample_Position, p.data(), 4000, 12);
	ASSERT_TRUE(box.SampleSurface(CFloat4x4::Identity(), q));
	u32	faces[3] = {};
	for (const CFloat3 &v : p)
	{
		// Exact comparison holds because the coordinate across a face is the half size itself, not
		// a rounded product. A sample on a shared edge counts for the first axis that matches.
		const bool	onX = fabsf(v.x()) == 1.0f, onY = fabsf(v.y()) == 2.0f, onZ = fabsf(v.z()) == 3.0f;
		ASSERT_TRUE(onX || onY || onZ);
		faces[onX ? 0 : (onY ? 1 : 2)]++;
	}
	// Face pairs by area 24 : 12 : 8.
	EXPECT_NEAR(faces[0] / 4000.0, 24.0 / 44.0, 0.03);
	// Z needs no check of its own: each sample lands in one of the three slots, so its share is
	// the remainder, about 8/44. The tolerance is roughly four standard deviations at 4000
	// samples.
	EXPECT_NEAR(faces[1] / 4000.0, 12.0 / 44.0, 0.03);
}

TEST_F(CShapeTest, BoxVolumeSamplingPathsAndBatches)
{
	const CShapeDescriptor_Box	box(kDims);
	const u32		n = 100;
	// Drawn whole, into an aligned packed output (the four-wide path).
	SRandom			a(n);
	CBuffer			whole(n * 12);
	SSamplerQuery	q = Query(&a.m_Context, ShapeSample_Position, whole.At(0), n, 12);
	// Read before the first draw, so the aligned run must leave it unchanged and the misaligned
	// run must raise it.
	const u32		slow0 = SlowPaths();
	ASSERT_TRUE(box.SampleVolume(CFloat4x4::Identity(), q));
	EXPECT_EQ(SlowPaths(), slow0);
	// Drawn misaligned (the scalar path, counted): same bits.
	SRandom			b(n);
	// Four extra bytes make room for the shift: the output starts 4 bytes past a 64-byte boundary,
	// which rules out the aligned path.
	CBuffer			odd(n * 12 + 4);
	SSamplerQuery	qb = Query(&b.m_Context, ShapeSample_Position, odd.At(4), n, 12);
	ASSERT_TRUE(box.SampleVolume(CFloat4x4::Identity(), qb));
	EXPECT_GT(SlowPaths(), slow0);
	EXPECT_TRUE(SameBytes(whole.At(0), odd.At(4), n * 12));
	// Drawn as 64 then 36 with the context over lanes 64..99: same bits.
	SRandom			c(n);
	CBuffer			split(n * 12);
	// Both contexts work on one state array. The tail starts at lane 64, so sample 64 draws from
	// the same state as in the whole run; starting it at lane 0 would repeat the head's states.
	CParticleRandomContext	head(nullptr, c.m_States.data(), 64), tail(nullptr, c.m_States.data() + 64, 36);
	SSamplerQuery	q1 = Query(&head, ShapeSample_Position, split.At(0), 64, 12), q2 = Query(&tail, ShapeSample_Position, split.At(64 * 12), 36, 12);
	ASSERT_TRUE(box.SampleVolume(CFloat4x4::Identity(), q1));
	ASSERT_TRUE(box.SampleVolume(CFloat4x4::Identity(), q2));
	EXPECT_TRUE(SameBytes(whole.At(0), split.At(0), n * 12));
	for (u32 i = 0; i < n; ++i)
	{
		const CFloat3	&v = *whole.At<CFloat3>(i * 12);
		ASSERT_TRUE(fabsf(v.x()) <= 1.0f && fabsf(v.y()) <= 2.0f && fabsf(v.z()) <= 3.0f);
	}
	// PCoords drawn by the same lanes evaluate to the same positions.
	SRandom			d(n);
	std::vector<CFloat3>	pc(n), pos(n);
	SSamplerQuery	qp = Query(&d.m_Context, ShapeSample_PCoords, pc.data(), n, 12);
	ASSERT_TRUE(box.SampleVolume(CFloat4x4::Identity(), qp));
	SSamplerQuery	qe = Query(nullptr, ShapeSample_Position, pos.data(), n, 12);
	qe.SetView(SStridedView(pc.data(), n, 12));
	qe.m_Count = n;
	ASSERT_TRUE(box.SampleVolume(CFloat4x4::Identity(), qe));
	EXPECT_TRUE(SameBytes(pos.data(), whole.At(0), n * 12));
	// Velocity without PCoords: served, nothing written.
	SSamplerQuery	qv = Query(&d.m_Context, ShapeSample_Velocity, pos.data(), n, 12);
	EXPECT_TRUE(box.SampleVolume(CFloat4x4::Identity(), qv));
	// Input PCoords at stride 16 are refused.
	qe.m_SecondaryView.m_Stride = 16;
	// Halving the count keeps the wider view inside pc: 50 * 16 = 800 of its 1200 bytes, where 100
	// * 16 = 1600 would run past the end.
	qe.m_SecondaryView.m_Count = n / 2;
	EXPECT_FALSE(box.SampleVolume(CFloat4x4::Identity(), qe));
}

TEST(ShapeBox, VolumeNormalsByDominantAxis)
{
	const CShapeDescriptor_Box	box(kDims);
	const CFloat3	pc[5] = { CFloat3(0.5f, 0.5f, 0.1f), CFloat3(0.1f, -0.5f, 0.5f), CFloat3(-0.5f, 0.1f, 0.5f), CFloat3(0.0f), CFloat3(-0.9f, 0.2f, 0.3f) };
	// The largest coordinate by size gives the axis and its sign the side. Ties go to the next
	// axis in cyclic order: X with Y gives Y, Y with Z gives Z, Z with X gives X. The raw
	// coordinates are compared, not the positions: (-0.5, 0.1, 0.5) lies at (-0.5, 0.2, 1.5), yet
	// its normal is -X. The centre has no dominant axis and gets a zero vector.
	const CFloat3	nrm[5] = { CFloat3(0, 1, 0), CFloat3(0, 0, 1), CFloat3(-1, 0, 0), CFloat3(0.0f), CFloat3(-1, 0, 0) };
	for (u32 stride : { 12u, 16u })
	{
		CBuffer			out(5 * 16);
		SSamplerQuery	q = Query(nullptr, ShapeSample_Normal, out.At(0), 5, stride);
		q.SetView(SStridedView(const_cast<CFloat3*>(pc), 5, 12));
		ASSERT_TRUE(box.SampleVolume(CFloat4x4::Identity(), q));
		for (u32 i = 0; i < 5; ++i)
		{
			EXPECT_EQ(*out.At<CFloat3>(i * stride), nrm[i]) << i << " stride " << stride;
			if (stride == 16)
			{
				// The buffer was filled with 0xA5, so a zero here proves that the fourth component
				// was written.
				EXPECT_EQ(out.At<float>(i * stride)[3], 0.0f);
			}
		}
	}
}

TEST_F(CShapeTest, BoxSurfaceOfAFlatBoxSamplesTheSegment)
{
	// Each face area has a zero side as a factor, so the total is 0 and there are no area shares
	// to choose a face by. The samples must still be finite points on the segment; a NaN would
	// fail the comparisons below.
	const CShapeDescriptor_Box	box(CFloat3(2.0f, 0.0f, 0.0f));
	SRandom				rnd(16);
	CFloat3				p[16];
	SSamplerQuery	q = Query(&rnd.m_Context, ShapeSample_Position, p, 16, 12);
	ASSERT_TRUE(box.SampleSurface(Translation(0.0f, 5.0f, 0.0f), q));
	for (const CFloat3 &v : p)
	{
		EXPECT_LE(fabsf(v.x()), 1.0f);
		EXPECT_EQ(v.y(), 5.0f);
		EXPECT_EQ(v.z(), 0.0f);
	}
}

TEST(ShapeBox, ContainsAndDistanceField)
{
	const CShapeDescriptor_Box	unit(CFloat3(1.0f));
	CFloat3	p[3] = { CFloat3(0.5f, 0.0f, 0.0f), CFloat3(0.0f), CFloat3(0.49f, -0.49f, 0.49f) };
	u32		in[3];
	float	d[3];
	unit.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<u32>(in, 3));
	unit.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<float>(d, 3));
	EXPECT_EQ(in[0], 0u) << "a point on a face is outside";
	EXPECT_EQ(in[1], 0xFFFFFFFFu);
	EXPECT_EQ(in[2], 0xFFFFFFFFu);
	EXPECT_EQ(d[0], 0.0f);
	// Inside, the value is minus the distance to the nearest face. It is 0 on a face, which agrees
	// with Contains leaving that point out.
	EXPECT_EQ(d[1], -0.5f);
	// Past two faces at once the distance is measured to the edge: (1.5 - 0.5, 1.5 - 0.5) = (1,
	// 1), so sqrt 2 and not the larger offset, 1.
	CFloat3	far(1.5f, 1.5f, 0.0f);
	unit.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&far, 1), TStridedMemoryView<float>(d, 1));
	EXPECT_FLOAT_EQ(d[0], sqrtf(2.0f));
}

TEST(ShapeBox, PointQueriesFastEqualsScalar)
{
	const CShapeDescriptor_Box	box(kDims);
	const CFloat4x4				t = Rigid();
	// Not a multiple of four: 16 groups of four leave three points over, so the end of the array
	// is covered too.
	const u32					n = 67;
	const std::vector<CFloat3>	pts = Points(n, 4.0f, 7);
	CBuffer	packed(n * 12), strided(n * 16);
	for (u32 i = 0; i < n; ++i)
	{
		*packed.At<CFloat3>(i * 12) = pts[i];
		*strided.At<CFloat3>(i * 16) = pts[i];
	}
	CBuffer	inFast(n * 4), inSlow(n * 4), dFast(n * 4), dSlow(n * 4);
	const u32	slow0 = SlowPaths();
	box.Contains(t, TStridedMemoryView<const CFloat3>(packed.At<CFloat3>(0), n, 12), TStridedMemoryView<u32>(inFast.At<u32>(0), n));
	box.DistanceField(t, TStridedMemoryView<const CFloat3>(packed.At<CFloat3>(0), n, 12), TStridedMemoryView<float>(dFast.At<float>(0), n));
	EXPECT_EQ(SlowPaths(), slow0);
	box.Contains(t, TStridedMemoryView<const CFloat3>(strided.At<CFloat3>(0), n, 16), TStridedMemoryView<u32>(inSlow.At<u32>(0), n));
	box.DistanceField(t, TStridedMemoryView<const CFloat3>(strided.At<CFloat3>(0), n, 16), TStridedMemoryView<float>(dSlow.At<float>(0), n));
	// One count per call, not per point: one from Contains and one from DistanceField.
	EXPECT_EQ(SlowPaths(), slow0 + 2);
	EXPECT_TRUE(SameBytes(inFast.At(0), inSlow.At(0), n * 4));
	EXPECT_TRUE(SameBytes(dFast.At(0), dSlow.At(0), n * 4));
	u32	inside = 0;
	for (u32 i = 0; i < n; ++i)
	{
		const bool	isIn = *inFast.At<u32>(i * 4) != 0;
		inside += isIn;
		// The two queries must agree on which points are inside, whatever the transform.
		EXPECT_EQ(isIn, *dFast.At<float>(i * 4) < 0.0f) << i;
	}
	// The points fill a cube of 8 * 8 * 8 = 512 and the box takes up 48, so about 6 of the 67 are
	// expected inside. Both checks guard against a comparison in which all points gave the same
	// answer.
	EXPECT_GT(inside, 0u);
	EXPECT_LT(inside, n);
}

TEST(ShapeBox, ProjectAndProjectImpl)
{
	const CShapeDescriptor_Box	unit(CFloat3(1.0f));
	CFloat3	p[3] = { CFloat3(0.0f), CFloat3(2.0f, 0.0f, 0.0f), CFloat3(0.3f, 0.1f, 0.0f) };
	alignas(16) CFloat4	proj[3];
	ASSERT_TRUE(unit.Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<CFloat4>(proj, 3)));
	// The centre is equally near every face: to the corner, at -h sqrt 3.
	EXPECT_EQ(proj[0], CFloat4(0.5f, 0.5f, 0.5f, -sqrtf(0.75f)));
	// xyz is the offset from the point to the surface and w the signed distance: from x = 2 to the
	// face at 0.5 is -1.5, with w positive outside. For the third point the nearest face is +X,
	// 0.5 - 0.3 = 0.2 away, with w negative inside.
	EXPECT_EQ(proj[1], CFloat4(-1.5f, 0.0f, 0.0f, 1.5f));
	EXPECT_FLOAT_EQ(proj[2].x(), 0.2f);
	EXPECT_LT(proj[2].w(), 0.0f);
	alignas(16) CFloat4	proj2[3];
	CFloat3				pc[3];
	ASSERT_TRUE(unit.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<CFloat4>(proj2, 3), TStridedMemoryView<CFloat3>(pc, 3)));
	// Asking for coordinates as well must not change a bit of the projection.
	EXPECT_TRUE(SameBytes(proj, proj2, sizeof(proj)));
	// (2, 0, 0) lands on +X at the face centre: (0, 0, band centre 1/6).
	EXPECT_EQ(pc[1], CFloat3(0.0f, 0.0f, 1.0f / 6.0f));
	// Projected coordinates decode back onto the projected point.
	CFloat3	back[3];
	SSamplerQuery	q = Query(nullptr, ShapeSample_Position, back, 3, 12);
	q.SetView(SStridedView(pc, 3, 12));
	ASSERT_TRUE(unit.SampleSurface(CFloat4x4::Identity(), q));
	for (u32 i = 0; i < 3; ++i)
		for (u32 k = 0; k < 3; ++k)
			EXPECT_NEAR(back[i][k], p[i][k] + proj[i][k], 1e-6f) << i;
}

TEST(ShapeBox, RayTracePacket)
{
	const CShapeDescriptor_Box	box(kDims);
	SRays	r;
	r.Add(CFloat3(5.0f, 0.5f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);		// hits +X at 4
	r.Add(CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f);					// starts inside
	r.Add(CFloat3(0.0f, 5.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f);		// parallel, outside the slab
	r.Add(CFloat3(0.0f, -9.0f, 0.0f), CFloat3(0.0f, 1.0f, 0.0f), 5.0f);		// hit at 7 is too far
	// Rays beyond a group of four are traced singly, so this fifth one also covers that path.
	r.Add(CFloat3(0.0f, 0.0f, -9.0f), CFloat3(0.0f, 0.0f, 1.0f), 10.0f);		// hits -Z at 6
	r.Trace(box, CFloat4x4::Identity());
	// The inverse comes from the refined reciprocal estimate: near, not exact.
	EXPECT_NEAR(r.m_Distances[0], 4.0f, 1e-5f);
	EXPECT_EQ(r.m_Objects[0], kShapeDefaultHitObject);
	EXPECT_EQ(r.m_Normals[0], CFloat4(1.0f, 0.0f, 0.0f, 0.0f));
	// The packed coordinates are floats stored as bits in an integer vector. The ray hits at y =
	// 0.5, and 0.5 / 2 = 0.25.
	EXPECT_NEAR(FromBits(r.m_PCoords[0].x()), 0.25f, 1e-6f);
	EXPECT_EQ(FromBits(r.m_PCoords[0].y()), 0.0f);
	// A hit reports the centre of its face's band, here the middle of 0 to 24/44, so that later
	// rounding cannot push it onto a neighbouring face.
	EXPECT_EQ(FromBits(r.m_PCoords[0].z()), 12.0f / 44.0f);
	EXPECT_EQ(r.m_PCoords[0].w(), 0u);
	// Starting inside, running parallel outside a slab and hitting beyond the length all count as
	// misses, and a miss writes none of these outputs.
	for (u32 i : { 1u, 2u, 3u })
	{
		EXPECT_EQ(r.m_Objects[i], 0u) << i;
		EXPECT_EQ(r.m_Normals[i], CFloat4(-7.0f)) << i;
		EXPECT_EQ(r.m_PCoords[i], CUint4(0xDEADu)) << i;
	}
	// A miss keeps the length it was given. The face at y = -2 is 7 away from -9, beyond the limit
	// of 5.
	EXPECT_EQ(r.m_Distances[3], 5.0f);
	EXPECT_NEAR(r.m_Distances[4], 6.0f, 1e-5f);
	EXPECT_EQ(r.m_Normals[4], CFloat4(0.0f, 0.0f, -1.0f, 0.0f));
	// The Z band runs from 36/44 to 1, so its centre is 40/44, negative for the -Z face.
	EXPECT_EQ(FromBits(r.m_PCoords[4].z()), -40.0f / 44.0f);
}

TEST(ShapeBox, RayMasksAndGroupsEqualSingles)
{
	const CShapeDescriptor_Box	box(kDims);
	const CFloat4x4				t = Rigid();
	// Group of four: one word with bit 31 traces all four.
	SRays	g;
	for (u32 i = 0; i < 4; ++i)
		g.Add(CFloat3(-6.0f, 0.1f * i, 0.2f), CFloat3(1.0f, 0.0f, 0.05f * i), 100.0f);
	g.m_Masks[0] = g.m_Masks[1] = g.m_Masks[2] = 0;
	// Bit 31 in the last word alone is enough for the whole group, including the three rays whose
	// words are 0.
	g.m_Masks[3] = 0x80000000u;
	g.Trace(box, t, true);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(g.m_Objects[i], kShapeDefaultHitObject) << i;
	// Three rays one at a time: only non-zero words trace.
	SRays	s;
	for (u32 i = 0; i < 3; ++i)
		s.Add(CFloat3(-6.0f, 0.1f * i, 0.2f), CFloat3(1.0f, 0.0f, 0.05f * i), 100.0f);
	// Bit 31 is clear here, yet a ray traced singly still runs, because any non-zero word is
	// accepted on that path.
	s.m_Masks[0] = 1;
	s.m_Masks[1] = s.m_Masks[2] = 0;
	s.Trace(box, t, true);
	EXPECT_EQ(s.m_Objects[0], kShapeDefaultHitObject);
	EXPECT_EQ(s.m_Objects[1], 0u);
	EXPECT_EQ(s.m_Objects[2], 0u);
	// Each ray traced alone (scalar) gives the group's bits.
	for (u32 i = 0; i < 4; ++i)
	{
		SRays	one;
		one.Add(CFloat3(-6.0f, 0.1f * i, 0.2f), CFloat3(1.0f, 0.0f, 0.05f * i), 100.0f);
		one.Trace(box, t);
		// Bits are compared, so the single-ray path has to round exactly as the group does; a
		// result that is merely close would fail.
		EXPECT_TRUE(SameBytes(&one.m_Distances[0], &g.m_Distances[i], 4)) << i;
		EXPECT_TRUE(SameBytes(&one.m_Normals[0], &g.m_Normals[i], 16)) << i;
		EXPECT_TRUE(SameBytes(&one.m_PCoords[0], &g.m_PCoords[i], 16)) << i;
	}
}

TEST(ShapeBox, ScriptRoutines)
{
	// Regular: n = 12 gives two cells per face.
	s32		idx[12], cnt = 12;
	for (s32 i = 0; i < 12; ++i)
		idx[i] = i;
	CFloat3	reg[12], regSlow[12];
	// Stride 0 makes each element read the same count, 12. Indices 0 and 6 fall on the same face
	// in different cells, as 12 points over 6 faces give 12 / 6 = 2 cells per face.
	CShapeDescriptor_Box::BuildPCoordsBoxRegular(TStridedMemoryView<CFloat3>(reg, 12), TStridedMemoryView<const s32>(idx, 12), TStridedMemoryView<const s32>(&cnt, 12, 0));
	EXPECT_EQ(reg[0], CFloat3(-0.5f, -1.0f, -1.0f / 6.0f));
	EXPECT_EQ(reg[6], CFloat3(0.5f, 0.0f, -1.0f / 6.0f));
	EXPECT_EQ(reg[11], CFloat3(0.5f, 0.0f, 5.0f / 6.0f));
	// Index stride 8 defeats the four-wide path: same values, counted.
	s32		idx8[24];
	// Indices go into the even slots; the 8-byte stride steps over the odd ones, which stay unset.
	for (s32 i = 0; i < 12; ++i)
		idx8[2 * i] = i;
	const u32	slow0 = SlowPaths();
	CShapeDescriptor_Box::BuildPCoordsBoxRegular(TStridedMemoryView<CFloat3>(regSlow, 12), TStridedMemoryView<const s32>(idx8, 12, 8), TStridedMemoryView<const s32>(&cnt, 12, 0));
	EXPECT_EQ(SlowPaths(), slow0 + 1);
	EXPECT_TRUE(SameBytes(reg, regSlow, sizeof(reg)));
	// A negative index still names a face.
	s32		neg = -7;
	// Overwrites regSlow[0], so the byte comparison above has to come first.
	CShapeDescriptor_Box::BuildPCoordsBoxRegular(TStridedMemoryView<CFloat3>(regSlow, 1), TStridedMemoryView<const s32>(&neg, 1), TStridedMemoryView<const s32>(&cnt, 1));

	// Build and disassemble.
	const s32		faces[4] = { -1, 0, 3, 9 };
	const CFloat2	uv(0.25f, 0.75f);
	CFloat3			pc[4];
	// u and v go from 0..1 to -1..1: 0.25 becomes -0.5 and 0.75 becomes 0.5. Without a box there
	// are no areas to weigh, so the bands are equal thirds and a face id f maps to (f + 0.5) / 3:
	// -1 gives -1/6 and 0 gives 1/6. Ids past 2 are held at 2, which gives 5/6.
	CShapeDescriptor_Box::BuildPCoordsBox(TStridedMemoryView<CFloat3>(pc, 4), TStridedMemoryView<const s32>(faces, 4), TStridedMemoryView<const CFloat2>(&uv, 4, 0));
	EXPECT_EQ(pc[0], CFloat3(-0.5f, 0.5f, -1.0f / 6.0f));
	EXPECT_EQ(pc[1].z(), 1.0f / 6.0f);
	EXPECT_EQ(pc[2].z(), 5.0f / 6.0f);
	EXPECT_EQ(pc[3].z(), 5.0f / 6.0f) << "clamped";
	const CFloat3	dis[3] = { CFloat3(0.0f, 0.0f, -1.0f / 6.0f), CFloat3(0.0f), CFloat3(1.0f, -1.0f, NAN) };
	SBoxFaceUV		f[3];
	// The inverse: u = (x + 1) / 2, so 0 gives 0.5 and -1 gives 0. The face id is the third
	// coordinate times 3, rounded down: -1/6 gives -0.5 and so -1, while 0 gives 0. A NaN has no
	// such value and must still come out as a usable id.
	CShapeDescriptor_Box::DisassemblePCoordsBoxSurface(TStridedMemoryView<SBoxFaceUV>(f, 3), TStridedMemoryView<const CFloat3>(dis, 3));
	EXPECT_EQ(f[0].m_FaceId, -1);
	EXPECT_EQ(f[0].m_U, 0.5f);
	EXPECT_EQ(f[0].m_V, 0.5f);
	EXPECT_EQ(f[1].m_FaceId, 0);
	EXPECT_EQ(f[2].m_U, 1.0f);
	EXPECT_EQ(f[2].m_V, 0.0f);
	EXPECT_EQ(f[2].m_FaceId, 0) << "NaN gives a face id in range";
}
