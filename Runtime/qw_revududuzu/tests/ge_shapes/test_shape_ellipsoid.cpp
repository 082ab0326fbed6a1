// The ellipsoid: measures and bounds by fraction, sampling through the
// sphere (scale, hemisphere fold, refused fractions), sphere-space queries,
// projection, hollow ray tracing, the frame split of the cap (rays cut it
// along Y, everything else along the frame's up axis), and a zero
// scale component leaving no NaN anywhere.
#include "shape_test_utils.h"
#include "ge_shape_ellipsoid.h"

#include <cmath>

using namespace Flarewisp;
using namespace ShapeTest;

namespace
{
	const float	kPi = 3.1415927f;

	// The seed is fixed at 21, so separate calls draw the same lanes; expect = false is for a
	// shape whose sampling must be refused.
	std::vector<CFloat3>	Sample(const CShapeDescriptor &s, bool volume, u32 kind, u32 n, bool expect = true) { return SampleShape(s, volume, kind, n, 21, CFloat4x4::Identity(), expect); }

	void	AddRay(SRays &r, const CFloat3 &o, const CFloat3 &d)
	{
		r.Add(o, d, 100.0f);
		// Writes the ray length into the w of the direction just added, so this has to follow Add,
		// which advances m_Count.
		r.m_Directions[r.m_Count - 1] = CFloat4(d, 100.0f);
	}

	// Only NaN fails this; infinities pass.
	bool	Finite(const float *f, size_t n)
	{
		for (size_t i = 0; i < n; ++i)
			if (std::isnan(f[i]))
				return false;
		return true;
	}
}

TEST(ShapeEllipsoid, MeasuresAndBounds)
{
	const CShapeDescriptor_Ellipsoid	e(CFloat3(1.0f, 2.0f, 3.0f), 1.0f, 0.0f, 1.0f);
	// 4/3 pi * 1 * 2 * 3 = 8 pi: the volume takes the scale into account.
	EXPECT_NEAR(e.Volume(), 25.1327f, 1e-3f);
	// The surface does not: 4 pi is the area of the unscaled unit sphere.
	EXPECT_FLOAT_EQ(e.Surface(), 4.0f * kPi);
	CAABB	b;
	e.LocalBounds(b);
	EXPECT_EQ(b.m_Min, CFloat3(-1.0f, -2.0f, -3.0f));
	EXPECT_EQ(b.m_Max, CFloat3(1.0f, 2.0f, 3.0f));
	const CShapeDescriptor_Ellipsoid	half(CFloat3(1.0f), 1.0f, 0.0f, 0.5f), quarter(CFloat3(1.0f), 1.0f, 0.0f, 0.25f);
	EXPECT_NEAR(half.Volume(), 2.0f * kPi / 3.0f, 1e-5f);
	EXPECT_FLOAT_EQ(half.Surface(), 2.0f * kPi);
	half.LocalBounds(b);
	// The fraction keeps the top part of the sphere, so a half starts at the equator.
	EXPECT_EQ(b.m_Min.y(), 0.0f);
	EXPECT_EQ(b.m_Max.y(), 1.0f);
	quarter.LocalBounds(b);
	// A fraction of 0.25 cuts at y = 1 - 2 * 0.25 = 0.5, where the circle's radius is sqrt(1 -
	// 0.5^2) = sqrt(0.75). The bounds shrink sideways as well because the equator is no longer
	// included.
	EXPECT_FLOAT_EQ(b.m_Max.x(), sqrtf(0.75f));
	EXPECT_EQ(b.m_Min.y(), 0.5f);
}

TEST_F(CShapeTest, EllipsoidSampling)
{
	const CShapeDescriptor_Ellipsoid	e(CFloat3(1.0f, 2.0f, 3.0f), 1.0f, 0.0f, 1.0f);
	for (const CFloat3 &v : Sample(e, false, ShapeSample_Position, 200))
	{
		// The ellipsoid's equation with half-axes 1, 2 and 3, which gives 1 on the surface.
		const float	l = (v.x() * v.x()) + (v.y() * v.y()) / 4.0f + (v.z() * v.z()) / 9.0f;
		ASSERT_NEAR(l, 1.0f, 5e-3f);
	}
	// Scaling bends normals and changes their length, so unit length here shows that they are
	// normalised afterwards.
	for (const CFloat3 &v : Sample(e, false, ShapeSample_Normal, 50))
		EXPECT_NEAR(sqrtf(v.x() * v.x() + v.y() * v.y() + v.z() * v.z()), 1.0f, 1e-5f);
	const CShapeDescriptor_Ellipsoid	half(CFloat3(1.0f), 1.0f, 0.0f, 0.5f), tooMuch(CFloat3(1.0f), 1.0f, 0.0f, 1.5f), quarter(CFloat3(1.0f), 1.0f, 0.0f, 0.25f);
	u32	below = 0;
	// For a half, points of the lower hemisphere are folded up, so none may be left below the
	// equator.
	for (const CFloat3 &v : Sample(half, true, ShapeSample_Position, 200))
		EXPECT_GE(v.y(), 0.0f);
	for (const CFloat3 &v : Sample(quarter, true, ShapeSample_Position, 200))
		below += v.y() < 0.0f;
	EXPECT_GT(below, 0u) << "below 0.5 the whole sphere is sampled";
	// A fraction above 1 is refused; the last argument tells the helper to expect false.
	Sample(tooMuch, true, ShapeSample_Position, 4, false);
	// The PCoords are the sphere's: drawn positions equal the evaluation.
	const std::vector<CFloat3>	pos = Sample(e, true, ShapeSample_Position, 40), pc = Sample(e, true, ShapeSample_PCoords, 40);
	std::vector<CFloat3>	ev(40);
	SSamplerQuery	q = Query(nullptr, ShapeSample_Position, ev.data(), 40, 12);
	q.SetView(SStridedView(const_cast<CFloat3*>(pc.data()), 40, 12));
	ASSERT_TRUE(e.SampleVolume(CFloat4x4::Identity(), q));
	// The scale is applied after the sphere's coordinates are decoded, in the same way on both
	// routes, so the bytes match.
	EXPECT_TRUE(SameBytes(pos.data(), ev.data(), 40 * 12));
}

TEST(ShapeEllipsoid, QueriesAndProjection)
{
	// This constructor takes only the radius and the inner radius.
	const CShapeDescriptor_Ellipsoid	solid(1.0f, 0.0f), hollow(1.0f, 0.5f);
	CFloat3	c(0.0f);
	u32		in;
	float	d;
	solid.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&c, 1), TStridedMemoryView<u32>(&in, 1));
	// Contains leaves out the exact centre of a solid ellipsoid although DistanceField gives -1
	// there, so the two do not agree at this one point.
	EXPECT_EQ(in, 0u);
	solid.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&c, 1), TStridedMemoryView<float>(&d, 1));
	EXPECT_EQ(d, -1.0f);
	hollow.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&c, 1), TStridedMemoryView<float>(&d, 1));
	// In the hollow the distance is positive and measured to the inner surface.
	EXPECT_EQ(d, 0.5f);
	alignas(16) CFloat4	proj;
	CFloat4x4	t = Translation(3.0f, 0.0f, 0.0f);
	t[0][0] = 2.0f;
	CFloat3		at(3.0f, 0.0f, 0.0f);
	EXPECT_TRUE(solid.Project(t, TStridedMemoryView<const CFloat3>(&at, 1), TStridedMemoryView<CFloat4>(&proj, 1)));
	// The point is the shape's centre, where no direction is nearest; +Y is the fixed choice, so
	// the factor of 2 along X does not show in the result.
	EXPECT_EQ(proj, CFloat4(0.0f, 1.0f, 0.0f, -1.0f));
	// Scaled: (0, 0, 5) projects onto z = 3.
	const CShapeDescriptor_Ellipsoid	e(CFloat3(1.0f, 2.0f, 3.0f), 1.0f, 0.0f, 1.0f);
	CFloat3	far(0.0f, 0.0f, 5.0f), pc;
	alignas(16) CFloat4	p2;
	EXPECT_TRUE(e.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(&far, 1), TStridedMemoryView<CFloat4>(&p2, 1), TStridedMemoryView<CFloat3>(&pc, 1)));
	EXPECT_NEAR(p2.z(), -2.0f, 1e-5f);
	EXPECT_NEAR(p2.w(), 2.0f, 1e-5f);
	EXPECT_NEAR(pc.x(), 1.0f, 1e-6f);
	// The upper half of y carries the radial part, full for the outer surface.
	EXPECT_EQ(Bits(pc.y()) >> 16, 0xFFFFu);
}

TEST(ShapeEllipsoid, HollowRays)
{
	const CShapeDescriptor_Ellipsoid	hollow(CFloat3(1.0f), 1.0f, 0.5f, 1.0f);
	SRays	r;
	AddRay(r, CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f));
	AddRay(r, CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f));
	AddRay(r, CFloat3(-5.0f, 1.000001f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f));	// just outside (the inverse is a refined estimate)
	r.Trace(hollow, CFloat4x4::Identity());
	// From x = -5 to the outer surface at x = -1.
	EXPECT_NEAR(r.m_Distances[0], 4.0f, 1e-5f);
	EXPECT_EQ(r.m_PCoords[0].y() >> 16, 0xFFFFu);
	// Starting in the hollow, the ray meets the inner surface at 0.5; its normal points back to
	// the centre and the radial half is 0.
	EXPECT_NEAR(r.m_Distances[1], 0.5f, 1e-5f);
	EXPECT_NEAR(r.m_Normals[1].x(), -1.0f, 1e-6f);
	EXPECT_EQ(r.m_PCoords[1].y() >> 16, 0u);
	EXPECT_EQ(r.m_Objects[2], 0u);
	// A quarter fraction cuts everything away.
	const CShapeDescriptor_Ellipsoid	quarter(CFloat3(1.0f), 1.0f, 0.0f, 0.25f);
	SRays	q;
	// Aimed straight at the pole, the part that the fraction's bounds still include, and yet no
	// hit is reported.
	AddRay(q, CFloat3(0.0f, 5.0f, 0.0f), CFloat3(0.0f, -1.0f, 0.0f));
	q.Trace(quarter, CFloat4x4::Identity());
	EXPECT_EQ(q.m_Objects[0], 0u);
}

TEST_F(CShapeTest, EllipsoidCapSplitInAZUpFrame)
{
	const CShapeDescriptor_Ellipsoid	half(CFloat3(1.0f), 1.0f, 0.0f, 0.5f);
	// A pair of points just below and just above the cut, first along Y and then along Z, shows
	// which axis the cut follows.
	CFloat3	p[2] = { CFloat3(0.0f, -0.1f, 0.0f), CFloat3(0.0f, 0.1f, 0.0f) };
	u32		in[2];
	half.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 2), TStridedMemoryView<u32>(in, 2));
	EXPECT_EQ(in[0], 0u);
	EXPECT_EQ(in[1], 0xFFFFFFFFu);
	// Frame 1 (Z up): sampling, Contains and the bounds cut along Z, rays along Y.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	CFloat3	z[2] = { CFloat3(0.0f, 0.0f, -0.1f), CFloat3(0.0f, 0.0f, 0.1f) };
	half.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(z, 2), TStridedMemoryView<u32>(in, 2));
	EXPECT_EQ(in[0], 0u);
	EXPECT_EQ(in[1], 0xFFFFFFFFu);
	for (const CFloat3 &v : Sample(half, true, ShapeSample_Position, 100))
		EXPECT_GE(v.z(), 0.0f);
	CAABB	b;
	half.LocalBounds(b);
	// The flat side has moved from y to z.
	EXPECT_EQ(b.m_Min, CFloat3(-1.0f, -1.0f, 0.0f));
	EXPECT_EQ(b.m_Max, CFloat3(1.0f));
	SRays	r;
	AddRay(r, CFloat3(0.0f, -5.0f, 0.0f), CFloat3(0.0f, 1.0f, 0.0f));		// meets the cut-away lower half first
	r.Trace(half, CFloat4x4::Identity());
	// The sphere's first hit, at y = -1, is judged alone: once it is cut away, the ray does not go
	// on to a later one.
	EXPECT_EQ(r.m_Objects[0], 0u);
}

TEST_F(CShapeTest, EllipsoidZeroScaleLeavesNoNaN)
{
	// With no extent along Y the scale has no inverse. Each check below therefore looks for a
	// defined answer: outside, infinitely far, refused, or missed.
	const CShapeDescriptor_Ellipsoid	flat(CFloat3(1.0f, 0.0f, 2.0f), 1.0f, 0.5f, 1.0f);
	CFloat3	p[3] = { CFloat3(0.0f), CFloat3(0.5f, 0.0f, 0.0f), CFloat3(3.0f, 1.0f, 0.0f) };
	// Filled with 7 so that the zeros expected below are known to have been written.
	u32		in[3] = { 7, 7, 7 };
	float	d[3];
	flat.Contains(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<u32>(in, 3));
	flat.DistanceField(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<float>(d, 3));
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(in[i], 0u);
		// Infinity instead of NaN keeps comparisons usable: the point is simply never near.
		EXPECT_EQ(d[i], INFINITY);
	}
	alignas(16) CFloat4	proj[3] = { CFloat4(5.0f), CFloat4(5.0f), CFloat4(5.0f) };
	CFloat3				pc[3] = { CFloat3(5.0f), CFloat3(5.0f), CFloat3(5.0f) };
	EXPECT_FALSE(flat.Project(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<CFloat4>(proj, 3)));
	EXPECT_FALSE(flat.ProjectWithParametricCoords(CFloat4x4::Identity(), TStridedMemoryView<const CFloat3>(p, 3), TStridedMemoryView<CFloat4>(proj, 3), TStridedMemoryView<CFloat3>(pc, 3)));
	// A refused projection leaves the caller's values alone, so the return value has to be checked
	// before they are used.
	EXPECT_EQ(proj[0], CFloat4(5.0f));
	EXPECT_EQ(pc[0], CFloat3(5.0f));
	SRays	r;
	AddRay(r, CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f));
	r.Trace(flat, CFloat4x4::Identity());
	EXPECT_EQ(r.m_Objects[0], 0u);
	// A miss keeps the ray's original length.
	EXPECT_EQ(r.m_Distances[0], 100.0f);
	for (bool volume : { false, true })
		for (u32 kind : { u32(ShapeSample_Position), u32(ShapeSample_Normal) })
		{
			// Sampling only multiplies by the scale, so it still succeeds. 33 points of 3 floats
			// give the 99 values checked.
			const std::vector<CFloat3>	s = Sample(flat, volume, kind, 33);
			EXPECT_TRUE(Finite(&s[0].x(), 99)) << volume << " " << kind;
		}
}
