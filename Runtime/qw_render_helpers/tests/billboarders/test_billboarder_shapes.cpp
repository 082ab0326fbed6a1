// The spheroid, the capsule and the planar quad: their outlines, normals and
// tangents against the shapes they stand for, and the chosen results of
// their degenerate particles (zero axes, axes along the view or the normal
// axis, a particle at the camera, zero sizes).
#include "billboarder_scene.h"

#include <cmath>

#include "ge_coordinate_frame.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	float	FrameSign() { return CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame()); }
	CFloat3	FrameSide() { return CCoordinateFrame::AbsSideAxis(CCoordinateFrame::GlobalFrame()); }
	CFloat3	FrameUp() { return CCoordinateFrame::AbsUpAxis(CCoordinateFrame::GlobalFrame()); }


	// The tangent signs per flip: xyz negated with flipU; w of the quads
	// (the capsule's is the opposite).
	struct SFlips { bool m_U; bool m_V; float m_Sign; float m_W; };
	const SFlips	kFlips[] = { { false, false, 1, -1 }, { true, false, -1, 1 }, { false, true, 1, 1 }, { true, true, -1, -1 } };

	// The same scene with a bending factor and flips.
	SQuadScene	Bent(const SQuadScene &scene, float bend, bool flipU = false, bool flipV = false)
	{
		SQuadScene	out = scene;
		out.m_Bend = bend;
		out.m_FlipU = flipU;
		out.m_FlipV = flipV;
		return out;
	}

	class BillboarderShapes : public testing::Test
	{
	protected:
		void	SetUp() override
		{
			m_Spheroid = Make(BillboardMode_AxialSpheroid);
			m_Capsule = Make(BillboardMode_AxialCapsule);
			m_Planar = Make(BillboardMode_PlanarQuad);
		}

		PBillboarder	m_Spheroid;
		PBillboarder	m_Capsule;
		PBillboarder	m_Planar;
	};

	// Degenerate camera-facing particles: 1 an axis along the view direction,
	// 2 at the camera with a zero axis, 3 a zero axis.
	void	MakeAxialDegenerates(CQuadRun &run)
	{
		const CFloat3	camera = Row(run.m_View, 3);
		run.m_Axes[1] = (run.Particle(1) - camera) * 0.25f;
		run.SetParticle(2, camera);
		run.m_Axes[2] = CFloat3(0.0f);
		run.m_Axes[3] = CFloat3(0.0f);
	}

	// The unit view direction the axial kernels use.
	CFloat3	ViewDirection(const CQuadRun &run, u32 i)
	{
		const CFloat3	v = run.Particle(i) - Row(run.m_View, 3);
		return Length(v) == 0.0f ? FrameSide() : Normalized(v) * FrameSign();
	}
}

TEST_F(BillboarderShapes, CapsuleOutlineNormalsAndTangents)
{
	SQuadScene	scene;
	scene.m_Particles = 24;
	scene.m_VerticesPerParticle = 6;
	scene.m_Normals = scene.m_Tangents = true;
	CQuadRun	run(scene);
	MakeAxialDegenerates(run);
	run.Run(*m_Capsule);
	const CFloat3	camera = Row(run.m_View, 3);
	const float		sg = FrameSign();
	const float		root2 = std::sqrt(2.0f);
	// Per particle: the side W, the axis direction and the facing normal N0.
	std::vector<CFloat3>	sides, axisDirections, facing;
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		SCOPED_TRACE(i);
		const CFloat3	p = run.Particle(i), a = run.m_Axes[i];
		const float		r = run.m_Sizes[i];
		const float		scale = r + Length(a);
		CFloat3			v[6];
		for (u32 k = 0; k < 6; ++k)
			v[k] = run.Position(6 * i + k);
		const CFloat3	end = p + a * 0.5f, start = p - a * 0.5f;
		const CFloat3	side = (v[0] - v[3]) * 0.5f, tip = v[4] - end;
		ExpectNear((v[0] + v[3]) * 0.5f, end, scale, "axis end");
		ExpectNear(v[1] - start, side, scale, "V1");
		ExpectNear(v[2] - start, side * -1.0f, scale, "V2");
		ExpectNear(v[5] - start, tip * -1.0f, scale, "V5");
		// The body is 2 r sqrt(2) wide and each tip lies r sqrt(2) beyond its
		// axis end, across the view direction: the outline encloses radius r.
		EXPECT_NEAR(Length(side), r * root2, r / 256.0f);
		EXPECT_NEAR(Length(tip), r * root2, r / 256.0f);
		const CFloat3	d = ViewDirection(run, i);
		EXPECT_NEAR(Dot(side, d) / r, 0.0f, 2e-3f);
		EXPECT_NEAR(Dot(tip, d) / r, 0.0f, 2e-3f);
		EXPECT_NEAR(Dot(side, tip) / (r * r), 0.0f, 4e-3f);
		if (i >= 4)
		{
			EXPECT_NEAR(Dot(side, a) / (r * Length(a)), 0.0f, 2e-3f);
			EXPECT_GT(Dot(tip, a), 0.0f);		// the tip follows the projected axis
		}

		// Flat: N0 everywhere, facing the camera (a zero axis takes the caps'
		// direction); tangents along the axis and the side, w = +1 unflipped.
		const CFloat3	w = side / Length(side);
		const CFloat3	ah = Length(a) > 0.0f ? Normalized(a) : Normalized(Cross(d, w));
		const CFloat3	n0 = Cross(ah, w) * sg;
		if (i != 1 && i != 2)
		{
			EXPECT_GT(Dot(n0, camera - p), 0.0f);
		}
		for (u32 k = 0; k < 6; ++k)
		{
			ExpectNear(run.Normal(6 * i + k), n0, 2.0f, "flat normal");
			ExpectNear(run.Tangent(6 * i + k).xyz(), Normalized(ah + w), 2.0f, "flat tangent");
			EXPECT_EQ(run.Tangent(6 * i + k).w(), 1.0f);
		}
		sides.push_back(w);
		axisDirections.push_back(ah);
		facing.push_back(n0);
	}

	// Bent by h towards each vertex's side or end, k = 1 / sqrt((1 - h)^2 + h^2);
	// with both flips the tangents are negated and w stays +1.
	const float	h = 0.6f, k = 1.0f / std::sqrt((1.0f - h) * (1.0f - h) + h * h);
	CQuadRun	bent(Bent(scene, h, true, true));
	MakeAxialDegenerates(bent);
	bent.Run(*m_Capsule);
	EXPECT_EQ(bent.m_OutPositions->Copy(), run.m_OutPositions->Copy());
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		SCOPED_TRACE(i);
		const CFloat3	w = sides[i], ah = axisDirections[i], n0 = facing[i] * (1.0f - h);
		const CFloat3	normals[6] = { (n0 + w * h) * k, (n0 + w * h) * k, (n0 - w * h) * k, (n0 - w * h) * k, (n0 + ah * h) * k, (n0 - ah * h) * k };
		const CFloat3	bt = Normalized(ah + w) * (1.0f - h);
		const CFloat3	t01 = Normalized((ah - facing[i]) * h + bt), t23 = Normalized((ah + facing[i]) * h + bt);
		const CFloat3	tangents[6] = { t01, t01, t23, t23, Normalized((w - facing[i]) * h + bt), Normalized((w + facing[i]) * h + bt) };
		for (u32 v = 0; v < 6; ++v)
		{
			ExpectNear(bent.Normal(6 * i + v), normals[v], 4.0f, "bent normal");
			ExpectNear(bent.Tangent(6 * i + v).xyz(), tangents[v] * -1.0f, 4.0f, "bent tangent");
			EXPECT_EQ(bent.Tangent(6 * i + v).w(), 1.0f);
		}
	}
	CQuadRun	clamped(Bent(scene, 0.99f, true, true)), over(Bent(scene, 1.0f, true, true));
	clamped.Run(*m_Capsule);
	over.Run(*m_Capsule);
	EXPECT_EQ(over.Written(), clamped.Written());

	// The capsule's tangent signs: the quads' w reversed.
	for (const SFlips &f : kFlips)
	{
		CQuadRun	flipped(Bent(scene, 0.0f, f.m_U, f.m_V));
		flipped.Run(*m_Capsule);
		for (u32 v : { 0u, 5u, 6u * 23u + 4u })
		{
			EXPECT_EQ(flipped.Tangent(v), CFloat4(run.Tangent(v).xyz() * f.m_Sign, -f.m_W)) << v;
		}
	}
}

TEST_F(BillboarderShapes, SpheroidOutlineNormalsAndTangents)
{
	SQuadScene	scene;
	scene.m_Particles = 24;
	scene.m_Normals = scene.m_Tangents = true;
	CQuadRun	run(scene);
	MakeAxialDegenerates(run);
	run.m_Sizes[4] = 0.0f;								// no radius
	run.m_Axes[5] = CFloat3(0.0f);						// neither axis nor radius: H' = 0
	run.m_Sizes[5] = 0.0f;
	run.Run(*m_Spheroid);
	const CFloat3	camera = Row(run.m_View, 3);
	const float		sg = FrameSign();
	std::vector<CFloat3>	sides, halfAxes;
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		SCOPED_TRACE(i);
		const CFloat3	p = run.Particle(i), a = run.m_Axes[i];
		const float		r = run.m_Sizes[i];
		const float		scale = r + Length(a) + 1e-3f;
		const CFloat3	v0 = run.Position(4 * i), v1 = run.Position(4 * i + 1), v2 = run.Position(4 * i + 2), v3 = run.Position(4 * i + 3);
		const CFloat3	side = (v0 - v1) * 0.5f, halfAxis = (v2 + v3) * 0.5f - p;
		ExpectNear((v0 + v1) * 0.5f, p - halfAxis, scale, "axis start");
		ExpectNear((v3 - v2) * 0.5f, side, scale, "V3");
		EXPECT_NEAR(Length(side), r, r / 256.0f + 1e-6f);
		// H' reaches one radius beyond the axis end, across the view.
		const CFloat3	d = ViewDirection(run, i);
		const CFloat3	beyond = halfAxis - a * 0.5f;
		EXPECT_NEAR(Length(beyond), r, r / 256.0f + 1e-6f);
		EXPECT_NEAR(Dot(beyond, d), 0.0f, scale * 2e-3f);
		EXPECT_NEAR(Dot(beyond, side), 0.0f, scale * 4e-3f);
		if (i == 3)
		{
			// A zero axis: a square of half-size r facing the camera.
			EXPECT_NEAR(Length(halfAxis), r, r / 256.0f);
			EXPECT_NEAR(Length(v0 - p), r * std::sqrt(2.0f), r / 256.0f);
		}
		if (i == 4 || i == 5)
		{
			// No radius: the quad collapses onto the axis.
			EXPECT_EQ(v0, v1);
			EXPECT_EQ(v2, v3);
			ExpectNear(v0, p - a * 0.5f, 1.0f, "axis start");
		}
		if (i >= 6)
		{
			EXPECT_GT(Dot(beyond, a), 0.0f);
		}

		// Flat: F everywhere, facing the camera; tangents -W, w = -1 unflipped.
		if (i == 5)
		{
			for (u32 k = 0; k < 4; ++k)
			{
				EXPECT_EQ(run.Normal(4 * i + k), CFloat3(0.0f));
				EXPECT_NEAR(Length(run.Tangent(4 * i + k).xyz()), 1.0f, 1e-3f);
			}
			sides.push_back(CFloat3(0.0f));
			halfAxes.push_back(CFloat3(0.0f));
			continue;
		}
		const CFloat3	w = run.Tangent(4 * i).xyz() * -1.0f;
		const CFloat3	f = Normalized(Cross(halfAxis, w)) * sg;
		if (r != 0.0f)
			ExpectNear(w, side / r, 2.0f, "side");
		if (i != 1 && i != 2)
		{
			EXPECT_GT(Dot(f, camera - p), 0.0f);
		}
		for (u32 k = 0; k < 4; ++k)
		{
			ExpectNear(run.Normal(4 * i + k), f, 2.0f, "flat normal");
			EXPECT_EQ(run.Tangent(4 * i + k), CFloat4(w * -1.0f, -1.0f));
		}
		sides.push_back(w);
		halfAxes.push_back(halfAxis);
	}

	// Bent normals in closed form: unit vectors leaning towards the corners.
	const float	h = 0.5f, u = 2.0f * h * h + (1.0f - h) * (1.0f - h);
	CQuadRun	bent(Bent(scene, h));
	MakeAxialDegenerates(bent);
	bent.m_Sizes[4] = 0.0f;
	bent.m_Axes[5] = CFloat3(0.0f);
	bent.m_Sizes[5] = 0.0f;
	bent.Run(*m_Spheroid);
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		SCOPED_TRACE(i);
		if (i == 5)
		{
			// H' = 0: no direction for the normals or the bent tangents.
			for (u32 k = 0; k < 4; ++k)
			{
				EXPECT_EQ(bent.Normal(4 * i + k), CFloat3(0.0f));
				EXPECT_EQ(bent.Tangent(4 * i + k), CFloat4(0.0f, 0.0f, 0.0f, -1.0f));
			}
			continue;
		}
		const CFloat3	w = sides[i], hn = Normalized(halfAxes[i]);
		const CFloat3	f = Normalized(Cross(halfAxes[i], w)) * FrameSign();
		const float		c = Dot(w, hn);
		const CFloat3	n0 = (f * (1.0f - h) + (w - hn) * h) / std::sqrt(u - 2.0f * h * h * c);
		const CFloat3	n1 = (f * (1.0f - h) - (w + hn) * h) / std::sqrt(u + 2.0f * h * h * c);
		ExpectNear(bent.Normal(4 * i), n0, 4.0f, "V0 normal");
		ExpectNear(bent.Normal(4 * i + 1), n1, 4.0f, "V1 normal");
		for (u32 k = 0; k < 4; ++k)
			EXPECT_NEAR(Length(bent.Normal(4 * i + k)), 1.0f, 2e-3f) << k;
		const CFloat3	t0 = w * -(1.0f - h);
		ExpectNear(bent.Tangent(4 * i).xyz(), Normalized(t0 + (f - w - hn) * h), 4.0f, "V0 tangent");
		ExpectNear(bent.Tangent(4 * i + 3).xyz(), Normalized(t0 + (hn + f - w) * h), 4.0f, "V3 tangent");
	}
	CQuadRun	clamped(Bent(scene, 0.99f)), over(Bent(scene, 1.0f));
	clamped.Run(*m_Spheroid);
	over.Run(*m_Spheroid);
	EXPECT_EQ(over.Written(), clamped.Written());
	for (const SFlips &f : kFlips)
	{
		CQuadRun	flipped(Bent(scene, 0.0f, f.m_U, f.m_V));
		flipped.Run(*m_Spheroid);
		EXPECT_EQ(flipped.Tangent(40), CFloat4(run.Tangent(40).xyz() * f.m_Sign, f.m_W));
	}
}

TEST_F(BillboarderShapes, PlanarQuadFrameNormalsAndRotation)
{
	SQuadScene	scene;
	scene.m_Particles = 24;
	scene.m_TwoSizes = true;
	scene.m_Normals = scene.m_Tangents = true;
	auto	degenerate = [](CQuadRun &run)
	{
		run.m_Axes[1] = run.m_NormalAxes[1] * 2.0f;			// along the normal axis, exactly
		run.m_Axes[2] = CFloat3(0.0f);						// no axis
		run.m_NormalAxes[3] = CFloat3(0.0f);				// no normal axis
		run.m_NormalAxes[4] = CFloat3(0.0f, 0.0f, 1.0f);	// a unit one, the axis already in the plane
		run.m_Axes[4] = CFloat3(0.0f, 0.5f, 0.0f);
	};
	CQuadRun	run(scene);
	degenerate(run);
	run.Run(*m_Planar);
	const float	sg = FrameSign();
	std::vector<CFloat3>	sides, ups;
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		SCOPED_TRACE(i);
		const CFloat3	p = run.Particle(i), a = run.m_Axes[i], n = run.m_NormalAxes[i];
		const CFloat2	size = run.m_Sizes2[i];
		const CFloat3	v0 = run.Position(4 * i), v1 = run.Position(4 * i + 1), v2 = run.Position(4 * i + 2), v3 = run.Position(4 * i + 3);
		const CFloat3	s = (v1 - v0) / (2.0f * size.x()), up = (v3 - v0) / (2.0f * size.y());
		ExpectNear((v0 + v2) * 0.5f, p, 4.0f, "centre");
		ExpectNear(v2 - v0, (v1 - v0) + (v3 - v0), 4.0f, "rectangle");
		if (i == 3)
		{
			// No normal axis: the frame's side, and a segment without height.
			ExpectNear(s, FrameSide(), 1.0f, "frame side");
			EXPECT_EQ(v0, v3);
			EXPECT_EQ(v1, v2);
		}
		else
		{
			EXPECT_NEAR(Length(s), 1.0f, 1e-3f);
			EXPECT_NEAR(Length(up), Length(n), 1e-3f);		// U keeps the length of N
			EXPECT_NEAR(Dot(s, n), 0.0f, 1e-3f);
			EXPECT_NEAR(Dot(up, n), 0.0f, 1e-3f);
			EXPECT_NEAR(Dot(s, up), 0.0f, 1e-3f);
			ExpectNear(up, Cross(n, s) * sg, 1.0f, "up");
			if (i == 1 || i == 2)
			{
				// From the frame's side and up axes, without the frame's sign.
				const CFloat3	f = FrameUp() * (Dot(FrameSide(), n) + 0.01f) - FrameSide() * Dot(FrameUp(), n);
				ExpectNear(s, Normalized(Cross(n, f)), 1.0f, "fallback side");
			}
			else
			{
				ExpectNear(s, Normalized(Cross(a, n)) * sg, 1.0f, "side");
				EXPECT_GT(Dot(up, a), 0.0f);
			}
			if (i == 4)
				ExpectNear(up, CFloat3(0.0f, 1.0f, 0.0f), 1.0f, "unit frame");
		}
		// Flat: the normal axis exactly as stored, tangents S.
		for (u32 k = 0; k < 4; ++k)
		{
			EXPECT_EQ(run.Normal(4 * i + k), n);
			ExpectNear(run.Tangent(4 * i + k).xyz(), s, 1.0f, "tangent");
			EXPECT_EQ(run.Tangent(4 * i + k).w(), -1.0f);
		}
		sides.push_back(s);
		ups.push_back(up);
	}

	// The view plays no part.
	CQuadRun	elsewhere(scene);
	degenerate(elsewhere);
	elsewhere.m_View = MakeView(2.0f, 1.0f, -0.5f, CFloat3(-40.0f, 3.0f, 0.0f));
	elsewhere.Run(*m_Planar);
	EXPECT_EQ(elsewhere.Written(), run.Written());

	// Bent towards the corners over the fast-normalised S and U (U of the
	// zero normal axis stays zero), not normalised again.
	const float	h = 0.5f, k = 1.0f / std::sqrt(2.0f * h * h + (1.0f - h) * (1.0f - h)), a = (1.0f - h) * k, b = h * k;
	CQuadRun	bent(Bent(scene, h));
	degenerate(bent);
	bent.Run(*m_Planar);
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		SCOPED_TRACE(i);
		const CFloat3	n = bent.m_NormalAxes[i], sh = Normalized(sides[i]);
		const CFloat3	uh = i == 3 ? CFloat3(0.0f) : Normalized(ups[i]);
		ExpectNear(bent.Normal(4 * i), n * a - sh * b - uh * b, 4.0f, "V0 normal");
		ExpectNear(bent.Normal(4 * i + 2), n * a + sh * b + uh * b, 4.0f, "V2 normal");
		ExpectNear(bent.Tangent(4 * i).xyz(), sh * a + n * b - uh * b, 4.0f, "V0 tangent");
		ExpectNear(bent.Tangent(4 * i + 1).xyz(), sh * a - n * b + uh * b, 4.0f, "V1 tangent");
	}
	CQuadRun	clamped(Bent(scene, 0.99f)), over(Bent(scene, 1.0f));
	degenerate(clamped);
	degenerate(over);
	clamped.Run(*m_Planar);
	over.Run(*m_Planar);
	EXPECT_EQ(over.Written(), clamped.Written());

	// A quarter turn: S' = c S - s U = -U and U' = s S + c U = S.
	SQuadScene	turned = scene;
	turned.m_Rotations = Rotations_Shared;
	CQuadRun	rotated(turned);
	degenerate(rotated);
	memcpy(rotated.m_Rotations->Data(), &kHalfPi, 4);
	rotated.Run(*m_Planar);
	for (u32 i = 0; i < scene.m_Particles; ++i)
	{
		const CFloat3	p = rotated.Particle(i);
		const CFloat2	size = rotated.m_Sizes2[i];
		ExpectNear(rotated.Position(4 * i), p + ups[i] * size.x() - sides[i] * size.y(), 4.0f, "turned V0");
		ExpectNear(rotated.Position(4 * i + 2), p - ups[i] * size.x() + sides[i] * size.y(), 4.0f, "turned V2");
	}

	// A size stream of one float wins over the pairs: the rectangle is square.
	CQuadRun	both(scene);
	both.m_Batch.m_Sizes = TStridedMemoryView<const float>(both.m_Sizes.data(), scene.m_Particles);
	both.Run(*m_Planar);
	SQuadScene	single = scene;
	single.m_TwoSizes = false;
	CQuadRun	square(single);
	square.Run(*m_Planar);
	EXPECT_EQ(square.Written(), both.Written());
}
