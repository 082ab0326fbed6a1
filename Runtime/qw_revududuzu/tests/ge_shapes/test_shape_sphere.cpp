// The sphere: construction and measures, bounds, queries, projection and its
// coordinates, ray tracing (solid, shell, zero-thickness shell, masks), the
// coordinate routines and sampling (given triples, shell shares, volume laws,
// batches, fast against scalar paths, refused requests, volume uniformity of
// the sphere and the ellipsoid built on it).
#include "shape_test_utils.h"
#include "ge_shape_sphere.h"
#include "ge_shape_ellipsoid.h"

#include <algorithm>
#include <cmath>

using namespace Flarewisp;
using namespace ShapeTest;

namespace
{
	// The middle word holds two 16-bit codes, so it goes in as raw bits; converting it as a number
	// would lose them. The low half is the polar code: 0 at the +y pole, 0x4000 on the equator,
	// 0x7FFF at the -y pole. The high half is the radial code. With s = 0 and c = 1 the turn about
	// y points at +x.
	CFloat3	Triple(float s, u32 w, float c) { return CFloat3(s, FromBits(w), c); }

	std::vector<CFloat3>	Evaluate(const CShapeDescriptor &s, bool volume, u32 kind, const std::vector<CFloat3> &pc) { return EvaluateShape(s, volume, kind, pc); }

	std::vector<CFloat3>	Sample(const CShapeDescriptor &s, bool volume, u32 kind, u32 n, u32 seed = 11) { return SampleShape(s, volume, kind, n, seed); }

	float	Len(const CFloat3 &v) { return sqrtf(v.x() * v.x() + v.y() * v.y() + v.z() * v.z()); }

	// SRays::Add takes no ray length, so the length is put in afterwards as the w of the stored
	// direction. The patch goes to entry m_Count - 1 and so must directly follow the Add that made
	// it.
	void	AddRay(SRays &r, const CFloat3 &o, const CFloat3 &d, float length, float current)
	{
		r.Add(o, d, current);
		r.m_Directions[r.m_Count - 1] = CFloat4(d, length);
	}
}

TEST(ShapeSphere, MeasuresAndBounds)
{
	// The radii are given smaller first on purpose: the larger one becomes m_Radius whichever
	// place it was passed in.
	const CShapeDescriptor_Sphere	s(1.0f, 2.0f);
	EXPECT_EQ(s.m_Radius, 2.0f);
	EXPECT_EQ(s.m_InnerRadius, 1.0f);
	// 4.1887903 is 4/3 pi, and 7 is 2^3 - 1^3, the ball less its hollow.
	EXPECT_FLOAT_EQ(s.Volume(), 4.1887903f * 7.0f);
	// Both surfaces of a shell count: 4 pi times (2^2 + 1^2) = 4 pi times 5. With an inner radius
	// of 0 the second term vanishes, as the unit sphere shows.
	EXPECT_FLOAT_EQ(s.Surface(), 12.566371f * 5.0f);
	CShapeDescriptor_Sphere	unit(1.0f, 0.0f);
	EXPECT_EQ(unit.Volume(), 4.1887903f);
	EXPECT_EQ(unit.Surface(), 12.566371f);
	unit.m_LocalTransform = CFloat4x4::Identity();
	for (u32 i = 0; i < 3; ++i)
		unit.m_LocalTransform[i][i] = 2.0f;
	unit.m_LocalTransform[3] = CFloat4(5.0f, 0.0f, 0.0f, 1.0f);
	CAABB	b;
	// Only the translation of the transform reaches the box. The scale of 2 on the diagonal is
	// ignored, so x runs over 5 - 1 to 5 + 1 and not 5 - 2 to 5 + 2.
	unit.TransformedBounds(b);
	EXPECT_EQ(b.m_Min, CFloat3(4.0f, -1.0f, -1.0f));
	EXPECT_EQ(b.m_Max, CFloat3(6.0f, 1.0f, 1.0f));
}

TEST(ShapeSphere, QueriesAndProjection)
{
	const CShapeDescriptor_Sphere	shell(2.0f, 1.0f), solid(1.0f, 0.0f);
	const CFloat4x4	t = Translation(1.0f, 2.0f, 3.0f);
	CFloat3	p[6];
	const float	dist[6] = { 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 1.2f };
	// The points lie along +x from the shell's centre at (1, 2, 3), so dist[i] is the distance of
	// point i from that centre.
	for (u32 i = 0; i < 6; ++i)
		p[i] = CFloat3(1.0f + dist[i], 2.0f, 3.0f);
	u32		in[6];
	float	d[6];
	shell.Contains(t, TStridedMemoryView<const CFloat3>(p, 6), TStridedMemoryView<u32>(in, 6));
	shell.DistanceField(t, TStridedMemoryView<const CFloat3>(p, 6), TStridedMemoryView<float>(d, 6));
	// Inside is a word of all ones, outside is 0. Both limits are strict: the points at exactly 1
	// and exactly 2, on the two surfaces, count as outside.
	const u32	expect[6] = { 0, 0, 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu };
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(in[i], expect[i]) << dist[i];
	// Inside the shell's wall the nearer surface gives the distance, with a minus sign. At 1.2 the
	// inner surface is 0.2 away and the outer 0.8, so the result is -0.2.
	EXPECT_NEAR(d[5], -0.2f, 1e-6f);
	// A point in the hollow is outside the shape, so its distance to the inner surface is
	// positive: 1 - 0.5.
	EXPECT_EQ(d[0], 0.5f);
	CFloat3	centre(1.0f, 2.0f, 3.0f), three(4.0f, 2.0f, 3.0f);
	solid.Contains(t, TStridedMemoryView<const CFloat3>(&centre, 1), TStridedMemoryView<u32>(in, 1));
	EXPECT_EQ(in[0], 0u) << "the exact centre of a solid ball is outside";
	solid.DistanceField(t, TStridedMemoryView<const CFloat3>(&three, 1), TStridedMemoryView<float>(d, 1));
	EXPECT_EQ(d[0], 2.0f);

	alignas(16) CFloat4	proj[2];
	const CFloat3	pp[2] = { three, centre };
	solid.Project(t, TStridedMemoryView<const CFloat3>(pp, 2), TStridedMemoryView<CFloat4>(proj, 2));
	// The projection holds the offset from the point to the surface in xyz and the signed distance
	// in w. The point is 3 from the centre of a ball of radius 1, so it moves by -2 along x.
	EXPECT_EQ(proj[0], CFloat4(-2.0f, 0.0f, 0.0f, 2.0f));
	// The centre has no direction of its own and is sent to the +y pole, at a distance of -1 since
	// it lies within the surface.
	EXPECT_EQ(proj[1], CFloat4(0.0f, 1.0f, 0.0f, -1.0f));
	const CFloat3	poles[2] = { CFloat3(0.0f, 5.0f, 0.0f), CFloat3(0.0f, -5.0f, 0.0f) };
	CFloat3			pc[2];
	alignas(16) CFloat4	proj2[2];
	solid.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(poles, 2), TStridedMemoryView<CFloat4>(proj2, 2), TStridedMemoryView<CFloat3>(pc, 2));
	// The high half 0xFFFF marks the outer surface, and the low half 0 is the +y pole. At a pole
	// the turn about y is undefined, so the fixed pair 0 and 1 takes the place of a division by
	// zero.
	EXPECT_EQ(Bits(pc[0].y()), 0xFFFF0000u);
	EXPECT_EQ(pc[0].x(), 0.0f);
	EXPECT_EQ(pc[0].z(), 1.0f);
	// The mask keeps the low 15 bits, so this pins the polar code at its largest value, the -y
	// pole, and leaves bit 15 of the word open.
	EXPECT_EQ(Bits(pc[1].y()) & 0x7FFF, 32767u);
	EXPECT_EQ(proj2[0], CFloat4(0.0f, -4.0f, 0.0f, 4.0f));
	// Projected coordinates decode back onto the projected point.
	const CFloat3	side(3.0f, 1.0f, -2.0f);
	solid.ProjectParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&side, 1), TStridedMemoryView<CFloat3>(pc, 1));
	const CFloat3	back = Evaluate(solid, false, ShapeSample_Position, { pc[0] })[0];
	// On a unit ball centred at the origin the nearest surface point is the normalised input. The
	// tolerance leaves room for rounding the polar angle to its code and for the fast sine used
	// when decoding.
	const CFloat3	dir = side * (1.0f / Len(side));
	for (u32 k = 0; k < 3; ++k)
		EXPECT_NEAR(back[k], dir[k], 2e-3f) << k;
}

TEST(ShapeSphere, RayTracePacket)
{
	const CShapeDescriptor_Sphere	solid(1.0f, 0.0f), shell(1.0f, 0.5f), thin(1.0f, 1.0f);
	SRays	r;
	// The five rays in order: a plain hit at 4; a length of 3 that ends before the surface; a
	// nearer hit at 3.5 already recorded; a start inside the solid; and a hit on the -y pole.
	AddRay(r, CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f, 100.0f);
	AddRay(r, CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), 3.0f, 100.0f);
	AddRay(r, CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f, 3.5f);
	AddRay(r, CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f, 100.0f);
	AddRay(r, CFloat3(0.0f, -5.0f, 0.0f), CFloat3(0.0f, 1.0f, 0.0f), 10.0f, 100.0f);		// hits the pole
	r.Trace(solid, CFloat4x4::Identity());
	EXPECT_EQ(r.m_Distances[0], 4.0f);
	EXPECT_EQ(r.m_Normals[0], CFloat4(-1.0f, 0.0f, 0.0f, 0.0f));
	// The OR is 0 only if none of the three rays recorded an object. A ray that starts inside a
	// solid sphere reports no hit on its way out.
	EXPECT_EQ(r.m_Objects[1] | r.m_Objects[2] | r.m_Objects[3], 0u);
	EXPECT_EQ(r.m_Distances[2], 3.5f);
	EXPECT_EQ(r.m_Distances[4], 4.0f);
	// The hit at (0, -1, 0) has polar code 0x7FFF and outer radial code 0xFFFF. The turn again
	// falls back to 0 and 1.
	EXPECT_EQ(r.m_PCoords[4], CUint4(Bits(0.0f), 0xFFFF7FFFu, Bits(1.0f), 0u)) << "pole: no NaN";

	SRays	s;
	AddRay(s, CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f, 100.0f);
	AddRay(s, CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f, 100.0f);
	s.Trace(shell, CFloat4x4::Identity());
	EXPECT_EQ(s.m_Distances[0], 4.0f);
	// A start in the hollow meets the inner surface first, at radius 0.5. Its normal points back
	// to the centre, the opposite of an outer normal at the same place.
	EXPECT_EQ(s.m_Distances[1], 0.5f);
	EXPECT_EQ(s.m_Normals[1], CFloat4(-1.0f, -0.0f, -0.0f, 0.0f));
	EXPECT_EQ(s.m_PCoords[1].y() >> 16, 0u) << "inner hits carry radial code 0";
	EXPECT_EQ(s.m_PCoords[0].y() >> 16, 0xFFFFu);

	SRays	z;
	AddRay(z, CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f, 100.0f);
	z.Trace(thin, CFloat4x4::Identity());
	// With equal radii the shell still has an inner side. The ray from the centre hits it at 1,
	// while the same ray in the solid of radius 1 reports nothing.
	EXPECT_EQ(z.m_Distances[0], 1.0f);
	EXPECT_EQ(z.m_Normals[0], CFloat4(-1.0f, -0.0f, -0.0f, 0.0f));

	// A zero mask word keeps the ray's entries (one at a time).
	SRays	m;
	AddRay(m, CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f, 100.0f);
	// Unmasked, this ray would hit at 4 and overwrite the current distance, so the 100 left in
	// place shows that the ray was skipped.
	m.m_Masks[0] = 0;
	m.Trace(solid, CFloat4x4::Identity(), true);
	EXPECT_EQ(m.m_Distances[0], 100.0f);
	// Groups equal singles.
	SRays	g;
	// The rays shift a little in y and z so that each has its own normal and coordinates, which
	// would show up lanes that were mixed. Five rays make a count that is no multiple of four; the
	// loop below compares the first four with rays traced alone.
	for (u32 i = 0; i < 5; ++i)
		AddRay(g, CFloat3(-5.0f, 0.1f * i, -0.05f * i), CFloat3(1.0f, 0.0f, 0.0f), 10.0f, 100.0f);
	g.Trace(shell, CFloat4x4::Identity());
	for (u32 i = 0; i < 4; ++i)
	{
		SRays	one;
		AddRay(one, CFloat3(-5.0f, 0.1f * i, -0.05f * i), CFloat3(1.0f, 0.0f, 0.0f), 10.0f, 100.0f);
		one.Trace(shell, CFloat4x4::Identity());
		// Bytes are compared, not values, so a different rounding or a different sign of zero
		// between grouped and single rays would fail.
		EXPECT_TRUE(SameBytes(&one.m_Distances[0], &g.m_Distances[i], 4));
		EXPECT_TRUE(SameBytes(&one.m_Normals[0], &g.m_Normals[i], 16));
		EXPECT_TRUE(SameBytes(&one.m_PCoords[0], &g.m_PCoords[i], 16));
	}
}

TEST(ShapeSphere, CoordinateRoutines)
{
	const CFloat2	uv(0.25f, 0.5f);
	const float		rad = 0.5f;
	CFloat3			pc, dis;
	// The 0 strides let a single uv and a single radius serve every element of the output.
	CShapeDescriptor_Sphere::BuildPCoords(TStridedMemoryView<CFloat3>(&pc, 1), TStridedMemoryView<const CFloat2>(&uv, 1, 0), TStridedMemoryView<const float>(&rad, 1, 0));
	// The radius of 0.5 sets the top bit of the high half. Bit 15 of the low half is set as well
	// and must not disturb the values read back below.
	EXPECT_EQ(Bits(pc.y()) & 0x80008000u, 0x80008000u);
	CShapeDescriptor_Sphere::DisassemblePCoords(TStridedMemoryView<CFloat3>(&dis, 1), TStridedMemoryView<const CFloat3>(&pc, 1));
	EXPECT_NEAR(dis.x(), 0.25f, 1e-3f);
	EXPECT_NEAR(dis.y(), 0.5f, 1e-3f);
	EXPECT_NEAR(dis.z(), 0.5f, 1e-4f);
	s32		i = 1, n = 4;
	CFloat3	reg;
	CShapeDescriptor_Sphere::BuildPCoordsRegular(TStridedMemoryView<CFloat3>(&reg, 1), TStridedMemoryView<const s32>(&i, 1), TStridedMemoryView<const s32>(&n, 1));
	// 12288 is 1.5 / 4 of 32768: element 1 of 4 sits in the middle of its quarter of the polar
	// range. Comparing the whole word also pins the radial code at 0.
	EXPECT_EQ(Bits(reg.y()), 12288u);
	CShapeDescriptor_Sphere::DisassemblePCoords(TStridedMemoryView<CFloat3>(&dis, 1), TStridedMemoryView<const CFloat3>(&reg, 1));
	EXPECT_NEAR(dis.x(), 0.5f, 1e-3f);
	// Fast against scalar build (uv stride 12 defeats the four-wide path).
	const u32	cnt = 9;
	// Nine elements make two groups of four and one left over. Both uv buffers hold the same
	// values and differ only in their stride, 12 against 8.
	CBuffer		uvb(cnt * 12), uvp(cnt * 8), o1(cnt * 12), o2(cnt * 12);
	for (u32 k = 0; k < cnt; ++k)
	{
		*uvb.At<CFloat2>(k * 12) = CFloat2(0.1f * k, 0.07f * k);
		*uvp.At<CFloat2>(k * 8) = CFloat2(0.1f * k, 0.07f * k);
	}
	const u32	slow0 = SlowPaths();
	CShapeDescriptor_Sphere::BuildPCoords(TStridedMemoryView<CFloat3>(o1.At<CFloat3>(0), cnt), TStridedMemoryView<const CFloat2>(uvp.At<CFloat2>(0), cnt, 8), TStridedMemoryView<const float>(&rad, cnt, 0));
	EXPECT_EQ(SlowPaths(), slow0);
	CShapeDescriptor_Sphere::BuildPCoords(TStridedMemoryView<CFloat3>(o2.At<CFloat3>(0), cnt), TStridedMemoryView<const CFloat2>(uvb.At<CFloat2>(0), cnt, 12), TStridedMemoryView<const float>(&rad, cnt, 0));
	// The slow path is counted once for the whole call, not once for each of the nine elements.
	EXPECT_EQ(SlowPaths(), slow0 + 1);
	EXPECT_TRUE(SameBytes(o1.At(0), o2.At(0), cnt * 12));
}

TEST(ShapeSphere, GivenTriples)
{
	const CShapeDescriptor_Sphere	shell(2.0f, 1.0f), solid(2.0f, 0.0f);
	// Inner share 0.2: radial code 3277 (about 0.1) the inner surface, 16384 the outer.
	const std::vector<CFloat3>	t = { Triple(0.0f, 3277u << 16 | 0x4000u, 1.0f), Triple(0.0f, 16384u << 16 | 0x4000u, 1.0f) };
	// The share of 0.2 is 1^2 / (1^2 + 2^2), inner area over total area. As parts of 32768, code
	// 3277 is 0.1 and falls below it, 16384 is 0.5 and falls above it, so the points lie at radius
	// 1 and 2.
	const std::vector<CFloat3>	p = Evaluate(shell, false, ShapeSample_Position, t), n = Evaluate(shell, false, ShapeSample_Normal, t);
	EXPECT_FLOAT_EQ(Len(p[0]), 1.0f);
	EXPECT_FLOAT_EQ(Len(p[1]), 2.0f);
	// The normal turns with the chosen surface: on the inner one it points to the centre, on the
	// outer one away from it.
	EXPECT_EQ(n[0], CFloat3(-1.0f, -0.0f, -0.0f));
	EXPECT_EQ(n[1], CFloat3(1.0f, 0.0f, 0.0f));
	const std::vector<CFloat3>	top = { Triple(0.0f, 0u, 1.0f), Triple(0.0f, 0x4000u, 1.0f) };
	EXPECT_EQ(Evaluate(solid, false, ShapeSample_Position, top)[0], CFloat3(0.0f, 2.0f, 0.0f));
	EXPECT_EQ(Evaluate(solid, false, ShapeSample_Normal, top)[0], CFloat3(0.0f, 1.0f, 0.0f));
	EXPECT_EQ(Evaluate(solid, false, ShapeSample_Position, top)[1], CFloat3(2.0f, 0.0f, 0.0f));
	// Solid volume: (0, 0x40004000, 1) at r cbrt 0.5 (half the volume lies
	// inside it); radial code 0 the centre.
	const std::vector<CFloat3>	vol = { Triple(0.0f, 0x40004000u, 1.0f), Triple(0.0f, 0x4000u, 1.0f) };
	const std::vector<CFloat3>	vp = Evaluate(solid, true, ShapeSample_Position, vol);
	// Volume grows with the cube of the radius, so a radial share of 16384 / 32768 = 0.5 maps to 2
	// * cbrt(0.5), about 1.587, and not to half the radius.
	EXPECT_FLOAT_EQ(vp[0].x(), 2.0f * cbrtf(0.5f));
	EXPECT_EQ(vp[0].y(), 0.0f);
	EXPECT_EQ(vp[1], CFloat3(0.0f));
	// Shell volume: radial code 0 at ri, 32767 just inside r.
	const std::vector<CFloat3>	sv = Evaluate(shell, true, ShapeSample_Position, { Triple(0.0f, 0x2000u, 1.0f), Triple(0.0f, 0x7FFF2000u, 1.0f) });
	EXPECT_NEAR(Len(sv[0]), 1.0f, 1e-6f);
	// In a uniform shell the cubed radius runs from 1 to 8. The share 32767 / 32768 gives about
	// 7.9998, whose cube root is just under 2, hence the strict check that follows.
	EXPECT_NEAR(Len(sv[1]), 2.0f, 1e-4f);
	EXPECT_LT(Len(sv[1]), 2.0f);
	// r = 0 writes zero positions.
	EXPECT_EQ(Evaluate(CShapeDescriptor_Sphere(0.0f, 0.0f), false, ShapeSample_Position, top)[0], CFloat3(0.0f));
}

TEST_F(CShapeTest, SphereSamplingRequests)
{
	const CShapeDescriptor_Sphere	shell(2.0f, 1.0f);
	// The 7s make an untouched output visible: the request for zero elements must succeed and
	// write nothing.
	CFloat3				out[4] = { CFloat3(7.0f), CFloat3(7.0f), CFloat3(7.0f), CFloat3(7.0f) };
	SRandom				rnd(4);
	SSamplerQuery	q0 = Query(&rnd.m_Context, ShapeSample_Position, out, 0, 12);
	EXPECT_TRUE(shell.SampleSurface(CFloat4x4::Identity(), q0));
	EXPECT_EQ(out[0], CFloat3(7.0f));
	alignas(16) CFloat4	pc16[2];
	SSamplerQuery	q16 = Query(&rnd.m_Context, ShapeSample_PCoords, pc16, 2, 16);
	// Coordinates are 12-byte triples; a request for them with 16-byte elements is refused by
	// surface and volume alike.
	EXPECT_FALSE(shell.SampleSurface(CFloat4x4::Identity(), q16));
	EXPECT_FALSE(shell.SampleVolume(CFloat4x4::Identity(), q16));
	// Tangents: false with input PCoords; drawn: surface true (nothing written), volume false.
	alignas(16) CFloat4	tg[2];
	const CFloat3		pc[2] = { Triple(0, 0, 1), Triple(0, 0, 1) };
	SSamplerQuery	qt = Query(&rnd.m_Context, ShapeSample_Tangent, tg, 2, 16);
	EXPECT_TRUE(shell.SampleSurface(CFloat4x4::Identity(), qt));
	EXPECT_FALSE(shell.SampleVolume(CFloat4x4::Identity(), qt));
	// Attaching a view of coordinates turns the query from drawing into evaluating, and the
	// surface answer changes from true to false.
	qt.SetView(SStridedView(const_cast<CFloat3*>(pc), 2, 12));
	EXPECT_FALSE(shell.SampleSurface(CFloat4x4::Identity(), qt));
	EXPECT_FALSE(shell.SampleVolume(CFloat4x4::Identity(), qt));
	// A zero-thickness shell's volume samples the surface.
	for (const CFloat3 &v : Sample(CShapeDescriptor_Sphere(1.5f, 1.5f), true, ShapeSample_Position, 50))
		EXPECT_NEAR(Len(v), 1.5f, 3e-3f);
	// Drawn shell normals are unit directions, none chosen by surface.
	for (const CFloat3 &v : Sample(shell, false, ShapeSample_Normal, 50))
		EXPECT_NEAR(Len(v), 1.0f, 3e-3f);
}

TEST_F(CShapeTest, SphereSamplingLawsBatchesAndPaths)
{
	// The solid and the shell follow different radial laws, so each check below runs for both, on
	// the surface and in the volume.
	const CShapeDescriptor_Sphere	solid(1.0f, 0.0f), shell(2.0f, 1.0f);
	const u32	n = 100;
	for (const CShapeDescriptor_Sphere *s : { &solid, &shell })
		for (bool volume : { false, true })
		{
			const std::vector<CFloat3>	whole = Sample(*s, volume, ShapeSample_Position, n);
			// Drawn equals the evaluation of the same lanes' coordinates.
			const std::vector<CFloat3>	pc = Sample(*s, volume, ShapeSample_PCoords, n);
			// Each call to Sample starts from the same default seed, so lane i draws the same
			// numbers both times. Equal bytes mean that drawing positions and evaluating drawn
			// coordinates agree to the last bit.
			EXPECT_TRUE(SameBytes(whole.data(), Evaluate(*s, volume, ShapeSample_Position, pc).data(), n * 12));
			// Batches of 64 and 36 on lanes 0-63 and 64-99.
			SRandom		c(n, 11);
			std::vector<CFloat3>	split(n);
			// Both contexts view the states held by c, the tail from lane 64 on. A lane's result
			// must depend on its own state alone and not on its place in a batch.
			CParticleRandomContext	head(nullptr, c.m_States.data(), 64), tail(nullptr, c.m_States.data() + 64, 36);
			SSamplerQuery	q1 = Query(&head, ShapeSample_Position, split.data(), 64, 12), q2 = Query(&tail, ShapeSample_Position, split.data() + 64, 36, 12);
			ASSERT_TRUE(volume ? s->SampleVolume(CFloat4x4::Identity(), q1) : s->SampleSurface(CFloat4x4::Identity(), q1));
			ASSERT_TRUE(volume ? s->SampleVolume(CFloat4x4::Identity(), q2) : s->SampleSurface(CFloat4x4::Identity(), q2));
			EXPECT_TRUE(SameBytes(whole.data(), split.data(), n * 12));
			// Misaligned output: counted, same bits.
			SRandom		d(n, 11);
			// The 4 spare bytes let the output start at offset 4, off the 16-byte line.
			CBuffer		odd(n * 12 + 4);
			SSamplerQuery	qo = Query(&d.m_Context, ShapeSample_Position, odd.At(4), n, 12);
			// The counter is read just before the call, so that only this call can raise it.
			const u32	slow0 = SlowPaths();
			ASSERT_TRUE(volume ? s->SampleVolume(CFloat4x4::Identity(), qo) : s->SampleSurface(CFloat4x4::Identity(), qo));
			EXPECT_GT(SlowPaths(), slow0);
			EXPECT_TRUE(SameBytes(whole.data(), odd.At(4), n * 12));
		}
	// Laws with a fixed seed: the surface share of the inner sphere (0.2), the
	// upper hemisphere half of the points, the shell volume's radial law.
	const u32	m = 5000;
	u32	inner = 0, upper = 0, belowMid = 0;
	for (const CFloat3 &v : Sample(shell, false, ShapeSample_Position, m, 3))
	{
		// Surface points lie near length 1 or 2, so 1.5 tells the two surfaces apart even with the
		// fast sine's error.
		inner += Len(v) < 1.5f;
		upper += v.y() > 0.0f;
	}
	// For 5000 draws at a share of 0.2 the standard deviation is about 0.0057, so 0.02 is some 3.5
	// deviations. The seed is fixed, so the outcome does not vary between runs.
	EXPECT_NEAR(inner / double(m), 0.2, 0.02);
	EXPECT_NEAR(upper / double(m), 0.5, 0.03);
	for (const CFloat3 &v : Sample(shell, true, ShapeSample_Position, m, 4))
	{
		const float	l = Len(v);
		ASSERT_GE(l, 1.0f - 1e-3f);
		ASSERT_LE(l, 2.0f + 4e-3f) << "the fast sine's precision";
		belowMid += l < 1.5f;
	}
	// Uniform in volume: P(rho < 1.5) = (1.5^3 - 1) / (2^3 - 1).
	EXPECT_NEAR(belowMid / double(m), 2.375 / 7.0, 0.02);
	u32	solidInner = 0;
	for (const CFloat3 &v : Sample(solid, true, ShapeSample_Position, m, 5))
	{
		ASSERT_LE(Len(v), 1.0f + 2e-3f) << "the fast sine's precision";
		solidInner += Len(v) < 0.5f;
	}
	// Half the radius encloses 0.5^3 = 0.125 of the volume. A radius drawn evenly would put half
	// of the points there.
	EXPECT_NEAR(solidInner / double(m), 0.125, 0.02);
}

namespace
{
	// The share of a uniform ball of radius rho lying below height y.
	double	BallBelow(double y, double rho)
	{
		// The clamp gives 0 for heights below the ball and 1 above it, needed for the hollow,
		// which is shorter than the shape around it. For example t = -1 gives 0, t = 0 gives 0.5
		// and t = 1 gives 1. rho must not be 0.
		const double	t = std::clamp(y / rho, -1.0, 1.0);
		return (2.0 + 3.0 * t - t * t * t) / 4.0;
	}

	// Pearson's statistic of counts against equal expected shares.
	double	ChiSquare(const std::vector<u32> &cells, u32 n)
	{
		// n must be the sum of the cells. With 96000 points in 50 cells each one expects 1920.
		const double	e = double(n) / double(cells.size());
		double			x2 = 0.0;
		for (u32 c : cells)
			x2 += (c - e) * (c - e) / e;
		return x2;
	}
}

// Volume positions are uniform: over 10 equal-volume shells times 5
// equal-solid-angle zones (50 cells), and over 50 equal-volume height slabs,
// each below the 99.9 % bound of chi-square with 49 degrees of freedom. The
// ellipsoid samples through the sphere and is brought back to sphere space
// by its scale; the hemisphere folds onto the upper half.
TEST_F(CShapeTest, SphereAndEllipsoidVolumesAreUniform)
{
	// The bound belongs to 50 cells, one more than the degrees of freedom; another number of cells
	// or slabs needs another bound.
	const double	kBound = 85.35;
	const u32		n = 96000;
	const CShapeDescriptor_Sphere		solid(1.5f, 0.0f), shell(2.0f, 1.0f);
	// The last argument is 1 for the whole ellipsoid and 0.5 for the upper half, which has to
	// agree with m_Folded in the table below.
	const CShapeDescriptor_Ellipsoid	stretched(CFloat3(1.0f, 2.0f, 0.5f), 1.5f, 0.0f, 1.0f), dome(CFloat3(2.0f, 1.0f, 3.0f), 1.0f, 0.4f, 0.5f);
	struct SCase { const char *m_Name; const CShapeDescriptor *m_Shape; float m_R, m_Ri; CFloat3 m_Scale; bool m_Folded; };
	const SCase	cases[] =
	{
		{ "solid sphere", &solid, 1.5f, 0.0f, CFloat3(1.0f), false },
		{ "shell sphere", &shell, 2.0f, 1.0f, CFloat3(1.0f), false },
		{ "ellipsoid", &stretched, 1.5f, 0.0f, CFloat3(1.0f, 2.0f, 0.5f), false },
		{ "hollow hemi-ellipsoid", &dome, 1.0f, 0.4f, CFloat3(2.0f, 1.0f, 3.0f), true },
	};
	for (const SCase &c : cases)
	{
		const double	r3 = double(c.m_R) * c.m_R * c.m_R, ri3 = double(c.m_Ri) * c.m_Ri * c.m_Ri;
		std::vector<u32>	cells(50, 0), slabs(50, 0);
		for (const CFloat3 &w : Sample(*c.m_Shape, true, ShapeSample_Position, n, 7))
		{
			// Dividing each axis by its constant scale changes all volumes by the same factor, so
			// points uniform in the ellipsoid stay uniform in the sphere.
			const CFloat3	p(w.x() / c.m_Scale.x(), w.y() / c.m_Scale.y(), w.z() / c.m_Scale.z());
			const double	l = Len(p);
			// The share of the shape's volume within radius l. For the shell of 1 to 2 and l = 1.5
			// it is (3.375 - 1) / 7, about 0.339.
			const double	shellShare = (l * l * l - ri3) / (r3 - ri3);
			// Bands of equal height on a sphere have equal area, so y / l is itself uniform: over
			// -1 to 1 for a whole shape, over 0 to 1 for the folded one.
			const double	zone = c.m_Folded ? p.y() / l : (p.y() / l + 1.0) / 2.0;
			// The outer ball's volume below y less the hollow's, over the volume of the shape. The
			// test on ri3 keeps BallBelow from dividing by 0 for solids. A folded shape has only y
			// above 0, where this share runs from 0.5 to 1, so it is stretched to 0 to 1.
			double			below = (r3 * BallBelow(p.y(), c.m_R) - (ri3 > 0.0 ? ri3 * BallBelow(p.y(), c.m_Ri) : 0.0)) / (r3 - ri3);
			if (c.m_Folded)
				below = 2.0 * below - 1.0;
			// Rounding can push a share slightly below 0 or up to 1. Both ends are pulled into
			// range: 1.0 with 50 bins would give 50 and becomes 49.
			const auto	bin = [](double f, u32 count) { return std::min(u32(std::max(f, 0.0) * count), count - 1); };
			// The index is shell times 5 plus zone, so shell 9 and zone 4 give the last cell, 49.
			++cells[bin(shellShare, 10) * 5 + bin(zone, 5)];
			++slabs[bin(below, 50)];
		}
		EXPECT_LT(ChiSquare(cells, n), kBound) << c.m_Name << ": shells and zones";
		EXPECT_LT(ChiSquare(slabs, n), kBound) << c.m_Name << ": heights";
	}
}
