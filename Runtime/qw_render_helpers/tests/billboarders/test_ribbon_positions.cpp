// The wide-line position kernels of ribbon modes 0 to 2: every output set and
// texture flag against the scalar model, byte for byte, under both frame
// handednesses; slices split anywhere; the UV-factor chunks; and the
// geometry of small ribbons worked by hand.
#include "ribbon_scene.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// The three modes share one model and one quad layout, so most tests loop over this list. The
	// straight-ribbon tests use the first mode only.
	constexpr u32	kModes[] = { RibbonMode_WideLinesQuad, RibbonMode_WideLinesQuadAxis, RibbonMode_WideLinesQuadAxisSide };

	// The kernel's outputs and the model's, for the whole request.
	void	ExpectModel(const CRibbonScene &scene, u32 mode)
	{
		// The model is evaluated as one slice over the whole request, so this helper only suits
		// scenes whose particles were all billboarded. The vectors are compared as raw bytes,
		// which makes even a difference in the sign of a zero a failure.
		std::vector<SV>	positions, normals, tangents;
		CWideLineModel(scene, mode).Slice(0, scene.Count(), positions, normals, tangents);
		EXPECT_EQ(scene.m_OutPositions->Copy(), Bytes(positions));
		if (scene.m_Desc.m_Normals)
		{
			EXPECT_EQ(scene.m_OutNormals->Copy(), Bytes(normals));
		}
		// Tangents are compared only if normals were asked for too. The opposite case, tangents
		// without normals, is left to the caller, which checks that the tangent buffer was not
		// written.
		if (scene.m_Desc.m_Normals && scene.m_Desc.m_Tangents)
		{
			EXPECT_EQ(scene.m_OutTangents->Copy(), Bytes(tangents));
		}
		if (scene.m_Desc.m_UVFactors != 0)
		{
			std::vector<float>	factors;
			CWideLineModel::UVFactors(positions, scene.m_Desc.m_UVFactors, factors);
			// Only the first factors.size() * 4 bytes are compared, so the buffer may be larger
			// than the factors but must not be smaller, or the range would run past its end.
			const std::vector<u8>	uv = scene.m_OutUV->Copy();
			EXPECT_EQ(std::vector<u8>(uv.begin(), uv.begin() + factors.size() * 4), Bytes(factors));
		}
	}

	// Exact comparison on all four components: negative zero passes and a NaN fails, so collapsed
	// quads and NaN quads cannot be confused.
	bool	IsZero(const CFloat4 &v) { return v.x() == 0.0f && v.y() == 0.0f && v.z() == 0.0f && v.w() == 0.0f; }
	// w is left out because it stays 0 even when x, y and z are NaN, as the camera-on-the-line
	// case checks.
	bool	IsNaN3(const CFloat4 &v) { return std::isnan(v.x()) && std::isnan(v.y()) && std::isnan(v.z()); }

	// A straight ribbon along +x seen from +z: hand-checkable pairs.
	struct SLine
	{
		std::unique_ptr<CRibbonScene>	m_Scene;

		SLine(u32 particles, const SRibbonSceneDesc &base)
		{
			// The base is copied so that the caller's description keeps its own ribbon list. The
			// list is then replaced by a single ribbon, which makes quad e belong to particle e.
			SRibbonSceneDesc	desc = base;
			desc.m_Ribbons = { particles };
			m_Scene = std::make_unique<CRibbonScene>(desc);
			for (u32 e = 0; e < particles; ++e)
			{
				m_Scene->m_P[e] = CFloat3(float(e), 0.0f, 0.0f);
				m_Scene->m_Axis[e] = CFloat3(0.0f, 0.0f, 2.0f);
				m_Scene->m_W[e] = 0.5f;
			}
			// Row 3 of the billboarding matrix holds the camera position. The tests move the
			// camera by overwriting this row.
			m_Scene->m_View.m_BillboardingMatrix.m_Rows[3] = CFloat4(0.0f, 0.0f, 10.0f, 1.0f);
			Sync();
		}

		// To be called after changing the particle arrays, such as m_W or m_U, and before
		// billboarding. The view is passed to the billboarder directly, so a change of camera does
		// not need it.
		void	Sync() { m_Scene->Sync(); }
	};
}

TEST(RibbonPositions, EveryOutputSetAndFlagMatchesTheModel)
{
	struct SCase
	{
		// Each row is one output set. The stride is 12 or 16 bytes, so both packed and padded
		// input positions are read.
		bool	m_Normals;
		bool	m_Tangents;
		float	m_Bend;
		u8		m_FlipU, m_FlipV, m_Rotate;
		bool	m_TextureU;
		u32		m_UVFactors;
		u32		m_PositionStride;
	};
	const SCase	cases[] =
	{
		{ false, false, 0.0f, 0, 0, 0, false, 0, 12 },
		{ false, true, 0.0f, 0, 0, 0, false, 0, 16 },		// tangents alone are not written
		{ true, false, 0.0f, 0, 0, 0, false, 0, 12 },
		{ true, false, 1.0f, 0, 0, 0, false, 0, 16 },
		{ true, true, 0.4f, 0, 0, 0, false, 0, 12 },
		{ true, true, 1.7f, 1, 0, 0, true, 0, 12 },			// the factor is not clamped
		{ true, true, -0.5f, 0, 1, 0, true, 2, 16 },
		{ true, true, 0.25f, 1, 1, 0, true, 4, 12 },
		{ true, true, 0.0f, 0, 0, 1, true, 0, 12 },
		{ true, true, 0.6f, 1, 0, 1, true, 2, 12 },
		{ true, true, 0.6f, 0, 1, 1, false, 4, 16 },
		{ true, true, 0.6f, 1, 1, 1, true, 0, 12 },
		{ false, false, 0.0f, 0, 0, 0, false, 2, 12 },
		{ false, false, 0.0f, 0, 0, 0, false, 4, 12 },
	};
	for (ECoordinateFrame frame : { Right_Handed_Y_Up, Left_Handed_Y_Up })
	{
		// The scope is opened before the scene is built and lasts until the model has been
		// compared, so kernel and model work under the same handedness.
		const CFrameScope	scope(frame);
		for (u32 mode : kModes)
			for (const SCase &c : cases)
			{
				// The u8 flags are cast to int because a stream would print them as characters.
				SCOPED_TRACE(testing::Message() << "frame " << frame << " mode " << mode << " normals " << c.m_Normals << " tangents " << c.m_Tangents << " bend " << c.m_Bend
							 << " flips " << int(c.m_FlipU) << int(c.m_FlipV) << int(c.m_Rotate) << " texture-U " << c.m_TextureU << " UV factors " << c.m_UVFactors);
				SRibbonSceneDesc	desc;
				desc.m_Normals = c.m_Normals;
				desc.m_Tangents = c.m_Tangents;
				desc.m_Bend = c.m_Bend;
				desc.m_Flags.m_FlipU = c.m_FlipU;
				desc.m_Flags.m_FlipV = c.m_FlipV;
				desc.m_Flags.m_RotateTexture = c.m_Rotate;
				desc.m_TextureU = c.m_TextureU;
				desc.m_UVFactors = c.m_UVFactors;
				desc.m_PositionStride = c.m_PositionStride;
				// Varies the scene with the mode and the factor count: mode 2 with 4 factors gives
				// 2 + 28 + 3 = 33. The frame is not part of it, so both frames see the same seeds.
				desc.m_Seed = mode + 7 * c.m_UVFactors + 3;
				CRibbonScene	scene(desc);
				MakeRibbon(mode)->BillboardAll(scene.m_View, scene.Args());
				ExpectModel(scene, mode);
				// ExpectModel does not look at tangents here. The row that asks for tangents
				// without normals must leave the buffer as untouched as the rows that ask for
				// neither.
				if (!c.m_Normals)
				{
					EXPECT_TRUE(scene.m_OutTangents->Untouched(0, scene.m_OutTangents->Size()));
				}
			}
	}
}

TEST(RibbonPositions, SplitsAnywhereWriteTheBytesOfOneCall)
{
	SRibbonSceneDesc	desc;
	// 17 particles, with single-particle ribbons next to each other, so that the splits fall
	// inside ribbons, between them and around ribbons that have no segment.
	desc.m_Ribbons = { 3, 1, 1, 6, 2, 4 };
	desc.m_Normals = desc.m_Tangents = true;
	desc.m_TextureU = true;
	desc.m_Bend = 0.3f;
	for (u32 mode : kModes)
		for (u32 uvFactors : { 0u, 2u, 4u })
		{
			SCOPED_TRACE(testing::Message() << "mode " << mode << " UV factors " << uvFactors);
			desc.m_UVFactors = uvFactors;
			PRibbonBillboarder	b = MakeRibbon(mode);
			CRibbonScene	whole(desc);
			b->BillboardAll(whole.m_View, whole.Args());
			const u32	n = whole.Count();
			// Both ends are included: split 0 makes the first call empty and split n the second. A
			// split at 7 cuts the ribbon of particles 5 to 10, so quad 6 needs particle 7, which
			// is outside the first call's range, for its far pair.
			for (u32 split = 0; split <= n; ++split)
			{
				CRibbonScene	parts(desc);
				b->Billboard(parts.m_View, parts.Args(), 0, split);
				b->Billboard(parts.m_View, parts.Args(), split, n - split);
				EXPECT_EQ(parts.Written(), whole.Written()) << "split at " << split;
			}
			// The extreme split: each quad inside a ribbon has to read its next particle from
			// beyond its own one-particle range.
			CRibbonScene	singles(desc);
			for (u32 i = 0; i < n; ++i)
				b->Billboard(singles.m_View, singles.Args(), i, 1);
			EXPECT_EQ(singles.Written(), whole.Written()) << "one particle a call";
		}
}

TEST(RibbonPositions, UVFactorChunksLeaveThePositionsAlone)
{
	// 70 particles: chunks of 64 and 6, the quad across the chunk boundary
	// taking its far pair from the second chunk's first particle.
	for (u32 mode : kModes)
		for (u32 uvFactors : { 2u, 4u })
		{
			SCOPED_TRACE(testing::Message() << "mode " << mode << " UV factors " << uvFactors);
			SRibbonSceneDesc	desc;
			desc.m_Ribbons = { 70, 3 };
			desc.m_Normals = true;
			// Built before m_UVFactors is set, so the two scenes differ in that request alone and
			// their positions and normals can be compared byte for byte.
			CRibbonScene	plain(desc);
			desc.m_UVFactors = uvFactors;
			CRibbonScene	factored(desc);
			PRibbonBillboarder	b = MakeRibbon(mode);
			b->Billboard(plain.m_View, plain.Args(), 0, 70);
			b->Billboard(factored.m_View, factored.Args(), 0, 70);
			EXPECT_EQ(factored.m_OutPositions->Copy(), plain.m_OutPositions->Copy());
			EXPECT_EQ(factored.m_OutNormals->Copy(), plain.m_OutNormals->Copy());
			std::vector<SV>	positions, normals, tangents;
			CWideLineModel(factored, mode).Slice(0, 70, positions, normals, tangents);
			std::vector<float>	expected;
			CWideLineModel::UVFactors(positions, uvFactors, expected);
			const std::vector<u8>	uv = factored.m_OutUV->Copy();
			EXPECT_EQ(std::vector<u8>(uv.begin(), uv.begin() + expected.size() * 4), Bytes(expected));
			// Only the first ribbon was requested. With 2 factors a vertex it fills 70 * 4 * 2
			// floats, or 2240 bytes, and the bytes kept for the second ribbon must stay as they
			// were.
			EXPECT_TRUE(factored.m_OutUV->Untouched(expected.size() * 4, factored.m_OutUV->Size()));
		}
}

TEST(RibbonPositions, AStraightRibbonByHand)
{
	// A, B, C along +x with half width 0.5, the camera on +z: the strip lies
	// across y, its last quad is zeros, and its normals face the camera.
	const CFrameScope	scope(Right_Handed_Y_Up);
	const float			sg = CCoordinateFrame::HandednessSign(Right_Handed_Y_Up);
	SRibbonSceneDesc	desc;
	desc.m_Normals = desc.m_Tangents = true;
	// The two ends of the bend: at 0 the normals point straight at the camera, at 1 they lie in
	// the strip's plane and point outwards from its edges.
	for (float bend : { 0.0f, 1.0f })
	{
		desc.m_Bend = bend;
		SLine	line(3, desc);
		const CRibbonScene	&s = *line.m_Scene;
		MakeRibbon(RibbonMode_WideLinesQuad)->BillboardAll(s.m_View, s.Args());
		// Indexed by the vertex within its quad: 0 and 1 are the near pair, 2 and 3 the far pair.
		// The integer v / 4 then shifts by whole quads, so vertex 6 has x = 1 + 1 = 2 and y = sg *
		// 0.5.
		const float	x[4] = { 0.0f, 0.0f, 1.0f, 1.0f };
		const float	side[4] = { 0.5f, -0.5f, 0.5f, -0.5f };
		for (u32 v = 0; v < 8; ++v)
		{
			const CFloat4	p = s.Position(v);
			EXPECT_EQ(p.x(), x[v & 3] + float(v / 4)) << v;
			EXPECT_EQ(p.y(), sg * side[v & 3]) << v;
			EXPECT_EQ(p.z(), 0.0f) << v;
			EXPECT_EQ(p.w(), 0.0f) << v;
			const CFloat4	n = s.Normal(v);
			// Even vertices lie on the plus side of the strip and odd ones on the minus side,
			// which is why the bent part of the normal changes sign within each pair.
			const float		plus = (v & 1) == 0 ? 1.0f : -1.0f;
			EXPECT_EQ(n.y(), bend * plus * sg) << v;
			EXPECT_EQ(n.z(), 1.0f - bend) << v;
			EXPECT_EQ(s.Tangent(v).x(), 1.0f) << v;
			EXPECT_EQ(s.Tangent(v).w(), -1.0f) << v;
		}
		// Vertices 8 to 11 belong to C, which has no next particle to span to. Its quad is still
		// written, as zeros, so every particle keeps four vertices.
		for (u32 v = 8; v < 12; ++v)
		{
			EXPECT_TRUE(IsZero(s.Position(v))) << v;
			EXPECT_TRUE(IsZero(s.Normal(v))) << v;
			EXPECT_TRUE(IsZero(s.Tangent(v))) << v;
		}
	}
}

TEST(RibbonPositions, TangentSignsFollowTheFlagsAndTheTextureU)
{
	// The straight ribbon: T/|T| = +x, n = sg (0, 1, 0).
	const float	sg = CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame());
	struct SCase
	{
		u8		m_FlipU, m_FlipV, m_Rotate;
		// The tangent expected on quad A, where U rises. The expectation for quad B is derived
		// from it below.
		CFloat4	m_Tangent;
	};
	const SCase	cases[] =
	{
		{ 0, 0, 0, CFloat4(1.0f, 0.0f, 0.0f, -1.0f) },
		{ 1, 0, 0, CFloat4(-1.0f, 0.0f, 0.0f, 1.0f) },
		{ 0, 1, 0, CFloat4(1.0f, 0.0f, 0.0f, 1.0f) },
		{ 1, 1, 0, CFloat4(-1.0f, 0.0f, 0.0f, -1.0f) },
		{ 0, 0, 1, CFloat4(0.0f, -sg, 0.0f, -1.0f) },
		{ 1, 0, 1, CFloat4(0.0f, sg, 0.0f, 1.0f) },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(testing::Message() << "flips " << int(c.m_FlipU) << int(c.m_FlipV) << int(c.m_Rotate));
		SRibbonSceneDesc	desc;
		desc.m_Normals = desc.m_Tangents = true;
		desc.m_TextureU = true;
		desc.m_Flags.m_FlipU = c.m_FlipU;
		desc.m_Flags.m_FlipV = c.m_FlipV;
		desc.m_Flags.m_RotateTexture = c.m_Rotate;
		SLine	line(3, desc);
		// U rises from A to B and falls from B to C: quad B's tangents flip.
		line.m_Scene->m_U = { 0.0f, 1.0f, 0.5f };
		line.Sync();
		const CRibbonScene	&s = *line.m_Scene;
		MakeRibbon(RibbonMode_WideLinesQuad)->BillboardAll(s.m_View, s.Args());
		for (u32 v = 0; v < 4; ++v)
		{
			const CFloat4	t = s.Tangent(v);
			EXPECT_EQ(t.x(), c.m_Tangent.x()) << v;
			EXPECT_EQ(t.y(), c.m_Tangent.y()) << v;
			EXPECT_EQ(t.w(), c.m_Tangent.w()) << v;
			const CFloat4	flipped = s.Tangent(4 + v);
			// A falling U reverses x and w if the texture is not rotated: with FlipU, (-1, 0, 0,
			// 1) on quad A becomes (1, 0, 0, -1) on quad B. If it is rotated, the tangent runs
			// across the strip and keeps its direction, and only w changes sign.
			EXPECT_EQ(flipped.x(), c.m_Rotate != 0 ? c.m_Tangent.x() : -c.m_Tangent.x()) << v;
			EXPECT_EQ(flipped.y(), c.m_Tangent.y()) << v;
			EXPECT_EQ(flipped.w(), -c.m_Tangent.w()) << v;
		}
	}
}

TEST(RibbonPositions, UVFactorsOfATaperedQuad)
{
	// Half widths 1 then 2: the far side is twice the near one, the two long
	// edges are equally long.
	for (u32 floats : { 2u, 4u })
	{
		SRibbonSceneDesc	desc;
		desc.m_UVFactors = floats;
		SLine	line(2, desc);
		// One half width a particle, so the list must have as many values as the line has
		// particles.
		line.m_Scene->m_W = { 1.0f, 2.0f };
		line.Sync();
		const CRibbonScene	&s = *line.m_Scene;
		MakeRibbon(RibbonMode_WideLinesQuad)->BillboardAll(s.m_View, s.Args());
		if (floats == 2)
		{
			// Two floats a vertex. The full widths are 2 and 4, so vertices 1 and 2 carry 1 for
			// the equal long edges and 4 / 2 = 2 for the sides, while vertices 0 and 3 carry
			// zeros.
			const float	expected[8] = { 0.0f, 0.0f, 1.0f, 2.0f, 1.0f, 2.0f, 0.0f, 0.0f };
			for (u32 k = 0; k < 8; ++k)
				EXPECT_EQ(s.m_OutUV->At<float>(4 * k), expected[k]) << k;
		}
		else
		{
			// Four floats a vertex. The ratio of the sides appears as 2 / 4 = 0.5 in the last
			// float of vertex 1 and as 4 / 2 = 2 in the second float of vertex 2; the rest is 1.
			const float	expected[16] = { 1, 1, 1, 1, 1, 1, 1, 0.5f, 1, 2, 1, 1, 1, 1, 1, 1 };
			for (u32 k = 0; k < 16; ++k)
				EXPECT_EQ(s.m_OutUV->At<float>(4 * k), expected[k]) << k;
		}
		// The ribbon's last quad is collapsed: its factors are not finite.
		EXPECT_FALSE(std::isfinite(s.m_OutUV->At<float>(floats == 2 ? 4 * 10 : 4 * 20)));
	}
}

TEST(RibbonPositions, WhatEachModeDependsOn)
{
	SRibbonSceneDesc	desc;
	desc.m_Ribbons = { 6, 4 };
	desc.m_Normals = desc.m_Tangents = true;
	desc.m_Bend = 0.2f;
	// Returns everything the scene had written, so that two runs can be compared in one
	// expression.
	auto	run = [](u32 mode, CRibbonScene &s) { MakeRibbon(mode)->BillboardAll(s.m_View, s.Args()); return s.Written(); };

	// The axis modes never look at the camera.
	for (u32 mode : { u32(RibbonMode_WideLinesQuadAxis), u32(RibbonMode_WideLinesQuadAxisSide) })
	{
		CRibbonScene	a(desc), b(desc);
		b.m_View.m_BillboardingMatrix.m_Rows[3] = CFloat4(-40.0f, 7.0f, 3.0f, 1.0f);
		EXPECT_EQ(run(mode, a), run(mode, b)) << mode;
	}

	// Axis side: moving a particle inside its ribbon moves its own pairs only.
	{
		CRibbonScene	a(desc), b(desc);
		run(RibbonMode_WideLinesQuadAxisSide, a);
		// Particle 2 of a ribbon of six has a neighbour on both sides, so it shapes the end of one
		// quad and the start of the next.
		const u32	moved = 2;
		b.m_P[moved] = b.m_P[moved] + CFloat3(0.5f, -1.0f, 2.0f);
		// The stream is ordered by slot and m_P by ribbon, so m_Slot converts the index. Only the
		// 12 bytes of the three floats are replaced, whatever the stride.
		memcpy(&b.m_PositionBytes[size_t(b.m_Slot[moved]) * b.m_Desc.m_PositionStride], &b.m_P[moved], 12);
		run(RibbonMode_WideLinesQuadAxisSide, b);
		for (u32 v = 0; v < a.Vertices(); ++v)
		{
			// For particle 2 these are vertices 6 and 7, the far pair of quad 1, and 8 and 9, the
			// near pair of quad 2. The check works both ways: these must change and all others
			// must not.
			const bool	own = v == 4 * (moved - 1) + 2 || v == 4 * (moved - 1) + 3 || v == 4 * moved || v == 4 * moved + 1;
			EXPECT_EQ(memcmp(a.m_OutPositions->Data() + 16 * v, b.m_OutPositions->Data() + 16 * v, 16) == 0, !own) << v;
		}
	}

	// Axis side: the frame's handedness leaves the positions alone.
	{
		CRibbonScene	a(desc), b(desc);
		// Runs before the scope below, under the frame already in force. The normals can only
		// differ if that frame is not left-handed too.
		run(RibbonMode_WideLinesQuadAxisSide, a);
		const CFrameScope	scope(Left_Handed_Y_Up);
		run(RibbonMode_WideLinesQuadAxisSide, b);
		EXPECT_EQ(a.m_OutPositions->Copy(), b.m_OutPositions->Copy());
		EXPECT_NE(a.m_OutNormals->Copy(), b.m_OutNormals->Copy());
	}
}

TEST(RibbonPositions, DegenerateInputsGiveNaNPairsNotCrashes)
{
	// No axis stream: every present pair of the axis modes is NaN, the zero
	// quads stay zeros.
	SRibbonSceneDesc	desc;
	// Six quads: 0 and 1 span the first ribbon and 4 the last one. Quads 2, 3 and 5 belong to the
	// last particles of their ribbons, 3 being a ribbon of one.
	desc.m_Ribbons = { 3, 1, 2 };
	desc.m_NoAxes = true;
	desc.m_Normals = desc.m_Tangents = true;
	desc.m_UVFactors = 2;
	for (u32 mode : { u32(RibbonMode_WideLinesQuadAxis), u32(RibbonMode_WideLinesQuadAxisSide) })
	{
		CRibbonScene	s(desc);
		MakeRibbon(mode)->BillboardAll(s.m_View, s.Args());
		for (u32 q : { 0u, 1u, 4u })
			for (u32 v = 0; v < 4; ++v)
				EXPECT_TRUE(IsNaN3(s.Position(4 * q + v))) << mode << " quad " << q;
		for (u32 q : { 2u, 3u, 5u })
			for (u32 v = 0; v < 4; ++v)
				EXPECT_TRUE(IsZero(s.Position(4 * q + v))) << mode << " quad " << q;
	}
	// The camera on the ribbon's line: a zero cross product.
	SRibbonSceneDesc	onLine;
	SLine	line(2, onLine);
	// The direction to the camera is parallel to the ribbon, so their cross product has no length,
	// and normalising it gives NaN.
	line.m_Scene->m_View.m_BillboardingMatrix.m_Rows[3] = CFloat4(-3.0f, 0.0f, 0.0f, 1.0f);
	MakeRibbon(RibbonMode_WideLinesQuad)->BillboardAll(line.m_Scene->m_View, line.m_Scene->Args());
	EXPECT_TRUE(IsNaN3(line.m_Scene->Position(0)));
	EXPECT_EQ(line.m_Scene->Position(0).w(), 0.0f);
}

TEST(RibbonPositions, RangesPastTheEntriesAreCut)
{
	SRibbonSceneDesc	desc;
	desc.m_UVFactors = 2;
	CRibbonScene	s(desc);
	PRibbonBillboarder	b = MakeRibbon(RibbonMode_WideLinesQuad);
	// Starts exactly one past the last particle. Together with the empty range that follows, it
	// must leave both buffers alone.
	b->Billboard(s.m_View, s.Args(), s.Count(), 5);
	b->Billboard(s.m_View, s.Args(), 3, 0);
	EXPECT_TRUE(s.m_OutPositions->Untouched(0, s.m_OutPositions->Size()));
	EXPECT_TRUE(s.m_OutUV->Untouched(0, s.m_OutUV->Size()));
	// The last two particles asked with room for ten: only theirs are written.
	b->Billboard(s.m_View, s.Args(), s.Count() - 2, 10);
	// A particle takes 64 bytes of positions, four vertices of 16 bytes, so this covers all
	// particles before the last two.
	EXPECT_TRUE(s.m_OutPositions->Untouched(0, size_t(s.Count() - 2) * 64));
	EXPECT_FALSE(s.m_OutPositions->Untouched(size_t(s.Count() - 2) * 64, size_t(s.Count()) * 64));
}
