// The capsule: construction and measures, frame axis, queries, projection
// and its coordinates, the coordinate routines, sampling (shares, decodings,
// hollow surfaces, refused kinds, repeatability, area split) and ray tracing,
// and a table of degenerate capsules with no NaN in any output.
#include "shape_test_utils.h"
#include "ge_shape_capsule.h"

#include <cmath>

using namespace Flarewisp;
using namespace ShapeTest;

namespace
{
	const float	kPi = 3.1415927f;

	// Reinterprets the three words as floats without converting them, so a test can set the bit
	// fields directly. PC(0, 0x8000, ...) stores the integer 0x8000 in word 1, which decodes to
	// mid-height on the body.
	CFloat3	PC(u32 w0, u32 w1, u32 w2) { return CFloat3(FromBits(w0), FromBits(w1), FromBits(w2)); }

	std::vector<CFloat3>	Evaluate(const CShapeDescriptor &s, bool volume, u32 kind, const std::vector<CFloat3> &pc) { return EvaluateShape(s, volume, kind, pc); }

	// The repeatability check builds its own SRandom with seed 17 and expects the bytes this
	// wrapper returns by default, so the two values have to change together.
	std::vector<CFloat3>	Sample(const CShapeDescriptor &s, bool volume, u32 kind, u32 n, u32 seed = 17) { return SampleShape(s, volume, kind, n, seed); }

	// The float words of PCoords (w1 holds bit fields).
	bool	FloatWords(const void *pc)
	{
		// Takes a raw pointer so that both CFloat3 coordinates and the CUint4 records of the ray
		// tracer fit. Word 1 is left out because valid contents can look like NaN: depth 0x7FFF
		// shifted up by 17 is 0xFFFE0000, with all exponent bits set and a non-zero mantissa.
		const float	*f = static_cast<const float*>(pc);
		return std::isfinite(f[0]) && std::isfinite(f[2]);
	}

	// Infinities fail as well as NaN, since isfinite rejects both. An empty range passes.
	bool	NoNaN(const float *f, size_t n)
	{
		for (size_t i = 0; i < n; ++i)
			if (!std::isfinite(f[i]))
				return false;
		return true;
	}

	// Tag in the low byte of words 0 and 2 for a point on a cap; a body point has 0 there. The tag
	// takes the lowest mantissa bits of the direction, which is why direction checks below need
	// looser tolerances.
	const u32	kCap = 0xFFu;
}

// For r = 1 and h = 2 the volume is pi r^2 h + 4/3 pi r^3 = 6.2832 + 4.1888, and the surface is 2
// pi r h + 4 pi r^2 = 12.5664 + 12.5664.
TEST(ShapeCapsule, ConstructionAndMeasures)
{
	const CShapeDescriptor_Capsule	swapped(1.0f, 2.0f, 3.0f), same(2.0f, 1.0f, 2.0f), c(1.0f, 2.0f, 0.0f);
	// The constructor orders the two radii, so 1 and 3 read back as outer 3 and inner 1. Equal
	// radii are kept as they are, which permits the zero-thickness shells tested further down.
	EXPECT_EQ(swapped.m_Radius, 3.0f);
	EXPECT_EQ(swapped.m_InnerRadius, 1.0f);
	EXPECT_EQ(same.m_Radius, 2.0f);
	EXPECT_EQ(same.m_InnerRadius, 2.0f);
	EXPECT_NEAR(c.Volume(), 10.4720f, 1e-3f);
	EXPECT_NEAR(c.Surface(), 25.1327f, 1e-3f);
	CAABB	b;
	c.LocalBounds(b);
	// The height covers only the cylinder between the cap centres, so the half extent along the
	// axis is h / 2 + r = 2.
	EXPECT_EQ(b.m_Min, CFloat3(-1.0f, -2.0f, -1.0f));
	EXPECT_EQ(b.m_Max, CFloat3(1.0f, 2.0f, 1.0f));
	(void)kPi;
}

// The same capsule is queried with its axis along Y and then after a switch of the global frame.
// The frame is global state, so the Y-axis results have to be taken before the switch.
TEST_F(CShapeTest, CapsuleQueriesAndFrameAxis)
{
	const CShapeDescriptor_Capsule	c(1.0f, 2.0f, 0.0f), hollow(1.0f, 2.0f, 0.5f);
	// The caps are centred at y = 1 and y = -1. The first point fails because its radial distance
	// equals the inner radius 0 and the bounds are strict; the last is 0.5 from the upper centre,
	// strictly between 0 and 1.
	CFloat3	p[5] = { CFloat3(0.0f, 0.5f, 0.0f), CFloat3(0.5f, 1.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), CFloat3(0.5f, 0.0f, 0.0f), CFloat3(0.0f, 1.5f, 0.0f) };
	u32		in[5];
	c.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 5), TStridedMemoryView<u32>(in, 5));
	EXPECT_EQ(in[0], 0u) << "on the axis of a solid capsule";
	EXPECT_EQ(in[1], 0u) << "axial offset exactly h/2";
	EXPECT_EQ(in[2], 0u) << "exactly at r";
	EXPECT_EQ(in[3], 0xFFFFFFFFu);
	EXPECT_EQ(in[4], 0xFFFFFFFFu) << "inside the cap, even on the axis";
	CFloat3	centre(0.0f), mid(0.75f, 0.0f, 0.0f);
	float	d;
	c.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&centre, 1), TStridedMemoryView<float>(&d, 1));
	EXPECT_EQ(d, -1.0f);
	hollow.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&mid, 1), TStridedMemoryView<float>(&d, 1));
	// Inside a hollow wall the nearer surface decides: 0.75 lies 0.25 from both the inner radius
	// 0.5 and the outer radius 1.
	EXPECT_EQ(d, -0.25f);
	alignas(16) CFloat4	proj;
	c.Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&centre, 1), TStridedMemoryView<CFloat4>(&proj, 1));
	// The first three components are the offset to the surface and w is the signed distance. At
	// the centre no radial direction is defined, so a fixed +X is expected instead of the result
	// of dividing by a zero length.
	EXPECT_EQ(proj, CFloat4(1.0f, 0.0f, 0.0f, -1.0f));
	// Z-up: the axis is row 2.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	CFloat3	z[2] = { CFloat3(0.0f, 0.0f, 0.5f), CFloat3(0.0f, 0.5f, 0.0f) };
	c.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(z, 2), TStridedMemoryView<u32>(in, 2));
	EXPECT_EQ(in[0], 0u) << "on the axis of the body";
	EXPECT_EQ(in[1], 0xFFFFFFFFu);
	CFloat3	z2[2] = { CFloat3(0.1f, 0.0f, 1.8f), CFloat3(0.1f, 1.8f, 0.0f) };
	c.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(z2, 2), TStridedMemoryView<u32>(in, 2));
	// (0.1, 0, 1.8) is sqrt(0.1^2 + 0.8^2) = 0.806 from the cap centre at z = 1, while (0.1, 1.8,
	// 0) is 1.803 from the Z axis. With the axis still along Y the two answers would swap.
	EXPECT_EQ(in[0], 0xFFFFFFFFu);
	EXPECT_EQ(in[1], 0u);
}

TEST(ShapeCapsule, ProjectionCoordinates)
{
	const CShapeDescriptor_Capsule	c(1.0f, 2.0f, 0.0f);
	CFloat3	p[2] = { CFloat3(0.0f, 5.0f, 0.0f), CFloat3(3.0f, 0.0f, 0.0f) };
	CFloat3	pc[2];
	alignas(16) CFloat4	proj[2];
	c.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 2), TStridedMemoryView<CFloat4>(proj, 2), TStridedMemoryView<CFloat3>(pc, 2));
	EXPECT_EQ(Bits(pc[0].x()) & 0xFF, kCap);
	EXPECT_EQ(Bits(pc[0].z()) & 0xFF, kCap);
	EXPECT_EQ(Bits(pc[0].y()) & 0xFFFF, 0u);
	EXPECT_EQ(Bits(pc[1].x()) & 0xFF, 0u);
	// The low 16 bits of word 1 hold the height on the body, from 0 at y = -h / 2 to 0xFFFF at the
	// top, so y = 0 lands near half of 65536. On the cap above, this field is 0.
	EXPECT_NEAR(float(Bits(pc[1].y()) & 0xFFFF), 32768.0f, 4.0f);
	EXPECT_EQ(proj[0], CFloat4(0.0f, -3.0f, 0.0f, 3.0f));
	// They decode onto the projected points.
	const std::vector<CFloat3>	back = Evaluate(c, false, ShapeSample_Position, { pc[0], pc[1] });
	EXPECT_NEAR(back[0].y(), 2.0f, 1e-4f);
	EXPECT_NEAR(back[1].x(), 1.0f, 1e-3f);
	EXPECT_NEAR(back[1].y(), 0.0f, 1e-3f);
}

TEST(ShapeCapsule, CoordinateRoutines)
{
	const CShapeDescriptor_Capsule	c(1.0f, 2.0f, 0.0f);
	// Each cap takes a quarter of the total height (1 of 4) and also of the area (2 pi of 8 pi),
	// so u = 0.1 falls on a cap and u = 0.5 on the middle of the body.
	const float	u[3] = { 0.1f, 0.5f, 0.9f }, a = 0.3f, w = 0.4f;
	alignas(16) CFloat3	pc[4], dis[3];
	CShapeDescriptor_Capsule	tmp(1.0f, 1.0f, 0.0f);
	// Stride 0 feeds the single angle and the single depth to all three elements.
	c.BuildPCoords(TStridedMemoryView<CFloat3>(pc, 3), TStridedMemoryView<const float>(u, 3), TStridedMemoryView<const float>(&a, 3, 0), TStridedMemoryView<const float>(&w, 3, 0));
	CShapeDescriptor_Capsule::DisassemblePCoords(TStridedMemoryView<CFloat3>(dis, 3), TStridedMemoryView<const CFloat3>(pc, 3));
	for (u32 i = 0; i < 3; ++i)
	{
		// The angle comes back less exactly because the tag byte replaces the low bits of the
		// direction. The depth has 15 bits, a step of about 3e-5, which fits within 1e-4.
		EXPECT_NEAR(dis[i].y(), a, 2e-3f) << i;
		EXPECT_NEAR(dis[i].z(), w, 1e-4f) << i;
		EXPECT_EQ(Bits(pc[i].x()) >> 8, Bits(pc[0].x()) >> 8) << "one angle, one direction";
	}
	EXPECT_EQ(Bits(pc[1].x()) & 0xFF, 0u) << "the middle is the body";
	EXPECT_EQ(Bits(pc[0].x()) & 0xFF, kCap);
	// Build then evaluate: u = 0.5 is the body's middle.
	const std::vector<CFloat3>	p = Evaluate(c, false, ShapeSample_Position, { pc[1] });
	EXPECT_NEAR(p[0].y(), 0.0f, 1e-3f);
	// A strided input takes the counted path with the same words.
	float	u8s[6] = { 0.1f, 0, 0.5f, 0, 0.9f, 0 };
	CFloat3	slow[3];
	const u32	slow0 = SlowPaths();
	c.BuildPCoords(TStridedMemoryView<CFloat3>(slow, 3), TStridedMemoryView<const float>(u8s, 3, 8), TStridedMemoryView<const float>(&a, 3, 0), TStridedMemoryView<const float>(&w, 3, 0));
	EXPECT_EQ(SlowPaths(), slow0 + 1);
	// pc has a fourth element that is not written, so the compared size has to come from slow.
	EXPECT_TRUE(SameBytes(pc, slow, sizeof(slow)));
}

TEST_F(CShapeTest, CapsuleSamplingDecodings)
{
	const CShapeDescriptor_Capsule	c(1.0f, 2.0f, 0.0f), hollow(1.0f, 2.0f, 0.5f);
	// Three hand-made codes: a cap with a practically zero direction, which is the pole, then the
	// lowest and the highest height on the body. The mask leaves 1.0f unchanged, as its low byte
	// is already the body tag 0.
	const std::vector<CFloat3>	pc = { PC(kCap, 0, kCap), PC(0, 0, Bits(1.0f) & 0xFFFFFF00u), PC(0, 0xFFFF, Bits(1.0f) & 0xFFFFFF00u) };
	const std::vector<CFloat3>	p = Evaluate(c, false, ShapeSample_Position, pc);
	EXPECT_NEAR(p[0].y(), 2.0f, 1e-6f);
	EXPECT_NEAR(p[0].x(), 0.0f, 1e-6f);
	EXPECT_EQ(p[1].y(), -1.0f);
	EXPECT_LE(p[2].y(), 1.0f);
	EXPECT_GT(p[2].y(), 0.999f);
	// Positions and normals from the same coordinates: outward normals.
	const std::vector<CFloat3>	drawn = Sample(c, false, ShapeSample_PCoords, 64);
	const std::vector<CFloat3>	pos = Evaluate(c, false, ShapeSample_Position, drawn), nrm = Evaluate(c, false, ShapeSample_Normal, drawn);
	for (u32 i = 0; i < 64; ++i)
	{
		// Clamping the height to the cylinder gives the nearest point of the axis segment. At y =
		// 1.6 that is 1, leaving an axial part of 0.6; at y = 0.4 the axial part is 0. The
		// difference equals the normal without normalising only because r = 1.
		const float	cy = pos[i].y() > 1.0f ? 1.0f : (pos[i].y() < -1.0f ? -1.0f : pos[i].y());
		const CFloat3	radial(pos[i].x(), pos[i].y() - cy, pos[i].z());
		EXPECT_NEAR(radial.x(), nrm[i].x(), 3e-3f) << i;
		EXPECT_NEAR(radial.y(), nrm[i].y(), 3e-3f) << i;
		EXPECT_NEAR(radial.z(), nrm[i].z(), 3e-3f) << i;
	}
	// Hollow: depth 0 is the inner surface, normals toward the axis.
	const std::vector<CFloat3>	inner = { PC(0, 0x8000, Bits(1.0f) & 0xFFFFFF00u) };
	// The top 15 bits of word 1 are the depth through the wall, here 0, and the low 16 bits put
	// the point at mid-height.
	EXPECT_NEAR(Evaluate(hollow, false, ShapeSample_Position, inner)[0].x(), 0.5f, 1e-6f);
	EXPECT_NEAR(Evaluate(hollow, false, ShapeSample_Normal, inner)[0].x(), -1.0f, 1e-6f);
	// A zero-thickness volume samples the surface.
	for (const CFloat3 &v : Sample(CShapeDescriptor_Capsule(1.0f, 2.0f, 1.0f), true, ShapeSample_Position, 40))
	{
		const float	cy = v.y() > 1.0f ? 1.0f : (v.y() < -1.0f ? -1.0f : v.y());
		EXPECT_NEAR(sqrtf(v.x() * v.x() + (v.y() - cy) * (v.y() - cy) + v.z() * v.z()), 1.0f, 3e-3f);
	}
}

// The expected shares follow from the measures: 4 pi of 8 pi for the surface and 2 pi of 10 pi / 3
// for the volume. With 5000 samples the standard error is about 0.007, so a tolerance of 0.03 is
// some four times that.
TEST_F(CShapeTest, CapsuleSamplingSharesAndRequests)
{
	const CShapeDescriptor_Capsule	c(1.0f, 2.0f, 0.0f);
	const u32	n = 5000;
	u32	surfBody = 0, volBody = 0;
	// A sample must lie within the body's height and at radius 1 to count, so points off the
	// surface lower the share and fail the check too.
	for (const CFloat3 &v : Sample(c, false, ShapeSample_Position, n, 3))
		surfBody += fabsf(v.y()) <= 1.0f && fabsf(sqrtf(v.x() * v.x() + v.z() * v.z()) - 1.0f) < 3e-3f;
	for (const CFloat3 &v : Sample(c, true, ShapeSample_Position, n, 4))
	{
		ASSERT_LE(fabsf(v.y()), 2.0f + 1e-3f);
		volBody += fabsf(v.y()) < 1.0f;
	}
	EXPECT_NEAR(surfBody / double(n), 0.5, 0.03) << "surface body share";
	// Volume: body 0.6 plus cap points whose height stays within the body band (none).
	EXPECT_NEAR(volBody / double(n), 0.6, 0.03) << "volume body share";
	// Refused and served kinds.
	alignas(16) CFloat4	buf[4];
	SRandom			rnd(4);
	// The two samplers answer the same tangent query differently, so callers have to test the
	// result of each one.
	SSamplerQuery	qt = Query(&rnd.m_Context, ShapeSample_Tangent, buf, 4, 16);
	EXPECT_FALSE(c.SampleSurface(CFloat4x4::Identity(), qt));
	EXPECT_TRUE(c.SampleVolume(CFloat4x4::Identity(), qt));
	qt.m_Count = 0;
	EXPECT_FALSE(c.SampleSurface(CFloat4x4::Identity(), qt));
	// Coordinates are 12 bytes each, and the capsule refuses them at a stride of 16. The cone's
	// surface sampler accepts that stride.
	SSamplerQuery	q16 = Query(&rnd.m_Context, ShapeSample_PCoords, buf, 4, 16);
	EXPECT_FALSE(c.SampleSurface(CFloat4x4::Identity(), q16));
	// Repeatable, aligned or not.
	for (bool volume : { false, true })
	{
		const std::vector<CFloat3>	a = Sample(c, volume, ShapeSample_Position, 100);
		SRandom		d(100, 17);
		// The 4 extra bytes let the output start at offset 4, off the 16-byte boundary, without
		// running past the end.
		CBuffer		odd(100 * 12 + 4);
		SSamplerQuery	qo = Query(&d.m_Context, ShapeSample_Position, odd.At(4), 100, 12);
		ASSERT_TRUE(volume ? c.SampleVolume(CFloat4x4::Identity(), qo) : c.SampleSurface(CFloat4x4::Identity(), qo));
		EXPECT_TRUE(SameBytes(a.data(), odd.At(4), 100 * 12)) << volume;
	}
}

// Five rays make one group of four and one left over, so both ways of tracing run. The second ray
// stops at 1.5, short of the hit at 2, and keeps its distance; the fourth starts inside the solid
// and reports no hit.
TEST(ShapeCapsule, RayTracePacket)
{
	const CShapeDescriptor_Capsule	c(1.0f, 2.0f, 0.0f), hollow(1.0f, 2.0f, 0.5f);
	SRays	r;
	r.Add(CFloat3(3.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
	r.Add(CFloat3(3.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 1.5f);
	r.Add(CFloat3(0.0f, 5.0f, 0.0f), CFloat3(0.0f, -1.0f, 0.0f), 10.0f);
	r.Add(CFloat3(0.2f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f);
	r.Add(CFloat3(3.0f, 1.5f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);		// the upper cap's side
	r.Trace(c, CFloat4x4::Identity());
	EXPECT_NEAR(r.m_Distances[0], 2.0f, 1e-5f);
	EXPECT_NEAR(r.m_Normals[0].x(), 1.0f, 1e-6f);
	EXPECT_EQ(r.m_PCoords[0].x() & 0xFF, 0u);
	// Full depth marks the outer surface; the hollow case below expects 0 for the inner one.
	EXPECT_EQ(r.m_PCoords[0].y() >> 17, 0x7FFFu);
	EXPECT_EQ(r.m_Objects[1], 0u);
	EXPECT_EQ(r.m_Distances[1], 1.5f);
	EXPECT_NEAR(r.m_Distances[2], 3.0f, 1e-5f);
	EXPECT_NEAR(r.m_Normals[2].y(), 1.0f, 1e-6f);
	EXPECT_EQ(r.m_PCoords[2].x() & 0xFF, kCap);
	EXPECT_TRUE(FloatWords(&r.m_PCoords[2])) << "the pole keeps a direction";
	EXPECT_EQ(r.m_Objects[3], 0u) << "from inside";
	// The ray passes 0.5 above the cap centre, where the sphere is sqrt(1 - 0.25) = 0.866 wide,
	// giving a distance of 2.134.
	EXPECT_NEAR(r.m_Distances[4], 3.0f - sqrtf(0.75f), 1e-4f);

	SRays	h;
	h.Add(CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f);
	h.Trace(hollow, CFloat4x4::Identity());
	EXPECT_NEAR(h.m_Distances[0], 0.5f, 1e-5f);
	EXPECT_NEAR(h.m_Normals[0].x(), -1.0f, 1e-6f);
	EXPECT_EQ(h.m_PCoords[0].y() >> 17, 0u);

	// Masks: a zero word one at a time keeps the ray; in a group with an enabled ray it is traced.
	SRays	m;
	for (u32 i = 0; i < 5; ++i)
		m.Add(CFloat3(3.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
	// The set sign bit enables ray 0. Rays 1 to 3 share its group, while ray 4 is handled alone
	// and its zero word counts.
	m.m_Masks[0] = 0x80000000u;
	m.m_Masks[1] = m.m_Masks[2] = m.m_Masks[3] = m.m_Masks[4] = 0;
	m.Trace(c, CFloat4x4::Identity(), true);
	EXPECT_EQ(m.m_Objects[1], kShapeDefaultHitObject);
	EXPECT_EQ(m.m_Objects[4], 0u);
	EXPECT_TRUE(SameBytes(&m.m_Distances[0], &r.m_Distances[0], 4));
}

TEST_F(CShapeTest, DegenerateCapsulesLeaveNoNaN)
{
	const CShapeDescriptor_Capsule	table[] = { CShapeDescriptor_Capsule(0.0f, 1.0f, 0.0f), CShapeDescriptor_Capsule(1.0f, 0.0f, 0.0f), CShapeDescriptor_Capsule(1.0f, 1.0f, 1.0f), CShapeDescriptor_Capsule(0.0f, 0.0f, 0.0f), CShapeDescriptor_Capsule(1.0f, 0.0f, 1.0f) };
	// The origin and the point on the axis have no radial direction, the case in which a
	// normalisation would divide zero by zero.
	CFloat3	p[4] = { CFloat3(0.0f), CFloat3(0.3f, 0.2f, 0.0f), CFloat3(0.0f, 3.0f, 0.0f), CFloat3(2.0f, -1.0f, 0.5f) };
	for (const CShapeDescriptor_Capsule &c : table)
	{
		const std::string	name = "r " + std::to_string(c.m_Radius) + " h " + std::to_string(c.m_Height) + " ri " + std::to_string(c.m_InnerRadius);
		EXPECT_TRUE(std::isfinite(c.Volume()) && std::isfinite(c.Surface())) << name;
		u32		in[4];
		float	d[4];
		alignas(16) CFloat4	proj[4], proj2[4];
		CFloat3	pc[4];
		c.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 4), TStridedMemoryView<u32>(in, 4));
		c.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 4), TStridedMemoryView<float>(d, 4));
		c.Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 4), TStridedMemoryView<CFloat4>(proj, 4));
		c.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 4), TStridedMemoryView<CFloat4>(proj2, 4), TStridedMemoryView<CFloat3>(pc, 4));
		EXPECT_TRUE(NoNaN(d, 4)) << name;
		EXPECT_TRUE(NoNaN(&proj[0].x(), 16)) << name;
		EXPECT_TRUE(NoNaN(&proj2[0].x(), 16)) << name;
		for (u32 i = 0; i < 4; ++i)
			EXPECT_TRUE(FloatWords(&pc[i])) << name;
		for (bool volume : { false, true })
			for (u32 kind : { u32(ShapeSample_Position), u32(ShapeSample_Normal) })
			{
				const std::vector<CFloat3>	s = Sample(c, volume, kind, 37);
				// 37 samples of three floats make 111 values. The count is not a multiple of 4, so
				// a remainder is covered as well.
				EXPECT_TRUE(NoNaN(&s[0].x(), 111)) << name << " volume " << volume << " kind " << kind;
				const std::vector<CFloat3>	drawn = Sample(c, volume, ShapeSample_PCoords, 9);
				const std::vector<CFloat3>	ev = Evaluate(c, volume, kind, drawn);
				EXPECT_TRUE(NoNaN(&ev[0].x(), 27)) << name;
			}
		float	u = 0.5f;
		CFloat3	b[1], db[1];
		c.BuildPCoords(TStridedMemoryView<CFloat3>(b, 1), TStridedMemoryView<const float>(&u, 1), TStridedMemoryView<const float>(&u, 1), TStridedMemoryView<const float>(&u, 1));
		CShapeDescriptor_Capsule::DisassemblePCoords(TStridedMemoryView<CFloat3>(db, 1), TStridedMemoryView<const CFloat3>(b, 1));
		EXPECT_TRUE(FloatWords(&b[0]) && NoNaN(&db[0].x(), 3)) << name;
		SRays	r;
		r.Add(CFloat3(3.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), 10.0f);
		r.Add(CFloat3(0.0f, 5.0f, 0.0f), CFloat3(0.0f, -1.0f, 0.0f), 10.0f);
		r.Add(CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f), 10.0f);
		r.Trace(c, CFloat4x4::Identity());
		EXPECT_TRUE(NoNaN(r.m_Distances, 3)) << name;
		EXPECT_TRUE(NoNaN(&r.m_Normals[0].x(), 12)) << name;
		for (u32 i = 0; i < 3; ++i)
			EXPECT_TRUE(r.m_PCoords[i] == CUint4(0xDEADu) || FloatWords(&r.m_PCoords[i])) << name;
	}
	// h = 0 samples as a sphere.
	for (const CFloat3 &v : Sample(table[1], false, ShapeSample_Position, 40))
		EXPECT_NEAR(sqrtf(v.x() * v.x() + v.y() * v.y() + v.z() * v.z()), 1.0f, 3e-3f);
	// r = 0 samples the axis segment.
	for (const CFloat3 &v : Sample(table[0], true, ShapeSample_Position, 40))
	{
		// No radial offset may survive a zero radius, so the comparison is exact. With h = 1 the
		// segment ends at 0.5 on either side.
		EXPECT_EQ(v.x(), 0.0f);
		EXPECT_LE(fabsf(v.y()), 0.5f);
	}
}
