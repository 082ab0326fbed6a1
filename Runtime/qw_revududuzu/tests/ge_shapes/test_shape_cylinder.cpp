// The cylinder: construction and measures, coordinate routines, sampling
// (walls, tube selector, volume law, batches, fast against scalar paths,
// frames), point queries, projection and ray tracing.
#include "shape_test_utils.h"
#include "ge_shape_cylinder.h"

#include <cmath>

using namespace Flarewisp;
using namespace ShapeTest;

namespace
{
	const float	kPi = 3.1415927f;

	// With the seed left at 99, repeated calls draw from the same random lanes, so positions drawn
	// in one call can be matched bit for bit against coordinates generated in another.
	std::vector<CFloat3>	Sample(const CShapeDescriptor &s, bool volume, u32 kind, u32 n, const CFloat4x4 &t = CFloat4x4::Identity(), u32 seed = 99) { return SampleShape(s, volume, kind, n, seed, t); }

	std::vector<CFloat3>	Evaluate(const CShapeDescriptor &s, bool volume, u32 kind, const std::vector<CFloat3> &pc) { return EvaluateShape(s, volume, kind, pc); }

	// Distance from the Y axis, which is the cylinder's radius only while the global frame is Y
	// up; the Z-up checks further down work it out from x and y instead.
	float	Radial(const CFloat3 &p) { return sqrtf(p.x() * p.x() + p.z() * p.z()); }
}

TEST(ShapeCylinder, ConstructionAndMeasures)
{
	// The arguments are radius, height and inner radius. When the inner radius is the larger, the
	// constructor swaps the two, so m_Radius stays at or above m_InnerRadius; equal radii are kept
	// and describe a tube with no material.
	const CShapeDescriptor_Cylinder	swapped(1.0f, 2.0f, 3.0f), same(1.0f, 2.0f, 1.0f);
	EXPECT_EQ(swapped.m_Radius, 3.0f);
	EXPECT_EQ(swapped.m_InnerRadius, 1.0f);
	EXPECT_EQ(same.m_Radius, 1.0f);
	EXPECT_EQ(same.m_InnerRadius, 1.0f);
	const CShapeDescriptor_Cylinder	tube(1.0f, 2.0f, 0.5f), solid(1.0f, 2.0f, 0.0f);
	// pi * (1 - 0.25) * 2 = 1.5 pi.
	EXPECT_FLOAT_EQ(tube.Volume(), 4.712389f);
	// Outer wall 4 pi, inner wall 2 pi and two ring-shaped caps of 0.75 pi each: 7.5 pi in total.
	EXPECT_FLOAT_EQ(tube.Surface(), 23.561945f);
	EXPECT_FLOAT_EQ(solid.Volume(), 2.0f * kPi);
	EXPECT_FLOAT_EQ(solid.Surface(), 6.0f * kPi) << "walls and both caps";
	// Both walls together, 2 pi * (1 + 0.5) * 2, without the caps.
	EXPECT_FLOAT_EQ(CShapeDescriptor_Cylinder::ComputeSideSurface(1.0f, 0.5f, 2.0f), 6.0f * kPi);
	EXPECT_FLOAT_EQ(CShapeDescriptor_Cylinder::ComputeCapsSurface(1.0f), 2.0f * kPi);
	CAABB	b;
	// The height is centred on the origin, so a height of 2 spans y from -1 to 1, here the same
	// extent as the radius.
	tube.LocalBounds(b);
	EXPECT_EQ(b.m_Min, CFloat3(-1.0f));
	EXPECT_EQ(b.m_Max, CFloat3(1.0f));
}

TEST(ShapeCylinder, CoordinateRoutines)
{
	float		h = 0.5f, a = 0.25f, r = 0.9f;
	CFloat3		pc;
	// A view with stride 0 repeats its one value for each element, which is how a single radius or
	// count serves a whole batch below.
	CShapeDescriptor_Cylinder::BuildPCoords(TStridedMemoryView<CFloat3>(&pc, 1), TStridedMemoryView<const float>(&h, 1, 0), TStridedMemoryView<const float>(&a, 1, 0), TStridedMemoryView<const float>(&r, 1, 0));
	// x and z hold the direction around the axis as a unit vector; a quarter turn lands on -x.
	EXPECT_EQ(pc.x(), -1.0f);
	EXPECT_EQ(pc.z(), 0.0f);
	// y packs two 15-bit fractions into one float's bits: the height in the low half (0.5 * 32768
	// = 0x4000) and the radial value in the high half (0.9 * 32768 = 29491.2, cut to 0x7333). It
	// has to be compared as bits, since its value as a float means nothing.
	EXPECT_EQ(Bits(pc.y()), 0x4000u | (0x7333u << 16));
	CFloat3	dis;
	CShapeDescriptor_Cylinder::DisassemblePCoords(TStridedMemoryView<CFloat3>(&dis, 1), TStridedMemoryView<const CFloat3>(&pc, 1));
	EXPECT_EQ(dis.x(), 0.5f);
	EXPECT_NEAR(dis.y(), 0.25f, 1e-6f);
	// 0x7333 / 32768 = 0.89999, so the 0.9 that went in comes back slightly lower.
	EXPECT_NEAR(dis.z(), 0.89999f, 1e-5f);
	// It decodes on the outer wall at (-r, 0, 0), and in the volume at ri + (r - ri) 0.89999^e.
	const CShapeDescriptor_Cylinder	tube(2.0f, 4.0f, 1.0f);
	const std::vector<CFloat3>	one = { pc };
	EXPECT_EQ(Evaluate(tube, false, ShapeSample_Position, one)[0], CFloat3(-2.0f, 0.0f, 0.0f));
	// The point lies on the -x side, so negating x gives its radius, about 1 + 0.924 here.
	const float	R = -Evaluate(tube, true, ShapeSample_Position, one)[0].x();
	EXPECT_NEAR(R, 1.0f + powf(float(0x7333) / 32768.0f, 0.75f), 5e-3f) << "the fast power's precision";
	// Angle 0 comes back as 1; heights at or above 1 saturate.
	float	hs[2] = { 1.0f, 7.0f }, as[2] = { 0.0f, 0.0f };
	CFloat3	pcs[2], back[2];
	CShapeDescriptor_Cylinder::BuildPCoords(TStridedMemoryView<CFloat3>(pcs, 2), TStridedMemoryView<const float>(hs, 2), TStridedMemoryView<const float>(as, 2), TStridedMemoryView<const float>(&r, 2, 0));
	// Full height has no code of its own: 1.0 and 7.0 both stop at 0x7FFF, one step below 1, so
	// the height cannot spill into the radial half.
	EXPECT_EQ(Bits(pcs[0].y()) & 0xFFFF, 0x7FFFu);
	EXPECT_EQ(Bits(pcs[1].y()) & 0xFFFF, 0x7FFFu);
	CShapeDescriptor_Cylinder::DisassemblePCoords(TStridedMemoryView<CFloat3>(back, 2), TStridedMemoryView<const CFloat3>(pcs, 2));
	EXPECT_EQ(back[0].y(), 1.0f);

	// Regular: indices 0..3 of 4.
	s32		idx[4] = { 0, 1, 2, 3 }, cnt = 4;
	CFloat3	reg[4], regDis[4];
	CShapeDescriptor_Cylinder::BuildPCoordsRegular(TStridedMemoryView<CFloat3>(reg, 4), TStridedMemoryView<const s32>(idx, 4), TStridedMemoryView<const s32>(&cnt, 4, 0));
	CShapeDescriptor_Cylinder::DisassemblePCoords(TStridedMemoryView<CFloat3>(regDis, 4), TStridedMemoryView<const CFloat3>(reg, 4));
	// Heights are the centres of equal slices, (i + 0.5) / 4. Angles follow the bit-reversed
	// sequence 0, 1/2, 1/4, 3/4, whose leading 0 is read back as 1.
	const float	heights[4] = { 0.125f, 0.375f, 0.625f, 0.875f }, angles[4] = { 1.0f, 0.5f, 0.25f, 0.75f };
	for (u32 i = 0; i < 4; ++i)
	{
		EXPECT_EQ(regDis[i].x(), heights[i]) << i;
		EXPECT_NEAR(regDis[i].y(), angles[i], 1e-6f) << i;
		// The regular layout leaves the radial half at 0.
		EXPECT_EQ(Bits(reg[i].y()) >> 16, 0u);
	}
}

TEST(ShapeCylinder, BuildPCoordsFastEqualsScalar)
{
	// 13 is not a multiple of four, so work done in groups of four also has a remainder to get
	// right.
	const u32	n = 13;
	CBuffer		hb(64), ab(64), rb(64), strided(n * 8), fastOut(n * 12), slowOut(n * 12);
	for (u32 i = 0; i < n; ++i)
	{
		hb.At<float>(0)[i] = 0.07f * i;
		ab.At<float>(0)[i] = 0.061f * i;
		// The same angles spaced 8 bytes apart; the stride alone is what sends the second call
		// down the scalar path.
		strided.At<float>(0)[2 * i] = 0.061f * i;
	}
	const float	rv = 0.3f;
	const u32	slow0 = SlowPaths();
	CShapeDescriptor_Cylinder::BuildPCoords(TStridedMemoryView<CFloat3>(fastOut.At<CFloat3>(0), n), TStridedMemoryView<const float>(hb.At<float>(0), n), TStridedMemoryView<const float>(ab.At<float>(0), n), TStridedMemoryView<const float>(&rv, n, 0));
	EXPECT_EQ(SlowPaths(), slow0);
	CShapeDescriptor_Cylinder::BuildPCoords(TStridedMemoryView<CFloat3>(slowOut.At<CFloat3>(0), n), TStridedMemoryView<const float>(hb.At<float>(0), n), TStridedMemoryView<const float>(strided.At<float>(0), n, 8), TStridedMemoryView<const float>(&rv, n, 0));
	// The counter goes up once per call, not once per element.
	EXPECT_EQ(SlowPaths(), slow0 + 1);
	// Both paths must agree to the last bit, not merely within a tolerance.
	EXPECT_TRUE(SameBytes(fastOut.At(0), slowOut.At(0), n * 12));
}

TEST_F(CShapeTest, CylinderSurfaceSampling)
{
	// An inner radius of half the outer one makes the two walls easy to tell apart: radii fall
	// near 0.5 or near 1, and 0.75 separates them below.
	const CShapeDescriptor_Cylinder	tube(1.0f, 2.0f, 0.5f);
	const u32	n = 3000;
	const std::vector<CFloat3>	p = Sample(tube, false, ShapeSample_Position, n);
	u32	inner = 0;
	for (const CFloat3 &v : p)
	{
		const float	rr = Radial(v);
		ASSERT_LE(fabsf(v.y()), 1.0f);
		ASSERT_TRUE(fabsf(rr - 1.0f) < 2e-3f || fabsf(rr - 0.5f) < 1e-3f) << "walls only, never the caps: " << rr;
		inner += rr < 0.75f;
	}
	// The wall is picked by area. With equal heights that is the ratio of the radii, 0.5 / (1 +
	// 0.5), so a third of the points belong on the inner wall.
	EXPECT_NEAR(inner / double(n), 0.5 / 1.5, 0.03);
	// Normals are radial, unit to the approximation.
	for (const CFloat3 &v : Sample(tube, false, ShapeSample_Normal, 64))
	{
		EXPECT_EQ(v.y(), 0.0f);
		EXPECT_NEAR(Radial(v), 1.0f, 2e-3f);
	}
	// PCoords at stride 16 are refused; a count of 0 is served.
	alignas(16) CFloat4	pc16[2];
	// The coordinates are packed 12-byte triples, so a 16-byte output stride is rejected by both
	// samplers instead of being padded.
	SSamplerQuery	q16 = Query(nullptr, ShapeSample_PCoords, pc16, 2, 16);
	EXPECT_FALSE(tube.SampleSurface(CFloat4x4::Identity(), q16));
	EXPECT_FALSE(tube.SampleVolume(CFloat4x4::Identity(), q16));
	SSamplerQuery	q0 = Query(nullptr, ShapeSample_Position, pc16, 0, 12);
	EXPECT_TRUE(tube.SampleSurface(CFloat4x4::Identity(), q0));
	// Kinds the walls do not serve: true, nothing written.
	CFloat3	vel(7.0f);
	SSamplerQuery	qv = Query(nullptr, ShapeSample_Velocity, &vel, 1, 12);
	EXPECT_TRUE(tube.SampleSurface(CFloat4x4::Identity(), qv));
	EXPECT_EQ(vel, CFloat3(7.0f));
}

TEST_F(CShapeTest, CylinderGeneratedCoordinatesServeBothDecodings)
{
	const CShapeDescriptor_Cylinder	tube(1.0f, 2.0f, 0.5f);
	const u32				n = 200;
	// One set of coordinates is decoded twice, once as a point on a wall and once as a point in
	// the volume. The packed upper half picks the wall in the first case and sets the depth in the
	// second.
	const std::vector<CFloat3>	pc = Sample(tube, false, ShapeSample_PCoords, n);
	const std::vector<CFloat3>	sp = Evaluate(tube, false, ShapeSample_Position, pc), sn = Evaluate(tube, false, ShapeSample_Normal, pc);
	const std::vector<CFloat3>	vp = Evaluate(tube, true, ShapeSample_Position, pc);
	u32	inner = 0;
	for (u32 i = 0; i < n; ++i)
	{
		const bool	onInner = Radial(sp[i]) < 0.75f;
		inner += onInner;
		// Inner-wall normals point to the axis.
		const float	dot = sn[i].x() * sp[i].x() + sn[i].z() * sp[i].z();
		// On the inner wall the normal opposes the outward direction, so the dot product is
		// negative there and positive on the outer wall.
		EXPECT_EQ(dot < 0.0f, onInner) << i;
		EXPECT_GE(Radial(vp[i]), 0.5f - 1e-3f);
		EXPECT_LE(Radial(vp[i]), 1.0f + 2e-3f);
	}
	// Without this the loop could pass with no inner point at all, leaving the sign check half
	// tested.
	EXPECT_GT(inner, 0u);
	// The volume's direct draw equals the decoding of the coordinates the same lanes generate.
	const std::vector<CFloat3>	drawn = Sample(tube, true, ShapeSample_Position, n);
	const std::vector<CFloat3>	pcv = Sample(tube, true, ShapeSample_PCoords, n);
	// Drawing positions directly and going through coordinates must consume the random lanes
	// alike; an extra or reordered draw in either would break the byte comparison.
	EXPECT_TRUE(SameBytes(drawn.data(), Evaluate(tube, true, ShapeSample_Position, pcv).data(), n * 12));
}

TEST_F(CShapeTest, CylinderTubeWithoutMaterialSamplesTheSurface)
{
	// Equal radii leave a volume of zero, so the volume sampler has nothing to fill and falls back
	// to the walls.
	const CShapeDescriptor_Cylinder	shell(1.0f, 2.0f, 1.0f);
	for (const CFloat3 &v : Sample(shell, true, ShapeSample_Position, 100))
		EXPECT_NEAR(Radial(v), 1.0f, 2e-3f);
	// Given coordinates split by the selector with q = 0.5; inner ones face the axis.
	std::vector<CFloat3>	pc = { CFloat3(1.0f, FromBits(0x00004000u), 0.0f), CFloat3(1.0f, FromBits(0x80004000u), 0.0f) };
	const std::vector<CFloat3>	n = Evaluate(shell, true, ShapeSample_Normal, pc);
	EXPECT_EQ(n[0], CFloat3(1.0f, 0.0f, 0.0f)) << "upper half 0: outer";
	EXPECT_EQ(n[1], CFloat3(-1.0f, -0.0f, -0.0f)) << "bit 31 set: inner";
}

TEST_F(CShapeTest, CylinderVolumeLawPathsAndBatches)
{
	const CShapeDescriptor_Cylinder	solid(2.0f, 1.0f, 0.0f);
	const u32	n = 100;
	// Aligned whole, misaligned (counted), and split 64 + 36: same bits.
	SRandom		a(n), b(n), c(n);
	CBuffer		whole(n * 12), odd(n * 12 + 4), split(n * 12);
	SSamplerQuery	qa = Query(&a.m_Context, ShapeSample_Position, whole.At(0), n, 12);
	ASSERT_TRUE(solid.SampleVolume(CFloat4x4::Identity(), qa));
	const u32	mis0 = Misaligned();
	// Writing from byte 4 breaks the 16-byte alignment while keeping the stride packed, which
	// isolates alignment as the reason for the slower path.
	SSamplerQuery	qb = Query(&b.m_Context, ShapeSample_Position, odd.At(4), n, 12);
	ASSERT_TRUE(solid.SampleVolume(CFloat4x4::Identity(), qb));
	EXPECT_EQ(Misaligned(), mis0 + 1);
	EXPECT_GT(SlowPaths(), 0u);
	EXPECT_TRUE(SameBytes(whole.At(0), odd.At(4), n * 12));
	// Each sample has its own random state, so the tail has to start at state 64 to continue the
	// sequence. 64 * 12 = 768 bytes is a multiple of 16, so the tail's output stays aligned too.
	CParticleRandomContext	head(nullptr, c.m_States.data(), 64), tail(nullptr, c.m_States.data() + 64, 36);
	SSamplerQuery	q1 = Query(&head, ShapeSample_Position, split.At(0), 64, 12), q2 = Query(&tail, ShapeSample_Position, split.At(64 * 12), 36, 12);
	ASSERT_TRUE(solid.SampleVolume(CFloat4x4::Identity(), q1));
	ASSERT_TRUE(solid.SampleVolume(CFloat4x4::Identity(), q2));
	EXPECT_TRUE(SameBytes(whole.At(0), split.At(0), n * 12));
	// Uniform over the disc: about a quarter of the points within r / 2.
	const std::vector<CFloat3>	many = Sample(solid, true, ShapeSample_Position, 4000);
	u32	near = 0;
	for (const CFloat3 &v : many)
	{
		ASSERT_LE(Radial(v), 2.0f + 4e-3f);
		ASSERT_LE(fabsf(v.y()), 0.5f);
		near += Radial(v) < 1.0f;
	}
	// Area grows with the square of the radius: (1 / 2)^2 = 0.25. Drawing the radius linearly
	// would put about half the points in here.
	EXPECT_NEAR(near / 4000.0, 0.25, 0.03);
	// Input coordinates misaligned evaluate to the same bits (counted).
	const std::vector<CFloat3>	pc = Sample(solid, true, ShapeSample_PCoords, 9);
	CBuffer	in(9 * 12 + 4);
	memcpy(in.At(4), pc.data(), 9 * 12);
	std::vector<CFloat3>	outA = Evaluate(solid, true, ShapeSample_Position, pc), outB(9);
	SSamplerQuery	qe = Query(nullptr, ShapeSample_Position, outB.data(), 9, 12);
	qe.SetView(SStridedView(in.At(4), 9, 12));
	const u32	slow0 = SlowPaths();
	ASSERT_TRUE(solid.SampleVolume(CFloat4x4::Identity(), qe));
	EXPECT_EQ(SlowPaths(), slow0 + 1);
	EXPECT_TRUE(SameBytes(outA.data(), outB.data(), 9 * 12));
	// One virtual coordinate gives exactly one output.
	CFloat3	two[2] = { CFloat3(9.0f), CFloat3(9.0f) };
	SSamplerQuery	qs = Query(nullptr, ShapeSample_Position, two, 2, 12);
	qs.SetView(SStridedView(const_cast<CFloat3*>(pc.data()), 1, 0));
	// Set after SetView, so the query asks for two outputs while its view holds one coordinate.
	qs.m_Count = 2;
	ASSERT_TRUE(solid.SampleVolume(CFloat4x4::Identity(), qs));
	EXPECT_EQ(two[0], outA[0]);
	// The second slot keeps its marker: the number of coordinates limits the output, not m_Count.
	EXPECT_EQ(two[1], CFloat3(9.0f));
	// Input stride 16 is refused.
	qs.m_SecondaryView = SStridedView(const_cast<CFloat3*>(pc.data()), 2, 16);
	EXPECT_FALSE(solid.SampleVolume(CFloat4x4::Identity(), qs));
}

TEST_F(CShapeTest, CylinderStandsAlongTheFrameUp)
{
	// Long and thin, so a point 4 units along the wrong axis is far outside while 4 units along
	// the right one is within the half height of 5.
	const CShapeDescriptor_Cylinder	c(0.1f, 10.0f, 0.0f);
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	// Radial would measure along the axis here, so the distance from Z is taken from x and y.
	for (const CFloat3 &v : Sample(c, true, ShapeSample_Position, 32))
		EXPECT_LE(sqrtf(v.x() * v.x() + v.y() * v.y()), 0.11f);
	CFloat3	p[2] = { CFloat3(0.0f, 0.0f, 4.0f), CFloat3(0.0f, 4.0f, 0.0f) };
	u32		in[2];
	c.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 2), TStridedMemoryView<u32>(in, 2));
	EXPECT_EQ(in[0], 0xFFFFFFFFu);
	EXPECT_EQ(in[1], 0u);
	// Rays too: one across world Z meets the wall, one across world Y misses.
	SRays	r;
	r.Add(CFloat3(3.0f, 0.0f, 4.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
	r.Add(CFloat3(3.0f, 4.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
	r.Trace(c, CFloat4x4::Identity());
	EXPECT_EQ(r.m_Objects[0], kShapeDefaultHitObject);
	// From x = 3 to the wall at x = 0.1.
	EXPECT_NEAR(r.m_Distances[0], 2.9f, 1e-5f);
	EXPECT_EQ(r.m_Objects[1], 0u);
	// The frame is global state. Going back to Y up restores what the other tests assume, and the
	// loop after it shows that the cylinder follows the frame at each call instead of fixing its
	// axis when constructed.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	for (const CFloat3 &v : Sample(c, true, ShapeSample_Position, 32))
		EXPECT_LE(Radial(v), 0.11f);
}

TEST(ShapeCylinder, PointQueries)
{
	const CShapeDescriptor_Cylinder	tube(1.0f, 2.0f, 0.5f);
	// In order: on the outer wall, on the inner edge of the cap, in the hole, just above the cap,
	// in the middle of the material, and on the axis.
	CFloat3	p[6] = { CFloat3(1.0f, 0.0f, 0.0f), CFloat3(0.5f, 1.0f, 0.0f), CFloat3(0.25f, 0.0f, 0.0f), CFloat3(0.0f, 1.01f, 0.75f), CFloat3(0.0f, 0.0f, 0.75f), CFloat3(0.0f) };
	u32		in[6];
	float	d[6];
	tube.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 6), TStridedMemoryView<u32>(in, 6));
	tube.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 6), TStridedMemoryView<float>(d, 6));
	// Points exactly on a wall or cap count as inside.
	EXPECT_EQ(in[0], 0xFFFFFFFFu);
	EXPECT_EQ(in[1], 0xFFFFFFFFu);
	EXPECT_EQ(in[2], 0u);
	EXPECT_EQ(in[3], 0u);
	// Negative in the material, positive elsewhere: radius 0.75 is 0.25 from both walls, and the
	// axis is 0.5 from the inner one.
	EXPECT_EQ(d[4], -0.25f);
	EXPECT_EQ(d[5], 0.5f);

	// Fast (packed, aligned) against scalar (stride 16) under a rigid transform.
	CFloat4x4	t = CFloat4x4::Identity();
	// A rotation about X, with 0.36 + 0.64 = 1 keeping the axes at unit length, so distances need
	// no correction for scale.
	t[1] = CFloat4(0.0f, 0.6f, 0.8f, 0.0f);
	t[2] = CFloat4(0.0f, -0.8f, 0.6f, 0.0f);
	t[3] = CFloat4(0.2f, 0.1f, -0.3f, 1.0f);
	// Ten groups of four and one left over.
	const u32	n = 41;
	CBuffer		packed(n * 12), strided(n * 16), i1(n * 4), i2(n * 4), d1(n * 4), d2(n * 4);
	for (u32 i = 0; i < n; ++i)
	{
		const CFloat3	v(0.05f * i - 1.0f, 0.031f * i - 0.6f, 0.5f - 0.027f * i);
		*packed.At<CFloat3>(i * 12) = v;
		*strided.At<CFloat3>(i * 16) = v;
	}
	tube.Contains(t, TStridedMemoryView<const CFloat3>(packed.At<CFloat3>(0), n, 12), TStridedMemoryView<u32>(i1.At<u32>(0), n));
	tube.DistanceField(t, TStridedMemoryView<const CFloat3>(packed.At<CFloat3>(0), n, 12), TStridedMemoryView<float>(d1.At<float>(0), n));
	const u32	slow0 = SlowPaths();
	tube.Contains(t, TStridedMemoryView<const CFloat3>(strided.At<CFloat3>(0), n, 16), TStridedMemoryView<u32>(i2.At<u32>(0), n));
	tube.DistanceField(t, TStridedMemoryView<const CFloat3>(strided.At<CFloat3>(0), n, 16), TStridedMemoryView<float>(d2.At<float>(0), n));
	// One for Contains and one for DistanceField.
	EXPECT_EQ(SlowPaths(), slow0 + 2);
	EXPECT_TRUE(SameBytes(i1.At(0), i2.At(0), n * 4));
	EXPECT_TRUE(SameBytes(d1.At(0), d2.At(0), n * 4));
	for (u32 i = 0; i < n; ++i)
		EXPECT_FALSE(std::isnan(*d1.At<float>(i * 4))) << i;
}

TEST(ShapeCylinder, ProjectAndProjectImpl)
{
	const CShapeDescriptor_Cylinder	c(1.0f, 2.0f, 0.0f);
	CFloat3	p[4] = { CFloat3(2.0f, 0.0f, 0.0f), CFloat3(0.5f, 0.0f, 0.0f), CFloat3(0.0f, 3.0f, 0.5f), CFloat3(0.0f) };
	alignas(16) CFloat4	proj[4], proj2[4];
	// Each result holds the vector from the point to its projection in xyz and the signed distance
	// in w, negative inside.
	ASSERT_TRUE(c.Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 4), TStridedMemoryView<CFloat4>(proj, 4)));
	EXPECT_EQ(proj[0], CFloat4(-1.0f, 0.0f, 0.0f, 1.0f));
	EXPECT_EQ(proj[1], CFloat4(0.5f, 0.0f, 0.0f, -0.5f));
	// The target is the wall, not the nearer cap: from (0, 3, 0.5) it goes down 2 and out 0.5 to
	// the top rim, sqrt(4 + 0.25) away, although the cap lies only 2 below.
	EXPECT_EQ(proj[2], CFloat4(0.0f, -2.0f, 0.5f, sqrtf(4.25f)));
	// On the axis the radial direction is undefined, so -x is used as a fixed choice instead of
	// dividing by zero.
	EXPECT_EQ(proj[3], CFloat4(-1.0f, 0.0f, 0.0f, -1.0f));
	CFloat3	pc[4];
	ASSERT_TRUE(c.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 4), TStridedMemoryView<CFloat4>(proj2, 4), TStridedMemoryView<CFloat3>(pc, 4)));
	EXPECT_TRUE(SameBytes(proj, proj2, sizeof(proj)));
	EXPECT_EQ(pc[0].x(), 1.0f);
	EXPECT_EQ(pc[0].z(), 0.0f);
	// As a float this pattern is a NaN, which compares unequal even to itself, so only its bits
	// can be checked. The low 15 bits are 0x4000, the code for half height.
	EXPECT_EQ(Bits(pc[0].y()), 0xFFFFC000u);
	// Projected coordinates decode onto the outer wall at the projected point.
	const std::vector<CFloat3>	back = Evaluate(c, false, ShapeSample_Position, std::vector<CFloat3>(pc, pc + 4));
	EXPECT_NEAR(back[2].y(), 1.0f, 1e-3f);
	EXPECT_NEAR(back[2].z(), 1.0f, 2e-3f);
}

TEST(ShapeCylinder, RayTracePacket)
{
	const CShapeDescriptor_Cylinder	solid(1.0f, 2.0f, 0.0f), tube(1.0f, 2.0f, 0.5f);
	SRays	r;
	r.Add(CFloat3(3.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
	// The wall is 2 away and the ray ends at 1.5.
	r.Add(CFloat3(3.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 1.5f);
	// Straight down the axis: it would meet only the caps, which ray tracing does not report.
	r.Add(CFloat3(0.0f, 5.0f, 0.0f), CFloat3(0.0f, -1.0f, 0.0f), 10.0f);
	// Starts inside the solid, and a wall met from behind is not a hit.
	r.Add(CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f);
	r.Trace(solid, CFloat4x4::Identity());
	EXPECT_FLOAT_EQ(r.m_Distances[0], 2.0f);
	EXPECT_EQ(r.m_Normals[0], CFloat4(1.0f, 0.0f, 0.0f, 0.0f));
	// The packet stores coordinates as integer words, so the direction components are turned back
	// into floats while the packed height is read as it is.
	EXPECT_NEAR(FromBits(r.m_PCoords[0].x()), 1.0f, 1e-6f);
	EXPECT_EQ(r.m_PCoords[0].y(), 0x4000u);
	EXPECT_EQ(FromBits(r.m_PCoords[0].z()), 0.0f);
	EXPECT_EQ(r.m_PCoords[0].w(), 0u);
	for (u32 i : { 1u, 2u, 3u })
	{
		EXPECT_EQ(r.m_Objects[i], 0u) << i;
		// A miss must leave the caller's marker alone, and the distance below keeps the ray's own
		// length.
		EXPECT_EQ(r.m_PCoords[i], CUint4(0xDEADu)) << i;
	}
	EXPECT_EQ(r.m_Distances[1], 1.5f);

	SRays	t;
	t.Add(CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f);				// from the hole
	t.Add(CFloat3(0.75f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);	// from the material
	t.Add(CFloat3(0.75f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 1.0f);
	t.Trace(tube, CFloat4x4::Identity());
	EXPECT_FLOAT_EQ(t.m_Distances[0], 0.5f);
	EXPECT_EQ(t.m_Normals[0], CFloat4(-1.0f, 0.0f, 0.0f, 0.0f));
	// The inner wall at x = 0.5 is met from behind and passed; the ray crosses the hole and hits
	// the far side at x = -0.5, which is 0.75 + 0.5 away.
	EXPECT_FLOAT_EQ(t.m_Distances[1], 1.25f);
	EXPECT_EQ(t.m_Normals[1], CFloat4(1.0f, 0.0f, 0.0f, 0.0f));
	// The same ray cut to length 1 ends before that hit, so it must not settle for the wall it
	// passed at 0.25.
	EXPECT_EQ(t.m_Objects[2], 0u);

	// Groups of four equal rays traced one at a time.
	SRays	g;
	// Five rays make one full group and a remainder; the first four are then compared with single
	// traces.
	for (u32 i = 0; i < 5; ++i)
		g.Add(CFloat3(3.0f, 0.1f * i, 0.3f), CFloat3(-0.9f, 0.05f * i, -0.1f), 10.0f);
	g.Trace(tube, CFloat4x4::Identity());
	for (u32 i = 0; i < 4; ++i)
	{
		SRays	one;
		one.Add(CFloat3(3.0f, 0.1f * i, 0.3f), CFloat3(-0.9f, 0.05f * i, -0.1f), 10.0f);
		one.Trace(tube, CFloat4x4::Identity());
		EXPECT_EQ(one.m_Objects[0], kShapeDefaultHitObject);
		EXPECT_TRUE(SameBytes(&one.m_Distances[0], &g.m_Distances[i], 4)) << i;
		EXPECT_TRUE(SameBytes(&one.m_Normals[0], &g.m_Normals[i], 16)) << i;
		EXPECT_TRUE(SameBytes(&one.m_PCoords[0], &g.m_PCoords[i], 16)) << i;
	}
}
