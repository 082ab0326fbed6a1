// The multi-plane ribbon's positions, normals, tangents and quad ratios: every
// count, output set and flag against the scalar model under both frame
// handednesses, fixed and stored counts byte for byte, splits of a request,
// the quad-ratio route, the geometry worked by hand, degenerate input,
// misaligned outputs and parallel ranges.
#include "ribbon_axis_model.h"

#include "rh_ribbon_axis_billboarders.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	typedef CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>	CStoredMultiPlane;

	// The factory's billboarder for 2 to 4 planes, or the stored-count one.
	PRibbonBillboarder	MultiPlane(u32 planes, bool stored)
	{
		if (stored)
			return PRibbonBillboarder(Mem::New<CStoredMultiPlane>(SDynamicPlaneCountAccessor(planes)));
		return MakeRibbon(RibbonMode_MultiPlane, planes);
	}

	SRibbonSceneDesc	Desc(u32 planes)
	{
		SRibbonSceneDesc	desc;
		desc.m_VerticesPerParticle = 4 * planes;
		return desc;
	}

	std::vector<u8>	Prefix(const CBytes &bytes, size_t size) { const std::vector<u8> all = bytes.Copy(); return std::vector<u8>(all.begin(), all.begin() + size); }

	// The outputs against the model: what the output set writes, and nothing
	// in what it leaves.
	void	ExpectModel(const CRibbonScene &scene, u32 planes)
	{
		const SRibbonSceneDesc	&d = scene.m_Desc;
		std::vector<SV>	positions, normals, tangents;
		CMultiPlaneModel(scene, planes).Run(positions, normals, tangents);
		EXPECT_EQ(scene.m_OutPositions->Copy(), Bytes(positions));
		const std::vector<u8>	untouched(scene.m_OutNormals->Size(), CBytes::kMarker);
		EXPECT_EQ(scene.m_OutNormals->Copy(), d.m_Normals ? Bytes(normals) : untouched);
		EXPECT_EQ(scene.m_OutTangents->Copy(), d.m_Normals && d.m_Tangents ? Bytes(tangents) : untouched);
		const std::vector<u8>	quads = d.m_UVFactors != 0 ? Bytes(CMultiPlaneModel::QuadValues(positions, planes, d.m_UVFactors)) : std::vector<u8>();
		EXPECT_EQ(Prefix(*scene.m_OutUV, quads.size()), quads);
		EXPECT_TRUE(scene.m_OutUV->Untouched(quads.size(), scene.m_OutUV->Size()));
	}

	bool	IsZero(const CFloat4 &v) { return Bits(v.x()) == 0 && Bits(v.y()) == 0 && Bits(v.z()) == 0 && Bits(v.w()) == 0; }
	bool	IsNaN3(const CFloat4 &v) { return std::isnan(v.x()) && std::isnan(v.y()) && std::isnan(v.z()); }

	// A straight ribbon along +x, axis (0, 0, 1), size 1: T = (0, 0, 1), D =
	// (1, 0, 0), S = sg (0, -1, 0).
	std::unique_ptr<CRibbonScene>	Line(u32 planes, u32 particles, SRibbonSceneDesc desc = SRibbonSceneDesc())
	{
		desc.m_Ribbons = { particles };
		desc.m_VerticesPerParticle = 4 * planes;
		auto	scene = std::make_unique<CRibbonScene>(desc);
		for (u32 e = 0; e < particles; ++e)
		{
			scene->m_P[e] = CFloat3(float(e), 0.0f, 0.0f);
			scene->m_Axis[e] = CFloat3(0.0f, 0.0f, 1.0f);
			scene->m_W[e] = 1.0f;
		}
		scene->Sync();
		return scene;
	}

	void	ExpectNear(const CFloat4 &v, float x, float y, float z, const char *what)
	{
		EXPECT_NEAR(v.x(), x, 1e-6f) << what;
		EXPECT_NEAR(v.y(), y, 1e-6f) << what;
		EXPECT_NEAR(v.z(), z, 1e-6f) << what;
		EXPECT_EQ(Bits(v.w()), 0u) << what;
	}
}

TEST(RibbonMultiPlane, EveryCountOutputSetAndFlagMatchesTheModel)
{
	struct SOutputs
	{
		bool	m_Normals, m_Tangents;
		u8		m_FlipU, m_FlipV;
		bool	m_TextureU;
		u32		m_UVFactors;
		u32		m_PositionStride;
	};
	const SOutputs	outputs[] =
	{
		{ false, false, 0, 0, false, 0, 12 },
		{ false, true, 0, 0, true, 0, 16 },		// tangents without normals are not written
		{ true, false, 1, 1, true, 0, 12 },
		{ true, true, 0, 0, true, 0, 16 },
		{ true, true, 1, 0, true, 0, 12 },
		{ true, true, 0, 1, false, 0, 12 },
		{ true, true, 1, 1, true, 2, 12 },
		{ false, false, 0, 0, false, 4, 16 },
		{ true, true, 0, 1, true, 4, 12 },
	};
	struct SCount
	{
		u32		m_Planes;
		bool	m_Stored;
	};
	const SCount	counts[] = { { 2, false }, { 3, false }, { 4, false }, { 1, true }, { 2, true }, { 3, true }, { 4, true }, { 5, true }, { 6, true }, { 7, true }, { 8, true } };
	for (ECoordinateFrame frame : { Right_Handed_Y_Up, Left_Handed_Y_Up })
	{
		const CFrameScope	scope(frame);
		for (const SCount &n : counts)
			for (const SOutputs &o : outputs)
			{
				SCOPED_TRACE(testing::Message() << "frame " << frame << " planes " << n.m_Planes << (n.m_Stored ? " stored" : " fixed") << " normals " << o.m_Normals
							 << " tangents " << o.m_Tangents << " flips " << int(o.m_FlipU) << int(o.m_FlipV) << " texture-U " << o.m_TextureU << " UV factors " << o.m_UVFactors);
				SRibbonSceneDesc	desc = Desc(n.m_Planes);
				desc.m_Normals = o.m_Normals;
				desc.m_Tangents = o.m_Tangents;
				desc.m_Flags.m_FlipU = o.m_FlipU;
				desc.m_Flags.m_FlipV = o.m_FlipV;
				desc.m_TextureU = o.m_TextureU;
				desc.m_UVFactors = o.m_UVFactors;
				desc.m_PositionStride = o.m_PositionStride;
				desc.m_Seed = n.m_Planes + 11 * o.m_UVFactors + (o.m_Tangents ? 5 : 0);
				CRibbonScene	scene(desc);
				PRibbonBillboarder	b = MultiPlane(n.m_Planes, n.m_Stored);
				b->BillboardAll(scene.m_View, scene.Args());
				ExpectModel(scene, n.m_Planes);
				if (!n.m_Stored)
				{
					// The stored count of a fixed one writes the same bytes.
					CRibbonScene	stored(desc);
					MultiPlane(n.m_Planes, true)->BillboardAll(stored.m_View, stored.Args());
					EXPECT_EQ(stored.Written(), scene.Written());
				}
			}
	}

	// No plane writes nothing.
	SRibbonSceneDesc	desc = Desc(2);
	desc.m_Normals = desc.m_Tangents = true;
	desc.m_UVFactors = 2;
	CRibbonScene	scene(desc);
	PRibbonBillboarder	none = MultiPlane(0, true);
	none->BillboardAll(scene.m_View, scene.Args());
	EXPECT_EQ(none->VerticesPerParticle(), 0u);
	EXPECT_TRUE(scene.m_OutPositions->Untouched(0, scene.m_OutPositions->Size()));
	EXPECT_TRUE(scene.m_OutNormals->Untouched(0, scene.m_OutNormals->Size()));
	EXPECT_TRUE(scene.m_OutUV->Untouched(0, scene.m_OutUV->Size()));
}

TEST(RibbonMultiPlane, BlocksFollowTheRibbons)
{
	// Ribbons of 3, 1, 5, 2 and 8 entries: a block exists exactly when the next
	// entry continues the ribbon; the entry ending a ribbon still has its half
	// placed as the end of the block before.
	SRibbonSceneDesc	desc = Desc(2);
	desc.m_Normals = desc.m_Tangents = true;
	CRibbonScene	scene(desc);
	MultiPlane(2, false)->BillboardAll(scene.m_View, scene.Args());
	const CAxisRibbonModel	model(scene);
	for (u32 k = 0; k < scene.Count(); ++k)
		for (u32 v = 0; v < 8; ++v)
		{
			SCOPED_TRACE(testing::Message() << "entry " << k << " vertex " << v);
			EXPECT_EQ(IsZero(scene.Position(8 * k + v)), !model.Next(k));
			EXPECT_EQ(IsZero(scene.Normal(8 * k + v)), !model.Next(k));
			EXPECT_EQ(IsZero(scene.Tangent(8 * k + v)), !model.Next(k));
		}
	// Entry 2 ends the first ribbon: its block is zero, and the end half of
	// block 1 lies around it along C(2) - C(1).
	const CFloat3	d = scene.m_P[2] - scene.m_P[1];
	const float		l = std::sqrt((d.x() * d.x() + d.y() * d.y()) + d.z() * d.z());
	const CFloat4	t = scene.Tangent(8 + 4);
	EXPECT_NEAR(t.x(), d.x() / l, 1e-6f);
	EXPECT_NEAR(t.y(), d.y() / l, 1e-6f);
	EXPECT_NEAR(t.z(), d.z() / l, 1e-6f);
	EXPECT_EQ(t.w(), -1.0f);
}

TEST(RibbonMultiPlane, SplitsAnywhereWriteTheBytesOfOneCallAndNothingElse)
{
	struct SCase
	{
		u32		m_Planes;
		bool	m_Stored;
		u32		m_UVFactors;
	};
	for (const SCase &c : { SCase{ 2, false, 0 }, SCase{ 3, false, 2 }, SCase{ 5, true, 4 }, SCase{ 8, true, 0 } })
	{
		SCOPED_TRACE(testing::Message() << "planes " << c.m_Planes << " UV factors " << c.m_UVFactors);
		SRibbonSceneDesc	desc = Desc(c.m_Planes);
		desc.m_Ribbons = { 3, 1, 1, 6, 2, 4 };
		desc.m_Normals = desc.m_Tangents = true;
		desc.m_TextureU = true;
		desc.m_UVFactors = c.m_UVFactors;
		PRibbonBillboarder	b = MultiPlane(c.m_Planes, c.m_Stored);
		CRibbonScene	whole(desc);
		b->BillboardAll(whole.m_View, whole.Args());
		const u32		n = whole.Count();
		const size_t	block = size_t(4) * c.m_Planes * 16;
		for (u32 split = 1; split < n; ++split)
		{
			// The second range alone leaves the vertices before it alone.
			CRibbonScene	tail(desc);
			b->Billboard(tail.m_View, tail.Args(), split, n - split);
			for (const CBytes *out : { tail.m_OutPositions.get(), tail.m_OutNormals.get(), tail.m_OutTangents.get() })
				EXPECT_TRUE(out->Untouched(0, split * block)) << "split at " << split;
			if (c.m_UVFactors != 0)
			{
				EXPECT_TRUE(tail.m_OutUV->Untouched(0, split * block / 16 * 4 * c.m_UVFactors)) << "split at " << split;
			}
			CRibbonScene	parts(desc);
			b->Billboard(parts.m_View, parts.Args(), 0, split);
			// The first range writes its own vertices only.
			for (const CBytes *out : { parts.m_OutPositions.get(), parts.m_OutNormals.get(), parts.m_OutTangents.get() })
				EXPECT_TRUE(out->Untouched(split * block, out->Size())) << "split at " << split;
			if (c.m_UVFactors != 0)
			{
				EXPECT_TRUE(parts.m_OutUV->Untouched(split * block / 16 * 4 * c.m_UVFactors, parts.m_OutUV->Size())) << "split at " << split;
			}
			b->Billboard(parts.m_View, parts.Args(), split, n - split);
			EXPECT_EQ(parts.Written(), whole.Written()) << "split at " << split;
		}
		CRibbonScene	singles(desc);
		for (u32 i = n; i-- > 0; )
			b->Billboard(singles.m_View, singles.Args(), i, 1);
		EXPECT_EQ(singles.Written(), whole.Written()) << "one particle a call";
	}
}

TEST(RibbonMultiPlane, TheQuadRouteKeepsThePositions)
{
	// 70 particles with quad ratios go through the stack block in batches of
	// min(32, 96 / N); the positions and normals are those of the direct route.
	for (u32 planes : { 2u, 4u, 8u })
		for (u32 floats : { 2u, 4u, 6u })		// 6: both asked, only the ratios are written
		{
			SCOPED_TRACE(testing::Message() << "planes " << planes << " UV factors " << floats);
			SRibbonSceneDesc	desc = Desc(planes);
			desc.m_Ribbons = { 70, 3 };
			desc.m_Normals = true;
			CRibbonScene	direct(desc);
			desc.m_UVFactors = floats == 6 ? 2 : floats;
			CRibbonScene	quads(desc);
			CBytes			factors(size_t(quads.Vertices()) * 16);
			SRibbonBillboardingArgs	args = quads.Args();
			if (floats == 6)
				args.m_UVFactors4 = View<CFloat4>(factors, quads.Vertices(), 16);
			PRibbonBillboarder	b = MultiPlane(planes, true);
			b->Billboard(direct.m_View, direct.Args(), 0, 70);
			b->Billboard(quads.m_View, args, 0, 70);
			EXPECT_EQ(quads.m_OutPositions->Copy(), direct.m_OutPositions->Copy());
			EXPECT_EQ(quads.m_OutNormals->Copy(), direct.m_OutNormals->Copy());
			std::vector<SV>	positions, normals, tangents;
			CMultiPlaneModel(quads, planes).Run(positions, normals, tangents);
			positions.resize(size_t(70) * 4 * planes);
			const std::vector<u8>	expected = Bytes(CMultiPlaneModel::QuadValues(positions, planes, desc.m_UVFactors));
			EXPECT_EQ(Prefix(*quads.m_OutUV, expected.size()), expected);
			EXPECT_TRUE(quads.m_OutUV->Untouched(expected.size(), quads.m_OutUV->Size()));
			EXPECT_TRUE(factors.Untouched(0, factors.Size()));
		}
}

TEST(RibbonMultiPlane, TwoPlanesByHand)
{
	for (ECoordinateFrame frame : { Right_Handed_Y_Up, Left_Handed_Y_Up })
	{
		const CFrameScope	scope(frame);
		const float			sg = CCoordinateFrame::HandednessSign(frame);
		SRibbonSceneDesc	desc;
		desc.m_Normals = desc.m_Tangents = true;
		desc.m_UVFactors = 2;
		auto	line = Line(2, 3, desc);
		line->m_W[1] = 2.0f;		// the first quad doubles its width
		line->Sync();
		MultiPlane(2, false)->BillboardAll(line->m_View, line->Args());
		const CRibbonScene	&s = *line;
		// Block 0: around entry 0 (size 1), then entry 1 (size 2). Plane 0 lies
		// along the axis, plane 1 along S; sg = -1 trades plane 1's vertices.
		for (u32 half = 0; half < 2; ++half)
		{
			const float	x = float(half), r = half == 0 ? 1.0f : 2.0f;
			ExpectNear(s.Position(4 * half + 0), x, 0.0f, r, "plane 0 +");
			ExpectNear(s.Position(4 * half + 1), x, 0.0f, -r, "plane 0 -");
			ExpectNear(s.Position(4 * half + 2), x, -sg * r, 0.0f, "plane 1 +");
			ExpectNear(s.Position(4 * half + 3), x, sg * r, 0.0f, "plane 1 -");
			// Plane normals S and -T up to rounding, exactly these floats, whatever
			// the size; both vertices of a plane share theirs.
			const CFloat4	n[2] = { s.Normal(4 * half), s.Normal(4 * half + 2) };
			EXPECT_EQ(n[0], CFloat4(0.0f, -sg, 0.0f, 0.0f));
			EXPECT_EQ(n[1], CFloat4(0.0f, -sg * 5.9604645e-8f, -0.99999994f, 0.0f));
			EXPECT_EQ(s.Normal(4 * half + 1), n[0]);
			EXPECT_EQ(s.Normal(4 * half + 3), n[1]);
			for (u32 v = 0; v < 4; ++v)
				EXPECT_EQ(s.Tangent(4 * half + v), CFloat4(1.0f, 0.0f, 0.0f, -1.0f));
		}
		// Ratios of block 0: the far width is twice the near one, the long edges
		// are equally long (rL = |e| x (1 / |e|), 1 up to rounding).
		for (u32 k = 0; k < 2; ++k)
		{
			EXPECT_EQ(s.m_OutUV->At<CFloat2>(8 * (2 * k)), CFloat2(0.0f, 0.0f));
			EXPECT_EQ(s.m_OutUV->At<CFloat2>(8 * (4 + 2 * k + 1)), CFloat2(0.0f, 0.0f));
			for (u32 v : { 2 * k + 1, 4 + 2 * k })
			{
				const CFloat2	r = s.m_OutUV->At<CFloat2>(8 * v);
				EXPECT_NEAR(r.x(), 1.0f, 1e-7f) << v;
				EXPECT_EQ(r.y(), 2.0f) << v;
			}
		}
		// The last block is zeros: its ratio lanes are not finite.
		EXPECT_TRUE(IsZero(s.Position(16)));
		EXPECT_TRUE(std::isnan(s.m_OutUV->At<float>(8 * 17)));
		EXPECT_EQ(s.m_OutUV->At<CFloat2>(8 * 16), CFloat2(0.0f, 0.0f));
	}

	// The factors of the doubling quad.
	SRibbonSceneDesc	desc;
	desc.m_UVFactors = 4;
	auto	line = Line(2, 2, desc);
	line->m_W[1] = 2.0f;
	line->Sync();
	MultiPlane(2, false)->BillboardAll(line->m_View, line->Args());
	const CFloat4	expected[4] = { CFloat4(1.0f), CFloat4(1.0f, 1.0f, 1.0f, 0.5f), CFloat4(1.0f, 2.0f, 1.0f, 1.0f), CFloat4(1.0f) };
	for (u32 k = 0; k < 2; ++k)
		for (u32 c = 0; c < 4; ++c)
		{
			const CFloat4	f = line->m_OutUV->At<CFloat4>(16 * (c / 2 * 4 + 2 * k + c % 2));
			for (u32 i = 0; i < 4; ++i)
				EXPECT_NEAR(f[i], expected[c][i], i == 1 || i == 3 ? 0.0f : 1.5e-7f) << "plane " << k << " corner " << c << " lane " << i;
		}
}

TEST(RibbonMultiPlane, OtherCountsByHand)
{
	const CFrameScope	scope(Right_Handed_Y_Up);
	SRibbonSceneDesc	desc;
	desc.m_Normals = true;
	// One plane lies along the axis, its normal S.
	{
		auto	line = Line(1, 2, desc);
		MultiPlane(1, true)->BillboardAll(line->m_View, line->Args());
		ExpectNear(line->Position(0), 0.0f, 0.0f, 1.0f, "+");
		ExpectNear(line->Position(1), 0.0f, 0.0f, -1.0f, "-");
		EXPECT_EQ(line->Normal(0), CFloat4(0.0f, -1.0f, 0.0f, 0.0f));
		EXPECT_EQ(line->Normal(1), CFloat4(0.0f, -1.0f, 0.0f, 0.0f));
	}
	// Three planes: normals S, and S turned 60 and 120 degrees towards -T.
	{
		auto	line = Line(3, 2, desc);
		MultiPlane(3, false)->BillboardAll(line->m_View, line->Args());
		const CFloat4	expected[3] = { CFloat4(0.0f, -1.0f, 0.0f, 0.0f), CFloat4(0.0f, -0.5f, -0.8660254f, 0.0f), CFloat4(0.0f, 0.5f, -0.8660254f, 0.0f) };
		for (u32 k = 0; k < 3; ++k)
		{
			EXPECT_EQ(line->Normal(2 * k), expected[k]) << k;
			EXPECT_EQ(line->Normal(2 * k + 1), expected[k]) << k;
		}
	}
	// Five to eight planes: plane k along cos(k pi / N) T + sin(k pi / N) S.
	for (u32 planes = 5; planes <= 8; ++planes)
	{
		auto	line = Line(planes, 2, desc);
		MultiPlane(planes, true)->BillboardAll(line->m_View, line->Args());
		for (u32 k = 0; k < planes; ++k)
		{
			const double	a = 3.14159265358979 * k / planes;
			ExpectNear(line->Position(2 * k), 0.0f, -float(std::sin(a)), float(std::cos(a)), "plane");
			ExpectNear(line->Position(2 * k + 1), 0.0f, float(std::sin(a)), -float(std::cos(a)), "plane");
		}
	}
}

TEST(RibbonMultiPlane, TangentsFollowTheFlagsAndTheTextureU)
{
	// Four particles with U 0, 1, 0.5, 2: only segment 1 runs backwards, and its
	// tangents flip every sign bit, w and the zero components included.
	for (const STangentCase &c : TangentCases(CFloat3(1.0f, 0.0f, 0.0f)))
	{
		SCOPED_TRACE(testing::Message() << "flips " << int(c.m_FlipU) << int(c.m_FlipV));
		SRibbonSceneDesc	desc;
		desc.m_Normals = desc.m_Tangents = desc.m_TextureU = true;
		desc.m_Flags.m_FlipU = c.m_FlipU;
		desc.m_Flags.m_FlipV = c.m_FlipV;
		auto	line = Line(2, 4, desc);
		line->m_U = { 0.0f, 1.0f, 0.5f, 2.0f };
		line->Sync();
		MultiPlane(2, false)->BillboardAll(line->m_View, line->Args());
		const CFloat4	flipped = Flipped(c.m_Tangent);
		for (u32 k = 0; k < 4; ++k)
			for (u32 v = 0; v < 8; ++v)
			{
				const CFloat4	t = line->Tangent(8 * k + v);
				const CFloat4	expected = k == 3 ? CFloat4(0.0f) : k == 1 ? flipped : c.m_Tangent;
				for (u32 i = 0; i < 4; ++i)
					EXPECT_EQ(Bits(t[i]), Bits(expected[i])) << "block " << k << " vertex " << v << " lane " << i;
			}
	}
}

TEST(RibbonMultiPlane, DegenerateInputGivesNaNsNotCrashes)
{
	// An unbound axis: every placed vertex and normal is NaN (w still 0), the
	// zero blocks stay zeros, the ratios of every quad are not finite.
	SRibbonSceneDesc	desc = Desc(3);
	desc.m_Ribbons = { 3, 1, 2 };
	desc.m_NoAxes = true;
	desc.m_Normals = desc.m_Tangents = true;
	desc.m_UVFactors = 2;
	CRibbonScene	s(desc);
	MultiPlane(3, false)->BillboardAll(s.m_View, s.Args());
	for (u32 k = 0; k < s.Count(); ++k)
		for (u32 v = 0; v < 12; ++v)
		{
			const bool	placed = k == 0 || k == 1 || k == 4;
			EXPECT_EQ(IsNaN3(s.Position(12 * k + v)), placed) << k;
			EXPECT_EQ(IsNaN3(s.Normal(12 * k + v)), placed) << k;
			EXPECT_EQ(Bits(s.Position(12 * k + v).w()), 0u) << k;
			EXPECT_EQ(IsZero(s.Position(12 * k + v)), !placed) << k;
			// The direction is sound: the tangents are.
			EXPECT_TRUE(std::isfinite(s.Tangent(12 * k + v).x())) << k;
		}
	EXPECT_FALSE(std::isfinite(s.m_OutUV->At<float>(8 * 1)));

	// Coincident neighbours and an axis along the ribbon.
	for (u32 fault = 0; fault < 2; ++fault)
	{
		SRibbonSceneDesc	d;
		d.m_Normals = true;
		auto	line = Line(2, 2, d);
		if (fault == 0)
			line->m_P[1] = line->m_P[0];
		else
			line->m_Axis[0] = line->m_Axis[1] = CFloat3(3.0f, 0.0f, 0.0f);
		line->Sync();
		MultiPlane(2, false)->BillboardAll(line->m_View, line->Args());
		EXPECT_TRUE(IsNaN3(line->Position(2))) << fault;
		EXPECT_TRUE(IsNaN3(line->Normal(0))) << fault;
		EXPECT_TRUE(IsZero(line->Position(8))) << fault;
	}
}

TEST(RibbonMultiPlane, RangesAreCutToTheEntriesAndTheOutputs)
{
	SRibbonSceneDesc	desc = Desc(2);
	desc.m_Normals = true;
	CRibbonScene	s(desc);
	PRibbonBillboarder	b = MultiPlane(2, false);
	b->Billboard(s.m_View, s.Args(), s.Count(), 5);
	b->Billboard(s.m_View, s.Args(), 3, 0);
	EXPECT_TRUE(s.m_OutPositions->Untouched(0, s.m_OutPositions->Size()));
	// The last two particles asked with room for ten.
	b->Billboard(s.m_View, s.Args(), s.Count() - 2, 10);
	EXPECT_TRUE(s.m_OutPositions->Untouched(0, size_t(s.Count() - 2) * 128));
	EXPECT_FALSE(s.m_OutPositions->Untouched(size_t(s.Count() - 2) * 128, s.m_OutPositions->Size()));
	// Normals with room for three particles: the range stops there.
	CRibbonScene	short_(desc);
	SRibbonBillboardingArgs	args = short_.Args();
	args.m_Normals = TStridedMemoryView<CFloat4>(args.m_Normals.Data(), 3 * 8 + 7, 16);
	b->Billboard(short_.m_View, args, 1, 6);
	EXPECT_TRUE(short_.m_OutNormals->Untouched(3 * 128, short_.m_OutNormals->Size()));
	EXPECT_TRUE(short_.m_OutPositions->Untouched(3 * 128, short_.m_OutPositions->Size()));
	EXPECT_FALSE(short_.m_OutPositions->Untouched(128, 3 * 128));
}

TEST(RibbonMultiPlane, MisalignedOutputsAssertAndWriteTheSameBytes)
{
	SRibbonSceneDesc	desc = Desc(2);
	desc.m_Normals = desc.m_Tangents = true;
	desc.m_TextureU = true;
	PRibbonBillboarder	b = MultiPlane(2, false);
	for (u32 floats : { 0u, 2u, 4u })
	{
		SCOPED_TRACE(testing::Message() << "UV factors " << floats);
		desc.m_UVFactors = floats;
		CRibbonScene	aligned(desc);
		b->BillboardAll(aligned.m_View, aligned.Args());
		// The same outputs 4 bytes past a 16-byte boundary.
		CRibbonScene	scene(desc);
		const CShiftedOutputs	shifted(scene, 4);
		const CAssertCapture	capture;
		b->BillboardAll(scene.m_View, shifted.Bind(scene.Args()));
		EXPECT_EQ(capture.Asserts().size(), 3u) << "one per streamed output";
		EXPECT_EQ(shifted.Written(), aligned.Written());
	}
	// A stride other than the vertex step asserts, and nothing is written.
	for (u32 output = 0; output < 2; ++output)
	{
		SRibbonSceneDesc	d = Desc(2);
		d.m_Normals = true;
		CRibbonScene	scene(d);
		SRibbonBillboardingArgs	args = scene.Args();
		TStridedMemoryView<CFloat4>	&view = output == 0 ? args.m_Positions : args.m_Normals;
		view = TStridedMemoryView<CFloat4>(view.Data(), scene.Vertices() / 2, 32);
		const CAssertCapture	capture;
		b->BillboardAll(scene.m_View, args);
		EXPECT_EQ(capture.Asserts().size(), 1u) << output;
		EXPECT_TRUE(scene.m_OutPositions->Untouched(0, scene.m_OutPositions->Size())) << output;
		EXPECT_TRUE(scene.m_OutNormals->Untouched(0, scene.m_OutNormals->Size())) << output;
	}
}

TEST(RibbonMultiPlane, ParallelRangesOfOneRequest)
{
	SRibbonSceneDesc	desc = Desc(4);
	desc.m_Ribbons = { 40, 7, 1, 90, 3, 60 };
	desc.m_Normals = desc.m_Tangents = desc.m_TextureU = true;
	CRibbonScene	scene(desc);
	BillboardInParallelRanges(*MultiPlane(4, false), scene);
}
