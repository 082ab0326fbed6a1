// The cone: measures, both coordinate encodings and their routines, surface
// and volume sampling (area and volume laws, batches, fast against scalar
// paths), point queries, projection, ray tracing, and degenerate cones.
#include "shape_test_utils.h"
#include "ge_shape_cone.h"
#include "mt_fastmaths_parabolic.h"

#include <cmath>

using namespace Flarewisp;
using namespace ShapeTest;

namespace
{
	// The default seed 5 matches the SRandom objects built by hand in the draw comparison below;
	// the byte comparisons there depend on it.
	std::vector<CFloat3>	Sample(const CShapeDescriptor &s, bool volume, u32 kind, u32 n, u32 seed = 5, const CFloat4x4 &t = CFloat4x4::Identity()) { return SampleShape(s, volume, kind, n, seed, t); }

	std::vector<CFloat3>	Evaluate(const CShapeDescriptor &s, bool volume, u32 kind, const std::vector<CFloat3> &pc) { return EvaluateShape(s, volume, kind, pc); }

	// Infinities are rejected along with NaN, and an empty range passes.
	bool	AllFinite(const float *f, size_t n)
	{
		for (size_t i = 0; i < n; ++i)
			if (!std::isfinite(f[i]))
				return false;
		return true;
	}
}

// For r = h = 1 the volume is pi / 3. The surface is pi r (r + sqrt(r^2 + h^2)) = pi * 2.41421, so
// this measure includes the base disc, although the surface samples below lie on the slanted side
// only. The base sits at y = 0 and the apex at y = h.
TEST(ShapeCone, MeasuresAndDecodings)
{
	const CShapeDescriptor_Cone	cone(1.0f, 1.0f);
	EXPECT_FLOAT_EQ(cone.Volume(), 1.0471976f);
	EXPECT_FLOAT_EQ(cone.Surface(), 7.584476f);
	CAABB	b;
	cone.LocalBounds(b);
	EXPECT_EQ(b.m_Min, CFloat3(-1.0f, 0.0f, -1.0f));
	EXPECT_EQ(b.m_Max, CFloat3(1.0f));
	// Rim and apex; surface normals always have y = r k > 0.
	const std::vector<CFloat3>	pc = { CFloat3(0.0f, 0.0f, -1.0f), CFloat3(0.0f, 1.0f, -1.0f) };
	const std::vector<CFloat3>	p = Evaluate(cone, false, ShapeSample_Position, pc);
	// In the surface encoding, x and z are a unit direction and y is the height fraction. The
	// radius is r (1 - y), so y = 0 gives the rim and y = 1 the apex.
	EXPECT_EQ(p[0], CFloat3(0.0f, 0.0f, -1.0f));
	EXPECT_EQ(p[1], CFloat3(0.0f, 1.0f, 0.0f));
	// The apex has no radial offset in its position, but its coordinates still hold a direction,
	// so a normal can be formed there. Its height part is r / sqrt(r^2 + h^2) = 0.7071.
	for (const CFloat3 &n : Evaluate(cone, false, ShapeSample_Normal, pc))
		EXPECT_FLOAT_EQ(n.y(), 0.70710677f);
}

// Mean heights stand in for the full distributions. Area at height fraction t goes with 1 - t,
// whose mean is 1/3, and volume with (1 - t)^2, whose mean is 1/4; h = 3 turns these into 1 and
// 0.75. With 6000 samples the standard errors are below 0.01, well inside the tolerance of 0.05.
TEST_F(CShapeTest, ConeSamplingLawsAndRequests)
{
	const CShapeDescriptor_Cone	cone(1.0f, 3.0f);
	const u32	n = 6000;
	double		surf = 0.0, vol = 0.0;
	for (const CFloat3 &v : Sample(cone, false, ShapeSample_Position, n))
	{
		surf += v.y();
		const float	rad = sqrtf(v.x() * v.x() + v.z() * v.z());
		// The radius shrinks linearly with height: at y = 1.5 it must be 0.5.
		ASSERT_NEAR(rad, (1.0f - v.y() / 3.0f), 3e-3f) << "on the slanted surface";
	}
	for (const CFloat3 &v : Sample(cone, true, ShapeSample_Position, n))
	{
		vol += v.y();
		const float	rad = sqrtf(v.x() * v.x() + v.z() * v.z());
		ASSERT_LE(rad, (1.0f - v.y() / 3.0f) + 3e-3f) << "inside";
		ASSERT_GE(v.y(), -1e-3f) << "the cube root is an estimate";
	}
	EXPECT_NEAR(surf / n, 1.0, 0.05) << "area-uniform: mean height h/3";
	EXPECT_NEAR(vol / n, 0.75, 0.05) << "volume-uniform: mean height h/4";

	// Counts: the surface refuses 0, the volume serves it.
	CFloat3	none[1];
	// The context is null, so a count of 0 has to be settled before any random state is read,
	// whether the sampler then refuses or succeeds.
	SSamplerQuery	q0 = Query(nullptr, ShapeSample_Position, none, 0, 12);
	EXPECT_FALSE(cone.SampleSurface(CFloat4x4::Identity(), q0));
	EXPECT_TRUE(cone.SampleVolume(CFloat4x4::Identity(), q0));
	// Surface PCoords at stride 16 are served, volume ones refused.
	SRandom				rnd(4);
	alignas(16) CFloat4	pc16[4];
	for (CFloat4 &v : pc16)
		v = CFloat4(-9.0f);
	SSamplerQuery	qs = Query(&rnd.m_Context, ShapeSample_PCoords, pc16, 4, 16);
	EXPECT_TRUE(cone.SampleSurface(CFloat4x4::Identity(), qs));
	// The fill value shows what was written. Each coordinate takes 12 of the 16 bytes, so w must
	// stay at -9, while y must have moved from -9 into the height range.
	EXPECT_EQ(pc16[0].w(), -9.0f);
	EXPECT_GE(pc16[0].y(), 0.0f);
	EXPECT_FALSE(cone.SampleVolume(CFloat4x4::Identity(), qs));
	// Kinds other than position and normal.
	SSamplerQuery	qc = Query(&rnd.m_Context, ShapeSample_Color, pc16, 4, 16);
	EXPECT_FALSE(cone.SampleSurface(CFloat4x4::Identity(), qc));
	EXPECT_FALSE(cone.SampleVolume(CFloat4x4::Identity(), qc));
}

// Several routes to the same samples must agree byte for byte: direct positions, coordinates
// evaluated afterwards, a batch cut in two, and a misaligned output. This holds only if each route
// starts from the same states and uses the random numbers in the same order.
TEST_F(CShapeTest, ConeDrawsEqualEvaluatedAndSplitDraws)
{
	const CShapeDescriptor_Cone	cone(2.0f, 1.5f);
	const u32	n = 100;
	for (bool volume : { false, true })
	{
		const std::vector<CFloat3>	pos = Sample(cone, volume, ShapeSample_Position, n);
		const std::vector<CFloat3>	pc = Sample(cone, volume, ShapeSample_PCoords, n);
		EXPECT_TRUE(SameBytes(pos.data(), Evaluate(cone, volume, ShapeSample_Position, pc).data(), n * 12)) << volume;
		// Split 64 + 36 over the matching lanes.
		SRandom		c(n, 5);
		std::vector<CFloat3>	split(n);
		// Sample i belongs to state i, so the tail starts 64 states in and writes 64 elements in.
		// The cut falls on a multiple of 4, so no group of four is divided.
		CParticleRandomContext	head(nullptr, c.m_States.data(), 64), tail(nullptr, c.m_States.data() + 64, 36);
		SSamplerQuery	q1 = Query(&head, ShapeSample_Position, split.data(), 64, 12), q2 = Query(&tail, ShapeSample_Position, split.data() + 64, 36, 12);
		ASSERT_TRUE(volume ? cone.SampleVolume(CFloat4x4::Identity(), q1) : cone.SampleSurface(CFloat4x4::Identity(), q1));
		ASSERT_TRUE(volume ? cone.SampleVolume(CFloat4x4::Identity(), q2) : cone.SampleSurface(CFloat4x4::Identity(), q2));
		EXPECT_TRUE(SameBytes(pos.data(), split.data(), n * 12)) << volume;
		// Misaligned output: same bits.
		SRandom		d(n, 5);
		CBuffer		odd(n * 12 + 4);
		SSamplerQuery	qo = Query(&d.m_Context, ShapeSample_Position, odd.At(4), n, 12);
		const u32		slow0 = SlowPaths();
		ASSERT_TRUE(volume ? cone.SampleVolume(CFloat4x4::Identity(), qo) : cone.SampleSurface(CFloat4x4::Identity(), qo));
		// The counter goes up once for the call, not once for each of the 100 samples.
		EXPECT_EQ(SlowPaths(), slow0 + 1) << "the one-by-one loop is counted";
		EXPECT_TRUE(SameBytes(pos.data(), odd.At(4), n * 12)) << volume;
	}
	// The surface sampler writes world space itself, with the frame's Up.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	// The base moves to z = 10 and the apex to z = 11.5. If the axis were still Y, z would spread
	// around 10 by up to the radius 2 and some samples would fall below the limit.
	for (const CFloat3 &v : Sample(cone, false, ShapeSample_Position, 16, 5, Translation(0.0f, 0.0f, 10.0f)))
		EXPECT_GE(v.z(), 10.0f - 1e-5f);
}

TEST(ShapeCone, CoordinateRoutines)
{
	float	h = 0.5f, a = 0.25f, r = 0.5f;
	CFloat3	s, v, ds[2];
	CShapeDescriptor_Cone::BuildPCoords(TStridedMemoryView<CFloat3>(&s, 1), TStridedMemoryView<const float>(&h, 1, 0), TStridedMemoryView<const float>(&a, 1, 0));
	CShapeDescriptor_Cone::BuildPCoords(TStridedMemoryView<CFloat3>(&v, 1), TStridedMemoryView<const float>(&h, 1, 0), TStridedMemoryView<const float>(&a, 1, 0), TStridedMemoryView<const float>(&r, 1, 0));
	EXPECT_EQ(s, CFloat3(0.0f, 0.5f, -1.0f));
	// The volume encoding scales the direction by (1 - height) * radius fraction = 0.5 * 0.5 =
	// 0.25. The shrinking towards the apex is thus already stored in the coordinates.
	EXPECT_EQ(v, CFloat3(0.0f, 0.5f, -0.25f));
	const CShapeDescriptor_Cone	cone(2.0f, 4.0f);
	EXPECT_EQ(Evaluate(cone, false, ShapeSample_Position, { s })[0], CFloat3(0.0f, 2.0f, -1.0f));
	// Evaluation multiplies the stored -0.25 by r = 2 and applies no further height factor, giving
	// -0.5. The surface case above does apply it: 1 * (1 - 0.5) * 2 = 1.
	EXPECT_EQ(Evaluate(cone, true, ShapeSample_Position, { v })[0], CFloat3(0.0f, 2.0f, -0.5f));
	const CFloat3	both[2] = { s, v };
	CShapeDescriptor_Cone::DisassemblePCoords(TStridedMemoryView<CFloat3>(ds, 2), TStridedMemoryView<const CFloat3>(both, 2));
	EXPECT_EQ(ds[0].x(), 0.5f);
	EXPECT_NEAR(ds[0].y(), 0.25f, 1e-6f);
	// The third output is the direction's length divided by 1 - height. A surface coordinate has
	// length 1, so it reads 1 / 0.5 = 2 and not a radius fraction; the volume coordinate gives
	// 0.25 / 0.5 = 0.5.
	EXPECT_EQ(ds[0].z(), 2.0f);
	EXPECT_NEAR(ds[1].y(), 0.25f, 1e-6f);
	EXPECT_EQ(ds[1].z(), 0.5f);

	// Regular: indices 0..3 of 4.
	s32		idx[4] = { 0, 1, 2, 3 }, cnt = 4;
	CFloat3	reg[4];
	CShapeDescriptor_Cone::BuildPCoordsRegular(TStridedMemoryView<CFloat3>(reg, 4), TStridedMemoryView<const s32>(idx, 4), TStridedMemoryView<const s32>(&cnt, 4, 0));
	// The fractions are (i + 0.5) / 4, and the turns are the index with its bits mirrored behind
	// the point: 1 gives 0.5, 2 gives 0.25 and 3 gives 0.75. Neighbouring heights therefore get
	// directions far apart.
	const float	fr[4] = { 0.125f, 0.375f, 0.625f, 0.875f }, turns[4] = { 0.0f, 0.5f, 0.25f, 0.75f };
	for (u32 i = 0; i < 4; ++i)
	{
		// The area above height y goes with (1 - y)^2, so taking the square root of evenly spaced
		// fractions puts equal area between points. Index 0 gives 1 - sqrt(0.125) = 0.646, the
		// highest of the four.
		EXPECT_EQ(reg[i].y(), 1.0f - sqrtf(fr[i])) << i;
		float	s1, s2;
		// The comparison below is exact, so the expected values have to come from the same fast
		// approximation and not from the standard sine and cosine.
		FastMaths::FastSinCosTurns(s1, s2, turns[i]);
		EXPECT_EQ(reg[i].x(), s1);
		EXPECT_EQ(reg[i].z(), s2);
	}

	// Fast (packed aligned) against the counted scalar path (stride 8).
	const u32	n = 11;
	// Eleven elements leave a remainder of three after two groups of four. The inputs get 64
	// bytes, room for sixteen floats.
	CBuffer		hb(64), ab(64), rb(64), a8(n * 8), f1(n * 12), f2(n * 12), g1(n * 12), g2(n * 12);
	for (u32 i = 0; i < n; ++i)
	{
		hb.At<float>(0)[i] = 0.09f * i;
		ab.At<float>(0)[i] = 0.07f * i;
		rb.At<float>(0)[i] = 0.05f * i;
		// Only the even slots carry values, the same angles as in ab, because the view steps by 8
		// bytes.
		a8.At<float>(0)[2 * i] = 0.07f * i;
	}
	const TStridedMemoryView<const float>	H(hb.At<float>(0), n), A(ab.At<float>(0), n), A8(a8.At<float>(0), n, 8), R(rb.At<float>(0), n);
	const u32	slow0 = SlowPaths();
	CShapeDescriptor_Cone::BuildPCoords(TStridedMemoryView<CFloat3>(f1.At<CFloat3>(0), n), H, A);
	CShapeDescriptor_Cone::BuildPCoords(TStridedMemoryView<CFloat3>(g1.At<CFloat3>(0), n), H, A, R);
	EXPECT_EQ(SlowPaths(), slow0);
	CShapeDescriptor_Cone::BuildPCoords(TStridedMemoryView<CFloat3>(f2.At<CFloat3>(0), n), H, A8);
	// The strided angles serve here as radii, and 0.07 i differs from the 0.05 i in R. The result
	// therefore cannot match g1, and only the counter is checked.
	CShapeDescriptor_Cone::BuildPCoords(TStridedMemoryView<CFloat3>(g2.At<CFloat3>(0), n), H, A, TStridedMemoryView<const float>(a8.At<float>(0), n, 8));
	EXPECT_EQ(SlowPaths(), slow0 + 2) << "the radius stream is checked too";
	EXPECT_TRUE(SameBytes(f1.At(0), f2.At(0), n * 12));
}

TEST(ShapeCone, PointQueries)
{
	const CShapeDescriptor_Cone	cone(1.0f, 1.0f);
	// At y = 0.5 the cone's radius is 0.5, so the first point is inside at 0.25 and the second is
	// exactly on the side. The third and fourth are on the base plane and at the apex, which the
	// strict bounds also exclude.
	CFloat3	p[7] = { CFloat3(0.0f, 0.5f, 0.25f), CFloat3(0.5f, 0.5f, 0.0f), CFloat3(0.0f), CFloat3(0.0f, 1.0f, 0.0f), CFloat3(0.0f, 0.5f, 0.0f), CFloat3(2.0f, 0.0f, 0.0f), CFloat3(0.0f, -1.0f, 0.0f) };
	u32		in[7];
	float	d[7];
	cone.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 7), TStridedMemoryView<u32>(in, 7));
	cone.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 7), TStridedMemoryView<float>(d, 7));
	EXPECT_EQ(in[0], 0xFFFFFFFFu);
	EXPECT_EQ(in[1] | in[2] | in[3], 0u) << "strict bounds";
	// The distance is not perpendicular to the slanted side, which would be 0.354 here. It is
	// taken along the radius or the axis, and from this point the side, the base and the top are
	// each 0.5 away.
	EXPECT_EQ(d[4], -0.5f);
	EXPECT_EQ(d[5], 1.0f);
	EXPECT_EQ(d[6], 1.0f);

	// Fast against scalar.
	const u32	n = 37;
	CBuffer		packed(n * 12), strided(n * 16), i1(n * 4), i2(n * 4), d1(n * 4), d2(n * 4);
	for (u32 i = 0; i < n; ++i)
	{
		// The points run diagonally through the cone, so both inside and outside results occur: i
		// = 18 gives about (0, 0.44, -0.03), which is inside, while i = 0 starts below the base.
		const CFloat3	v(0.05f * i - 0.9f, 0.03f * i - 0.1f, 0.2f - 0.013f * i);
		*packed.At<CFloat3>(i * 12) = v;
		*strided.At<CFloat3>(i * 16) = v;
	}
	cone.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(packed.At<CFloat3>(0), n, 12), TStridedMemoryView<u32>(i1.At<u32>(0), n));
	cone.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(packed.At<CFloat3>(0), n, 12), TStridedMemoryView<float>(d1.At<float>(0), n));
	const u32	slow0 = SlowPaths();
	cone.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(strided.At<CFloat3>(0), n, 16), TStridedMemoryView<u32>(i2.At<u32>(0), n));
	cone.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(strided.At<CFloat3>(0), n, 16), TStridedMemoryView<float>(d2.At<float>(0), n));
	EXPECT_EQ(SlowPaths(), slow0 + 2);
	EXPECT_TRUE(SameBytes(i1.At(0), i2.At(0), n * 4));
	EXPECT_TRUE(SameBytes(d1.At(0), d2.At(0), n * 4));
}

TEST(ShapeCone, ProjectAndRays)
{
	const CShapeDescriptor_Cone	cone(1.0f, 1.0f);
	CFloat3	p[3] = { CFloat3(2.0f, 0.5f, 0.0f), CFloat3(0.0f, 2.0f, 0.0f), CFloat3(0.25f, 0.5f, 0.0f) };
	alignas(16) CFloat4	proj[3], proj2[3];
	ASSERT_TRUE(cone.Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<CFloat4>(proj, 3)));
	// The projection keeps the height and moves along the radius: (2, 0.5, 0) goes to (0.5, 0.5,
	// 0), although a nearer point exists on the side. Above the apex it goes to the apex, and
	// inside the offset points outwards with a negative w.
	EXPECT_EQ(proj[0], CFloat4(-1.5f, 0.0f, 0.0f, 1.5f));
	EXPECT_EQ(proj[1], CFloat4(0.0f, -1.0f, 0.0f, 1.0f));
	EXPECT_EQ(proj[2], CFloat4(0.25f, 0.0f, 0.0f, -0.25f));
	CFloat3	pc[3];
	ASSERT_TRUE(cone.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<CFloat4>(proj2, 3), TStridedMemoryView<CFloat3>(pc, 3)));
	EXPECT_NEAR(pc[0].x(), 1.0f, 1e-6f);
	EXPECT_NEAR(pc[0].y(), 0.5f, 1e-6f);
	EXPECT_EQ(pc[0].z(), 0.0f);
	for (u32 i = 0; i < 3; ++i)
		for (u32 k = 0; k < 4; ++k)
			EXPECT_NEAR(proj2[i][k], proj[i][k], 1e-5f) << i;

	SRays	r;
	r.Add(CFloat3(2.0f, 0.5f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
	r.Add(CFloat3(2.0f, 0.5f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 1.5f);		// strict
	r.Add(CFloat3(0.0f, 0.25f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f);		// from inside
	r.Add(CFloat3(0.0f, -1.0f, 0.0f), CFloat3(0.0f, 1.0f, 0.0f), 10.0f);		// through the base
	r.Add(CFloat3(2.0f, 0.5f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
	// Only the slanted side, met from outside, counts as a hit. The second ray would hit at
	// exactly its limit of 1.5 and is turned down; the fourth enters through the base and does not
	// report the side from within.
	r.Trace(cone, CFloat4x4::Identity());
	EXPECT_FLOAT_EQ(r.m_Distances[0], 1.5f);
	EXPECT_NEAR(r.m_Normals[0].x(), 0.70710677f, 1e-6f);
	EXPECT_NEAR(r.m_Normals[0].y(), 0.70710677f, 1e-6f);
	// The record stores plain floats as bits in the surface encoding, unlike the capsule's tagged
	// words, so they are read back with FromBits.
	EXPECT_NEAR(FromBits(r.m_PCoords[0].x()), 1.0f, 1e-3f);
	EXPECT_NEAR(FromBits(r.m_PCoords[0].y()), 0.5f, 1e-6f);
	EXPECT_EQ(r.m_PCoords[0].w(), 0u);
	EXPECT_EQ(r.m_Objects[1] | r.m_Objects[2] | r.m_Objects[3], 0u);
	EXPECT_EQ(r.m_Distances[1], 1.5f);
	// The fifth ray (one at a time) equals the first (in a group).
	EXPECT_TRUE(SameBytes(&r.m_Distances[0], &r.m_Distances[4], 4));
	EXPECT_TRUE(SameBytes(&r.m_Normals[0], &r.m_Normals[4], 16));
	EXPECT_TRUE(SameBytes(&r.m_PCoords[0], &r.m_PCoords[4], 16));
	// Masks: a word of 1 traces its ray even inside a group.
	SRays	m;
	for (u32 i = 0; i < 4; ++i)
		m.Add(CFloat3(2.0f, 0.5f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
	m.m_Masks[0] = 1;
	m.m_Masks[1] = m.m_Masks[2] = m.m_Masks[3] = 0;
	m.Trace(cone, CFloat4x4::Identity(), true);
	// The word 1 has a clear sign bit and still enables its ray. The zero words beside it keep
	// theirs untraced, whereas a capsule group with one enabled ray traces all four.
	EXPECT_EQ(m.m_Objects[0], kShapeDefaultHitObject);
	EXPECT_EQ(m.m_Objects[1] | m.m_Objects[2] | m.m_Objects[3], 0u);
}

TEST_F(CShapeTest, DegenerateConesStayFinite)
{
	// A disc, a line segment and a single point: each has no volume, so strict containment is
	// false for all the test points and no distance may be negative.
	const CShapeDescriptor_Cone	cones[3] = { CShapeDescriptor_Cone(1.0f, 0.0f), CShapeDescriptor_Cone(0.0f, 1.0f), CShapeDescriptor_Cone(0.0f, 0.0f) };
	CFloat3	p[5] = { CFloat3(0.0f), CFloat3(0.5f, 0.0f, 0.0f), CFloat3(0.0f, 0.5f, 0.0f), CFloat3(2.0f, 1.0f, 0.0f), CFloat3(0.0f, -1.0f, 0.3f) };
	for (const CShapeDescriptor_Cone &c : cones)
	{
		u32					in[5];
		float				d[5];
		alignas(16) CFloat4	proj[5];
		CFloat3				pc[5];
		c.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 5), TStridedMemoryView<u32>(in, 5));
		c.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 5), TStridedMemoryView<float>(d, 5));
		c.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 5), TStridedMemoryView<CFloat4>(proj, 5), TStridedMemoryView<CFloat3>(pc, 5));
		for (u32 i = 0; i < 5; ++i)
		{
			EXPECT_EQ(in[i], 0u) << "r " << c.m_Radius << " h " << c.m_Height;
			EXPECT_GE(d[i], 0.0f);
		}
		EXPECT_TRUE(AllFinite(d, 5));
		EXPECT_TRUE(AllFinite(&proj[0].x(), 20));
		EXPECT_TRUE(AllFinite(&pc[0].x(), 15));
		// The projection reaches the flat solid; the slab distance never overestimates it.
		for (u32 i = 0; i < 5; ++i)
			EXPECT_GE(proj[i].w(), d[i] - 1e-6f) << i;
		SRays	r;
		r.Add(CFloat3(2.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
		r.Add(CFloat3(0.0f, 5.0f, 0.0f), CFloat3(0.0f, -1.0f, 0.0f), 10.0f);
		r.Trace(c, CFloat4x4::Identity());
		// Even the ray that falls straight onto the disc reports nothing, as a flat cone offers no
		// side to hit.
		EXPECT_EQ(r.m_Objects[0] | r.m_Objects[1], 0u);
		for (bool volume : { false, true })
			for (u32 kind : { u32(ShapeSample_Position), u32(ShapeSample_Normal) })
			{
				const std::vector<CFloat3>	s = Sample(c, volume, kind, 9);
				EXPECT_TRUE(AllFinite(&s[0].x(), 27)) << volume << " kind " << kind;
			}
	}
	// The disc's distance is the slab distance: above it, the height.
	float	d;
	CFloat3	above(0.2f, 0.7f, 0.0f);
	cones[0].DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&above, 1), TStridedMemoryView<float>(&d, 1));
	// The point is within the disc's radius, so only its height of 0.7 counts.
	EXPECT_FLOAT_EQ(d, 0.7f);
}
